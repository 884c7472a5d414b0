// FuzzMsgEncode: a game message of a module's receive row, its fields drawn from the
// fuzz input (small integers most of the time, printable strings, arrays within their
// size fields), in the wire form the message layer parses.
#pragma once

#include "Fuzz/FuzzReader.h"
#include "Net/Msg/Msg.h"

#include <cstdint>
#include <vector>

namespace FuzzMsgEncode {

inline void Put(std::vector<uint8_t>* out, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}

inline uint32_t Int(FuzzReader* in, unsigned bytes) {
    const uint32_t control = in->U8();
    if (control < 0x80)
        return control % 24;
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= in->U8() << (8 * i);
    return v;
}

// One field's wire form drawn from the input (a size field leaves its array's length).
inline void EncodeField(MsgField f, FuzzReader* in, uint32_t* pendingBytes, std::vector<uint8_t>* out) {
    const uint32_t type = MSG_FIELD_TYPE_GET(f), n = MSG_FIELD_COUNT_GET(f), e = MSG_FIELD_INDEX_GET(f);
    switch (type) {
    case MSG_FIELD_INT:
        Put(out, Int(in, n), n);
        break;
    case MSG_FIELD_STRING: {
        const uint32_t length = in->U8() % (n + 1);
        Put(out, length, 2);
        for (uint32_t u = 0; u < length; ++u)
            Put(out, in->U8() | 0x20, 2);
        break;
    }
    case MSG_FIELD_ARRAY_SIZE: {
        const uint32_t count = in->U8() % (n + 1);
        Put(out, count, 2);
        *pendingBytes = count << e;
        break;
    }
    case MSG_FIELD_ARRAY:
        for (uint32_t b = 0; b < *pendingBytes; ++b)
            Put(out, in->U8(), 1);
        *pendingBytes = 0;
        break;
    default:
        Put(out, in->U32(), 4);
        break;
    }
}

// The wire form of one message of the row, its fields drawn from the input.
inline void Encode(const MsgDesc& row, FuzzReader* in, std::vector<uint8_t>* out) {
    Put(out, row.cmds[0], 2);
    uint32_t pendingBytes = 0;
    for (uint32_t i = 1; i < row.count; ++i) {
        const MsgField f = row.cmds[i];
        if (MSG_FIELD_TYPE_GET(f) != MSG_FIELD_STRUCT) {
            EncodeField(f, in, &pendingBytes, out);
            continue;
        }
        const uint32_t repeat = in->U8() % (MSG_FIELD_COUNT_GET(f) + 1);
        Put(out, repeat, 1);
        for (uint32_t r = 0; r < repeat; ++r)
            for (uint32_t j = i + 1; j < row.count; ++j)
                EncodeField(row.cmds[j], in, &pendingBytes, out);
        return;
    }
}

} // namespace FuzzMsgEncode
