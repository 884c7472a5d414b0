// Sounds on the recording device: the global cap and stealing, category caps, range
// and channel rules at start, the voice manager's choice of the nearest looping 3-D
// sounds, the attenuation rule with focus and category volumes, and envelopes driving
// the device.
#include "Engine/Sound/SndLocal.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Fixtures/ProfileTextWriter.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace SndSoundTestLocal {

namespace {

// Plays sounds through the real sound system onto the recording device and checks what reached
// that device. Play, Play3d and PlayInfo each put their handle in m_handles, which TearDown
// empties before the base fixture resets sound, so the leak counts it then reads must be zero.
// Time moves only through Frame, which steps the hand-driven clock and then runs one update. Of
// and BufferOf lead from a handle to its sound and on to the device buffer, where volume,
// frequency and references can be read.
class SndSoundTest : public SndDeviceTest {
protected:
    void TearDown() override {
        for (HSound h : m_handles)
            HandleCloseSafe(h);
        SndDeviceTest::TearDown();
        EXPECT_EQ(SndSoundsLive(), 0u);
        EXPECT_EQ(SndCacheEntriesLive(), 0u);
    }
    void Categories(const std::string& text) { SndCategoryLoad(ProfileTextWrite("Category.ini", text).c_str()); }
    HSound Play(const char16_t* name, uint32_t flags) {
        m_handles.push_back(SndPlay(name, flags));
        return m_handles.back();
    }
    HSound Play3d(const char16_t* name, uint32_t flags, float x) {
        const float at[3] = {x, 0.0f, 0.0f};
        m_handles.push_back(SndPlay3d(name, flags, at, 0.0f));
        return m_handles.back();
    }
    // A frame of ms with the listener at x.
    void Frame(uint32_t ms, float x = 0.0f) {
        // The clock must move first: the device advances its playing buffers at the listener
        // commit, by the time passed since the previous commit.
        Advance(ms);
        const float at[3] = {x, 0.0f, 0.0f};
        const float facing[3] = {0.0f, 1.0f, 0.0f};
        SndSetListener(at, facing);
        SndUpdate();
    }
    static CSoundImp* Of(HSound h) {
        CSoundHandle* handle = SndHandleGet(h);
        return handle ? handle->m_sound : nullptr;
    }
    // Null when the handle has no sound or the sound has no buffer on the device. The pointer goes
    // into a std::map, so it stays good while other buffers come and go, until this one's last
    // release.
    SndTestDevice::Buffer* BufferOf(HSound h) {
        CSoundImp* s = Of(h);
        return s ? m_device.Find(SndSoundGetDeviceSound(s)) : nullptr;
    }
    // A sound played straight through the cache with an info of the test's own.
    CSoundImp* PlayInfo(const char16_t* name, const SndInfo& info) {
        HSound h = (HSound)HandleCreate(new CSoundHandle, "HSound", SND_HANDLE_KEY, nullptr, nullptr);
        m_handles.push_back(h);
        // SndCachePlay takes a pointer it may write through, so the caller's info is kept out of
        // its reach.
        SndInfo copy = info;
        SndCachePlay(name, h, &copy);
        return Of(h);
    }

    std::vector<HSound> m_handles;
};

TEST_F(SndSoundTest, PriorityClassesRankLoopsAboveTypes) {
    // Looping outranks type, and the priority flag lifts type 1 from class 1 to 2. Types 2 to 4
    // rank one above their number, while 5 falls back to the lowest class.
    struct Case {
        uint32_t flags;
        unsigned cls;
    } cases[] = {
        {SND_FLAG_LOOPING | 1, 6},  {4, 5}, {3, 4}, {2, 3}, {SND_FLAG_PRIORITY, 2},
        {SND_FLAG_PRIORITY | 1, 2}, {1, 1}, {0, 0}, {5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndSoundPriorityClass(c.flags), c.cls) << std::hex << c.flags;
}

TEST_F(SndSoundTest, AFullQueueLetsAMoreImportantSoundStealTheLeastImportant) {
    // Category limits far above 256 leave the global cap as the only rule that can refuse or
    // steal.
    Categories("[default]\r\nMinSounds=1000\r\nMaxSounds=1000\r\n");
    Start();
    // A new sound joins the queue before it starts: with 255 alive it is the 256th.
    HSound low = Play(u"low.mp3", 0);
    // One low and 254 mid sounds make 255. The important one (class 3) then evicts low (class 0);
    // the last newcomer, class 0 again, finds only classes 1 and 3 and loses.
    for (int i = 0; i < 254; ++i)
        Play(u"mid.mp3", 1);
    ASSERT_TRUE(SndIsActive(low));
    HSound important = Play(u"important.mp3", 2);
    EXPECT_TRUE(SndIsActive(important));
    EXPECT_FALSE(SndIsActive(low)) << "stolen: its handle reports inactive";
    HSound another = Play(u"another.mp3", 0);
    EXPECT_FALSE(SndIsActive(another)) << "ranks lowest of all: not started";
    EXPECT_EQ(SndSoundsLive(), 255u);
}

TEST_F(SndSoundTest, StartRulesForCategoriesRangeAndChannels) {
    Categories("[default]\r\nMinSounds=2\r\nMaxSounds=2\r\n");
    const SndWaveFormat stereo = {1, 2, 22050, 88200, 4, 16, 0};
    SndSeamDefineSource(u"stereo.mp3", &stereo, 8820);
    Start();
    HSound a = Play(u"a.mp3", 1);
    HSound b = Play(u"b.mp3", 1);
    HSound c = Play(u"c.mp3", 1);
    EXPECT_TRUE(SndIsActive(a));
    EXPECT_TRUE(SndIsActive(b));
    EXPECT_FALSE(SndIsActive(c)) << "the category allows two";
    HandleClose(a);
    HandleClose(b);
    // Both handles are closed already, and TearDown would close them again if they stayed listed.
    m_handles.clear();
    // Frees the category's two places, so that the cap cannot be what refuses the far sound below.
    SndStopAll(0);

    HSound far = Play3d(u"far.mp3", 1, 19200.0f);
    EXPECT_FALSE(SndIsActive(far)) << "at the edge of the audible range";
    HSound near = Play3d(u"near.mp3", 1, 19199.0f);
    EXPECT_TRUE(SndIsActive(near));
    HSound wide = Play3d(u"stereo.mp3", 1, 100.0f);
    ASSERT_TRUE(SndIsActive(wide));
    EXPECT_EQ(SndSoundGetInfo(Of(wide))->flags & (SND_FLAG_3D | SND_FLAG_MOVABLE), 0u) << "plays as 2-D";
    const std::string calls = m_device.Take();
    // Buffers are numbered in order of creation, and stereo.mp3 is the sixth file played in this
    // test.
    EXPECT_NE(calls.find("Play(6, 0x20040001, -193)"), std::string::npos) << calls;
}

TEST_F(SndSoundTest, TheVoiceManagerPlaysTheNearestLoopsOfACategory) {
    Categories("[default]\r\nMinSounds=2\r\nMaxSounds=2\r\n");
    Start();
    std::vector<HSound> loops;
    for (float x : {10.0f, 20.0f, 30.0f, 40.0f, 50.0f})
        loops.push_back(Play3d(u"loop.mp3", SND_FLAG_LOOPING | SND_FLAG_MOVABLE, x));
    // Unlike the one-shots of the test above, loops beyond the category's two are not refused: all
    // five are alive but silent.
    for (HSound h : loops) {
        ASSERT_TRUE(SndIsActive(h));
        EXPECT_TRUE(SndSoundIsCulled(Of(h))) << "waits for the voice manager";
    }
    Frame(100);
    auto playing = [&] {
        std::string which;
        // P means not culled and holding a device buffer; a question mark would show a sound
        // chosen without one.
        for (size_t i = 0; i < loops.size(); ++i)
            which += SndSoundIsCulled(Of(loops[i])) ? '-' : (BufferOf(loops[i]) ? 'P' : '?');
        return which;
    };
    EXPECT_EQ(playing(), "PP---");
    // From 60 the distances are 50, 40, 30, 20 and 10, so the last two loops win.
    Frame(100, 60.0f);
    EXPECT_EQ(playing(), "---PP") << "the listener walked past: the voices swap at the commit";
    Frame(100, 60.0f);
    EXPECT_EQ(playing(), "---PP");
}

TEST_F(SndSoundTest, FocusAndCategoryVolumesReachTheDevice) {
    Categories("[default]\r\nVolume=150\r\n[loud]\r\nVolume=2147483647\r\n");
    Start();
    HSound a = Play(u"a.mp3", 0);
    ASSERT_NE(BufferOf(a), nullptr);
    EXPECT_EQ(BufferOf(a)->volume, -43) << "-193 lifted by the category's 150";
    SndSetFocus(0);
    EXPECT_EQ(BufferOf(a)->volume, -10000);
    SndSetBackgroundSound(1);
    // Focus is set again so that the volume is worked out anew under the background setting.
    SndSetFocus(0);
    EXPECT_EQ(BufferOf(a)->volume, -43) << "background sound keeps it";
    SndSetBackgroundSound(0);
    SndSetFocus(1);
    EXPECT_EQ(BufferOf(a)->volume, -43);

    SndInfo info;
    info.flags = SND_FLAG_CATEGORY;
    info.category = (int32_t)SndCategoryId("loud");
    CSoundImp* loud = PlayInfo(u"loud.mp3", info);
    ASSERT_NE(loud, nullptr);
    EXPECT_EQ(SndSoundGetInfo(loud)->attenuation, 0) << "clamped like 100,000: full volume";
}

TEST_F(SndSoundTest, EnvelopesDriveVolumeAndFrequencyUntilTheirLastKey) {
    Start();
    SndInfo info;
    info.flags = SND_FLAG_LOOPING | SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_PITCH_ENVELOPE;
    // Keys are a value and a time in ms. Halfway, at 500 ms, volume is -5000 on top of the usual
    // -193, and pitch is 0.75.
    SndEnvelopeAddKey(&info.volumeEnvelope, -10000, 0);
    SndEnvelopeAddKey(&info.volumeEnvelope, 0, 1000);
    SndEnvelopeAddKey(&info.pitchEnvelope, 1.0f, 0);
    SndEnvelopeAddKey(&info.pitchEnvelope, 0.5f, 1000);
    CSoundImp* s = PlayInfo(u"env.mp3", info);
    ASSERT_NE(s, nullptr);
    SndTestDevice::Buffer* b = m_device.Find(SndSoundGetDeviceSound(s));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->volume, -10000) << "the envelope's value at 0 ms";
    Frame(0); // the first update sets the frame clock
    Frame(500);
    EXPECT_EQ(SndSoundGetInfo(s)->volumeOffset, -5000);
    EXPECT_EQ(b->volume, -5193);
    EXPECT_EQ(b->frequency, 16537u) << "22,050 x 0.75 = 16,537.5, truncated";
    // The steps reach 699, 898 and then 1097 ms, so only the third passes the last key at 1000.
    Frame(199);
    Frame(199);
    EXPECT_NE(SndSoundGetInfo(s)->flags & SND_FLAG_VOLUME_ENVELOPE, 0u);
    Frame(199);
    EXPECT_EQ(SndSoundGetInfo(s)->flags & (SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_PITCH_ENVELOPE), 0u)
        << "cleared at the last key";
    EXPECT_EQ(b->volume, -193);
    EXPECT_EQ(b->frequency, 11025u);
    // Empties the log, so the search below sees only the next frame's calls.
    m_device.Take();
    Frame(199);
    EXPECT_EQ(m_device.Take().find("SetFrequency"), std::string::npos) << "left the envelope list";
}

TEST_F(SndSoundTest, OneShotsEndWhenTheirBufferStopsAndLoopsEndWithTheirHandle) {
    Start();
    HSound once = Play(u"once.mp3", 1); // one second of data
    HSound loop = Play(u"loop.mp3", SND_FLAG_LOOPING);
    // The device's clock moves only at listener commits, by the frame's elapsed time.
    Frame(0);
    // Each frame plays 4410 of the 44100 bytes, so the buffer stops at the tenth commit. The sound
    // still counts as active then, and the next update notices.
    for (int i = 0; i < 10; ++i)
        Frame(100);
    EXPECT_TRUE(SndIsActive(once));
    Frame(100);
    EXPECT_FALSE(SndIsActive(once)) << "the end check found it stopped";
    EXPECT_TRUE(SndIsActive(loop));
    HandleClose(loop);
    // The loop was the last handle added, so this drops the one just closed.
    m_handles.pop_back();
    EXPECT_EQ(SndSoundsLive(), 0u) << "a loop without its handle ends";
    EXPECT_EQ(SndCacheBytes(), 2u * 44100u) << "the cache keeps both decoded files";
    for (const auto& [id, buffer] : m_device.buffers)
        EXPECT_EQ(buffer.refs, 1) << "only the cache's own reference is left on buffer " << id;
}

TEST_F(SndSoundTest, TheSoundSystemsOwnMisuseIsFatal) {
    Start();
    HSound playing = Play(u"a.mp3", SND_FLAG_LOOPING);
    // The next check depends on this: the assertion fires only for a sound that already has a
    // buffer.
    ASSERT_NE(SndSoundGetDeviceSound(Of(playing)), 0u);
    EXPECT_ASSERT_DEATH(SndSoundStartScript(Of(playing), (HSndScriptCode)1), "!m_buffer");
    // The object is of the right class but is registered under the file key, so the key alone must
    // give it away. It is not in m_handles and has to be closed here.
    HSound wrongKind = (HSound)HandleCreate(new CSoundHandle, "HFile", HANDLE_KEY_FILE, nullptr, nullptr);
    EXPECT_ASSERT_DEATH(SndIsActive(wrongKind), "handle");
    HandleClose(wrongKind);
}

} // namespace

} // namespace SndSoundTestLocal
