// Samples: the multi-channel sample's interleaving lock and unlock under the
// system's sound lock, its settings forwarders and its release; the software
// sample that the software output creates (layout, margins, the caller's
// memory, the secondary pool, memory failures) and its two-piece lock.
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"

#include <atomic>
#include <chrono>
#include <new>
#include <string.h>
#include <thread>
#include <vector>

namespace TonalSampleTestLocal {

using namespace Tonal;

namespace {

// A mono sub-sample over a byte array of its own that records how it is
// locked, released and detached.
struct Events {
    // One list shared by the parent and its sub-samples, so the order between different samples
    // can be checked too.
    std::vector<std::string> log;
};

class RecordingSample : public Sample {
public:
    // Byte i holds i plus 16 for A, 32 for B and so on, so byte 4 is 20 in A and 36 in B. At the
    // same offset, the value tells which sub-sample a copied byte came from.
    RecordingSample(Events* events, const char* name, unsigned int bytes) : m_events(events), m_name(name) {
        m_bytes.resize(bytes);
        for (unsigned int i = 0; i < bytes; ++i)
            m_bytes[i] = (unsigned char)(i + 16 * (name[0] - 'A' + 1));
    }
    // Stands in for the sample's storage. It records the request before checking it, and hands out
    // a direct pointer in a single piece, so the second pointer is null.
    int lockData(unsigned int offset, unsigned int length, void** p1, void** p2, unsigned int* l1,
                 unsigned int* l2) override {
        m_lockOffset = offset;
        m_lockLength = length;
        // Works on the sub-sample's own bytes, not on interleaved ones. A stereo lock of 16 bytes
        // at 24 arrives here as 8 bytes at 12, and 20 is past the end of a 16-byte sub-sample.
        if (offset + length > m_bytes.size())
            return TONAL_ERR_INVALID_PARAM;
        *p1 = m_bytes.data() + offset;
        *l1 = length;
        *p2 = nullptr;
        *l2 = 0;
        return TONAL_OK;
    }
    // The lock gave out the bytes themselves, so there is nothing to write back and counting the
    // call is enough.
    int unlockData(void*, void*, unsigned int, unsigned int) override {
        ++m_unlocks;
        return TONAL_OK;
    }
    int stopChannels() override {
        m_events->log.push_back(std::string("stop ") + m_name);
        return TONAL_OK;
    }
    int release(bool freeMemory) override {
        // Logged before the base class runs, so a parent's line comes ahead of those of its
        // sub-samples. The codec is noted as it stands on entry, which shows whether the parent
        // had already detached it.
        m_events->log.push_back(std::string("release ") + m_name + (m_codec ? " with codec" : ""));
        return Sample::release(freeMemory);
    }

    Events* m_events;
    // Kept as a bare pointer, so names have to be string literals or otherwise outlive the sample.
    const char* m_name;
    std::vector<unsigned char> m_bytes;
    // A value no test asks for, so a sub-sample that was not locked cannot be mistaken for one
    // locked at 0.
    unsigned int m_lockOffset = ~0u;
    unsigned int m_lockLength = ~0u;
    int m_unlocks = 0;
};

// Builds the object in memory from the library's own pool, because release(true) gives the memory
// back to that pool. An object from plain new or on the stack could not be released this way.
template <typename T, typename... Args>
T* make(Args... args) {
    void* memory = TONAL_Memory_Calloc(sizeof(T));
    return new (memory) T(args...);
}

class TonalSample : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        // Taken before the sound lock is created, which is why TearDown compares only after that
        // lock has been freed.
        m_startBytes = g_memPool.m_currentBytes;
        ASSERT_EQ(TONAL_OK, criticalSectionCreate(&m_system.m_soundLock, false));
    }
    // The split sample goes before the lock it reaches through m_system. A test that has released
    // the sample itself sets m_split to null so that it is not released twice.
    void TearDown() override {
        if (m_split)
            m_split->release(true);
        criticalSectionFree(m_system.m_soundLock);
        m_system.m_soundLock = nullptr;
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes) << "memory left behind";
        TonalTest::TearDown();
    }

    // A split sample of `channels` recording sub-samples of `subBytes` each,
    // with an interleave buffer of `interleaveBytes`.
    RecordingSample* split(int channels, int format, unsigned int subBytes, unsigned int interleaveBytes = 64) {
        // The parent holds no bytes of its own; all data sits in the sub-samples, and the
        // interleave buffer is the meeting point.
        m_split = make<RecordingSample>(&m_events, "P", 0u);
        m_split->m_system = &m_system;
        m_split->m_format = format;
        m_split->m_channels = channels;
        // A count above zero is what sends lock and unlock down the interleaving path. Without
        // sub-samples the sample's own lockData is used.
        m_split->m_subSampleCount = channels;
        for (int i = 0; i < channels; ++i) {
            // Eight names, so a split can have at most eight channels.
            static const char* s_names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
            RecordingSample* sub = make<RecordingSample>(&m_events, s_names[i], subBytes);
            sub->m_system = &m_system;
            sub->m_format = format;
            m_split->m_subSamples[i] = sub;
        }
        // Takes one reference on the shared buffer for this sample. The sample finds the owner
        // through m_interleaveOwner and gives the reference back in its release.
        m_interleaveBlock = m_shared.acquire(interleaveBytes, __FILE__, __LINE__);
        m_split->m_interleave = (unsigned char*)m_interleaveBlock;
        m_split->m_interleaveBytes = interleaveBytes;
        m_split->m_interleaveOwner = &m_shared;
        return m_split;
    }
    RecordingSample* sub(int i) { return (RecordingSample*)m_split->m_subSamples[i]; }

    // True when another thread can take and leave the system's sound lock
    // (a lock left held by a failed call would block it for ever).
    bool soundLockFree() {
        std::atomic<bool> done{false};
        std::thread t([&] {
            criticalSectionEnter(m_system.m_soundLock);
            criticalSectionLeave(m_system.m_soundLock);
            done = true;
        });
        // The wait is bounded, and the thread is joined only after it has reported success;
        // joining one that is stuck on the lock would hang the whole run.
        const bool ok = TonalEventually([&] { return done.load(); });
        if (ok)
            t.join();
        else
            t.detach();
        return ok;
    }

    SystemI m_system;
    Events m_events;
    SharedBlock m_shared;
    void* m_interleaveBlock = nullptr;
    RecordingSample* m_split = nullptr;
    int m_startBytes = 0;
};

} // namespace

// ---- interleaving ---------------------------------------------------------------------------

TEST_F(TonalSample, StereoSixteenBitLockInterleavesHalfTheBytesOfEachSubSample) {
    RecordingSample* s = split(2, TONAL_SOUND_FORMAT_PCM16, 32);
    void* p1 = nullptr;
    // Starts with junk in the second pointer and length, so the test sees that a one-piece lock
    // sets both to null and 0.
    void* p2 = (void*)1;
    unsigned int l1 = 0, l2 = 9;
    ASSERT_EQ(TONAL_OK, s->lock(8, 8, &p1, &p2, &l1, &l2));
    EXPECT_EQ(s->m_interleave, p1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(8u, l1);
    EXPECT_EQ(0u, l2);
    for (int i = 0; i < 2; ++i) {
        // Offset and length are divided by the channel count: 8 interleaved bytes at 8 become 4
        // bytes at 4 in each of the two sub-samples.
        EXPECT_EQ(4u, sub(i)->m_lockOffset);
        EXPECT_EQ(4u, sub(i)->m_lockLength);
        EXPECT_EQ(1, sub(i)->m_unlocks) << "each sub-sample is unlocked once copied";
    }
    const unsigned char* b = (const unsigned char*)p1;
    const unsigned char* a = sub(0)->m_bytes.data() + 4;
    const unsigned char* c = sub(1)->m_bytes.data() + 4;
    // Two-byte samples taken in turn from each channel. With the fill pattern these are 20, 21
    // from A, 36, 37 from B, then 22, 23 and 38, 39.
    const unsigned char expected[8] = {a[0], a[1], c[0], c[1], a[2], a[3], c[2], c[3]};
    EXPECT_EQ(0, memcmp(expected, b, 8));
    EXPECT_EQ(TONAL_OK, s->unlock(p1, p2, l1, l2));
}

TEST_F(TonalSample, UnlockCopiesEveryElementBackToItsSubSample) {
    RecordingSample* s = split(3, TONAL_SOUND_FORMAT_PCM24, 30);
    void* p1;
    void* p2;
    unsigned int l1, l2;
    // 18 bytes: two frames of three 3-byte values.
    ASSERT_EQ(TONAL_OK, s->lock(0, 18, &p1, &p2, &l1, &l2));
    unsigned char* b = (unsigned char*)p1;
    // The values 200 to 217 fit in a byte and do not occur in the first bytes of any sub-sample,
    // so an element that was not copied back is noticed.
    for (unsigned int i = 0; i < 18; ++i)
        b[i] = (unsigned char)(200 + i);
    ASSERT_EQ(TONAL_OK, s->unlock(p1, p2, l1, l2));
    // Byte k of a channel's value in a frame sits at (frame * 3 + ch) * 3 + k in the buffer. For
    // channel 1, frame 1 and k = 2 that is 14, so 214 is expected at byte 5 of sub-sample B.
    for (int ch = 0; ch < 3; ++ch) {
        const unsigned char* d = sub(ch)->m_bytes.data();
        for (int frame = 0; frame < 2; ++frame)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(200 + (frame * 3 + ch) * 3 + k, d[frame * 3 + k]) << "channel " << ch << " frame " << frame;
        // Six bytes of each sub-sample were locked, so byte 6 is the first one outside and still
        // has its fill value, for example 22 in A.
        EXPECT_EQ((unsigned char)(6 + 16 * (ch + 1)), d[6]) << "bytes outside the lock stay";
    }
    EXPECT_TRUE(soundLockFree());
}

TEST_F(TonalSample, ElementSizeOfEveryFormat) {
    struct Case {
        int format;
        int channels;
        unsigned int element; // 0: refused with 25
    };
    // The element is the number of bytes taken from one sub-sample before moving to the next.
    // Format 7 works for two channels but is refused for three, so the channel count is part of
    // the decision.
    const Case cases[] = {{1, 2, 1}, {2, 2, 2}, {3, 2, 3},  {4, 2, 4}, {5, 2, 4},  {6, 2, 2},
                          {7, 2, 4}, {7, 3, 0}, {8, 2, 16}, {9, 2, 1}, {10, 2, 0}, {0, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " channels " << c.channels);
        RecordingSample* s = split(c.channels, c.format, 64, 96);
        void* p1;
        void* p2;
        unsigned int l1, l2;
        // Two elements from each sub-sample. The longest request, format 8 with 2 * 2 * 16 = 64
        // bytes, fits the 96-byte buffer, so a refusal can only come from the format. Refused
        // formats still ask for a length above zero.
        const unsigned int length = 2 * c.channels * (c.element ? c.element : 1);
        const int result = s->lock(0, length, &p1, &p2, &l1, &l2);
        if (!c.element) {
            EXPECT_EQ(TONAL_ERR_FORMAT, result);
            // p1 was not initialised, so this also shows that a refused lock clears the caller's
            // pointer.
            EXPECT_EQ(nullptr, p1);
        } else {
            ASSERT_EQ(TONAL_OK, result);
            // Element 1 of the buffer is the first element of sub-sample 1.
            EXPECT_EQ(0, memcmp((unsigned char*)p1 + c.element, sub(1)->m_bytes.data(), c.element));
            EXPECT_EQ(TONAL_OK, s->unlock(p1, p2, l1, l2));
        }
        // Checked after success and refusal alike: an unlock gives the sound lock back, and a
        // refused lock must not keep it.
        EXPECT_TRUE(soundLockFree());
        // Each case builds a new split, which overwrites m_split, so the old one has to be
        // released here or it would be lost.
        s->release(true);
        m_split = nullptr;
    }
}

TEST_F(TonalSample, RefusalsLeaveTheSoundLockFree) {
    // The two sub-samples hold 32 bytes together, as much as the buffer, so a length of 33 is just
    // one byte too long.
    RecordingSample* s = split(2, TONAL_SOUND_FORMAT_PCM16, 16, 32);
    void* p1;
    void* p2;
    unsigned int l1, l2;
    // Longer than the interleave buffer: refused rather than written past it.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->lock(0, 33, &p1, &p2, &l1, &l2));
    // A sub-sample that refuses its part (beyond its 16 bytes).
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->lock(24, 16, &p1, &p2, &l1, &l2));
    // Unlock without a lock.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->unlock(nullptr, nullptr, 8, 0));
    // The same 8 bytes could otherwise be locked, so the flag alone causes this refusal.
    s->m_notLockable = true;
    EXPECT_EQ(TONAL_ERR_FORMAT, s->lock(0, 8, &p1, &p2, &l1, &l2));
    // One check covers all the refusals above, since a lock kept by any of them would still block
    // the other thread here.
    EXPECT_TRUE(soundLockFree());
}

TEST_F(TonalSample, TheSoundLockIsHeldFromLockToUnlock) {
    RecordingSample* s = split(2, TONAL_SOUND_FORMAT_PCM16, 16);
    void* p1;
    void* p2;
    unsigned int l1, l2;
    ASSERT_EQ(TONAL_OK, s->lock(0, 8, &p1, &p2, &l1, &l2));
    std::atomic<bool> entered{false};
    std::thread other([&] {
        criticalSectionEnter(m_system.m_soundLock);
        entered = true;
        criticalSectionLeave(m_system.m_soundLock);
    });
    // Gives the other thread time to reach the lock. If it starts late, entered is still false, so
    // a slow machine does not make this check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "another thread got the sound lock during a lock";
    ASSERT_EQ(TONAL_OK, s->unlock(p1, p2, l1, l2));
    // Returns only once the thread has got through the lock, which it can do only after unlock has
    // let go of it.
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST_F(TonalSample, WithoutSubSamplesTheSamplesOwnLockServes) {
    // The base class has no data of its own: its lockData answers with an error, while unlock has
    // nothing to do and succeeds. Pointing at caller's memory takes a software sample.
    Sample* plain = make<Sample>();
    void* p1;
    void* p2;
    unsigned int l1, l2;
    EXPECT_EQ(TONAL_ERR_SUBSOUNDS, plain->lock(0, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(TONAL_OK, plain->unlock(nullptr, nullptr, 0, 0));
    EXPECT_EQ(TONAL_ERR_NEEDS_SOFTWARE, plain->setDataPointer(nullptr));
    plain->release(true);
}

// ---- forwarders and release -----------------------------------------------------------------

TEST_F(TonalSample, SettingsReachTheSampleAndEverySubSample) {
    RecordingSample* s = split(2, TONAL_SOUND_FORMAT_PCM16, 1000);
    s->m_length = 500;
    s->m_mode = TONAL_MODE_SOFTWARE;
    // split() leaves length, channel count and mode of the sub-samples alone, so they are filled
    // in here to match a mono half of 500 samples.
    for (int i = 0; i < 2; ++i) {
        sub(i)->m_length = 500;
        sub(i)->m_channels = 1;
        sub(i)->m_mode = TONAL_MODE_SOFTWARE;
    }
    std::vector<Sample*> all = {s, sub(0), sub(1)};

    // Several values lie out of range on purpose. Volume 1.5 is stored as 1, pan -2 as -1 and
    // priority 300 as 256; further down, the cone angles 400 and -5 become 360 and 0.
    EXPECT_EQ(TONAL_OK, s->setDefaults(22050.0f, 1.5f, -2.0f, 300));
    EXPECT_EQ(TONAL_OK, s->setVariations(10.0f, -1.0f, 0.25f));
    EXPECT_EQ(TONAL_OK, s->set3DMinMaxDistance(2.0f, 20.0f));
    EXPECT_EQ(TONAL_OK, s->set3DConeSettings(400.0f, -5.0f, 2.0f));
    // Adds the loop and 3-D bits while the software bit set above stays, so setMode does not
    // simply replace the whole mode.
    EXPECT_EQ(TONAL_OK, s->setMode(TONAL_MODE_LOOP_BIDI | TONAL_MODE_3D));
    // Bytes of the interleaved stereo data: 400 bytes are frame 100.
    EXPECT_EQ(TONAL_OK, s->setLoopPoints(400, TONAL_TIMEUNIT_PCMBYTES, 800, TONAL_TIMEUNIT_PCMBYTES));
    // A stereo 16-bit frame is 4 bytes, so the loop runs from frame 100 to 200, and as the end is
    // included its length is 101. The mono sub-samples need the same frames. Passing them the byte
    // values would go wrong, as 400 bytes of mono data are frame 200.
    for (Sample* x : all) {
        EXPECT_EQ(22050.0f, x->m_defaultFrequency);
        EXPECT_EQ(1.0f, x->m_defaultVolume);
        EXPECT_EQ(-1.0f, x->m_defaultPan);
        EXPECT_EQ(256, x->m_defaultPriority);
        EXPECT_EQ(10.0f, x->m_frequencyVariation);
        EXPECT_EQ(0.0f, x->m_volumeVariation);
        EXPECT_EQ(0.25f, x->m_panVariation);
        EXPECT_EQ(2.0f, x->m_minDistance);
        EXPECT_EQ(20.0f, x->m_maxDistance);
        EXPECT_EQ(360.0f, x->m_coneInsideAngle);
        EXPECT_EQ(0.0f, x->m_coneOutsideAngle);
        EXPECT_EQ(1.0f, x->m_coneOutsideVolume);
        EXPECT_EQ(TONAL_MODE_SOFTWARE | TONAL_MODE_LOOP_BIDI | TONAL_MODE_3D, x->m_mode);
        EXPECT_EQ(100u, x->m_loopStart);
        EXPECT_EQ(101u, x->m_loopLength);
    }

    // A loop count of 0 also changes the mode: the loop bits, found in the low three bits, turn to
    // loop off in the sample and both sub-samples.
    EXPECT_EQ(TONAL_OK, s->setLoopCount(0));
    for (Sample* x : all) {
        EXPECT_EQ(TONAL_MODE_LOOP_OFF, x->m_mode & 7u);
        EXPECT_EQ(0, x->m_loopCount);
    }

    // A refusal on the sample itself reaches no sub-sample.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->set3DMinMaxDistance(5.0f, 1.0f));
    // The end lies before the start, so the range is refused; the next call fails because of its
    // time unit, 8. After both, the earlier loop start has to be intact everywhere.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->setLoopPoints(100, TONAL_TIMEUNIT_PCM, 50, TONAL_TIMEUNIT_PCM));
    EXPECT_EQ(TONAL_ERR_FORMAT, s->setLoopPoints(0, 8, 10, TONAL_TIMEUNIT_PCM));
    for (Sample* x : all) {
        EXPECT_EQ(2.0f, x->m_minDistance);
        EXPECT_EQ(100u, x->m_loopStart);
    }
}

TEST_F(TonalSample, ReleaseStopsChannelsThenReleasesDetachedSubSamplesAndTheSharedBuffer) {
    RecordingSample* s = split(2, TONAL_SOUND_FORMAT_PCM16, 16);
    // The sound owns its codec: its release frees it, the sub-samples' never.
    Codec* codec = new (TONAL_Memory_Calloc(sizeof(Codec))) Codec;
    s->m_codec = codec;
    // All three samples share one codec pointer. If a sub-sample still had it at its release, the
    // same codec would be freed more than once.
    sub(0)->m_codec = codec;
    sub(1)->m_codec = codec;
    m_shared.acquire(64, __FILE__, __LINE__); // a second split sample's reference
    ASSERT_EQ(2, m_shared.count());
    ASSERT_EQ(TONAL_OK, s->release(true));
    // The object's memory is gone, so TearDown must not find the pointer.
    m_split = nullptr;
    // The sub-samples come to their release without the sound's codec.
    const std::vector<std::string> expected = {
        "release P with codec", "stop P", "release A", "stop A", "release B", "stop B"};
    // The parent logs its release on entry, then stops its channels, and only then turns to the
    // sub-samples one after the other. Their lines lack "with codec" because the parent cleared
    // their pointers first.
    EXPECT_EQ(expected, m_events.log);
    EXPECT_EQ(1, m_shared.count()) << "the released sample gave back its reference only";
    m_shared.release(__FILE__, __LINE__);
    // Giving back the last reference frees the buffer, and the pointer to it becomes null.
    EXPECT_EQ(nullptr, m_shared.block());
}

// ---- the software sample -----------------------------------------------------------------------

class TonalSampleSoftware : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        // Made before the byte count is taken, so the output's own memory is part of the starting
        // value. TearDown therefore compares before it releases the output.
        m_output = make<OutputSoftware>();
        m_output->m_system = &m_system;
        m_startBytes = g_memPool.m_currentBytes;
    }
    void TearDown() override {
        for (SampleSoftware* s : m_samples)
            EXPECT_EQ(TONAL_OK, s->release(true));
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes) << "memory left behind";
        m_output->release();
        TonalTest::TearDown();
    }
    // A byte length is passed for formats whose size does not follow from the number of samples;
    // for the others it stays 0 and createSample works it out.
    static WaveFormat wave(int format, int channels, unsigned int samples, unsigned int bytes = 0) {
        WaveFormat w;
        memset(&w, 0, sizeof(w));
        w.format = format;
        w.channels = channels;
        w.frequency = 44100;
        w.lengthPcm = samples;
        w.lengthBytes = bytes;
        return w;
    }
    SampleSoftware* create(unsigned int mode, const WaveFormat& w) {
        // Null asks createSample for a new sample. A pointer to an existing one makes it fill that
        // sample again.
        SampleSoftware* s = nullptr;
        EXPECT_EQ(TONAL_OK, m_output->createSample(mode, &w, &s));
        // Samples made here are released in TearDown. A test that calls createSample directly has
        // to release the result itself.
        if (s)
            m_samples.push_back(s);
        return s;
    }

    SystemI m_system;
    OutputSoftware* m_output = nullptr;
    std::vector<SampleSoftware*> m_samples;
    int m_startBytes = 0;
};

TEST_F(TonalSampleSoftware, DataSitsAlignedBetweenMarginsOfFourFrames) {
    struct Case {
        int format, channels;
        unsigned int samples, bytes;
        unsigned int dataBytes, margin;
        // True where the save area for the margin lies inside the sample object. In these cases
        // margins of 4 and 8 bytes fit there, and those of 16 or more get a block of their own.
        bool inlineSave;
    };
    // For PCM the sizes follow from the frame: 24-bit stereo has 6 bytes a frame, so 10 frames
    // take 60 bytes and four frames of margin 24. Formats 7, 9 and 10 use the byte length they
    // were given and have no margin.
    const Case cases[] = {
        {2, 2, 1000, 0, 4000, 16, false}, // 16-bit stereo: 16 bytes each side
        {2, 1, 1000, 0, 2000, 8, true},   {1, 1, 333, 0, 333, 4, true},     {3, 2, 10, 0, 60, 24, false},
        {5, 8, 7, 0, 224, 128, false},    {6, 1, 28, 0, 16, 8, true},       {8, 2, 56, 0, 64, 32, false},
        {7, 2, 640, 720, 720, 0, false},  {9, 2, 1000, 417, 417, 0, false}, {10, 1, 5, 3, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " channels " << c.channels);
        SampleSoftware* s = create(0, wave(c.format, c.channels, c.samples, c.bytes));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.format, s->m_format);
        EXPECT_EQ(c.channels, s->m_channels);
        EXPECT_EQ(c.dataBytes, s->m_lengthBytes);
        EXPECT_EQ(c.margin, s->m_padBytes);
        EXPECT_EQ(c.inlineSave, s->m_padSave == s->m_padInline);
        EXPECT_EQ(c.margin == 0, s->m_padSave == nullptr);
        ASSERT_NE(nullptr, s->m_buffer);
        EXPECT_EQ(0u, (uintptr_t)s->m_data % 16);
        // The allocation starts at m_buffer and the data at m_data, after the margin and up to 15
        // more bytes of alignment. With a margin of 24 the distance is 24 to 39.
        const uintptr_t lead = (uintptr_t)s->m_data - (uintptr_t)s->m_buffer;
        EXPECT_GE(lead, c.margin);
        EXPECT_LT(lead, c.margin + 16u);
        // The whole span from one margin before to one margin after is ours to touch.
        memset(s->m_data - c.margin, 0x5A, c.dataBytes + 2 * c.margin);
    }
}

TEST_F(TonalSampleSoftware, CallersMemoryIsNotCopiedUntilPointedAt) {
    SampleSoftware* s = create(TONAL_SAMPLE_USER_DATA, wave(2, 1, 8));
    ASSERT_NE(nullptr, s);
    // In this mode createSample allocates no data block, and until a pointer is set a lock is
    // refused instead of returning null with success.
    EXPECT_EQ(nullptr, s->m_buffer);
    EXPECT_EQ(nullptr, s->m_data);
    void* p1;
    void* p2;
    unsigned int l1, l2;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->lock(0, 4, &p1, &p2, &l1, &l2)) << "no data yet";
    int16_t mine[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(TONAL_OK, s->setDataPointer(mine));
    ASSERT_EQ(TONAL_OK, s->lock(4, 4, &p1, &p2, &l1, &l2));
    // Offset 4 in bytes is the third 16-bit value. The address lies in the caller's own array, so
    // nothing was copied.
    EXPECT_EQ(mine + 2, p1);
}

TEST_F(TonalSampleSoftware, LockWrapsPastTheEndAndRefusesOutsideTheData) {
    SampleSoftware* s = create(0, wave(2, 2, 4)); // 16 bytes
    ASSERT_NE(nullptr, s);
    struct Case {
        unsigned int offset, length;
        int result;
        // Pieces are given as offsets from the start of the data, with -1 for a null pointer.
        long p1;
        unsigned int l1;
        long p2;
        unsigned int l2;
    };
    // A lock of 8 bytes at 12 passes the end at 16, so it gives 4 bytes at 12 and 4 more from the
    // start. The longest lock is the whole buffer, which from 15 splits into 1 and 15. An offset
    // equal to the size is refused and does not wrap to 0.
    const Case cases[] = {
        {0, 16, TONAL_OK, 0, 16, -1, 0},
        {4, 8, TONAL_OK, 4, 8, -1, 0},
        {12, 8, TONAL_OK, 12, 4, 0, 4},
        {15, 16, TONAL_OK, 15, 1, 0, 15},
        {16, 1, TONAL_ERR_INVALID_PARAM, -1, 0, -1, 0},
        {0, 17, TONAL_ERR_INVALID_PARAM, -1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
        // Junk on entry, so that a refusal has to clear both pointers and both lengths to pass.
        void* p1 = (void*)1;
        void* p2 = (void*)1;
        unsigned int l1 = 99, l2 = 99;
        EXPECT_EQ(c.result, s->lock(c.offset, c.length, &p1, &p2, &l1, &l2));
        EXPECT_EQ(c.p1 < 0 ? nullptr : s->m_data + c.p1, p1);
        EXPECT_EQ(c.l1, l1);
        EXPECT_EQ(c.p2 < 0 ? nullptr : s->m_data + c.p2, p2);
        EXPECT_EQ(c.l2, l2);
    }
}

namespace {
std::vector<unsigned int>* s_allocFlags;
void* flagAlloc(unsigned int bytes, unsigned int flags) {
    s_allocFlags->push_back(flags);
    return malloc(bytes);
}
void flagFree(void* block, unsigned int flags) {
    // The top bit marks a free, so one list shows allocations and frees in their order along with
    // the flags of each.
    s_allocFlags->push_back(0x80000000u | flags);
    free(block);
}
} // namespace

TEST_F(TonalSampleSoftware, SecondaryPoolOnlyWhenAskedAndEnabled) {
    std::vector<unsigned int> flags;
    s_allocFlags = &flags;
    MemoryTestCallbacks callbacks = {flagAlloc, nullptr, flagFree, nullptr};
    memoryTestSetCallbacks(&callbacks);
    struct Case {
        unsigned int mode;
        bool enabled;
        unsigned int flag;
    };
    const Case cases[] = {
        {TONAL_SAMPLE_SECONDARY, true, TONAL_MEMORY_SECONDARY}, {TONAL_SAMPLE_SECONDARY, false, 0}, {0, true, 0}};
    // The flag needs both the mode bit and the output's setting; either one alone leaves the data
    // in the ordinary pool.
    for (const Case& c : cases) {
        m_output->m_secondaryPool = c.enabled;
        const WaveFormat w = wave(1, 1, 100);
        // Not made through create(), because each sample has to be released while these callbacks
        // are still installed.
        SampleSoftware* s = nullptr;
        flags.clear();
        ASSERT_EQ(TONAL_OK, m_output->createSample(c.mode, &w, &s));
        // The sample object, then its data block (an 8-bit mono margin stays inline).
        ASSERT_EQ(2u, flags.size());
        EXPECT_EQ(c.flag, flags[1]);
        flags.clear();
        ASSERT_EQ(TONAL_OK, s->release(true));
        ASSERT_EQ(2u, flags.size());
        // The data block is freed before the sample object, so the first entry is the one that
        // belongs to the data.
        EXPECT_EQ(0x80000000u | c.flag, flags[0]) << "the block goes back with the flag it came with";
    }
    // Has to come before TearDown: the output was allocated before these callbacks were installed,
    // and the flag list they write to ends with this test.
    memoryTestSetCallbacks(nullptr);
}

TEST_F(TonalSampleSoftware, MemoryFailuresLeaveNothingBehind) {
    // Allocation 1: the sample; 2: the save area (16-bit stereo: 16 bytes); 3: the data.
    const WaveFormat w = wave(2, 2, 100);
    // Stops the creation at each of its three allocations in turn. Whatever the same call had
    // already obtained has to be given back, which for 3 means both the sample and its save area.
    for (int failAt = 1; failAt <= 3; ++failAt) {
        SCOPED_TRACE(failAt);
        MemorySeam::install();
        MemorySeam::failAt = failAt;
        SampleSoftware* s = nullptr;
        EXPECT_EQ(TONAL_ERR_MEMORY, m_output->createSample(0, &w, &s));
        // The caller's pointer stays null after a failure, so no half-built sample gets out.
        EXPECT_EQ(nullptr, s);
        MemorySeam::uninstall();
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes);
    }
    // A sample given by the caller survives a failure, without its old data.
    SampleSoftware* given = create(0, wave(2, 2, 10));
    ASSERT_NE(nullptr, given);
    MemorySeam::install();
    // A given sample needs no allocation for the object, so the count shifts by one: 1 is now the
    // save area and 2 the data.
    MemorySeam::failAt = 2;
    SampleSoftware* s = given;
    EXPECT_EQ(TONAL_ERR_MEMORY, m_output->createSample(0, &w, &s));
    MemorySeam::uninstall();
    EXPECT_EQ(given, s);
    // The old data is let go before the new block is requested, so after a failure the sample is
    // empty but still belongs to the caller and can be filled again.
    EXPECT_EQ(nullptr, given->m_buffer);
    EXPECT_EQ(nullptr, given->m_data);
    // And a later attempt fills it.
    EXPECT_EQ(TONAL_OK, m_output->createSample(0, &w, &s));
    EXPECT_EQ(given, s);
    // 100 stereo frames of 4 bytes: the sample has taken on the new size in place of the 40 bytes
    // it was made with.
    EXPECT_EQ(400u, s->m_lengthBytes);
}

TEST_F(TonalSampleSoftware, RefusedArguments) {
    SampleSoftware* s = nullptr;
    // Format 11 is one above the highest that the layout test creates.
    const WaveFormat good = wave(2, 1, 4), bad = wave(11, 1, 4);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_output->createSample(0, nullptr, &s));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_output->createSample(0, &good, nullptr));
    EXPECT_EQ(TONAL_ERR_FORMAT, m_output->createSample(0, &bad, &s));
    EXPECT_EQ(nullptr, s);
    // None of the refusals may leave an allocation behind, whether they come from a missing
    // argument or from the format.
    EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes);
}

} // namespace TonalSampleTestLocal
