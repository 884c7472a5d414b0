// CharCliSeams: what the character objects and the hero and pet stores will answer,
// held in tables that tests fill until those parts of the module replace this file.
// Without an entry an agent has no character object, no activated hero and no owner.
#include "Game/Char/Cli/CharCli.h"

#include <map>
#include <utility>

namespace {

struct SeamTable {
    std::map<uint32_t, CharCliCharView> objects;
    std::map<uint32_t, uint32_t> heroNames;
    std::map<uint32_t, uint32_t> petOwners;
};
SeamTable* s_seams;

SeamTable& Seams() {
    if (!s_seams)
        s_seams = new SeamTable();
    return *s_seams;
}

} // namespace

CharCliCharView* CharCliCharGet(uint32_t agent) {
    if (!s_seams)
        return nullptr;
    auto it = s_seams->objects.find(agent);
    return it == s_seams->objects.end() ? nullptr : &it->second;
}

void CharCliCharSeamSet(uint32_t agent, const CharCliCharView* view) {
    if (view)
        Seams().objects[agent] = *view;
    else
        Seams().objects.erase(agent);
}

void CharCliCharSeamReset() {
    if (s_seams)
        s_seams->objects.clear();
}

void CharCliHeroPetSeamSet(uint32_t heroAgent, uint32_t heroNameId, uint32_t petAgent, uint32_t petOwner) {
    if (heroAgent)
        Seams().heroNames[heroAgent] = heroNameId;
    if (petAgent)
        Seams().petOwners[petAgent] = petOwner;
}

void CharCliHeroPetSeamReset() {
    if (s_seams) {
        s_seams->heroNames.clear();
        s_seams->petOwners.clear();
    }
}

uint32_t CharCliHeroGetNameId(uint32_t agent) {
    if (!s_seams)
        return 0;
    auto it = s_seams->heroNames.find(agent);
    return it == s_seams->heroNames.end() ? 0 : it->second;
}

bool CharCliPetIsOf(uint32_t pet, uint32_t owner) {
    if (!s_seams)
        return false;
    auto it = s_seams->petOwners.find(pet);
    return it != s_seams->petOwners.end() && it->second == owner;
}
