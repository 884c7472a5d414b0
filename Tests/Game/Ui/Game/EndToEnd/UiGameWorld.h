// UiGameWorld: the Game frame over loopback drawing the world, for the end-to-end runs
// of the game view and the windows it opens: a fresh graphics back end (id table, view
// snapshots, lights), the Direct3D 9 stand-in's device behind the recording entry at the
// run's size, the real game view with placeholders for the heads-up windows, the sound
// observer, and the steps of the game's loop one frame at a time on a fixed clock.
#pragma once

#include "Tests/Game/Ui/Game/EndToEnd/UiGameDrawn.h"
#include "Tests/Game/Ui/Game/EndToEnd/UiGameLoopback.h"

#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Engine/Sound/Sound.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"
#include "Tests/Fixtures/AgentTrace.h"
#include "Tests/Fixtures/GmPlaceholderFrames.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Game/Ui/Game/GmCamTestSupport.h"

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace UiGameLoopback {

inline std::u16string Path(uint32_t id) {
    char16_t path[8];
    FileIdToPath(path, id);
    return path;
}

// Stores the bytes as the file id in the default archive.
inline void WriteArchiveFile(uint32_t id, const void* bytes, size_t count) {
    uint32_t error = 0;
    HFile file = FileOpen(Path(id).c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, bytes, (uint32_t)count);
    HandleClose(file);
}

// The agents' messages of one line of the agent trace format.
inline PeerMsg Agents(const std::string& line) {
    std::vector<AgentTraceStep> steps;
    std::string error;
    EXPECT_TRUE(AgentTraceParse(line + "\n", &steps, &error)) << error;
    return steps.empty() ? PeerMsg{} : AgentTracePeerMsg(steps[0]);
}

class UiGameWorldTest : public UiGameLoopbackTest {
protected:
    static constexpr uint32_t kFrameMs = 16;

    void SetUp() override {
        // A fresh back end, id table, view snapshots and lights: the pictures and the
        // commands do not depend on the suites before.
        GrViewShutdown();
        GrTransformStartup();
        GrLightStartup();
        dx9test::StartCoreBackEnd("minimal");
        UiGameLoopbackTest::SetUp();
        if (HasFatalFailure())
            return;
        // The camera as the start-up builds it.
        GmCamTestStartFresh();
        // The water's waves and scrolls and the wind's clock are the process's, never
        // reset by a map: an earlier world of the process would have moved them on.
        MapWaterResetStatics();
        EnvResetWindClock();
        GmPlaceholderFrames::Reset();
        GmViewSeamsReset();
        GmViewGetSeams()->childProc = GmPlaceholderFrames::ChildProc;
        // Only the pictures' frames are read: the others are drawn but not filled in.
        PlatD3d9SetBackBufferFillForTests(false);
        SndObserverStart();
    }
    void TearDown() override {
        SndObserverStop();
        PlatD3d9SetBackBufferFillForTests(true);
        UiGameLoopbackTest::TearDown();
        AfterGame();
        AvSeamSetFactories(nullptr);
        GmViewSeamsReset();
        GmPlaceholderFrames::Reset();
        if (m_device)
            HandleClose(m_device);
        GrRecordingUninstall();
        dx9test::EndCoreBackEnd();
    }
    // What a run releases once the Game frame has gone, before the device.
    virtual void AfterGame() {}

    // The Direct3D 9 stand-in's device behind the recording entry, at the run's size.
    HGrDevice MakeDevice(uint32_t width, uint32_t height) {
        m_device = UiGameDrawnDevice(width, height);
        return m_device;
    }
    // An event to the game context's handlers, as its step hands them on.
    void Dispatch(unsigned id, const void* data, uint32_t bytes) {
        EvtDispatchCall(&m_context->handlers, EVENT_MODE_LIVE, id, bytes, data, nullptr);
    }
    // One frame of the game's loop: the context's step delivers the network's messages,
    // the frame time and the render. This run has no root frame: until the game view is
    // up, the test flushes the connection's queue as the root's upkeep would; in the
    // world the view alone steps it.
    void Frame() {
        OnGame([&] {
            if (!FrameGetChild(s_game, UI_GAME_CHILD_VIEW))
                GcFlushTick(0);
        });
        AdvanceMs(kFrameMs);
        EventPump(Now(), 1);
    }
    void Frames(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            Frame();
    }
    // Frames until the condition holds (at most `limit`).
    bool FramesUntil(const std::function<bool()>& done, unsigned limit = 2000) {
        return UiGameFramesUntil([this] { Frame(); }, [this](const std::function<void()>& call) { OnGame(call); }, done,
                                 limit);
    }
    // The decoded commands of every buffer since the last clear, without the residency
    // records: their words name the resource slots the process's earlier suites left taken.
    static std::string Commands() {
        return GrCmdDecodeRecorded();
    }
    std::string Lines() const {
        std::string text;
        for (const std::string& line : m_lines)
            text += line + "\n";
        return text;
    }

    HGrDevice m_device = nullptr;
};

} // namespace UiGameLoopback
