// FriendSeams: STAND-IN for the friend table (see Friend.h).
#include "Game/Friend/Friend.h"

#include "Base/Rtl/Str.h"

#include <vector>

namespace {
unsigned s_friendClears;
// Stays null until the first FriendSeamAdd, and the lookup treats null as an empty list.
std::vector<FriendRecord>* s_friends;
} // namespace

// Only counts the call; the records stay until FriendSeamReset.
void FriendClear() {
    ++s_friendClears;
}

// Returns the first match, pointing into the vector, so a later FriendSeamAdd can invalidate it.
const FriendRecord* FriendGetByCharName(const char16_t* name) {
    if (!s_friends || !name)
        return nullptr;
    for (const FriendRecord& record : *s_friends)
        if (!StrCmp(record.charName, name))
            return &record;
    return nullptr;
}

unsigned FriendSeamClears() {
    return s_friendClears;
}

void FriendSeamReset() {
    s_friendClears = 0;
    delete s_friends;
    s_friends = nullptr;
}

void FriendSeamAdd(uint32_t category, const char16_t* charName) {
    if (!s_friends)
        s_friends = new std::vector<FriendRecord>();
    FriendRecord record = {};
    record.category = category;
    StrCopy(record.charName, charName, 20);
    StrCopy(record.friendName, charName, 20);
    // Ids start at 1, as slot 0 is never used.
    record.id = (uint32_t)s_friends->size() + 1;
    s_friends->push_back(record);
}
