// StrList: string-list walks bounded by the block's end address, and the word copy.
#include "Base/Services/StrList.h"

#include <cstring>

const char16_t* StrListNext(const char16_t** cursor, const void* end) {
    const char16_t* start = *cursor;
    const uint8_t* limit = (const uint8_t*)end;
    // Read unit by unit through memcpy: the block may sit at any byte address.
    for (const uint8_t* at = (const uint8_t*)start; at + sizeof(char16_t) <= limit; at += sizeof(char16_t)) {
        char16_t unit;
        memcpy(&unit, at, sizeof(unit));
        if (!unit) {
            *cursor = (const char16_t*)(at + sizeof(char16_t));
            return start;
        }
    }
    return nullptr;
}

const char* StrListNextAnsi(const char** cursor, const void* end) {
    const char* start = *cursor;
    for (const char* at = start; at < (const char*)end; ++at) {
        if (!*at) {
            *cursor = at + 1;
            return start;
        }
    }
    return nullptr;
}

void MemCopyDwords(void* dest, const void* source, unsigned count) {
    uint8_t* to = (uint8_t*)dest;
    const uint8_t* from = (const uint8_t*)source;
    // Word by word, first to last: an overlapping copy towards lower addresses is
    // well defined, as callers that shift a block down rely on.
    for (unsigned i = 0; i < count; ++i) {
        uint32_t word;
        memcpy(&word, from + 4 * (size_t)i, 4);
        memcpy(to + 4 * (size_t)i, &word, 4);
    }
}
