// FrameStandIn: STAND-IN for the frame parts not built yet (see Frame.h): keeps the
// key remap table and one position record per frame, until the rect and key parts
// replace this file.
#include "Engine/Frame/Frame.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr unsigned FRAME_KEY_COUNT = 117;
constexpr unsigned FRAME_POSITIONS = 64;

uint32_t s_keys[FRAME_KEY_COUNT];
unsigned s_keyCount;
struct PositionSlot {
    uint32_t frame;
    FramePosition position;
};
PositionSlot s_positions[FRAME_POSITIONS];

} // namespace

int FrameSetKeyRemapTable(unsigned count, const uint32_t* table) {
    ASSERTMSG(count == FRAME_KEY_COUNT, "count == KEYS");
    ASSERTMSG(table, "table");
    if (count != FRAME_KEY_COUNT || !table)
        return 0;
    MemCopy(s_keys, table, sizeof(s_keys));
    s_keyCount = count;
    return 1;
}

void FrameGetPosition(uint32_t frame, FramePosition* position) {
    ASSERTMSG(position, "position");
    if (!position)
        return;
    *position = FramePosition{};
    for (const PositionSlot& slot : s_positions)
        if (slot.frame == frame && frame)
            *position = slot.position;
}

void FrameSetPosition(uint32_t frame, const FramePosition* position) {
    ASSERTMSG(frame && position, "frame && position");
    if (!frame || !position)
        return;
    PositionSlot* free = nullptr;
    for (PositionSlot& slot : s_positions) {
        if (slot.frame == frame) {
            slot.position = *position;
            return;
        }
        if (!slot.frame && !free)
            free = &slot;
    }
    ASSERTMSG(free, "free position slot");
    if (free) {
        free->frame = frame;
        free->position = *position;
    }
}

unsigned FrameStandInGetKeyTable(const uint32_t** table) {
    *table = s_keys;
    return s_keyCount;
}

void FrameStandInReset() {
    MemZero(s_keys, sizeof(s_keys));
    s_keyCount = 0;
    MemZero(s_positions, sizeof(s_positions));
}
