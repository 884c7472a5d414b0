// The minute of the server's movement messages played into the handlers at 16-ms
// frames follows the stored agent trace line by line.
#include "Tests/Engine/Agent/AgentMinute.h"

namespace AgTraceTestLocal {

namespace {

std::string PlayMinute() {
    AgentTestScope scope;
    AgentTestResetNotes();
    MapSeamSetWalkable(true);
    AgentTestSetUpWorld();
    std::string trace;
    {
        AgentMinute::Recorder recorder;
        AgentTracePlay(
            AgentMinute::Steps(), AgentMinute::FRAME_MS, AgentMinute::RUN_MS,
            [&](uint32_t ms) {
                AgentUpdate(ms);
                recorder.Frame(ms);
            },
            [&](const AgentTraceStep& step) {
                recorder.Message(step);
                AgentMsgDispatch(step.record.data());
            });
        trace = recorder.End();
    }
    MapSeamReset();
    return trace;
}

TEST(AgTrace, AMinuteOfServerMessagesFollowsTheStoredTrace) {
    std::string trace = PlayMinute();
    EXPECT_EQ(PlayMinute(), trace) << "the same messages give the same trace, byte for byte";
    AgentTestExpectGolden(trace, "AgentMessages.txt");
}

} // namespace

} // namespace AgTraceTestLocal
