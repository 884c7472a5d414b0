// WorldStandIn: STAND-IN for the world and social client modules' services (see
// Gadget.h), until the gadget client and the language rules of the world modules
// replace it.
#include "Game/Gadget/Gadget.h"

#include "Base/Rtl/Prop.h"

namespace {

constexpr int LANG_WITHOUT_ALTERNATE = 7;
WorldStandInCalls s_calls;

// The gadget client keeps no per-context state yet: the slot stays null.
void* SlotCreate() {
    ++s_calls.slotCreates;
    return nullptr;
}
void SlotDestroy(void*) {
    ++s_calls.slotDestroys;
}

} // namespace

void GadgetCliRegister() {
    PropSetCreateProc(PROP_SLOT_GADGET, SlotCreate);
    PropSetDestroyProc(PROP_SLOT_GADGET, SlotDestroy);
}

bool LangSupportsAlternate(int language) {
    return language != LANG_WITHOUT_ALTERNATE;
}

const WorldStandInCalls* WorldStandInGetCalls() {
    return &s_calls;
}
