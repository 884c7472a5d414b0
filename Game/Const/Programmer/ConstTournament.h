// ConstTournament: tournament ticket names and the text of a tournament round.
// ConstTournamentFormatRound builds a coded string in the calling thread's text
// context, so it belongs on the game thread.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned TOURNAMENT_TICKETS = 32;

struct ConstTournamentRound {
    uint32_t kind;    // 0..4 name a stage; others are a plain round
    uint32_t number1; // the text's first number
    uint32_t number2; // the text's second number
};

uint32_t ConstTournamentGetTicketName(unsigned ticketType);
// The round's text with its two numbers; valid until the text buffers are recycled.
const char16_t* ConstTournamentFormatRound(const ConstTournamentRound* round);
