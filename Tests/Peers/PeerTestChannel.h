// PeerTestChannel: the message tables of the test channel, shared by the loopback
// peer, the message-layer tests, the msgconn fuzz target and the benchmark.
//
// The rows use every field type (0 to 12, the 8, 9 and 10 twins, arrays of 1-, 2-
// and 4-byte elements, strings, a repeated item holding an array and a string) and
// serve both directions under the same ids. Id 13 lies inside the table's range
// without a row. Ids 20 and 21 pack to exactly 1,460 and 1,461 wire bytes.
// Only field words are here (no client code), so the peer reads them as the wire
// format's description and the client registers them as its tables.
#pragma once

#include "Net/Msg/Msg.h"

#include <cstdint>

// A protocol number no real channel uses.
constexpr uint32_t PEER_TEST_PROTOCOL = 0x7E57;

namespace PeerTestChannel {

constexpr MsgField kNumbers[] = {1, MSG_DWORD, MSG_FLOAT, MSG_VEC2, MSG_VEC3};
constexpr MsgField kInts[] = {2, MsgFieldInt(1), MsgFieldInt(2), MsgFieldInt(3), MsgFieldInt(4), MsgFieldIntB(2)};
constexpr MsgField kBlobs[] = {3, MsgFieldBlob(3), MsgFieldBlobB(5), MSG_DWORD};
constexpr MsgField kBytes[] = {4, MsgFieldArraySize(8, 0), MSG_ARRAY, MSG_DWORD};
constexpr MsgField kShorts[] = {5, MsgFieldArraySize(6, 1), MSG_ARRAY_B};
constexpr MsgField kWords[] = {6, MsgFieldArraySize(48, 2), MSG_ARRAY};
constexpr MsgField kChat[] = {7, MsgFieldString(138)};
constexpr MsgField kStrings[] = {8, MsgFieldString(2), MsgFieldString(16), MsgFieldInt(1)};
constexpr MsgField kItems[] = {9,         MSG_DWORD,         MsgFieldStruct(4), MsgFieldInt(2), MsgFieldArraySize(5, 1),
                               MSG_ARRAY, MsgFieldString(10)};
constexpr MsgField kManyItems[] = {10, MsgFieldStruct(MSG_FIELD_MAX_STRUCT_COUNT), MsgFieldInt(1)};
constexpr MsgField kEmpty[] = {11};
constexpr MsgField kMixed[] = {12,          MsgFieldInt(1),    MsgFieldString(64), MsgFieldArraySize(200, 0),
                               MSG_ARRAY_B, MsgFieldBlobB(20), MSG_VEC3,           MsgFieldStruct(3),
                               MSG_DWORD,   MsgFieldString(4)};
constexpr MsgField kLast[] = {14, MSG_DWORD};
// 2 id bytes + 1,458 = 1,460 and 2 + 1,459 = 1,461 wire bytes.
constexpr MsgField kFull[] = {20, MsgFieldBlob(512), MsgFieldBlob(512), MsgFieldBlob(434)};
constexpr MsgField kOverFull[] = {21, MsgFieldBlob(512), MsgFieldBlob(512), MsgFieldBlob(435)};

struct Row {
    const MsgField* cmds;
    uint32_t count;
};

template <uint32_t N>
constexpr Row MakeRow(const MsgField (&cmds)[N]) {
    return Row{cmds, N};
}

constexpr Row kRows[] = {MakeRow(kNumbers), MakeRow(kInts),  MakeRow(kBlobs),   MakeRow(kBytes), MakeRow(kShorts),
                         MakeRow(kWords),   MakeRow(kChat),  MakeRow(kStrings), MakeRow(kItems), MakeRow(kManyItems),
                         MakeRow(kEmpty),   MakeRow(kMixed), MakeRow(kLast),    MakeRow(kFull),  MakeRow(kOverFull)};
constexpr uint32_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// The row of an id, or null.
inline const Row* Find(uint32_t id) {
    for (const Row& row : kRows)
        if (row.cmds[0] == id)
            return &row;
    return nullptr;
}

// Registers every row in both directions of PEER_TEST_PROTOCOL, all received
// messages going to one handler.
inline void Register(MsgDispatchProc dispatch) {
    MsgDesc send[kRowCount], recv[kRowCount];
    for (uint32_t k = 0; k < kRowCount; ++k) {
        send[k] = MsgDesc{kRows[k].cmds, kRows[k].count, nullptr};
        recv[k] = MsgDesc{kRows[k].cmds, kRows[k].count, dispatch};
    }
    MsgChannelRegister(PEER_TEST_PROTOCOL, nullptr, send, kRowCount, recv, kRowCount);
}

inline void Unregister() {
    MsgChannelUnregister(PEER_TEST_PROTOCOL, nullptr);
}

} // namespace PeerTestChannel
