// Tests of the sound object: settings, loops, lengths, names, sync points,
// sub-sounds and sentences, sound groups, reading and loading through a codec,
// and release with its waits.
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_codec_raw.h"
#include "External/Src/Tonal/src/tonal_codec_user.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/Fixtures/PcmWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <new>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace TonalSoundTestLocal {

using namespace Tonal;

namespace {

typedef std::vector<uint8_t> Bytes;

// Builds the object in memory from the engine's allocator, so it counts in the pool total that
// TearDown compares. Nothing registers it: the caller has to release it or hand it to an owner.
template <typename T = SoundI>
T* makeSound() {
    return new (TONAL_Memory_Calloc(sizeof(T))) T;
}

// Keeps what a test makes until TearDown and checks that the pool is back at its starting size.
// Sounds from sound() are released there. Those from makeSound() must go with a parent or a
// system, or be released by the test, and a codec goes with the sound that holds it.
class TonalSound : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        // The first initialisation in a process keeps a few bytes of its own
        // for good; have that happen before counting.
        SystemI* warm = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&warm));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(warm, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(warm, 8, 0, nullptr));
        ASSERT_EQ(TONAL_OK, TONAL_System_Release(warm));
        m_startBytes = g_memPool.m_currentBytes;
    }
    // Sounds go first, while the factory their codecs came from and the system they may be
    // attached to still exist. The pool is compared last, so anything a release leaves behind
    // fails the test.
    void TearDown() override {
        for (SoundI* s : m_sounds)
            EXPECT_EQ(TONAL_OK, s->release(true));
        if (m_factory)
            m_factory->release();
        if (m_system) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_system));
        }
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes) << "memory left behind";
        TonalTest::TearDown();
    }
    // The sound loops over its whole length and belongs to no system. A test must not release it
    // as well, since TearDown does.
    template <typename T = SoundI>
    T* sound(int format = TONAL_SOUND_FORMAT_PCM16, int channels = 2, unsigned int length = 1000) {
        T* s = makeSound<T>();
        s->m_format = format;
        s->m_channels = channels;
        s->m_length = length;
        s->m_loopLength = length;
        m_sounds.push_back(s);
        return s;
    }
    // A codec of `description` over a memory copy of `bytes`, opened with `info`.
    Codec* openCodec(const CodecDescription* description, const Bytes& bytes, CodecExInfo info, unsigned int mode = 0) {
        if (!m_factory) {
            EXPECT_EQ(TONAL_OK, PluginFactory::create(&m_factory));
        }
        // The file reads straight from these bytes, so they are kept in the fixture until after
        // the sounds are released. A deque leaves its elements in place as it grows, so earlier
        // files keep valid pointers.
        m_store.push_back(bytes);
        MemoryFile* file = new (TONAL_Memory_Calloc(sizeof(MemoryFile))) MemoryFile;
        EXPECT_EQ(TONAL_OK, file->open(m_store.back().data(), false, (unsigned int)bytes.size(), nullptr));
        Codec* codec = nullptr;
        EXPECT_EQ(TONAL_OK, m_factory->createCodec(description, &codec));
        // The file is handed over before the open callback runs, so the codec has its data by
        // then. `info` is a local copy that ends with this call.
        codec->setFile(file);
        EXPECT_EQ(TONAL_OK, codec->m_description.open(&codec->m_state, mode, &info));
        return codec;
    }
    // To be called once per test, as a second call would overwrite m_system and the first system
    // would not be released.
    SystemI* initialised() {
        EXPECT_EQ(TONAL_OK, TONAL_System_Create(&m_system));
        EXPECT_EQ(TONAL_OK, TONAL_System_SetOutput(m_system, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        EXPECT_EQ(TONAL_OK, TONAL_System_Init(m_system, 8, 0, nullptr));
        return m_system;
    }

    std::vector<SoundI*> m_sounds;
    std::deque<Bytes> m_store;
    PluginFactory* m_factory = nullptr;
    SystemI* m_system = nullptr;
    size_t m_startBytes = 0;
};

// ---- settings ----

TEST_F(TonalSound, DefaultsAndThreeDSettingsAreClampedOrRefused) {
    SoundI* s = sound();
    // Values out of range are accepted and clamped, not refused: volume 1.5 becomes 1, pan -2
    // becomes -1 and priority 300 becomes 256. The next call tries the opposite ends.
    EXPECT_EQ(TONAL_OK, s->setDefaults(22050.0f, 1.5f, -2.0f, 300));
    float f, v, p;
    int priority;
    s->getDefaults(&f, &v, &p, &priority);
    EXPECT_EQ(22050.0f, f);
    EXPECT_EQ(1.0f, v);
    EXPECT_EQ(-1.0f, p);
    EXPECT_EQ(256, priority);
    s->setDefaults(8000.0f, -1.0f, 3.0f, -5);
    s->getDefaults(&f, &v, &p, &priority);
    EXPECT_EQ(0.0f, v);
    EXPECT_EQ(1.0f, p);
    EXPECT_EQ(0, priority);

    EXPECT_EQ(TONAL_OK, s->setVariations(10.0f, 0.5f, 0.25f));
    // A negative variation means leave it as it was: 10 and 0.5 survive, while 0.75 replaces 0.25.
    EXPECT_EQ(TONAL_OK, s->setVariations(-1.0f, -0.5f, 0.75f));
    s->getVariations(&f, &v, &p);
    EXPECT_EQ(10.0f, f);
    EXPECT_EQ(0.5f, v);
    EXPECT_EQ(0.75f, p);

    // Unlike the settings above, a bad pair of distances is refused whole, so the defaults of 1
    // and 10000 are still there. Equal distances are allowed.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->set3DMinMaxDistance(2.0f, 1.0f));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->set3DMinMaxDistance(-1.0f, 1.0f));
    float lo, hi;
    s->get3DMinMaxDistance(&lo, &hi);
    EXPECT_EQ(1.0f, lo);
    EXPECT_EQ(10000.0f, hi);
    EXPECT_EQ(TONAL_OK, s->set3DMinMaxDistance(2.0f, 2.0f));

    EXPECT_EQ(TONAL_OK, s->set3DConeSettings(-10.0f, 400.0f, 2.0f));
    float in, out, vol;
    s->get3DConeSettings(&in, &out, &vol);
    EXPECT_EQ(0.0f, in);
    EXPECT_EQ(360.0f, out);
    EXPECT_EQ(1.0f, vol);

    // Distances must strictly increase, so both an equal and a falling second distance are
    // refused, and so is a volume above 1.
    RolloffPoint good[3] = {{0, 1, 0}, {10, 0.5f, 0}, {20, 0, 0}};
    RolloffPoint same[2] = {{5, 1, 0}, {5, 0.5f, 0}};
    RolloffPoint back[2] = {{5, 1, 0}, {4, 0.5f, 0}};
    RolloffPoint loud[2] = {{0, 1.5f, 0}, {4, 0.5f, 0}};
    struct Case {
        RolloffPoint* points;
        int count;
        int result;
    } cases[] = {{good, 3, TONAL_OK},
                 {same, 2, TONAL_ERR_INVALID_PARAM},
                 {back, 2, TONAL_ERR_INVALID_PARAM},
                 {loud, 2, TONAL_ERR_INVALID_PARAM},
                 {good, -1, TONAL_ERR_INVALID_PARAM}};
    // The valid array comes first, so each refused call after it must leave that array and its
    // count in place. The pointer itself is compared: the sound keeps the caller's array and makes
    // no copy.
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, s->set3DCustomRolloff(c.points, c.count));
        RolloffPoint* kept = nullptr;
        int count = 0;
        s->get3DCustomRolloff(&kept, &count);
        EXPECT_EQ(good, kept) << "the caller's array, kept only when valid";
        EXPECT_EQ(3, count);
    }
}

TEST_F(TonalSound, LoopPointsAndLengths) {
    SoundI* s = sound(TONAL_SOUND_FORMAT_PCM16, 2, 1000);
    // The rows run in order on one sound, and a refused row leaves the loop of the row before. The
    // end is inclusive: bytes 40 to 400 at 4 bytes a frame are samples 10 to 100, a length of 91.
    // A start and end of 0 mean the whole sound, and a start past the end of the sound falls back
    // to 0.
    struct Case {
        unsigned int start, startUnit, end, endUnit;
        int result;
        unsigned int loopStart, loopLength;
    } cases[] = {
        {100, 2, 50, 2, TONAL_ERR_INVALID_PARAM, 0, 1000},
        {0, 2, 0, 2, TONAL_OK, 0, 1000},
        {2000, 2, 500, 2, TONAL_OK, 0, 501},
        {40, 4, 400, 4, TONAL_OK, 10, 91},
        {0, 8, 10, 2, TONAL_ERR_FORMAT, 10, 91},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
        EXPECT_EQ(c.result, s->setLoopPoints(c.start, c.startUnit, c.end, c.endUnit));
        EXPECT_EQ(c.loopStart, s->m_loopStart);
        EXPECT_EQ(c.loopLength, s->m_loopLength);
    }
    // The way back: start 10 * 4 is 40 bytes, and the inclusive end is 10 + 91 - 1 = 100.
    unsigned int start = 0, end = 0;
    EXPECT_EQ(TONAL_OK, s->getLoopPoints(&start, TONAL_TIMEUNIT_PCMBYTES, &end, TONAL_TIMEUNIT_PCM));
    EXPECT_EQ(40u, start);
    EXPECT_EQ(100u, end);

    // 44100 samples at 44100 Hz last 1000 ms and take 44100 * 4 = 176400 bytes. A length of
    // 0xFFFFFFFF is passed through without conversion, even in milliseconds, where arithmetic
    // would give another number.
    struct Length {
        unsigned int length;
        unsigned int mode;
        unsigned int unit;
        int result;
        unsigned int expect;
    } lengths[] = {
        {44100, 0, TONAL_TIMEUNIT_MS, TONAL_OK, 1000},
        {44100, 0, TONAL_TIMEUNIT_PCM, TONAL_OK, 44100},
        {44100, 0, TONAL_TIMEUNIT_PCMBYTES, TONAL_OK, 176400},
        {44100, TONAL_MODE_CREATECOMPRESSEDSAMPLE, TONAL_TIMEUNIT_PCMBYTES, TONAL_OK, 176400},
        {0xFFFFFFFFu, 0, TONAL_TIMEUNIT_MS, TONAL_OK, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0, TONAL_TIMEUNIT_PCM, TONAL_OK, 0xFFFFFFFFu},
        {44100, 0, TONAL_TIMEUNIT_RAWBYTES, TONAL_ERR_INVALID_PARAM, 0},
    };
    SoundI* l = sound(TONAL_SOUND_FORMAT_PCM16, 2, 0);
    l->m_defaultFrequency = 44100.0f;
    for (const Length& c : lengths) {
        l->m_length = c.length;
        l->m_mode = c.mode;
        // Starts at a value that no row expects, so the refused unit shows that the getter writes
        // 0 even when it fails.
        unsigned int got = 7;
        EXPECT_EQ(c.result, l->getLength(&got, c.unit)) << c.unit;
        EXPECT_EQ(c.expect, got) << c.unit;
    }
    // Format 7 (4-bit blocks) goes through the engine's byte arithmetic.
    l->m_mode = 0;
    l->m_format = 7;
    l->m_channels = 1;
    // Four bits a sample would make 32 bytes; the expected 36 shows that a plain bits-per-sample
    // sum is not enough for this format.
    l->m_length = 64;
    unsigned int bytes = 0;
    EXPECT_EQ(TONAL_OK, l->getLength(&bytes, TONAL_TIMEUNIT_PCMBYTES));
    EXPECT_EQ(36u, bytes);
}

TEST_F(TonalSound, NamesAndModes) {
    SoundI* s = sound();
    // In this mode a name is accepted but not kept, and reading it gives a placeholder text. A
    // buffer of 4 gets three characters and the terminator.
    s->m_mode = TONAL_MODE_LOWMEM;
    EXPECT_EQ(TONAL_OK, s->setName("ignored"));
    char name[300];
    memset(name, 'x', sizeof(name));
    EXPECT_EQ(TONAL_OK, s->getName(name, sizeof(name)));
    EXPECT_STREQ("(null)", name);
    EXPECT_EQ(TONAL_OK, s->getName(name, 4));
    EXPECT_STREQ("(nu", name);

    SoundI* named = sound();
    // Longer than both the caller's 300 bytes and the stored name, so the 255 characters that come
    // back show the stored limit and not the caller's.
    const std::string longName(400, 'n');
    ASSERT_EQ(TONAL_OK, named->setName(longName.c_str()));
    memset(name, 'x', sizeof(name));
    EXPECT_EQ(TONAL_OK, named->getName(name, sizeof(name)));
    EXPECT_EQ(255u, strlen(name)) << "at most the 256 characters of the name buffer";

    int type, format, channels, bits;
    named->getFormat(&type, &format, &channels, &bits);
    EXPECT_EQ(19, type);
    EXPECT_EQ(16, bits);

    // No loop flag is set here, so the loop mode read back in the low three bits comes from
    // setLoopCount alone.
    named->m_mode = TONAL_MODE_SOFTWARE | TONAL_MODE_2D;
    EXPECT_EQ(TONAL_OK, named->setLoopCount(3));
    unsigned int mode = 0;
    named->getMode(&mode);
    EXPECT_EQ(TONAL_MODE_LOOP_NORMAL, mode & 7u);
    // Setting a mode replaces the bits of the groups it names: 3D ousts 2D and loop off ousts the
    // normal loop, while the software flag, not mentioned, stays.
    EXPECT_EQ(TONAL_OK, named->setMode(TONAL_MODE_3D | TONAL_MODE_LOOP_OFF));
    named->getMode(&mode);
    EXPECT_EQ(TONAL_MODE_3D | TONAL_MODE_SOFTWARE | TONAL_MODE_LOOP_OFF, mode);
}

// ---- sync points ----

TEST_F(TonalSound, SyncPointsStaySortedBetweenTheirSentinels) {
    SoundI* s = sound(TONAL_SOUND_FORMAT_PCM16, 2, 100000);
    // At 1000 Hz a millisecond is one sample, so 300 ms lands on 300. The 400 bytes are 100 frames
    // of 4 bytes.
    s->m_defaultFrequency = 1000.0f;
    struct Add {
        unsigned int offset, unit;
        const char* name;
        int result;
        unsigned int samples;
    } adds[] = {
        {500, TONAL_TIMEUNIT_PCM, "c", TONAL_OK, 500},
        {400, TONAL_TIMEUNIT_PCMBYTES, "a", TONAL_OK, 100},
        {300, TONAL_TIMEUNIT_MS, nullptr, TONAL_OK, 300},
        {10, TONAL_TIMEUNIT_RAWBYTES, "x", TONAL_ERR_INVALID_PARAM, 0},
        {500, TONAL_TIMEUNIT_PCM, "d", TONAL_OK, 500},
    };
    SyncPoint* points[5] = {};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(adds[i].result, s->addSyncPoint(adds[i].offset, adds[i].unit, adds[i].name, &points[i], -1, false));
        if (adds[i].result == TONAL_OK) {
            EXPECT_EQ(adds[i].samples, points[i]->m_offset);
        }
    }
    int count = 0;
    s->getNumSyncPoints(&count);
    ASSERT_EQ(4, count);
    // Sorted by offset and not by the order of adding. Of two points at 500, the one added later
    // comes second, and a point without a name reads back as an empty string.
    const char* order[] = {"a", "", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        SyncPoint* p = nullptr;
        ASSERT_EQ(TONAL_OK, s->getSyncPoint(i, &p));
        char name[8];
        unsigned int offset = 0;
        EXPECT_EQ(TONAL_OK, s->getSyncPointInfo(p, name, sizeof(name), &offset, TONAL_TIMEUNIT_PCMBYTES));
        EXPECT_STREQ(order[i], name);
        EXPECT_EQ(p->m_offset * 4, offset);
        EXPECT_EQ(-1, p->m_index) << "numbered only on request";
    }
    // The sentinels at both ends of the range are not part of the count of 4, and deleting the
    // head is refused further down.
    EXPECT_EQ(0u, s->m_syncHead->m_offset);
    EXPECT_EQ(0xFFFFFFFFu, s->m_syncTail->m_offset);
    unsigned int ms = 0;
    EXPECT_EQ(TONAL_OK, s->getSyncPointInfo(points[0], nullptr, 0, &ms, TONAL_TIMEUNIT_MS));
    EXPECT_EQ(500u, ms);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->getSyncPointInfo(points[0], nullptr, 0, &ms, TONAL_TIMEUNIT_RAWBYTES));

    SyncPoint* e = nullptr;
    // The last argument asks for numbering, and it renumbers the whole list: the four points that
    // held -1 now have their places too, with the new one at offset 0 in front.
    ASSERT_EQ(TONAL_OK, s->addSyncPoint(0, TONAL_TIMEUNIT_PCM, "e", &e, -1, true));
    for (int i = 0; i < 5; ++i) {
        SyncPoint* p = nullptr;
        s->getSyncPoint(i, &p);
        EXPECT_EQ(i, p->m_index);
    }
    EXPECT_EQ(TONAL_OK, s->deleteSyncPoint(points[1]));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->deleteSyncPoint(s->m_syncHead));
    s->getNumSyncPoints(&count);
    EXPECT_EQ(4, count);
}

// ---- sub-sounds and sentences ----

class StreamSound : public SoundI {
public:
    bool isStream() override { return true; }
};

TEST_F(TonalSound, SetSubSoundRefusals) {
    SoundI* parent = sound(TONAL_SOUND_FORMAT_PCM16, 2, 0);
    ASSERT_EQ(TONAL_OK, parent->allocateSubSounds(3));
    // Not registered with the fixture, because the parent it is set into releases it.
    SoundI* first = makeSound();
    first->m_format = TONAL_SOUND_FORMAT_PCM16;
    first->m_channels = 2;
    first->m_length = 100;
    ASSERT_EQ(TONAL_OK, parent->setSubSound(0, first));
    // With this sentence in place, later sub-sounds are measured against `first`, a 16-bit stereo
    // sample.
    const int sentence[] = {0};
    ASSERT_EQ(TONAL_OK, parent->setSubSoundSentence(sentence, 1));

    SoundI* other = sound(TONAL_SOUND_FORMAT_PCM16, 2, 10);
    ASSERT_EQ(TONAL_OK, other->allocateSubSounds(1));
    // Belongs to `other`, so that the attempt to give it a second parent can be refused.
    SoundI* owned = makeSound();
    ASSERT_EQ(TONAL_OK, other->setSubSound(0, owned));
    SoundI* sharing = sound(TONAL_SOUND_FORMAT_PCM16, 2, 10);
    sharing->m_sharedSubSoundStream = sharing; // only its presence counts
    SoundI* stream = sound<StreamSound>(TONAL_SOUND_FORMAT_PCM16, 2, 10);
    SoundI* compressed = sound(TONAL_SOUND_FORMAT_PCM16, 2, 10);
    compressed->m_mode = TONAL_MODE_CREATECOMPRESSEDSAMPLE;
    SoundI* mono = sound(TONAL_SOUND_FORMAT_PCM16, 1, 10);
    SoundI* eightBit = sound(TONAL_SOUND_FORMAT_PCM8, 2, 10);
    SoundI* hardware = sound(TONAL_SOUND_FORMAT_PCM16, 2, 10);
    hardware->m_mode = TONAL_MODE_HARDWARE;

    // The candidates each break one rule, so the result names the check that refused them. The two
    // index rows use the mono sound, which would fail on its channels too: their result shows that
    // the index is checked first.
    struct Case {
        const char* what;
        int index;
        SoundI* sub;
        int result;
    } cases[] = {
        {"index past the table", 3, mono, TONAL_ERR_INVALID_PARAM},
        {"negative index", -1, mono, TONAL_ERR_INVALID_PARAM},
        {"already a sub-sound", 1, owned, TONAL_ERR_SUBSOUND_ALLOCATED},
        {"shares a stream", 1, sharing, TONAL_ERR_SUBSOUND_CANT_MOVE},
        {"a stream in a sentence of samples", 1, stream, TONAL_ERR_SUBSOUND_MODE},
        {"another compression", 1, compressed, TONAL_ERR_SUBSOUND_MODE},
        {"another channel count", 1, mono, TONAL_ERR_FORMAT},
        {"another format", 1, eightBit, TONAL_ERR_FORMAT},
        {"hardware", 1, hardware, TONAL_ERR_NEEDS_SOFTWARE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, parent->setSubSound(c.index, c.sub)) << c.what;
        // A refusal must leave the slot empty, otherwise the next row would start from a different
        // table.
        EXPECT_EQ(nullptr, parent->m_subSounds[1]) << c.what;
    }
    // The pointer was set to the sound itself, so it is cleared before TearDown releases that
    // sound.
    sharing->m_sharedSubSoundStream = nullptr;
    EXPECT_EQ(owned, other->m_subSounds[0]);
    EXPECT_EQ(other, owned->m_parent);
}

TEST_F(TonalSound, SentencesLoopOverTheSummedLength) {
    SoundI* parent = sound(TONAL_SOUND_FORMAT_PCM16, 2, 0);
    ASSERT_EQ(TONAL_OK, parent->allocateSubSounds(3));
    const unsigned int lengths[3] = {100, 250, 40};
    SoundI* subs[3];
    for (int i = 0; i < 3; ++i) {
        subs[i] = makeSound();
        subs[i]->m_format = TONAL_SOUND_FORMAT_PCM16;
        subs[i]->m_channels = 2;
        subs[i]->m_length = lengths[i];
    }
    // Slot 1 is left empty for now, so that a sentence naming it can be refused.
    ASSERT_EQ(TONAL_OK, parent->setSubSound(0, subs[0]));
    ASSERT_EQ(TONAL_OK, parent->setSubSound(2, subs[2]));
    const int missing[] = {0, 1};
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, parent->setSubSoundSentence(missing, 2)) << "entry 1 is empty";
    // A list with a count of 0 is refused, although a null list with a count of 0 is valid further
    // down.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, parent->setSubSoundSentence(missing, 0));
    ASSERT_EQ(TONAL_OK, parent->setSubSound(1, subs[1]));
    // A repeated entry counts each time: 40 + 100 + 40 = 180.
    const int list[] = {2, 0, 2};
    ASSERT_EQ(TONAL_OK, parent->setSubSoundSentence(list, 3));
    EXPECT_EQ(0u, parent->m_loopStart);
    EXPECT_EQ(180u, parent->m_loopLength);
    unsigned int length = 0;
    parent->getLength(&length, TONAL_TIMEUNIT_SENTENCE);
    EXPECT_EQ(180u, length);
    // A new sub-sound in a sentence's place re-sums it.
    SoundI* longer = makeSound();
    longer->m_format = TONAL_SOUND_FORMAT_PCM16;
    longer->m_channels = 2;
    longer->m_length = 1000;
    SoundI* old = subs[2];
    ASSERT_EQ(TONAL_OK, parent->setSubSound(2, longer));
    // The replaced sub-sound is detached, not released, so the test hands it to the fixture below.
    // The new sum is 1000 + 100 + 1000 = 2100.
    EXPECT_EQ(nullptr, old->m_parent);
    EXPECT_EQ(2100u, parent->m_loopLength);
    m_sounds.push_back(old);
    // The whole table in order when no list is given.
    ASSERT_EQ(TONAL_OK, parent->setSubSoundSentence(nullptr, 0));
    // Now 100 + 250 + 1000, with every slot counted once.
    EXPECT_EQ(1350u, parent->m_loopLength);
    // A released sub-sound leaves its parent's table.
    EXPECT_EQ(TONAL_OK, subs[1]->release(true));
    // The empty slot keeps the parent from releasing that sound a second time in TearDown.
    EXPECT_EQ(nullptr, parent->m_subSounds[1]);
    EXPECT_EQ(2, parent->m_subSoundsPresent);
}

TEST_F(TonalSound, SelectingASubSoundTakesOverItsFormat) {
    SoundI* s = sound(TONAL_SOUND_FORMAT_PCM16, 2, 10);
    s->setName("before");
    ASSERT_EQ(TONAL_OK, s->allocateSubSounds(2));
    s->m_codec = openCodec(codecRawDescription(), Bytes(64, 0), CodecExInfo{0, 1, 8000, TONAL_SOUND_FORMAT_PCM8},
                           TONAL_OPEN_RAW);
    // Two sub-sounds' formats, as a codec of a multi-sound file reports them.
    WaveFormat formats[2];
    memset(formats, 0, sizeof(formats));
    formats[1].format = TONAL_SOUND_FORMAT_PCM24;
    formats[1].channels = 6;
    formats[1].frequency = 96000;
    formats[1].lengthPcm = 777;
    formats[1].channelMask = 0x3F;
    strcpy(formats[1].name, "second");
    // The codec now points at an array on this test's stack, so both fields are reset at the end,
    // before TearDown releases the codec.
    s->m_codec->m_state.waveFormat = formats;
    s->m_codec->m_state.numSubsounds = 2;
    // Set beforehand so that the check below shows that selecting a sub-sound clears both flags.
    s->m_flags |= TONAL_SOUND_FLAG_STREAM_PLAYING | TONAL_SOUND_FLAG_STREAM_RELEASED;
    ASSERT_EQ(TONAL_OK, s->selectSubSound(1, true));
    EXPECT_EQ(TONAL_SOUND_FORMAT_PCM24, s->m_format);
    EXPECT_EQ(6, s->m_channels);
    EXPECT_EQ(96000.0f, s->m_defaultFrequency);
    EXPECT_EQ(777u, s->m_length);
    EXPECT_EQ(0u, s->m_loopStart);
    EXPECT_EQ(777u, s->m_loopLength);
    EXPECT_EQ(0x3Fu, s->m_channelMask);
    EXPECT_STREQ("second", s->m_name);
    EXPECT_EQ(0u, s->m_flags.load() & (TONAL_SOUND_FLAG_STREAM_PLAYING | TONAL_SOUND_FLAG_STREAM_RELEASED));
    // Index 2 is the first one past the two formats.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->selectSubSound(2, true));
    s->m_codec->m_state.waveFormat = nullptr; // the raw codec's own record is not an array
    s->m_codec->m_state.numSubsounds = 0;
}

// ---- groups ----

TEST_F(TonalSound, ANullSoundGroupIsTheMasterGroup) {
    SystemI* system = initialised();
    SoundI* s = sound();
    s->attach(system);
    SoundGroupI* group = nullptr;
    ASSERT_EQ(TONAL_OK, system->createSoundGroup("g", &group));
    ASSERT_EQ(TONAL_OK, s->setSoundGroup(group));
    EXPECT_EQ(group, s->m_soundGroup);
    ASSERT_EQ(TONAL_OK, s->setSoundGroup(nullptr));
    EXPECT_EQ(system->m_masterSoundGroup, s->m_soundGroup);
    // The sound joins at the tail of the master group's list, and the empty list below shows that
    // it was moved out of its old group.
    EXPECT_EQ(&s->m_soundGroupNode, system->m_masterSoundGroup->m_soundHead.prev);
    EXPECT_TRUE(group->m_soundHead.isEmpty());
    // The master group is now looked at by the update's pass.
    bool active = false;
    // The list is circular, so the walk ends when it is back at the head node, which carries no
    // group.
    for (LinkedListNode* n = system->m_soundGroupActiveHead.next; n != &system->m_soundGroupActiveHead; n = n->next)
        active |= n->data == system->m_masterSoundGroup;
    EXPECT_TRUE(active);
    EXPECT_EQ(TONAL_OK, TONAL_System_Update(system));
}

TEST_F(TonalSound, TheSystemReleasesSoundsLeftInItsList) {
    SystemI* system = initialised();
    // Made without sound(), because the system is to release it and TearDown would otherwise do so
    // again.
    SoundI* s = makeSound();
    s->attach(system);
    s->setName("left");
    ASSERT_EQ(TONAL_OK, s->setSoundGroup(nullptr));
    EXPECT_EQ(&s->m_node, system->m_soundHead.next);
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(system));
    m_system = nullptr; // the memory check in TearDown shows the sound went too
}

// ---- reading and loading ----

int g_callbackBytes = 0;
// Writes a value that neither the zeroed buffer nor the codec's zero bytes hold, and adds up what
// it was asked for, so the test can tell who filled the data.
int fillWithSevens(SoundI*, void* data, unsigned int bytes) {
    memset(data, 7, bytes);
    g_callbackBytes += (int)bytes;
    return TONAL_OK;
}

TEST_F(TonalSound, ReadDataRefusalsAndTheUserCallback) {
    SoundI* s = sound(TONAL_SOUND_FORMAT_PCM16, 1, 100);
    char buffer[64];
    unsigned int got = 9;
    // Without a codec there is nothing to read from; the count is still reset from 9 to 0.
    EXPECT_EQ(TONAL_ERR_PLUGIN_MISSING, s->readData(buffer, 8, &got));
    EXPECT_EQ(0u, got);
    s->m_codec = openCodec(codecUserDescription(), Bytes(16, 0), CodecExInfo{200, 1, 8000, TONAL_SOUND_FORMAT_PCM16});
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->readData(nullptr, 8, &got));
    // The file is taken away for two calls to see reading and seeking refused, each with its own
    // error, and then put back so that it is still released with the codec.
    File* file = s->m_codec->m_file;
    s->m_codec->m_file = nullptr;
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, s->readData(buffer, 8, &got));
    EXPECT_EQ(TONAL_ERR_FILE_COULD_NOT_SEEK, s->seekData(0));
    s->m_codec->m_file = file;

    // The user reader leaves the data to the caller's callback.
    s->m_pcmReadCallback = fillWithSevens;
    g_callbackBytes = 0;
    memset(buffer, 0, sizeof(buffer));
    EXPECT_EQ(TONAL_OK, s->readData(buffer, 64, &got));
    EXPECT_EQ(64u, got);
    EXPECT_EQ(64, g_callbackBytes);
    EXPECT_EQ(std::string(64, 7), std::string(buffer, 64));
    // The position counts samples: 64 bytes of 16-bit mono are 32.
    EXPECT_EQ(32u, s->m_position);
    // Three more reads would make 128 samples, past the length of 100.
    for (int i = 0; i < 3; ++i)
        s->readData(buffer, 64, &got);
    EXPECT_EQ(100u, s->m_position) << "capped at the length";
    EXPECT_EQ(TONAL_OK, s->seekData(10));
    EXPECT_EQ(10u, s->m_position);
}

// A sound whose data is a plain buffer, as a sample's would be.
class BufferSound : public SoundI {
public:
    int lock(unsigned int offset, unsigned int length, void** p1, void** p2, unsigned int* l1,
             unsigned int* l2) override {
        *p2 = nullptr;
        *l2 = 0;
        if (m_data.empty()) { // a lock that succeeds without memory
            *p1 = nullptr;
            *l1 = 0;
            return TONAL_OK;
        }
        // Offset and length are in bytes, and a range past the buffer is refused whole, not
        // shortened. The region is always a single piece, so the second pointer stays null.
        if (offset + length > m_data.size())
            return TONAL_ERR_INVALID_PARAM;
        *p1 = length ? m_data.data() + offset : nullptr;
        *l1 = length;
        return TONAL_OK;
    }
    // Nothing to write back, as lock hands out the buffer itself.
    int unlock(void*, void*, unsigned int, unsigned int) override { return TONAL_OK; }
    std::vector<uint8_t> m_data;
};

TEST_F(TonalSound, LoadAndClearThroughLock) {
    const Bytes pcm = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 2, 10000); // 40,000 bytes: three chunks
    BufferSound* s = sound<BufferSound>(TONAL_SOUND_FORMAT_PCM16, 2, 10000);
    // A filler that shows which bytes a load has not touched.
    s->m_data.assign(pcm.size(), 0xEE);
    s->m_codec =
        openCodec(codecRawDescription(), pcm, CodecExInfo{0, 2, 44100, TONAL_SOUND_FORMAT_PCM16}, TONAL_OPEN_RAW);
    unsigned int read = 0;
    ASSERT_EQ(TONAL_OK, s->loadSample(0, 10000, &read));
    EXPECT_EQ(10000u, read);
    EXPECT_EQ(pcm, s->m_data);
    // Reading past the data's end stops early and reports what was read.
    ASSERT_EQ(TONAL_OK, s->seekData(9000));
    std::fill(s->m_data.begin(), s->m_data.end(), 0xEE);
    ASSERT_EQ(TONAL_OK, s->loadSample(0, 10000, &read));
    EXPECT_EQ(1000u, read);
    EXPECT_TRUE(std::equal(pcm.begin() + 36000, pcm.end(), s->m_data.begin()));

    // Samples 100 to 9099 are bytes 400 to 36399. Before them the tail loaded above must survive,
    // and after them the filler.
    ASSERT_EQ(TONAL_OK, s->clearSample(100, 9000));
    for (size_t i = 0; i < s->m_data.size(); ++i)
        ASSERT_EQ(i >= 400 && i < 36400 ? 0 : (i < 400 ? pcm[36000 + i] : 0xEE), s->m_data[i]) << i;

    // A lock that gives no memory is a bad file.
    BufferSound* empty = sound<BufferSound>(TONAL_SOUND_FORMAT_PCM16, 2, 10);
    empty->m_codec =
        openCodec(codecRawDescription(), pcm, CodecExInfo{0, 2, 44100, TONAL_SOUND_FORMAT_PCM16}, TONAL_OPEN_RAW);
    EXPECT_EQ(TONAL_ERR_FILE_BAD, empty->loadSample(0, 10, &read));
    EXPECT_EQ(0u, read);
}

// ---- release and the entry points ----

TEST_F(TonalSound, ReleaseWaitsForALoadToEnd) {
    // Not registered with the fixture, since the release under test is the one that frees it.
    SoundI* s = makeSound();
    s->m_openState = TONAL_OPENSTATE_LOADING;
    std::atomic<bool> readySet{false};
    std::thread loader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Must come before the state changes: once the sound is ready the release may go on and
        // free it, so the thread does not touch it after the next line.
        readySet = true;
        s->m_openState = TONAL_OPENSTATE_READY;
    });
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(s));
    EXPECT_TRUE(readySet.load()) << "released before the load ended";
    // The thread refers to locals of this test, so it has to end before they do.
    loader.join();
}

TEST_F(TonalSound, EntryPointsCheckTheSoundAndItsState) {
    SoundI* s = sound();
    // Starts as something other than null, so the check below shows that a refused lock clears the
    // pointer.
    void *p1 = (void*)1, *p2 = (void*)1;
    unsigned int l1 = 1, l2 = 1;
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED_BY_SOUND, TONAL_Sound_Lock(s, 0, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED_BY_SOUND, TONAL_Sound_Unlock(s, nullptr, nullptr, 0, 0));
    s->m_openState = TONAL_OPENSTATE_LOADING;
    EXPECT_EQ(TONAL_ERR_NOT_READY, TONAL_Sound_Lock(s, 0, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(TONAL_ERR_NOT_READY, TONAL_Sound_Unlock(s, nullptr, nullptr, 0, 0));
    s->m_openState = TONAL_OPENSTATE_READY;
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, TONAL_Sound_Lock(nullptr, 0, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, TONAL_Sound_Unlock(nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, TONAL_Sound_Release(nullptr));
    // A sound already being released is not released again.
    s->m_flags |= TONAL_SOUND_FLAG_RELEASING;
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, s->release(true));
    // Taken back so that TearDown's own release is accepted.
    s->m_flags &= ~(uint32_t)TONAL_SOUND_FLAG_RELEASING;

    int state = -1;
    unsigned int percent = 9;
    bool starving = true;
    // A read in progress is reported as buffering although the stored state is ready.
    s->m_flags |= TONAL_SOUND_FLAG_READING;
    EXPECT_EQ(TONAL_OK, s->getOpenState(&state, &percent, &starving));
    EXPECT_EQ(TONAL_OPENSTATE_BUFFERING, state);
    s->m_flags &= ~(uint32_t)TONAL_SOUND_FLAG_READING;
    // In the error state the call returns the load request's own result, here file not found, and
    // not a general error. The request is on the stack, so the sound's pointer to it is cleared
    // before the test ends.
    SoundLoadRequest request = {TONAL_ERR_FILE_NOT_FOUND};
    s->m_loadRequest = &request;
    s->m_openState = TONAL_OPENSTATE_ERROR;
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, s->getOpenState(&state, &percent, &starving));
    EXPECT_EQ(TONAL_OPENSTATE_ERROR, state);
    EXPECT_FALSE(starving);
    s->m_loadRequest = nullptr;
}

} // namespace

} // namespace TonalSoundTestLocal
