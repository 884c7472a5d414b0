// End to end: the frame system started on the recording device in an interactive
// context, a screen size, then three frames of frame time and render. Test windows
// subscribe to the per-frame broadcasts and a child notifies its parent. The
// message trace and the decoded command stream each equal a golden file (written
// with QV_UPDATE_GOLDEN=1, then read by a person once).
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void ExpectGolden(const std::string& name, const std::string& actual) {
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QV_SOURCE_DIR names the source tree";
    const std::string path = std::string(source) + "/Tests/Engine/Frame/Golden/" + name + ".txt";
    const char* update = getenv("QV_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(path, actual)) << path;
    }
    std::string golden;
    ASSERT_TRUE(TestReadFile(path, &golden)) << "no golden file " << path;
    EXPECT_EQ(golden, actual) << "differs from " << path;
}

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return std::string(text) + "\n";
}

std::string s_trace;

// The window: writes every broadcast with its record, and every notification.
int32_t WindowProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const std::string who = FrTestState::Name(hdr->frameId);
    switch (hdr->msgId) {
        case FRAME_MSG_UPDATE: {
            const FrameMsgUpdate* m = (const FrameMsgUpdate*)msg;
            s_trace += Line("%s update smoothed=%.6f raw=%.6f param=%s", who.c_str(), m->smoothedElapsed, m->rawElapsed,
                            m->param ? "set" : "null");
            // The child tells its parent once a frame.
            const uint32_t child = FrameGetUserValue(hdr->frameId);
            if (child)
                FrameNotifyParent(child, FRAME_NOTIFY_EX, nullptr, nullptr);
            break;
        }
        case FRAME_MSG_TICK: {
            const FrameMsgTick* m = (const FrameMsgTick*)msg;
            s_trace += Line("%s tick smoothed=%.6f raw=%.6f", who.c_str(), m->smoothedElapsed, m->rawElapsed);
            break;
        }
        case FRAME_MSG_RENDERED:
            s_trace += Line("%s rendered elapsed=%.6f", who.c_str(), ((const FrameMsgRendered*)msg)->renderElapsed);
            break;
        case FRAME_MSG_FRAME_END:
            s_trace += Line("%s frame end", who.c_str());
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            s_trace += Line("%s notified by %s code=%d id=%u", who.c_str(), FrTestState::Name(n->childId).c_str(),
                            n->childCode, n->notifyId);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t ChildProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_SELF) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        s_trace += Line("%s notifies id=%u", FrTestState::Name(hdr->frameId).c_str(), n->notifyId);
    }
    return FrameDefProc(hdr, msg, result);
}

} // namespace

class FrEndToEndTest : public FrameTest {
protected:
    void SetUp() override {
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        FrameTest::SetUp();
    }
};

TEST_F(FrEndToEndTest, ThreeFramesGiveTheGoldenTraceAndCommands) {
    s_trace.clear();
    const uint32_t first = FrameCreate(0, 0, 1, WindowProc, nullptr, nullptr);
    const uint32_t second = FrameCreate(0, 0, 2, WindowProc, nullptr, nullptr);
    const uint32_t child = FrameCreate(first, 0, 7, ChildProc, nullptr, nullptr);
    FrTestState::s_names = {{first, "first"}, {second, "second"}, {child, "child"}};
    FrameSetUserValue(first, child);
    for (uint32_t window : {first, second})
        for (uint32_t id : {FRAME_MSG_UPDATE, FRAME_MSG_TICK, FRAME_MSG_RENDERED, FRAME_MSG_FRAME_END})
            FrameSubscribe(window, id);

    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    s_trace.clear(); // the creation notifications named the frames by id
    Size(800, 600);
    for (int frame = 0; frame < 3; ++frame) {
        s_trace += Line("-- frame %d", frame);
        Tick(16);
        Render();
    }
    ExpectGolden("EndToEndTrace", s_trace);

    std::string commands;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    ExpectGolden("EndToEndCommands", commands);
}
