// FrameStandIn: STAND-IN for the frame parts not built yet (see Frame.h): keeps the
// key remap table until the key part replaces this file.
#include "Engine/Frame/Frame.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr unsigned FRAME_KEY_COUNT = 117;

uint32_t s_keys[FRAME_KEY_COUNT];
unsigned s_keyCount;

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

unsigned FrameStandInGetKeyTable(const uint32_t** table) {
    *table = s_keys;
    return s_keyCount;
}

void FrameStandInReset() {
    MemZero(s_keys, sizeof(s_keys));
    s_keyCount = 0;
}
