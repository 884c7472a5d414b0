// Chat: the chat log and the chat-edit history of a game session.
//
// STAND-IN: until the chat module exists, ChatSeams.cpp serves ChatStop: it records
// the call. The real module replaces ChatSeams.cpp and the seam section of this header.
#pragma once

// Ends the session's chat: empties the chat log and the chat-edit history.
void ChatStop();

// ---- stand-in seam (tests) --------------------------------------------------------------
unsigned ChatStandInGetStops();
void ChatStandInReset();
