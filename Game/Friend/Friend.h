// Friend: the friend client's table of friends.
//
// STAND-IN: until the friend client exists, FriendSeams.cpp serves FriendClear by
// counting its calls and FriendGetByCharName from a table tests fill. The real module
// replaces FriendSeams.cpp and the seam section of this header.
#pragma once

#include <cstdint>

constexpr uint32_t FRIEND_CATEGORIES = 5; // 1 friend, 2 ignored, 3 met in a party, 4 trade partner

struct FriendRecord {
    uint32_t category;
    uint32_t status;
    uint8_t guid[16];
    char16_t friendName[20];
    char16_t charName[20];
    uint32_t id;
    uint32_t mapId;
};

// Empties the friend table (a login or a logout starts a new one).
void FriendClear();
// The record whose character name is name; null for none.
const FriendRecord* FriendGetByCharName(const char16_t* name);

// ---- stand-in seam (tests) --------------------------------------------------------------
unsigned FriendSeamClears();
void FriendSeamReset();
// Adds a record {category, charName} to the seam's table (emptied by FriendSeamReset).
void FriendSeamAdd(uint32_t category, const char16_t* charName);
