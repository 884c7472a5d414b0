// GamePeerTrade: the trade module's rows of the game peer, written from the trade
// protocol's tables (0x104 and U integers of 1 and 4 bytes).
#include "Tests/Peers/GamePeer.h"

#include "Net/Msg/Msg.h"

namespace GamePeer {
namespace {

constexpr uint32_t U = MsgFieldInt(4);
constexpr uint32_t B = 0x104;

// Server to client, 0 to 9.
const uint32_t s0[] = {0, U}, s1[] = {1, B}, s2[] = {2, B, U}, s3[] = {3, U}, s4[] = {4, U, B}, s5[] = {5, U},
               s6[] = {6}, s7[] = {7}, s8[] = {8}, s9[] = {9};
// Client to server, 0 to 7.
const uint32_t c0[] = {0, U}, c1[] = {1}, c2[] = {2, U, B}, c3[] = {3, U}, c4[] = {4}, c5[] = {5, U, B}, c6[] = {6},
               c7[] = {7};

template <size_t N>
PeerDesc D(const uint32_t (&cmds)[N]) {
    return PeerDesc{cmds, (uint32_t)N};
}

const PeerDesc kTradeServer[] = {D(s0), D(s1), D(s2), D(s3), D(s4), D(s5), D(s6), D(s7), D(s8), D(s9)};
const PeerDesc kTradeClient[] = {D(c0), D(c1), D(c2), D(c3), D(c4), D(c5), D(c6), D(c7)};

} // namespace

const PeerDesc* TradeServerRow(uint32_t id) {
    return id < 10 ? &kTradeServer[id] : nullptr;
}

const PeerDesc* TradeClientRow(uint32_t id) {
    return id < 8 ? &kTradeClient[id] : nullptr;
}

} // namespace GamePeer
