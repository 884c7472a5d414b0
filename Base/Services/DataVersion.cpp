// DataVersion: the upgrade walk over two alternating buffers (see DataVersion.h).
//
// Each conversion reads the previous result and writes into the other buffer, the
// output array first, so no blob is copied between steps; only a result that ends in
// the scratch buffer (or the untouched input) is copied into the output at the end.
#include "Base/Services/DataVersion.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"

unsigned DataVersionUpgrade(unsigned bytes, const void* data, unsigned fromVersion, unsigned toVersion,
                            const DataVersionUpgradeProc* table, void* context, TArray<uint8_t>* output) {
    ASSERT(output);
    ASSERTMSG(data || !bytes, "data || !bytes");
    if (!output)
        return fromVersion;
    TArray<uint8_t> scratch;
    TArray<uint8_t>* buffers[2] = {output, &scratch};
    unsigned turn = 0;
    const void* current = data;
    unsigned currentBytes = data ? bytes : 0;
    unsigned version = fromVersion;
    // A stored blob may claim a version newer than this program knows: the walk runs
    // only up to the target, never past the table's end.
    while (version < toVersion) {
        DataVersionUpgradeProc proc = table ? table[version] : nullptr;
        if (!proc)
            break;
        TArray<uint8_t>* target = buffers[turn];
        ArraySetCount(target, 0);
        if (!proc(currentBytes, current, context, target))
            break;
        current = target->Data();
        currentBytes = target->Count();
        turn ^= 1;
        ++version;
    }
    if (current != output->Data() || currentBytes != output->Count())
        ArrayAssign(output, (const uint8_t*)current, currentBytes);
    return version;
}
