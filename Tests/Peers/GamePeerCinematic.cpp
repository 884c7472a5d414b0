// GamePeerCinematic: the cinematic and gadget modules' rows of the game peer, written
// from their protocol tables (0x104, 0x204 and U integers of 1, 2 and 4 bytes, 0x000 a
// word, 0x4000B a count of up to 1,024 bytes with 0x006 its data).
#include "Tests/Peers/GamePeer.h"

#include "Net/Msg/Msg.h"

namespace GamePeer {
namespace {

constexpr uint32_t U = MsgFieldInt(4);
constexpr uint32_t H = 0x204;
constexpr uint32_t B = 0x104;
constexpr uint32_t T(uint32_t n) {
    return MsgFieldString(n);
}

// Server to client: the cinematic module's 253 to 260, the gadget module's 262 to 276.
const uint32_t s253[] = {253}, s254[] = {254, B, B}, s255[] = {255, B}, s256[] = {256, B},
               s257[] = {257, U, H, T(80)}, s258[] = {258}, s259[] = {259, 0x4000B, 0x006}, s260[] = {260},
               s262[] = {262, 0x000, U, U, B, T(32)}, s263[] = {263, 0x000}, s264[] = {264, U, T(122)},
               s265[] = {265, B, T(122), U, H}, s266[] = {266, T(122)}, s267[] = {267, U}, s268[] = {268, U},
               s269[] = {269, H, B, U}, s270[] = {270, H, B}, s271[] = {271, H, U}, s272[] = {272, H, U, U},
               s273[] = {273, U, B}, s274[] = {274, U, T(32)}, s275[] = {275, U, U}, s276[] = {276, U, U};
// Client to server: the skip request.
const uint32_t c98[] = {98};

template <size_t N>
PeerDesc D(const uint32_t (&cmds)[N]) {
    return PeerDesc{cmds, (uint32_t)N};
}

const PeerDesc kServer[] = {D(s253), D(s254), D(s255), D(s256), D(s257), D(s258), D(s259), D(s260),
                            D(s262), D(s263), D(s264), D(s265), D(s266), D(s267), D(s268), D(s269),
                            D(s270), D(s271), D(s272), D(s273), D(s274), D(s275), D(s276)};
const PeerDesc kClient[] = {D(c98)};

} // namespace

const PeerDesc* CinematicServerRow(uint32_t id) {
    for (const PeerDesc& row : kServer)
        if (row.cmds[0] == id)
            return &row;
    return nullptr;
}

const PeerDesc* CinematicClientRow(uint32_t id) {
    return id == 98 ? &kClient[0] : nullptr;
}

} // namespace GamePeer
