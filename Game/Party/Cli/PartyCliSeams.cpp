// PartyCliSeams: SEAMS for the party client's later parts. The tournament side knows no
// tournament and refreshes nothing.
#include "Game/Party/Cli/PartyCliLocal.h"

#include "Base/Rtl/Log.h"

bool PartyCliTournamentKnown(uint32_t, uint32_t* challengeCode) {
    if (challengeCode)
        *challengeCode = 0;
    return false;
}

void PartyCliTournamentRefresh() {}
