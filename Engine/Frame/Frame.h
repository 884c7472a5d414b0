// Frame: the frame system's services to the application core.
//
// STAND-IN: until the frame system exists, FrameStandIn.cpp serves these calls: it
// records every broadcast message with a copy of its record, keeps the key remap
// table, and keeps one position record per frame handle, so tests can read what the
// core sent. The real module replaces FrameStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

// A frame's position record.
enum : uint32_t {
    FRAME_ANCHOR_LEFT = 0x1,
    FRAME_ANCHOR_TOP = 0x2,
    FRAME_ANCHOR_RIGHT = 0x4,
    FRAME_ANCHOR_BOTTOM = 0x8,
    FRAME_ANCHOR_CENTER = 0x10,
};
struct FramePosition {
    uint32_t anchor;
    float left;
    float top;
    float right;
    float bottom;
};

typedef uintptr_t HFrame;

// Calls every frame subscribed to the id (at least 70), synchronously.
uintptr_t FrameBroadcastMessage(uint32_t messageId, const void* message, uintptr_t extra);
// Replaces the key remap table (count 117) and announces it with frame message 63.
int FrameSetKeyRemapTable(unsigned count, const uint32_t* table);
void FrameGetPosition(HFrame frame, FramePosition* position);
void FrameSetPosition(HFrame frame, const FramePosition* position);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct FrameStandInMessage {
    uint32_t messageId;
    uint32_t words[2];       // the first two 32-bit words of the record
    const void* pointerWord; // UI_MSG_PREF_WINDOW: the pointer after the first word
};
unsigned FrameStandInGetMessages(const FrameStandInMessage** messages);
// The key table last set and how many entries it had (0: never set).
unsigned FrameStandInGetKeyTable(const uint32_t** table);
void FrameStandInReset();
