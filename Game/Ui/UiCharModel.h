// UiCharModel: the game shell's character-model routine that dresses one equipment
// slot of a character's composite from its item, as the pre-game and creation models
// ask for it.
//
// Until the routine itself is written, the function here records each call (for the
// tests of its callers) and changes nothing on the composite.
#pragma once

#include <cstdint>

typedef struct HCompositePlayerTag* HCompositePlayer;
typedef struct HModelTag* HModel;

// items and colours: one word per equipment slot (colours may be null); slot < 9.
void UiCharModelSetEquipment(HCompositePlayer composite, HModel model, const uint32_t* items,
                             const uint32_t* colours, unsigned slot, uint32_t flags);

struct UiCharModelCalls {
    unsigned count;
    HCompositePlayer composite;
    unsigned slot;
    uint32_t item; // items[slot] of the last call
};
const UiCharModelCalls* UiCharModelGetCallsForTests();
void UiCharModelResetForTests();
