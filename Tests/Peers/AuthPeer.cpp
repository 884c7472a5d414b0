// AuthPeer: see AuthPeer.h.
#include "Tests/Peers/AuthPeer.h"

#include "Base/Compress/Compress.h"
#include "Net/Msg/Msg.h"

#include <algorithm>

namespace AuthPeer {
namespace {

constexpr uint32_t U = MsgFieldInt(4), W = MsgFieldInt(2), B = MsgFieldInt(1);
constexpr uint32_t T(uint32_t n) {
    return MsgFieldString(n);
}
constexpr uint32_t BL(uint32_t n) {
    return MsgFieldBlob(n);
}
constexpr uint32_t A(uint32_t n) {
    return MsgFieldArraySize(n, 0);
}

// Client to server (as the peer expects them).
const uint32_t c0[] = {0, U}, c1[] = {1, T(32), T(32)}, c2[] = {2, U, BL(16)}, c13[] = {13, U}, c14[] = {14, U},
               c17[] = {17, T(256)}, c22[] = {22, U}, c35[] = {35, U}, c38[] = {38, B};
// Server to client.
const uint32_t s0[] = {0, U}, s1[] = {1, U, U}, s2[] = {2, U, U}, s3[] = {3, U, U}, s4[] = {4, U, T(2048)},
               s8[] = {8, U, U, BL(24), U}, s10[] = {10, U, U, BL(16), T(20)}, s11[] = {11, U, BL(16), T(20), T(20)},
               s12[] = {12, U, T(20), T(256)}, s13[] = {13, U, U, T(256), T(256)},
               s17[] = {17, U, U, U, BL(8), BL(8), BL(16), BL(16), U, A(200), MSG_ARRAY, B, U}, s19[] = {19, U},
               s23[] = {23, A(4096), MSG_ARRAY}, s27[] = {27, U, U, U, U}, s32[] = {32, U, W, B, B, T(20)},
               s33[] = {33, U, W, B, B, T(20)};

template <size_t N>
PeerDesc D(const uint32_t (&cmds)[N]) {
    return PeerDesc{cmds, (uint32_t)N};
}

const PeerDesc kClient[] = {D(c0), D(c1), D(c2), D(c13), D(c14), D(c17), D(c22), D(c35), D(c38)};
const PeerDesc kServer[] = {D(s0),  D(s1),  D(s2),  D(s3),  D(s4),  D(s8),  D(s10), D(s11),
                            D(s12), D(s13), D(s17), D(s19), D(s23), D(s27), D(s32), D(s33)};

template <size_t N>
const PeerDesc* Find(const PeerDesc (&rows)[N], uint32_t id) {
    for (const PeerDesc& row : rows)
        if (row.cmds[0] == id)
            return &row;
    return nullptr;
}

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
    config.find = FindClient;
    return config;
}

PeerBytes Encode(const PeerMsg& msg) {
    PeerBytes wire;
    if (const PeerDesc* row = ServerRow(msg.id))
        PeerEncode(*row, msg, msg.id, &wire);
    return wire;
}

MsgPeerStep Send(const PeerMsg& msg) {
    return MsgPeerStep::SendRaw(Encode(msg));
}

PeerField U32(uint32_t v) {
    PeerField f;
    f.w[0] = v;
    return f;
}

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
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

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
    PeerBytes packed(text.size() + 64);
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, text.data(), (uint32_t)text.size(), nullptr, 0, 0);
    packed.resize(packedBytes);
    return FilterListRaw((uint32_t)text.size(), Crc32(text), packed);
}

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

} // namespace AuthPeer
