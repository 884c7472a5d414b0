// GamePeerChar: the character module's server messages 48 to 252 beyond the players
// and agents (GamePeer.cpp has 61, 85 to 89, 153, 154, 169, 173 to 176, 241 and 243),
// written from the character protocol's tables: W a 32-bit word, B, H and U integers of
// 1, 2 and 4 bytes (a float travels as U), V2 and V3 float pairs and triples, T(n) a
// string of up to n units, C(n, e) a count of up to n elements of 1 << e bytes with A
// its data, S(n) a repeat count of up to n items of the fields after it.
#include "Tests/Peers/GamePeer.h"

#include "Net/Msg/Msg.h"

namespace GamePeer {
namespace {

// In the integer kinds the byte size sits above a shared low byte of 0x04: 0x104 is one byte,
// 0x204 two, 0x404 four. W and U both cover 32 bits but are different field kinds, so one can't
// stand in for the other in a row. A carries no bound of its own; it takes its length from the
// count before it, which is why each A below comes directly after a C.
constexpr uint32_t W = 0x000, B = 0x104, H = 0x204, U = 0x404, V2 = 0x002, V3 = 0x003, A = 0x006;
// The bound is in string units, not bytes, and belongs to the field's definition: two strings with
// different bounds, such as T(8) and T(128) in row 60, are different field words.
constexpr uint32_t T(uint32_t n) {
    return MsgFieldString(n);
}
// The second argument is a shift, not a size: C(48, 2) allows 48 elements of 1 << 2 = 4 bytes, 192
// bytes of data at most, while C(256, 0) allows 256 single bytes. Passing 4 for a four-byte
// element would mean 16-byte elements.
constexpr uint32_t C(uint32_t n, uint32_t e) {
    return MsgFieldArraySize(n, e);
}
// Nothing marks the end of the repeated group, so it takes in the fields up to the end of the row,
// and a field meant to appear once has to stand before it. Row 119 is the one user: B is sent
// once, then up to 32 items of H, B, U, U, B, each 2 + 1 + 4 + 4 + 1 = 12 bytes.
constexpr uint32_t S(uint32_t n) {
    return MsgFieldStruct(n);
}

// One array per message, because the lengths differ. The first word is the message id, which the
// lookup compares, and the rest are the fields in wire order, so swapping two entries changes the
// format. Row 120, for example, is a two-byte integer followed by a four-byte one. Rows holding
// just an id, such as 170 and 183, are messages without fields. The numbering has gaps: besides
// the ids left to GamePeer.cpp, 78, 84 and 126 have no row here.
const uint32_t s48[] = {48, T(32), U, U, U, U, U, U}, s49[] = {49, T(32)}, s50[] = {50, U, U, U, U, U, U},
               s51[] = {51, T(64)}, s52[] = {52, H, W}, s53[] = {53, W, U, U}, s54[] = {54, W, U},
               s55[] = {55, W, B, B}, s56[] = {56, W, B}, s57[] = {57, W, B}, s58[] = {58, W, C(48, 2), A},
               s59[] = {59, W, B, B, B}, s60[] = {60, T(8), T(128), B, U}, s62[] = {62, W, W, H, U, U},
               s63[] = {63, W, U}, s64[] = {64, W, W, H, U, U}, s65[] = {65, W, H, U, U, U}, s66[] = {66, W, U, U, U},
               s67[] = {67, W, U}, s68[] = {68, U, U}, s69[] = {69, U, U, W}, s70[] = {70, U, U, V2, H},
               s71[] = {71, W, B}, s72[] = {72, U, V2, H, H, U, T(8), T(8), T(8), H}, s73[] = {73, U},
               s74[] = {74, C(64, 2), A}, s75[] = {75, U, T(128), T(128)}, s76[] = {76, U, V2, H, H},
               s77[] = {77, U, U, U}, s79[] = {79, U, U, T(8), T(8), T(8), H}, s80[] = {80, U, V2, H, H},
               s81[] = {81, U}, s82[] = {82, U, V2, H, H}, s83[] = {83, U, T(128)}, s90[] = {90, U},
               s91[] = {91, W, W, U}, s92[] = {92, T(122)}, s93[] = {93, H, B}, s94[] = {94, W, B, T(8)},
               s95[] = {95, B, T(32), T(6)}, s96[] = {96, H, B}, s97[] = {97, W, U}, s98[] = {98, W, W},
               s99[] = {99, W, B, B}, s100[] = {100, W, B}, s101[] = {101, W, V2, H}, s102[] = {102, V2, H},
               s103[] = {103, W, H, U}, s104[] = {104, W}, s105[] = {105, U}, s106[] = {106, B, U},
               s107[] = {107, U, U, U}, s108[] = {108, W, U, U}, s109[] = {109, W, U, U, U, U, U, U, U, U, U},
               s110[] = {110, W, U, U}, s111[] = {111, B}, s112[] = {112, W}, s113[] = {113, H, W, U, U},
               s114[] = {114, H, B, B, B, U, U, B, B},
               s115[] = {115, H, B, B, B, U, U, B, B, U, U, U, U, U, U, U, U, U, U, U, T(32)}, s116[] = {116, W},
               s117[] = {117, H}, s118[] = {118, H}, s119[] = {119, B, S(32), H, B, U, U, B}, s120[] = {120, H, U},
               s121[] = {121, U, T(8), U, U, U}, s122[] = {122, U}, s123[] = {123, U}, s124[] = {124, U},
               s125[] = {125, B, T(128), U, U}, s127[] = {127, T(122)}, s128[] = {128, W}, s129[] = {129, W, H},
               s130[] = {130, W, B, U}, s131[] = {131, C(16, 2), A}, s132[] = {132, B}, s133[] = {133, B},
               s134[] = {134, B, U, U, U, U, U, U, U, H, H, H, H, H, B, B, B, B, B}, s135[] = {135, B},
               s136[] = {136, B, V3, V2}, s137[] = {137, C(64, 2), A}, s138[] = {138, U, U, U}, s139[] = {139, U, U},
               s140[] = {140, U, V2, H, B, U, U, T(8)}, s141[] = {141, U}, s142[] = {142, U, B}, s143[] = {143, U, U},
               s144[] = {144, H, U, C(16, 2), A}, s145[] = {145, U, U}, s146[] = {146, W, U},
               s147[] = {147, C(32, 2), A, C(32, 2), A, C(32, 2), A, C(32, 2), A, C(32, 2), A}, s148[] = {148, H, U},
               s149[] = {149, U, U, U, U, U}, s150[] = {150, B, T(128)}, s151[] = {151, B, U, U, U},
               s152[] = {152, H, B}, s155[] = {155, W, U}, s156[] = {156, W, U, U}, s157[] = {157, W, T(32), B, T(122)},
               s158[] = {158, U, W, U}, s159[] = {159, U, W, W, U}, s160[] = {160, V2, H, W, H, B, B},
               s161[] = {161, U, W, U}, s162[] = {162, U, W, W, U}, s163[] = {163, W, V2, H, U, U, U, B},
               s164[] = {164, W, T(122)}, s165[] = {165, W, B, B}, s166[] = {166, W, U, U}, s167[] = {167, V2, H, U},
               s168[] = {168, W, U}, s170[] = {170}, s171[] = {171, W, B}, s172[] = {172, U, B},
               s177[] = {177, W, W, T(32), U, U, U}, s178[] = {178, W}, s179[] = {179, W, T(32)},
               s180[] = {180, C(256, 0), A}, s181[] = {181, W, U}, s182[] = {182, W, B, B, B}, s183[] = {183},
               s184[] = {184, T(128), U}, s185[] = {185}, s186[] = {186, U, U, T(128)}, s187[] = {187, U},
               s188[] = {188, U, T(128)}, s189[] = {189, W}, s190[] = {190, C(64, 2), A},
               s191[] = {191, U, U, U, T(128), T(128)}, s192[] = {192, U, U}, s193[] = {193, U, U},
               s194[] = {194, B, U}, s195[] = {195, W}, s196[] = {196, B, T(122)}, s197[] = {197, B, U},
               s198[] = {198, B, U, C(16, 2), A}, s199[] = {199, B, U, U}, s200[] = {200, B, B}, s201[] = {201, B, U},
               s202[] = {202, B}, s203[] = {203, B}, s204[] = {204, B, U, B, B}, s205[] = {205, U, U},
               s206[] = {206, W, U}, s207[] = {207, W}, s208[] = {208, W, H, U, U}, s209[] = {209, W, H, U},
               s210[] = {210, C(128, 2), A}, s211[] = {211}, s212[] = {212}, s213[] = {213, H, H, U},
               s214[] = {214, C(8, 2), A}, s215[] = {215, C(4, 2), A}, s216[] = {216, W, B, H, U},
               s217[] = {217, W, C(8, 2), A, C(8, 2), A, B}, s218[] = {218, C(128, 2), A}, s219[] = {219, H, U},
               s220[] = {220, H, U}, s221[] = {221, H}, s222[] = {222, W, U}, s223[] = {223, B, C(16, 2), A},
               s224[] = {224, B}, s225[] = {225, W, H, U}, s226[] = {226, W, H, U}, s227[] = {227, W, H, U},
               s228[] = {228, W, H, U, U}, s229[] = {229, W, H, U}, s230[] = {230, W, H, U},
               s231[] = {231, W, H, U, U, U}, s232[] = {232, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U},
               s233[] = {233, U}, s234[] = {234, U}, s235[] = {235, U}, s236[] = {236, U}, s237[] = {237, U, U},
               s238[] = {238, U, U}, s239[] = {239, W, U}, s240[] = {240, W, U}, s242[] = {242, U, U, U, T(8)},
               s244[] = {244, U, U}, s245[] = {245, U, U, U, U, U, U, U, U, U, T(8), T(8)}, s246[] = {246, U, U},
               s247[] = {247, W}, s248[] = {248, C(16, 2), A}, s249[] = {249, C(32, 2), A}, s250[] = {250, H, U, U},
               s251[] = {251, U, U}, s252[] = {252, T(32), B};

// Taking the array by reference lets the compiler deduce N, so a row's length follows its
// initializer when a field is added or removed. A pointer parameter would lose that length. The
// arrays passed in are namespace-scope constants and last as long as the rows built from them.
template <size_t N>
PeerDesc D(const uint32_t (&cmds)[N]) {
    // N counts the array's words with the id included, not fields or bytes. Row 48 gives 8, row
    // 170 gives 1, and row 147 gives 11: the id plus five pairs of count and data.
    return PeerDesc{cmds, (uint32_t)N};
}

// The lookup sees just what is listed here, so a new message needs both its array above and an
// entry in this list. The order has no effect on the result, since rows are found by their first
// word, but ids must stay unique: with a duplicate, the earlier row would win.
const PeerDesc kCharServer[] = {
    D(s48),  D(s49),  D(s50),  D(s51),  D(s52),  D(s53),  D(s54),  D(s55),  D(s56),  D(s57),  D(s58),  D(s59),  D(s60),
    D(s62),  D(s63),  D(s64),  D(s65),  D(s66),  D(s67),  D(s68),  D(s69),  D(s70),  D(s71),  D(s72),  D(s73),  D(s74),
    D(s75),  D(s76),  D(s77),  D(s79),  D(s80),  D(s81),  D(s82),  D(s83),  D(s90),  D(s91),  D(s92),  D(s93),  D(s94),
    D(s95),  D(s96),  D(s97),  D(s98),  D(s99),  D(s100), D(s101), D(s102), D(s103), D(s104), D(s105), D(s106), D(s107),
    D(s108), D(s109), D(s110), D(s111), D(s112), D(s113), D(s114), D(s115), D(s116), D(s117), D(s118), D(s119), D(s120),
    D(s121), D(s122), D(s123), D(s124), D(s125), D(s127), D(s128), D(s129), D(s130), D(s131), D(s132), D(s133), D(s134),
    D(s135), D(s136), D(s137), D(s138), D(s139), D(s140), D(s141), D(s142), D(s143), D(s144), D(s145), D(s146), D(s147),
    D(s148), D(s149), D(s150), D(s151), D(s152), D(s155), D(s156), D(s157), D(s158), D(s159), D(s160), D(s161), D(s162),
    D(s163), D(s164), D(s165), D(s166), D(s167), D(s168), D(s170), D(s171), D(s172), D(s177), D(s178), D(s179), D(s180),
    D(s181), D(s182), D(s183), D(s184), D(s185), D(s186), D(s187), D(s188), D(s189), D(s190), D(s191), D(s192), D(s193),
    D(s194), D(s195), D(s196), D(s197), D(s198), D(s199), D(s200), D(s201), D(s202), D(s203), D(s204), D(s205), D(s206),
    D(s207), D(s208), D(s209), D(s210), D(s211), D(s212), D(s213), D(s214), D(s215), D(s216), D(s217), D(s218), D(s219),
    D(s220), D(s221), D(s222), D(s223), D(s224), D(s225), D(s226), D(s227), D(s228), D(s229), D(s230), D(s231), D(s232),
    D(s233), D(s234), D(s235), D(s236), D(s237), D(s238), D(s239), D(s240), D(s242), D(s244), D(s245), D(s246), D(s247),
    D(s248), D(s249), D(s250), D(s251), D(s252)};

// The character module's requests beyond those GamePeer.cpp has: walking, skill use,
// transactions, heroes, vendors, the skill bar's requests, creation, the preference
// blob and the ids registered but never sent.
const uint32_t c23[] = {23, U}, c29[] = {29, H}, c30[] = {30, H}, c38[] = {38, W, U, U, B},
               c41[] = {41, U}, c51[] = {51, U, B, C(4, 2), A}, c52[] = {52, U, B, U},
               c54[] = {54, U, C(4, 2), A}, c55[] = {55, U, B, B, B, B, B, H, B}, c57[] = {57, U, C(4, 2), A},
               c60[] = {60, V2, U, V2, U}, c61[] = {61, V2, U}, c68[] = {68, C(256, 0), A},
               c69[] = {69, U, U, W, B}, c71[] = {71, V2, U}, c73[] = {73, B, U, C(16, 2), A, U, C(16, 2), A},
               c75[] = {75, B, B, U, C(16, 2), A, U, C(16, 2), A},
               c76[] = {76, B, U, C(16, 2), A, C(16, 0), A, U, C(16, 2), A, C(16, 0), A},
               c78[] = {78, B, H, B}, c79[] = {79, W, B, H, B}, c83[] = {83, U, U, B, B, B, B, B},
               c85[] = {85, H, U}, c91[] = {91, W, U, U, U}, c92[] = {92, W, C(8, 2), A},
               c93[] = {93, W, U, U, U, U}, c94[] = {94, W, U, U, U}, c95[] = {95, B, B}, c96[] = {96, T(32)},
               c97[] = {97, T(32), B}, c16[] = {16, U}, c17[] = {17, U}, c18[] = {18}, c19[] = {19, U, B}, c24[] = {24, W, U},
               c25[] = {25, W, V2, U}, c26[] = {26, V2, U}, c27[] = {27, W, U, U, W}, c28[] = {28, W, U, U},
               c45[] = {45};

// Requests are kept apart from the server's rows because both directions reuse the same numbers:
// 60 is two float pairs each followed by a U here, but two strings, a B and a U in the server's
// table. The ids from 16 to 45 at the end break the ascending order, which the scan doesn't mind.
const PeerDesc kCharClient[] = {D(c23), D(c29), D(c30), D(c38), D(c41), D(c51), D(c52), D(c54), D(c55),
                                D(c57), D(c60), D(c61), D(c68), D(c69), D(c71), D(c73), D(c75), D(c76),
                                D(c78), D(c79), D(c83), D(c85), D(c91), D(c92), D(c93), D(c94), D(c95),
                                D(c96), D(c97), D(c16), D(c17), D(c18), D(c19), D(c24), D(c25), D(c26), D(c27),
                                D(c28), D(c45)};

} // namespace

// The result points into the constant table, so it stays valid for the whole run and the caller
// doesn't free it.
const PeerDesc* CharClientRow(uint32_t id) {
    // The loop variable has to be a reference: the address returned is that of the table's
    // element, whereas a copy would be gone once the function returns.
    for (const PeerDesc& row : kCharClient)
        if (row.cmds[0] == id)
            return &row;
    // Null means the id isn't in this table, not that no such request exists: the chat line, 99,
    // ends up here.
    return nullptr;
}

// Looks in the server-to-client table alone, so the caller must already know the direction; the id
// by itself doesn't tell it.
const PeerDesc* CharServerRow(uint32_t id) {
    // The gaps rule out indexing by id - 48: row 62 is at index 13, not 14, because 61 is absent.
    for (const PeerDesc& row : kCharServer)
        if (row.cmds[0] == id)
            return &row;
    // Reached for ids outside 48 to 252 and for the gaps between them, such as 61, so a caller has
    // to test the result before reading its fields.
    return nullptr;
}

} // namespace GamePeer
