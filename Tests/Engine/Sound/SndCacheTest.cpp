// The sound file cache on the recording device: entries by name and device
// capabilities, decoded buffers shared through duplicates, which files stream, the
// play-once flag, missing files, eviction in order of disuse, one-shot loads skipped
// and taken up again, the statistics, and the shutdown. The decode thread's scheduler
// runs by hand, so every load is deterministic.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndThreadLocal.h"
#include "Tests/Engine/Sound/SndMp3Files.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Fixtures/ProfileTextWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SndCacheTestLocal {

namespace {

// Fixture for cache tests that play real files on the recording device. A test writes its files,
// calls Start, plays, and then drives both the clock and the decode scheduler itself through Load,
// AwaitDecode and Frame. Handles made by Play and Play3d are kept in m_handles and closed at the
// end, so tests stop sounds but don't close them.
class SndCacheTest : public SndDeviceTest {
protected:
    void SetUp() override {
        SndDeviceTest::SetUp();
        SndSeamUseSources(false);
        // Set before any test calls Start, so decoding happens just when a test steps it.
        SndDecodeSetManualForTests(true);
    }
    void TearDown() override {
        // Handles are closed before the base teardown. The checks for leftover entries and tasks
        // come last, when nothing should hold a sound any more.
        for (HSound h : m_handles)
            HandleCloseSafe(h);
        SndDeviceTest::TearDown();
        SndDecodeSetManualForTests(false);
        SndCacheSetMemoryForTests(0);
        EXPECT_EQ(SndCacheEntriesLive(), 0u);
        EXPECT_EQ(SndDecodeTasksLive(), 0u);
    }
    HSound Play(const std::u16string& name, uint32_t flags) {
        m_handles.push_back(SndPlay(name.c_str(), flags));
        return m_handles.back();
    }
    HSound Play3d(const std::u16string& name, uint32_t flags) {
        const float at[3] = {10.0f, 0.0f, 0.0f};
        m_handles.push_back(SndPlay3d(name.c_str(), flags, at, 0.0f));
        return m_handles.back();
    }
    // Frames, with the decode steps in between, until no sound waits for its file (the
    // disk reads complete on the I/O threads).
    void Load() {
        // Bounded so that a lost read fails the test instead of hanging it. A frame is run before
        // the first check, so even a call with nothing pending moves the clock on by 16 ms.
        for (int frame = 0; frame < 2000; ++frame) {
            // Steps the scheduler until it reports no further work. The cap ends the loop when a
            // task keeps asking for another turn while the test clock stands still.
            for (int i = 0; i < 10000 && SndDecodeStepForTests() != OS_INFINITE; ++i) {
            }
            Frame(16);
            if (!SndCachePendingCount())
                return;
            // Real time, unlike Advance: the I/O threads need it to finish their reads.
            ExeSleep(1);
        }
        // Does not end the test by itself; the caller's own assertions run next.
        ADD_FAILURE() << "sounds still wait for their files";
    }
    // Frames without decoding until the file is read and its decode queued.
    void AwaitDecode() {
        // Leaves out the decode steps on purpose, so the queued decode stays counted. It returns
        // quietly when the frames run out, so the caller has to check the statistic.
        for (int frame = 0; frame < 2000 && !SndGetStat(SND_STAT_DECODES); ++frame) {
            Frame(16);
            ExeSleep(1);
        }
    }
    void Frame(uint32_t ms) {
        // The clock moves first, so the update already sees the new time.
        Advance(ms);
        SndUpdate();
    }
    static CSoundImp* Of(HSound h) {
        // Null both for a handle that no longer resolves and for one whose sound has ended or
        // never existed. Tests assert on it before they use the entry or the device sound.
        CSoundHandle* handle = SndHandleGet(h);
        return handle ? handle->m_sound : nullptr;
    }
    static CSndCacheImp* EntryOf(HSound h) { return Of(h) ? SndSoundGetSource(Of(h)) : nullptr; }
    unsigned Count(const std::string& calls, const std::string& what) {
        unsigned n = 0;
        // Matches plain substrings, so "ReleaseSound" also counts "ReleaseSound(2)"; put the id in
        // the text to count one buffer.
        for (size_t at = calls.find(what); at != std::string::npos; at = calls.find(what, at + 1))
            ++n;
        return n;
    }

    std::vector<HSound> m_handles;
};

TEST_F(SndCacheTest, CapabilitiesMakeEntriesAndPlaysShareTheDecodedBuffer) {
    const std::u16string name = SndWriteSoundFile("door.mp3", SndMp3Frames(20, false));
    Start();
    HSound flat = Play(name, 1);
    HSound spatial = Play3d(name, 1);
    EXPECT_EQ(SndCacheEntriesLive(), 2u) << "2-D and 3-D are two entries";
    Load();
    // Needed before the comparison: EntryOf gives null for a missing sound, and two nulls would
    // say nothing about the entries.
    ASSERT_TRUE(Of(flat) && Of(spatial));
    EXPECT_NE(EntryOf(flat), EntryOf(spatial));
    SndStopAll(0);
    // Empties the call log, so the counts below cover the two repeat plays alone.
    m_device.Take();

    // Twice 2-D: the one entry's buffer, one duplicate each.
    HSound again = Play(name, 1);
    HSound third = Play(name, 1);
    ASSERT_TRUE(Of(again) && Of(third));
    EXPECT_EQ(EntryOf(again), EntryOf(third));
    EXPECT_EQ(SndCacheEntriesLive(), 2u);
    const std::string calls = m_device.Take();
    EXPECT_EQ(Count(calls, "CreateSound"), 0u) << calls;
    EXPECT_EQ(Count(calls, "DuplicateSound"), 2u) << calls;
    // The recording device gives a duplicate the id of its original, which is why equal ids prove
    // a shared buffer.
    EXPECT_EQ(SndSoundGetDeviceSound(Of(again)), SndSoundGetDeviceSound(Of(third))) << "duplicates of one buffer";
}

TEST_F(SndCacheTest, LargeFilesStreamUnlessTheyAreTrimmedLoops) {
    struct Case {
        const char* name;
        uint32_t bytes;
        uint32_t trim;
        uint32_t flags;
        bool streams;
    } cases[] = {
        {"large.mp3", 300 * 1024, 0, 1, true},
        {"small.mp3", 200 * 1024, 0, 1, false},
        {"trimmedloop.mp3", 300 * 1024, 576, 1 | SND_FLAG_LOOPING, false},
        {"trimmedonce.mp3", 300 * 1024, 576, 1, true},
    };
    Start();
    for (const Case& c : cases) {
        // The reference decode further down uses these bytes without the trim header, since the
        // trims are taken from the decoded PCM.
        std::vector<uint8_t> mp3 = SndMp3OfSize(c.bytes, false);
        std::vector<uint8_t> file = c.trim ? SndMp3WithAmp(mp3, c.trim, c.trim) : mp3;
        HSound h = Play(SndWriteSoundFile(c.name, file), c.flags);
        Load();
        ASSERT_TRUE(Of(h)) << c.name;
        CSndCacheImp* entry = EntryOf(h);
        EXPECT_EQ((entry->GetFlags() & SND_FLAG_STREAMING) != 0, c.streams) << c.name;
        SndWaveFormat format{};
        std::vector<uint8_t> pcm = SndMp3Reference(mp3, &format);
        SndTestDevice::Buffer* buffer = m_device.Find(SndSoundGetDeviceSound(Of(h)));
        ASSERT_TRUE(buffer) << c.name;
        // A streamed sound gets a ring whose size does not depend on the file. A whole sound gets
        // its PCM less both trims: 576 mono samples of 2 bytes at two ends are 2304 bytes.
        uint32_t expected =
            c.streams ? Mp3GetFrameBytes(44100, 1, 2) * SND_STREAM_RING_UNITS : (uint32_t)pcm.size() - 2 * 2 * c.trim;
        EXPECT_EQ(buffer->bytes.size(), expected) << c.name;
        if (!c.streams) {
            // Drops 2 * trim bytes, 1152 for 576 samples, from both ends of the reference; with no
            // trim this compares the whole decode.
            EXPECT_TRUE(buffer->bytes == std::vector<uint8_t>(pcm.begin() + 2 * c.trim, pcm.end() - 2 * c.trim))
                << c.name;
        }
        SndStopAll(0);
        Frame(200); // the stream's task is reaped
    }
}

TEST_F(SndCacheTest, PlayOnceFlagGivesAHandleWithoutASoundWhileTheFilePlays) {
    const std::u16string name = SndWriteSoundFile("bell.mp3", SndMp3Frames(40, false));
    Start();
    HSound first = Play(name, 1);
    Load();
    ASSERT_TRUE(SndIsActive(first));
    // The flag is checked against sounds of the same file that are playing now, so the first one
    // must have been loaded and started by this point.
    HSound second = Play(name, 1 | SND_FLAG_UNIQUE);
    EXPECT_NE(second, nullptr);
    EXPECT_FALSE(SndIsActive(second)) << "its sound never exists";
    EXPECT_EQ(SndSoundsLive(), 1u);
    SndStop(first, 0);
    // No Load is needed here: the file is already decoded in the cache, so the sound is active as
    // soon as the call returns.
    HSound third = Play(name, 1 | SND_FLAG_UNIQUE);
    EXPECT_TRUE(SndIsActive(third)) << "nothing of the file plays any more";
}

TEST_F(SndCacheTest, MissingFilesAreLoggedOnceAndLaterPlaysEndAtOnce) {
    // An empty data archive, so an archive file id can be asked for.
    const std::u16string dat = SndWriteSoundFile("unused", {}) + u".dat";
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(dat.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    char16_t archiveName[8];
    FileIdToPath(archiveName, 0x12345);
    // Adding to the path of a file that was written gives a name in an existing directory with no
    // file behind it.
    const std::u16string disk = SndWriteSoundFile("present.mp3", {}) + u"-gone";
    // Narrows unit by unit, which is correct as long as the path is plain ASCII.
    const std::string diskNarrow(disk.begin(), disk.end());
    struct Case {
        std::u16string name;
        std::string shown;
    } cases[] = {{archiveName, "0x012345"}, {disk, diskNarrow}};
    Start();
    for (const Case& c : cases) {
        HSound h = Play(c.name, 1);
        EXPECT_FALSE(SndIsActive(h)) << c.shown;
        Load();
        HSound later = Play(c.name, 1);
        EXPECT_FALSE(SndIsActive(later)) << c.shown;
        const std::string calls = m_device.Take();
        // The log is taken after both plays, so a count of one shows that the second play did not
        // report the file again.
        EXPECT_EQ(Count(calls, "log: Sound '" + c.shown + "' not found"), 1u) << calls;
        EXPECT_EQ(Count(calls, "CreateSound"), 0u) << calls;
    }
    // The sound system goes down before the archive it may read from is closed. The loop then
    // waits until the path is really no longer open.
    SndShutdown();
    HandleClose(archive);
    while (ExeFileIsPathOpen(dat.c_str()))
        ExeSleep(1);
}

TEST_F(SndCacheTest, EvictionStartsAtTheBudgetWithTheLeastRecentlyReleased) {
    // Must come before Start, as the budget is expected to be in place right after it.
    SndCacheSetMemoryForTests(256);
    SndSeamUseSources(true);
    const SndWaveFormat format = {1, 1, 22050, 44100, 2, 16, 0};
    for (const char16_t* name : {u"a", u"b", u"c"})
        SndSeamDefineSource(name, &format, 6 * 1024 * 1024);
    Start();
    EXPECT_EQ(SndCacheGetLimit(), 0x1000000u) << "16 MiB below 272 MB";
    // Three sounds of 6 MiB make 18 MiB against a limit of 16. All of them stay, because an entry
    // with a playing sound is not evicted.
    HSound a = Play(u"a", 1), b = Play(u"b", 1), c = Play(u"c", 1);
    EXPECT_EQ(SndCacheBytes(), 18u * 1024 * 1024);
    // The stop order b, a, c is the order of disuse, and it differs from the play order so that
    // the two can't be confused. Buffers were created in play order, which makes b number 2.
    SndStop(b, 0);
    SndStop(a, 0);
    SndStop(c, 0);
    m_device.Take();
    // Eviction happens in the update, not in the stops. Dropping b brings 18 MiB down to 12, so a
    // and c can stay.
    Frame(16);
    EXPECT_EQ(SndCacheEntriesLive(), 2u);
    EXPECT_EQ(SndCacheBytes(), 12u * 1024 * 1024) << "under the budget once b went";
    std::string calls = m_device.Take();
    EXPECT_EQ(Count(calls, "ReleaseSound(2)"), 1u) << "b's buffer went first: " << calls;
    EXPECT_EQ(Count(calls, "ReleaseSound"), 1u) << calls;
    // A play takes an entry off the disuse list; the rest go as the budget shrinks.
    HSound again = Play(u"a", 1);
    EXPECT_TRUE(SndIsActive(again));
    EXPECT_EQ(Count(m_device.Take(), "CreateSound"), 0u) << "a was still cached";
}

TEST_F(SndCacheTest, AOneShotSkippedForItsVolumePlaysOnceTheVolumeIsUp) {
    const std::u16string name = SndWriteSoundFile("quiet.mp3", SndMp3Frames(20, false));
    Start();
    // Type 1 is the one both plays below ask for. At zero volume the file's decode is skipped and
    // the muted sound ends without a buffer.
    SndSetVolume(1, 0.0f);
    HSound muted = Play(name, 1);
    Load();
    EXPECT_FALSE(SndIsActive(muted)) << "no buffer: the sound ends";
    EXPECT_EQ(SndDecodeTasksLive(), 0u) << "nothing was decoded";
    SndSetVolume(1, 0.8f);
    // The skip must not mark the file as bad. A missing file ends later plays at once, while this
    // one has to load and play.
    HSound heard = Play(name, 1);
    Load();
    EXPECT_TRUE(SndIsActive(heard)) << "the file was read again";
    EXPECT_GT(SndCacheBytes(), 0u);
}

TEST_F(SndCacheTest, StatisticsFollowTheBytesHeldAndTheDecodesRunning) {
    std::vector<uint8_t> mp3 = SndMp3Frames(30, true);
    SndWaveFormat format{};
    const size_t decoded = SndMp3Reference(mp3, &format).size();
    const std::u16string name = SndWriteSoundFile("stat.mp3", mp3);
    const std::u16string streamed = SndWriteSoundFile("stream.mp3", SndMp3OfSize(300 * 1024, true));
    Start();
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), 0u);
    HSound h = Play(name, 1);
    // Load would run the decode to its end, and the count of one could not be seen.
    AwaitDecode();
    EXPECT_EQ(SndGetStat(SND_STAT_DECODES), 1u) << "read, and decoding";
    Load();
    Frame(200);
    EXPECT_EQ(SndGetStat(SND_STAT_DECODES), 0u) << "its task is reaped";
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), decoded);
    HSound s = Play(streamed, 1);
    Load();
    ASSERT_TRUE(SndIsActive(s));
    // One ring holds SND_STREAM_RING_UNITS decoded frames of two channels with 2 bytes a sample,
    // whatever the length of the file.
    const uint32_t ring = Mp3GetFrameBytes(44100, 2, 2) * SND_STREAM_RING_UNITS;
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), decoded + ring) << "a playing stream counts its ring";
    EXPECT_EQ(SndGetStat(SND_STAT_STREAMS), 1u);
    SndStop(s, 0);
    // Checked without a frame in between: the ring leaves the count with the stop itself, while
    // the other sound's decoded bytes stay.
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), decoded);
    EXPECT_TRUE(SndIsActive(h));
    SndShutdown();
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), 0u);
    EXPECT_EQ(SndCacheBytes(), 0u) << "the cache holds nothing after the shutdown";
    EXPECT_EQ(SndCacheEntriesLive(), 0u);
}

// Junk of both sizes, so the whole-file decode and the streaming path each have to give up. Bytes
// of 0xFF carry the MP3 sync bits everywhere but never form a valid frame header, which tests more
// than plain text does.
TEST_F(SndCacheTest, UndecodableFilesEndTheirSoundsAndLaterPlays) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t flags;
    } cases[] = {
        {"empty.mp3", {}, 1},
        {"text.mp3", std::vector<uint8_t>(5000, 'x'), 1},
        {"bigtext.mp3", std::vector<uint8_t>(300 * 1024, 'x'), 1},
        {"loopjunk.mp3", std::vector<uint8_t>(300 * 1024, 0xFF), SND_FLAG_LOOPING},
    };
    Start();
    for (const Case& c : cases) {
        const std::u16string name = SndWriteSoundFile(c.name, c.bytes);
        HSound h = Play(name, c.flags);
        Load();
        EXPECT_FALSE(SndIsActive(h)) << c.name;
        // Plays the same file a second time, to show that the failure leaves nothing behind that
        // could make a later play active.
        HSound later = Play(name, c.flags);
        Load();
        EXPECT_FALSE(SndIsActive(later)) << c.name;
    }
    EXPECT_EQ(SndSoundsLive(), 0u);
}

// A file played with the filter flag reports its loudness as it plays, frame by frame;
// the same file without it reports nothing.
TEST_F(SndCacheTest, FilteredSoundsReportTheirLevelAsTheyPlay) {
    const std::vector<uint8_t> mp3 = SndMp3Frames(60, false);
    Start();
    // Same MP3 bytes under two names, so the filter flag is the one thing that can explain a
    // difference in level.
    HSound plain = Play(SndWriteSoundFile("plain.mp3", mp3), 1);
    HSound voice = Play(SndWriteSoundFile("voice.mp3", mp3), 1 | SND_FLAG_FILTER);
    Load();
    ASSERT_TRUE(SndIsActive(voice));
    ASSERT_TRUE(SndIsActive(plain));
    float peak = 0.0f;
    std::vector<float> levels;
    for (int i = 0; i < 40; ++i) {
        Frame(16);
        levels.push_back(SndGetLevel(voice));
        // The level varies from frame to frame, so the highest of the 40 readings over 640 ms is
        // judged, not a single one.
        peak = std::max(peak, levels.back());
        EXPECT_EQ(SndGetLevel(plain), 0.0f);
    }
    EXPECT_GT(peak, 0.05f) << "the loud pattern lifts the level";
    EXPECT_LE(peak, 0.4f);
    SndStop(voice, 0);
    EXPECT_EQ(SndGetLevel(voice), 0.0f) << "a sound that no longer exists";
}

// A stop with a fade ends the sound at once; its buffer fades on the decode thread
// from its own volume to silence and is let go when the fade is done.
TEST_F(SndCacheTest, StopsWithAFadeLowerTheBufferToSilenceOnTheDecodeThread) {
    SndSeamUseSources(true);
    Start();
    HSound a = Play(u"a", 1);
    HSound b = Play(u"b", 1);
    HSound c = Play(u"c", 1);
    ASSERT_TRUE(SndIsActive(a) && SndIsActive(b) && SndIsActive(c));
    SndSetSoundVolume(a, 0.5f);
    m_device.Take();
    SndStop(a, 500);
    EXPECT_FALSE(SndIsActive(a));
    // The level the buffer stands at before the fade: the attenuation of its type plus that of its
    // own volume, 0.5.
    const int32_t base = SndGetTypeAttenuation(1) + SndVolumeToAttenuation(0.5f);
    // The fade is linear in volume and is added to the base as attenuation. Halfway through the
    // 500 ms the factor is 0.5, so SndVolumeToAttenuation(0.5f) comes on top; at the end it is
    // -10000.
    struct Step {
        uint32_t at;
        int32_t volume;
    } steps[] = {{0, base}, {250, SndVolumeToAttenuation(0.5f) + base}, {500, -10000 + base}};
    uint32_t elapsed = 0;
    for (const Step& step : steps) {
        // Steps hold absolute times, so the clock moves by the difference: 0, 250 and 250 ms.
        Advance(step.at - elapsed);
        elapsed = step.at;
        // The scheduler is stepped without SndUpdate, which shows that the fade does not depend on
        // game frames.
        SndDecodeStepForTests();
        EXPECT_EQ(m_device.Find(1)->volume, step.volume) << "at " << step.at << " ms";
    }
    EXPECT_EQ(SndDecodeStepForTests(), OS_INFINITE) << "the fade is done";
    // Stop all: every playing sound fades from where it stands.
    SndStopAll(300);
    EXPECT_FALSE(SndIsActive(b) || SndIsActive(c));
    Advance(300);
    SndDecodeStepForTests();
    // b and c never had a volume of their own set, so their fade ends on the type's attenuation
    // alone, without the extra term a had.
    EXPECT_EQ(m_device.Find(2)->volume, -10000 + SndGetTypeAttenuation(1));
    EXPECT_EQ(m_device.Find(3)->volume, -10000 + SndGetTypeAttenuation(1));
    Frame(200);
    // A duplicate raises the count on its original's id. One reference left means the faded
    // duplicates were released and the cached buffers were kept.
    for (DeviceSound id : {1, 2, 3})
        EXPECT_EQ(m_device.Find(id)->refs, 1) << "only the cache keeps buffer " << id;
}

// With every decode slot of the preset taken, another one-shot is not decoded: its
// sound ends, and a later play reads the file again once a slot is free.
TEST_F(SndCacheTest, AOneShotBeyondTheDecodeSlotsEndsAndLoadsOnALaterPlay) {
    Start();
    const unsigned slots = SndGetDecodeSlots();
    // The files may be read within the plays, so every sound can start in the first
    // update, before any recount has raised an unread category's allowance: the
    // category's own count keeps this test about the decode slots alone.
    const std::string allowance = std::to_string(slots + 2);
    // Minimum and maximum are both slots + 2, room for all the busy sounds and the extra one, so a
    // sound can't end here because of its category.
    SndCategoryLoad(ProfileTextWrite("Category.ini", "[default]\r\nMinSounds=" + allowance + "\r\nMaxSounds=" +
                                                         allowance + "\r\n")
                        .c_str());
    const std::vector<uint8_t> mp3 = SndMp3Frames(8, false);
    std::vector<HSound> busy;
    // Different file names give separate entries, so these plays take one decode slot each instead
    // of sharing a buffer.
    for (unsigned i = 0; i < slots; ++i)
        busy.push_back(Play(SndWriteSoundFile("busy" + std::to_string(i) + ".mp3", mp3), 1));
    // Like AwaitDecode, but up to the full number of slots. Nothing here steps the decoder, so a
    // slot once taken stays taken.
    for (int frame = 0; frame < 2000 && SndGetStat(SND_STAT_DECODES) < slots; ++frame) {
        Frame(16);
        ExeSleep(1);
    }
    ASSERT_EQ(SndGetStat(SND_STAT_DECODES), slots) << "every slot decoding";
    const std::u16string extra = SndWriteSoundFile("extra.mp3", mp3);
    HSound late = Play(extra, 1);
    // Still no decode steps. The late sound has to end by itself once its file is read and no slot
    // is found.
    for (int frame = 0; frame < 2000 && SndIsActive(late); ++frame) {
        Frame(16);
        ExeSleep(1);
    }
    EXPECT_FALSE(SndIsActive(late)) << "ended for want of a slot";
    EXPECT_EQ(SndGetStat(SND_STAT_DECODES), slots) << "and never decoded";
    // Now the decodes run, and the 200 ms frame lets their tasks be reaped, which frees the slots
    // for the last play.
    Load();
    Frame(200);
    for (HSound h : busy)
        EXPECT_TRUE(SndIsActive(h));
    HSound again = Play(extra, 1);
    Load();
    EXPECT_TRUE(SndIsActive(again));
}

} // namespace

} // namespace SndCacheTestLocal
