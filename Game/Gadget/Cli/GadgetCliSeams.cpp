// GadgetCliSeams: SEAM for the gadget client's calls whose owners have no counterpart
// yet: the gadget views' reset, value, team and switch (agent views) and the props'
// variation (map world). Each call is recorded for the tests until its owner replaces it.
#include "Game/Gadget/Cli/GadgetCli.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string>* s_gadgetCalls;

void Record(std::string call) {
    if (!s_gadgetCalls)
        s_gadgetCalls = new std::vector<std::string>();
    if (s_gadgetCalls->size() < 100000)
        s_gadgetCalls->push_back(std::move(call));
}

std::string Words(uint32_t a, uint32_t b) {
    return " " + std::to_string(a) + " " + std::to_string(b);
}

} // namespace

void AvGadgetReset(uint32_t agent) {
    Record("AvGadgetReset " + std::to_string(agent));
}

void AvGadgetSetValue(uint32_t agent, uint32_t value) {
    Record("AvGadgetSetValue" + Words(agent, value));
}

void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken) {
    Record("AvGadgetSetTeam" + Words(agent, teamToken));
}

void AvGadgetSetFlag(uint32_t agent, uint32_t on) {
    Record("AvGadgetSetFlag" + Words(agent, on));
}

void MapPropSetVariation(uint32_t prop, uint32_t variation) {
    Record("MapPropSetVariation" + Words(prop, variation));
}

unsigned GadgetSeamCallCount() {
    return s_gadgetCalls ? (unsigned)s_gadgetCalls->size() : 0;
}

const char* GadgetSeamCall(unsigned index) {
    return s_gadgetCalls && index < s_gadgetCalls->size() ? (*s_gadgetCalls)[index].c_str() : nullptr;
}

void GadgetSeamClearCalls() {
    delete s_gadgetCalls;
    s_gadgetCalls = nullptr;
}
