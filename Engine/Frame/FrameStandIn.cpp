// FrameStandIn: STAND-IN for the frame system's services (see Frame.h). Records the
// broadcast messages and the key remap table, and keeps frame positions, until the
// frame system replaces this file.
#include "Engine/Frame/Frame.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <vector>

namespace {

constexpr uint32_t FRAME_MSG_FIRST = 70;
constexpr uint32_t UI_MSG_PREF_WINDOW_ID = 0x10000141;
constexpr unsigned FRAME_KEY_COUNT = 117;
constexpr unsigned FRAME_POSITIONS = 64;

std::vector<FrameStandInMessage>* s_messages;
uint32_t s_keys[FRAME_KEY_COUNT];
unsigned s_keyCount;
struct PositionSlot {
    HFrame frame;
    FramePosition position;
};
PositionSlot s_positions[FRAME_POSITIONS];

std::vector<FrameStandInMessage>& Messages() {
    if (!s_messages)
        s_messages = new std::vector<FrameStandInMessage>();
    return *s_messages;
}

} // namespace

uintptr_t FrameBroadcastMessage(uint32_t messageId, const void* message, uintptr_t) {
    ASSERTMSG(messageId >= FRAME_MSG_FIRST, "messageId >= FRAME_MSG_FIRST");
    FrameStandInMessage record = {};
    record.messageId = messageId;
    if (message) {
        MemCopy(&record.words[0], message, 4);
        if (messageId == UI_MSG_PREF_WINDOW_ID) {
            // The record is {word, pointer}: the pointer sits at pointer alignment.
            MemCopy(&record.pointerWord, (const uint8_t*)message + sizeof(void*), sizeof(void*));
        } else {
            MemCopy(&record.words[1], (const uint8_t*)message + 4, 4);
        }
    }
    Messages().push_back(record);
    return 0;
}

int FrameSetKeyRemapTable(unsigned count, const uint32_t* table) {
    ASSERTMSG(count == FRAME_KEY_COUNT, "count == KEYS");
    ASSERTMSG(table, "table");
    if (count != FRAME_KEY_COUNT || !table)
        return 0;
    MemCopy(s_keys, table, sizeof(s_keys));
    s_keyCount = count;
    return 1;
}

void FrameGetPosition(HFrame frame, FramePosition* position) {
    ASSERTMSG(position, "position");
    if (!position)
        return;
    *position = FramePosition{};
    for (const PositionSlot& slot : s_positions)
        if (slot.frame == frame && frame)
            *position = slot.position;
}

void FrameSetPosition(HFrame frame, const FramePosition* position) {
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

unsigned FrameStandInGetMessages(const FrameStandInMessage** messages) {
    *messages = Messages().data();
    return (unsigned)Messages().size();
}

unsigned FrameStandInGetKeyTable(const uint32_t** table) {
    *table = s_keys;
    return s_keyCount;
}

void FrameStandInReset() {
    delete s_messages;
    s_messages = nullptr;
    MemZero(s_keys, sizeof(s_keys));
    s_keyCount = 0;
    MemZero(s_positions, sizeof(s_positions));
}
