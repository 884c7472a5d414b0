// Tests of sound creation: the refusals, mode normalisation, the choice of
// file kind, codec probing, memory sounds (copied and played in place), the
// memory a sound is charged, names, split samples, loops taken from a format
// and the stream ring-length rule.
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/Fixtures/Id3Writer.h"
#include "Tests/Fixtures/PcmWriter.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace TonalCreateSoundTestLocal {

using namespace Tonal;

namespace {

typedef std::vector<uint8_t> Bytes;

constexpr unsigned int RAW = TONAL_MODE_OPENRAW;
// With MEMORY the sound copies the data; with POINT it plays the caller's buffer in place. In both
// cases the name argument of TONAL_System_CreateSound is the address of the data.
constexpr unsigned int MEMORY = 0x800;
constexpr unsigned int POINT = 0x10000000;
// The name argument then points to char16_t text, passed through a cast to const char*.
constexpr unsigned int UNICODE_NAME = 0x1000000;
constexpr unsigned int SW = TONAL_MODE_SOFTWARE;

// ---- a codec of the tests' own: "TSTC", then 16-bit frames ----------------------------------

struct TestCodecConfig {
    int channels = 1;
    int subSounds = 0; // 0: a single sound
    unsigned int frames = 16;
    // Both loop fields left at 0 mean that the file gives no loop.
    int loopStart = 0;
    int loopEnd = 0;
    bool wantsStream = false;
};
// The codec callbacks and testFile() both read this global. A test must change it before it builds
// the file and creates the sound, or the bytes and the format the codec reports will disagree.
TestCodecConfig g_codecConfig;

// This block sits in the extra space of the codec object, which testCodec() reserves through
// objectSize. testOpen() hands out a pointer into it, so the formats last as long as the codec
// does.
struct TestCodecData {
    // There is one slot per sub-sound, so subSounds may be at most 4.
    WaveFormat formats[4];
};

// Samples are 16 bits wide, so a mono frame takes 2 bytes and a stereo frame 4.
unsigned int frameBytes() {
    return 2u * (unsigned int)g_codecConfig.channels;
}

int testOpen(CodecState* state, unsigned int, void*) {
    char magic[4] = {};
    unsigned int n = 0;
    // A file shorter than four bytes is turned down like one with the wrong magic.
    // TONAL_ERR_FORMAT is also what the caller of TONAL_System_CreateSound gets when no codec
    // accepts the data.
    if (state->fileRead(state->file, magic, 4, &n) != TONAL_OK || n != 4 || memcmp(magic, "TSTC", 4) != 0)
        return TONAL_ERR_FORMAT;
    TestCodecData* data = codecExtra<TestCodecData>(state->codec);
    // A single sound is configured as 0 sub-sounds but still needs one format entry.
    const int count = g_codecConfig.subSounds > 0 ? g_codecConfig.subSounds : 1;
    for (int i = 0; i < count; ++i) {
        WaveFormat& f = data->formats[i];
        memset(&f, 0, sizeof(f));
        f.format = TONAL_SOUND_FORMAT_PCM16;
        f.channels = g_codecConfig.channels;
        f.frequency = 22050;
        f.lengthPcm = g_codecConfig.frames;
        // With the default settings this is 16 * 2 = 32 bytes.
        f.lengthBytes = g_codecConfig.frames * frameBytes();
        f.blockAlign = (int)frameBytes();
        f.loopStart = g_codecConfig.loopStart;
        f.loopEnd = g_codecConfig.loopEnd;
        // The format's mode is how the codec asks for a stream;
        // SubSoundsInclusionListAndCodecStreams relies on it.
        f.mode = g_codecConfig.wantsStream ? (unsigned int)TONAL_MODE_CREATESTREAM : 0u;
    }
    state->waveFormat = data->formats;
    // The raw setting is reported, not count, so that a single sound shows as 0 sub-sounds and not
    // as a table of one.
    state->numSubsounds = g_codecConfig.subSounds;
    // The frames begin right after the four magic bytes, the same offset that testSetPosition()
    // adds.
    state->codec->m_dataStart = 4;
    return TONAL_OK;
}

// There is nothing to free, because the formats live inside the codec object.
int testClose(CodecState*) {
    return TONAL_OK;
}

// The read goes on from the current file position, so testSetPosition() decides which sub-sound
// the bytes come from.
int testRead(CodecState* state, void* buffer, unsigned int bytes, unsigned int* read) {
    return state->fileRead(state->file, buffer, bytes, read);
}

int testSetPosition(CodecState* state, int subsound, unsigned int position, unsigned int unit) {
    const unsigned int perSound = g_codecConfig.frames * frameBytes();
    // The sub-sounds lie one after another behind the magic. With 16 mono frames each, sub-sound 1
    // starts at 4 + 32 = 36, and PCM position 5 in it is byte 46. A negative index is taken as the
    // first sound.
    unsigned int at = 4 + (unsigned int)(subsound > 0 ? subsound : 0) * perSound;
    // A position in any unit other than PCM is used as a byte offset.
    at += unit == TONAL_CODEC_TIMEUNIT_PCM ? position * frameBytes() : position;
    return state->fileSeek(state->file, at);
}

int testCanPoint(CodecState*) {
    return TONAL_OK;
}

CodecDescription testCodec() {
    CodecDescription d;
    // Clearing the struct first leaves the callbacks that are not assigned below null.
    memset(&d, 0, sizeof(d));
    d.name = "test codec";
    d.version = 1;
    d.timeUnits = TONAL_CODEC_TIMEUNIT_PCM | TONAL_CODEC_TIMEUNIT_RAWBYTES;
    d.open = testOpen;
    d.close = testClose;
    d.read = testRead;
    d.setPosition = testSetPosition;
    // The tests recognise this codec by the number 500, both in m_type and in suggestedCodec.
    d.codecType = 500;
    // The size must include TestCodecData, because testOpen() writes its formats behind the
    // codec's own fields.
    d.objectSize = codecExtraSize<TestCodecData>();
    d.canPoint = testCanPoint;
    return d;
}

// The data a test codec reads: "TSTC" and the frames of every sub-sound.
Bytes testFile() {
    Bytes b = {'T', 'S', 'T', 'C'};
    const int count = g_codecConfig.subSounds > 0 ? g_codecConfig.subSounds : 1;
    for (int s = 0; s < count; ++s) {
        // Each sub-sound gets s extra frames here, and the insert below keeps only the last ones.
        // Sub-sound 2 thus holds frames 2 to 17 of the pattern, so the sub-sounds differ and
        // reading the wrong one shows up.
        const Bytes pcm =
            PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, g_codecConfig.channels, g_codecConfig.frames + (unsigned int)s);
        b.insert(b.end(), pcm.end() - (long)(g_codecConfig.frames * frameBytes()), pcm.end());
    }
    return b;
}

// The hook is a plain function with no context argument, so it finds the running test's m_kinds
// through this pointer. It is null outside a test, and recordKind() then drops the value.
std::vector<int>* g_kinds = nullptr;
void recordKind(int kind) {
    if (g_kinds)
        g_kinds->push_back(kind);
}

// This stands in for maxSampleChannels in the split-sample test, so that a stereo sound no longer
// fits into one sample.
int oneChannel(OutputState*, unsigned int, int) {
    return 1;
}

// Each test gets an initialised system on the TONAL_OUTPUTTYPE_NOSOUND_NRT output. TearDown
// compares the pool's byte count with the one taken in SetUp, so a test fails if memory is still
// held after the system is released.
class TonalCreateSound : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        // The first initialisation in a process keeps a few bytes for good.
        SystemI* warm = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&warm));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(warm, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(warm, 8, 0, nullptr));
        ASSERT_EQ(TONAL_OK, TONAL_System_Release(warm));
        // The count is taken after the warm-up system is gone and before m_sys exists, so it
        // covers neither of them.
        m_startBytes = g_memPool.m_currentBytes;
        // The settings are global and outlast a test, so each test starts again from the defaults.
        g_codecConfig = TestCodecConfig();
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, 8, 0, nullptr));
        // The target is set before the hook is installed, so the first recorded kind already has a
        // place to go.
        g_kinds = &m_kinds;
        systemTestSetFileKindHook(recordKind);
    }
    void TearDown() override {
        // The hook is removed before the pointer is cleared and before m_kinds goes away with the
        // fixture.
        systemTestSetFileKindHook(nullptr);
        g_kinds = nullptr;
        // SetUp may have stopped at a failed assertion before m_sys was created, and TearDown
        // still runs then.
        if (m_sys) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
        }
        // This has to follow the release of the system, whose own memory would otherwise be
        // counted.
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes) << "memory left behind";
        TonalTest::TearDown();
    }

    // Call this before creating a sound from testFile() data. A failed ASSERT_EQ in here leaves
    // only this helper, not the test that called it.
    void registerTestCodec() {
        const CodecDescription d = testCodec();
        int kind = 0, index = 0;
        ASSERT_EQ(TONAL_OK, m_sys->m_pluginFactory->registerCodec(&d, &kind, &index));
    }
    // The list is circular and m_soundHead is its anchor, not a sound. An empty list therefore
    // gives 0, because the head's next is the head itself.
    int soundsListed() const {
        int n = 0;
        for (const LinkedListNode* p = m_sys->m_soundHead.next; p != &m_sys->m_soundHead; p = p->next)
            ++n;
        return n;
    }
    std::string writeFile(const std::string& leaf, const Bytes& bytes) {
        const std::string path = TestTempDir() + "/" + leaf;
        // Building the string from iterators keeps zero bytes, which would end a string built from
        // a bare char pointer.
        TestWriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    // The sample's bytes [offset, offset + length) read through lock.
    static Bytes readBack(SoundI* sound, unsigned int offset, unsigned int length) {
        // A lock can return its range in two pieces. They are joined in order, and the second
        // counts only when its pointer is not null.
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int n1 = 0, n2 = 0;
        Bytes out;
        // A failed lock gives an empty result, so the caller's comparison fails and no invalid
        // pointer is read.
        if (sound->lock(offset, length, &p1, &p2, &n1, &n2) != TONAL_OK)
            return out;
        out.assign((const uint8_t*)p1, (const uint8_t*)p1 + n1);
        if (p2)
            out.insert(out.end(), (const uint8_t*)p2, (const uint8_t*)p2 + n2);
        // The unlock gets back exactly the pointers and lengths that the lock gave out.
        sound->unlock(p1, p2, n1, n2);
        return out;
    }

    SystemI* m_sys = nullptr;
    // Pool bytes in use before m_sys was created.
    int m_startBytes = 0;
    // The file kinds chosen so far, in order. Tests that create several sounds clear it before
    // each one.
    std::vector<int> m_kinds;
};

// ---- refusals ---------------------------------------------------------------------------------

TEST_F(TonalCreateSound, RefusalsLeaveNoSoundAndNoMemory) {
    // With the codec registered, the junk bytes also go through testOpen(), which turns them down
    // for the missing magic.
    registerTestCodec();
    const Bytes pcm = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 1, 100);
    const Bytes eight = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 8, 10);
    const Bytes junk(64, 0x5A);

    // This description is valid as it stands. The variants copied from it change one thing each,
    // so a refusal has only one possible cause.
    CreateSoundExInfo good = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)pcm.size());
    CreateSoundExInfo size104 = good;
    size104.size = 104;
    CreateSoundExInfo sizeMinus = good;
    sizeMinus.size = (int)sizeof(CreateSoundExInfo) - 4;
    CreateSoundExInfo noChannels = good;
    noChannels.channels = 0;
    CreateSoundExInfo noFrequency = good;
    noFrequency.defaultFrequency = 0;
    CreateSoundExInfo noFormat = good;
    noFormat.format = 0;
    // The eight-channel data has its own matching length, so only the channel count can be what is
    // refused.
    CreateSoundExInfo eightChannels = tonalPcmInfo(8, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)eight.size());
    CreateSoundExInfo junkInfo = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)junk.size());
    CreateSoundExInfo badSubSound = good;
    // Raw data holds a single sound, so index 1 is already past the end.
    badSubSound.initialSubSound = 1;
    CreateSoundExInfo negativeSubSound = good;
    negativeSubSound.initialSubSound = -1;
    CreateSoundExInfo badUnit = good;
    badUnit.initialPosition = 10;
    badUnit.initialPositionUnit = 8;

    // The data pointer is passed as the name argument, which the memory modes read as an address.
    // The expected code belongs to the one wrong thing in each row.
    struct Case {
        const char* what;
        const void* data;
        unsigned int mode;
        CreateSoundExInfo* ex;
        int expected;
    } cases[] = {
        {"null name without 0x400", nullptr, RAW | SW, &good, TONAL_ERR_INVALID_PARAM},
        {"size 104", pcm.data(), MEMORY | RAW | SW, &size104, TONAL_ERR_INVALID_PARAM},
        {"size one word short", pcm.data(), MEMORY | RAW | SW, &sizeMinus, TONAL_ERR_INVALID_PARAM},
        {"raw without information", pcm.data(), MEMORY | RAW | SW, nullptr, TONAL_ERR_INVALID_PARAM},
        {"raw with channels 0", pcm.data(), MEMORY | RAW | SW, &noChannels, TONAL_ERR_INVALID_PARAM},
        {"raw with frequency 0", pcm.data(), MEMORY | RAW | SW, &noFrequency, TONAL_ERR_INVALID_PARAM},
        {"raw with format 0", pcm.data(), MEMORY | RAW | SW, &noFormat, TONAL_ERR_INVALID_PARAM},
        {"8 channels over 6 inputs", eight.data(), MEMORY | RAW | SW, &eightChannels, TONAL_ERR_TOO_MANY_CHANNELS},
        {"hardware played in place", pcm.data(), POINT | RAW | TONAL_MODE_HARDWARE, &good, TONAL_ERR_NEEDS_SOFTWARE},
        {"non-blocking becomes hardware", pcm.data(), POINT | RAW | TONAL_MODE_NONBLOCKING, &good,
         TONAL_ERR_NEEDS_SOFTWARE},
        {"no codec accepts it", junk.data(), MEMORY | SW, &junkInfo, TONAL_ERR_FORMAT},
        {"initial sub-sound past the end", pcm.data(), MEMORY | RAW | SW, &badSubSound, TONAL_ERR_INVALID_PARAM},
        {"negative initial sub-sound", pcm.data(), MEMORY | RAW | SW, &negativeSubSound, TONAL_ERR_INVALID_PARAM},
        {"initial position in raw bytes", pcm.data(), MEMORY | RAW | SW, &badUnit, TONAL_ERR_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The baseline is taken anew for each row, so memory left behind is reported under the row
        // that lost it.
        const int before = g_memPool.m_currentBytes;
        // The pointer starts out as a value that is not null, so the check below proves that a
        // refused call stores null and does not merely leave the variable alone.
        SoundI* sound = (SoundI*)0x1;
        EXPECT_EQ(c.expected, TONAL_System_CreateSound(m_sys, (const char*)c.data, c.mode, c.ex, &sound));
        EXPECT_EQ(nullptr, sound);
        EXPECT_EQ(0, soundsListed());
        EXPECT_EQ(before, g_memPool.m_currentBytes);
    }

    // A null result pointer is tested apart from the table, because the loop passes &sound in each
    // row.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM,
              TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), MEMORY | RAW | SW, &good, nullptr));
}

TEST_F(TonalCreateSound, SixRawChannelsOpenWhereEightAreRefused) {
    const Bytes six = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 6, 10);
    // Ten frames of six 16-bit channels make 120 bytes, which must come back as a length of 10
    // frames and not 60 samples.
    CreateSoundExInfo ex = tonalPcmInfo(6, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)six.size());
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)six.data(), MEMORY | RAW | SW, &ex, &sound));
    EXPECT_EQ(6, sound->m_channels);
    EXPECT_EQ(10u, sound->m_length);
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
}

TEST_F(TonalCreateSound, NotInitialisedAndWithoutAnOutput) {
    SystemI* fresh = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&fresh));
    SoundI* sound = (SoundI*)0x1;
    // The system was created but not initialised. That error comes back rather than one about the
    // file name, and the result pointer is still cleared.
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, TONAL_System_CreateSound(fresh, "x.raw", 0, nullptr, &sound));
    EXPECT_EQ(nullptr, sound);
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(fresh));

    // Without 0x40 the output must exist; with 0x40 the software output serves.
    const Bytes pcm = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 1, 10);
    CreateSoundExInfo ex = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)pcm.size());
    // The output is only set aside. It has to be back before TearDown releases the system, and the
    // checks in between are EXPECTs, which do not leave the test early.
    Output* output = m_sys->m_output;
    m_sys->m_output = nullptr;
    EXPECT_EQ(TONAL_ERR_OUTPUT_NO_HARDWARE,
              TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), MEMORY | RAW, &ex, &sound));
    // The non-blocking mode does not put this refusal off to the loader; the call itself returns
    // it.
    EXPECT_EQ(
        TONAL_ERR_OUTPUT_NO_HARDWARE,
        TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), MEMORY | RAW | TONAL_MODE_NONBLOCKING, &ex, &sound));
    m_sys->m_output = output;
}

TEST_F(TonalCreateSound, NonBlockingReturnsAtOnceOrTheLoadersRefusal) {
    const Bytes pcm = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 1, 10);
    CreateSoundExInfo ex = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)pcm.size());
    // No memory for the sound, its request or the loader thread: 42, nothing kept.
    for (int failAt : {1, 2, 3}) {
        SoundI* sound = (SoundI*)0x1;
        // The seam makes one chosen allocation fail, counted from 1. Each round thus breaks the
        // creation at a later step, and what was allocated before it must be given back.
        MemorySeam::install();
        MemorySeam::failAt = failAt;
        EXPECT_EQ(TONAL_ERR_MEMORY, TONAL_System_CreateSound(m_sys, (const char*)pcm.data(),
                                                             MEMORY | RAW | SW | TONAL_MODE_NONBLOCKING, &ex, &sound))
            << failAt;
        // The seam is removed before the checks, so the failure touches only the one call under
        // test.
        MemorySeam::uninstall();
        EXPECT_EQ(nullptr, sound) << failAt;
        EXPECT_EQ(0, soundsListed()) << failAt;
    }
    // Otherwise the sound comes back opening, and the loader makes it ready.
    SoundI* sound = nullptr;
    // pcm and ex stay in scope until the wait below ends, because the loader may still be reading
    // them after the call has returned.
    ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)pcm.data(),
                                                 MEMORY | RAW | SW | TONAL_MODE_NONBLOCKING, &ex, &sound));
    ASSERT_NE(nullptr, sound);
    // m_length is looked at only once the state is READY, since the loader fills in the sound on
    // its own thread.
    EXPECT_TRUE(TonalEventually([&] { return sound->m_openState.load() == TONAL_OPENSTATE_READY; }));
    EXPECT_EQ(10u, sound->m_length);
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    EXPECT_EQ(0, soundsListed());
}

TEST_F(TonalCreateSound, SchemePrefixesChooseTheNetworkKindOnlyForNarrowNames) {
    // A narrow name is a network name when http, https or mms, in any mix of capitals, is followed
    // by a colon and two slashes or two backslashes. One slash, a slash mixed with a backslash, a
    // missing colon or a longer word such as httpx leaves it a disk name.
    struct Case {
        const char* narrow;
        bool network;
    } cases[] = {
        {"HTTP://x", true},   {"http:\\\\x", true}, {"Https://x", true},  {"mMs:\\\\x", true}, {"http:/x", false},
        {"http:\\/x", false}, {"ftp://x", false},   {"httpx://x", false}, {"mms//x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.narrow);
        // The hook appends to the list, so it has to be emptied for the count of one to hold in
        // each round.
        m_kinds.clear();
        SoundI* sound = nullptr;
        const int result = TONAL_System_CreateSound(m_sys, c.narrow, SW, nullptr, &sound);
        EXPECT_EQ(nullptr, sound);
        // The kind is recorded even though the open fails afterwards. Stopping here when the count
        // is wrong also protects the access to m_kinds[0].
        ASSERT_EQ(1u, m_kinds.size());
        EXPECT_EQ(c.network ? TONAL_SOUNDFILE_NETWORK : TONAL_SOUNDFILE_DISK, m_kinds[0]);
        // The exact error is checked only for disk names. For network names the test asks just for
        // the kind and for no sound.
        if (!c.network) {
            EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, result);
        }
    }

    // UTF-16 names compare exactly: capitals are not a scheme.
    struct WideCase {
        const char16_t* name;
        int kind;
    } wide[] = {{u"HTTP://x", TONAL_SOUNDFILE_DISK}, {u"http://x", TONAL_SOUNDFILE_NETWORK}};
    for (const WideCase& c : wide) {
        m_kinds.clear();
        SoundI* sound = nullptr;
        // The cast only satisfies the parameter type; UNICODE_NAME makes the call read the name as
        // 16-bit units.
        const int result = TONAL_System_CreateSound(m_sys, (const char*)c.name, SW | UNICODE_NAME, nullptr, &sound);
        ASSERT_EQ(1u, m_kinds.size());
        EXPECT_EQ(c.kind, m_kinds[0]);
        if (c.kind == TONAL_SOUNDFILE_DISK) {
            EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, result);
        }
    }
    EXPECT_EQ(0, soundsListed());
}

TEST_F(TonalCreateSound, FileKindsFollowTheMode) {
    // The same pointer is passed with all three modes, so the kind follows from the mode bits
    // alone. TONAL_MODE_OPENUSER gives the empty kind even though a pointer is there.
    const Bytes pcm = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 1, 10);
    CreateSoundExInfo ex = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)pcm.size());
    struct Case {
        unsigned int mode;
        int kind;
    } cases[] = {
        {MEMORY | RAW | SW, TONAL_SOUNDFILE_MEMORY},
        {POINT | RAW | SW, TONAL_SOUNDFILE_MEMORY},
        {TONAL_MODE_OPENUSER | RAW | SW, TONAL_SOUNDFILE_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_kinds.clear();
        SoundI* sound = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), c.mode, &ex, &sound));
        ASSERT_EQ(1u, m_kinds.size());
        EXPECT_EQ(c.kind, m_kinds[0]);
        // A user sound clears 0x1000 and is read by the user reader codec.
        if (c.mode & TONAL_MODE_OPENUSER) {
            EXPECT_EQ(19, sound->m_type);
        }
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    }
}

// ---- mode normalisation -------------------------------------------------------------------------

TEST_F(TonalCreateSound, ModeNormalisation) {
    // One bit wins in each group. Of the loop bits 0x2 beats 0x4, which beats 0x1, and 0x1 is the
    // default. 0x10 beats 0x8. The bits 0x40000 to 0x200000 and 0x4000000 bring in 0x10 when
    // neither is given, but are dropped when 0x8 stands alone. 0x80 beats 0x200, which beats
    // 0x100.
    struct Case {
        unsigned int in;
        unsigned int out;
    } cases[] = {
        {0x0, 0x1},
        {0x2 | 0x4, 0x2},
        {0x1 | 0x2, 0x2},
        {0x1 | 0x4, 0x4},
        {0x1 | 0x2 | 0x4, 0x2},
        {0x8 | 0x10, 0x1 | 0x10},
        {0x40000, 0x1 | 0x10 | 0x40000},
        {0x80000, 0x1 | 0x10 | 0x80000},
        {0x100000, 0x1 | 0x10 | 0x100000},
        {0x200000, 0x1 | 0x10 | 0x200000},
        {0x4000000, 0x1 | 0x10 | 0x4000000},
        {0x8 | 0x80000 | 0x200000, 0x1 | 0x8},
        {0x8 | 0x10 | 0x80000, 0x1 | 0x10 | 0x80000},
        {0x100 | 0x200, 0x1 | 0x200},
        {0x80 | 0x100 | 0x200, 0x1 | 0x80},
        {0x100, 0x1 | 0x100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, SystemI::normaliseMode(c.in)) << std::hex << c.in;
}

TEST_F(TonalCreateSound, TheDevicesFourModesOpenAs2DOr3DLoopingOrNot) {
    const Bytes pcm = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 1, 64);
    CreateSoundExInfo ex = tonalPcmInfo(1, 22050, TONAL_SOUND_FORMAT_PCM16, (unsigned int)pcm.size());
    // The values are whole mode words: 0x184A is 0x1000 | 0x800 | 0x40 | 0x8 | 0x2, a looping 2D
    // sound in copied memory. 0x81852 has 0x10 in place of 0x8 and adds 0x80000.
    struct Case {
        unsigned int mode;
        bool is3D;
        bool loops;
    } cases[] = {{0x1849, false, false}, {0x184A, false, true}, {0x81851, true, false}, {0x81852, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SoundI* sound = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), c.mode, &ex, &sound));
        unsigned int mode = 0;
        sound->getMode(&mode);
        // Both bits of each pair are checked, so a mode with both set or neither set fails too.
        EXPECT_EQ(c.is3D, (mode & TONAL_MODE_3D) != 0);
        EXPECT_EQ(!c.is3D, (mode & TONAL_MODE_2D) != 0);
        EXPECT_EQ(c.loops, (mode & TONAL_MODE_LOOP_NORMAL) != 0);
        EXPECT_EQ(!c.loops, (mode & TONAL_MODE_LOOP_OFF) != 0);
        EXPECT_TRUE(mode & SW);
        EXPECT_EQ(64u, sound->m_length);
        EXPECT_EQ(22050.0f, sound->m_defaultFrequency);
        // The start values differ from the expected 0 and 63, so an output that is not written is
        // noticed. The loop end is inclusive, which makes it 63 for 64 frames.
        unsigned int start = 1, end = 0;
        sound->getLoopPoints(&start, TONAL_TIMEUNIT_PCM, &end, TONAL_TIMEUNIT_PCM);
        EXPECT_EQ(0u, start);
        EXPECT_EQ(63u, end);
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    }
}

// ---- memory sounds ------------------------------------------------------------------------------

TEST_F(TonalCreateSound, CopiedMemoryIsIndependentAndPointedMemoryIsShared) {
    // Four frames of slack on each side: nothing may be written there.
    const unsigned int frames = 32;
    // The block is 8 + 64 + 8 = 80 bytes, with the sound in the middle and 0xEE on both sides.
    Bytes block(8 + frames * 2 + 8, 0xEE);
    const Bytes pcm = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 1, frames);
    memcpy(block.data() + 8, pcm.data(), pcm.size());
    uint8_t* data = block.data() + 8;
    CreateSoundExInfo ex = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)pcm.size());

    SoundI* copied = nullptr;
    SoundI* pointed = nullptr;
    // Both sounds are created with 0x2 because looping samples are the ones that get padding
    // behind their end. The copied sound has room for it in its own block; the pointed one does
    // not.
    ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)data, MEMORY | RAW | SW | 0x2, &ex, &copied));
    ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)data, POINT | RAW | SW | 0x2, &ex, &pointed));
    EXPECT_EQ(pcm, readBack(copied, 0, (unsigned int)pcm.size()));
    EXPECT_EQ(pcm, readBack(pointed, 0, (unsigned int)pcm.size()));
    // The same address shows that the sample plays from the caller's buffer and not from a copy
    // with equal contents.
    EXPECT_EQ(data, ((SampleSoftware*)pointed)->m_data);

    // Inverting changes each byte, so a sound that still follows the buffer cannot look unchanged
    // by chance.
    for (unsigned int i = 0; i < pcm.size(); ++i)
        data[i] = (uint8_t)~data[i];
    EXPECT_EQ(pcm, readBack(copied, 0, (unsigned int)pcm.size())) << "the copy follows the caller's buffer";
    const Bytes changed(data, data + pcm.size());
    EXPECT_EQ(changed, readBack(pointed, 0, (unsigned int)pcm.size()));

    // A loop on the pointed sample writes no padding into the caller's memory.
    EXPECT_EQ(TONAL_OK, pointed->setLoopPoints(4, TONAL_TIMEUNIT_PCM, 20, TONAL_TIMEUNIT_PCM));
    // Both margins and the data itself are compared, since padding written for the new loop end at
    // frame 20 would land inside the data.
    EXPECT_EQ(Bytes(8, 0xEE), Bytes(block.begin(), block.begin() + 8));
    EXPECT_EQ(Bytes(8, 0xEE), Bytes(block.end() - 8, block.end()));
    EXPECT_EQ(changed, Bytes(data, data + pcm.size()));

    EXPECT_EQ(2, soundsListed());
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(copied));
    // Releasing the pointed sound must leave the data alone: it belongs to block, which outlives
    // both sounds.
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(pointed));
    EXPECT_EQ(0, soundsListed());
}

TEST_F(TonalCreateSound, MemoryUsedCountsOnlyTheCreatingThread) {
    const Bytes pcm = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 1, 4000);
    CreateSoundExInfo ex = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)pcm.size());
    std::atomic<bool> stop(false);
    std::atomic<int> rounds(0);
    // This thread keeps allocating and freeing while sounds are created. It holds up to 51 blocks
    // of 100 bytes, so a count taken over the whole pool would swing by thousands of bytes.
    std::thread other([&] {
        std::vector<void*> held;
        while (!stop) {
            held.push_back(TONAL_Memory_Alloc(100));
            if (held.size() > 50) {
                for (void* p : held)
                    TONAL_Memory_Free(p);
                held.clear();
            }
            ++rounds;
        }
        // What is still held must be freed, or the byte count in TearDown would not match.
        for (void* p : held)
            TONAL_Memory_Free(p);
    });
    // Creation starts only after more than 100 rounds, so the other thread is known to be running.
    ASSERT_TRUE(TonalEventually([&] { return rounds.load() > 100; }));
    for (int i = 0; i < 5; ++i) {
        // The bytes are read from this thread's own slot, before and after the creation, and the
        // difference is what the sound should have been charged.
        const int slot = g_memPool.threadSlot(0);
        const int before = g_memPool.slotBytes(slot);
        SoundI* sound = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), MEMORY | RAW | SW, &ex, &sound));
        const int held = g_memPool.slotBytes(slot) - before;
        // The 4000 mono frames alone take 8000 bytes, and the sound's own structures come on top.
        EXPECT_GT(held, (int)pcm.size());
        EXPECT_EQ((unsigned int)held, sound->m_memoryUsed);
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    }
    // The thread uses stop and rounds by reference, so it has to be joined before they go out of
    // scope.
    stop = true;
    other.join();
}

TEST_F(TonalCreateSound, TheNameIsTheFileNamesLastPartOrItsTitleTag) {
    registerTestCodec();
    // With the default settings this is the magic and 32 bytes of frames, 36 bytes in all.
    const Bytes plain = testFile();
    Id3Writer::V1 v1;
    v1.title = "Song";
    Bytes tagged = plain;
    const Bytes tag = Id3Writer::v1(v1);
    // An ID3v1 tag sits at the end of a file, so it goes behind the frames and does not move them.
    tagged.insert(tagged.end(), tag.begin(), tag.end());

    // The inner directory a is needed because the name "a\b.tst" ends up on disk as a/b.tst.
    ASSERT_EQ(0, system(("mkdir -p '" + TestTempDir() + "/dir/a'").c_str()));
    struct Case {
        std::string leaf;
        const Bytes* bytes;
        std::string name;
    } cases[] = {
        {"dir/a\\b.tst", &plain, "b.tst"},
        {"dir/plain.tst", &plain, "plain.tst"},
        {"dir/tagged.tst", &tagged, "Song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        // A name joined the Windows way reaches the disk with '/'.
        std::string onDisk = c.leaf;
        std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
        writeFile(onDisk, *c.bytes);
        // The path given to the call keeps its backslash. The file must still be found, and the
        // name must be cut at the backslash as well as at the slash.
        const std::string path = TestTempDir() + "/" + c.leaf;
        SoundI* sound = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, path.c_str(), SW, nullptr, &sound));
        char name[256] = {};
        sound->getName(name, (int)sizeof(name));
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(500, sound->m_type);
        // The same 32 bytes are expected for all three files, so the title tag must not leak into
        // the sample data.
        EXPECT_EQ(Bytes(plain.begin() + 4, plain.end()), readBack(sound, 0, g_codecConfig.frames * 2));
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    }

    // UTF-16 names keep their last part too.
    const std::string path = writeFile("dir/wide.tst", plain);
    // Each char is widened by itself, which gives correct UTF-16 for an ASCII path.
    std::u16string wide(path.begin(), path.end());
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)wide.c_str(), SW | UNICODE_NAME, nullptr, &sound));
    char name[256] = {};
    sound->getName(name, (int)sizeof(name));
    EXPECT_STREQ("wide.tst", name);
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
}

TEST_F(TonalCreateSound, AStereoSoundOnAOneChannelOutputIsSplitAndInterleavedOnLock) {
    OutputSoftware* out = m_sys->m_softwareOutput;
    // The channel limit is swapped in the live output's description, so it has to be put back for
    // the rest of the system's life.
    const auto saved = out->m_description.maxSampleChannels;
    out->m_description.maxSampleChannels = oneChannel;
    const Bytes pcm = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 2, 40);
    CreateSoundExInfo ex = tonalPcmInfo(2, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)pcm.size());
    SoundI* sound = nullptr;
    const int result = TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), MEMORY | RAW | SW, &ex, &sound);
    // The limit is restored before the result is asserted, because a failed ASSERT_EQ leaves the
    // test at once.
    out->m_description.maxSampleChannels = saved;
    ASSERT_EQ(TONAL_OK, result);
    // The loop below indexes two sub-samples, so the test must stop here if the sound was not
    // split.
    ASSERT_EQ(2, sound->m_subSampleCount);
    for (int c = 0; c < 2; ++c) {
        const SampleSoftware* mono = (const SampleSoftware*)sound->m_subSamples[c];
        EXPECT_EQ(1, mono->m_channels);
        // Sub-sample c must hold channel c alone, with its frames packed one after another.
        for (unsigned int f = 0; f < 40; ++f)
            EXPECT_EQ((int16_t)PcmWriter::sampleValue(TONAL_SOUND_FORMAT_PCM16, f, c),
                      ((const int16_t*)mono->m_data)[f]);
    }
    // The lock covers 40 * 2 * 2 = 160 bytes, counted as if the sound were one interleaved stereo
    // block, and must weave the two mono parts together again.
    EXPECT_EQ(pcm, readBack(sound, 0, (unsigned int)pcm.size()));
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
}

TEST_F(TonalCreateSound, LoopPointsPastTheDataAreClampedToIt) {
    registerTestCodec();
    // The data has 16 frames, so the last valid loop end is 15. An end too far out is pulled back
    // to 15, while a start that is itself out of range goes to 0.
    struct Case {
        int loopStart, loopEnd;
        unsigned int start, end;
    } cases[] = {
        {0, 0, 0, 15},     // none given: the whole sound
        {2, 9, 2, 9},      // inside the data: kept
        {4, 16, 4, 15},    // one past the end
        {4, 1000, 4, 15},  // far past the end
        {40, 1000, 0, 15}, // a start past the end too
        {-5, -1, 0, 15},   // nonsense from a file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loopStart << " " << c.loopEnd);
        // testOpen() copies these two into the format as they are, so any clamping seen below
        // happens in the sound creation.
        g_codecConfig.loopStart = c.loopStart;
        g_codecConfig.loopEnd = c.loopEnd;
        const Bytes file = testFile();
        CreateSoundExInfo ex = tonalPcmInfo();
        // The length covers the whole file with its four magic bytes, 36 in all, not just the 32
        // bytes of frames.
        ex.length = (unsigned int)file.size();
        SoundI* sound = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)file.data(), MEMORY | SW | 0x2, &ex, &sound));
        // 99 is not an expected result in any row, so an output left unwritten shows up.
        unsigned int start = 99, end = 99;
        sound->getLoopPoints(&start, TONAL_TIMEUNIT_PCM, &end, TONAL_TIMEUNIT_PCM);
        EXPECT_EQ(c.start, start);
        EXPECT_EQ(c.end, end);
        // The padding behind the loop stays inside the sample's block.
        EXPECT_EQ(Bytes(file.begin() + 4, file.end()), readBack(sound, 0, 32));
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    }
}

TEST_F(TonalCreateSound, ALoopShorterThanItsPaddingRepeatsBehindTheEnd) {
    // The four padding frames behind a looping sample repeat the loop, also
    // when the loop (here the whole sound) is shorter than four frames.
    for (unsigned int frames = 1; frames <= 5; ++frames) {
        SCOPED_TRACE(frames);
        std::vector<int16_t> pcm(frames);
        for (unsigned int i = 0; i < frames; ++i)
            pcm[i] = (int16_t)(100 + i);
        CreateSoundExInfo ex = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, frames * 2);
        SoundI* sound = nullptr;
        ASSERT_EQ(TONAL_OK,
                  TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), MEMORY | RAW | SW | 0x2, &ex, &sound));
        // The padding lies outside the sound's length, so it is read straight from m_data and not
        // through a lock.
        const int16_t* data = (const int16_t*)((SampleSoftware*)sound)->m_data;
        // With three frames 100, 101, 102 the padding must be 100, 101, 102, 100; with one frame
        // it is 100 four times. Copying four frames in one go from the loop start would run past
        // the data of a short loop.
        for (unsigned int i = 0; i < 4; ++i)
            EXPECT_EQ(100 + (int)(i % frames), data[frames + i]) << i;
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    }
}

TEST_F(TonalCreateSound, SubSoundsInclusionListAndCodecStreams) {
    registerTestCodec();
    // This has to be set before testFile(), which then writes 4 + 3 * 32 = 100 bytes.
    g_codecConfig.subSounds = 3;
    const Bytes file = testFile();
    // Sub-sound 1 is left out. It still counts in the total of three, but its slot in the table is
    // null.
    const int only[] = {0, 2};
    CreateSoundExInfo ex = tonalPcmInfo();
    ex.length = (unsigned int)file.size();
    ex.inclusionList = only;
    ex.inclusionCount = 2;
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)file.data(), MEMORY | SW, &ex, &sound));
    int count = 0;
    sound->getNumSubSounds(&count);
    EXPECT_EQ(3, count);
    SoundI* sub[3] = {};
    for (int i = 0; i < 3; ++i)
        sound->getSubSound(i, &sub[i]);
    ASSERT_NE(nullptr, sub[0]);
    EXPECT_EQ(nullptr, sub[1]);
    ASSERT_NE(nullptr, sub[2]);
    const unsigned int bytes = g_codecConfig.frames * 2;
    EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 4 + bytes), readBack(sub[0], 0, bytes));
    // The third sound's frames are the last 32 bytes of the file. testFile() gives each sub-sound
    // different data, so a skipped sound that shifted the reads would be noticed.
    EXPECT_EQ(Bytes(file.end() - bytes, file.end()), readBack(sub[2], 0, bytes));
    EXPECT_EQ(1, soundsListed()) << "only the parent is on the list";
    // Only the parent is released here, so it has to free its sub-sounds too; the byte count in
    // TearDown would show any left over.
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));

    // An initial sub-sound inside the table is accepted, one past it refused.
    ex.inclusionList = nullptr;
    ex.inclusionCount = 0;
    // With three sub-sounds 2 is the last valid index.
    ex.initialSubSound = 2;
    ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)file.data(), MEMORY | SW, &ex, &sound));
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    ex.initialSubSound = 3;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM,
              TONAL_System_CreateSound(m_sys, (const char*)file.data(), MEMORY | SW, &ex, &sound));
    // The variable still held the address of the sound released above, so null here shows that the
    // refusal overwrote it.
    EXPECT_EQ(nullptr, sound);

    // A codec that asks to stream, or mode 0x80, makes a stream (unless the
    // caller asks for a sample).
    ex.initialSubSound = 0;
    // The file is built again below, because the earlier bytes hold three sounds and the codec now
    // reports one.
    g_codecConfig.subSounds = 0;
    const Bytes one = testFile();
    ex.length = (unsigned int)one.size();
    // Either the codec's wish or the caller's bit is enough for a stream, but
    // TONAL_MODE_CREATESAMPLE overrides the codec.
    const struct {
        bool wantsStream;
        unsigned int mode;
        bool stream;
    } kinds[] = {
        {true, 0, true},
        {false, TONAL_MODE_CREATESTREAM, true},
        {true, TONAL_MODE_CREATESAMPLE, false},
    };
    for (const auto& k : kinds) {
        g_codecConfig.wantsStream = k.wantsStream;
        // The codec reads wantsStream when it opens, so the same file bytes serve all three rows.
        ASSERT_EQ(TONAL_OK,
                  TONAL_System_CreateSound(m_sys, (const char*)one.data(), MEMORY | SW | k.mode, &ex, &sound));
        EXPECT_EQ(k.stream, sound->isStream());
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    }
    g_codecConfig.wantsStream = false;
    EXPECT_EQ(0, soundsListed());
}

// The caller's user file: reads from the bytes named by the handle.
struct UserSource {
    // The bytes are borrowed: the test sets this before creating the sound, and the vector has to
    // outlive it.
    const Bytes* bytes;
    unsigned int at;
};
// The open callback finds its data here, since it ignores the name and its other inputs. It passes
// the address on as the handle for the reads and seeks.
UserSource g_userSource;
int userOpen(const void*, int, unsigned int* size, void** handle, void**) {
    // Each open starts again at the beginning of the data.
    g_userSource.at = 0;
    *size = (unsigned int)g_userSource.bytes->size();
    *handle = &g_userSource;
    return TONAL_OK;
}
int userClose(void*, void*) {
    return TONAL_OK;
}
int userRead(void* handle, void* buffer, unsigned int bytes, unsigned int* read, void*) {
    UserSource* src = (UserSource*)handle;
    const unsigned int left = (unsigned int)src->bytes->size() - src->at;
    const unsigned int n = bytes < left ? bytes : left;
    memcpy(buffer, src->bytes->data() + src->at, n);
    src->at += n;
    *read = n;
    // A short read still delivers what is left: at offset 32 of 36 bytes, a request for 10 copies
    // 4, sets the count to 4 and returns TONAL_ERR_FILE_EOF.
    return n < bytes ? TONAL_ERR_FILE_EOF : TONAL_OK;
}
int userSeek(void* handle, unsigned int position, void*) {
    ((UserSource*)handle)->at = position;
    return TONAL_OK;
}

TEST_F(TonalCreateSound, ExtendedInformationReachesTheSound) {
    registerTestCodec();
    const Bytes file = testFile(); // 16 mono 16-bit frames at 22,050 Hz
    SoundGroupI* group = nullptr;
    // The group is not released in this test, so releasing the system in TearDown has to free it.
    ASSERT_EQ(TONAL_OK, m_sys->createSoundGroup("g", &group));
    int user = 0;
    // The initial value is expected in samples whatever unit was given: 200 ms at 22,050 Hz is
    // 4410, and 20 bytes of mono 16-bit data are 10. The 4410 lies past the 16 frames and is still
    // kept as given.
    struct Case {
        const char* what;
        unsigned int position, unit;
        int speakerMap;
        int suggested;
        bool userFile;
        int result;
        unsigned int initial;
        uint32_t mask;
    } cases[] = {
        {"samples", 10, TONAL_TIMEUNIT_PCM, 0, 0, false, TONAL_OK, 10, 0},
        {"milliseconds", 200, TONAL_TIMEUNIT_MS, 0, 0, false, TONAL_OK, 4410, 0},
        {"PCM bytes", 20, TONAL_TIMEUNIT_PCMBYTES, 0, 0, false, TONAL_OK, 10, 0},
        {"speaker map 1", 0, 0, 1, 0, false, TONAL_OK, 0, 0x10000000},
        {"speaker map 2", 0, 0, 2, 0, false, TONAL_OK, 0, 0x20000000},
        {"the suggested codec alone", 0, 0, 0, 500, false, TONAL_OK, 0, 0},
        {"a suggested codec that is not there", 0, 0, 0, 77, false, TONAL_ERR_FORMAT, 0, 0},
        {"a user file", 0, 0, 0, 0, true, TONAL_OK, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreateSoundExInfo ex = tonalPcmInfo();
        ex.length = (unsigned int)file.size();
        ex.initialPosition = c.position;
        ex.initialPositionUnit = c.unit;
        ex.speakerMap = c.speakerMap;
        ex.suggestedCodec = c.suggested;
        ex.userData = &user;
        // All rows share one group, and the check of m_soundGroup shows that the sound joined it.
        ex.initialSoundGroup = group;
        unsigned int mode = MEMORY | SW;
        const char* name = (const char*)file.data();
        if (c.userFile) {
            // The source must be in place before the creation, which calls userOpen().
            g_userSource.bytes = &file;
            ex.fileOpen = userOpen;
            ex.fileClose = userClose;
            ex.fileRead = userRead;
            ex.fileSeek = userSeek;
            // The length is left at 0 because userOpen() reports the size. MEMORY is dropped as
            // well, so the name is no longer taken as the address of the data.
            ex.length = 0;
            mode = SW;
            name = "any/where.tst";
        }
        m_kinds.clear();
        SoundI* sound = nullptr;
        ASSERT_EQ(c.result, TONAL_System_CreateSound(m_sys, name, mode, &ex, &sound));
        // A suggested codec that does not exist ends in a refusal, with no sound to look at.
        if (c.result != TONAL_OK) {
            EXPECT_EQ(nullptr, sound);
            continue;
        }
        // at() throws when no kind was recorded, where plain indexing would read past an empty
        // vector.
        EXPECT_EQ(c.userFile ? TONAL_SOUNDFILE_USER : TONAL_SOUNDFILE_MEMORY, m_kinds.at(0));
        EXPECT_EQ(c.initial, sound->m_initialPosition);
        EXPECT_EQ(c.mask, sound->m_channelMask);
        EXPECT_EQ(&user, sound->m_userData);
        EXPECT_EQ(group, sound->m_soundGroup);
        EXPECT_EQ(Bytes(file.begin() + 4, file.end()), readBack(sound, 0, 32));
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    }
}

int fillPattern(SoundI*, void* data, unsigned int bytes) {
    // The counter lives on between calls, so the pattern runs on without a break however the sound
    // is cut into pieces. Each byte is 7 more than the last, modulo 256: 252 is followed by 3.
    static unsigned int s_next = 0;
    for (unsigned int i = 0; i < bytes; ++i)
        ((uint8_t*)data)[i] = (uint8_t)(s_next++ * 7u);
    return TONAL_OK;
}

TEST_F(TonalCreateSound, AUserSoundIsFilledByItsReadCallback) {
    // 400 bytes of stereo 16-bit data are 100 frames, the length expected below.
    CreateSoundExInfo ex = tonalPcmInfo(2, 48000, TONAL_SOUND_FORMAT_PCM16, 400);
    ex.pcmReadCallback = fillPattern;
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, nullptr, TONAL_MODE_OPENUSER | RAW | SW, &ex, &sound));
    EXPECT_EQ(100u, sound->m_length);
    EXPECT_EQ(48000.0f, sound->m_defaultFrequency);
    EXPECT_EQ(fillPattern, sound->m_pcmReadCallback);
    const Bytes data = readBack(sound, 0, 400);
    ASSERT_EQ(400u, data.size());
    // Neighbouring bytes are compared, not fixed values, because the counter in fillPattern() is
    // not reset and the first byte may be anything when the test is repeated in one process.
    for (unsigned int i = 1; i < data.size(); ++i)
        ASSERT_EQ((uint8_t)(data[i - 1] + 7), data[i]) << i;
    char name[16] = {};
    sound->getName(name, (int)sizeof(name));
    EXPECT_STREQ("(null)", name) << "a user sound has no file name";
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
}

TEST_F(TonalCreateSound, FileBufferBytes) {
    // A size in any unit but file bytes is first turned into samples. With known lengths it is
    // then scaled by file length over sound length: 1000 * 22050 / 44100 = 500, and 4000 PCM bytes
    // are the same 1000 samples. If the sound length is unknown, the size of the decoded data is
    // used, so 1000 ms becomes 44100 * 4 = 176400.
    struct Case {
        unsigned int size;
        int unit;
        unsigned int soundLength, fileLength;
        unsigned int bytes;
    } cases[] = {
        {16384, TONAL_TIMEUNIT_RAWBYTES, 1000, 500, 16384},         // file bytes as given
        {1000, TONAL_TIMEUNIT_PCM, 0xFFFFFFFFu, 0xFFFFFFFFu, 4000}, // unknown lengths: stereo 16-bit samples
        {1000, TONAL_TIMEUNIT_MS, 0xFFFFFFFFu, 100, 176400},        // one second at 44,100 Hz
        {1000, TONAL_TIMEUNIT_PCM, 44100, 22050, 500},              // a file of half a byte per sample
        {4000, TONAL_TIMEUNIT_PCMBYTES, 44100, 22050, 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, SystemI::fileBufferBytes(c.size, c.unit, 44100, 2, TONAL_SOUND_FORMAT_PCM16, c.soundLength,
                                                    c.fileLength))
            << c.size << " " << c.unit;
}

TEST_F(TonalCreateSound, StreamRingLength) {
    // With no decode length the ring is the 400 ms passed below, rounded down to whole blocks:
    // 17640 / 300 gives 58 blocks, or 17400. With a decode length it is twice that length rounded
    // up to a whole block: 1000 becomes 1152, and the ring 2304.
    struct Case {
        unsigned int decode;
        int frequency;
        unsigned int block;
        unsigned int ring;
    } cases[] = {
        {0, 44100, 1152, 17280}, // 400 ms: 17,640 samples, 15 whole blocks
        {0, 44100, 100, 17400},  // a block of 100 becomes 300
        {0, 44100, 256, 17408},  // 256 is kept: 68 whole blocks
        {1000, 44100, 1152, 2304}, {1152, 44100, 1152, 2304},
        {5000, 44100, 0, 10000}, // no codec block: the decode length is the block
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ring, SystemI::streamRingLength(c.decode, 400, c.frequency, c.block)) << c.decode << " " << c.block;
}

TEST_F(TonalCreateSound, CreateSampleRefusesBadArgumentsAndTakesDefaultsFromTheFormat) {
    WaveFormat w;
    memset(&w, 0, sizeof(w));
    w.format = TONAL_SOUND_FORMAT_PCM16;
    w.channels = 1;
    w.frequency = 8000;
    w.lengthPcm = 10;
    w.lengthBytes = 20;
    // The call below passes mode 0, so the 3D and loop bits found in the sample can only have come
    // from here.
    w.mode = TONAL_MODE_3D | TONAL_MODE_LOOP_BIDI;
    Sample* s = nullptr;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_sys->createSample(0, &w, nullptr));
    WaveFormat unknown = w;
    // lengthBytes stays at 20, so the refusal comes from the sample count alone, and it is
    // reported as a lack of memory.
    unknown.lengthPcm = 0xFFFFFFFFu;
    EXPECT_EQ(TONAL_ERR_MEMORY, m_sys->createSample(0, &unknown, &s));
    ASSERT_EQ(TONAL_OK, m_sys->createSample(0, &w, &s));
    // The software bit is in neither the argument nor the format; createSample adds it.
    EXPECT_EQ(TONAL_MODE_SOFTWARE | TONAL_MODE_3D | TONAL_MODE_LOOP_BIDI, s->m_mode);
    EXPECT_EQ(8000.0f, s->m_defaultFrequency);
    EXPECT_EQ(TONAL_OK, s->release(true));

    // Without a software output software samples cannot be made.
    OutputSoftware* software = m_sys->m_softwareOutput;
    // The output is hidden only for this one call and put back right after it, before TearDown
    // releases the system.
    m_sys->m_softwareOutput = nullptr;
    EXPECT_EQ(TONAL_ERR_NEEDS_SOFTWARE, m_sys->createSample(TONAL_MODE_SOFTWARE, &w, &s));
    m_sys->m_softwareOutput = software;
}

} // namespace

} // namespace TonalCreateSoundTestLocal
