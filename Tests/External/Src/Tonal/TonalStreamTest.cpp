// Tests of streams: a WAV file played as a stream renders on the WAV writer
// exactly as the same file played as a sample (with the stream thread given
// time to decode ahead before each update, as its totals show, and with the
// update serving the streams itself); loop counts; a reposition made while the
// stream thread is inside its serve; a source that fails part way; stopped
// channels, sentence units and the two-channel pan; a stop from the game
// thread that must wait for a serve in progress, with the lock order kept;
// and a stream from a loopback radio station, which renders as the same file
// from disk while its titles arrive, and starves while the station stalls.
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_stream.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Tests/Fixtures/RiffWavWriter.h"
#include "Tests/Peers/HttpStreamPeer.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>
#include <functional>
#include <list>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace TonalStreamTestLocal {

using namespace Tonal;
namespace W = RiffWavWriter;

namespace {

typedef std::vector<uint8_t> Bytes;

// Frames the WAV writer renders per update; the tests divide lengths by it to work out how many
// updates they need.
constexpr unsigned int kBlock = 256;
constexpr unsigned int SW = TONAL_MODE_SOFTWARE;
// Mode bit that makes createSound take its name argument as a pointer to the file's bytes, with
// their count in the extended information's length.
constexpr unsigned int MEMORY = 0x800;

// A busy 16-bit signal: every frame differs from its neighbours.
Bytes signal16(int channels, uint32_t frames) {
    Bytes b;
    for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // The product wraps at 32 bits and the shift keeps its top 14, so values lie between
            // -12000 and 4383: frame 0 gives -12000, frame 1 gives -1875. The same arguments give
            // the same signal, which lets a test rebuild the data of a file it has made.
            const int v = (int)((f * 2654435761u + (uint32_t)c * 40503u) >> 18) % 24000 - 12000;
            // Going through uint16_t hands on the plain 16-bit pattern of a negative sample rather
            // than a sign-extended 32-bit one.
            W::put16(b, (uint32_t)(uint16_t)(int16_t)v);
        }
    return b;
}

// Builds a 16-bit PCM file. The extra chunks go before the data chunk, so a reader meets a loop
// description before the samples.
Bytes wavFile(int channels, uint32_t rate, uint32_t frames, std::vector<W::Chunk> extra = {}) {
    std::vector<W::Chunk> chunks = {W::chunk("fmt ", W::fmt(1, (uint16_t)channels, rate, 16))};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(W::chunk("data", signal16(channels, frames)));
    return W::wave(chunks);
}

// Gives each test a system and checks that it leaves no pool memory behind. Tests either drive a
// sound by hand through openSystem, create and play, or call render, which does a whole run from
// opening to closing and returns what was written.
class TonalStream : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        TonalWarmUp();
        // Taken after the warm-up, so memory which that call leaves allocated does not count as a
        // leak.
        m_startBytes = g_memPool.m_currentBytes;
    }
    void TearDown() override {
        // A test that returns early on a failed ASSERT leaves its hook installed while the gate it
        // used, a local, is gone. The hook is therefore cleared before the system closes, and
        // memory is compared only once the system has been released.
        ChannelStream::s_serveHook = nullptr;
        closeSystem();
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes) << "memory left behind";
        TonalTest::TearDown();
    }

    // With no path the output makes no file; with one, the WAV writer renders blocks of kBlock
    // frames. An ASSERT failing in here ends only this helper, not the calling test.
    void openSystem(unsigned int flags, const std::string& path = "") {
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        if (path.empty()) {
            ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        } else {
            ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_WAVWRITER_NRT));
            ASSERT_EQ(TONAL_OK, TONAL_System_SetDSPBufferSize(m_sys, kBlock, 4));
        }
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, 8, flags, path.empty() ? nullptr : (void*)path.c_str()));
    }
    // May be called with nothing open, so TearDown can call it after a test that has already
    // closed its system.
    void closeSystem() {
        if (m_sys) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
        }
        m_sys = nullptr;
    }

    // When m_name is set it is opened instead and the bytes are ignored; otherwise the bytes are
    // passed as a memory file.
    int create(const Bytes& bytes, unsigned int mode, SoundI** sound) {
        if (!m_name.empty()) // a file or a URL in place of the bytes
            return m_sys->createSound(m_name.c_str(), SW | mode, nullptr, sound);
        // The copy has to outlive the sound. Nothing is removed from m_kept during a test, and the
        // fixture's members go only after TearDown has closed the system.
        m_kept.push_back(bytes); // a memory file reads the bytes where they lie
        const Bytes& file = m_kept.back();
        CreateSoundExInfo ex;
        memset(&ex, 0, sizeof(ex));
        ex.size = (int)sizeof(ex);
        ex.length = (unsigned int)file.size();
        return m_sys->createSound((const char*)file.data(), SW | MEMORY | mode, &ex, sound);
    }

    // Turns the handle from playSound into the channel object behind it. The result stays null if
    // validation fails.
    ChannelI* play(SoundI* sound, bool paused = false) {
        uint32_t handle = 0;
        EXPECT_EQ(TONAL_OK, m_sys->playSound(TONAL_CHANNEL_FREE, sound, paused, &handle));
        ChannelI* channel = nullptr;
        EXPECT_EQ(TONAL_OK, ChannelI::validate(handle, &channel));
        return channel;
    }

    // The cast is unchecked, so pass only a sound created as a stream.
    static ChannelStream* streamChannel(SoundI* sound) { return (ChannelStream*)sound->m_streamChannel; }

    // Waits until the stream thread has seen the sub-channel's place and
    // refilled all it has played but less than a chunk.
    static void waitDecodedAhead(ChannelStream* cs) {
        // An offline render can outrun the stream thread, and the output would then depend on
        // timing. With 5000 frames played, 4096 decoded and a chunk of 1024 the wait ends, since
        // 5000 < 5120; at 5120 played a whole chunk is still owed and it goes on. A finished
        // stream, or one without sub-channels, has nothing to wait for.
        EXPECT_TRUE(TonalEventually([cs] {
            if (cs->m_finished.load() || cs->m_subCount < 1)
                return true;
            unsigned int at = 0;
            cs->m_subVoices[0]->getPosition(&at, TONAL_UNIT_PCM);
            return at % cs->m_stream->m_ringLength == cs->m_lastSubPosition &&
                   cs->m_played < cs->m_decoded + cs->m_stream->m_chunk;
        }));
    }

    // Renders `file` (as a stream or a sample, with a loop count when >= 0)
    // for `updates` blocks and returns the written samples.
    std::vector<int16_t> render(const Bytes& file, bool asStream, int updates, unsigned int flags, int loopCount = -2,
                                unsigned int mode = 0) {
        // Streams and samples go to separate files. Two stream runs in one test share a name,
        // which works because each run's samples are read into memory before the function returns.
        const std::string path = TestTempDir() + (asStream ? "/stream.wav" : "/sample.wav");
        openSystem(flags, path);
        SoundI* sound = nullptr;
        EXPECT_EQ(TONAL_OK, create(file, mode | (asStream ? TONAL_MODE_CREATESTREAM : 0u), &sound));
        // The system stays open on this path; TearDown closes it.
        if (!sound)
            return {};
        EXPECT_EQ(asStream, sound->isStream());
        // The default of -2 means leave the loop count alone, since -1 is itself a value to pass
        // on.
        if (loopCount >= -1) {
            EXPECT_EQ(TONAL_OK, sound->setLoopCount(loopCount));
        }
        ChannelI* channel = play(sound);
        for (int i = 0; i < updates; ++i) {
            // When the update serves the streams, nothing decodes between updates, so waiting here
            // could only run into the timeout.
            if (asStream && !(flags & TONAL_INIT_STREAM_FROM_UPDATE))
                waitDecodedAhead(streamChannel(sound));
            EXPECT_EQ(TONAL_OK, m_sys->update());
            if (m_onUpdate)
                m_onUpdate(sound);
        }
        // Asked while the channel's sound and system still exist; tests read the answer from
        // m_lastPlaying after render has closed both.
        bool playing = true;
        channel->isPlaying(&playing);
        m_lastPlaying = playing;
        const std::vector<int16_t> pcm = stopWriterAndRead(m_sys, path);
        EXPECT_EQ(TONAL_OK, sound->release(true));
        closeSystem();
        return pcm;
    }

    // Gives a count of samples, not frames, up to and including the last one that is not zero: {0,
    // 5, 0} gives 2, and pure silence gives 0.
    static size_t lastNonZero(const std::vector<int16_t>& pcm) {
        size_t last = 0;
        for (size_t i = 0; i < pcm.size(); ++i)
            if (pcm[i])
                last = i + 1;
        return last;
    }

    // Null whenever no system is open; closeSystem relies on this.
    SystemI* m_sys = nullptr;
    int m_startBytes = 0;
    bool m_lastPlaying = false;
    std::list<Bytes> m_kept;
    std::string m_name;                      // created by name when set
    std::function<void(SoundI*)> m_onUpdate; // after every update of render
};

// ---- against the sample ----

TEST_F(TonalStream, AStreamRendersExactlyAsTheSampleOfTheSameFile) {
    for (unsigned int flags : {0u, (unsigned int)TONAL_INIT_STREAM_FROM_UPDATE}) {
        SCOPED_TRACE(flags ? "served by the update" : "served by the stream thread");
        // Opened only to learn the output rate. A file at that rate needs no resampling, so one
        // file frame becomes one output frame and the number of updates can be worked out.
        openSystem(0);
        const uint32_t rate = (uint32_t)m_sys->m_outputRate;
        closeSystem();
        // Three and a half rings of data, and blocks past its end.
        const uint32_t frames = rate * 14 / 10 + 77;
        const Bytes file = wavFile(2, rate, frames);
        // At a rate of 48000, for example, there are 67277 frames and 262 + 12 = 274 updates, or
        // 70144 output frames. The extra blocks cover the last partial block and show what follows
        // the end.
        const int updates = (int)(frames / kBlock) + 12;
        const std::vector<int16_t> sample = render(file, false, updates, flags);
        const std::vector<int16_t> stream = render(file, true, updates, flags);
        EXPECT_FALSE(m_lastPlaying) << "the stream stopped at its length";
        ASSERT_EQ(sample.size(), stream.size());
        // Guards against two silent files comparing equal. The left side counts samples, so more
        // than half of the stereo data must have been heard.
        ASSERT_GT(lastNonZero(sample), (size_t)frames);
        // The postfix increment makes the condition true only at the first difference, so first
        // keeps that index while differ counts them all. Halving the index turns stereo samples
        // into frames.
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < sample.size(); ++i)
            if (sample[i] != stream[i] && !differ++)
                first = i;
        EXPECT_EQ(0u, differ) << "first difference at frame " << first / 2;
    }
}

// ---- from a network ----

TEST_F(TonalStream, AnIcyStreamRendersExactlyAsTheSameFileFromDiskWhileItsTagsArrive) {
    openSystem(0);
    const uint32_t rate = (uint32_t)m_sys->m_outputRate;
    closeSystem();
    const uint32_t frames = rate * 14 / 10 + 77;
    const Bytes file = wavFile(2, rate, frames);
    const std::string bytes(file.begin(), file.end());
    const std::string path = TestTempDir() + "/radio.wav";
    ASSERT_TRUE(TestWriteFile(path, bytes));
    const int updates = (int)(frames / kBlock) + 12;
    // From here on create opens this path, and the bytes handed to render are ignored.
    m_name = path;
    // The lambda limits the trace message to this one render.
    const std::vector<int16_t> disk = [&] {
        SCOPED_TRACE("from disk");
        return render(file, true, updates, 0);
    }();

    // The same bytes from a station that puts a title after every 8,192 bytes.
    std::vector<std::string> titles;
    // One title for each block begun, but a title follows only a full block. With 20000 bytes
    // there are titles 0 to 2 and two full blocks, so the last one sent is number 1, which is what
    // the check on the last artist computes.
    for (size_t i = 0; i * 8192 < bytes.size(); ++i)
        titles.push_back("StreamTitle='Artist " + std::to_string(i) + " - Title " + std::to_string(i) + "';");
    CHttpStreamPeer peer;
    ASSERT_TRUE(peer.Start());
    peer.PushSimple("ICY 200 OK", {"icy-metaint: 8192", "icy-name: Test Radio"},
                    CHttpStreamPeer::Icy(bytes, 8192, titles));
    m_name = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/x.wav";
    std::vector<std::string> artists;
    std::string station;
    bool ownThread = false;
    m_onUpdate = [&](SoundI* sound) {
        TagRecord tag;
        // The strictly rising order checked at the end needs each title to be handed out no more
        // than once, although this asks after every update.
        if (sound->getTag("ARTIST", -1, &tag) == TONAL_OK)
            artists.push_back((const char*)tag.data);
        if (station.empty() && sound->getTag("icy-name", 0, &tag) == TONAL_OK)
            station = (const char*)tag.data;
        // Looked at during playback, since the sound is gone when render returns; seeing the
        // thread's kind once is enough.
        const File* f = sound->m_codec ? sound->m_codec->m_file : nullptr;
        ownThread = ownThread || (f && f->m_fileThread && f->m_fileThread->m_kind == TONAL_FILETHREAD_OWN);
    };
    const std::vector<int16_t> network = [&] {
        SCOPED_TRACE("from the station");
        return render(file, true, updates, 0);
    }();
    // The callback refers to locals of this test while the fixture outlives them, so it is dropped
    // as soon as the render is over.
    m_onUpdate = nullptr;

    ASSERT_EQ(disk.size(), network.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < disk.size(); ++i)
        if (disk[i] != network[i] && !differ++)
            first = i;
    EXPECT_EQ(0u, differ) << "first difference at frame " << first / 2;
    EXPECT_TRUE(ownThread) << "a network stream reads on a file thread of its own";
    EXPECT_EQ("Test Radio", station);
    // The titles come as the file thread reads ahead of what plays, the
    // last one with the last metadata block.
    ASSERT_GE(artists.size(), 3u) << "titles arrive as the stream plays";
    EXPECT_EQ("Artist " + std::to_string(bytes.size() / 8192 - 1), artists.back());
    // Skips the seven characters of "Artist " and compares numbers, because as text "10" would
    // sort before "9". A title may be missed between two updates, but none may repeat or go
    // backwards.
    for (size_t i = 1; i < artists.size(); ++i)
        EXPECT_LT(std::stoi(artists[i - 1].substr(7)), std::stoi(artists[i].substr(7)));
}

TEST_F(TonalStream, ANetworkStreamStarvesWhileItsServerStallsAndNotOnceBytesArrive) {
    openSystem(0);
    const uint32_t rate = (uint32_t)m_sys->m_outputRate;
    const Bytes file = wavFile(2, rate, rate * 4);
    const std::string bytes(file.begin(), file.end());
    CHttpStreamPeer peer;
    ASSERT_TRUE(peer.Start());
    const size_t first = bytes.size() / 3;
    // The station sends its header and a third of the file, then waits for Release before sending
    // the rest, so the stall lasts as long as the test needs.
    peer.Push({CHttpStreamPeer::Send(CHttpStreamPeer::Head("ICY 200 OK", {"icy-name: R"}) + bytes.substr(0, first)),
               CHttpStreamPeer::Hold(), CHttpStreamPeer::Send(bytes.substr(first))});
    m_name = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/x.wav";
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, create(file, TONAL_MODE_CREATESTREAM, &sound));
    play(sound);
    // Only the third result of getOpenState is wanted; it tells whether the stream is starving.
    auto starving = [&] {
        bool s = false;
        EXPECT_EQ(TONAL_OK, sound->getOpenState(nullptr, nullptr, &s));
        return s;
    };
    // Each poll also runs an update, so playback keeps using up what has been read until the
    // stalled source cannot keep up.
    EXPECT_TRUE(TonalEventually([&] {
        m_sys->update();
        return starving();
    })) << "the file thread waits on the stalled server";
    // Only after starvation has been seen; released earlier, the rest of the file could arrive
    // before the stream ran dry.
    peer.Release();
    EXPECT_TRUE(TonalEventually([&] {
        m_sys->update();
        return !starving();
    }));
    // The peer is a local and is gone before TearDown closes the system, so the stream is released
    // while its server still exists.
    EXPECT_EQ(TONAL_OK, sound->release(true));
}

TEST_F(TonalStream, LoopCountTwoPlaysTheLoopThreeTimesThenStopsAtTheLength) {
    openSystem(0);
    const uint32_t rate = (uint32_t)m_sys->m_outputRate;
    closeSystem();
    // The loop end is inclusive, hence loopEnd + 1 below. At a rate of 48000 the loop runs from
    // 4800 to 14400, which is 9601 frames, and 24000 + 2 x 9601 = 43202 frames are heard.
    const uint32_t frames = rate / 2, loopStart = rate / 10, loopEnd = rate * 3 / 10;
    const Bytes file = wavFile(1, rate, frames, {W::chunk("smpl", W::smpl(1, loopStart, loopEnd))});
    // What three passes of the loop sound like: the data unrolled, as a plain sample.
    const Bytes data = signal16(1, frames);
    // The first stretch already holds one pass of the loop, so the for loop adds two more to make
    // three. Offsets are doubled because a mono 16-bit frame is two bytes.
    Bytes unrolled(data.begin(), data.begin() + 2 * (loopEnd + 1));
    for (int pass = 0; pass < 2; ++pass)
        unrolled.insert(unrolled.end(), data.begin() + 2 * loopStart, data.begin() + 2 * (loopEnd + 1));
    unrolled.insert(unrolled.end(), data.begin() + 2 * (loopEnd + 1), data.end());
    const Bytes plain = W::wave({W::chunk("fmt ", W::fmt(1, 1, rate, 16)), W::chunk("data", unrolled)});
    const uint32_t heard = (uint32_t)unrolled.size() / 2;
    const int updates = (int)(heard / kBlock) + 12;
    const unsigned int flags = TONAL_INIT_STREAM_FROM_UPDATE;
    // The expected sound is a plain sample without a loop, so the stream's loop handling is not
    // compared with itself.
    const std::vector<int16_t> want = render(plain, false, updates, flags);
    const std::vector<int16_t> stream = render(file, true, updates, flags, 2, TONAL_MODE_LOOP_NORMAL);
    EXPECT_FALSE(m_lastPlaying) << "stopped at its length";
    ASSERT_EQ(want.size(), stream.size());
    // The writer's file is stereo. Adding one before halving rounds up, so a last frame with only
    // its left sample set still counts: 19 samples and 20 samples both give 10 frames.
    EXPECT_EQ((size_t)heard, (lastNonZero(stream) + 1) / 2);
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != stream[i] && !differ++)
            first = i;
    EXPECT_EQ(0u, differ) << "first difference at frame " << first / 2;
}

// ---- sub-sounds and sentences ----

// A caller that makes the data itself: stereo frames whose left sample names
// the sub-sound and the place in it, the right one its negative.
constexpr unsigned int kEntry = 3000; // frames of each sub-sound
// What the two callbacks share: setting the position chooses where reading starts, and each frame
// read moves it on by one. The members are atomic so that the callbacks may run on whichever
// thread decodes.
struct UserSource {
    std::atomic<int> subsound{-1};
    std::atomic<unsigned int> position{0};
};
// The callbacks find their source through this pointer, so it has to be set before the sound is
// created and stay valid until the sound is released.
UserSource* g_user = nullptr;

int16_t marker(int subsound, unsigned int position) {
    // Sub-sounds 0, 1 and 2 give 8000 to 10999, 16000 to 18999 and 24000 to 26999. The ranges do
    // not meet, fit 16 bits and leave out zero, so any sample names its origin and silence cannot
    // be taken for data.
    return (int16_t)((subsound + 1) * 8000 + (int)position);
}

int userRead(SoundI*, void* data, unsigned int bytes) {
    int16_t* out = (int16_t*)data;
    // Four bytes make one stereo frame. The position is not limited to kEntry, so reading past an
    // entry without repositioning gives values outside every valid range.
    for (unsigned int f = 0; f < bytes / 4; ++f) {
        const int16_t v = marker(g_user->subsound, g_user->position++);
        out[2 * f] = v;
        out[2 * f + 1] = (int16_t)-v;
    }
    return TONAL_OK;
}

int userSetPosition(SoundI*, int subsound, unsigned int position, unsigned int unit) {
    EXPECT_EQ((unsigned int)TONAL_TIMEUNIT_PCM, unit);
    g_user->subsound = subsound;
    g_user->position = position;
    return TONAL_OK;
}

TEST_F(TonalStream, AUserStreamPlaysItsSentenceInOrderAndWrapsToItsFirstEntryWhenLooping) {
    UserSource source;
    g_user = &source;
    // Differs from the natural order at every place, so a mix-up between a sentence entry and a
    // sub-sound index shows.
    const int sentence[] = {2, 0, 1};
    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping ? "looping" : "once");
        const std::string path = TestTempDir() + "/sentence.wav";
        openSystem(TONAL_INIT_STREAM_FROM_UPDATE, path);
        const unsigned int rate = (unsigned int)m_sys->m_outputRate;
        CreateSoundExInfo ex;
        memset(&ex, 0, sizeof(ex));
        ex.size = (int)sizeof(ex);
        // In bytes, and for each sub-sound rather than the whole: 12000 bytes are the 3000 frames
        // checked against m_length below.
        ex.length = kEntry * 4;
        ex.channels = 2;
        // At the output rate the markers reach the file without resampling, so they can be
        // compared exactly.
        ex.defaultFrequency = (int)rate;
        ex.format = TONAL_SOUND_FORMAT_PCM16;
        ex.subSoundCount = 3;
        ex.pcmReadCallback = userRead;
        ex.pcmSetPosCallback = userSetPosition;
        SoundI* sound = nullptr;
        ASSERT_EQ(TONAL_OK, m_sys->createSound(nullptr,
                                               SW | TONAL_MODE_OPENUSER | TONAL_MODE_CREATESTREAM |
                                                   (looping ? TONAL_MODE_LOOP_NORMAL : 0u),
                                               &ex, &sound));
        ASSERT_TRUE(sound->isStream());
        int count = 0;
        ASSERT_EQ(TONAL_OK, sound->getNumSubSounds(&count));
        ASSERT_EQ(3, count);
        for (int i = 0; i < 3; ++i) {
            SoundI* sub = nullptr;
            ASSERT_EQ(TONAL_OK, sound->getSubSound(i, &sub));
            ASSERT_NE(nullptr, sub);
            EXPECT_TRUE(sub->isStream());
            EXPECT_EQ(sound, sub->m_parent);
            EXPECT_EQ(kEntry, sub->m_length);
        }
        ASSERT_EQ(TONAL_OK, sound->setSubSoundSentence(sentence, 3));
        ChannelI* channel = play(sound);
        // Looping covers two whole sentences and half an entry, 19500 frames, to cross the wrap
        // twice; playing once covers the 9000 frames of a single pass.
        const unsigned int heard = looping ? 3 * kEntry * 2 + kEntry / 2 : 3 * kEntry;
        for (unsigned int f = 0; f < heard + 12 * kBlock; f += kBlock)
            EXPECT_EQ(TONAL_OK, m_sys->update());
        bool playing = false;
        channel->isPlaying(&playing);
        EXPECT_EQ(looping, playing);
        const std::vector<int16_t> pcm = stopWriterAndRead(m_sys, path);
        EXPECT_EQ(TONAL_OK, sound->release(true));
        closeSystem();

        // Steps over leading silence a frame at a time. The first marker is not zero, so the first
        // non-zero left sample is frame 0 of the sentence.
        size_t first = 0;
        while (first < pcm.size() && !pcm[first])
            first += 2;
        // Keeps the indexing below inside the file.
        ASSERT_LT(first + 2 * (size_t)heard, pcm.size());
        int wrong = 0;
        for (unsigned int k = 0; k < heard; ++k) {
            // Frame 10000 folds to 1000 in the second pass: entry 0, which is sub-sound 2, so the
            // marker is 24000 + 1000 = 25000.
            const unsigned int q = k % (3 * kEntry);
            const int16_t want = marker(sentence[q / kEntry], q % kEntry);
            const size_t at = first + 2 * (size_t)k;
            // Counts each wrong frame but reports only the first four, so a shifted stream does
            // not flood the log.
            if ((pcm[at] != want || pcm[at + 1] != -want) && ++wrong <= 4)
                ADD_FAILURE() << "frame " << k << ": want " << want << ", the file " << pcm[at] << " " << pcm[at + 1];
        }
        EXPECT_EQ(0, wrong);
        if (!looping) {
            EXPECT_EQ(first + 2 * (size_t)heard, lastNonZero(pcm)) << "silent after its last entry";
        }
    }
    g_user = nullptr;
}

// ---- repositioning, failures and the channel's refusals ----

struct ServeGate {
    // Lets a test hold the stream thread inside a serve. The hook raises inside, waits while hold
    // is true, then counts the serve as finished.
    std::atomic<bool> hold{false};
    std::atomic<int> inside{0};
    std::atomic<int> serves{0};
};
ServeGate* g_gate = nullptr;

void gatedServe(ChannelStream*) {
    // Copied once, so a test that clears the pointer while a serve is in here does not pull the
    // gate from under the later lines. A null pointer lets the serve pass.
    ServeGate* gate = g_gate;
    if (!gate)
        return;
    ++gate->inside;
    while (gate->hold.load())
        std::this_thread::yield();
    --gate->inside;
    ++gate->serves;
}

TEST_F(TonalStream, ARepositionWhileTheStreamThreadServesTakesEffectAtTheNextRound) {
    openSystem(0);
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, create(wavFile(1, 22050, 22050 * 3), TONAL_MODE_CREATESTREAM, &sound));
    ChannelI* channel = play(sound);
    ChannelStream* cs = streamChannel(sound);
    ServeGate gate;
    g_gate = &gate;
    // Set before the hook is installed, so the first serve to reach the gate stays there, and
    // inside == 1 then means that a serve is in progress.
    gate.hold = true;
    ChannelStream::s_serveHook = gatedServe;
    ASSERT_TRUE(TonalEventually([&] { return gate.inside.load() == 1; }));

    // Must return although the serve is held, so it cannot apply the move itself. It leaves the
    // target in m_pendingSeek, and getPosition already answers with the new place.
    ASSERT_EQ(TONAL_OK, channel->setPosition(30000, TONAL_UNIT_PCM));
    EXPECT_EQ(30000, cs->m_pendingSeek.load()) << "stored for the stream thread";
    unsigned int position = 0;
    EXPECT_EQ(TONAL_OK, channel->getPosition(&position, TONAL_UNIT_PCM));
    EXPECT_EQ(30000u, position);

    const int served = gate.serves.load();
    gate.hold = false;
    // Two more serves are needed: the held one was under way before the seek came, while the one
    // after it starts with the seek already stored.
    ASSERT_TRUE(TonalEventually([&] { return gate.serves.load() >= served + 2; }));
    ChannelStream::s_serveHook = nullptr;
    g_gate = nullptr;
    // -1 means that no seek is waiting. The position is still exactly 30000 because this test runs
    // no update that could play on from it.
    EXPECT_EQ(-1, cs->m_pendingSeek.load());
    EXPECT_EQ(30000u, cs->m_playPosition) << "nothing was mixed since";
    EXPECT_EQ(cs->m_stream->m_ringLength, cs->m_skip) << "one ring of played samples to skip";
    EXPECT_EQ(TONAL_OK, sound->release(true));
}

// A user file whose reads fail once `failAt` bytes have been read.
struct FailingSource {
    Bytes data;
    size_t at = 0;
    size_t failAt = 0;
    std::vector<uintptr_t> buffers; // where each read was asked to write
};
FailingSource* g_source = nullptr;

int sourceOpen(const void*, int, unsigned int* size, void** handle, void**) {
    *size = (unsigned int)g_source->data.size();
    *handle = g_source;
    return TONAL_OK;
}
int sourceClose(void*, void*) {
    return TONAL_OK;
}
int sourceRead(void* handle, void* buffer, unsigned int bytes, unsigned int* read, void*) {
    FailingSource* s = (FailingSource*)handle;
    s->buffers.push_back((uintptr_t)buffer);
    *read = 0;
    // Tests the place where the read starts: a read that begins before failAt succeeds even if it
    // crosses it, and the next one fails with a count of zero. Seeking back below failAt makes
    // reads work again.
    if (s->at >= s->failAt)
        return TONAL_ERR_FILE_BAD;
    // A read reaching past the end delivers what is left and reports end of file with that count.
    // One that ends exactly at the end returns OK, and the following read gets zero bytes.
    size_t n = bytes;
    if (n > s->data.size() - s->at)
        n = s->data.size() - s->at;
    memcpy(buffer, s->data.data() + s->at, n);
    s->at += n;
    *read = (unsigned int)n;
    return n < bytes ? TONAL_ERR_FILE_EOF : TONAL_OK;
}
int sourceSeek(void* handle, unsigned int position, void*) {
    ((FailingSource*)handle)->at = position;
    return TONAL_OK;
}
// The extended information of a sound read through the source's callbacks.
CreateSoundExInfo sourceInfo() {
    CreateSoundExInfo ex;
    memset(&ex, 0, sizeof(ex));
    ex.size = (int)sizeof(ex);
    ex.fileOpen = sourceOpen;
    ex.fileClose = sourceClose;
    ex.fileRead = sourceRead;
    ex.fileSeek = sourceSeek;
    return ex;
}

TEST_F(TonalStream, ASourceThatFailsMidWayLeavesOpenState2AndThePausedChannel) {
    openSystem(TONAL_INIT_STREAM_FROM_UPDATE);
    FailingSource source;
    source.data = wavFile(1, 22050, 22050 * 4);
    // Half way leaves enough for the opening to succeed, so the failure comes while the stream
    // plays.
    source.failAt = source.data.size() / 2;
    g_source = &source;
    CreateSoundExInfo ex = sourceInfo();
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createSound("failing", SW | TONAL_MODE_CREATESTREAM, &ex, &sound));
    ChannelI* channel = play(sound);
    int state = 0;
    // Ends as soon as the error state appears. The limit of 2000 updates only stops a stream that
    // never fails from hanging the test.
    for (int i = 0; i < 2000 && state != TONAL_OPENSTATE_ERROR; ++i) {
        ASSERT_EQ(TONAL_OK, m_sys->update());
        sound->getOpenState(&state, nullptr, nullptr);
    }
    EXPECT_EQ(TONAL_OPENSTATE_ERROR, state);
    // The stream keeps the code the source returned, so a bad file is not mistaken for a normal
    // end.
    EXPECT_EQ(TONAL_ERR_FILE_BAD, ((Stream*)sound)->m_lastError);
    bool paused = false;
    ASSERT_EQ(TONAL_OK, streamChannel(sound)->getPaused(&paused));
    EXPECT_TRUE(paused);
    (void)channel;
    // Released before the source, a local, goes out of scope, so no later read can reach it.
    EXPECT_EQ(TONAL_OK, sound->release(true));
    g_source = nullptr;
}

// While a stream is being opened its file reads through a 32-byte aligned
// block on the opening call's own frame (no buffer of its own is allocated for
// the probing and the prebuffering); afterwards nothing reads there any more.
TEST_F(TonalStream, AStreamsFileReadsThroughABlockOnTheOpeningFrameUntilItsDoubleBufferIsMade) {
    openSystem(TONAL_INIT_STREAM_FROM_UPDATE);
    FailingSource source;
    source.data = wavFile(1, 22050, 22050 * 2);
    // One past the end: the reads stop at the size, so this source does not fail.
    source.failAt = source.data.size() + 1;
    g_source = &source;
    CreateSoundExInfo ex = sourceInfo();
    const unsigned char here = 0;
    // Marks this function's place on the stack. Where the stack grows downwards, frames of the
    // functions it calls lie below this address, so a buffer less than 1 MB below it is taken to
    // be on the opening call's frame.
    const uintptr_t frame = (uintptr_t)&here;
    const auto onThisStack = [frame](uintptr_t p) { return p < frame && frame - p < (1u << 20); };
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createSound("user", SW | TONAL_MODE_CREATESTREAM, &ex, &sound));
    ASSERT_FALSE(source.buffers.empty());
    EXPECT_TRUE(onThisStack(source.buffers.front())) << "the header is read into the opening frame's block";
    EXPECT_EQ(0u, source.buffers.front() % 32);
    File* file = sound->m_codec->m_file;
    ASSERT_NE(nullptr, file);
    // Once opening has returned, the block on its frame no longer exists, so the file must have
    // stopped borrowing it.
    EXPECT_FALSE(file->m_bufferBorrowed);
    EXPECT_FALSE(onThisStack((uintptr_t)file->m_buffer)) << "the double buffer is the file's own";

    // Drops the addresses recorded while opening, which may lie on the stack, so the final loop
    // looks only at reads made during playback.
    source.buffers.clear();
    ChannelI* channel = play(sound);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(TONAL_OK, m_sys->update());
    bool playing = true;
    channel->isPlaying(&playing);
    // Also shows that 100 updates were enough; otherwise the check on the buffers would cover only
    // part of the file.
    EXPECT_FALSE(playing) << "played to its end";
    for (uintptr_t p : source.buffers)
        EXPECT_FALSE(onThisStack(p));
    EXPECT_EQ(TONAL_OK, sound->release(true));
    g_source = nullptr;
}

TEST_F(TonalStream, StoppedChannelsAndSentenceUnitsAreRefused) {
    openSystem(TONAL_INIT_STREAM_FROM_UPDATE);
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, create(wavFile(1, 22050, 30000), TONAL_MODE_CREATESTREAM, &sound));
    ChannelI* channel = play(sound);
    ChannelStream* cs = streamChannel(sound);
    unsigned int position = 0;
    // Tried while the channel still plays, so the refusal comes from the unit and not from a
    // stopped channel. The milliseconds call after the loop shows that an ordinary unit still
    // works at that point.
    for (unsigned int unit : {TONAL_UNIT_SENTENCE_MS, TONAL_UNIT_SENTENCE_PCM, TONAL_UNIT_SENTENCE_PCMBYTES,
                              TONAL_UNIT_SENTENCE, TONAL_UNIT_SENTENCE_SUBSOUND}) {
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, cs->getPosition(&position, unit)) << unit;
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, cs->setPosition(0, unit)) << unit;
    }
    EXPECT_EQ(TONAL_OK, cs->getPosition(&position, TONAL_UNIT_MS));
    ASSERT_EQ(TONAL_OK, channel->stop());
    // The same PCM unit is refused after the stop, now with the handle error, for reading and for
    // setting alike.
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, cs->getPosition(&position, TONAL_UNIT_PCM));
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, cs->setPosition(0, TONAL_UNIT_PCM));
    EXPECT_EQ(TONAL_OK, sound->release(true));
}

// A voice that records the pans it is given.
class PanVoice : public RealChannel {
public:
    // Only records and does not call the base class, so the voice needs no system or output behind
    // it.
    int setPan(float pan, float) override {
        m_pans.push_back(pan);
        return TONAL_OK;
    }
    std::vector<float> m_pans;
};

TEST_F(TonalStream, TwoSubChannelsArePannedHardLeftAndRight) {
    ChannelStream cs;
    PanVoice left, right, third;
    // Only exactly two sub-channels are spread, to -1 and 1, and the requested 0.25 is then not
    // passed on. With one or three, each gets 0.25 unchanged.
    const struct {
        int subs;
        std::vector<float> want[3];
    } cases[] = {
        {1, {{0.25f}, {}, {}}},
        {2, {{-1.0f}, {1.0f}, {}}},
        {3, {{0.25f}, {0.25f}, {0.25f}}},
    };
    for (const auto& c : cases) {
        PanVoice voices[3];
        // Count and voices are set by hand in place of playing a sound. Slots past the count are
        // null, and the third vector must stay empty when there are fewer voices.
        cs.m_subCount = c.subs;
        for (int i = 0; i < 3; ++i)
            cs.m_subVoices[i] = i < c.subs ? &voices[i] : nullptr;
        EXPECT_EQ(TONAL_OK, cs.setPan(0.25f, 1.0f));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.want[i], voices[i].m_pans) << c.subs << " sub-channels, sub-channel " << i;
    }
    // The voices died with the last pass of the loop while m_subVoices still holds their
    // addresses, so the count goes to zero before cs is destroyed.
    cs.m_subCount = 0;
}

// ---- a stop from the game thread during a serve ----

TEST_F(TonalStream, AStopFromTheGameThreadWaitsForTheServeInProgress) {
    openSystem(0);
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, create(wavFile(2, 22050, 22050 * 2), TONAL_MODE_CREATESTREAM, &sound));
    ChannelI* channel = play(sound);
    ServeGate gate;
    g_gate = &gate;
    // As in the reposition test, the gate is shut before the hook goes in, so the stream thread is
    // known to be inside a serve when the stop begins.
    gate.hold = true;
    ChannelStream::s_serveHook = gatedServe;
    ASSERT_TRUE(TonalEventually([&] { return gate.inside.load() == 1; }));

    std::atomic<bool> stopped{false};
    std::atomic<int> servesAtStop{-1};
    // The stop blocks until the serve ends, and this thread has to open the gate for that, so
    // stopping from here would wait for ever.
    std::thread game([&] {
        EXPECT_EQ(TONAL_OK, channel->stop());
        // Read right after the stop returns, to record how many serves had finished by then.
        servesAtStop = gate.serves.load();
        stopped = true;
    });
    // The stop cannot pass the stream update lock the serve holds.
    for (int i = 0; i < 20; ++i) {
        // Gives the other thread chances to get through too early. This can catch a stop that does
        // not wait, but passing it is no proof, so the serve count is checked as well.
        std::this_thread::yield();
        EXPECT_FALSE(stopped.load());
    }
    // Has to come before the join: with the gate shut the stop would not return and neither would
    // the join.
    gate.hold = false;
    game.join();
    EXPECT_TRUE(stopped.load());
    // The count started at zero, so at least 1 means that the held serve had left the gate.
    EXPECT_GE(servesAtStop.load(), 1) << "the serve ended before the stop returned";
    ChannelStream::s_serveHook = nullptr;
    g_gate = nullptr;
    // A finished stop has taken the channel off the list of streams to serve, as its flag shows.
    EXPECT_FALSE(streamChannel(sound)->m_linked.load());
    EXPECT_EQ(TONAL_OK, sound->release(true));
}

} // namespace

} // namespace TonalStreamTestLocal
