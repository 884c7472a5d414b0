// UiCharModel: the game shell's character-model routines: dressing one equipment slot of
// a character's composite from its item, as the pre-game and creation models ask for it,
// and the interface's character lighting that the creation portraits are drawn under.
//
// Until the routines themselves are written, the functions here record each call (for
// the tests of their callers): the equipment changes nothing on the composite, and the
// lighting keeps its reference count and reports misuse but makes no lights.
#pragma once

#include <cstdint>

typedef struct HCompositePlayerTag* HCompositePlayer;
typedef struct HModelTag* HModel;
typedef struct HGrModelTag* HGrModel;

// items and colours: one word per equipment slot (colours may be null); slot < 9.
void UiCharModelSetEquipment(HCompositePlayer composite, HModel model, const uint32_t* items,
                             const uint32_t* colours, unsigned slot, uint32_t flags);

// The character lighting: a reference per user; models are put into its light zone.
// A release without a reference reports "s_charLightRefCount"; applying without lights
// or models reports and does nothing.
void UiCharModelLightsAcquire();
void UiCharModelApplyLights(unsigned count, const HGrModel* models);
void UiCharModelLightsRelease();
unsigned UiCharModelLightsRefCountForTests();

struct UiCharModelCalls {
    unsigned count;
    HCompositePlayer composite;
    unsigned slot;
    uint32_t item; // items[slot] of the last call
    unsigned lightApplies;
};
const UiCharModelCalls* UiCharModelGetCallsForTests();
void UiCharModelResetForTests();
