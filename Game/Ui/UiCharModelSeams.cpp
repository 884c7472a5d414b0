// UiCharModelSeams: the character-model routine's stand-in (see UiCharModel.h).
#include "Game/Ui/UiCharModel.h"

namespace {
UiCharModelCalls s_ucmCalls;
} // namespace

void UiCharModelSetEquipment(HCompositePlayer composite, HModel, const uint32_t* items, const uint32_t*,
                             unsigned slot, uint32_t) {
    ++s_ucmCalls.count;
    s_ucmCalls.composite = composite;
    s_ucmCalls.slot = slot;
    s_ucmCalls.item = items && slot < 9 ? items[slot] : 0;
}

const UiCharModelCalls* UiCharModelGetCallsForTests() {
    return &s_ucmCalls;
}

void UiCharModelResetForTests() {
    s_ucmCalls = UiCharModelCalls{};
}
