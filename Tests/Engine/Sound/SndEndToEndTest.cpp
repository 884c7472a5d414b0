// End to end: ten seconds of 16 ms frames on the hand-driven clock with the recording
// device: the listener walks and turns, 2-D and 3-D sounds start with and without a
// radius, volumes and the focus change, a setting re-creates the device, an explicit
// re-creation, and the shutdown. The device's calls, frame by frame with what the
// script did in between, equal a golden text (written with QV_UPDATE_GOLDEN=1, then
// read by a person once). Runs of identical frames are folded into one line.
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstdlib>

namespace {

using SndEndToEndTest = SndDeviceTest;

class FrameLog {
public:
    // One frame's calls; identical consecutive frames share a line.
    void Frame(int frame, const std::string& calls) {
        std::string line;
        for (size_t start = 0; start < calls.size();) {
            size_t end = calls.find('\n', start);
            line += (line.empty() ? "" : "; ") + calls.substr(start, end - start);
            start = end + 1;
        }
        if (m_open && line == m_line) {
            m_last = frame;
            return;
        }
        Flush();
        m_open = true;
        m_first = m_last = frame;
        m_line = line;
    }
    void Note(const std::string& text) {
        Flush();
        m_text += "> " + text + "\n";
    }
    void Calls(const std::string& calls) {
        Flush();
        m_text += calls;
    }
    std::string Text() {
        Flush();
        return m_text;
    }

private:
    void Flush() {
        if (!m_open)
            return;
        char head[32];
        if (m_first == m_last)
            snprintf(head, sizeof(head), "frame %d: ", m_first);
        else
            snprintf(head, sizeof(head), "frames %d-%d: ", m_first, m_last);
        m_text += head + m_line + "\n";
        m_open = false;
    }

    std::string m_text;
    std::string m_line;
    bool m_open = false;
    int m_first = 0, m_last = 0;
};

std::string Describe(const SndObservedCall* call) {
    std::string name(call->name, call->name + std::char_traits<char16_t>::length(call->name));
    char text[256];
    snprintf(text, sizeof(text), "cache play \"%s\" flags 0x%x info 0x%x at (%g, %g, %g) radius %g%s", name.c_str(),
             call->flags, call->info.flags, call->info.position[0], call->info.position[1], call->info.position[2],
             call->info.radius, call->handle ? "" : ", no handle");
    return text;
}

void ExpectGolden(const std::string& name, const std::string& actual) {
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QV_SOURCE_DIR names the source tree";
    const std::string path = std::string(source) + "/Tests/Engine/Sound/Golden/" + name;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(path, actual)) << path;
    }
    std::string golden;
    ASSERT_TRUE(TestReadFile(path, &golden)) << "no golden file " << path;
    EXPECT_EQ(golden, actual) << "differs from " << path;
}

TEST_F(SndEndToEndTest, TenSecondsOfFramesGiveTheGoldenDeviceLog) {
    PlatWindowResetModel();
    uint32_t window = PlatWindowCreate(u"Veldrun", u"Veldrun", false);
    ASSERT_NE(window, 0u);
    m_device.voices2d = 32;
    m_device.voices3d = 24;
    m_device.eax = 2;
    FrameLog log;

    SndSetWindow(window);
    // DirectSound with software voices: the listener commits every 100 ms when touched.
    SndSetDeviceChoice(SND_OUTPUT_DSOUND);
    log.Note("SndInit, device choice 2, software voices");
    SndInit(1);
    log.Calls(m_device.Take());
    EXPECT_EQ(SndGetWindow(), window);

    std::vector<HSound> handles;
    unsigned observed = 0;
    auto act = [&](const std::string& what, auto&& fn) {
        log.Note(what);
        fn();
        log.Calls(m_device.Take());
        for (; observed < SndObserverCount(); ++observed) {
            const SndObservedCall* call = SndObserverGet(observed);
            if (call->kind == SND_OBSERVED_PLAY)
                log.Note(Describe(call));
        }
    };

    for (int frame = 0; frame < 600; ++frame) {
        // Walk 2 units a frame along x, turning 0.01 radians a frame.
        const float angle = 0.01f * (float)frame;
        const float position[3] = {2.0f * (float)frame, 0.0f, 0.0f};
        const float facing[3] = {std::sin(angle), std::cos(angle), 0.0f};
        SndSetListener(position, facing);
        const float at[3] = {position[0] + 100.0f, 50.0f, 0.0f};
        switch (frame) {
            case 10:
                act("SndPlay click, 2-D, type 2", [&] { handles.push_back(SndPlay(u"Ui\\Click.mp3", 2)); });
                break;
            case 20:
                act("SndPlay3d wind, 0x811, default radius",
                    [&] { handles.push_back(SndPlay3d(u"Amb\\Wind.mp3", 0x811, at, 0.0f)); });
                break;
            case 30:
                act("SndPlay3d hit, type 1, radius 250",
                    [&] { handles.push_back(SndPlay3d(u"Sfx\\Hit.mp3", 1, at, 250.0f)); });
                break;
            case 40:
                act("SndPlay3d with pan (reported), plays as panned 2-D", [&] {
                    AssertCapture capture;
                    handles.push_back(SndPlay3d(u"Sfx\\Pan.mp3", SND_FLAG_PAN, at, 0.0f));
                    EXPECT_TRUE(capture.Saw("! (flags & NOT_ALLOWED)"));
                });
                break;
            case 50:
                act("SndPlay fire and forget",
                    [&] { EXPECT_EQ(SndPlay(u"Sfx\\Shot.mp3", SND_FLAG_NO_HANDLE | 1), nullptr); });
                break;
            case 100:
                act("SndSetVolume type 1 to 0.5", [] { SndSetVolume(1, 0.5f); });
                break;
            case 150:
                act("SndSetFocus 0", [] { SndSetFocus(0); });
                break;
            case 200:
                act("SndSetFocus 1", [] { SndSetFocus(1); });
                break;
            case 250:
                act("SndSetTypeScale type 0 to 0.3 over 500 ms", [] { SndSetTypeScale(0, 0.3f, 500); });
                break;
            case 300:
                act("SndSetHardwareVoices 1 (re-creates the device)", [] { SndSetHardwareVoices(1); });
                break;
            case 350:
                act("SndSelectPreset 4", [] { SndSelectPreset(4); });
                break;
            case 450:
                act("SndReinit", [] { SndReinit(); });
                break;
            case 500:
                act("SndStopAll 500 ms", [] { SndStopAll(500); });
                break;
        }
        SndUpdate();
        log.Frame(frame, m_device.Take());
        TestTickClock::s_tick += 16;
    }
    for (HSound h : handles) {
        EXPECT_FALSE(SndIsActive(h)) << "every sound ended with the re-creation";
        HandleClose(h);
    }
    act("SndShutdown", [] { SndShutdown(); });
    EXPECT_TRUE(SndIsOff());
    ExpectGolden("SndEndToEnd.txt", log.Text());
    PlatWindowResetModel();
}

} // namespace
