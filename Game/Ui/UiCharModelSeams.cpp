// UiCharModelSeams: the character-model routine's stand-in (see UiCharModel.h).
#include "Game/Ui/UiCharModel.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

namespace {
UiCharModelCalls s_ucmCalls;
// Counts references as the lights' users take them, but no zone or light stands behind it.
unsigned s_charLightRefCount;
} // namespace

void UiCharModelLightsAcquire() {
    ++s_charLightRefCount;
}

void UiCharModelApplyLights(unsigned count, const HGrModel* models) {
    ASSERTMSG(s_charLightRefCount, "s_charLightRefCount");
    ASSERTMSG(count && models, "count && models");
    if (!s_charLightRefCount || !count || !models)
        return;
    ++s_ucmCalls.lightApplies;
}

void UiCharModelLightsRelease() {
    ASSERTMSG(s_charLightRefCount, "s_charLightRefCount");
    // Guarded so that a release too many leaves the count at 0 and does not wrap it.
    if (s_charLightRefCount)
        --s_charLightRefCount;
}

unsigned UiCharModelLightsRefCountForTests() {
    return s_charLightRefCount;
}

void UiCharModelSetEquipment(HCompositePlayer composite, HModel, const uint32_t* items, const uint32_t*,
                             unsigned slot, uint32_t) {
    ++s_ucmCalls.count;
    s_ucmCalls.composite = composite;
    s_ucmCalls.slot = slot;
    // Null items or a slot of 9 and above are recorded as item 0, and the call is still counted.
    s_ucmCalls.item = items && slot < 9 ? items[slot] : 0;
}

const UiCharModelCalls* UiCharModelGetCallsForTests() {
    return &s_ucmCalls;
}

void UiCharModelResetForTests() {
    // The reference count is left alone, so a test must pair its own acquires and releases.
    s_ucmCalls = UiCharModelCalls{};
}
