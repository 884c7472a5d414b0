// End to end: ten seconds of 16 ms frames on the hand-driven clock with the recording
// device: the listener walks and turns, 2-D and 3-D sounds start with and without a
// radius, volumes and the focus change, a setting re-creates the device, an explicit
// re-creation, and the shutdown. The device's calls, frame by frame with what the
// script did in between, equal a golden text (written with QV_UPDATE_GOLDEN=1, then
// read by a person once). Runs of identical frames are folded into one line.
#include "Engine/Sound/SndCacheLocal.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Fixtures/ProfileTextWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstdlib>

namespace SndEndToEndTestLocal {

namespace {

using SndEndToEndTest = SndDeviceTest;

// Turns device calls into the golden text. A run of frames with the same calls stays pending in
// m_line, m_first and m_last until something else comes, and whatever is written next flushes it
// first, so the text keeps the order of events. A note between two equal frames therefore splits
// the run in two.
class FrameLog {
public:
    // One frame's calls; identical consecutive frames share a line.
    void Frame(int frame, const std::string& calls) {
        std::string line;
        // Joins the frame's calls into one line, so that two calls a and b become "a; b". Every
        // call must end in a newline, as the scan moves on by stepping past it. A frame with no
        // calls gives an empty line, which is folded like the others.
        for (size_t start = 0; start < calls.size();) {
            size_t end = calls.find('\n', start);
            line += (line.empty() ? "" : "; ") + calls.substr(start, end - start);
            start = end + 1;
        }
        // m_line keeps its text after a flush, so m_open has to be tested too; without it a frame
        // after a note would extend a run already written.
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

// When QV_UPDATE_GOLDEN starts with 1, the file is written first, then read back and compared all
// the same, so an update run also checks the write. A failed assertion returns from this function
// only, and the caller goes on.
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
    // Index of the first observed call not yet noted. It lives outside act so that each step notes
    // only the plays that came since the last one.
    unsigned observed = 0;
    // Runs one step of the script and logs it in a fixed order: the note, the device calls made
    // during the step itself, then the plays seen by the observer. Calls made later by SndUpdate
    // go to the frame's own line.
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

    // 600 frames of 16 ms are 9.6 s of clock time. Listener and script depend on the frame number
    // alone, so each run repeats exactly.
    for (int frame = 0; frame < 600; ++frame) {
        // Walk 2 units a frame along x, turning 0.01 radians a frame.
        const float angle = 0.01f * (float)frame;
        const float position[3] = {2.0f * (float)frame, 0.0f, 0.0f};
        const float facing[3] = {std::sin(angle), std::cos(angle), 0.0f};
        SndSetListener(position, facing);
        // Sounds are placed from where the listener stands in this frame, 100 units along x and 50
        // along y. That is about 112 units away, inside the radius of 250 that the hit gets.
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
                    // The flag is reported by an assert, which the capture holds so that the test
                    // goes on and the sound still plays.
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
                // 500 ms take about 32 frames (500 / 16 = 31.25), so the change has time to finish
                // before the device is re-created at frame 300.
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
        // The order shapes the golden text: listener, script step, update, then the clock. What
        // SndUpdate does for a step is logged in the same frame, and each frame sees a tick 16 ms
        // after the one before.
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

// ---- sixty seconds on the mute device -------------------------------------------------------

std::string s_events;
// The event hook is a plain function that is not told the frame, so the number reaches it through
// this global, which is also the loop counter of the test. Events after the loop carry 3750.
int s_frame;

void OnSoundEvent(const char* what, const CSoundImp* sound) {
    const SndInfo* info = SndSoundGetInfo(sound);
    const char16_t* wide = SndSoundGetSource(sound)->GetName();
    std::string name(wide, wide + std::char_traits<char16_t>::length(wide));
    char line[192];
    snprintf(line, sizeof(line), "%d %s %s 0x%x att %d at (%g, %g)\n", s_frame, what, name.c_str(), info->flags,
             info->attenuation, info->position[0], info->position[1]);
    s_events += line;
}

// Four categories, 300 sounds of them over 60 s of 16 ms frames while the listener
// walks a square: one-shots and loops, 2-D and 3-D, some with envelopes. The events of
// the sounds (started, culled, revived, refused, stolen, ended) equal a golden text;
// at the end every sound, source and mute buffer is gone.
TEST_F(SndEndToEndTest, SixtySecondsOfSoundsOnTheMuteDevice) {
    SndCategoryLoad(ProfileTextWrite("Category.ini", "[default]\r\nMinSounds=4\r\nMaxSounds=8\r\n"
                                                     "[amb]\r\nMinSounds=2\r\nMaxSounds=3\r\nVolume=-500\r\n"
                                                     "[fx]\r\nMinSounds=3\r\nMaxSounds=6\r\nSoundType=1\r\n"
                                                     "[ui]\r\nMinSounds=2\r\nMaxSounds=2\r\nSoundType=2\r\n")
                        .c_str());
    const SndWaveFormat stereo = {1, 2, 22050, 88200, 4, 16, 0};
    SndSeamDefineSource(u"Ui\\Click.mp3", &stereo, 17640); // 0.2 s
    const SndWaveFormat mono = {1, 1, 22050, 44100, 2, 16, 0};
    // 88200 bytes at 44,100 a second are 2 s, so the wind has to loop to last until its handle is
    // closed.
    SndSeamDefineSource(u"Amb\\Wind.mp3", &mono, 88200);
    SndSetDeviceHookForTests([](SoundDevice*) { return SndMuteDevice(); });
    SndSetDeviceChoice(SND_OUTPUT_MUTE);
    SndInit(1);
    ASSERT_EQ(SndGetDevice(), SndMuteDevice());
    s_events.clear();
    SndSetSoundEventHookForTests(OnSoundEvent);

    const uint32_t categories[4] = {SND_CATEGORY_DEFAULT, SndCategoryId("amb"), SndCategoryId("fx"),
                                    SndCategoryId("ui")};
    const char16_t* names[4] = {u"Sfx\\Step.mp3", u"Amb\\Wind.mp3", u"Sfx\\Hit.mp3", u"Ui\\Click.mp3"};
    std::vector<HSound> handles;
    // A fixed seed gives the same script on every run. The high bits are used because the low bits
    // of such a generator repeat after a few steps. A call to next that is added, removed or moved
    // shifts the later draws, and the golden text with them.
    uint32_t random = 12345;
    auto next = [&random](uint32_t n) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % n;
    };
    int played = 0;
    for (s_frame = 0; s_frame < 3750; ++s_frame) {
        // The listener walks a square of 2,000 units, 1 unit a frame.
        const int leg = (s_frame / 2000) % 4, along = s_frame % 2000;
        // One row for each side of the square: frame 2500 gives leg 1 and along 500, so (2000,
        // 500).
        const float walk[4][2] = {
            {(float)along, 0}, {2000, (float)along}, {2000.0f - along, 2000}, {0, 2000.0f - along}};
        const float position[3] = {walk[leg][0], walk[leg][1], 0.0f};
        const float facing[3] = {0.0f, 1.0f, 0.0f};
        SndSetListener(position, facing);
        // One sound every 12 frames, so the last of the 300 starts at frame 299 * 12 = 3588, with
        // 161 frames, about 2.6 s, left after it.
        if (s_frame % 12 == 0 && played < 300) {
            ++played;
            unsigned kind = next(4);
            SndInfo info;
            info.flags = SND_FLAG_CATEGORY;
            info.category = (int32_t)categories[kind];
            if (kind == 1)
                info.flags |= SND_FLAG_LOOPING;
            // The click, kind 3, stays 2-D, and for it the && stops before next(2), so it draws
            // fewer numbers. The offsets below run from -2000 to 1999 around the listener.
            if (kind != 3 && next(2)) {
                info.flags |= SND_FLAG_3D | SND_FLAG_MOVABLE;
                info.position[0] = position[0] + (float)next(4000) - 2000.0f;
                info.position[1] = position[1] + (float)next(4000) - 2000.0f;
            }
            if (next(3) == 0) {
                info.flags |= SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_PITCH_ENVELOPE;
                SndEnvelopeAddKey(&info.volumeEnvelope, -3000, 0);
                SndEnvelopeAddKey(&info.volumeEnvelope, 0, 400 + next(800));
                SndEnvelopeAddKey(&info.pitchEnvelope, 0.8f, 0);
                SndEnvelopeAddKey(&info.pitchEnvelope, 1.2f, 600);
            }
            HSound h = (HSound)HandleCreate(new CSoundHandle, "HSound", SND_HANDLE_KEY, nullptr, nullptr);
            SndCachePlay(names[kind], h, &info);
            // Loops run until a later frame stops them; one-shots are let go at once.
            if (kind == 1)
                handles.push_back(h);
            else
                HandleClose(h);
        }
        // Runs at frames 599, 1199 and so on up to 3599, six times in all, and lets go of the
        // oldest loop still held.
        if (s_frame % 600 == 599 && !handles.empty()) {
            HandleClose(handles.front());
            handles.erase(handles.begin());
        }
        SndUpdate();
        TestTickClock::s_tick += 16;
    }
    for (HSound h : handles)
        HandleClose(h);
    s_events += "> handles closed\n";
    // The hook stays set through the shutdown so that sounds ended by it still reach s_events. The
    // live counts are read afterwards, when nothing may be left.
    SndShutdown();
    SndSetSoundEventHookForTests(nullptr);
    EXPECT_EQ(SndSoundsLive(), 0u);
    EXPECT_EQ(SndCacheEntriesLive(), 0u);
    EXPECT_EQ(MuteDevLiveBuffers(), 0u);
    EXPECT_TRUE(SndSoundsCheckEmpty());
    ExpectGolden("SndMuteEndToEnd.txt", s_events);
}

} // namespace

} // namespace SndEndToEndTestLocal
