// UiCharModel: the game shell's character-preview routines: the two fixed lights that
// character models shown in the interface are lit by (creation, selection, the doll),
// dressing one equipment slot of a preview composite from its item, and the idle stance
// that fits the weapon in the main hand.
//
// The lights are shared by reference: the first user makes them, the last one's release
// frees them. Misuse from our own windows (a release without a reference, applying
// without lights or without models, a stance for no model) is an assertion; items come
// from the item client and an unknown one is simply not shown.
#pragma once

#include <cstdint>

typedef struct HCompositePlayerTag* HCompositePlayer;
typedef struct HModelTag* HModel;
typedef struct HGrModelTag* HGrModel;
typedef struct HGrLightTag* HGrLight;
typedef struct HGrLightZoneTag* HGrLightZone;

// The character lighting: a reference per user. On the first reference the light zone
// and its two lights are made, at half intensity while the model texture level is not 0
// (the factor is read again on every acquire).
void UiCharModelLightsAcquire();
void UiCharModelLightsRelease();
// Puts the models into the lights' zone.
void UiCharModelApplyLights(unsigned count, const HGrModel* models);

// Plays the idle stance for the item held in the main hand (0: none): the first of the
// stance letters of the item's type the model has a sequence for, else sequence 0.
// restart: play flags 18 instead of 16.
void UiCharModelPlayStance(HModel model, uint32_t itemId, int restart);

// Flags of UiCharModelSetEquipment.
enum : uint32_t {
    UI_CHAR_MODEL_HIDE_HEAD = 0x1,      // slot 4 stays empty
    UI_CHAR_MODEL_RESTART_STANCE = 0x2, // the stance restarts
    UI_CHAR_MODEL_HIDE_SLOT_7 = 0x4,    // slot 7 stays empty
    UI_CHAR_MODEL_HIDE_SLOT_8 = 0x8,    // slot 8 stays empty
};
// Dresses one slot (< 9) of the composite from items[slot]; for the hands both hand
// slots are set again and the stance follows the weapon. colours may be null (dye 0).
void UiCharModelSetEquipment(HCompositePlayer composite, HModel model, const uint32_t* items,
                             const uint32_t* colours, unsigned slot, uint32_t flags);

// ---- the rules, open to tests ----
// The sequence id of one byte of a stance string (the padding id for a non-letter).
uint32_t UiCharModelStanceSequenceId(uint8_t letter);
constexpr uint32_t UI_CHAR_MODEL_STANCE_PADDING = 0x33E46F23;
// The 12-byte stance string of an item type (letters, then zero bytes).
const char* UiCharModelStanceLetters(uint32_t itemType);

// ---- tests ----
unsigned UiCharModelLightsRefCountForTests();
struct UiCharModelLightState {
    HGrLightZone zone;
    HGrLight lights[2];
};
UiCharModelLightState UiCharModelGetLightsForTests();
// Every composite slot set by UiCharModelSetEquipment goes through this procedure while
// one is installed (null: the composite's own), so a test can read the order of steps.
typedef void (*UiCharModelSlotProc)(const void* composite, unsigned slot, uint32_t itemId, uint16_t dye);
void UiCharModelSetSlotProcForTests(UiCharModelSlotProc proc);

// What the shell's other screens' tests read of the equipment calls.
struct UiCharModelCalls {
    unsigned count;
    HCompositePlayer composite;
    unsigned slot;
    uint32_t item; // items[slot] of the last call
};
const UiCharModelCalls* UiCharModelGetCallsForTests();
void UiCharModelResetForTests();
