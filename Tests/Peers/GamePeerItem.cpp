// GamePeerItem: the item module's rows of the game peer, written from the item
// protocol's tables (0x104, 0x204 and U integers of 1, 2 and 4 bytes; T(n) a string of
// up to n units; 0x...0C a repeat count of the fields after it; 0x...2B a count of
// four-byte and 0x...1B of two-byte elements with 0x006 their data).
#include "Tests/Peers/GamePeer.h"

#include "Net/Msg/Msg.h"

namespace GamePeer {
namespace {

// Describes each item message as a flat array of words, its id first and then one code per field,
// and hands the matching description to a caller who knows only the id. The arrays are wrapped
// with their lengths into two tables, one per direction, and a shared linear search picks the row.
// The tables are constant, so lookups change no state and need no order of calls.
constexpr uint32_t U = MsgFieldInt(4);
constexpr uint32_t B = 0x104, H = 0x204;
constexpr uint32_t T(uint32_t n) {
    return MsgFieldString(n);
}

// Server to client, 308 to 364 (329 is not a message).
#define GENERAL U, U, B, B, H, H, B, U, U
// The repeat count covers the fields after it, so this group has to end a row: in 352 only the
// last U repeats, while the nine GENERAL fields before it occur once.
#define DETAIL U, U, T(64), 0x400C, U
// The leading number is data, not a label: the search compares it, so it must match the message's
// id.
const uint32_t s308[] = {308, U, H, U}, s309[] = {309, U}, s310[] = {310, U, U},
               s311[] = {311, U, B, T(8), T(8), T(8), T(8)}, s312[] = {312, U, U}, s313[] = {313, U, T(32)},
               s314[] = {314, U, U}, s315[] = {315, B, U}, s316[] = {316, U, H, B}, s317[] = {317, H, U, H, B},
               s318[] = {318, H, B, B, H, B, U}, s319[] = {319, H, U}, s320[] = {320, H, U}, s321[] = {321, H},
               s322[] = {322, H, H}, s323[] = {323, H, B}, s324[] = {324, H}, s325[] = {325, H, B, H, B, U},
               s326[] = {326, H, B, U, U}, s327[] = {327, H, B}, s328[] = {328, H, H, B}, s330[] = {330, H, U, H, B},
               s331[] = {331, H, B, B}, s332[] = {332, H, U}, s333[] = {333, H, H}, s334[] = {334, H, U},
               s335[] = {335, H, U}, s336[] = {336, H, U}, s337[] = {337, H, U, U}, s338[] = {338, H, U, H, B},
               s339[] = {339, U, B, B}, s340[] = {340, U, U}, s341[] = {341, U}, s342[] = {342, U, U, U, U},
               s343[] = {343, B, B}, s344[] = {344, U, H}, s345[] = {345, U, B}, s346[] = {346, U, U},
               s347[] = {347, H, 0x70C, B, H, B, H, H, H, H}, s348[] = {348, U, U}, s349[] = {349, GENERAL},
               s350[] = {350, GENERAL}, s351[] = {351, U, DETAIL}, s352[] = {352, GENERAL, DETAIL},
               s353[] = {353, GENERAL, DETAIL}, s354[] = {354, H, U, 0x32B, 0x006}, s355[] = {355}, s356[] = {356},
               s357[] = {357}, s358[] = {358, B}, s359[] = {359, H, H}, s360[] = {360, B, U},
               s361[] = {361, H, U, 0x32B, 0x006}, s362[] = {362}, s363[] = {363}, s364[] = {364, B};
#undef GENERAL
#undef DETAIL

// Client to server, 100 to 134 (117 is not a request).
const uint32_t c100[] = {100, U}, c101[] = {101, U, U, B}, c102[] = {102, U, B, H, B}, c103[] = {103, H},
               c104[] = {104, U}, c105[] = {105, U, 0x42B, 0x006}, c106[] = {106, U, B}, c107[] = {107, U, U},
               c108[] = {108, U, U}, c109[] = {109, U, U}, c110[] = {110, U, U}, c111[] = {111, U},
               c112[] = {112, B, 0x60C, B, U}, c113[] = {113, U, H, B}, c114[] = {114, H}, c115[] = {115, B, B},
               c116[] = {116, U, H, H, B}, c118[] = {118, H, U, U}, c119[] = {119}, c120[] = {120}, c121[] = {121},
               c122[] = {122, B}, c123[] = {123, U, U}, c124[] = {124, U, U, B}, c125[] = {125, U},
               c126[] = {126, B, U}, c127[] = {127, H, U}, c128[] = {128}, c129[] = {129}, c130[] = {130, B},
               c131[] = {131, B, B}, c132[] = {132, H}, c133[] = {133, H, H, 0x41B, 0x006, B, B, B},
               c134[] = {134, B, B, B};

// Taking the array by reference keeps its length, which a plain pointer would lose. The row points
// at the array rather than copying it, which holds because the arrays are static.
template <size_t N>
PeerDesc D(const uint32_t (&cmds)[N]) {
    // The count includes the id word: s308 gives 4, and s355, which has no fields, gives 1.
    return PeerDesc{cmds, (uint32_t)N};
}

// An array declared above is found only once it is listed here as well.
const PeerDesc kItemServer[] = {
    D(s308), D(s309), D(s310), D(s311), D(s312), D(s313), D(s314), D(s315), D(s316), D(s317), D(s318), D(s319),
    D(s320), D(s321), D(s322), D(s323), D(s324), D(s325), D(s326), D(s327), D(s328), D(s330), D(s331), D(s332),
    D(s333), D(s334), D(s335), D(s336), D(s337), D(s338), D(s339), D(s340), D(s341), D(s342), D(s343), D(s344),
    D(s345), D(s346), D(s347), D(s348), D(s349), D(s350), D(s351), D(s352), D(s353), D(s354), D(s355), D(s356),
    D(s357), D(s358), D(s359), D(s360), D(s361), D(s362), D(s363), D(s364)};
const PeerDesc kItemClient[] = {D(c100), D(c101), D(c102), D(c103), D(c104), D(c105), D(c106), D(c107), D(c108),
                                D(c109), D(c110), D(c111), D(c112), D(c113), D(c114), D(c115), D(c116), D(c118),
                                D(c119), D(c120), D(c121), D(c122), D(c123), D(c124), D(c125), D(c126), D(c127),
                                D(c128), D(c129), D(c130), D(c131), D(c132), D(c133), D(c134)};

// Searches instead of indexing because the ids have a gap: 330 minus 308 is 22, but s330 sits at
// index 21 since 329 has no row. With a duplicate id the first row would win.
template <size_t N>
const PeerDesc* Find(const PeerDesc (&rows)[N], uint32_t id) {
    for (const PeerDesc& row : rows)
        if (row.cmds[0] == id)
            return &row;
    // Reached for the gaps, 329 and 117, as well as for ids outside the range.
    return nullptr;
}

} // namespace

// The result points into the static table, so the caller must not free it and must check for null.
const PeerDesc* ItemServerRow(uint32_t id) {
    return Find(kItemServer, id);
}

const PeerDesc* ItemClientRow(uint32_t id) {
    return Find(kItemClient, id);
}

} // namespace GamePeer
