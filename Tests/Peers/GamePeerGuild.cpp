// GamePeerGuild: the guild module's rows of the game peer, written from the guild
// protocol's tables (0x104, 0x204 and U integers of 1, 2 and 4 bytes; BL(16) a GUID;
// T(n) a string of up to n - 1 units): the server's 277 to 307 and the client's
// requests 178 to 190, each with the cookie first.
#include "Tests/Peers/GamePeer.h"

#include "Net/Msg/Msg.h"

namespace GamePeer {
namespace {

constexpr uint32_t U = MsgFieldInt(4);
constexpr uint32_t B = 0x104, H = 0x204;
constexpr uint32_t G = MsgFieldBlob(16);
constexpr uint32_t T(uint32_t n) {
    return MsgFieldString(n);
}

// Server to client.
#define CAPE B, B, B, B, B, H, B
const uint32_t s277[] = {277, H, G, B, U}, s278[] = {278, G}, s279[] = {279, H, G, B}, s280[] = {280},
               s281[] = {281, H, B, B, U, T(32), T(6), CAPE}, s282[] = {282, U, B}, s283[] = {283},
               s284[] = {284, B}, s285[] = {285, H, U}, s286[] = {286, U, T(64)},
               s287[] = {287, H, G, T(32), T(6), B, CAPE, B, U, B},
               s288[] = {288, H, G, T(32), T(6), B, B, CAPE, B, U, U, U, U, B}, s289[] = {289, H, B, U},
               s290[] = {290, G, T(32), T(6), T(20), U, U, B}, s291[] = {291, G, B}, s292[] = {292, H, U},
               s293[] = {293, H, B}, s294[] = {294, T(20), T(20), T(20), T(64), U, U, U, U, B},
               s295[] = {295, T(20)}, s296[] = {296, T(20)}, s297[] = {297, T(20)}, s298[] = {298, U, T(64)},
               s299[] = {299, U, U}, s300[] = {300, B}, s301[] = {301, H}, s302[] = {302, T(256), T(20)},
               s303[] = {303, H, U}, s304[] = {304}, s305[] = {305, U, B}, s306[] = {306, U}, s307[] = {307};
#undef CAPE

// Client to server.
const uint32_t c178[] = {178, U, T(20)}, c179[] = {179, U, T(20)}, c180[] = {180, U, T(32), B},
               c181[] = {181, U, G, B}, c182[] = {182, U, G, B}, c183[] = {183, U, T(20)}, c184[] = {184, U, H},
               c185[] = {185, U, T(20)}, c186[] = {186, U}, c187[] = {187, U}, c188[] = {188, U, T(20)},
               c189[] = {189, U, T(256)}, c190[] = {190, U, B, T(32)};

template <size_t N>
PeerDesc D(const uint32_t (&cmds)[N]) {
    return PeerDesc{cmds, (uint32_t)N};
}

const PeerDesc kGuildServer[] = {
    D(s277), D(s278), D(s279), D(s280), D(s281), D(s282), D(s283), D(s284), D(s285), D(s286), D(s287),
    D(s288), D(s289), D(s290), D(s291), D(s292), D(s293), D(s294), D(s295), D(s296), D(s297), D(s298),
    D(s299), D(s300), D(s301), D(s302), D(s303), D(s304), D(s305), D(s306), D(s307)};
const PeerDesc kGuildClient[] = {D(c178), D(c179), D(c180), D(c181), D(c182), D(c183), D(c184),
                                 D(c185), D(c186), D(c187), D(c188), D(c189), D(c190)};

template <size_t N>
const PeerDesc* Find(const PeerDesc (&rows)[N], uint32_t id) {
    for (const PeerDesc& row : rows)
        if (row.cmds[0] == id)
            return &row;
    return nullptr;
}

} // namespace

const PeerDesc* GuildServerRow(uint32_t id) {
    return Find(kGuildServer, id);
}

const PeerDesc* GuildClientRow(uint32_t id) {
    return Find(kGuildClient, id);
}

} // namespace GamePeer
