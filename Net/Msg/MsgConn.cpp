// MsgConn: the message connection: handshake, send packing and buffering, and the
// resumable receive parser.
//
// Guarantees (besides those of MsgConn.h): every byte the parser stores is checked
// against the record buffer, which the channel sized for its largest receive row;
// every slot a send reads is checked against the caller's record before it is read;
// the parser keeps nothing but values and offsets between blocks, so received blocks
// are decrypted into a fixed scratch area chunk by chunk and never copied whole.
#include "Net/Msg/MsgConnLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BigNum.h"
#include "Net/GameLib/GameLib.h"

#include <cstddef>
#include <new>

namespace {

// The units the checks are phrased in.
typedef uint32_t dword;
typedef char16_t wchar;

// With it, id 5 leaves as 0x8005, on the wire the bytes 05 80. The receive side looks an id up as
// read and strips nothing.
constexpr uint32_t WIRE_ID_FLAG = 0x8000;     // sent ids carry bit 15
// A field cut at the edge of a chunk resumes exactly as one cut at the end of a block, so the size
// has no effect on what parses.
constexpr uint32_t RECV_SCRATCH_BYTES = 2048; // decrypted bytes parsed per chunk

// ---- the player table of property slot 9 ---------------------------------------------
struct MsgProp {
    // The pointers are borrowed: destroying the table frees no connection. Entries without a
    // connection are null.
    TArray<MsgConn*> msgConns; // by player id, chunk 64
};

// Placement new on a MEM_ALLOC block, so the object must be ended by an explicit destructor call
// and MemFree, as PropDestroy does, and not by delete.
void* PropCreate() {
    void* block = MEM_ALLOC(sizeof(MsgProp), MEM_FLAG_ZERO);
    return new (block) MsgProp();
}

void PropDestroy(void* state) {
    if (!state)
        return;
    MsgProp* prop = (MsgProp*)state;
    prop->~MsgProp();
    MemFree(prop);
}

// ---- little helpers ----------------------------------------------------------------------
uint32_t Load32(const uint8_t* p) {
    // Copied bytewise because a slot may start at any address: a 3-byte blob puts the next slot at
    // an odd offset. The value is in host order; only the wire form has a fixed byte order.
    uint32_t v;
    MemCopy(&v, p, sizeof(v));
    return v;
}

// Only reports; the caller still has to drop the message. The text needs at most 11 characters, 10
// digits and the terminator, so 32 bytes hold it.
void ReportDefErr(uint32_t id) {
    char text[32];
    StrPrintfAnsi(text, sizeof(text), "MsgDefErr: %u", id & ~WIRE_ID_FLAG);
    ErrAssertFailed(text, __FILE__, __LINE__);
}

// ---- the wire form of one message, built whole before it reaches the send buffer ----
struct Wire {
    uint8_t bytes[MSG_MAX_BUFFER_SIZE];
    // Has no initial value: whoever declares a Wire sets this to 0 before the first Put. It never
    // exceeds sizeof(bytes), which keeps the subtraction in Put from wrapping.
    uint32_t used;

    // A piece that does not fit is refused whole, with nothing written and used unchanged.
    bool Put(const void* data, uint32_t n) {
        // The wire form of a valid row never exceeds its record, which fits this.
        if (n > sizeof(bytes) - used) {
            ASSERTMSG(false, "wire->used + bytes <= sizeof(wire->bytes)");
            return false;
        }
        // An empty array may come with a null pointer, which must not reach the copy.
        if (n)
            MemCopy(bytes + used, data, n);
        used += n;
        return true;
    }
    // Writes the low n bytes, least significant first; n is at most 4. PutLe(0x8005, 2) gives 05
    // 80, and higher bytes of the value are dropped.
    bool PutLe(uint32_t value, uint32_t n) {
        uint8_t le[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
        return Put(le, n);
    }
};

// The slot bytes a field takes in a packed record.
uint64_t SlotBytes(MsgField cmd, uint64_t maxVarBytes) {
    // Slots have a fixed size whatever they hold: a 2-byte integer still takes 4 bytes and a
    // string of 32 units takes 64. Only an array needs maxVarBytes, which comes from the size
    // field before it. An unknown type gives 0 and is left for the caller's switch to report.
    const uint32_t n = MSG_FIELD_COUNT_GET(cmd);
    switch (MSG_FIELD_TYPE_GET(cmd)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_FLOAT:
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_B:
        case MSG_FIELD_ARRAY_SIZE:
        case MSG_FIELD_STRUCT:
            return 4;
        case MSG_FIELD_VEC2:
            return 8;
        case MSG_FIELD_VEC3:
            return 12;
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB_B:
            return n;
        case MSG_FIELD_ARRAY:
        case MSG_FIELD_ARRAY_B:
            return maxVarBytes;
        case MSG_FIELD_STRING:
            return 2 * (uint64_t)n;
        default:
            return 0;
    }
}

// Units before the terminator within the first n units, or n when there is none.
uint32_t BoundedStrLen(const uint8_t* units, uint32_t n) {
    // Compares single bytes, so the units need no alignment. A result of n means unterminated,
    // which PackRecord refuses.
    for (uint32_t k = 0; k < n; ++k)
        if (!units[2 * k] && !units[2 * k + 1])
            return k;
    return n;
}

// Packs a record: the id, then every field slot; items of a type-12 field reserve
// room for its maximum. False (reported) when the record breaks its descriptor.
bool PackRecord(const MsgDesc* row, const uint8_t* record, uint32_t bytes, Wire* wire) {
    // Needs at least 4 bytes, which MsgConnSendPacked has checked. The id is read here for error
    // reports only; its wire form is already in the Wire.
    const uint32_t id = Load32(record);
    const uint8_t* cur = record + sizeof(dword);
    const uint8_t* const end = record + bytes;
    const MsgField* cmd = row->cmds + 1;
    const MsgField* const cmdEnd = row->cmds + row->count;
    // Carried from a size field to the array after it: the bytes in use, which are sent, and the
    // full room, which the record walk steps over.
    uint64_t varBytes = 0, maxVarBytes = 0;
    // Stays null until a repeated item with a count above 0 is met, so it also tells the end of
    // the walk whether there is unused room to skip.
    const MsgField* structCmd = nullptr;
    const uint8_t* structStart = nullptr;
    uint32_t structLeft = 0, structCount = 0, structMax = 0;

    for (;;) {
        // The item's fields run to the end of the row, so reaching the end either starts the next
        // item or finishes the message. With 3 items structLeft starts at 2, and the item fields
        // are walked three times.
        if (cmd == cmdEnd) {
            if (structLeft) {
                --structLeft;
                cmd = structCmd;
                continue;
            }
            if (structCmd) {
                // Past the k items walked, over the room of the unused ones.
                const uint64_t itemBytes = (uint64_t)(cur - structStart) / structCount;
                // All items have the same size, since slots are fixed. Two items that took 24
                // bytes give 12 each; with a maximum of 10 the record must hold 120 bytes from
                // structStart. The division is defined because structCmd is set only for a count
                // above 0.
                const uint64_t reserved = itemBytes * structMax;
                // Compared before cur moves, so cur never points past the end of the record.
                if (reserved > (uint64_t)(end - structStart)) {
                    ReportDefErr(id);
                    return false;
                }
                cur = structStart + reserved;
            }
            break;
        }
        const MsgField field = *cmd;
        const uint32_t type = MSG_FIELD_TYPE_GET(field);
        const uint32_t n = MSG_FIELD_COUNT_GET(field);
        // Taken before the switch, because the array case zeroes maxVarBytes and cur must still
        // advance by the full room afterwards.
        const uint64_t slot = SlotBytes(field, maxVarBytes);
        // Compares with what is left rather than forming cur + slot, so an oversized slot cannot
        // produce a pointer beyond the record. Unknown types go on to the default case, which has
        // its own report.
        if (type <= MSG_FIELD_STRUCT && slot > (uint64_t)(end - cur)) {
            ReportDefErr(id);
            return false;
        }
        bool ok = true;
        switch (type) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_FLOAT:
            case MSG_FIELD_VEC2:
            case MSG_FIELD_VEC3:
                ok = wire->Put(cur, (uint32_t)slot);
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B:
                // The slot is 4 bytes but only the low n are sent: with n = 2, 0x1234 goes out as
                // 34 12. The receiver fills the upper bytes with zeros.
                ok = wire->PutLe(Load32(cur), n);
                break;
            case MSG_FIELD_BLOB:
            case MSG_FIELD_BLOB_B:
                ok = wire->Put(cur, n);
                break;
            case MSG_FIELD_ARRAY_SIZE: {
                const uint32_t k = Load32(cur);
                // Shifted in 64 bits so that a wild count cannot wrap and slip under the limit.
                // With a maximum of 16, index 2 and k = 5, 20 bytes of a 64-byte slot are in use.
                varBytes = (uint64_t)k << MSG_FIELD_INDEX_GET(field);
                maxVarBytes = (uint64_t)n << MSG_FIELD_INDEX_GET(field);
                if (!(varBytes <= maxVarBytes)) {
                    ErrAssertFailed("varBytes <= maxVarBytes", __FILE__, __LINE__);
                    return false;
                }
                // The wire carries the number of elements, not of bytes; the receiver applies the
                // same shift from its own row.
                ok = wire->PutLe(k, 2);
                break;
            }
            case MSG_FIELD_ARRAY:
            case MSG_FIELD_ARRAY_B:
                // Only the used bytes travel; the unused rest of the slot is skipped through slot
                // below.
                ok = wire->Put(cur, (uint32_t)varBytes);
                varBytes = maxVarBytes = 0;
                break;
            case MSG_FIELD_STRING: {
                // The terminator must lie inside the slot, so a field of 8 units carries at most
                // 7. It is not sent: the receiver writes its own.
                const uint32_t strLen = BoundedStrLen(cur, n);
                if (!(strLen < n)) {
                    ErrAssertFailed("strLen < MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
                    return false;
                }
                ok = wire->PutLe(strLen, 2) && wire->Put(cur, 2 * strLen);
                break;
            }
            case MSG_FIELD_STRUCT: {
                const uint32_t k = Load32(cur);
                if (!(k <= n)) {
                    ErrAssertFailed("structCount <= MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
                    return false;
                }
                if (!wire->PutLe(k, 1))
                    return false;
                if (!k)
                    return true; // no items: the rest of the record is unused room
                // The walk runs straight on into the first item, which is why only k - 1 repeats
                // remain to be counted.
                structCmd = cmd + 1;
                structStart = cur + slot;
                structLeft = k - 1;
                structCount = k;
                structMax = n;
                break;
            }
            default:
                ErrAssertFailed("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
                return false;
        }
        if (!ok)
            return false;
        // Advances by the room in the record, which can be more than the bytes just put on the
        // wire.
        cur += slot;
        ++cmd;
    }
    // A record longer than its row is refused as well. By then only the local Wire has been
    // filled, so the send buffer is untouched.
    if (cur != end) {
        ReportDefErr(id);
        return false;
    }
    return true;
}

// Packs a message given as words (see MsgConnSend).
bool PackWords(const MsgDesc* row, const uintptr_t* words, uint32_t count, Wire* wire) {
    const uint32_t id = (uint32_t)words[0];
    // Index of the next unread word; word 0 is the id. It never passes count, because each step is
    // checked before it is taken, so count - at cannot wrap. This needs a count of at least 1,
    // checked by MsgConnSend.
    uint32_t at = 1;
    const MsgField* cmd = row->cmds + 1;
    const MsgField* const cmdEnd = row->cmds + row->count;
    // No maximum is tracked here, unlike in PackRecord: words exist only for what is sent, so
    // there is no unused room to step over.
    uint64_t varBytes = 0;
    const MsgField* structCmd = nullptr;
    uint32_t structLeft = 0;

    for (;;) {
        if (cmd == cmdEnd) {
            if (structLeft) {
                --structLeft;
                cmd = structCmd;
                continue;
            }
            break;
        }
        const MsgField field = *cmd;
        const uint32_t type = MSG_FIELD_TYPE_GET(field);
        const uint32_t n = MSG_FIELD_COUNT_GET(field);
        // A vector is passed as one word per component. Blobs, arrays and strings take one word
        // each, holding a pointer.
        const uint32_t need = type == MSG_FIELD_VEC2 ? 2 : type == MSG_FIELD_VEC3 ? 3 : 1;
        if (type <= MSG_FIELD_STRUCT && need > count - at) {
            ReportDefErr(id);
            return false;
        }
        const uintptr_t* msg = words + at;
        bool ok = true;
        switch (type) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_FLOAT:
            case MSG_FIELD_VEC2:
            case MSG_FIELD_VEC3:
                // Each word gives its low 32 bits, so a float must be passed as its bit pattern in
                // a word, not converted to an integer.
                for (uint32_t k = 0; k < need && ok; ++k)
                    ok = wire->PutLe((uint32_t)msg[k], 4);
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B:
                ok = wire->PutLe((uint32_t)*msg, n);
                break;
            case MSG_FIELD_BLOB:
            case MSG_FIELD_BLOB_B:
                if (!*msg) {
                    ErrAssertFailed("*msg", __FILE__, __LINE__);
                    return false;
                }
                ok = wire->Put((const void*)*msg, n);
                break;
            case MSG_FIELD_ARRAY_SIZE:
                // Compared at the full width of the word, before any narrowing. On a 64-bit
                // platform 0x100000001 would otherwise pass as a count of 1.
                if (!(*msg <= MSG_FIELD_COUNT_GET(*cmd))) {
                    ErrAssertFailed("*msg <= MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
                    return false;
                }
                varBytes = (uint64_t)*msg << MSG_FIELD_INDEX_GET(field);
                ok = wire->PutLe((uint32_t)*msg, 2);
                break;
            case MSG_FIELD_ARRAY:
            case MSG_FIELD_ARRAY_B:
                // A null pointer is accepted for an array of 0 elements; Put then copies nothing.
                if (varBytes && !*msg) {
                    ErrAssertFailed("*msg", __FILE__, __LINE__);
                    return false;
                }
                ok = wire->Put((const void*)*msg, (uint32_t)varBytes);
                varBytes = 0;
                break;
            case MSG_FIELD_STRING: {
                if (!*msg) {
                    ErrAssertFailed("*msg", __FILE__, __LINE__);
                    return false;
                }
                const wchar* text = (const wchar*)*msg;
                uint32_t strLen = 0;
                // Stops after n units, so text without a terminator is read no further than its
                // field allows and is then refused.
                while (strLen < n && text[strLen])
                    ++strLen;
                if (!(strLen < n)) {
                    ErrAssertFailed("strLen < MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
                    return false;
                }
                ok = wire->PutLe(strLen, 2) && wire->Put(text, 2 * strLen);
                break;
            }
            case MSG_FIELD_STRUCT:
                if (!(*msg <= n)) {
                    ErrAssertFailed("structCount <= MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
                    return false;
                }
                if (!wire->PutLe((uint32_t)*msg, 1))
                    return false;
                if (!*msg) {
                    // A count of 0 must be the last word.
                    if (at + 1 != count) {
                        ReportDefErr(id);
                        return false;
                    }
                    return true;
                }
                // Items follow one another in the words just as in a record: the walk returns to
                // this field once for each item after the first.
                structCmd = cmd + 1;
                structLeft = (uint32_t)*msg - 1;
                break;
            default:
                ErrAssertFailed("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
                return false;
        }
        if (!ok)
            return false;
        at += need;
        ++cmd;
    }
    // Words left over mean that the caller and the row disagree about the message, so it is
    // dropped rather than sent in part.
    if (at != count) {
        ReportDefErr(id);
        return false;
    }
    return true;
}

// Appends whole messages to the send buffer, flushing each time it fills.
void Append(MsgConn* mc, const uint8_t* data, uint32_t bytes) {
    // Needs the encrypted mode, which both senders check first: only then does the flush empty the
    // buffer, and a buffer left full would make take 0 and the loop endless. A message may be
    // split between sends: with 10 bytes free, one of 25 puts 10 into this send and leaves 15
    // waiting.
    while (bytes) {
        uint32_t take = MSGCONN_SEND_BUFFER_BYTES - mc->sendBytes;
        if (take > bytes)
            take = bytes;
        MemCopy(mc->sendBuffer + mc->sendBytes, data, take);
        mc->sendBytes += take;
        data += take;
        bytes -= take;
        if (mc->sendBytes == MSGCONN_SEND_BUFFER_BYTES)
            MsgConnFlush(mc);
    }
    // Done even when the last byte just filled and emptied the buffer, so a connection on this
    // list may have nothing pending. MsgConnFlush does not take it off.
    if (mc->msgQ)
        mc->msgQ->conns.LinkBefore(mc); // to the tail
}

// The row of a record's id, or null (reported by the channel) to drop the message.
const MsgDesc* SendRow(MsgConn* mc, uint32_t id) {
    return MsgChannelGetSendMsg(mc->channel, id);
}

// ---- receiving ---------------------------------------------------------------------------
bool ReadBits(MsgConn* mc, uint32_t bits, uint32_t* value) {
    // Input runs out without loss: bytes gathered so far stay in readAccum and the same request is
    // repeated with the next chunk. Asked for 16 bits with only 05 left, it keeps 8 bits and
    // returns false; a following 80 completes 0x8005.
    while (mc->readBits < bits) {
        if (mc->readNext == mc->readEnd)
            return false;
        // Bytes enter above those already held, which gives little-endian values. Requests are at
        // most 32 bits, so the 64-bit accumulator has room to spare.
        mc->readAccum |= (uint64_t)*mc->readNext++ << mc->readBits;
        mc->readBits += 8;
    }
    *value = (uint32_t)(mc->readAccum & ((1ull << bits) - 1));
    mc->readAccum >>= bits;
    mc->readBits -= bits;
    return true;
}

// Copies up to want bytes of a byte field straight from the block. Reads of whole
// bytes leave the accumulator empty, so nothing waits in it here.
uint32_t TakeBytes(MsgConn* mc, uint32_t want) {
    ASSERT(!mc->readBits);
    // The caller must have checked Room for want bytes. A short count is no error: it means the
    // chunk ended, and the caller keeps its progress and asks again for the rest.
    const size_t available = (size_t)(mc->readEnd - mc->readNext);
    const uint32_t n = available < want ? (uint32_t)available : want;
    if (n)
        MemCopy(mc->recvWrite, mc->readNext, n);
    mc->readNext += n;
    mc->recvWrite += n;
    return n;
}

// Returns false so that Parse can return the call directly; ReadField uses the comma operator to
// turn it into FIELD_FAIL. The error is kept for MsgConnGetRecvError.
bool Fail(MsgConn* mc, uint32_t error) {
    mc->lastRecvError = error;
    LogMsgAnsi(LOG_ERROR, "MsgConn: receive error %u in message %u", error, mc->recvMsgId);
    return false;
}

// Room for n more bytes in the record buffer. Rows passed validation, so counts that
// passed their checks always fit; this keeps any other case from writing past it.
bool Room(MsgConn* mc, uint32_t n) {
    // Measures the space left instead of advancing recvWrite, which never passes the end of the
    // buffer.
    if ((size_t)(mc->recvBuffer + mc->recvBufferBytes - mc->recvWrite) >= n)
        return true;
    ASSERTMSG(false, "mc->recvWrite + bytes <= mc->recvBuffer + mc->recvBufferBytes");
    return false;
}

// Does no check of its own. ReadField calls Room beforehand, and the id stored at the start of a
// message relies on the minimum buffer size set in MsgConnCreate.
void Store(MsgConn* mc, uint32_t value, uint32_t n) {
    MemCopy(mc->recvWrite, &value, n);
    mc->recvWrite += n;
}

// Zeros mean that no field is under way. The string case takes a zero recvFieldMaxBytes as a
// length not yet read, and the vector case a zero recvFieldOffset as a field not yet begun, so
// leftovers would corrupt the next field.
void ClearProgress(MsgConn* mc) {
    mc->recvFieldOffset = 0;
    mc->recvFieldBytes = 0;
    mc->recvFieldMaxBytes = 0;
}

// FIELD_MORE keeps recvCmd in place so that the same field is entered again with the next chunk.
// FIELD_MESSAGE_DONE ends the message although fields remain in the row, for a repeated item with
// a count of 0.
enum FieldResult { FIELD_DONE, FIELD_MORE, FIELD_FAIL, FIELD_MESSAGE_DONE };

FieldResult ReadField(MsgConn* mc) {
    // Everything needed to resume is in mc, none of it in locals: a call that ended in FIELD_MORE
    // is repeated from the top and finds its progress in the recvField values.
    const MsgField field = *mc->recvCmd;
    const uint32_t n = MSG_FIELD_COUNT_GET(field);
    const uint32_t index = MSG_FIELD_INDEX_GET(field);
    uint32_t value = 0;
    switch (MSG_FIELD_TYPE_GET(field)) {
        case MSG_FIELD_DWORD:
            if (!ReadBits(mc, 32, &value))
                return FIELD_MORE;
            if (!Room(mc, 4))
                return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
            Store(mc, value, 4);
            return FIELD_DONE;
        case MSG_FIELD_FLOAT:
        case MSG_FIELD_VEC2:
        case MSG_FIELD_VEC3:
            // recvFieldOffset counts the words still to read of a cut field.
            if (!mc->recvFieldOffset)
                mc->recvFieldOffset = MSG_FIELD_TYPE_GET(field);
            // The type number serves as the word count, so these three types must keep the values
            // 1, 2 and 3. A three-component vector cut after its first word waits with 2 here, and
            // the countdown to 0 leaves the progress clear.
            while (mc->recvFieldOffset) {
                if (!ReadBits(mc, 32, &value))
                    return FIELD_MORE;
                if (!Room(mc, 4))
                    return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
                Store(mc, value, 4);
                --mc->recvFieldOffset;
            }
            return FIELD_DONE;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_B:
            // Validation keeps n within 1 to 4. The bytes 34 12 with n = 2 become 0x00001234 in
            // the slot, so the value is never sign-extended.
            if (!ReadBits(mc, 8 * n, &value))
                return FIELD_MORE;
            if (!Room(mc, 4))
                return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
            Store(mc, value, 4);
            return FIELD_DONE;
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB_B:
            // Here recvFieldOffset counts bytes already copied. A blob of 100 with 40 left in the
            // chunk stores 40, and the next call asks for the other 60.
            if (!Room(mc, n - mc->recvFieldOffset))
                return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
            mc->recvFieldOffset += TakeBytes(mc, n - mc->recvFieldOffset);
            if (mc->recvFieldOffset < n)
                return FIELD_MORE;
            ClearProgress(mc);
            return FIELD_DONE;
        case MSG_FIELD_ARRAY_SIZE:
            if (!ReadBits(mc, 16, &value))
                return FIELD_MORE;
            // This bound comes first because both shifts below are in 32 bits: validation has
            // limited n << index, and value may be no larger than n.
            if (value > n || !Room(mc, 4))
                return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
            Store(mc, value, 4);
            // Deliberately left set on return, as the array that must follow reads both. With n =
            // 16, index 2 and a value of 5 they become 20 and 64.
            mc->recvFieldBytes = value << index;
            mc->recvFieldMaxBytes = n << index;
            return FIELD_DONE;
        case MSG_FIELD_ARRAY:
        case MSG_FIELD_ARRAY_B:
            if (!Room(mc, mc->recvFieldBytes - mc->recvFieldOffset))
                return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
            mc->recvFieldOffset += TakeBytes(mc, mc->recvFieldBytes - mc->recvFieldOffset);
            if (mc->recvFieldOffset < mc->recvFieldBytes)
                return FIELD_MORE;
            // The slot keeps its full room; bytes past the elements stay as they were.
            if (!Room(mc, mc->recvFieldMaxBytes - mc->recvFieldBytes))
                return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
            // In the example of 20 bytes in a 64-byte slot this steps over 44, so the next field
            // lands at the offset its handler expects.
            mc->recvWrite += mc->recvFieldMaxBytes - mc->recvFieldBytes;
            ClearProgress(mc);
            return FIELD_DONE;
        case MSG_FIELD_STRING:
            // Tested so that a resumed string does not take its own text for a second length.
            // Since n is never 0 in a valid row, the value is nonzero once the length is in.
            if (!mc->recvFieldMaxBytes) {
                if (!ReadBits(mc, 16, &value))
                    return FIELD_MORE;
                // A length equal to n is refused too, which keeps one unit free for the
                // terminator: a field of 8 units takes at most 7.
                if (value >= n)
                    return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
                mc->recvFieldBytes = 2 * value;
                mc->recvFieldMaxBytes = 2 * n;
            }
            if (!Room(mc, mc->recvFieldBytes - mc->recvFieldOffset))
                return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
            mc->recvFieldOffset += TakeBytes(mc, mc->recvFieldBytes - mc->recvFieldOffset);
            if (mc->recvFieldOffset < mc->recvFieldBytes)
                return FIELD_MORE;
            ASSERTMSG(mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes,
                      "mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes");
            if (!Room(mc, mc->recvFieldMaxBytes - mc->recvFieldOffset))
                return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
            Store(mc, 0, sizeof(wchar));
            // With n = 8 and 3 units of text, 6 bytes are copied, 2 are the terminator and 8 are
            // skipped, together the 16 bytes of the slot.
            mc->recvWrite += mc->recvFieldMaxBytes - mc->recvFieldOffset - sizeof(wchar);
            ClearProgress(mc);
            return FIELD_DONE;
        case MSG_FIELD_STRUCT:
            if (!ReadBits(mc, 8, &value))
                return FIELD_MORE;
            if (value > n || !Room(mc, 4))
                return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
            Store(mc, value, 4);
            // The item runs to the end of the row, so without items nothing more of this message
            // follows on the wire.
            if (!value)
                return FIELD_MESSAGE_DONE;
            // k items: this one and recvStructCount more.
            mc->recvStructCount = value - 1;
            mc->recvStructCmd = mc->recvCmd + 1;
            return FIELD_DONE;
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'MsgField'");
            return Fail(mc, MSGCONN_ERROR_RANGE), FIELD_FAIL;
    }
}

// Parses the bit reader's bytes; false on a failure (the error is set).
bool Parse(MsgConn* mc, void* context) {
    // One round per message. A null recvMsg means the reader stands between messages; otherwise
    // the round picks up the message cut by the previous chunk. Returning true means that the
    // input is used up, not that a message was completed.
    for (;;) {
        if (!mc->recvMsg) {
            uint32_t id;
            if (!ReadBits(mc, 16, &id))
                return true; // wait for the rest of the id
            // Set before the lookup so that the log of an unknown id names it.
            mc->recvMsgId = id;
            const MsgDesc* row = MsgChannelGetRecvMsg(mc->channel, id);
            if (!row)
                return Fail(mc, MSGCONN_ERROR_UNKNOWN_ID);
            ASSERT(!mc->recvFieldOffset);
            ASSERT(!mc->recvFieldBytes);
            ASSERT(!mc->recvFieldMaxBytes);
            ASSERT(!mc->recvStructCount);
            ClearProgress(mc);
            mc->recvStructCount = 0;
            mc->recvStructCmd = nullptr;
            mc->recvMsg = row;
            // Word 0 of a row is its id, so the fields start at 1.
            mc->recvCmd = row->cmds + 1;
            mc->recvWrite = mc->recvBuffer;
            // The id takes a full 32-bit slot although it travels as 16 bits, which gives the same
            // layout as the records passed to MsgConnSendPacked.
            Store(mc, id, sizeof(dword));
        }

        const MsgField* const cmdEnd = mc->recvMsg->cmds + mc->recvMsg->count;
        bool complete = false;
        while (!complete) {
            // A row with nothing but an id arrives here at once and is complete without a field
            // being read.
            if (mc->recvCmd == cmdEnd) {
                if (mc->recvStructCount) {
                    --mc->recvStructCount;
                    mc->recvCmd = mc->recvStructCmd;
                    continue;
                }
                complete = true;
                break;
            }
            switch (ReadField(mc)) {
                case FIELD_DONE:
                    ++mc->recvCmd;
                    break;
                case FIELD_MORE:
                    return true;
                case FIELD_FAIL:
                    return false;
                case FIELD_MESSAGE_DONE:
                    complete = true;
                    break;
            }
        }

        // The parser is reset before the handler runs, so the next round starts with a new id. The
        // handler must not destroy the connection, which is used again afterwards, and must copy
        // what it wants to keep, as the next message overwrites recvBuffer.
        const MsgDesc* row = mc->recvMsg;
        mc->recvMsg = nullptr;
        mc->recvCmd = nullptr;
        mc->recvStructCmd = nullptr;
        mc->recvStructCount = 0;
        if (!row->dispatch(mc->recvBuffer, context))
            return Fail(mc, MSGCONN_ERROR_HANDLER);
    }
}

void LogRefused(const uint8_t* record) {
    LogMsgAnsi(LOG_ERROR, "MsgConn: handshake record refused (type %u, length %u)", record[0], record[1]);
}

// Handles one whole handshake record; 0 refuses it.
uint32_t HandshakeRecord(MsgConn* mc, const uint8_t* record, void* context) {
    uint32_t result = 0;
    switch (record[0]) {
        case MSG_HANDSHAKE_KEY_REPLY:
            result = MsgConnKeyReply(mc, context, record);
            break;
        case MSG_HANDSHAKE_ERROR:
            // This call returns 0 in every case, so an error record from the server ends receiving
            // even when it is well formed.
            result = MsgConnHandshakeError(mc, context, record);
            break;
        default: // the client's own record type, from the server, is refused
            break;
    }
    if (!result)
        LogRefused(record);
    return result;
}

// Consumes handshake records while the connection is in the handshake mode. A record
// cut by the end of a block is held and completed from the next; how long the rest may
// take is the owner's to bound (the authentication connection gives the whole key
// exchange 30 s).
bool ReceiveHandshake(MsgConn* mc, const uint8_t** data, uint32_t* bytes, void* context) {
    // The mode is tested again after each record: once a key reply has switched it, the bytes
    // behind the reply are left in data for MsgConnReceive to decrypt.
    while (mc->mode == MSGCONN_MODE_HANDSHAKE && *bytes) {
        const uint8_t* in = *data;
        const uint8_t* record;
        // A record that lies whole in the block is handled in place. This holds only while nothing
        // is held over, since otherwise the block starts in the middle of a record.
        if (!mc->handshakeHeld && *bytes >= 2) {
            // The length byte counts the 2-byte header, so anything below 2 cannot be a record,
            // and a length of 0 would never advance the input.
            if (in[0] > MSG_HANDSHAKE_ERROR || in[1] < 2) {
                LogRefused(in);
                return false;
            }
            if (*bytes >= in[1]) {
                record = in;
                *data += in[1];
                *bytes -= in[1];
                if (!HandshakeRecord(mc, record, context))
                    return false;
                continue;
            }
        }
        // Gather the header, then the rest of the record.
        while (mc->handshakeHeld < 2 && *bytes) {
            // Taken byte by byte because a block may end between the type and the length.
            mc->handshake[mc->handshakeHeld++] = **data;
            ++*data;
            --*bytes;
        }
        if (mc->handshakeHeld < 2)
            return true;
        // Needed again for a header that was put together from two blocks and so missed the test
        // above. A length of 1 would make the subtraction below wrap.
        if (mc->handshake[0] > MSG_HANDSHAKE_ERROR || mc->handshake[1] < 2) {
            LogRefused(mc->handshake);
            return false;
        }
        uint32_t take = mc->handshake[1] - mc->handshakeHeld;
        if (take > *bytes)
            take = *bytes;
        MemCopy(mc->handshake + mc->handshakeHeld, *data, take);
        mc->handshakeHeld += take;
        *data += take;
        *bytes -= take;
        // The input is used up at this point, so the caller has nothing left to decrypt while the
        // handshake lasts.
        if (mc->handshakeHeld < mc->handshake[1])
            return true;
        // Reset before the call so that the next record starts afresh; the bytes themselves stay
        // in place while they are handled.
        mc->handshakeHeld = 0;
        if (!HandshakeRecord(mc, mc->handshake, context))
            return false;
    }
    return true;
}

} // namespace

// ---- start-up and the player table ----------------------------------------------------------
void MsgConnStartup() {
    PropSetCreateProc(PROP_SLOT_MESSAGE, PropCreate);
    PropSetDestroyProc(PROP_SLOT_MESSAGE, PropDestroy);
}

void MsgConnSetPlayerConn(uint32_t playerId, MsgConn* mc) {
    MsgProp* prop = (MsgProp*)PropContextGetSlot(PROP_SLOT_MESSAGE);
    ASSERT(prop);
    if (!prop)
        return;
    if (playerId >= prop->msgConns.Count()) {
        const unsigned old = prop->msgConns.Count();
        ArraySetCount(&prop->msgConns, playerId + 1);
        // Fills the gap that growing opened: going from 3 entries to player 6 makes 7, of which 3
        // to 5 become null here and 6 is set below. Unfilled entries could be taken for
        // connections.
        for (unsigned k = old; k < playerId; ++k)
            prop->msgConns[k] = nullptr;
    }
    prop->msgConns[playerId] = mc;
}

// ---- creation and destruction ------------------------------------------------------------
MsgConn* MsgConnCreate(ExeIoSocket* socket, uint32_t protocol, MsgConnNotifyProc notify, uint32_t dhBlockBytes,
                       const void* dhBlock, uint32_t secretBytes, const void* secret) {
    uint32_t largest = 0;
    // The reference taken here lasts until MsgConnDestroy and keeps the channel's rows from
    // changing under the parser. Without a channel the result is null and the socket is left as it
    // was.
    MsgChannel* channel = MsgChannelAcquire(protocol, nullptr, &largest);
    if (!channel)
        return nullptr;

    // Parse stores the 32-bit id before anything else, so the buffer needs 4 bytes even for a
    // channel without receive rows.
    const uint32_t recvBytes = largest < sizeof(dword) ? (uint32_t)sizeof(dword) : largest;
    // Rounds up to a multiple of 16, for example 100 to 112, so the record buffer behind the
    // object starts at a 16-byte offset. Both share one block and are freed together.
    const size_t headBytes = (sizeof(MsgConn) + 15) & ~(size_t)15;
    void* block = MEM_ALLOC(headBytes + recvBytes, MEM_FLAG_ZERO);
    MsgConn* mc = new (block) MsgConn();
    mc->socket = socket;
    mc->protocol = protocol;
    mc->channel = channel;
    mc->receiving = 1;
    mc->mode = MSGCONN_MODE_HANDSHAKE;
    mc->notify = notify;
    mc->recvBufferBytes = recvBytes;
    mc->recvBuffer = (uint8_t*)block + headBytes;
    mc->recvWrite = mc->recvBuffer;

    ASSERT(secret || !secretBytes);
    // A secret longer than MSG_KEY_BYTES is cut to that length. The key must be filled before the
    // exchange below, which takes it as input.
    if (secret && secretBytes)
        MemCopy(mc->key, secret, secretBytes < MSG_KEY_BYTES ? secretBytes : MSG_KEY_BYTES);
    else
        GameLibRandomBytes(MSG_KEY_BYTES, mc->key);

    // The client half of the exchange, on the program's group only.
    if (dhBlock && dhBlockBytes == MSG_DH_PARAMS_BYTES && LoadLe32((const uint8_t*)dhBlock) == MSG_DH_PARAMS_FORMAT) {
        BigNum shared, pub;
        if (MsgDhCompute(dhBlockBytes, dhBlock, MSG_KEY_BYTES, mc->key, &shared, &pub)) {
            MsgDhSetKey(&shared, mc->key);
            // Without a socket the key is still computed, but no record goes out.
            if (socket) {
                uint8_t record[MSG_HANDSHAKE_RECORD_MAX];
                const uint32_t recordBytes = MsgDhMakeClientRecord(&pub, record, sizeof(record));
                if (recordBytes)
                    ExeIoSocketSend(socket, record, recordBytes);
            }
            // Wiped while the number still owns its memory, so the shared value is not left behind
            // when it is freed at the end of the block.
            if (shared.Count())
                MemZero(shared.Data(), 4 * (size_t)shared.Count());
        }
    }
    // Also reached when the block had another size or format or the computation failed. No record
    // was sent then, and the connection stays in the handshake mode.
    return mc;
}

void MsgConnDestroy(MsgConn* mc, bool deleteSocket, uint32_t playerId) {
    ASSERT(mc);
    if (!mc)
        return;
    // Gives back the reference from MsgConnCreate; if the registry has already let go, this frees
    // the channel. Bytes still in the send buffer are not flushed but dropped.
    MsgChannelRelease(mc->channel);
    mc->channel = nullptr;
    // Without deleteSocket the socket stays open and remains the caller's to delete.
    if (deleteSocket && mc->socket)
        ExeIoSocketDelete(mc->socket);
    mc->socket = nullptr;
    // Player id 0 stands for a connection that is not in the table.
    if (playerId) {
        MsgProp* prop = (MsgProp*)PropContextGetSlot(PROP_SLOT_MESSAGE);
        // Clears the entry only if it still names this connection, so another one stored under the
        // same id since then stays listed.
        const bool listed = prop && playerId < prop->msgConns.Count() && prop->msgConns[playerId] == mc;
        ASSERTMSG(listed, "prop->msgConns[playerId] == msgConn");
        if (listed)
            prop->msgConns[playerId] = nullptr;
    }
    // Both links must go before the memory does, or the queue's lists would lead into a freed
    // block.
    mc->queueLink.Unlink();
    mc->memberLink.Unlink();
    mc->msgQ = nullptr;
    // Keys and unsent text do not outlive the connection in freed memory.
    MemZero(mc->key, sizeof(mc->key));
    MemZero(&mc->recvCrypt, sizeof(mc->recvCrypt));
    MemZero(&mc->sendCrypt, sizeof(mc->sendCrypt));
    MemZero(mc->sendBuffer, sizeof(mc->sendBuffer));
    mc->~MsgConn();
    MemFree(mc);
}

// ---- handshake --------------------------------------------------------------------------------
uint32_t MsgConnKeyReply(MsgConn* mc, void* context, const uint8_t* record) {
    ASSERT(mc && record);
    if (!mc || !record)
        return 0;
    // A second key reply is refused by the mode test; accepting it would change the key and
    // restart the ciphers in the middle of the stream.
    if (mc->mode != MSGCONN_MODE_HANDSHAKE || record[1] != MSG_HANDSHAKE_KEY_REPLY_BYTES)
        return 0;
    for (uint32_t k = 0; k < MSG_KEY_BYTES; ++k)
        mc->key[k] ^= record[2 + k];
    // Mode and both ciphers are ready before notify is called, so the owner can send from within
    // the callback.
    mc->mode = MSGCONN_MODE_ENCRYPTED;
    MsgCryptInit(&mc->recvCrypt, MSG_KEY_BYTES, mc->key);
    mc->sendCrypt = mc->recvCrypt; // both directions start at the same keystream position
    // The owner has the last word: a 0 from notify refuses the record and stops receiving.
    return mc->notify ? mc->notify(context, 0) : 1;
}

uint32_t MsgConnHandshakeError(MsgConn* mc, void* context, const uint8_t* record) {
    ASSERT(mc && record);
    if (!mc || !record)
        return 0;
    // The code follows the 2-byte header as a little-endian 32-bit value. A record too short for
    // it is not passed on, and what notify returns here is ignored.
    if (mc->mode == MSGCONN_MODE_HANDSHAKE && record[1] >= MSG_HANDSHAKE_ERROR_MIN_BYTES && mc->notify)
        mc->notify(context, LoadLe32(record + 2));
    return 0;
}

// ---- receiving ----------------------------------------------------------------------------------
uint32_t MsgConnReceive(MsgConn* mc, const void* data, uint32_t bytes, void* context) {
    ASSERT(mc);
    if (!mc)
        return 0;
    ASSERT(data || !bytes);
    if (!data)
        bytes = 0;
    // Counted before the test below, so blocks that arrive after receiving has stopped are
    // included.
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_RECV, bytes + MSGCONN_PACKET_OVERHEAD);
    // After any failure the position in the stream is lost, so this flag stays 0 and every later
    // block is answered with 0.
    if (!mc->receiving)
        return 0;

    const uint8_t* in = (const uint8_t*)data;
    if (mc->mode == MSGCONN_MODE_HANDSHAKE && !ReceiveHandshake(mc, &in, &bytes, context)) {
        mc->receiving = 0;
        return 0;
    }
    uint8_t scratch[RECV_SCRATCH_BYTES];
    // If the handshake is still going on, it has used up all bytes and this loop does not run. A
    // block of 5000 bytes is taken as 2048, 2048 and 904.
    while (bytes) {
        const uint32_t chunk = bytes < sizeof(scratch) ? bytes : (uint32_t)sizeof(scratch);
        // The cipher state moves on with every byte, so blocks must be passed in the order
        // received and each exactly once.
        MsgCrypt(&mc->recvCrypt, chunk, in, scratch);
        mc->readNext = scratch;
        mc->readEnd = scratch + chunk;
        const bool ok = Parse(mc, context);
        // These point into a local array and must not outlast the call. Bytes of an unfinished
        // value are already in readAccum, so nothing is lost.
        mc->readNext = mc->readEnd = nullptr;
        if (!ok) {
            mc->receiving = 0;
            MemZero(scratch, sizeof(scratch));
            return 0;
        }
        in += chunk;
        bytes -= chunk;
    }
    return 1;
}

// ---- sending ----------------------------------------------------------------------------------
void MsgConnSendPacked(MsgConn* mc, uint32_t bytes, const void* data) {
    ASSERTMSG(mc, "mc");
    ASSERTMSG(data, "data");
    ASSERTMSG(bytes >= sizeof(dword), "bytes >= sizeof(dword)");
    if (!mc || !data || bytes < sizeof(dword))
        return;
    if (mc->mode != MSGCONN_MODE_ENCRYPTED)
        return; // before the key reply: dropped
    const uint8_t* record = (const uint8_t*)data;
    const uint32_t id = Load32(record);
    const MsgDesc* row = SendRow(mc, id);
    if (!row)
        return;
    Wire wire;
    wire.used = 0;
    // The message is built in full before Append sees it, so one that breaks its row leaves no
    // partial bytes in the stream.
    if (!wire.PutLe(id | WIRE_ID_FLAG, 2) || !PackRecord(row, record, bytes, &wire))
        return;
    Append(mc, wire.bytes, wire.used);
}

void MsgConnSend(MsgConn* mc, const uintptr_t* words, uint32_t count) {
    ASSERTMSG(mc, "mc");
    ASSERTMSG(words, "msg");
    ASSERTMSG(count, "count");
    if (!mc || !words || !count)
        return;
    if (mc->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    const uint32_t id = (uint32_t)words[0];
    if (words[0] != id) { // an id must fit 32 bits to name a row
        ReportDefErr(id);
        return;
    }
    const MsgDesc* row = SendRow(mc, id);
    if (!row)
        return;
    Wire wire;
    wire.used = 0;
    if (!wire.PutLe(id | WIRE_ID_FLAG, 2) || !PackWords(row, words, count, &wire))
        return;
    Append(mc, wire.bytes, wire.used);
}

void MsgConnFlush(MsgConn* mc) {
    // The connection must not be null here, as it is used at once; MsgConnFlushIfPending is the
    // call that accepts null.
    ASSERTMSG(mc->mode == MSGCONN_MODE_ENCRYPTED, "mc->mode == MSGCONN_MODE_ENCRYPTED");
    const uint32_t bytes = mc->sendBytes;
    if (!bytes || mc->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    uint8_t scratch[MSGCONN_SEND_BUFFER_BYTES];
    MsgCrypt(&mc->sendCrypt, bytes, mc->sendBuffer, scratch);
    // Without a socket the bytes are encrypted and discarded, and the cipher still advances.
    if (mc->socket)
        ExeIoSocketSend(mc->socket, scratch, bytes);
    // Append relies on this to make room, so it happens whether or not there was a socket to send
    // to.
    mc->sendBytes = 0;
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_SEND, bytes + MSGCONN_PACKET_OVERHEAD);
}

void MsgConnFlushIfPending(MsgConn* mc) {
    ASSERT(mc);
    if (mc && mc->sendBytes)
        MsgConnFlush(mc);
}

void MsgConnSetNagle(MsgConn* mc, uint32_t value) {
    ASSERT(mc);
    if (mc && mc->socket)
        ExeIoSocketSetOption(mc->socket, value);
}

void MsgConnSetQueue(MsgConn* mc, MsgQueue* queue) {
    ASSERT(mc);
    if (!mc)
        return;
    // Leaves both lists of the old queue before joining the new one; a null queue just detaches
    // the connection.
    mc->queueLink.Unlink();
    mc->memberLink.Unlink();
    mc->msgQ = queue;
    if (!queue)
        return;
    queue->members.LinkBefore(mc);
    // Bytes buffered before the change would otherwise not be listed with the new queue until the
    // next message is appended.
    if (mc->sendBytes)
        queue->conns.LinkBefore(mc);
}

uint32_t MsgConnGetMode(const MsgConn* mc) {
    return mc ? mc->mode : 0;
}

uint32_t MsgConnGetRecvError(const MsgConn* mc) {
    // Set by parser failures only. A refused handshake stops receiving as well but leaves this at
    // 0.
    return mc ? mc->lastRecvError : 0;
}

uint32_t MsgConnGetSendPending(const MsgConn* mc) {
    // Counts bytes not yet encrypted or handed to the socket; it returns to 0 with each flush.
    return mc ? mc->sendBytes : 0;
}

bool MsgConnIsQueued(const MsgConn* mc) {
    // Looks at queueLink alone, so having a queue set is not by itself enough for true.
    return mc && mc->queueLink.IsLinked();
}
