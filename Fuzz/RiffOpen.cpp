// Fuzz target for the chunk container's walk: every input with a valid header (a bad
// header is the caller's error) is opened in place and as a copy. No input may crash
// the walk or read past the image; the container must then save an image no longer
// than the input that opens again to the same chunks and saves to the same bytes, and
// a chunk written under RIFF_CREATE_WRITE must come back from the saved image.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Startup.h"
#include "Base/Services/Riff.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t ReadLe32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

std::vector<uint8_t> Save(HRiff riff) {
    TArray<uint8_t> buffer;
    RiffSave(riff, &buffer);
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Count());
}

// Every chunk of a saved image must be returned by the container with its bytes.
void CheckChunks(HRiff riff, const std::vector<uint8_t>& saved) {
    for (size_t at = RIFF_HEADER_BYTES; at < saved.size();) {
        if (saved.size() - at < RIFF_CHUNK_HEADER_BYTES)
            __builtin_trap();
        uint32_t id = ReadLe32(&saved[at]);
        uint32_t bytes = ReadLe32(&saved[at + 4]);
        if (!bytes || bytes > saved.size() - at - RIFF_CHUNK_HEADER_BYTES)
            __builtin_trap();
        uint32_t locked = 0;
        const void* data = RiffChunkLock(riff, id, &locked);
        if (!data || locked != bytes || memcmp(data, &saved[at + RIFF_CHUNK_HEADER_BYTES], bytes) != 0)
            __builtin_trap();
        RiffChunkUnlock(riff, id);
        at += RIFF_CHUNK_HEADER_BYTES + bytes;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // An exactly sized copy, so a read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    HRiff inPlace = RiffOpen(RIFF_CREATE_NOCOPY, (uint32_t)image.size(), image.data());
    HRiff copy = RiffOpen(RIFF_CREATE_WRITE, (uint32_t)image.size(), image.data());
    // A bad header is refused by the open itself, and only then.
    const bool container = RiffGetType((uint32_t)size, data) != 0;
    if (!inPlace != !container || !copy != !container)
        __builtin_trap();
    if (!container)
        return 0;
    std::vector<uint8_t> saved = Save(inPlace);
    if (saved.size() > size || Save(copy) != saved || memcmp(saved.data(), data, RIFF_HEADER_BYTES) != 0)
        __builtin_trap();
    CheckChunks(inPlace, saved);

    HRiff again = RiffOpen(0, (uint32_t)saved.size(), saved.data());
    if (!again || Save(again) != saved)
        __builtin_trap();
    HandleClose(again);

    // Replace the first chunk of the saved image (or add one) and read it back.
    uint32_t id = saved.size() > RIFF_HEADER_BYTES ? ReadLe32(&saved[RIFF_HEADER_BYTES]) : 7;
    TArray<uint8_t>* buffer = RiffChunkWriteBegin(copy, id);
    if (!buffer)
        __builtin_trap();
    ArrayAppend(buffer, data, (unsigned)(size < 64 ? size : 64));
    RiffChunkWriteEnd(copy, id);
    std::vector<uint8_t> rewritten = Save(copy);
    HRiff check = RiffOpen(RIFF_CREATE_NOCOPY, (uint32_t)rewritten.size(), rewritten.data());
    CheckChunks(check, rewritten);
    uint32_t bytes = 0;
    const void* chunk = RiffChunkLock(check, id, &bytes);
    if (!chunk || bytes != (size < 64 ? size : 64) || memcmp(chunk, data, bytes) != 0)
        __builtin_trap();
    RiffChunkUnlock(check, id);
    HandleClose(check);

    HandleClose(copy);
    HandleClose(inPlace);
    return 0;
}
