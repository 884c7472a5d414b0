// WorldStandIn: STAND-IN for the gadget client's slot and records (see Gadget.h),
// until the gadget client replaces it.
#include "Game/Gadget/Gadget.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <map>

namespace {

WorldStandInCalls s_calls;
std::map<uint32_t, GadgetCliRecord>* s_gadgets;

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

const WorldStandInCalls* WorldStandInGetCalls() {
    return &s_calls;
}

const GadgetCliRecord* GadgetCliGetRecord(uint32_t gadgetId) {
    if (s_gadgets) {
        const auto found = s_gadgets->find(gadgetId);
        if (found != s_gadgets->end())
            return &found->second;
    }
    LogMsgAnsi(LOG_ERROR, "GadgetCli: record %u refused (index < m_count)", gadgetId);
    return nullptr;
}

void GadgetCliStandInSetRecord(uint32_t gadgetId, const GadgetCliRecord* record) {
    if (!s_gadgets)
        s_gadgets = new std::map<uint32_t, GadgetCliRecord>();
    if (record)
        (*s_gadgets)[gadgetId] = *record;
    else
        s_gadgets->erase(gadgetId);
}

void GadgetCliStandInReset() {
    delete s_gadgets;
    s_gadgets = nullptr;
}
