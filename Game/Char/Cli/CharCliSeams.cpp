// CharCliSeams: what the item client and the hero and pet stores will answer, held in
// tables that tests fill until those modules replace this file. Without an entry an
// item has type 0, an agent has no activated hero and no owner.
#include "Game/Char/Cli/CharCliLocal.h"

#include <map>
#include <utility>

namespace {

struct SeamTable {
    std::map<uint32_t, uint32_t> itemTypes;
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

uint32_t CharCliItemGetType(uint32_t item) {
    if (!s_seams)
        return 0;
    auto it = s_seams->itemTypes.find(item);
    return it == s_seams->itemTypes.end() ? 0 : it->second;
}

void CharCliItemTypeSeamSet(uint32_t item, uint32_t type) {
    Seams().itemTypes[item] = type;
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
        s_seams->itemTypes.clear();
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
