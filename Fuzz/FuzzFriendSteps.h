// FuzzFriendSteps: the input of the friend table's fuzz targets, a sequence of steps
// {selector byte, u8 length, length bytes}. Selector bits 0-1 pick the posted record
// (38, 39, 40 or 44) whose bytes are the payload, each in an allocation of its exact
// size; bit 2 first adds a local record named by the payload's first byte; bit 3
// first moves or removes (bit 4) the record whose id is the payload's first byte.
// The targets give the bits above their own meanings.
#pragma once

#include "Game/Friend/Friend.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

struct FuzzFriendStep {
    uint8_t selector = 0;
    size_t bytes = 0;
    std::unique_ptr<uint8_t[]> payload;
    uint8_t first = 0; // the payload's first byte, 0 when it is empty
};

// Reads the step at *at and moves past it; false when no whole header is left.
inline bool FuzzFriendNextStep(const uint8_t* data, size_t size, size_t* at, FuzzFriendStep* step) {
    if (*at + 2 > size)
        return false;
    step->selector = data[*at];
    const size_t length = data[*at + 1];
    *at += 2;
    step->bytes = length < size - *at ? length : size - *at;
    step->payload.reset(new uint8_t[step->bytes ? step->bytes : 1]);
    memcpy(step->payload.get(), data + *at, step->bytes);
    *at += step->bytes;
    step->first = step->bytes ? step->payload[0] : 0;
    return true;
}

// The player's own changes the step asks for, before its post.
inline void FuzzFriendOwnChanges(const FuzzFriendStep& step) {
    if (step.selector & 4) {
        const char16_t name[3] = {u'p', (char16_t)(u'a' + step.first % 26), 0};
        FriendAdd(name, name, 3 + (step.first & 1));
    }
    if (step.selector & 8) {
        if (step.selector & 16)
            FriendRemove(step.first % 16);
        else
            FriendSetCategory(step.first % 16, (step.selector >> 5) % FRIEND_CATEGORIES);
    }
}

// The step's posted record, as the network client posts it.
inline void FuzzFriendPost(const FuzzFriendStep& step) {
    static const uint32_t kCodes[4] = {FRIEND_POST_UPDATE, FRIEND_POST_RENAME, FRIEND_POST_MAP, FRIEND_POST_STATUS};
    FriendOnPosted(kCodes[step.selector & 3], step.bytes ? step.payload.get() : nullptr, (uint32_t)step.bytes);
}
