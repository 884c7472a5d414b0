// Gadget: the world and social client modules' services to the application core:
// the gadget client's property-slot registration and the alternate-language rule.
//
// STAND-IN: until those modules exist, WorldStandIn.cpp serves these calls: the
// gadget client's slot 14 procedures create and destroy nothing, and every language
// but 7 may have an alternate. The real modules replace WorldStandIn.cpp.
#pragma once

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
