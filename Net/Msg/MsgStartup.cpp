// MsgStartup: the network layer's start-up table.
//
// The locks of the message layer and the connections' player table (property slot
// 9) exist before any connection; at exit every registered channel is released and
// the registry freed, after the higher layers' exit steps (which may still
// unregister their tables) have run.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

const StartupEntry g_startupNet[] = {
    {"msg channels", MsgChannelStartup, MsgChannelShutdown},
    {"msg perf", MsgPerfStartup, MsgPerfShutdown},
    {"msg conns", MsgConnStartup, nullptr},
};
const unsigned g_startupNetCount = sizeof(g_startupNet) / sizeof(g_startupNet[0]);
