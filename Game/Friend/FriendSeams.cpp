// FriendSeams: STAND-IN for the friend table (see Friend.h).
#include "Game/Friend/Friend.h"

namespace {
unsigned s_friendClears;
} // namespace

void FriendClear() {
    ++s_friendClears;
}

unsigned FriendSeamClears() {
    return s_friendClears;
}

void FriendSeamReset() {
    s_friendClears = 0;
}
