// Fuzz target for CmpDecompress, the decoder of bytes that arrive from the archive
// and the file servers, in the plain and the delta form.
//
// Input: byte 0 flags (bit 0: delta form with old data; bit 1: also check that
// the encoder's output of the stream bytes decodes back to them), bytes 1-3 the
// output size (little-endian, at most 1 MiB), in the delta form bytes 4-5 the old
// data's size followed by the old data, then the compressed bytes. Whatever the
// bytes, the decoder must stay inside its buffers; the sanitizers report it if not.
#include "Base/Compress/Compress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t MAX_OUTPUT = 1 << 20;

void Quiet(const char*) {}

uint32_t Take(const uint8_t*& data, size_t& size, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        uint32_t b = size ? *data : 0;
        if (size) {
            ++data;
            --size;
        }
        v |= b << (8 * i);
    }
    return v;
}

void CheckRoundTrip(const uint8_t* source, uint32_t bytes, const uint8_t* old, uint32_t oldBytes) {
    std::vector<uint8_t> packed(bytes), back(bytes);
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, source, bytes, old, oldBytes, 0);
    if (packedBytes > bytes || !CmpDecompress(back.data(), bytes, packed.data(), packedBytes, old, oldBytes) ||
        (bytes && memcmp(back.data(), source, bytes) != 0))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CmpSetLogHook(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CmpSetLogHook(Quiet);
    const uint8_t flags = (uint8_t)Take(data, size, 1);
    const uint32_t outputBytes = Take(data, size, 3) % (MAX_OUTPUT + 1);
    const uint8_t* old = nullptr;
    uint32_t oldBytes = 0;
    if (flags & 1) {
        oldBytes = Take(data, size, 2);
        if (oldBytes > size)
            oldBytes = (uint32_t)size;
        old = oldBytes ? data : nullptr;
        data += oldBytes;
        size -= oldBytes;
    }
    // Copies at exact sizes, so any read or write past a buffer hits its redzone.
    std::vector<uint8_t> compressed(data, data + size);
    std::vector<uint8_t> oldCopy(old, old + oldBytes);
    uint8_t* output = (uint8_t*)malloc(outputBytes ? outputBytes : 1);
    CmpDecompress(output, outputBytes, compressed.empty() ? nullptr : compressed.data(), (uint32_t)size,
                  oldCopy.empty() ? nullptr : oldCopy.data(), oldBytes);
    free(output);
    if (flags & 2)
        CheckRoundTrip(compressed.data(), (uint32_t)size, oldCopy.empty() ? nullptr : oldCopy.data(), oldBytes);
    return 0;
}
