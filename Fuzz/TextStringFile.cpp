// Fuzz target: a string file from the archive, walked and decoded.
//
// The bytes are a whole string file. Each record the walk accepts is decoded as
// stored and under a key, as an enciphered record is. The walk must hand over the
// records in order and stop inside the bytes, the decoder must read only the
// record's declared bytes (it gets an exactly sized copy) and every text must be
// terminated.
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Text/TextLocal.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// Strings per file the walk is asked for: more than any seed holds.
constexpr uint32_t kFirst = 1024;
constexpr uint32_t kEnd = kFirst + 4096;

struct Walk {
    uint32_t next = kFirst;
    uint32_t offset = 0;
    const uint8_t* data = nullptr;
};

void OnRecord(void* param, uint32_t index, const uint8_t* record) {
    Walk* walk = (Walk*)param;
    FuzzCheck(index == walk->next++);
    FuzzCheck(record == walk->data + walk->offset);
    StringHeader header = StringHeaderRead(record);
    FuzzCheck(header.bytes >= STRING_HEADER_BYTES && header.bitsPerChar >= 1 && header.bitsPerChar <= 16);
    walk->offset += header.bytes;

    uint8_t* copy = (uint8_t*)malloc(header.bytes);
    memcpy(copy, record, header.bytes);
    TextContext* context = TextGetContext();
    for (uint64_t key : {(uint64_t)0, (uint64_t)0x1122334455667788ull}) {
        const char16_t* text = TextDecodeRecord(context, copy, key);
        TArray<char16_t>* buffer = &context->m_textBuffer;
        FuzzCheck(text == buffer->Data());
        bool terminated = false;
        for (unsigned i = 0; i < buffer->Count() && !terminated; ++i)
            terminated = !text[i];
        FuzzCheck(terminated);
    }
    free(copy);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    uint8_t* file = (uint8_t*)malloc(size ? size : 1);
    if (size)
        memcpy(file, data, size);
    Walk walk;
    walk.data = file;
    uint32_t failed = TextParseStringFile(file, (uint32_t)size, kFirst, kEnd, OnRecord, &walk);
    FuzzCheck(failed == walk.next);
    FuzzCheck(walk.offset <= size);
    free(file);
    return 0;
}
