// Friend: the friend client's table of friends.
//
// STAND-IN: until the friend client exists, FriendSeams.cpp serves FriendClear by
// counting its calls. The real module replaces FriendSeams.cpp and the seam section of
// this header.
#pragma once

// Empties the friend table (a login or a logout starts a new one).
void FriendClear();

// ---- stand-in seam (tests) --------------------------------------------------------------
unsigned FriendSeamClears();
void FriendSeamReset();
