// CharCliProfession: the professions of agents (messages 181, 182 and 247), kept sorted
// by agent id. An agent the server never described has the unknown profession.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"

#include <cstring>

namespace {

// Null stands both for a missing context and for an agent without a record; the getters below turn
// it into their defaults. The pointer leads into the array, so it must not be kept across
// CharCliProfessionForget, which shifts the records.
const CharCliProfession* ProfessionFind(uint32_t agent) {
    const CharCliContext* c = CharCliGetContext();
    unsigned index;
    return c ? ArrayFindSorted(&c->professionSortArray, agent, &index) : nullptr;
}

} // namespace

void CharCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flag) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    unsigned index;
    CharCliProfession* record = ArrayFindSorted(&c->professionSortArray, agent, &index);
    if (!record) {
        // The failed search left in index the place where the agent belongs, so inserting there
        // keeps the array sorted. Only a new record starts with zero bits; a known agent keeps the
        // ones it has.
        record = ArrayInsertAt(&c->professionSortArray, agent, index);
        record->secondaryBits = 0;
    }
    record->flag = flag ? 1 : 0;
    record->primary = primary;
    record->secondary = secondary;
    const uint32_t payload[3] = {agent, primary, secondary};
    FrameBroadcastMessage(UI_MSG_CHAR_PROFESSIONS, payload, nullptr);
}

void OnProfessionSecondaryBits(uint32_t agent, uint32_t bits) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    CharCliProfession* record = c ? ArrayFindSorted(&c->professionSortArray, agent, &index) : nullptr;
    // Bits alone never create a record: CharCliProfessionSet must have run for the agent first.
    if (!record) {
        LogMsg(LOG_ERROR, u"CharCli: OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
               agent, bits);
        return;
    }
    record->secondaryBits = bits;
    const uint32_t payload[2] = {agent, bits};
    FrameBroadcastMessage(UI_MSG_CHAR_PROFESSION_BITS, payload, nullptr);
}

void CharCliProfessionForget(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    if (!c || !ArrayFindSorted(&c->professionSortArray, agent, &index))
        return;
    TArray<CharCliProfession>& array = c->professionSortArray;
    // Closes the gap by moving the records behind it. With 5 records and index 1, 3 records move;
    // for the last one, none do.
    std::memmove(array.Data() + index, array.Data() + index + 1, (array.Count() - index - 1) * sizeof(CharCliProfession));
    ArraySetCount(&array, array.Count() - 1);
}

uint32_t CharCliProfessionGetPrimary(uint32_t agent) {
    const CharCliProfession* record = ProfessionFind(agent);
    // CHAR_PROFESSIONS serves as the unknown profession, so callers must test for it before using
    // the result as an index.
    return record ? record->primary : CHAR_PROFESSIONS;
}

uint32_t CharCliProfessionGetSecondary(uint32_t agent) {
    const CharCliProfession* record = ProfessionFind(agent);
    return record ? record->secondary : CHAR_PROFESSIONS;
}

uint32_t CharCliProfessionGetBits(uint32_t agent) {
    const CharCliProfession* record = ProfessionFind(agent);
    return record ? record->secondaryBits : 0;
}

uint32_t CharCliProfessionGetFlag(uint32_t agent) {
    const CharCliProfession* record = ProfessionFind(agent);
    return record ? record->flag : 0;
}

bool CharCliProfessionHas(uint32_t agent, uint32_t profession) {
    const CharCliProfession* record = ProfessionFind(agent);
    // An agent without a record has no profession at all, so even asking for CHAR_PROFESSIONS
    // gives false here, although both getters return that value.
    return record && (record->primary == profession || record->secondary == profession);
}
