// Gadget: the world and social client modules' services to the application core:
// the gadget client's property-slot registration and the alternate-language rule.
//
// STAND-IN: until those modules exist, WorldStandIn.cpp serves these calls: the
// gadget client's slot 14 procedures create and destroy nothing, and every language
// but 7 may have an alternate. The real modules replace WorldStandIn.cpp.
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
// False for language 7, true for every other language.
bool LangSupportsAlternate(int language);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct WorldStandInCalls {
    unsigned slotCreates;
    unsigned slotDestroys;
};
const WorldStandInCalls* WorldStandInGetCalls();
// The gadget table the stand-in answers from (tests fill it); null removes the id.
void GadgetCliStandInSetRecord(uint32_t gadgetId, const GadgetCliRecord* record);
void GadgetCliStandInReset();
