// ConstTournament: ticket names and round texts.
#include "Game/Const/Programmer/ConstTournament.h"

#include "Game/Const/ConstLocal.h"

namespace {

// Maps ticket types to name ids and formats the text of a round. The ticket names are built at
// compile time from two separate ids and a consecutive run. A static_assert pins the last id, so
// changing the ticket count or the run's start alone stops the build.
constexpr uint32_t FIRST_SERIAL_TICKET_NAME = 81892;

struct TicketNames {
    uint32_t id[TOURNAMENT_TICKETS];
};
constexpr TicketNames MakeTicketNames() {
    TicketNames t{};
    t.id[0] = 59135;
    t.id[1] = 75506;
    // Type 2 gets 81892 and type 31 gets 81892 + 29 = 81921.
    for (unsigned i = 2; i < TOURNAMENT_TICKETS; ++i)
        t.id[i] = FIRST_SERIAL_TICKET_NAME + (i - 2);
    return t;
}
constexpr TicketNames s_ticketNames = MakeTicketNames();
constexpr const uint32_t (&s_ticketName)[TOURNAMENT_TICKETS] = s_ticketNames.id;
static_assert(s_ticketName[TOURNAMENT_TICKETS - 1] == 81921);

// Round texts by kind; any other kind is a plain round.
const uint32_t s_roundText[] = {73504, 73499, 73500, 73501, 73497};
constexpr uint32_t ROUND_TEXT_OTHER = 73496;

} // namespace

uint32_t ConstTournamentGetTicketName(unsigned ticketType) {
    ASSERT(ticketType < arrsize(s_ticketName));
    return ticketType < arrsize(s_ticketName) ? s_ticketName[ticketType] : TEXT_STRING_NONE;
}

const char16_t* ConstTournamentFormatRound(const ConstTournamentRound* round) {
    // An unlisted kind is valid input, so it picks the plain text without an assert. round is
    // dereferenced unchecked and must not be null.
    uint32_t text = round->kind < arrsize(s_roundText) ? s_roundText[round->kind] : ROUND_TEXT_OTHER;
    return TextMakeCodedParams(
        text, {TextParamNumber(PARAM_NUM1, round->number1), TextParamNumber(PARAM_NUM2, round->number2)});
}
