// ChatSeams: STAND-IN for the chat module's session end (see Chat.h): the call is
// counted and nothing else happens, as there is no chat log to empty yet.
#include "Game/Chat/Chat.h"

namespace {
unsigned s_chatStops;
} // namespace

void ChatStop() {
    ++s_chatStops;
}

unsigned ChatStandInGetStops() {
    return s_chatStops;
}

void ChatStandInReset() {
    s_chatStops = 0;
}
