// The account module's rows on the game protocol: exactly the receive ids 15 to 29, no
// send row, each id once beside the protocol's own rows and the other modules', and
// present again after every start of the network client.
#include "Engine/Agent/Agent.h"
#include "Game/Account/Cli/AccountCli.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"

#include <gtest/gtest.h>

#include <set>

namespace AccountCliRowsTestLocal {

namespace {

TEST(AccountCliRows, ReceiveIdsFifteenToTwentyNineBesideTheOtherModules) {
    std::set<uint32_t> recv = {10, 11, 12, 13, 14};
    const MsgDesc* agentSend;
    const MsgDesc* agentRecv;
    uint32_t agentSendCount, agentRecvCount;
    AgentMsgGetRows(&agentSend, &agentSendCount, &agentRecv, &agentRecvCount);
    for (uint32_t i = 0; i < agentRecvCount; ++i)
        recv.insert(agentRecv[i].cmds[0]);
    const GcGameModuleRows* charRows = CharCliGetRows();
    for (uint32_t i = 0; i < charRows->recvCount; ++i)
        recv.insert(charRows->recvRows[i].cmds[0]);

    const GcGameModuleRows* rows = AccountCliGetRows();
    EXPECT_EQ(0u, rows->sendCount);
    std::set<uint32_t> own;
    for (uint32_t i = 0; i < rows->recvCount; ++i) {
        const MsgDesc& row = rows->recvRows[i];
        EXPECT_TRUE(recv.insert(row.cmds[0]).second) << row.cmds[0];
        EXPECT_TRUE(own.insert(row.cmds[0]).second) << row.cmds[0];
        EXPECT_TRUE(row.dispatch) << row.cmds[0];
        EXPECT_GT(MsgDescValidate(row.cmds, row.count, MSG_RECV_MAX_FIELD_BYTES), 0u) << row.cmds[0];
    }
    std::set<uint32_t> expected;
    for (uint32_t id = 15; id <= 29; ++id)
        expected.insert(id);
    EXPECT_EQ(expected, own);
}

TEST(AccountCliRows, TheRowsAnswerAfterEveryStartOfTheNetworkClient) {
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "second start" : "first start");
        GcGameCmdRegister();
        uint32_t largest = 0;
        MsgChannel* channel = MsgChannelAcquire(GC_KIND_GAME, nullptr, &largest);
        ASSERT_TRUE(channel);
        for (uint32_t id = 15; id <= 29; ++id)
            EXPECT_TRUE(MsgChannelGetRecvMsg(channel, id)) << id;
        EXPECT_TRUE(MsgChannelGetRecvMsg(channel, 61)); // the character module's stay
        MsgChannelRelease(channel);
        GcGameCmdUnregister();
    }
}

} // namespace

} // namespace AccountCliRowsTestLocal
