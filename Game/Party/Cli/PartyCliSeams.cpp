// PartyCliSeams: SEAMS for the party client's later parts. The party search keeps no
// entries yet: its messages are decoded and logged, and request 169 sends the search
// id as given. The tournament side knows no tournament and refreshes nothing.
#include "Game/Party/Cli/PartyCliLocal.h"

#include "Base/Rtl/Log.h"

uint32_t PartyCliSearchCheckId(uint32_t searchId) {
    return searchId;
}

bool PartyCliTournamentKnown(uint32_t, uint32_t* challengeCode) {
    if (challengeCode)
        *challengeCode = 0;
    return false;
}

void PartyCliTournamentRefresh() {}

uint32_t PartyCliOnSearchMessage(const void* record, void*) {
    LogMsgAnsi(LOG_DEBUG, "PartyCli: party search message %u", *(const uint32_t*)record);
    return 1;
}
