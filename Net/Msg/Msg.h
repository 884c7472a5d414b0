// Msg: the message layer's tables: field coding, message descriptors, the channel
// registry and the traffic counters.
//
// Every message exchanged with the servers is described by a static list of 32-bit
// field words; the first word is the message id, the rest give the fields in wire
// order. A module builds its lists as constexpr data from the field-kind helpers
// below, so nothing is filled in at start-up and every list and count is final
// before it registers. Registration validates every row (MsgDescValidate); a bad
// table is a programming error and reported by assertion, never input.
//
// A channel holds the send and receive rows of one protocol, merged from every
// module that registers on it (each id once per direction; the two directions are
// separate id spaces). Channels are reference-counted: the registry holds one
// reference, every connection on the channel another, and an unregistered channel
// lives on until its last connection lets go. Rows are looked up without a lock:
// tables change only while no connection holds the channel.
//
// The traffic counters turn byte counts into a rate over the last four seconds;
// adds from any number of threads are never lost.
#pragma once

#include "Base/Rtl/Startup.h"

#include <cstdint>

// ---- field words ----------------------------------------------------------------
// Bits 0-3 type, bits 4-7 index (log2 of an element size), bits 8-31 count.
typedef uint32_t MsgField;

enum : uint32_t {
    MSG_FIELD_DWORD = 0,       // 4 bytes
    MSG_FIELD_FLOAT = 1,       // one 32-bit float
    MSG_FIELD_VEC2 = 2,        // two floats
    MSG_FIELD_VEC3 = 3,        // three floats
    MSG_FIELD_INT = 4,         // 32-bit slot, count = bytes on the wire (1 to 4)
    MSG_FIELD_BLOB = 5,        // count bytes as they are
    MSG_FIELD_ARRAY = 6,       // the bytes announced by the size field before it
    MSG_FIELD_STRING = 7,      // count UTF-16 units with terminator; index 1
    MSG_FIELD_INT_B = 8,       // as MSG_FIELD_INT
    MSG_FIELD_BLOB_B = 9,      // as MSG_FIELD_BLOB
    MSG_FIELD_ARRAY_B = 10,    // as MSG_FIELD_ARRAY
    MSG_FIELD_ARRAY_SIZE = 11, // element count up to count, elements of 2^index bytes
    MSG_FIELD_STRUCT = 12,     // item count up to count; every later field forms the item
};

#define MSG_FIELD_TYPE_GET(field) ((field)&15)
#define MSG_FIELD_INDEX_GET(field) (((field) >> 4) & 15)
#define MSG_FIELD_COUNT_GET(field) ((field) >> 8)

constexpr uint32_t MSG_MAX_BUFFER_SIZE = 8192;       // largest record of any message
constexpr uint32_t MSG_FIELD_MAX_STRUCT_COUNT = 128; // items of a type-12 field
constexpr uint32_t MSG_SEND_MAX_FIELD_BYTES = 512;   // largest field of a send row
constexpr uint32_t MSG_RECV_MAX_FIELD_BYTES = 4096;  // largest field of a receive row
constexpr uint32_t MSG_ID_LIMIT = 0x8000;            // sent ids carry bit 15 on the wire

constexpr MsgField MsgFieldMake(uint32_t type, uint32_t index, uint32_t count) {
    return (type & 15) | (index & 15) << 4 | count << 8;
}

// Field kinds from which the lists are composed.
constexpr MsgField MSG_DWORD = MsgFieldMake(MSG_FIELD_DWORD, 0, 0);
constexpr MsgField MSG_FLOAT = MsgFieldMake(MSG_FIELD_FLOAT, 0, 0);
constexpr MsgField MSG_VEC2 = MsgFieldMake(MSG_FIELD_VEC2, 0, 0);
constexpr MsgField MSG_VEC3 = MsgFieldMake(MSG_FIELD_VEC3, 0, 0);
constexpr MsgField MsgFieldInt(uint32_t bytes) {
    return MsgFieldMake(MSG_FIELD_INT, 0, bytes);
}
constexpr MsgField MsgFieldIntB(uint32_t bytes) {
    return MsgFieldMake(MSG_FIELD_INT_B, 0, bytes);
}
constexpr MsgField MsgFieldBlob(uint32_t bytes) {
    return MsgFieldMake(MSG_FIELD_BLOB, 0, bytes);
}
constexpr MsgField MsgFieldBlobB(uint32_t bytes) {
    return MsgFieldMake(MSG_FIELD_BLOB_B, 0, bytes);
}
// A string of up to chars - 1 units plus its terminator; chars is even.
constexpr MsgField MsgFieldString(uint32_t chars) {
    return MsgFieldMake(MSG_FIELD_STRING, 1, chars);
}
// A variable array of up to maxCount elements of 2^log2Size bytes: the size field,
// followed directly by MSG_ARRAY or MSG_ARRAY_B.
constexpr MsgField MsgFieldArraySize(uint32_t maxCount, uint32_t log2Size) {
    return MsgFieldMake(MSG_FIELD_ARRAY_SIZE, log2Size, maxCount);
}
constexpr MsgField MSG_ARRAY = MsgFieldMake(MSG_FIELD_ARRAY, 0, 0);
constexpr MsgField MSG_ARRAY_B = MsgFieldMake(MSG_FIELD_ARRAY_B, 0, 0);
// Opens the repeated item (up to maxItems) formed by every later field.
constexpr MsgField MsgFieldStruct(uint32_t maxItems) {
    return MsgFieldMake(MSG_FIELD_STRUCT, 0, maxItems);
}

// ---- descriptors --------------------------------------------------------------------
// Handler of a received message: the rebuilt record and the connection owner's
// context; nonzero when the message was accepted.
typedef uint32_t (*MsgDispatchProc)(const void* record, void* context);

// One row of a message table. cmds[0] is the id; count includes it. Send rows leave
// dispatch null; receive rows must set it.
struct MsgDesc {
    const MsgField* cmds;
    uint32_t count;
    MsgDispatchProc dispatch;
};

// A row over a constexpr field list; the count comes from the list itself.
template <uint32_t N>
constexpr MsgDesc MsgDescMake(const MsgField (&cmds)[N], MsgDispatchProc dispatch = nullptr) {
    return MsgDesc{cmds, N, dispatch};
}

// The message's maximum record size in bytes (the room its in-memory record needs).
// Reports every broken rule of the coding; maxFieldBytes is the direction's largest
// field (MSG_SEND_MAX_FIELD_BYTES or MSG_RECV_MAX_FIELD_BYTES).
uint32_t MsgDescValidate(const MsgField* cmds, uint32_t count, uint32_t maxFieldBytes);

// The same rules for a compile-time check of a module's list, without reports: the
// maximum record size, or 0 when a rule is broken. Registration still validates.
//   static_assert(MsgDescConstSize(s_moveCmds, MSG_SEND_MAX_FIELD_BYTES));
constexpr uint32_t MsgDescConstSize(const MsgField* cmds, uint32_t count, uint32_t maxFieldBytes) {
    if (!count || !cmds)
        return 0;
    uint64_t size = 4, pendingArray = 0, structStart = 0, structMax = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t type = MSG_FIELD_TYPE_GET(cmds[i]), n = MSG_FIELD_COUNT_GET(cmds[i]);
        if (pendingArray && type != MSG_FIELD_ARRAY && type != MSG_FIELD_ARRAY_B)
            return 0; // a size field must be followed directly by its array
        if (type <= MSG_FIELD_FLOAT)
            size += 4;
        else if (type == MSG_FIELD_VEC2)
            size += 8;
        else if (type == MSG_FIELD_VEC3)
            size += 12;
        else if (type == MSG_FIELD_INT || type == MSG_FIELD_INT_B) {
            if (!n || n > maxFieldBytes || n > 4)
                return 0;
            size += 4;
        } else if (type == MSG_FIELD_BLOB || type == MSG_FIELD_BLOB_B) {
            if (!n || n > maxFieldBytes)
                return 0;
            size += n;
        } else if (type == MSG_FIELD_ARRAY_SIZE) {
            pendingArray = (uint64_t)n << MSG_FIELD_INDEX_GET(cmds[i]);
            if (!pendingArray || pendingArray > maxFieldBytes)
                return 0;
            size += 4;
        } else if (type == MSG_FIELD_ARRAY || type == MSG_FIELD_ARRAY_B) {
            if (!pendingArray)
                return 0;
            size += pendingArray;
            pendingArray = 0;
        } else if (type == MSG_FIELD_STRING) {
            if (!n || n > maxFieldBytes / 2 || (n & 1) || MSG_FIELD_INDEX_GET(cmds[i]) != 1)
                return 0;
            size += 2 * (uint64_t)n;
        } else if (type == MSG_FIELD_STRUCT) {
            if (structStart || !n || n > MSG_FIELD_MAX_STRUCT_COUNT)
                return 0;
            size += 4;
            structStart = size;
            structMax = n;
        } else {
            return 0;
        }
    }
    if (pendingArray || (structStart && size == structStart))
        return 0;
    size += structMax * (size - structStart);
    return size > 0xFFFFFFFFu ? 0 : (uint32_t)size;
}
template <uint32_t N>
constexpr uint32_t MsgDescConstSize(const MsgField (&cmds)[N], uint32_t maxFieldBytes) {
    return MsgDescConstSize(cmds, N, maxFieldBytes);
}

// ---- channels -----------------------------------------------------------------------
struct MsgChannel;

// Adds rows to the channel of (protocol, context), creating it when needed. Either
// table may be null with count 0. Only while no connection holds the channel.
void MsgChannelRegister(uint32_t protocol, const void* context, const MsgDesc* sendDescs, uint32_t sendCount,
                        const MsgDesc* recvDescs, uint32_t recvCount);
// Removes the channel from the registry; it is destroyed when its last holder lets go.
void MsgChannelUnregister(uint32_t protocol, const void* context);
// Finds the channel and takes a reference; null and 0 when none is registered.
MsgChannel* MsgChannelAcquire(uint32_t protocol, const void* context, uint32_t* largestRecvRecord);
// Drops a reference taken by MsgChannelAcquire; the last one destroys the channel.
void MsgChannelRelease(MsgChannel* channel);
// The send row of id. An id without a row is reported and gives null: the sender
// drops the message.
const MsgDesc* MsgChannelGetSendMsg(const MsgChannel* channel, uint32_t messageId);
// The receive row of id, or null when the channel has none (not a fault: the
// connection ends its receiving).
const MsgDesc* MsgChannelGetRecvMsg(const MsgChannel* channel, uint32_t messageId);
// Sizes of the row arrays (largest id + 1 of each direction, 0 when empty).
uint32_t MsgChannelGetSendCount(const MsgChannel* channel);
uint32_t MsgChannelGetRecvCount(const MsgChannel* channel);

// Start-up and exit steps of the registry (run from g_startupNet): the lock and the
// flag saying it exists; at exit every channel is released and the registry freed.
void MsgChannelStartup();
void MsgChannelShutdown();

// ---- traffic counters -----------------------------------------------------------------
enum : uint32_t {
    MSG_PERF_RECV = 0,
    MSG_PERF_SEND = 1,
    MSG_PERF_COUNTERS = 2,
};

// Adds bytes to a counter; safe from any thread.
void MsgPerfAdd(uint32_t counter, uint32_t bytes);
// Bytes per second over the last four seconds (0 when no earlier period is in reach).
uint32_t MsgPerfGetCounter(uint32_t counter);

void MsgPerfStartup();
void MsgPerfShutdown();

// ---- test seam ------------------------------------------------------------------------
// Forgets every count and opens slot 0 at the clock's current period (TimeGetMs,
// whose source tests replace).
void MsgPerfReset();
// Every byte added to a counter so far, modulo 2^32.
uint32_t MsgPerfGetTotal(uint32_t counter);

// ---- start-up ------------------------------------------------------------------------
// The network layer's start-up table: the program's main and the test mains of
// network suites run it after the runtime's.
extern const StartupEntry g_startupNet[];
extern const unsigned g_startupNetCount;

// ---- session key exchange and stream cipher (MsgUtil) -----------------------------------
// Every connection starts with a Diffie-Hellman exchange over a fixed 512-bit group
// and then encrypts both directions with RC4 keyed from its result. The client sends
// its public value A in a plain type-0 record {0, m + 2, A}; the server answers with a
// 22-byte key reply {1, 22, N} (the session key is the first 20 little-endian bytes of
// K = Y^x mod p XOR N) or an error record {2, length >= 6, 32-bit code, ...}.
struct BigNum;

constexpr uint32_t MSG_DH_PARAMS_BYTES = 136; // group block: format, g, p, Y
constexpr uint32_t MSG_DH_PARAMS_FORMAT = 1;
constexpr uint32_t MSG_DH_EXPONENT_BITS = 512;
constexpr uint32_t MSG_KEY_BYTES = 20;            // the connection's key and the secret s
constexpr uint32_t MSG_DH_PUBLIC_MAX_BYTES = 64;  // A fits the group's 512 bits
constexpr uint32_t MSG_CRYPT_MAX_KEY_BYTES = 20;  // MsgCryptInit uses at most these
constexpr uint32_t MSG_HANDSHAKE_RECORD_MAX = 66; // the largest type-0 record
constexpr uint32_t MSG_HANDSHAKE_KEY_REPLY_BYTES = 22;
constexpr uint32_t MSG_HANDSHAKE_ERROR_MIN_BYTES = 6;

enum : uint8_t {
    MSG_HANDSHAKE_CLIENT_KEY = 0, // client to server: A
    MSG_HANDSHAKE_KEY_REPLY = 1,  // server to client: the 20 bytes N
    MSG_HANDSHAKE_ERROR = 2,      // server to client: a 32-bit error code
};

// One direction of a connection's cipher.
struct MsgCryptState {
    uint32_t i;
    uint32_t j;
    uint8_t s[256];
};

// The program's group block (Net/Const's), with *bytes = MSG_DH_PARAMS_BYTES.
const void* MsgGetDhParams(uint32_t* bytes);
// x = BigNumRandom(512 bits, seed = the secret read little-endian); shared =
// Y^x mod p, pub = g^x mod p. False (both outputs 0) when the block is not 136 bytes
// of format 1 or its p is 0.
bool MsgDhCompute(uint32_t blockBytes, const void* block, uint32_t secretBytes, const void* secret, BigNum* shared,
                  BigNum* pub);
// Clears key and copies into it the first min(byte count of shared, 20) bytes of
// shared's little-endian form.
void MsgDhSetKey(const BigNum* shared, uint8_t key[MSG_KEY_BYTES]);
// Writes the type-0 record {0, m + 2, A} (m = 4 x words of pub) and returns its size;
// 0 when pub is above 64 bytes or the record does not fit (caller errors).
uint32_t MsgDhMakeClientRecord(const BigNum* pub, uint8_t* record, uint32_t recordBytes);

// Keys a cipher state: the key (more than 20 bytes reports "init" and uses the first
// 20) mixed with the program's constants, then the RC4 key schedule over the 20
// mixed bytes.
void MsgCryptInit(MsgCryptState* state, uint32_t keyBytes, const void* key);
// XORs the keystream over bytes bytes; source and destination may be the same buffer.
void MsgCrypt(MsgCryptState* state, uint32_t bytes, const void* source, void* destination);

// ---- credential encryption (DmrEncrypt) ---------------------------------------------------
// RSAES-OAEP (SHA-1, MGF1 with SHA-1, empty label) under Net/Const's 2,048-bit key
// over the UTF-8 of "%s:%s" (each UTF-16 unit encoded on its own).
constexpr uint32_t DMR_CIPHER_BYTES = 256;
constexpr uint32_t DMR_MAX_TEXT_BYTES = DMR_CIPHER_BYTES - 42; // UTF-8 bytes of "%s:%s"

// Writes exactly 256 bytes (big-endian) and returns 256. A text longer than 214
// UTF-8 bytes is logged and returns 0, leaving the destination as it was; a
// destination under 256 bytes is a caller error and returns 0.
uint32_t DmrEncryptCredentials(uint32_t destinationBytes, void* destination, const char16_t* first,
                               const char16_t* second);
// XORs the MGF1-SHA-1 mask of the seed over the target.
void DmrMgf1(const void* seed, uint32_t seedBytes, void* target, uint32_t targetBytes);
