// UiCharModel: the character-preview lights, stances and equipment (see UiCharModel.h).
#include "Game/Ui/UiCharModel.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"
#include "Game/Composite/Composite.h"
#include "Game/Item/Cli/ItemCli.h"

namespace {

// Colours are written as the words the light calls take (0x00RRGGBB).
struct CharLight {
    // GrLightCreateInZone takes this word as it stands, and only the intensity is scaled. Light 0
    // at the half factor gets 0.347 * 0.5 = 0.1735.
    uint32_t colour;
    float intensity;
    float direction[3];
    // Scaled by the same factor as the intensity, so both parts of a light keep their ratio at
    // either texture level.
    uint32_t secondary;
};
constexpr CharLight s_charLights[2] = {
    {0x00D1A486, 0.347f, {0.2194650f, -0.8458410f, 0.4843080f}, 0x00626270},
    {0x007DCDFF, 0.3232320f, {0, -1, 0}, 0x00000000},
};

// The count of users decides whether the zone and the handles below exist: they are made when it
// goes from 0 to 1 and are null again when it returns to 0.
unsigned s_charLightRefCount;
HGrLightZone s_charLightZone;
HGrLight s_charLightHandles[2];

// Stance strings by the main-hand item's type: the preferred idle first, then fallbacks.
struct WeaponStance {
    uint32_t type;
    // Seven letters and five zero bytes. UiCharModelPlayStance reads exactly 12 bytes with no stop
    // at a zero, so a shorter array would be read past its end.
    char letters[12];
};
constexpr WeaponStance s_weaponStances[] = {
    {1, "wstuhcr"},  {2, "wstuhcr"},  {12, "wstuhcr"}, {27, "wstuhcr"}, {5, "bswuhcr"},  {6, "phbuscr"},
    {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"}, {28, "tsrcubh"}, {32, "dswtuhc"},
    {35, "yhcwsur"}, {36, "atrswch"},
};
// Used for a type without a row, and for no item at all, which is looked up as type 0xFFFFFFFF.
constexpr char s_defaultStance[12] = "usthbcr";

constexpr uint32_t STANCE_FLAGS = 16;
// The plain flags with bit 2 added: 16 + 2 = 18.
constexpr uint32_t STANCE_FLAGS_RESTART = 18;
constexpr unsigned HAND_MAIN = 0;
constexpr unsigned HAND_OFF = 1;
constexpr unsigned EQUIP_SLOTS = 9;

UiCharModelSlotProc s_slotProc;
UiCharModelCalls s_calls;

// The one way to the composite in this code, so an installed test procedure sees the calls in
// order. Only the low 16 bits of a colour are kept as the dye, and null colours give dye 0, which
// the calls that empty a slot rely on.
void SetSlot(HCompositePlayer composite, unsigned slot, uint32_t item, const uint32_t* colours) {
    const uint16_t dye = colours ? (uint16_t)colours[slot] : 0;
    if (s_slotProc)
        s_slotProc(composite, slot, item, dye);
    else
        CpsSetSlotItem(composite, slot, item, dye);
}

// Folds "nothing worn" and "unknown to the item client" into 0, so callers have one value to test.
uint32_t ValidItem(uint32_t item) {
    return item && ItemCliValidate(item) ? item : 0;
}

} // namespace

// ---- lights ----------------------------------------------------------------------------------------

void UiCharModelLightsAcquire() {
    // Models drawn at the reduced texture level are lit twice as strongly by their
    // materials, so the preview halves its lights to look the same.
    const float factor = ModelGetTextureLevel() ? 0.5f : 1.0f;
    // Only the first reference goes on to make lights. Later ones leave before the factor is used,
    // so a texture level changed meanwhile takes effect only after the last release and a new
    // acquire.
    if (s_charLightRefCount++)
        return;
    // The zone comes first because each light is created inside it.
    s_charLightZone = GrLightZoneCreate(0);
    for (unsigned i = 0; i < 2; ++i) {
        const CharLight& row = s_charLights[i];
        HGrLight light = GrLightCreateInZone(s_charLightZone, GR_LIGHT_DIRECTIONAL, row.colour, row.intensity * factor);
        GrLightSetSecondaryColor(light, row.secondary, factor);
        GrLightSetDirection(light, row.direction, 0);
        s_charLightHandles[i] = light;
    }
}

void UiCharModelLightsRelease() {
    ASSERTMSG(s_charLightRefCount, "s_charLightRefCount");
    // A release without a reference stops before the decrement, which would wrap the unsigned
    // count. Otherwise the count drops, and the handles are closed only when it reaches 0.
    if (!s_charLightRefCount || --s_charLightRefCount)
        return;
    // Taken by reference so that the null is written to the shared array and not to a copy. The
    // lights are closed before the zone that holds them.
    for (HGrLight& light : s_charLightHandles) {
        HandleCloseSafe(light);
        light = nullptr;
    }
    HandleCloseSafe(s_charLightZone);
    s_charLightZone = nullptr;
}

void UiCharModelApplyLights(unsigned count, const HGrModel* models) {
    ASSERTMSG(s_charLightRefCount, "s_charLightRefCount");
    ASSERTMSG(count && models, "count && models");
    // Without a reference the zone handle is null, so the models are left as they are.
    if (!s_charLightRefCount || !count || !models)
        return;
    GrModelsSetLightZone(count, models, s_charLightZone);
}

unsigned UiCharModelLightsRefCountForTests() {
    return s_charLightRefCount;
}

UiCharModelLightState UiCharModelGetLightsForTests() {
    return UiCharModelLightState{s_charLightZone, {s_charLightHandles[0], s_charLightHandles[1]}};
}

// ---- stances ---------------------------------------------------------------------------------------

uint32_t UiCharModelStanceSequenceId(uint8_t c) {
    // The zero bytes that fill a stance string end up here too. For a letter, 's' (0x73) gives
    // 0x8985FBC4 + 0x73 - 1 = 0x8985FC36.
    if (c < 'a' || c > 'z')
        return UI_CHAR_MODEL_STANCE_PADDING;
    // The idle sequences are numbered by letter with gaps where letters have none.
    return 0x8985FBC4u + c - (c >= 'k') - (c >= 'v') - 4 * (c == 'v') - (c >= 'z') - (c == 'z');
}

const char* UiCharModelStanceLetters(uint32_t itemType) {
    // The pointer returned is into a constant table, so it stays valid and the caller frees
    // nothing.
    for (const WeaponStance& row : s_weaponStances)
        if (row.type == itemType)
            return row.letters;
    return s_defaultStance;
}

void UiCharModelPlayStance(HModel model, uint32_t itemId, int restart) {
    ASSERTMSG(model, "model");
    if (!model)
        return;
    const uint32_t flags = restart ? STANCE_FLAGS_RESTART : STANCE_FLAGS;
    // The item's data is read without a null test, so a nonzero itemId must be one the item client
    // has data for.
    const char* letters = UiCharModelStanceLetters(itemId ? ItemCliGetData(itemId)->type : 0xFFFFFFFF);
    for (unsigned i = 0; i < 12; ++i) {
        unsigned count = 0, first = 0;
        // Both outputs start at 0 for each letter, so a result from an earlier letter is not
        // carried over. Type 5 ("bswuhcr") asks for 'b', then 's', and stops at the first with a
        // count.
        ModelGetSequenceRange(model, UiCharModelStanceSequenceId((uint8_t)letters[i]), &count, &first);
        if (count) {
            ModelPlaySequence(model, first, flags);
            return;
        }
    }
    ModelPlaySequence(model, 0, flags);
}

// ---- equipment ---------------------------------------------------------------------------------------

void UiCharModelSetEquipment(HCompositePlayer composite, HModel model, const uint32_t* items,
                             const uint32_t* colours, unsigned slot, uint32_t flags) {
    ASSERTMSG(items && slot < EQUIP_SLOTS, "items && slot < ITEM_EQUIP_SLOTS");
    if (!items || slot >= EQUIP_SLOTS)
        return;
    // Recorded after the argument check but before any hiding or validation, so hidden slots count
    // too and the item is the caller's raw value.
    ++s_calls.count;
    s_calls.composite = composite;
    s_calls.slot = slot;
    s_calls.item = items[slot];

    // Slots the caller hides (the head, and the two the flags name) stay empty whatever
    // is worn there.
    if ((flags & UI_CHAR_MODEL_HIDE_HEAD && slot == 4) || (flags & UI_CHAR_MODEL_HIDE_SLOT_7 && slot == 7) ||
        (flags & UI_CHAR_MODEL_HIDE_SLOT_8 && slot == 8)) {
        SetSlot(composite, slot, 0, nullptr);
        return;
    }
    // Only the hands affect each other and the stance, so any other slot is finished here.
    if (slot > HAND_OFF) {
        if (const uint32_t item = ValidItem(items[slot]))
            SetSlot(composite, slot, item, colours);
        return;
    }

    const int restart = (flags & UI_CHAR_MODEL_RESTART_STANCE) != 0;
    // Both hands are read whichever one was asked for, because the main item decides whether the
    // off hand may show anything.
    const uint32_t main = ValidItem(items[HAND_MAIN]);
    const uint32_t off = ValidItem(items[HAND_OFF]);
    if (main && (ItemCliGetData(main)->flags & ITEM_FLAG_TWO_HANDED)) {
        // A weapon taking both hands leaves nothing to show in the off hand.
        SetSlot(composite, HAND_OFF, 0, nullptr);
        SetSlot(composite, HAND_MAIN, main, colours);
        UiCharModelPlayStance(model, main, restart);
        return;
    }
    SetSlot(composite, HAND_OFF, off, colours);
    SetSlot(composite, HAND_MAIN, main, colours);
    UiCharModelPlayStance(model, items[slot], restart);
    // When the off hand was the slot asked for, the main weapon's stance is played after it. With
    // an empty main hand the off-hand item's stance stands.
    if (slot == HAND_OFF && main)
        UiCharModelPlayStance(model, main, restart);
}

// ---- tests -----------------------------------------------------------------------------------------

void UiCharModelSetSlotProcForTests(UiCharModelSlotProc proc) {
    s_slotProc = proc;
}

const UiCharModelCalls* UiCharModelGetCallsForTests() {
    return &s_calls;
}

void UiCharModelResetForTests() {
    // Clears only the call record. The light references and the installed slot procedure stay as
    // they are.
    s_calls = UiCharModelCalls{};
}
