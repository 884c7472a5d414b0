// Gadget: the gadget client's services to the application core: its property-slot
// registration and its records.
//
// STAND-IN: until the gadget client exists, WorldStandIn.cpp serves these calls: the
// gadget client's slot 14 procedures create and destroy nothing. The real module
// replaces WorldStandIn.cpp.
#pragma once

#include <cstdint>

// The gadget client's record of a gadget type: word 0 the model file, word 1 the
// flag word (0x2 and 0x4: selectable), byte 12 the scale in percent; the other bytes
// are the gadget client's own.
struct GadgetCliRecord {
    uint32_t fileId;
    uint32_t flags;
    uint32_t value;
    uint8_t scale;
    uint8_t reserved[3];
};
static_assert(sizeof(GadgetCliRecord) == 16);
// The record of the gadget id; null (logged "index < m_count") for an id past the
// table, since the id comes from the server.
const GadgetCliRecord* GadgetCliGetRecord(uint32_t gadgetId);

// Registers the gadget client's create and destroy procedures for property slot 14
// (start-up table).
void GadgetCliRegister();

// ---- stand-in seam (tests) --------------------------------------------------------------
struct WorldStandInCalls {
    unsigned slotCreates;
    unsigned slotDestroys;
};
const WorldStandInCalls* WorldStandInGetCalls();
// The gadget table the stand-in answers from (tests fill it); null removes the id.
void GadgetCliStandInSetRecord(uint32_t gadgetId, const GadgetCliRecord* record);
void GadgetCliStandInReset();
