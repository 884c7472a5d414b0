// Modules' own rows on the game protocol come back every time the network client
// registers the protocol's channel.
#include "Engine/Agent/Agent.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"

#include <gtest/gtest.h>

namespace GcGameModuleTestLocal {

namespace {

TEST(GcGameModule, TheAgentRowsAnswerAfterEveryStartOfTheNetworkClient) {
    // The network client's start registers the channel and its stop drops it whole:
    // both starts must see the agent module's rows beside the protocol's own.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "second start" : "first start");
        GcGameCmdRegister();
        uint32_t largest = 0;
        MsgChannel* channel = MsgChannelAcquire(GC_KIND_GAME, nullptr, &largest);
        ASSERT_TRUE(channel);
        for (uint32_t id = AGENT_MSG_FIRST; id <= AGENT_MSG_LAST; ++id)
            EXPECT_TRUE(MsgChannelGetRecvMsg(channel, id)) << id;
        EXPECT_TRUE(MsgChannelGetSendMsg(channel, 11));
        EXPECT_TRUE(MsgChannelGetSendMsg(channel, 12));
        EXPECT_TRUE(MsgChannelGetRecvMsg(channel, 10)); // the protocol's own rows stay
        MsgChannelRelease(channel);
        GcGameCmdUnregister();
    }
}

} // namespace

} // namespace GcGameModuleTestLocal
