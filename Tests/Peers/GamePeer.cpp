// GamePeer: see GamePeer.h.
#include "Tests/Peers/GamePeer.h"

#include "Net/Msg/Msg.h"

namespace GamePeer {
namespace {

// Describes the game's messages in both directions as constant tables of field words, and builds
// the lookups, encoders and login checks of a loopback game server on them. Each row is an array
// with the message id first and its fields after it; D wraps the rows for kClient and kServer, and
// Find searches these by id. ClientRow and ServerRow try these tables first and then those of the
// guild, trade, cinematic, character and item modules. Config gives the peer the client lookup for
// what it receives, while Encode and Send use the server lookup for what it sends. ReadHeader and
// CheckLogin take apart the header that opens a connection. The tables are never written after
// they are built, so the functions can be called in any order.
constexpr uint32_t U = MsgFieldInt(4);
// A string field takes one word in a row, with its size packed into that word, so T(20) and T(122)
// are different words and a wrong size describes a different message. It is constexpr so that a
// row can use it like a plain number.
constexpr uint32_t T(uint32_t n) {
    return MsgFieldString(n);
}
// A blob also needs just one word, since its size is part of the layout: BL(16) stands alone,
// where a counted list needs its count word and then 0x006 for the data.
constexpr uint32_t BL(uint32_t n) {
    return MsgFieldBlob(n);
}

// Client to server.
const uint32_t c8[] = {8}, c9[] = {9, U}, c10[] = {10, BL(16), U, U, U, BL(12), U, U, U, U, U, U, U, T(64), T(20)};
// Server to client.
const uint32_t s10[] = {10, U, U}, s11[] = {11, U}, s12[] = {12}, s13[] = {13, U}, s14[] = {14, U, U, T(256), T(256)};

// The agent module's rows: the clock-rate pair it sends, the movement messages it
// receives (field words as the protocol writes them: 0x404, 0x204 and 0x104 integers
// of 4, 2 and 1 bytes, 0x002 and 0x012 float pairs, 0x001 and 0x021 floats).
const uint32_t c11[] = {11}, c12[] = {12};
// The character module's requests: 63 a turn {angle, rate factor} as two 32-bit floats.
const uint32_t c63[] = {63, U, U};
// 13 lower and 14 raise an attribute {agent, sequence, attribute}; 15 set attributes
// {agent, ids, values}, two lists of up to 16 words.
const uint32_t c13[] = {13, 0x000, U, U}, c14[] = {14, 0x000, U, U},
               c15[] = {15, 0x000, MsgFieldArraySize(16, 2), 0x006, MsgFieldArraySize(16, 2), 0x006};
// The character module's word requests (20 to 90).
const uint32_t c20[] = {20, 0x000, U}, c21[] = {21, 0x000, 0x000}, c22[] = {22, 0x000}, c31[] = {31, MsgFieldInt(1)}, c32[] = {32, 0x000, U}, c33[] = {33, 0x000, U}, c34[] = {34, MsgFieldInt(1), 0x000}, c35[] = {35, 0x000, U}, c36[] = {36, 0x000, U, U}, c37[] = {37, 0x000, MsgFieldInt(1)}, c39[] = {39}, c40[] = {40, U}, c43[] = {43, U, MsgFieldInt(1)}, c46[] = {46, U}, c47[] = {47, U}, c48[] = {48, 0x000, U}, c49[] = {49, MsgFieldInt(1)}, c50[] = {50, 0x000}, c56[] = {56, 0x000, MsgFieldInt(1)}, c58[] = {58, U}, c59[] = {59, U}, c62[] = {62, 0x000, MsgFieldInt(1)}, c64[] = {64, 0x000, MsgFieldInt(1)}, c65[] = {65, 0x000}, c66[] = {66, MsgFieldInt(1)}, c67[] = {67, U}, c72[] = {72, 0x000}, c74[] = {74, MsgFieldInt(1)}, c80[] = {80, 0x000, MsgFieldInt(1)}, c81[] = {81, 0x000, U}, c82[] = {82, U}, c84[] = {84, U}, c86[] = {86, U, U}, c87[] = {87, U}, c88[] = {88}, c89[] = {89}, c90[] = {90, U};
// In c42 the MsgFieldArraySize word is the count and the 0x006 right after it the data, so the two
// must stay together and in this order. Rows need not be in id order, as the lookup compares ids
// and not positions.
const uint32_t c42[] = {42, U, MsgFieldArraySize(16, 2), 0x006}, c53[] = {53, U, T(32), T(6)},
               c77[] = {77, MsgFieldInt(1), T(122)}, c191[] = {191, T(32), MsgFieldInt(1)}, c70[] = {70, 0x002, U};
// The selection: 192 the player's target {target, secondary}.
const uint32_t c192[] = {192, U, U};
// These ids are also used by client rows with other layouts: 32 is c32 with a word and an integer
// in one direction, and s32 with 23 fields in the other. The prefixes c and s keep them apart, and
// a row put in the table of the wrong direction would hide or replace the other message.
const uint32_t s30[] = {30, 0x404}, s31[] = {31, 0x404},
               s32[] = {32,    0x404, 0x404, 0x104, 0x104, 0x012, 0x204, 0x002, 0x104, 0x021, 0x001, 0x404, 0x404,
                        0x404, 0x404, 0x404, 0x404, 0x404, 0x002, 0x012, 0x204, 0x404, 0x012, 0x204},
               s33[] = {33, 0x404}, s34[] = {34, 0x404, 0x404}, s35[] = {35, 0x404, 0x404},
               s36[] = {36, 0x404, 0x404}, s37[] = {37, 0x404, 0x002, 0x104}, s38[] = {38, 0x404, 0x104},
               s39[] = {39, 0x404, 0x021}, s40[] = {40, 0x404}, s41[] = {41, 0x404, 0x012, 0x204, 0x204},
               s42[] = {42, 0x404, 0x012, 0x204, 0x204, 0x404}, s43[] = {43, 0x404, 0x001, 0x104},
               s44[] = {44, 0x404, 0x012, 0x204}, s45[] = {45, 0x404}, s46[] = {46, 0x404, 0x404, 0x404},
               s47[] = {47, 0x404, 0x404};

// The character module's rows: players, NPC classes and character agents (0x000 a
// 32-bit word, 0x82B a count of up to 8 four-byte elements and 0x006 its data).
const uint32_t s61[] = {61, 0x000},
               s85[] = {85, U, U, U, U, U, U, 0x104, 0x104, T(8)}, s86[] = {86, U, 0x82B, 0x006},
               s87[] = {87, U, T(32)}, s88[] = {88, U, 0x000, U, 0x104, U, U, T(32)}, s89[] = {89, U},
               s153[] = {153, 0x000, U}, s154[] = {154, 0x000, T(32)}, s169[] = {169, 0x000, U, U},
               s173[] = {173, 0x000, U}, s174[] = {174, T(32)}, s175[] = {175, 0x204, 0x104},
               s176[] = {176, 0x204, 0x204}, s241[] = {241, U}, s243[] = {243, 0x204, U};

// The account module's rows (0x204 and 0x104 integers of 2 and 1 bytes, 0x82B and
// 0x802B counts of up to 8 and 128 four-byte elements with 0x006 their data, 0x400C a
// count of up to 64 items of the fields after it).
const uint32_t s15[] = {15, 0x204, 0x204, 0x204}, s16[] = {16, 0x104}, s17[] = {17, 0x204}, s18[] = {18, 0x204},
               s19[] = {19, 0x104}, s20[] = {20, 0x104, U, U}, s21[] = {21, 0x104, U}, s22[] = {22, T(122)},
               s23[] = {23, 0x104, 0x104, U, U, 0x104}, s24[] = {24, 0x82B, 0x006},
               s25[] = {25, 0x204, 0x104, 0x400C, U}, s26[] = {26, 0x204, 0x400C, U}, s27[] = {27},
               s28[] = {28, 0x204, 0x104}, s29[] = {29, 0x802B, 0x006};

// The mission module's rows, written from its message tables (0x104, 0x204 and U integers
// of 1, 2 and 4 bytes, 0x000 a word, 0x002 a float pair, 0x...0B a count of bytes with 0x006
// its data, 0x...0C a repeat count of the fields after it).
const uint32_t s365[] = {365, 0x104},
               s366[] = {366},
               s367[] = {367},
               s368[] = {368, U, 0x104, U, U, U, U, U, U, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x204, 0x204, 0x204, 0x204, U, 0x104, 0x104, U, 0x104},
               s369[] = {369, U},
               s370[] = {370, U},
               s371[] = {371, U, 0x104, U, U, U, U, U, U, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x204, 0x204, 0x204, 0x204, U, 0x104, 0x104, U, 0x104},
               s372[] = {372, U, 0x204, 0x104, T(64)},
               s373[] = {373, U, 0x204},
               s374[] = {374, U, 0x204, 0x104, T(64)},
               s375[] = {375, 0x204, T(64), T(6), 0x204, 0x104, 0x104, 0x104, 0x104, 0x204, 0x204, 0x104, 0x104, 0x104, 0x104, 0x204, 0x204, U, U, U, 0x104},
               s376[] = {376, U, 0x204, 0x104},
               s377[] = {377, 0x104},
               s378[] = {378},
               s379[] = {379, 0x104, 0x104, 0x104, 0x104},
               s380[] = {380, T(20)},
               s381[] = {381},
               s382[] = {382, U},
               s383[] = {383, T(122), 0x104, U, U},
               s384[] = {384, U},
               s385[] = {385, T(122), 0x104},
               s386[] = {386, T(128), U},
               s387[] = {387, T(128), T(256)},
               s388[] = {388, T(128), U},
               s389[] = {389},
               s390[] = {390, U},
               s391[] = {391, BL(16), T(20), 0x204, 0x4000B, 0x006},
               s392[] = {392},
               s393[] = {393},
               s394[] = {394, U},
               s395[] = {395, 0x104},
               s396[] = {396, 0x204},
               s397[] = {397},
               s398[] = {398, 0x204, 0x204, U},
               s399[] = {399, 0x104, U},
               s400[] = {400, 0x204},
               s401[] = {401, 0x204, 0x104, 0x104, 0x104, U, T(64), 0x80C, T(20)},
               s402[] = {402, 0x204, 0x104},
               s403[] = {403, 0x104},
               s404[] = {404, U, 0x002, 0x204, 0x104, 0x104, BL(8)},
               s405[] = {405, 0x4000B, 0x006},
               s406[] = {406, 0x104, 0x204, U},
               s407[] = {407, 0x104},
               s408[] = {408, 0x000, 0x204, 0x104, U, 0x104, 0x104},
               s409[] = {409, U, U},
               s410[] = {410, 0x204},
               s411[] = {411, T(122)},
               s412[] = {412, U, 0x204, 0x204, 0x104, 0x104, 0x104, 0x20C, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104, T(48)},
               s413[] = {413},
               s414[] = {414, 0x100C, 0x204, U},
               s415[] = {415, 0x104, T(122), T(122), 0x104, U, U, U, U},
               s416[] = {416, 0x104},
               s417[] = {417, 0x104, 0x104, U, U, U, U},
               s418[] = {418, 0x104, T(122), T(122)},
               s419[] = {419, 0x000, 0x204, 0x104, U, 0x104, 0x104, U, 0x002, 0x204, 0x104, 0x104, T(20), BL(8)},
               s420[] = {420, BL(24), U, 0x104, 0x204, 0x104, U},
               s421[] = {421, 0x104, 0x104, U, T(122), U, T(122), U, 0x104, 0x104},
               s422[] = {422, 0x104},
               s423[] = {423, 0x104, U},
               s424[] = {424, 0x104, U},
               s425[] = {425, 0x104},
               s426[] = {426, U},
               s427[] = {427, 0x204, U, U, T(20)},
               s428[] = {428, 0x204, U, 0x104, 0x104, 0x104, T(20)},
               s429[] = {429, 0x204, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104, U, U, T(32), T(6)},
               s430[] = {430, T(122)},
               s431[] = {431, U},
               s432[] = {432, 0x204, 0x104, U},
               c135[] = {135},
               c136[] = {136},
               c137[] = {137},
               c138[] = {138, T(20), BL(8)},
               c139[] = {139},
               c140[] = {140, 0x204, 0x104},
               c141[] = {141, U},
               c142[] = {142},
               c143[] = {143, BL(16)},
               c144[] = {144, 0x104, 0x104},
               c145[] = {145, 0x700B, 0x006},
               c146[] = {146, 0x204},
               c147[] = {147, 0x104},
               c148[] = {148, 0x104},
               c149[] = {149, U, 0x204, 0x104};


// The party module's rows, written from its message tables (0x104, 0x204 and U integers
// of 1, 2 and 4 bytes, 0x101B a count of up to 16 two-byte ids with 0x006 their data,
// 0x100C a repeat count of up to 16 items of the fields after it), and the
// communication module's: 99 a chat line {word, text}, 261 a forward of a sent line.
const uint32_t s433[] = {433, 0x204, 0x104}, s434[] = {434, 0x104, 0x104, T(32), U, 0x104, U}, s435[] = {435},
               s436[] = {436, 0x104, 0x104, T(32), U, 0x104, U}, s437[] = {437}, s438[] = {438, 0x104},
               s439[] = {439, 0x104}, s440[] = {440}, s441[] = {441}, s442[] = {442, 0x204, 0x104, T(122)},
               s443[] = {443, 0x104}, s444[] = {444, U}, s445[] = {445, 0x104},
               s446[] = {446, 0x204, 0x204, T(20), 0x104, 0x104}, s447[] = {447, 0x204, 0x204}, s448[] = {448, 0x204},
               s449[] = {449, 0x204, 0x204, 0x204, 0x104, 0x104}, s450[] = {450, 0x204, 0x204, 0x204},
               s451[] = {451, 0x204}, s452[] = {452, 0x204}, s453[] = {453, 0x204}, s454[] = {454, 0x204},
               s455[] = {455, 0x204}, s456[] = {456, 0x204}, s457[] = {457, 0x104}, s458[] = {458, 0x204, 0x204, 0x104},
               s459[] = {459, 0x204, 0x204}, s460[] = {460, 0x204, 0x204}, s461[] = {461, 0x204, 0x204},
               s462[] = {462, 0x204, 0x204}, s463[] = {463, 0x204, 0x204}, s464[] = {464, 0x204, 0x204, 0x104},
               s465[] = {465, 0x204}, s466[] = {466, 0x204}, s467[] = {467, T(122)}, s468[] = {468},
               s469[] = {469, 0x104}, s470[] = {470, 0x101B, 0x006, 0x100C, U, U, U}, s471[] = {471},
               s472[] = {472, 0x104, 0x104, T(122)}, s473[] = {473, 0x204, 0x104}, s474[] = {474, 0x204, 0x204},
               s475[] = {475, 0x204, 0x204},
               s476[] = {476, 0x204, 0x204, 0x104, 0x104, 0x104, 0x104, 0x104, T(32), T(20), 0x104, 0x104, 0x104, U},
               s477[] = {477, 0x204}, s478[] = {478, 0x204}, s479[] = {479, 0x204, 0x104, 0x104},
               s480[] = {480, 0x204, 0x104, 0x104}, s481[] = {481, 0x104}, s482[] = {482, T(122)},
               s483[] = {483, 0x104}, s484[] = {484, 0x104}, s261[] = {261, U};
// Several ids here, such as 153, 154, 169 and 173 to 176, are server messages of other modules as
// well, with different fields. They stay unambiguous because each direction has its own table.
const uint32_t c99[] = {99, 0x000, T(138)}, c151[] = {151}, c152[] = {152}, c153[] = {153}, c154[] = {154, 0x104},
               c155[] = {155, 0x204}, c156[] = {156, 0x204}, c157[] = {157, 0x204}, c158[] = {158, 0x204},
               c159[] = {159, 0x204}, c160[] = {160, T(20)}, c161[] = {161}, c162[] = {162},
               c163[] = {163, 0x104, T(64)}, c164[] = {164, 0x104}, c165[] = {165, 0x204, U, 0x104}, c166[] = {166},
               c167[] = {167, 0x204}, c168[] = {168, 0x204}, c169[] = {169, 0x104, T(32), 0x204}, c170[] = {170},
               c171[] = {171, 0x204}, c172[] = {172, 0x204}, c173[] = {173, 0x104}, c174[] = {174, 0x104},
               c175[] = {175, BL(16), 0x104}, c176[] = {176, 0x204, 0x104, 0x204, 0x104, 0x104}, c177[] = {177, 0x104};

// N is deduced from the array itself, so the length in the descriptor follows the row when a field
// is added or removed. The argument must be a real array; a pointer would not compile.
template <size_t N>
PeerDesc D(const uint32_t (&cmds)[N]) {
    // The length counts the id word too: s31 {31, 0x404} gives 2 and c8 {8} gives 1. The
    // descriptor refers to the array without copying its words, so the rows have to live as long
    // as the tables, which namespace scope ensures.
    return PeerDesc{cmds, (uint32_t)N};
}

// A client row defined above takes effect only when it is listed here; without its entry the
// search goes on to the other modules. The order is free as long as ids differ, since c63 stands
// before c13 without harm; of two rows with one id the first would win.
const PeerDesc kClient[] = {D(c8), D(c9), D(c10), D(c11), D(c12), D(c63), D(c13), D(c14), D(c15), D(c20), D(c21), D(c22), D(c31), D(c32), D(c33), D(c34), D(c35), D(c36), D(c37), D(c39), D(c40), D(c43), D(c46), D(c47), D(c48), D(c49), D(c50), D(c56), D(c58), D(c59), D(c62), D(c64), D(c65), D(c66), D(c67), D(c72), D(c74), D(c80), D(c81), D(c82), D(c84), D(c86), D(c87), D(c88), D(c89), D(c90), D(c42), D(c53), D(c77), D(c191), D(c70), D(c135), D(c136), D(c137), D(c138), D(c139), D(c140), D(c141), D(c142), D(c143), D(c144), D(c145), D(c146), D(c147), D(c148), D(c149),
                            D(c192),
                            D(c99), D(c151), D(c152), D(c153), D(c154), D(c155), D(c156), D(c157), D(c158), D(c159),
                            D(c160), D(c161), D(c162), D(c163), D(c164), D(c165), D(c166), D(c167), D(c168), D(c169),
                            D(c170), D(c171), D(c172), D(c173), D(c174), D(c175), D(c176), D(c177)};
// The server's rows are kept apart from the client's because the two directions reuse numbers. A
// message that a test wants to encode must be listed here or in another module's server table.
const PeerDesc kServer[] = {D(s10), D(s11), D(s12), D(s13), D(s14), D(s15), D(s16), D(s17), D(s18), D(s19), D(s20),
                            D(s21), D(s22), D(s23), D(s24), D(s25), D(s26), D(s27), D(s28), D(s29), D(s30), D(s31),
                            D(s32), D(s33), D(s34), D(s35), D(s36), D(s37), D(s38), D(s39), D(s40), D(s41), D(s42),
                            D(s43), D(s44), D(s45), D(s46), D(s47), D(s61), D(s85), D(s86), D(s87), D(s88), D(s89),
                            D(s153), D(s154), D(s169), D(s173), D(s174), D(s175), D(s176), D(s241), D(s243),
                            D(s365), D(s366), D(s367), D(s368), D(s369), D(s370), D(s371), D(s372), D(s373), D(s374), D(s375), D(s376), D(s377), D(s378), D(s379), D(s380), D(s381), D(s382), D(s383), D(s384), D(s385), D(s386), D(s387), D(s388), D(s389), D(s390), D(s391), D(s392), D(s393), D(s394), D(s395), D(s396), D(s397), D(s398), D(s399), D(s400), D(s401), D(s402), D(s403), D(s404), D(s405), D(s406), D(s407), D(s408), D(s409), D(s410), D(s411), D(s412), D(s413), D(s414), D(s415), D(s416), D(s417), D(s418), D(s419), D(s420), D(s421), D(s422), D(s423), D(s424), D(s425), D(s426), D(s427), D(s428), D(s429), D(s430), D(s431), D(s432),
                            D(s261), D(s433), D(s434), D(s435), D(s436), D(s437), D(s438), D(s439), D(s440), D(s441),
                            D(s442), D(s443), D(s444), D(s445), D(s446), D(s447), D(s448), D(s449), D(s450), D(s451),
                            D(s452), D(s453), D(s454), D(s455), D(s456), D(s457), D(s458), D(s459), D(s460), D(s461),
                            D(s462), D(s463), D(s464), D(s465), D(s466), D(s467), D(s468), D(s469), D(s470), D(s471),
                            D(s472), D(s473), D(s474), D(s475), D(s476), D(s477), D(s478), D(s479), D(s480), D(s481),
                            D(s482), D(s483), D(s484)};

// Searches from the front, comparing the id with the first word of each row, so no row may be
// empty. The result points into the table itself: it stays valid for the whole run and the caller
// must not free it.
template <size_t N>
const PeerDesc* Find(const PeerDesc (&rows)[N], uint32_t id) {
    // The loop variable must be a reference, because its address is returned; with a copy the
    // pointer would dangle as soon as the loop ended.
    for (const PeerDesc& row : rows)
        if (row.cmds[0] == id)
            return &row;
    // Null means only that this table lacks the id, and is what lets ClientRow and ServerRow go on
    // to the next module.
    return nullptr;
}

// Adapts ClientRow to the callback form that the peer's configuration takes. The second argument
// is left unnamed since the tables are constant and the lookup needs no context.
const PeerDesc* FindClient(uint32_t id, void*) {
    return ClientRow(id);
}

// Reads four bytes with the lowest first, whatever the byte order of the machine: 78 56 34 12
// gives 0x12345678. The index is not checked, so the caller must make sure that at + 3 lies inside
// the vector; ReadHeader does this by testing the size first.
uint32_t Le32(const PeerBytes& b, size_t at) {
    // Each byte is widened to 32 unsigned bits before its shift. Left alone it would become a
    // signed int, and a top byte of 0x80 or more shifted by 24 would reach the sign bit.
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Makes byte strings readable in the messages of CheckLogin, two digits for each byte and no
// separators, so the text is twice as long as the input and empty for empty input.
std::string Hex(const PeerBytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        // The high half goes first, so that 0xA7 reads "a7"; a byte below 16 keeps its leading
        // zero, as 0x05 gives "05".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

// Finds the layout of a message the client sends, or null when no module knows the id. Where two
// modules describe one id the earlier in this chain wins, so moving a line can change which layout
// is used.
const PeerDesc* ClientRow(uint32_t id) {
    const PeerDesc* row = Find(kClient, id);
    if (!row)
        row = GuildClientRow(id);
    // From here on a row already found is passed down unchanged, and the lookup on the right is
    // not even called; it runs only while row is still null.
    row = row ? row : TradeClientRow(id);
    row = row ? row : CinematicClientRow(id);
    row = row ? row : CharClientRow(id);
    // The last module's answer is returned as it is, so its null becomes the null of the whole
    // search.
    return row ? row : ItemClientRow(id);
}

// The same chain for messages the server sends. Here the character tables come before the
// cinematic ones, the other way round than in ClientRow, which matters only for an id that both
// contain.
const PeerDesc* ServerRow(uint32_t id) {
    const PeerDesc* row = Find(kServer, id);
    if (!row)
        row = GuildServerRow(id);
    row = row ? row : TradeServerRow(id);
    row = row ? row : CharServerRow(id);
    row = row ? row : CinematicServerRow(id);
    return row ? row : ItemServerRow(id);
}

// Fills in what every game peer shares and leaves the other settings at their defaults, so a test
// can change the returned copy before it starts a peer with it.
MsgPeerConfig Config(uint8_t octet, uint16_t port) {
    MsgPeerConfig config;
    config.hostOctet = octet;
    config.port = port;
    // The same constant is what ReadHeader demands, so the header size set for the peer and the
    // size the parser accepts change together.
    config.headerBytes = HEADER_BYTES;
    // The peer plays the server, so what it has to recognise are client messages; giving it the
    // server lookup would apply the wrong layout wherever both directions use an id.
    config.find = FindClient;
    return config;
}

// Turns a message into wire bytes by the server layout of its id. An id without a server row
// leaves the result empty, and no error is reported, so a caller that cares has to test for that.
PeerBytes Encode(const PeerMsg& msg) {
    PeerBytes wire;
    if (const PeerDesc* row = ServerRow(msg.id))
        PeerEncode(*row, msg, msg.id, &wire);
    return wire;
}

// The message is encoded at once, when the step is made, so changing msg afterwards has no effect
// on the bytes already in the step.
MsgPeerStep Send(const PeerMsg& msg) {
    return MsgPeerStep::SendRaw(Encode(msg));
}

// Splits the header into its fields: six 32-bit words at 0 to 23, the 16-byte key at 24 to 39, the
// 16-byte character id at 40 to 55, and two more words at 56 to 63.
bool ReadHeader(const PeerBytes& bytes, Header* out) {
    // The size must match exactly, which is also what makes the unchecked reads below legal: they
    // run up to byte 63, so HEADER_BYTES cannot go below 64. On a mismatch *out is left untouched.
    if (bytes.size() != HEADER_BYTES)
        return false;
    out->magic = Le32(bytes, 0);
    out->build = Le32(bytes, 4);
    out->one = Le32(bytes, 8);
    out->a = Le32(bytes, 12);
    out->b = Le32(bytes, 16);
    out->c = Le32(bytes, 20);
    // The end of each range is exclusive, so 24 to 40 is 16 bytes and the character id starts
    // exactly where the key stops.
    out->key.assign(bytes.begin() + 24, bytes.begin() + 40);
    out->characterId.assign(bytes.begin() + 40, bytes.begin() + 56);
    out->d = Le32(bytes, 56);
    out->e = Le32(bytes, 60);
    return true;
}

// Returns an empty string when the login matches and otherwise the reasons, ready for a test's
// failure message. Only the key and the character id are compared; a test interested in the other
// words reads them through ReadHeader.
std::string CheckLogin(const PeerBytes& header, const PeerBytes& key, const PeerBytes& characterId) {
    Header h;
    // Without a complete header there is nothing to compare, so the size alone is reported: ten
    // bytes received give "header of 10 bytes".
    if (!ReadHeader(header, &h))
        return "header of " + std::to_string(header.size()) + " bytes";
    std::string why;
    // Vectors are equal only when their lengths are too, so the expected key must be given with
    // all its 16 bytes. A difference is added to the text instead of returned, so that a wrong
    // character id is reported in the same run.
    if (h.key != key)
        why += "key " + Hex(h.key) + " is not " + Hex(key) + "; ";
    if (h.characterId != characterId)
        why += "character " + Hex(h.characterId) + " is not " + Hex(characterId) + "; ";
    return why;
}

// Picks the messages with one id and keeps the order in which they stand in received. The result
// holds copies, so it remains usable after the source is gone, and it is empty when nothing
// matches.
std::vector<PeerMsg> Of(const std::vector<PeerMsg>& received, uint32_t id) {
    std::vector<PeerMsg> out;
    for (const PeerMsg& msg : received)
        if (msg.id == id)
            out.push_back(msg);
    return out;
}

} // namespace GamePeer
