// AuthPeer: see AuthPeer.h.
#include "Tests/Peers/AuthPeer.h"

#include "Base/Compress/Compress.h"
#include "Net/Msg/Msg.h"

#include <algorithm>

namespace AuthPeer {
namespace {

// Plays the server's side of the auth protocol for client tests. Two tables describe the messages
// of each direction: client rows are handed to the peer through Config, and server rows are used
// by Encode to turn a reply into wire bytes. The builders below assemble fields and messages by
// hand, so a test decides each value itself. AccountAnswer ties these together into a handler that
// answers logins and keeps the blob a client stores.
constexpr uint32_t U = MsgFieldInt(4), W = MsgFieldInt(2), B = MsgFieldInt(1);
// Counts 16-bit units, not bytes, and the count must be even.
constexpr uint32_t T(uint32_t n) {
    return MsgFieldString(n);
}
constexpr uint32_t BL(uint32_t n) {
    return MsgFieldBlob(n);
}
// Size field for an array of single bytes, so n is also its largest size in bytes.
constexpr uint32_t A(uint32_t n) {
    return MsgFieldArraySize(n, 0);
}

// Size field for 4-byte elements: W32(128) allows 128 * 4 = 512 bytes.
constexpr uint32_t W32(uint32_t n) {
    return MsgFieldArraySize(n, 2);
}
constexpr uint32_t DG = MsgFieldBlobB(20);
// Has no length of its own; in the rows below it directly follows the A or W32 that gives one.
constexpr uint32_t ARR = MSG_ARRAY;

// Client to server (as the peer expects them).
const uint32_t c0[] = {0, U}, c1[] = {1, T(32), T(32)}, c2[] = {2, U, BL(16)}, c5[] = {5, U, U, DG, DG, T(64)},
               c7[] = {7, U, T(20)}, c9[] = {9, U, T(20), A(64), ARR}, c10[] = {10, U, T(20)}, c11[] = {11, U, U, U, U},
               c12[] = {12, U, U, BL(16)}, c13[] = {13, U}, c14[] = {14, U}, c17[] = {17, T(256)}, c22[] = {22, U},
               c23[] = {23, U}, c24[] = {24, U, T(64)}, c25[] = {25, U, U, DG, DG}, c26[] = {26, U, U, T(20), T(20)},
               c27[] = {27, U, BL(16), T(20)}, c29[] = {29, U, U},
               c31[] = {31,    U,     U,     U,     U,    U,     U,    T(64), T(16), T(256), T(32), T(28),
                        T(28), T(32), T(32), T(28), T(4), T(32), T(4), T(28), T(12), T(20),  T(64)},
               c32[] = {32, U, A(512), ARR}, c33[] = {33, U, U}, c35[] = {35, U}, c36[] = {36, U, T(64), T(16)},
               c37[] = {37, U, U, U, U, U, BL(16)}, c38[] = {38, B}, c39[] = {39, U}, c41[] = {41, U, U, U, U, U, U},
               c42[] = {42, U, T(20), T(20)}, c43[] = {43, U, W32(128), ARR, W32(128), ARR}, c45[] = {45, U},
               c48[] = {48, U}, c50[] = {50, U, T(10)}, c51[] = {51, U, U, U, U, T(18)}, c52[] = {52, U, U, U},
               c53[] = {53, U},
               c54[] = {54,   U,     U,    U,     U,     U,     U,     BL(256), T(32),    T(64), T(64),    T(28), T(4),
                        T(4), T(12), T(8), T(32), T(28), T(64), T(64), T(10),   W32(128), ARR,   W32(128), ARR},
               c55[] = {55, U, T(20), T(20)}, c56[] = {56, U, BL(16), BL(16), T(20)};
// Server to client.
const uint32_t s0[] = {0, U}, s1[] = {1, U, U}, s2[] = {2, U, U}, s3[] = {3, U, U}, s4[] = {4, U, T(2048)},
               s7[] = {7, U, BL(16), U, T(20), A(64), ARR}, s8[] = {8, U, U, BL(24), U}, s9[] = {9, U, U, U, BL(24), U},
               s10[] = {10, U, U, BL(16), T(20)}, s11[] = {11, U, BL(16), T(20), T(20)}, s12[] = {12, U, T(20), T(256)},
               s13[] = {13, U, U, T(256), T(256)}, s16[] = {16, U, U, BL(16), T(20), T(20), T(256)},
               s17[] = {17, U, U, U, BL(8), BL(8), BL(16), BL(16), U, A(200), ARR, B, U},
               s18[] = {18, U, U, BL(16), T(20), T(20), T(256)}, s19[] = {19, U}, s20[] = {20, U, U},
               s22[] = {22, U, A(2048), ARR}, s23[] = {23, A(4096), ARR}, s24[] = {24, U, BL(8), BL(8), A(200), ARR},
               s26[] = {26, U, MsgFieldStruct(11), B, B}, s27[] = {27, U, U, U, U}, s28[] = {28, U, U},
               s29[] = {29, U, U, U}, s30[] = {30, U, U, U, U, U, U, U, U, U},
               s31[] = {31, U, W32(16), ARR, W32(16), ARR}, s32[] = {32, U, W, B, B, T(20)},
               s33[] = {33, U, W, B, B, T(20)}, s34[] = {34, U, BL(12)},
               s35[] = {35, U, U, BL(16), BL(16), BL(16), T(16)}, s36[] = {36, U, U, U, T(4), T(20), T(16)},
               s38[] = {38, U, U};

// The length is deduced from the array, so it counts the id at index 0 and cannot drift from the
// list.
template <size_t N>
PeerDesc D(const uint32_t (&cmds)[N]) {
    return PeerDesc{cmds, (uint32_t)N};
}

// A row that is defined above but not listed here cannot be found. The directions need separate
// tables because they reuse ids: message 1 has two strings from the client and two integers from
// the server.
const PeerDesc kClient[] = {D(c0),  D(c1),  D(c2),  D(c5),  D(c7),  D(c9),  D(c10), D(c11), D(c12), D(c13),
                            D(c14), D(c17), D(c22), D(c23), D(c24), D(c25), D(c26), D(c27), D(c29), D(c31),
                            D(c32), D(c33), D(c35), D(c36), D(c37), D(c38), D(c39), D(c41), D(c42), D(c43),
                            D(c45), D(c48), D(c50), D(c51), D(c52), D(c53), D(c54), D(c55), D(c56)};
const PeerDesc kServer[] = {D(s0),  D(s1),  D(s2),  D(s3),  D(s4),  D(s7),  D(s8),  D(s9),  D(s10), D(s11), D(s12),
                            D(s13), D(s16), D(s17), D(s18), D(s19), D(s20), D(s22), D(s23), D(s24), D(s26), D(s27),
                            D(s28), D(s29), D(s30), D(s31), D(s32), D(s33), D(s34), D(s35), D(s36), D(s38)};

// Compares the id in the first entry of each row and returns null when none matches. The result
// points into a static table, so callers may keep it.
template <size_t N>
const PeerDesc* Find(const PeerDesc (&rows)[N], uint32_t id) {
    for (const PeerDesc& row : rows)
        if (row.cmds[0] == id)
            return &row;
    return nullptr;
}

// Gives the lookup the signature that config.find takes; the context pointer is not used.
const PeerDesc* FindClient(uint32_t id, void*) {
    return Find(kClient, id);
}

} // namespace

const PeerDesc* ClientRow(uint32_t id) {
    return Find(kClient, id);
}

const PeerDesc* ServerRow(uint32_t id) {
    return Find(kServer, id);
}

MsgPeerConfig Config(uint8_t octet) {
    MsgPeerConfig config;
    config.hostOctet = octet;
    config.headerBytes = 16;
    // The peer receives what the client sends, so it looks ids up among the client rows.
    config.find = FindClient;
    return config;
}

// An id without a server row gives empty bytes and no error, so a mistyped id shows up as a reply
// that never arrives.
PeerBytes Encode(const PeerMsg& msg) {
    PeerBytes wire;
    if (const PeerDesc* row = ServerRow(msg.id))
        PeerEncode(*row, msg, msg.id, &wire);
    return wire;
}

// The message is encoded now, when the step is built, not when the step runs.
MsgPeerStep Send(const PeerMsg& msg) {
    return MsgPeerStep::SendRaw(Encode(msg));
}

PeerField U32(uint32_t v) {
    PeerField f;
    f.w[0] = v;
    return f;
}

// Also serves for arrays, but the length is not added: the caller puts a U32 with the size in
// front, as PrefData does.
PeerField Blob(const PeerBytes& bytes) {
    PeerField f;
    f.bytes = bytes;
    return f;
}

PeerField Text(const std::u16string& text) {
    PeerField f;
    f.text = text;
    return f;
}

// Fields follow the order of the row without the id. An array takes two of them, its size and its
// bytes.
PeerMsg Msg(uint32_t id, std::vector<PeerField> fields) {
    PeerMsg msg;
    msg.id = id;
    msg.fields = std::move(fields);
    return msg;
}

PeerMsg Hello(uint32_t challenge, uint32_t value) {
    return Msg(1, {U32(challenge), U32(value)});
}

uint32_t Crc32(const PeerBytes& bytes) {
    uint32_t crc = 0xFFFFFFFF; // IEEE 802.3, reflected
    for (uint8_t b : bytes) {
        crc ^= b;
        // Shifts one bit out at a time. 0u - (crc & 1) is all ones when that bit is set and zero
        // otherwise, so the polynomial is applied without a branch. Empty input returns
        // ~0xFFFFFFFF = 0.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Puts size and checksum, low byte first, before the packed data: a size of 0x1234 becomes 34 12
// 00 00. The values are taken as given, so a test can build a header that does not match its data.
PeerBytes FilterListRaw(uint32_t size, uint32_t crc, const PeerBytes& packed) {
    PeerBytes out(8);
    for (int i = 0; i < 4; ++i) {
        out[i] = (uint8_t)(size >> (8 * i));
        out[4 + i] = (uint8_t)(crc >> (8 * i));
    }
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

PeerBytes FilterList(const PeerBytes& text) {
    // Data that does not compress can come out longer than it went in, hence the extra 64 bytes;
    // the buffer is cut to the reported length afterwards.
    PeerBytes packed(text.size() + 64);
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, text.data(), (uint32_t)text.size(), nullptr, 0, 0);
    packed.resize(packedBytes);
    // Size and checksum describe the text before compression, not the packed bytes.
    return FilterListRaw((uint32_t)text.size(), Crc32(text), packed);
}

// Cuts the list into messages 23 and closes with one of size 0. For 10,000 bytes in chunks of
// 4,096 the sizes are 4,096, 4,096, 1,808 and 0; an empty list gives the closing message alone.
// chunkBytes must be above zero, or the loop would not advance, and at most 4,096, the room in row
// s23.
std::vector<PeerMsg> FilterChunks(const PeerBytes& list, size_t chunkBytes) {
    std::vector<PeerMsg> out;
    for (size_t at = 0; at < list.size(); at += chunkBytes) {
        const size_t n = std::min(chunkBytes, list.size() - at);
        PeerField size = U32((uint32_t)n), bytes;
        bytes.bytes.assign(list.begin() + (ptrdiff_t)at, list.begin() + (ptrdiff_t)(at + n));
        out.push_back(Msg(23, {size, bytes}));
    }
    PeerField none;
    out.push_back(Msg(23, {U32(0), none}));
    return out;
}

PeerMsg PrefData(uint32_t trans, const PeerBytes& blob) {
    return Msg(22, {U32(trans), U32((uint32_t)blob.size()), Blob(blob)});
}

// The handler keeps the account pointer but its own copy of the replies, so the account has to
// outlive the handler.
std::function<std::vector<PeerBytes>(const PeerMsg&)> AccountAnswer(StoredAccount* account,
                                                                    std::vector<PeerMsg> loginReplies) {
    return [account, loginReplies](const PeerMsg& msg) {
        std::vector<PeerBytes> out;
        // A missing field reads as 0, so a short message does not index past its fields.
        const auto word = [&msg](size_t field) { return field < msg.fields.size() ? msg.fields[field].w[0] : 0u; };
        // Held for the whole message, so a test that takes the same lock never sees a half-applied
        // store.
        std::lock_guard<std::mutex> guard(account->lock);
        switch (msg.id) {
            case 56: { // login {trans, user, token, character}
                // Copied for each login because the first field is replaced by that login's
                // transaction number.
                for (PeerMsg reply : loginReplies) {
                    if (!reply.fields.empty())
                        reply.fields[0] = U32(word(0));
                    out.push_back(Encode(reply));
                }
                // Withholding drops message 22 alone; the closing message 3 still goes out, after
                // the extra replies and the blob.
                if (!account->withholdBlob)
                    out.push_back(
                        Encode(Msg(22, {U32(word(0)), U32((uint32_t)account->blob.size()), Blob(account->blob)})));
                out.push_back(Encode(Msg(3, {U32(word(0)), U32(0)})));
                break;
            }
            case 33: // store {trans, size}
                // A new store discards whatever an unfinished one had collected.
                account->pending.clear();
                account->pendingTrans = word(0);
                account->pendingBytes = word(1);
                break;
            case 32: // chunk {trans, count, bytes}; an empty blob sends one empty chunk
                // Chunks of another transaction, or without their bytes field, are ignored and get
                // no answer.
                if (word(0) != account->pendingTrans || msg.fields.size() < 3)
                    break;
                account->pending.insert(account->pending.end(), msg.fields[2].bytes.begin(), msg.fields[2].bytes.end());
                // The store takes effect and is answered once the announced size is reached: 1,100
                // bytes sent as 512, 512 and 76 are saved on the third chunk. With size 0 the
                // single empty chunk is enough, since 0 >= 0. Until then the old blob stays in
                // place.
                if (account->pending.size() >= account->pendingBytes) {
                    account->blob = account->pending;
                    ++account->stores;
                    out.push_back(Encode(Msg(3, {U32(word(0)), U32(0)})));
                }
                break;
            // Other messages get no reply.
            default:
                break;
        }
        return out;
    };
}

} // namespace AuthPeer
