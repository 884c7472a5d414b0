// CharCliSeams: what the hero and pet stores and the title tiers will answer, held in
// tables that tests fill until those modules replace this file. Without an entry an
// agent has no activated hero and no owner, and a tier has no text.
#include "Game/Char/Cli/CharCliLocal.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct SeamTable {
    std::map<uint32_t, uint32_t> heroNames;
    std::map<uint32_t, uint32_t> petOwners;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::u16string> tierTexts;
    std::vector<CharCliTitleSeamCall> tierCalls;
};
SeamTable* s_seams;

SeamTable& Seams() {
    if (!s_seams)
        s_seams = new SeamTable();
    return *s_seams;
}

} // namespace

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

const char16_t* CharCliTitleTierText(uint32_t index, uint32_t flag, uint32_t withRank) {
    SeamTable& seams = Seams();
    seams.tierCalls.push_back({index, flag, withRank});
    auto it = seams.tierTexts.find({index, flag, withRank});
    return it == seams.tierTexts.end() ? nullptr : it->second.c_str();
}

void CharCliTitleSeamSet(uint32_t index, uint32_t flag, uint32_t withRank, const char16_t* text) {
    Seams().tierTexts[{index, flag, withRank}] = text ? text : u"";
}

const CharCliTitleSeamCall* CharCliTitleSeamCalls(unsigned* count) {
    *count = (unsigned)Seams().tierCalls.size();
    return Seams().tierCalls.data();
}

void CharCliTitleSeamReset() {
    if (s_seams) {
        s_seams->tierTexts.clear();
        s_seams->tierCalls.clear();
    }
}
