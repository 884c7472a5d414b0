// The DirectSound output over the DirectSound stand-in: the library and its
// entry points, the driver list, caps, initEx's steps and refusals, the mix
// buffer played from the test clock, a lost buffer, the listener record, and
// the samples' own buffers.
#include "External/Src/Tonal/posix/src/tonal_output_dsound.h"
#include "Platform/DSound/PlatDSound.h"
#include "Tests/External/Src/Tonal/TonalWasapiFixture.h"
#include "Tests/External/Src/Tonal/TonalDSoundModel.h"

#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <fstream>
#include <thread>
#include <sys/stat.h>

namespace TonalDSoundTestLocal {

using namespace Tonal;

namespace {

// Channels passed to the 3-D update hook, in call order. It is a file-level list because the hook
// is a plain function with no context argument. SetUp empties it; a test that counts the channels
// of one particular update clears it again just before that update.
std::vector<RealChannel*> s_updated;

// Takes the place of the engine's per-channel 3-D update while a test runs: it only notes the
// channel and reports success, so a test sees which voices an update picked without any of their
// state changing.
int recordUpdate(RealChannel* channel) {
    s_updated.push_back(channel);
    return TONAL_OK;
}

// Base fixture for the DirectSound tests. A test either drives an output directly through its
// description's function table (dsound, then init) or builds a whole engine through the public
// entry points (engine). Many tests end with the output still open; TearDown closes down and then
// checks that no device, buffer or library load is left, so each test is a leak test as well.
class TonalDSound : public TonalDeviceTest {
protected:
    void SetUp() override {
        TonalDeviceTest::SetUp();
        s_updated.clear();
        outputDSoundSetChannel3DUpdate(recordUpdate);
    }
    void TearDown() override {
        // The base teardown has to come first: outputs a test left open are still holding a
        // device, buffers and the library, and the counts below can only reach zero once those are
        // closed. The hook is taken out after it, so it stays in place for as long as an output
        // exists.
        TonalDeviceTest::TearDown();
        outputDSoundSetChannel3DUpdate(nullptr);
        EXPECT_EQ(0, PlatDSoundLiveDevices()) << "a device was left open";
        EXPECT_EQ(0, PlatDSoundLiveBuffers()) << "a buffer was not released";
        EXPECT_EQ(0, osSystemLibraryLoads("dsound.dll")) << "the library was not freed";
        EXPECT_EQ(0, osSystemLibraryLoads("dsound3d.dll"));
    }

    // The engine on a DirectSound device of `config` with one endpoint.
    TONAL_SYSTEM* engine(const PlatDSoundConfig& config, int channels) {
        // The device and its endpoint are described before the system is created, because
        // initialisation reads them: the voice pools are sized from what the device reports at
        // that moment. A later change of the configuration would not resize them.
        PlatDSoundSetConfig(config);
        addRender(1);
        TONAL_SYSTEM* system = nullptr;
        if (TONAL_System_Create(&system) != TONAL_OK)
            return nullptr;
        // A system that refuses the output type or the initialisation is released here, so a null
        // return leaves nothing for the caller to free. A system that is returned belongs to the
        // caller, who has to release it before the test ends or the counts in TearDown fail.
        if (TONAL_System_SetOutput(system, TONAL_OUTPUTTYPE_DSOUND) != TONAL_OK ||
            TONAL_System_Init(system, channels, 0, nullptr) != TONAL_OK) {
            TONAL_System_Release(system);
            return nullptr;
        }
        return system;
    }

    // The output on a system of `block` x `blocks` in `format` at `rate`
    // whose mix is the counter, with `render` endpoints.
    Output* dsound(unsigned int block = 1024, int blocks = 4, int rate = 48000, int format = TONAL_SOUND_FORMAT_PCM16,
                   int render = 1) {
        // Order matters: the system must exist before the unit can be connected to its sound card,
        // and the endpoints are added before any driver query. The counter unit gives each mixed
        // frame a known value, which lets a playback test compare the endpoint's samples with the
        // mix one by one. Endpoint 1 is the one marked as default.
        makeSystem(block, 2, rate, format, blocks);
        DSPI* g = makeUnit("counter", TONAL_DSP_CATEGORY_FILTER, counterRead, &m_counter);
        EXPECT_EQ(TONAL_OK, m_soundCard->connect(g, true, nullptr, nullptr, true));
        for (int i = 1; i <= render; ++i)
            addRender(i, i == 1);
        return makeOutput(outputDSoundDescription());
    }

    int init(Output* o, unsigned int flags = 0, void* window = nullptr) {
        // Copies of the system's settings, since initEx takes them by address and nothing it
        // writes there may reach the system's own fields. The result is returned unchecked so that
        // the refusal tests can compare it with the error they expect.
        int rate = m_system->m_outputRate, format = m_system->m_outputFormat, mode = 2;
        return o->m_description.initEx(&o->m_state, 0, flags, &rate, 2, &format, &mode, (int)m_system->m_dspBlockLength,
                                       m_system->m_dspBufferCount, nullptr, nullptr, window);
    }

    // One caps query's result code and outputs together, so a test can check the code first and
    // then whichever fields it is about.
    struct Caps {
        int result;
        unsigned int caps;
        int minRate, maxRate, speakerMode, hw2D, hw3D, total;
    };
    Caps caps(Output* o, int driver = 0) {
        // Everything starts at 0 but the speaker mode, which starts at 2. The query needs no
        // earlier init: it opens the device for itself, and the caps tests check that it is closed
        // again afterwards.
        Caps c = {0, 0, 0, 0, 2, 0, 0, 0};
        c.result = o->m_description.getDriverCapsFull(&o->m_state, driver, &c.caps, &c.minRate, &c.maxRate,
                                                      &c.speakerMode, &c.hw2D, &c.hw3D, &c.total);
        return c;
    }

    // A system folder holding "d3d9.dll" or not.
    void systemFolder(bool withD3d9) {
        const std::string folder = TestTempDir() + "/system32";
        // The result is not looked at because the folder may exist from an earlier call in the
        // same test. For the same reason the file is removed when it is not wanted, rather than
        // assumed absent: a test that goes through several cases may have written it before.
        mkdir(folder.c_str(), 0700);
        if (withD3d9)
            std::ofstream(folder + "/d3d9.dll") << "MZ";
        else
            remove((folder + "/d3d9.dll").c_str());
        osSetSystemFolder(folder.c_str());
    }

    static bool called(const std::string& text) {
        // Compares whole strings, arguments included, against everything logged since the log was
        // last cleared. A test about one step therefore clears the log just before it, or an equal
        // call from an earlier step, such as the \"Play 1\" of start, would satisfy the check.
        const std::vector<std::string> calls = PlatDSoundCalls();
        return std::find(calls.begin(), calls.end(), text) != calls.end();
    }

    // Moves the test clock until the play cursor reaches `frames` and waits
    // until the mixer has mixed `mixed` samples.
    bool playTo(uint64_t frames, uint64_t mixed) {
        // Playback is counted from a clock reading of 1,000,000 microseconds at 48,000 frames a
        // second, rounded up to a whole microsecond. For 1,024 frames that is 21,333.3, so
        // 1,021,334: rounding down would stop the cursor just short of the block's end and the
        // pass waited for would not run. Usable only with 48 kHz outputs.
        const uint64_t at = 1000000 + (frames * 1000000 + 47999) / 48000;
        // The clock only goes forward. The comparison also keeps the unsigned difference from
        // wrapping when the target has already been passed.
        if (at > PlatAudioClockNowUs())
            PlatAudioClockAdvance(at - PlatAudioClockNowUs());
        // Moving the clock does not itself mix anything: the mixer notices the new cursor in its
        // own time, so the sample count is polled until it catches up. False means it did not get
        // there.
        return TonalEventually([&] { return m_system->m_mixedSamples >= mixed; });
    }
};

// ---- library and drivers ----------------------------------------------------------------------

TEST_F(TonalDSound, VersionFromTheEntryPointsAndTheSystemFolder) {
    // How the version is chosen: 3 when only DirectSoundCreate can be found, whatever the folder
    // holds; 8 when DirectSoundCreate8 is there; 9 when d3d9.dll is in the system folder too. An
    // unknown folder counts as one without the file. That case stands first, before this test has
    // set a folder. Version 3 also uses the shorter primary buffer descriptor.
    const struct {
        const char* hide;
        int folder; // -1 unknown, 0 without d3d9.dll, 1 with it
        int version;
        uint32_t primaryDescriptor;
    } cases[] = {
        {nullptr, -1, 8, sizeof(PlatDSBufferDesc)},
        {nullptr, 0, 8, sizeof(PlatDSBufferDesc)},
        {nullptr, 1, 9, sizeof(PlatDSBufferDesc)},
        {"DirectSoundCreate8", 1, 3, sizeof(PlatDSBufferDesc1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hide ? c.hide : "nothing") + " hidden, folder " + std::to_string(c.folder));
        Output* o = dsound();
        // Entry points are hidden and the folder is set after the output is made but before init,
        // because init is what loads the library and settles the version.
        if (c.hide)
            osHideSystemLibrary("dsound.dll", c.hide, true);
        if (c.folder >= 0)
            systemFolder(c.folder == 1);
        ASSERT_EQ(TONAL_OK, init(o));
        EXPECT_EQ(c.version, outputDSoundOf(o)->version);
        uint32_t size = 0, flags = 0;
        PlatDSoundLastDescriptor(true, &size, &flags);
        EXPECT_EQ(c.primaryDescriptor, size);
        EXPECT_EQ(0x11u, flags);
        EXPECT_TRUE(called(c.version == 3 ? "DirectSoundCreate" : "DirectSoundCreate8"));
        // Closed before the caps query, so that the query works out the version by itself instead
        // of using what init found. The entry points and folder of this case are still in force,
        // so both routes have to agree.
        o->m_description.close(&o->m_state);
        const Caps k = caps(o);
        ASSERT_EQ(TONAL_OK, k.result);
        EXPECT_EQ(c.version == 9 ? 0xFCu : 0u, k.caps & 0xFCu) << "format bits only with version 9";
        restart();
    }
}

TEST_F(TonalDSound, WithoutACreateEntryPointThereIsNoDriver) {
    Output* o = dsound();
    // Hiding the newer name alone would only lower the output to version 3, as the test above
    // shows. Both have to go before the queries and init are refused.
    osHideSystemLibrary("dsound.dll", "DirectSoundCreate8", true);
    osHideSystemLibrary("dsound.dll", "DirectSoundCreate", true);
    int count = 7;
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, o->m_description.getDriverCount(&o->m_state, &count));
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, caps(o).result);
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, init(o));
    osShowSystemLibraries();
    // With the entry points shown again, a null name hides the library as a whole. The driver
    // count has to fail in the same way when the load itself fails as when the load works but
    // finds nothing to call.
    osHideSystemLibrary("dsound.dll", nullptr, true);
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, o->m_description.getDriverCount(&o->m_state, &count));
}

TEST_F(TonalDSound, The3DLibraryIsLoadedAndFreedWithItsFlags) {
    for (unsigned int flag : {0x200u, 0x400u, 0x800u}) {
        Output* o = dsound();
        // The driver count has already loaded dsound.dll by the time init sees the flag. Init must
        // therefore decide about the 3-D library separately and not skip it because the main one
        // is loaded. Each of the three flags is tried on its own, and close has to give the load
        // back.
        int count = 0;
        ASSERT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count)) << "loaded first without it";
        ASSERT_EQ(TONAL_OK, init(o, flag));
        EXPECT_EQ(1, osSystemLibraryLoads("dsound3d.dll")) << "flag " << flag;
        o->m_description.close(&o->m_state);
        EXPECT_EQ(0, osSystemLibraryLoads("dsound3d.dll"));
        restart();
    }
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    EXPECT_EQ(0, osSystemLibraryLoads("dsound3d.dll"));
}

TEST_F(TonalDSound, TheDriverListLeavesOutTheDefaultDeviceAndHoldsAtMost32) {
    // 33 endpoints are one more than the list holds: driver 31 is \"Render 32\" and \"Render 33\"
    // is dropped. Enumeration also reports a default device with a null GUID; were it kept, every
    // index would move by one, which is why the GUID of driver 0 is checked to be other than zero.
    Output* o = dsound(1024, 4, 48000, TONAL_SOUND_FORMAT_PCM16, 33);
    int count = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count));
    EXPECT_EQ(32, count);
    char name[32];
    unsigned char guid[2][16];
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverInfo(&o->m_state, 0, name, sizeof(name), guid[0]));
    EXPECT_STREQ("Render 1", name) << "driver 0 is the first real device";
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverInfo(&o->m_state, 31, name, sizeof(name), guid[1]));
    EXPECT_STREQ("Render 32", name);
    EXPECT_NE(0, memcmp(guid[0], guid[1], 16));
    const unsigned char zero[16] = {};
    EXPECT_NE(0, memcmp(guid[0], zero, 16));
    // The filler shows which bytes are written. Length 1 leaves even the first byte alone. Length
    // 4 copies three characters and leaves the fourth, so a name that is cut short has no
    // terminating zero from the output and the caller must supply one.
    memset(name, '#', sizeof(name));
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverInfo(&o->m_state, 1, name, 1, nullptr));
    EXPECT_EQ('#', name[0]) << "a length of 1 writes nothing";
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverInfo(&o->m_state, 1, name, 4, nullptr));
    EXPECT_EQ(0, memcmp("Ren#", name, 4)) << "at most length - 1 characters";
    // Valid indices run from 0 to 31 here, so 32 is the first one past the list and -1 the first
    // below it.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.getDriverInfo(&o->m_state, 32, name, 4, nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.getDriverInfo(&o->m_state, -1, name, 4, nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.getDriverCount(&o->m_state, nullptr));

    // A driver query after close loads the library again.
    o->m_description.close(&o->m_state);
    EXPECT_EQ(0, osSystemLibraryLoads("dsound.dll"));
    // The endpoint goes away while the output is closed. If the list from before were still in
    // use, driver 0 would again be \"Render 1\".
    PlatAudioRemoveEndpoint(TonalEndpoint("Render 1", PLAT_AUDIO_RENDER, 1).id);
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverInfo(&o->m_state, 0, name, sizeof(name), nullptr));
    EXPECT_STREQ("Render 2", name) << "the list is read again";
    EXPECT_EQ(1, osSystemLibraryLoads("dsound.dll"));
}

// ---- caps ---------------------------------------------------------------------------------------

TEST_F(TonalDSound, CapsFromTheDevice) {
    // Hardware 3-D voices count only if the device is not emulated, some are free and its maximum
    // lies within 1 to 200: with 200 the 30 free voices are reported, with 201 none are. Only then
    // is caps bit 0x1 set and the device's own rate range given; otherwise the range is 100 to
    // 200,000. Emulation sets 0x2 instead. With no free 2-D voices, 32 software ones are offered.
    const struct {
        uint32_t freeHw, maxHw3D, freeHw3D;
        bool emulated;
        int hw2D, hw3D;
        unsigned int caps;
        int minRate, maxRate;
    } cases[] = {
        {0, 0, 0, false, 32, 0, 0x0, 100, 200000},     {16, 0, 0, false, 16, 0, 0x0, 100, 200000},
        {16, 1, 8, false, 16, 8, 0x1, 4000, 96000},    {16, 200, 30, false, 16, 30, 0x1, 4000, 96000},
        {16, 201, 30, false, 16, 0, 0x0, 100, 200000}, {16, 64, 30, true, 16, 0, 0x2, 100, 200000},
        {0, 64, 0, false, 32, 0, 0x0, 100, 200000},
    };
    Output* o = dsound();
    for (const auto& c : cases) {
        SCOPED_TRACE("free " + std::to_string(c.freeHw) + ", 3-D max " + std::to_string(c.maxHw3D) + ", free " +
                     std::to_string(c.freeHw3D) + (c.emulated ? ", emulated" : ""));
        // A fresh configuration each time, so no field survives from the case before. The device's
        // rates are set in every case, also where 100 to 200,000 is expected, which proves that
        // they are ignored there rather than simply absent.
        PlatDSoundConfig config;
        config.freeHwStreaming = c.freeHw;
        config.maxHw3D = c.maxHw3D;
        config.freeHw3DStreaming = c.freeHw3D;
        config.emulated = c.emulated;
        config.minRate = 4000;
        config.maxRate = 96000;
        PlatDSoundSetConfig(config);
        const Caps k = caps(o);
        ASSERT_EQ(TONAL_OK, k.result);
        EXPECT_EQ(c.hw2D, k.hw2D);
        EXPECT_EQ(c.hw3D, k.hw3D);
        EXPECT_EQ(c.hw2D + c.hw3D, k.total);
        EXPECT_EQ(c.caps, k.caps);
        EXPECT_EQ(c.minRate, k.minRate);
        EXPECT_EQ(c.maxRate, k.maxRate);
        // Checked inside the loop so that a leak is reported with the case that caused it, and not
        // only at the end of the test.
        EXPECT_EQ(0, PlatDSoundLiveDevices()) << "closed after the query";
        EXPECT_EQ(0, osSystemLibraryLoads("dsound.dll"));
    }
}

TEST_F(TonalDSound, SpeakerModeFromTheSpeakerConfiguration) {
    const struct {
        uint32_t config;
        int mode;
    } cases[] = {{2, 1}, {3, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 6}, {1, 2}, {4, 2}, {9, 2}, {0x30005, 4}};
    Output* o = dsound();
    for (const auto& c : cases) {
        PlatDSoundConfig config;
        config.speakerConfig = c.config;
        PlatDSoundSetConfig(config);
        const Caps k = caps(o);
        ASSERT_EQ(TONAL_OK, k.result);
        EXPECT_EQ(c.mode, k.speakerMode) << "configuration " << c.config;
    }
    PlatDSoundFail(PLAT_DS_CREATE, PLAT_E_FAIL);
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, caps(o).result) << "a device that cannot be created";
    // The first refusal is lifted before the next is set. With creation still refused, the second
    // query would give the same error without ever reaching GetCaps. In that second case a device
    // has been created by then, so the count below checks that it is released on the way out.
    PlatDSoundFail(PLAT_DS_CREATE, 0);
    PlatDSoundFail(PLAT_DS_GETCAPS, PLAT_E_FAIL);
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, caps(o).result);
    EXPECT_EQ(0, PlatDSoundLiveDevices());
}

// ---- initEx ------------------------------------------------------------------------------------

TEST_F(TonalDSound, TheBufferHoldsAtLeastHalfASecond) {
    // Half a second is rounded up to whole blocks and is the least the buffer holds. At 48,000 Hz
    // that is 24,000 samples, 23.4 blocks of 1,024, so 24; at 44,100 Hz it is 21.5, so 22. The
    // extra blocks are what that adds to the system's own: 24 - 4 = 20. A system with 30 blocks
    // already has enough, keeps 30 and adds none.
    const struct {
        unsigned int block;
        int blocks, rate, count, extra;
    } cases[] = {
        {1024, 4, 48000, 24, 20},
        {1024, 10, 48000, 24, 14},
        {1024, 4, 44100, 22, 18},
        {1024, 30, 48000, 30, 0},
    };
    for (const auto& c : cases) {
        Output* o = dsound(c.block, c.blocks, c.rate);
        ASSERT_EQ(TONAL_OK, init(o));
        EXPECT_EQ(c.count, outputDSoundOf(o)->blockCount) << c.block << " x " << c.blocks << " at " << c.rate;
        EXPECT_EQ(c.extra, o->m_extraBlocks);
        restart();
    }
}

TEST_F(TonalDSound, InitRefusalsCloseTheOutput) {
    // One refused call per row, each with its own error code. The later the call, the more has to
    // be undone: a refused SetFormat already has a device and a primary buffer behind it.
    const struct {
        PlatDSoundCall call;
        int want;
    } cases[] = {
        {PLAT_DS_CREATE, TONAL_ERR_OUTPUT_INIT},      {PLAT_DS_COOPERATIVE, TONAL_ERR_OUTPUT_ALLOCATED},
        {PLAT_DS_GETCAPS, TONAL_ERR_OUTPUT_INIT},     {PLAT_DS_CREATE_PRIMARY, TONAL_ERR_OUTPUT_CREATE_BUFFER},
        {PLAT_DS_SETFORMAT, TONAL_ERR_OUTPUT_FORMAT},
    };
    Output* o = dsound();
    for (const auto& c : cases) {
        PlatDSoundFail(c.call, PLAT_E_FAIL);
        EXPECT_EQ(c.want, init(o)) << "refused call " << c.call;
        // Lifted before the next row, so that each init is refused by its own call only. The same
        // output is used throughout, which also shows that a refused init leaves it in a state
        // from which init can be tried again.
        PlatDSoundFail(c.call, 0);
        EXPECT_EQ(0, PlatDSoundLiveDevices());
        EXPECT_EQ(0, osSystemLibraryLoads("dsound.dll"));
        EXPECT_EQ(nullptr, o->m_channelPool);
        EXPECT_EQ(0, PlatComOpenInits());
    }
    // Out of memory for the hardware voices.
    int count = 0;
    // Asking for the drivers first gets the library loaded and the list read while memory is still
    // available, so the refusal falls on what init itself allocates.
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count));
    MemorySeam::install();
    MemorySeam::failAt = 1;
    MemorySeam::failAll = true;
    EXPECT_EQ(TONAL_ERR_MEMORY, init(o));
    // The allocator is put back before anything else is checked, since the checks and the teardown
    // need memory too.
    MemorySeam::uninstall();
    EXPECT_EQ(0, PlatDSoundLiveDevices());
}

TEST_F(TonalDSound, HardwareVoicesAndTheSystemsLimits) {
    // Each range is a minimum and a maximum. More voices than the maximum are cut down to it: 16
    // become 10, 4 become 2. Fewer than the minimum are not used at all: 3 free against a minimum
    // of 5 gives 0, and the 32 software 3-D voices against a minimum of 40 give 0 as well. Without
    // a listener interface there are no 3-D voices, although 4 are free.
    const struct {
        uint32_t freeHw, maxHw3D, freeHw3D;
        bool listener;
        int range2D[2], range3D[2];
        int pool2D, pool3D;
        bool software2D, software3D;
    } cases[] = {
        {0, 0, 0, true, {0, 1000}, {0, 1000}, 32, 32, true, true},
        {16, 8, 4, true, {0, 1000}, {0, 1000}, 16, 4, false, false},
        {16, 8, 4, false, {0, 1000}, {0, 1000}, 16, 0, false, false},
        {3, 8, 4, true, {5, 10}, {0, 2}, 0, 2, false, false},
        {16, 0, 0, true, {0, 10}, {40, 100}, 10, 0, false, true},
    };
    for (const auto& c : cases) {
        Output* o = dsound();
        PlatDSoundConfig config;
        config.freeHwStreaming = c.freeHw;
        config.maxHw3D = c.maxHw3D;
        config.freeHw3DStreaming = c.freeHw3D;
        config.minRate = 4000;
        PlatDSoundSetConfig(config);
        // The limits must be in the system before init, which is where the pools are made.
        memcpy(m_system->m_hardware2DRange, c.range2D, sizeof(c.range2D));
        memcpy(m_system->m_hardware3DRange, c.range3D, sizeof(c.range3D));
        // This refusal is not lifted in the loop. The restart that ends each case has to clear it,
        // as the next case expects a listener again.
        if (!c.listener)
            PlatDSoundFail(PLAT_DS_LISTENER, PLAT_E_FAIL);
        ASSERT_EQ(TONAL_OK, init(o));
        OutputDSound* ds = outputDSoundOf(o);
        int n2 = 0, n3 = 0;
        if (o->m_channelPool)
            o->m_channelPool->getCount(&n2);
        if (o->m_channelPool3D)
            o->m_channelPool3D->getCount(&n3);
        EXPECT_EQ(c.pool2D, n2);
        EXPECT_EQ(c.pool3D, n3);
        EXPECT_EQ(c.software2D, ds->software2D);
        EXPECT_EQ(c.software3D, ds->software3D);
        // The device's lower rate limit applies only if its own 3-D voices are used; with software
        // 3-D voices the range starts at 100. This follows the software flag and not the pool
        // size: the last row has no 3-D pool and still gets 100.
        EXPECT_EQ(c.software3D ? 100.0f : 4000.0f, ds->minFrequency);
        EXPECT_EQ(c.listener, ds->listener != nullptr);
        EXPECT_EQ(0, ds->eaxLevel);
        // The last voice of the pool is the one to look at: if it points back to its output and
        // has its frequency limit, the set-up loop ran to the end.
        if (n3) {
            RealChannel* v = nullptr;
            o->m_channelPool3D->getVoice(n3 - 1, &v);
            EXPECT_EQ(ds, ((ChannelDSound*)v)->m_dsOutput);
            EXPECT_EQ(200000.0f, v->m_maxFrequency);
        }
        restart();
    }
}

TEST_F(TonalDSound, ANullWindowMeansTheDesktopWindow) {
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    EXPECT_TRUE(outputDSoundOf(o)->desktopWindow);
    EXPECT_TRUE(called("SetCooperativeLevel desktop 2"));
    o->m_description.close(&o->m_state);
    PlatDSoundClearCalls();
    // The variable's address serves only as a window handle that is not null; the test never
    // writes to the variable.
    int window = 0;
    ASSERT_EQ(TONAL_OK, init(o, 0, &window));
    EXPECT_FALSE(outputDSoundOf(o)->desktopWindow);
    EXPECT_TRUE(called("SetCooperativeLevel window 2"));
}

// ---- playing -------------------------------------------------------------------------------------

TEST_F(TonalDSound, StartMakesAndPlaysTheMixBuffer) {
    Output* o = dsound();
    const OutputDescription& d = o->m_description;
    // These limits are asked for before init, so they do not depend on an open device. They are
    // what later refuses a 3-D sample of six channels.
    EXPECT_EQ(1, d.maxSampleChannels(&o->m_state, TONAL_MODE_3D, 2));
    EXPECT_EQ(8, d.maxSampleChannels(&o->m_state, TONAL_MODE_2D, 2));
    ASSERT_EQ(TONAL_OK, init(o));
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, d.stop(&o->m_state)) << "stop without start";
    unsigned int position = 0;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.getPosition(&o->m_state, &position)) << "no mix buffer yet";
    // Init makes calls of its own. Clearing them leaves only what start does for the order check.
    PlatDSoundClearCalls();
    ASSERT_EQ(TONAL_OK, d.start(&o->m_state));
    std::vector<std::string> calls = PlatDSoundCalls();
    const std::vector<std::string> order = {"CreateSoundBuffer 0x180E8 98304", "SetVolume 0", "SetFrequency 48000",
                                            "SetPan 0", "Play 1"};
    // Walks the log once and moves on to the next expected call only when the current one has been
    // seen, so other calls may lie between them but none of the five may come early. Volume, rate
    // and pan have to be in place before Play, or the first samples would be heard with other
    // settings.
    size_t at = 0;
    for (const std::string& c : calls)
        if (at < order.size() && c == order[at])
            ++at;
    EXPECT_EQ(order.size(), at) << "created, then volume, rate, pan and play in that order";
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.getPosition(&o->m_state, nullptr));
    // The total starts at 7 so that the expected 0 proves it is written. After stop the current
    // figure falls back to 0 while the peak stays, and the second query shows that the total may
    // be left out by passing null.
    unsigned int current = 0, peak = 0, total = 7;
    d.getSampleMemory(&o->m_state, &current, &peak, &total);
    EXPECT_EQ(98304u, current) << "1,024 x 24 samples of 16-bit stereo";
    EXPECT_EQ(98304u, peak);
    EXPECT_EQ(0u, total);
    EXPECT_EQ(TONAL_OK, d.setReverb(&o->m_state, nullptr)) << "no EAX";
    ASSERT_EQ(TONAL_OK, d.stop(&o->m_state));
    EXPECT_EQ(0, PlatDSoundLiveBuffers());
    d.getSampleMemory(&o->m_state, &current, &peak, nullptr);
    EXPECT_EQ(0u, current);
    EXPECT_EQ(98304u, peak);
}

// Float stereo (version 9 for a 32-bit buffer): the pass that sees the write
// cursor leave block k fills ring block k + 4, so the endpoint plays 4 blocks
// of the cleared buffer and then the mix in order, exactly; a lost buffer is
// restored and played at the next lock, which hands back nothing, and the
// passes after it write normally.
TEST_F(TonalDSound, ThePolledPassFollowsTheWriteCursor) {
    useTestClock();
    systemFolder(true);
    Output* o = dsound(1024, 4, 48000, TONAL_SOUND_FORMAT_PCMFLOAT);
    ASSERT_EQ(TONAL_OK, init(o));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    const std::string id = TonalEndpoint("Render 1", PLAT_AUDIO_RENDER, 1).id;
    // One block per step, waiting for the mixer each time. After step k the cursor has just left a
    // block and k blocks have been mixed, so the mixer never has to catch up over several blocks
    // and the order in the ring stays predictable.
    for (uint64_t k = 1; k <= 40; ++k)
        ASSERT_TRUE(playTo(k * 1024, k * 1024)) << "block " << k;
    std::vector<float> played = playedFloats(id);
    ASSERT_EQ(40u * 1024 * 2, played.size());
    for (size_t i = 0; i < 4 * 1024 * 2; ++i)
        ASSERT_EQ(0.0f, played[i]) << "sample " << i << " of the first 4 blocks";
    // Of the 40 blocks played, the first 4 are silence, which leaves 36 of the mix. Mixed frame f
    // is heard at frame 4,096 + f, and its left sample is at twice that index. The comparison is
    // exact because a float buffer carries the counter's values without conversion.
    for (uint64_t f = 0; f < 36 * 1024; ++f) {
        ASSERT_EQ(counterValue(f), played[(4 * 1024 + f) * 2]) << "frame " << f;
        ASSERT_EQ(counterValue(f), played[(4 * 1024 + f) * 2 + 1]) << "frame " << f;
    }

    PlatDSoundLoseBuffers();
    // Start has already logged a \"Play 1\". Without clearing it here, the wait for the second one
    // would succeed at once and prove nothing.
    PlatDSoundClearCalls();
    const uint64_t before = m_system->m_mixedSamples;
    // 30 ms is 1,440 frames, more than one block, so at least one pass comes to the lock and finds
    // the buffer lost.
    PlatAudioClockAdvance(30000);
    ASSERT_TRUE(TonalEventually([] { return called("Restore"); }));
    EXPECT_TRUE(TonalEventually([] { return called("Play 1"); })) << "played again, looping";
    // A further 100 ms is 4,800 frames. Together with the 1,440 above that is just over six
    // blocks, so asking for four leaves room for the pass that only restored the buffer.
    PlatAudioClockAdvance(100000);
    EXPECT_TRUE(TonalEventually([&] { return m_system->m_mixedSamples >= before + 4 * 1024; }))
        << "the passes after it write again";
}

// ---- listener --------------------------------------------------------------------------------------

TEST_F(TonalDSound, TheListenerIsSentDeferredAndCommittedOnce) {
    for (bool rightHanded : {false, true}) {
        Output* o = dsound();
        // Flag 0x2 asks for right-handed coordinates. The device's are left-handed, so every z on
        // its way there changes sign.
        ASSERT_EQ(TONAL_OK, init(o, rightHanded ? 0x2 : 0));
        SystemI::Listener& l = m_system->m_listener[0];
        // Positions and velocities have six different values, so a field that lands in another's
        // place shows up in the comparison.
        const float position[3] = {1, 2, 3}, velocity[3] = {4, 5, 6}, forward[3] = {0, 0, 1}, up[3] = {0, 1, 0};
        memcpy(l.position, position, sizeof(position));
        memcpy(l.velocity, velocity, sizeof(velocity));
        memcpy(l.forward, forward, sizeof(forward));
        memcpy(l.up, up, sizeof(up));
        // With the flag down, the first update sends the record only because its contents differ
        // from what was sent last. The flag is raised further down to test the other reason on its
        // own.
        l.moved = false;
        m_system->m_numListeners = 1;
        m_system->m_distanceFactor = 2.0f;
        m_system->m_rolloffScale = 0.5f;
        m_system->m_dopplerScale = 1.5f;
        PlatDSoundClearCalls();
        ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
        const std::vector<std::string> sent = {"Listener.SetAllParameters 1", "Listener.CommitDeferredSettings"};
        EXPECT_EQ(sent, PlatDSoundCalls());
        const PlatDS3DListener got = PlatDSoundListener();
        const float z = rightHanded ? -1.0f : 1.0f;
        // The record read as 16 floats: size, position, velocity, front, top, then distance,
        // roll-off and Doppler factor. A distance factor of 2 units per metre goes out as its
        // reciprocal, 0.5; the 0.5 after it is the roll-off scale and 1.5 the Doppler scale, both
        // unchanged. Element 0 is an integer, so the loop starts at 1 and the size is checked
        // separately.
        const float want[16] = {0, 1, 2, 3 * z, 4, 5, 6 * z, 0, 0, z, 0, 1, 0, 0.5f, 0.5f, 1.5f};
        float fields[16];
        memcpy(fields, &got, 64);
        for (int i = 1; i < 16; ++i)
            EXPECT_EQ(want[i], fields[i]) << "field " << i;
        EXPECT_EQ(64u, got.size);
        EXPECT_TRUE(s_updated.empty()) << "one listener: no channel needs the engine's update";

        PlatDSoundClearCalls();
        ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
        EXPECT_TRUE(PlatDSoundCalls().empty()) << "nothing changed, nothing sent";
        // The values are the same as before, so only the flag can cause this send. It is lowered
        // again before the restart.
        l.moved = true;
        ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
        EXPECT_EQ(sent, PlatDSoundCalls()) << "a moved listener is sent again";
        l.moved = false;
        restart();
    }
}

TEST_F(TonalDSound, SeveralListenersUpdateEvery3DChannel) {
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    // With two listeners the device's own listener cannot stand for either of them: it is sent at
    // the origin, looking along +z with +y up, and the 9.0 set here does not reach it. Each 3-D
    // voice is passed to the update hook instead, all 32 of the software pool.
    m_system->m_numListeners = 2;
    m_system->m_listener[0].position[0] = 9.0f;
    ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
    const PlatDS3DListener got = PlatDSoundListener();
    EXPECT_EQ(0.0f, got.position.x);
    EXPECT_EQ(1.0f, got.orientFront.z);
    EXPECT_EQ(1.0f, got.orientTop.y);
    int count = 0;
    o->m_channelPool3D->getCount(&count);
    ASSERT_EQ(32, count);
    EXPECT_EQ(32u, s_updated.size());

    // One listener: only a channel whose roll-off the engine computes.
    restart();
    o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    RealChannel* v = nullptr;
    o->m_channelPool3D->getVoice(5, &v);
    // Mode bit 0x200000 marks a voice whose roll-off the engine computes. With one listener the
    // other 31 voices are left to DirectSound, so the hook sees this one only.
    v->m_mode |= 0x200000;
    s_updated.clear();
    ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
    ASSERT_EQ(1u, s_updated.size());
    EXPECT_EQ(v, s_updated[0]);

    // A missing channel.
    m_system->m_dopplerScale = 0.5f;
    o->m_channelPool3D->m_voices[3] = nullptr;
    EXPECT_EQ(TONAL_ERR_INTERNAL, o->m_description.update(&o->m_state));
    o->m_channelPool3D->m_voices[3] = &outputDSoundOf(o)->channels3D[3];
}

// ---- samples ------------------------------------------------------------------------------------------

TEST_F(TonalDSound, SamplesGetBuffersOfTheirOwn) {
    // Version 9 is the one that reports the wider formats, so the 24-bit refusal below comes from
    // the 3-D mode and not from the version.
    systemFolder(true);
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    const OutputDescription& d = o->m_description;
    WaveFormat wf;
    memset(&wf, 0, sizeof(wf));
    wf.channels = 6;
    wf.format = TONAL_SOUND_FORMAT_PCM16;
    wf.frequency = 44100;
    wf.lengthPcm = 16;
    void* sample = nullptr;
    EXPECT_EQ(TONAL_ERR_FORMAT, d.createSample(&o->m_state, TONAL_MODE_3D, &wf, &sample)) << "6 channels in 3-D";
    wf.channels = 1;
    wf.format = TONAL_SOUND_FORMAT_PCM24;
    EXPECT_EQ(TONAL_ERR_FORMAT, d.createSample(&o->m_state, TONAL_MODE_3D, &wf, &sample)) << "24-bit in 3-D";
    EXPECT_EQ(nullptr, sample);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.createSample(&o->m_state, TONAL_MODE_2D, &wf, nullptr));

    // 8-bit data reaches DirectSound with its top bit flipped; the buffer starts silent.
    wf.format = TONAL_SOUND_FORMAT_PCM8;
    ASSERT_EQ(TONAL_OK, d.createSample(&o->m_state, TONAL_MODE_2D, &wf, &sample));
    SampleDSound* s = (SampleDSound*)sample;
    // A sample made straight from the description does not yet know its system, which the engine's
    // own creation path would have filled in. It is set by hand before the sample is locked.
    s->m_system = m_system;
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    ASSERT_EQ(TONAL_OK, s->lock(0, 16, &p1, &p2, &l1, &l2));
    ASSERT_EQ(16u, l1);
    for (unsigned int i = 0; i < 16; ++i)
        ASSERT_EQ(0x80, ((unsigned char*)p1)[i]) << "silence in unsigned bytes";
    // Flipping the top bit turns signed into unsigned bytes: 0 becomes 0x80, 127 (0x7F) becomes
    // 0xFF, -128 (0x80) becomes 0x00 and -1 (0xFF) becomes 0x7F. The conversion is done by the
    // time unlock returns.
    const signed char values[4] = {0, 127, -128, -1};
    memcpy(p1, values, 4);
    ASSERT_EQ(TONAL_OK, s->unlock(p1, p2, l1, l2));
    uint32_t n1 = 0, n2 = 0;
    // Locks the DirectSound buffer itself, past the sample's own lock and unlock, to see the bytes
    // the device holds.
    ASSERT_EQ(PLAT_DS_OK, s->m_buffer->Lock(0, 4, &p1, &n1, &p2, &n2, 0));
    const unsigned char want[4] = {0x80, 0xFF, 0x00, 0x7F};
    EXPECT_EQ(0, memcmp(want, p1, 4));
    s->m_buffer->Unlock(p1, n1, p2, n2);
    // The sample is 16 bytes long, so offset 16 is the first one outside it.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->lock(16, 4, &p1, &p2, &l1, &l2)) << "past the end";
    ASSERT_EQ(TONAL_OK, s->release(true));
    EXPECT_EQ(0, PlatDSoundLiveBuffers());
}

// ---- recording ------------------------------------------------------------------------------------

class TonalDSoundRecord : public TonalDSound {
protected:
    // Recording is stopped before the sound is released, because a running capture still has the
    // sound as its destination. The capture buffers are counted last, when the base teardown has
    // closed the output as well.
    void TearDown() override {
        for (Output* o : m_outputs)
            o->recordStop();
        if (m_sound)
            m_sound->release(true);
        TonalDSound::TearDown();
        EXPECT_EQ(0, PlatDSoundLiveCaptureBuffers()) << "a capture buffer was not released";
    }
    // A capture endpoint whose source is the ramp (left r, right -r).
    void addMic(int number = 7) {
        // The number goes into both the name and the endpoint's identity, so several microphones
        // can stand side by side.
        PlatAudioEndpointDesc e = TonalEndpoint("Mic " + std::to_string(number), PLAT_AUDIO_CAPTURE, number);
        e.source = PLAT_AUDIO_SOURCE_RAMP;
        PlatAudioAddEndpoint(e);
    }
    SampleSoftware* sound(int channels, unsigned int samples, float rate = 48000.0f) {
        // The fixture keeps one sound and the bytes behind it, and TearDown releases that one. A
        // test should therefore ask for a sound only once: a second call would replace the pointer
        // and the bytes while the first sound still exists.
        m_sound = tonalTestSound(m_system, TONAL_SOUND_FORMAT_PCM16, channels, samples, rate, m_soundBytes);
        return m_sound;
    }
    SampleSoftware* m_sound = nullptr;
    std::vector<unsigned char> m_soundBytes;
};

TEST_F(TonalDSoundRecord, CaptureDriversLeaveOutTheDefaultDevice) {
    Output* o = dsound();
    addMic(7);
    addMic(8);
    const OutputDescription& d = o->m_description;
    int count = 0;
    ASSERT_EQ(TONAL_OK, d.recordGetDriverCount(&o->m_state, &count));
    EXPECT_EQ(2, count) << "the null-GUID device is never listed";
    char name[16];
    memset(name, '#', sizeof(name));
    // As with the playback drivers, the name is cut to length - 1 characters without a terminating
    // zero; the filler in the fourth byte shows that.
    ASSERT_EQ(TONAL_OK, d.recordGetDriverInfo(&o->m_state, 0, name, 4, nullptr));
    EXPECT_EQ(0, memcmp("Mic#", name, 4));
    ASSERT_EQ(TONAL_OK, d.recordGetDriverInfo(&o->m_state, 1, name, sizeof(name), nullptr));
    EXPECT_STREQ("Mic 8", name);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordGetDriverInfo(&o->m_state, 2, name, 4, nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordGetDriverCount(&o->m_state, nullptr));
}

TEST_F(TonalDSoundRecord, StartRefusalsAndTheCaptureBuffer) {
    Output* o = dsound(1024, 4, 44100);
    addMic();
    // Init is never called in this test: recording opens the library and a capture device for
    // itself and does not need a playback device.
    const OutputDescription& d = o->m_description;
    SampleSoftware* s = sound(2, 44100, 44100.0f);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordStart(&o->m_state, 0, nullptr, true));
    // One refused call per row, in the order recording makes them. By the time Start is refused
    // the capture buffer already exists, so the count after each row checks that it is released.
    const struct {
        PlatDSoundCall call;
        int want;
    } cases[] = {
        {PLAT_DS_CAPTURE_CREATE, TONAL_ERR_OUTPUT_DRIVER_CALL},
        {PLAT_DS_CAPTURE_BUFFER, TONAL_ERR_FORMAT},
        {PLAT_DS_CAPTURE_START, TONAL_ERR_OUTPUT_DRIVER_CALL},
    };
    for (const auto& c : cases) {
        PlatDSoundFail(c.call, PLAT_E_FAIL);
        EXPECT_EQ(c.want, d.recordStart(&o->m_state, 0, s, true)) << "refused call " << c.call;
        PlatDSoundFail(c.call, 0);
        EXPECT_EQ(0, PlatDSoundLiveCaptureBuffers());
    }
    osHideSystemLibrary("dsound.dll", "DirectSoundCaptureCreate8", true);
    osHideSystemLibrary("dsound.dll", "DirectSoundCaptureCreate", true);
    // Entry points are looked up when the library is loaded, and the refusals above have left it
    // loaded. Closing drops it, so that the next recordStart looks again and finds neither name.
    // The second close, after the names are shown again, is there for the same reason.
    o->m_description.close(&o->m_state);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, d.recordStart(&o->m_state, 0, s, true)) << "no capture entry point";
    osShowSystemLibraries();
    o->m_description.close(&o->m_state);

    // One second of 16-bit stereo at 44,100 Hz.
    ASSERT_EQ(TONAL_OK, d.recordStart(&o->m_state, 0, s, true));
    uint32_t size = 0, bytes = 0;
    PlatDSoundLastCaptureDescriptor(&size, &bytes);
    EXPECT_EQ(sizeof(PlatDSCBufferDesc), size);
    // 44,100 frames of two channels with two bytes each are 176,400 bytes. The descriptor covers
    // the whole sound, so a position in the capture buffer is also a position in the sound.
    EXPECT_EQ(176400u, bytes);
    EXPECT_TRUE(called("Capture.Start 1"));
    ASSERT_EQ(TONAL_OK, d.recordStop(&o->m_state));
    EXPECT_EQ(0, PlatDSoundLiveCaptureBuffers());
    // Without looping, Start is called with 0 instead of 1. This recording is left running for
    // TearDown to stop.
    ASSERT_EQ(TONAL_OK, d.recordStart(&o->m_state, 0, s, false));
    EXPECT_TRUE(called("Capture.Start 0"));
}

// The read cursor in samples while below the buffer's size; a refused lock
// hands back nothing (whatever the caller's variables held before).
TEST_F(TonalDSoundRecord, PositionAndLock) {
    useTestClock();
    Output* o = dsound();
    addMic();
    SampleSoftware* s = sound(2, 4800);
    ASSERT_EQ(TONAL_OK, o->recordStart(0, s, true));
    const OutputDescription& d = o->m_description;
    unsigned int position = 7;
    ASSERT_EQ(TONAL_OK, d.recordGetPosition(&o->m_state, &position));
    EXPECT_EQ(0u, position);
    PlatAudioClockAdvance(30000);
    ASSERT_EQ(TONAL_OK, d.recordGetPosition(&o->m_state, &position));
    // 0.030 s at 48,000 Hz is 1,440 samples; in the 16-bit stereo buffer the cursor then stands at
    // byte 5,760.
    EXPECT_EQ(1440u, position) << "30 ms at 48 kHz";
    // Pointers and lengths start with values other than null and zero, so the checks after the
    // refused lock prove that all four were overwritten. The call itself still reports success,
    // and a caller has to go by the lengths.
    int marker = 0;
    void* p1 = &marker;
    void* p2 = &marker;
    unsigned int l1 = 5, l2 = 5;
    PlatDSoundFail(PLAT_DS_CAPTURE_LOCK, PLAT_E_FAIL);
    EXPECT_EQ(TONAL_OK, d.recordLock(&o->m_state, 0, 64, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l1 + l2);
    PlatDSoundFail(PLAT_DS_CAPTURE_LOCK, 0);
    // The buffer is 4,800 frames of 4 bytes, 19,200 in all. A lock of 20 bytes starting 8 before
    // the end gives 8 bytes up to the end and 12 from the beginning.
    ASSERT_EQ(TONAL_OK, d.recordLock(&o->m_state, 4800 * 4 - 8, 20, &p1, &p2, &l1, &l2));
    EXPECT_EQ(8u, l1);
    EXPECT_EQ(12u, l2);
    EXPECT_EQ(TONAL_OK, d.recordUnlock(&o->m_state, p1, p2, l1, l2));
    PlatDSoundFail(PLAT_DS_CAPTURE_POSITION, PLAT_E_FAIL);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, d.recordGetPosition(&o->m_state, &position));
}

// A one-shot capture that has filled its buffer has its read cursor at the
// buffer's end: there is no position inside the sound to give.
TEST_F(TonalDSoundRecord, AFullOneShotCaptureHasNoPosition) {
    useTestClock();
    Output* o = dsound();
    addMic();
    ASSERT_EQ(TONAL_OK, o->recordStart(0, sound(2, 4800), false));
    const OutputDescription& d = o->m_description;
    unsigned int position = 7;
    // The sound is 4,800 frames, 100 ms at 48 kHz. After 50 ms the cursor is at 2,400; another 200
    // ms is well past the end, and without looping the capture stays there. The position is then
    // reported as 0 together with the error, not left at its last value.
    PlatAudioClockAdvance(50000);
    ASSERT_EQ(TONAL_OK, d.recordGetPosition(&o->m_state, &position));
    EXPECT_EQ(2400u, position) << "half of the buffer";
    PlatAudioClockAdvance(200000);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, d.recordGetPosition(&o->m_state, &position));
    EXPECT_EQ(0u, position);
}

// The ramp recorded through the base's capture path lands in the sound in order.
TEST_F(TonalDSoundRecord, GeneratorSamplesArriveInOrder) {
    useTestClock();
    Output* o = dsound();
    addMic();
    ASSERT_EQ(TONAL_OK, o->recordStart(0, sound(2, 48000), true));
    std::vector<float> out(1024 * 2);
    // 40 steps of 10 ms are 480 frames each, 19,200 in all, less than the 48,000 the sound holds,
    // so the write position does not wrap during the test. Captured data moves into the sound as
    // part of mix, so each step of the clock is followed by one.
    for (int k = 0; k < 40; ++k) {
        PlatAudioClockAdvance(10000);
        ASSERT_EQ(TONAL_OK, o->mix(out.data(), 480));
    }
    const int16_t* v = (const int16_t*)m_soundBytes.data();
    // A lower bound only, because copying may lag behind the capture cursor. It is enough to make
    // sure that the loop below has something to compare.
    ASSERT_GT(o->m_recordWritePosition, 10000u);
    for (unsigned int i = 0; i < o->m_recordWritePosition; ++i) {
        // The left channel climbs by one a frame from -16,384 and the right is its negative: frame
        // 0 holds -16384 and 16384, frame 1 holds -16383 and 16383. A lost, repeated or swapped
        // frame shifts every value after it.
        ASSERT_EQ((int16_t)((int)(i % 32768) - 16384), v[2 * i]) << "frame " << i;
        ASSERT_EQ((int16_t)(16384 - (int)(i % 32768)), v[2 * i + 1]) << "frame " << i;
    }
}

// ---- hardware voices ------------------------------------------------------------------------------

class TonalDSoundVoice : public TonalDSound {
protected:
    void TearDown() override {
        // Voices are stopped and taken off their sounds before the samples are released, because a
        // voice may hold a duplicate of a sample's buffer. The base teardown comes last; it still
        // finds the voices in the output but none that points to a released sample.
        for (ChannelDSound* v : m_voices) {
            v->stopVoice(false, true);
            v->m_sound = nullptr;
        }
        for (SampleDSound* s : m_samples)
            s->release(true);
        TonalDSound::TearDown();
    }
    // A voice of the output playing a new sample of `frames` in `format`.
    ChannelDSound* voice(Output* o, unsigned int mode, int format = TONAL_SOUND_FORMAT_PCM16, int channels = 1) {
        WaveFormat wf;
        memset(&wf, 0, sizeof(wf));
        wf.format = format;
        wf.channels = channels;
        wf.frequency = 44100;
        // 4,410 frames are 100 ms at 44,100 Hz, and 8,820 bytes as 16-bit mono.
        wf.lengthPcm = 4410;
        void* made = nullptr;
        EXPECT_EQ(TONAL_OK, o->m_description.createSample(&o->m_state, mode, &wf, &made));
        SampleDSound* s = (SampleDSound*)made;
        if (!s)
            return nullptr;
        // Filled in by hand because the engine's own creation path, which would set them, is not
        // used here. The voice reads its frequency, mode and system from the sample.
        s->m_system = m_system;
        s->m_mode = mode;
        s->m_defaultFrequency = 44100.0f;
        m_samples.push_back(s);
        OutputDSound* ds = outputDSoundOf(o);
        // Voices are taken straight from the output's arrays in order, without asking the pool.
        // The two counters only go up, so a voice is not handed out twice in a test, and a test
        // must not ask for more than its device configuration provides.
        ChannelDSound* v = (mode & TONAL_MODE_3D) ? &ds->channels3D[m_used3D++] : &ds->channels2D[m_used2D++];
        v->m_sound = s;
        v->m_mode = mode;
        EXPECT_EQ(TONAL_OK, v->prepareSound());
        m_voices.push_back(v);
        return v;
    }
    // Voices and samples made by voice(). A test that stops a voice and sets it up again takes it
    // off this list in between, so that a failure there does not make TearDown stop it a second
    // time.
    std::vector<ChannelDSound*> m_voices;
    std::vector<SampleDSound*> m_samples;
    int m_used2D = 0, m_used3D = 0;
};

TEST_F(TonalDSoundVoice, PanAndVolumeInHundredthsOfADecibel) {
    systemFolder(true); // version 9, for a float sample
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    ChannelDSound* v = voice(o, TONAL_MODE_2D);
    ChannelDSound* f = voice(o, TONAL_MODE_2D, TONAL_SOUND_FORMAT_PCMFLOAT);
    const struct {
        float pan;
        const char* sent;
    } pans[] = {{-1.0f, "SetPan -10000"},
                {-0.5f, "SetPan -602"},
                {0.0f, "SetPan 0"},
                {0.5f, "SetPan 602"},
                {1.0f, "SetPan 10000"}};
    // The side away from the pan is turned down: at 0.5 the factor is 1 - 0.5, and 2,000 x
    // log10(0.5) is -602 hundredths of a decibel. The sign only tells the side, positive for
    // right. At either end the factor is 0, which has no logarithm, and the limit of 10,000 is
    // sent.
    for (const auto& c : pans) {
        PlatDSoundClearCalls();
        ASSERT_EQ(TONAL_OK, v->setPan(c.pan, 0.0f));
        EXPECT_TRUE(called(c.sent)) << "pan " << c.pan;
    }
    const struct {
        ChannelDSound* voice;
        float volume;
        const char* sent;
    } volumes[] = {{v, 1.0f, "SetVolume 0"},
                   {v, 0.5f, "SetVolume -602"},
                   {v, 0.0f, "SetVolume -10000"},
                   {f, 0.0f, "SetVolume -8000"},
                   {v, 0.00000001f, "SetVolume -10000"}};
    // 0.5 gives -602 by the same formula. 0.00000001 would be -16,000 and is held at DirectSound's
    // lowest value, -10,000, which is also what 0 gives. On a float sample 0 is sent as -8,000
    // instead.
    for (const auto& c : volumes) {
        PlatDSoundClearCalls();
        ASSERT_EQ(TONAL_OK, c.voice->setVolume(c.volume));
        EXPECT_TRUE(called(c.sent)) << "volume " << c.volume;
    }
    ChannelDSound* d3 = voice(o, TONAL_MODE_3D | 0x20000);
    EXPECT_EQ(TONAL_ERR_FORMAT, d3->setPan(0.5f, 0.0f)) << "a 3-D buffer takes no pan";
}

TEST_F(TonalDSoundVoice, StartFlagsPausingAndStopping) {
    PlatDSoundConfig config;
    config.freeHwStreaming = 8;
    config.maxHw3D = 8;
    config.freeHw3DStreaming = 4;
    config.minRate = 4000;
    PlatDSoundSetConfig(config);
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    // In the number passed to Play, 1 is looping and 2 asks for a hardware voice. A mode with
    // 0x20000 has its place fixed when the buffer is created, so the 2 is absent there. A loop
    // mode with a loop count of 0 still plays once: only -1 or a positive count sets the looping
    // bit.
    const struct {
        unsigned int mode;
        int loopCount;
        const char* play;
    } cases[] = {
        {TONAL_MODE_2D | 0x20000, 0, "Play 0"},
        {TONAL_MODE_2D | 0x20000 | TONAL_MODE_LOOP_NORMAL, -1, "Play 1"},
        {TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 0, "Play 2"},
        {TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 3, "Play 3"},
    };
    for (const auto& c : cases) {
        // Every case gets a voice of its own, so afterwards the fixture's list holds them in the
        // order of the table. The checks below pick cases 2 and 0 by that index.
        ChannelDSound* v = voice(o, c.mode);
        v->m_loopCount = c.loopCount;
        PlatDSoundClearCalls();
        ASSERT_EQ(TONAL_OK, v->start());
        EXPECT_TRUE(called(c.play)) << "mode " << c.mode << ", loop count " << c.loopCount;
    }
    // A duplicate goes with its voice; a fixed-location buffer stays with its sample.
    const int before = PlatDSoundLiveBuffers();
    // Case 2 has no fixed location and plays a duplicate, so stopping it takes one buffer away.
    // Case 0 plays the sample's own buffer, which has to outlive the voice, and the count stays
    // the same.
    m_voices[2]->stopVoice(false, true);
    EXPECT_EQ(before - 1, PlatDSoundLiveBuffers());
    m_voices[0]->stopVoice(false, true);
    EXPECT_EQ(before - 1, PlatDSoundLiveBuffers());

    // Paused: start plays nothing, un-pausing plays.
    ChannelDSound* p = voice(o, TONAL_MODE_2D);
    ASSERT_EQ(TONAL_OK, p->setPaused(true));
    PlatDSoundClearCalls();
    ASSERT_EQ(TONAL_OK, p->start());
    EXPECT_TRUE(PlatDSoundCalls().empty());
    bool playing = false;
    ASSERT_EQ(TONAL_OK, p->isPlaying(&playing));
    EXPECT_TRUE(playing) << "a paused voice counts as playing without asking the buffer";
    EXPECT_TRUE(PlatDSoundCalls().empty());
    ASSERT_EQ(TONAL_OK, p->setPaused(false));
    EXPECT_TRUE(called("Play 2"));
    ASSERT_EQ(TONAL_OK, p->isPlaying(&playing));
    EXPECT_TRUE(playing);
    // The buffer is stopped without telling the voice, as happens when a sound runs to its end.
    // isPlaying then has to learn it from the buffer and tidy the flags. Both bits are set
    // beforehand to show that one is cleared and the other kept.
    p->m_buffer->Stop();
    p->m_flags |= TONAL_REALCHANNEL_STOPPED | TONAL_REALCHANNEL_PLAYING;
    ASSERT_EQ(TONAL_OK, p->isPlaying(&playing));
    EXPECT_FALSE(playing);
    EXPECT_EQ((uint32_t)TONAL_REALCHANNEL_PLAYING, p->m_flags) << "every state bit but 0x10 and 0x40 cleared";
    EXPECT_EQ(4000.0f, p->m_minFrequency) << "a hardware buffer takes the device's range";
}

TEST_F(TonalDSoundVoice, PositionsInMillisecondsSamplesAndBytes) {
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    ChannelDSound* v = voice(o, TONAL_MODE_2D);
    const struct {
        unsigned int position, unit;
        const char* sent;
    } cases[] = {{10, TONAL_UNIT_MS, "SetCurrentPosition 882"},
                 {441, TONAL_UNIT_PCM, "SetCurrentPosition 882"},
                 {882, TONAL_UNIT_PCMBYTES, "SetCurrentPosition 882"}};
    // All three rows name the same place: 10 ms at 44,100 Hz is sample 441, and at two bytes a
    // sample that is byte 882. Reading it back in the same unit has to give the original number.
    for (const auto& c : cases) {
        PlatDSoundClearCalls();
        ASSERT_EQ(TONAL_OK, v->setPosition(c.position, c.unit));
        EXPECT_TRUE(called(c.sent)) << c.position << " in unit " << c.unit;
        unsigned int got = 0;
        ASSERT_EQ(TONAL_OK, v->getPosition(&got, c.unit));
        EXPECT_EQ(c.position, got);
    }
    unsigned int got = 5;
    // Unit 8 is not one the voice converts. Both calls refuse it, and the read also sets its
    // result to 0 in place of the 5 it held.
    EXPECT_EQ(TONAL_ERR_FORMAT, v->setPosition(1, 8));
    EXPECT_EQ(TONAL_ERR_FORMAT, v->getPosition(&got, 8));
    EXPECT_EQ(0u, got);
}

// The 3-D set-up goes at once; later 3-D changes wait for the update's commit
// unless the voice is reserved or paused.
TEST_F(TonalDSoundVoice, ThreeDSetUpAndDeferredChanges) {
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o, 0x2));
    ChannelDSound* v = voice(o, TONAL_MODE_3D | 0x40000);
    SampleDSound* s = m_samples.back();
    PlatDS3DBuffer p;
    ASSERT_EQ(PLAT_DS_OK, v->m_buffer3D->GetAllParameters(&p));
    EXPECT_EQ(1u, p.mode) << "head-relative";
    EXPECT_EQ(-1.0f, p.coneOrientation.z) << "z negated for right-handed coordinates";
    EXPECT_EQ(s->m_minDistance, p.minDistance);
    // The sample's cone settings are read when the voice is set up, so changing them takes a
    // second prepareSound. The voice is off the fixture's list until that has succeeded.
    v->stopVoice(false, true);
    m_voices.pop_back();
    s->m_coneOutsideVolume = 0.5f;
    s->m_coneInsideAngle = 90.5f;
    v->m_sound = s;
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    m_voices.push_back(v);
    ASSERT_EQ(PLAT_DS_OK, v->m_buffer3D->GetAllParameters(&p));
    // The outside volume goes through the same logarithm as a normal volume, 0.5 giving -602. The
    // angle becomes a whole number of degrees by dropping the fraction: 90.5 is sent as 90.
    EXPECT_EQ(-602, p.coneOutsideVolume);
    EXPECT_EQ(90u, p.insideConeAngle);

    PlatDSoundClearCalls();
    ASSERT_EQ(TONAL_OK, v->set3DAttributes());
    EXPECT_TRUE(called("Buffer3D.SetAllParameters 1")) << "deferred";
    // A deferred change is not heard until it is committed, and the flag is how the voice tells
    // the output that a commit is due. The next update commits and takes the flag down.
    EXPECT_TRUE(outputDSoundOf(o)->listenerCommitPending);
    PlatDSoundClearCalls();
    ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
    EXPECT_TRUE(called("Listener.CommitDeferredSettings"));
    EXPECT_FALSE(outputDSoundOf(o)->listenerCommitPending);
    v->m_flags |= TONAL_REALCHANNEL_RESERVED;
    PlatDSoundClearCalls();
    ASSERT_EQ(TONAL_OK, v->set3DAttributes());
    EXPECT_TRUE(called("Buffer3D.SetAllParameters 0")) << "immediate while reserved";
    // The second argument is 0, immediate, because the voice is still reserved from the step
    // above. The first is 1, head-relative, from mode bit 0x40000.
    ASSERT_EQ(TONAL_OK, v->setMode(0x40000));
    EXPECT_TRUE(called("Buffer3D.SetMode 1 0"));
    // With the engine doing the roll-off, DirectSound must not apply distances of its own on top
    // of it, so a change of the minimum and maximum is not passed on.
    v->m_mode |= 0x200000;
    PlatDSoundClearCalls();
    ASSERT_EQ(TONAL_OK, v->set3DMinMaxDistance());
    EXPECT_TRUE(PlatDSoundCalls().empty()) << "the engine computes the roll-off";
}

// The stand-in's mix of a full-scale 1 kHz sine on a voice at volume 0.5,
// measured by sox: the peak sits 6.02 dB down.
TEST_F(TonalDSoundVoice, HalfVolumeMeasuresSixDecibelsDown) {
    if (TonalRun("command -v sox").find("sox") == std::string::npos)
        GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    useTestClock();
    PlatDSoundConfig config;
    config.freeHwStreaming = 8;
    PlatDSoundSetConfig(config);
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    ChannelDSound* v = voice(o, TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL);
    ASSERT_NE(nullptr, v);
    SampleDSound* s = m_samples.back();
    // 4,410 frames at 44,100 Hz: exactly 100 periods, so the loop is seamless.
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    // The data may come in two parts. The sum is checked first, and the loop fills the first part
    // by its own length.
    ASSERT_EQ(TONAL_OK, s->lockData(0, 4410 * 2, &p1, &p2, &l1, &l2));
    ASSERT_EQ(4410u * 2u, l1 + l2);
    int16_t* pcm = (int16_t*)p1;
    for (unsigned int i = 0; i < l1 / 2; ++i)
        pcm[i] = (int16_t)std::lround(32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    ASSERT_EQ(TONAL_OK, s->unlockData(p1, p2, l1, l2));
    v->m_loopCount = -1;
    ASSERT_EQ(TONAL_OK, v->setVolume(0.5f));
    ASSERT_EQ(TONAL_OK, v->start());
    const std::string endpoint = TonalEndpoint("Render 1", PLAT_AUDIO_RENDER, 1).id;
    // The first 10 ms are played and thrown away so that the recording starts in the middle of the
    // steady tone. The second that follows holds about 1,000 periods, enough for the peak to be
    // hit closely.
    PlatAudioClockAdvance(10000);
    PlatAudioSinkClear(endpoint);
    PlatAudioClockAdvance(1000000);
    const PlatAudioRecording r = PlatAudioSinkRecording(endpoint);
    ASSERT_EQ(PLAT_AUDIO_FLOAT, r.format.type);
    ASSERT_EQ(32, r.format.bits);
    // At least half a second must have been recorded, so that the measurement is not taken from an
    // almost empty file.
    ASSERT_GE(r.bytes.size(), (size_t)r.format.rate / 2 * (size_t)r.format.frameBytes());
    const std::string raw = TestTempDir() + "/half.f32";
    ASSERT_TRUE(TestWriteFile(raw, std::string(r.bytes.begin(), r.bytes.end())));
    // Raw data has no header, so sample type, size, rate and channel count are all given on the
    // command line, the latter two from the recording itself. sox prints its statistics on the
    // error stream, hence the redirection.
    const std::string stats = TonalRun("sox -t raw -e floating-point -b 32 -r " + std::to_string(r.format.rate) +
                                       " -c " + std::to_string(r.format.channels) + " " + raw + " -n stats 2>&1");
    const size_t at = stats.find("Pk lev dB");
    ASSERT_NE(std::string::npos, at) << stats;
    // strtod skips the blanks after the label and stops at the end of the number. If there are
    // several channels, this is the overall column, which comes first.
    const double peak = std::strtod(stats.c_str() + at + strlen("Pk lev dB"), nullptr);
    // 20 x log10(0.5) is -6.02 dB. The tolerance covers the conversion from 44,100 Hz and the few
    // samples that fall exactly on a crest.
    EXPECT_NEAR(-6.02, peak, 0.1) << stats;
}

// ---- EAX --------------------------------------------------------------------------------------------

const PlatGuid kEax2Listener = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const PlatGuid kEax2Buffer = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const PlatGuid kEax3Listener = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const PlatGuid kEax4Context = {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}};
// The index is the FX slot's number. The order matters because the tests map reverb instances and
// voice flags to slots through it.
const PlatGuid kEax4Slot[4] = {
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}},
};
const PlatGuid kEax4Source = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
const PlatGuid kReverbEffect = {0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}};

template <typename T>
std::vector<unsigned char> bytesOf(const T& value) {
    // Copies the object as it lies in memory. An array argument keeps its length, as it is taken
    // by reference, so whole records can be passed. It suits only types without padding, whose
    // filler bytes would make equal records compare as different.
    const unsigned char* p = (const unsigned char*)&value;
    return std::vector<unsigned char>(p, p + sizeof(T));
}

// Fixture for EAX, which is reached through property sets on a hardware 3-D buffer. A test
// declares which properties the device supports before init, because the level is found by probing
// there. It then compares the raw bytes of each property set with the record expected.
class TonalDSoundEax : public TonalDSoundVoice {
protected:
    void SetUp() override {
        TonalDSoundVoice::SetUp();
        // Which slots already hold the reverb effect is remembered outside any one output. It has
        // to be cleared, or an effect loaded in an earlier test would count as loaded in this one.
        outputDSoundResetEaxSlots();
        hardware3D();
    }
    // A device with hardware 3-D voices (after each restart too).
    static void hardware3D() {
        PlatDSoundConfig config;
        config.freeHwStreaming = 8;
        config.maxHw3D = 8;
        config.freeHw3DStreaming = 4;
        PlatDSoundSetConfig(config);
    }
    static void support(const PlatGuid& set, std::initializer_list<uint32_t> ids) {
        // 3 stands for both directions, reading and writing. One of them alone does not satisfy
        // the probe, as the set-up with a value of 1 for slot 3 shows further down.
        for (uint32_t id : ids)
            PlatDSoundSetPropertySupport(set, id, 3);
    }
    static void eax3() {
        for (uint32_t id = 0; id < 26; ++id)
            PlatDSoundSetPropertySupport(kEax3Listener, id, 3);
    }
    static void eax4() {
        support(kEax4Context, {1});
        support(kEax4Source, {1, 27});
        for (const PlatGuid& slot : kEax4Slot)
            support(slot, {0x10001, 1, 5});
    }
    // The last Set of a property, or nothing.
    static std::vector<unsigned char> lastSet(const PlatGuid& set, uint32_t id) {
        std::vector<unsigned char> last;
        // Reads are skipped, and a later write replaces an earlier one. An empty result means that
        // the property was never written, so it cannot be mistaken for a record of zeros.
        for (const PlatDSoundPropertyCall& c : PlatDSoundPropertyCalls())
            if (c.set && PlatGuidEqual(c.guid, set) && c.id == id)
                last = c.bytes;
        return last;
    }
    static int sets(const PlatGuid& set, uint32_t id) {
        int n = 0;
        for (const PlatDSoundPropertyCall& c : PlatDSoundPropertyCalls())
            n += c.set && PlatGuidEqual(c.guid, set) && c.id == id;
        return n;
    }
    static ReverbProperties reverbRecord(int instance, int environment) {
        ReverbProperties r;
        uint32_t words[31];
        // Every word carries its own index, so a word found in a sent record shows where it came
        // from. Instance, environment and flags are then set to useful values. 0x3F1 has bits
        // above the low byte, so that a test can see them removed: 0xF1 is what should arrive.
        for (uint32_t i = 0; i < 31; ++i)
            words[i] = 0x1000 + i;
        memcpy(&r, words, sizeof(r));
        r.Instance = instance;
        r.Environment = environment;
        r.Flags = 0x3F1;
        return r;
    }
};

TEST_F(TonalDSoundEax, ProbesFindTheNewestLevel) {
    const struct {
        int setup; // 2: EAX 2 ids 0, 1, 11; 3: EAX 3; 4: EAX 4 and EAX 3; 5: EAX 4 without slot 3, and EAX 3
        int level;
        unsigned int caps;
    } cases[] = {{0, 0, 0}, {2, 4, 0x100}, {3, 3, 0x200}, {4, 2, 0x400}, {5, 3, 0x200}};
    for (const auto& c : cases) {
        SCOPED_TRACE("set-up " + std::to_string(c.setup));
        if (c.setup == 2)
            support(kEax2Listener, {0, 1, 11});
        if (c.setup >= 3)
            eax3();
        if (c.setup >= 4)
            eax4();
        // Comes after eax4() because it replaces what that has just declared for slot 3.
        if (c.setup == 5)
            PlatDSoundSetPropertySupport(kEax4Slot[3], 0x10001, 1);
        Output* o = dsound();
        const Caps k = caps(o);
        ASSERT_EQ(TONAL_OK, k.result);
        EXPECT_EQ(c.caps, k.caps & 0x700u);
        EXPECT_EQ(0, PlatDSoundLiveBuffers()) << "the caps query releases its probe";
        ASSERT_EQ(TONAL_OK, init(o));
        OutputDSound* ds = outputDSoundOf(o);
        EXPECT_EQ(c.level, ds->eaxLevel);
        EXPECT_EQ(c.level != 0, ds->eaxProbeSample != nullptr) << "kept open until close";
        if (c.setup == 2) {
            // One bit for each supported property: ids 0, 1 and 11 give 0x1 + 0x2 + 0x800 = 0x803.
            EXPECT_EQ(0x803u, ds->eaxSupport);
            const std::vector<std::string> calls = PlatDSoundCalls();
            std::string lastQuery;
            for (const std::string& call : calls)
                if (call.rfind("PropertySet.QuerySupport", 0) == 0)
                    lastQuery = call;
            EXPECT_EQ("PropertySet.QuerySupport 12", lastQuery) << "nothing asked after id 12";
        }
        if (c.level == 3) {
            EXPECT_EQ(bytesOf<int32_t>(-10000), lastSet(kEax3Listener, 5)) << "the room silenced";
        }
        if (c.level == 2) {
            EXPECT_EQ(bytesOf<int32_t>(-10000), lastSet(kEax4Slot[0], 5));
            // The check needs the close, since the record it looks for is written on the way out.
            // It is the last thing written to that property of slot 3.
            o->m_description.close(&o->m_state);
            EXPECT_EQ(bytesOf<int32_t>(0), lastSet(kEax4Slot[3], 1)) << "the release";
        }
        restart();
        // A restart also drops the device configuration, and without hardware 3-D voices the next
        // case would have nothing to probe.
        hardware3D();
    }
}

TEST_F(TonalDSoundEax, ListenerReverbRecords) {
    // EAX 2: 56 bytes, environment -1 sent as 0, the flags' low byte.
    support(kEax2Listener, {0, 1, 11, 12, 13, 2});
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    ASSERT_EQ(4, outputDSoundOf(o)->eaxLevel);
    const OutputDescription& d = o->m_description;
    // Once an EAX level has been found, the record is required. On a device without EAX the same
    // call with null succeeds, as the start test shows.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.setReverb(&o->m_state, nullptr));
    const ReverbProperties r = reverbRecord(0, -1);
    ASSERT_EQ(TONAL_OK, d.setReverb(&o->m_state, &r));
    const uint32_t* w = (const uint32_t*)&r;
    // The EAX 2 record has its own order: 14 words picked out of the engine's 31. The tenth is the
    // environment, where -1 has become 0, and the last is the low byte of 0x3F1.
    const uint32_t eax2[14] = {w[4], w[5], w[27], w[7], w[8], w[10], w[11], w[15], w[16], 0, w[2], w[3], w[24], 0xF1};
    EXPECT_EQ(bytesOf(eax2), lastSet(kEax2Listener, 1));
    // Takes away the support bit of property 1, the one the record is written to. The call then
    // has to say so instead of sending a write the device would ignore.
    outputDSoundOf(o)->eaxSupport &= ~0x2u;
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, d.setReverb(&o->m_state, &r)) << "without property 1";
    restart();
    hardware3D();

    // EAX 3: 112 bytes.
    eax3();
    o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    ASSERT_EQ(3, outputDSoundOf(o)->eaxLevel);
    const ReverbProperties r3 = reverbRecord(0, 7);
    ASSERT_EQ(TONAL_OK, o->m_description.setReverb(&o->m_state, &r3));
    // 28 words: the environment, then words 2 to 27 of the engine's record unchanged, then the low
    // byte of the flags. The instance, word 0, is left out because it chooses a slot and is no
    // part of the sound.
    uint32_t eax3Record[28];
    eax3Record[0] = 7;
    memcpy(&eax3Record[1], (const uint32_t*)&r3 + 2, 26 * 4);
    eax3Record[27] = 0xF1;
    EXPECT_EQ(bytesOf(eax3Record), lastSet(kEax3Listener, 1));
    restart();
    hardware3D();

    // EAX 4: the instance picks the FX slot; slots 2 and 3 get the reverb effect once.
    eax3();
    eax4();
    o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    ASSERT_EQ(2, outputDSoundOf(o)->eaxLevel);
    // Instances 0, 1 and 2 go to slots 0, 2 and 3, and instance 3 goes to slot 0 again. Instance 2
    // comes twice so that the count below can show that its effect is loaded only the first time.
    const struct { int instance, slot; } slots[] = {{0, 0}, {1, 2}, {2, 3}, {3, 0}, {2, 3}};
    for (const auto& c : slots) {
        const ReverbProperties ri = reverbRecord(c.instance, 7);
        ASSERT_EQ(TONAL_OK, o->m_description.setReverb(&o->m_state, &ri));
        EXPECT_FALSE(lastSet(kEax4Slot[c.slot], 1).empty()) << "instance " << c.instance;
    }
    EXPECT_EQ(1, sets(kEax4Slot[3], 0x10001)) << "the effect is loaded into slot 3 once";
    // The layout of the load record: the effect's GUID followed by three 32-bit words. With 16 +
    // 12 bytes there is no padding, so it can be compared byte by byte.
    struct {
        PlatGuid effect;
        int32_t volume, lock;
        uint32_t flags;
    } load = {kReverbEffect, 0, 1, 1};
    EXPECT_EQ(bytesOf(load), lastSet(kEax4Slot[2], 0x10001));
}

TEST_F(TonalDSoundEax, AnotherEffectInTheSlotGives69) {
    eax3();
    eax4();
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    // When loading is refused, the output reads property 0x10002 to learn which effect the slot
    // holds. Any GUID other than the reverb's means that someone else uses the slot, and the
    // source set's GUID serves as such. If the reverb is found there, the refusal does not matter
    // and the record is sent.
    PlatDSoundRefuseProperty(kEax4Slot[2], 0x10001, true);
    PlatDSoundSetPropertySupport(kEax4Slot[2], 0x10002, 3);
    PlatDSoundSetPropertyValue(kEax4Slot[2], 0x10002, bytesOf(kEax4Source));
    const ReverbProperties r = reverbRecord(1, 7);
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, o->m_description.setReverb(&o->m_state, &r));
    PlatDSoundSetPropertyValue(kEax4Slot[2], 0x10002, bytesOf(kReverbEffect));
    EXPECT_EQ(TONAL_OK, o->m_description.setReverb(&o->m_state, &r)) << "the reverb effect is there already";
}

TEST_F(TonalDSoundEax, VoiceSendsByLevel) {
    eax3();
    eax4();
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    ChannelDSound* v = voice(o, TONAL_MODE_3D);
    ChannelReverbProperties r;
    memset(&r, 0, sizeof(r));
    r.Direct = -100;
    // Flag 0x8 stands for slot 0, 0x10 for slot 2 and 0x20 for slot 3. A voice feeds at most two
    // slots, so all three at once are refused. No flag at all means slot 0.
    const struct {
        uint32_t flags;
        int first, second; // slots, -1 the null slot
        int result;
    } cases[] = {{0x8 | 0x20, 0, 3, TONAL_OK},
                 {0x10, 2, -1, TONAL_OK},
                 {0, 0, -1, TONAL_OK},
                 {0x8 | 0x10 | 0x20, 0, 0, TONAL_ERR_UNSUPPORTED}};
    for (const auto& c : cases) {
        // Bit 0x1 is not a slot flag. It goes along in every case to show that only the slot bits
        // are taken out of the record before it is sent.
        r.Flags = c.flags | 0x1;
        EXPECT_EQ(c.result, v->setReverbProperties(&r)) << "flags " << c.flags;
        if (c.result != TONAL_OK)
            continue;
        // Property 27 takes two slot GUIDs. If only one slot is used, the second stays all zeros,
        // the null slot.
        PlatGuid pair[2] = {kEax4Slot[c.first], {}};
        if (c.second >= 0)
            pair[1] = kEax4Slot[c.second];
        EXPECT_EQ(bytesOf(pair), lastSet(kEax4Source, 27)) << "flags " << c.flags;
        ChannelReverbProperties sent = r;
        sent.Flags = 0x1;
        EXPECT_EQ(bytesOf(sent), lastSet(kEax4Source, 1));
        ChannelReverbProperties back;
        ASSERT_EQ(TONAL_OK, v->getReverbProperties(&back));
        // The slot bits are not in the record the device holds, so the read rebuilds them from the
        // pair of slots. For flags of 0 the voice was sent to slot 0, and 0x8 + 0x1 = 0x9 comes
        // back.
        EXPECT_EQ(c.flags ? c.flags | 0x1 : 0x9u, back.Flags) << "the slots mapped back";
    }

    // Occlusion goes into the record: direct 0.5 on a group factor 1.
    ASSERT_EQ(TONAL_OK, v->set3DOcclusion(0.5f, 0.0f));
    ChannelReverbProperties occluded;
    memcpy(&occluded, lastSet(kEax4Source, 1).data(), sizeof(occluded));
    EXPECT_EQ(-602, occluded.DirectHF);
    EXPECT_EQ(-151, occluded.Direct);
}

TEST_F(TonalDSoundEax, Eax2VoiceRecord) {
    support(kEax2Listener, {0, 1, 11});
    PlatDSoundSetPropertySupport(kEax2Buffer, 1, 3);
    Output* o = dsound();
    ASSERT_EQ(TONAL_OK, init(o));
    ASSERT_EQ(4, outputDSoundOf(o)->eaxLevel);
    ChannelDSound* v = voice(o, TONAL_MODE_3D);
    uint32_t words[18];
    for (uint32_t i = 0; i < 18; ++i)
        words[i] = 100 + i;
    ChannelReverbProperties r;
    memcpy(&r, words, sizeof(r));
    ASSERT_EQ(TONAL_OK, v->setReverbProperties(&r));
    // Words are numbered from 100, so each entry names its source: the fifth word sent, 115, is
    // word 15 of the engine's record. 13 of the 18 words have a place in the EAX 2 record.
    const uint32_t eax2[13] = {100, 101, 102, 103, 115, 104, 105, 106, 107, 108, 112, 116, 117};
    EXPECT_EQ(bytesOf(eax2), lastSet(kEax2Buffer, 1));
    ChannelReverbProperties back;
    // Filled with ones so that a zero read back must have been written. The five words checked
    // below have no place in the EAX 2 record and are given as 0, while 115 finds its way back to
    // word 15.
    memset(&back, 0xFF, sizeof(back));
    ASSERT_EQ(TONAL_OK, v->getReverbProperties(&back));
    uint32_t got[18];
    memcpy(got, &back, sizeof(got));
    for (int i : {9, 10, 11, 13, 14})
        EXPECT_EQ(0u, got[i]) << "word " << i;
    EXPECT_EQ(115u, got[15]);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, v->setReverbProperties(nullptr));
}

// ---- end to end -------------------------------------------------------------------------------------

// A hardware 3-D sound made and played through the engine's entry points
// plays on a DirectSound voice of its own: a duplicate of its buffer played
// in hardware, its 3-D placement deferred to the update's one commit.
TEST_F(TonalDSound, AHardware3DSoundPlaysOnADirectSoundVoice) {
    PlatDSoundConfig config;
    config.freeHwStreaming = 8;
    config.maxHw3D = 8;
    config.freeHw3DStreaming = 8;
    TONAL_SYSTEM* system = engine(config, 32);
    ASSERT_NE(nullptr, system);
    int hw2D = 0, hw3D = 0;
    ASSERT_EQ(TONAL_OK, TONAL_System_GetHardwareChannels(system, &hw2D, &hw3D, nullptr));
    EXPECT_EQ(8, hw3D);
    std::vector<int16_t> pcm(4410, 1000);
    CreateSoundExInfo info = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(pcm.size() * 2));
    TONAL_SOUND* sound = nullptr;
    ASSERT_EQ(TONAL_OK,
              TONAL_System_CreateSound(system, (const char*)pcm.data(),
                                       0x1000 | 0x800 | TONAL_MODE_HARDWARE | TONAL_MODE_3D | 0x1, &info, &sound));
    // Creating the sound has already made calls of its own. From here on the log shows only what
    // playing does.
    PlatDSoundClearCalls();
    TONAL_CHANNEL channel = 0;
    ASSERT_EQ(TONAL_OK, TONAL_System_PlaySound(system, TONAL_CHANNEL_FREE, sound, false, &channel));
    EXPECT_TRUE(called("DuplicateSoundBuffer"));
    EXPECT_TRUE(called("Play 2")) << "in hardware, once";
    bool playing = false;
    ASSERT_EQ(TONAL_OK, TONAL_Channel_IsPlaying(channel, &playing));
    EXPECT_TRUE(playing);
    const float position[3] = {1.0f, 0.0f, 2.0f}, velocity[3] = {0.0f, 0.0f, 0.0f};
    PlatDSoundClearCalls();
    ASSERT_EQ(TONAL_OK, TONAL_Channel_Set3DAttributes(channel, position, velocity));
    ASSERT_EQ(TONAL_OK, TONAL_System_Update(system));
    // Counted and not merely looked up: the placement and the listener both need a commit, and an
    // update has to serve both with one.
    int commits = 0;
    for (const std::string& c : PlatDSoundCalls())
        commits += c == "Listener.CommitDeferredSettings";
    EXPECT_EQ(1, commits) << "one commit per update";
    EXPECT_TRUE(called("Buffer3D.SetAllParameters 1")) << "the placement deferred";
    // The sound goes first, since it belongs to the system that is released after it.
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(system));
    EXPECT_EQ(0, PlatDSoundLiveBuffers());
}

// DirectSound's 3-D voices take one channel each: a stereo 3-D sound is held
// as two mono hardware samples and plays on two voices.
TEST_F(TonalDSound, AStereo3DSoundPlaysOnTwoMonoVoices) {
    PlatDSoundConfig config;
    config.maxHw3D = 8;
    config.freeHw3DStreaming = 8;
    TONAL_SYSTEM* system = engine(config, 32);
    ASSERT_NE(nullptr, system);
    std::vector<int16_t> pcm(4410 * 2, 1000);
    CreateSoundExInfo info = tonalPcmInfo(2, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(pcm.size() * 2));
    TONAL_SOUND* sound = nullptr;
    ASSERT_EQ(TONAL_OK,
              TONAL_System_CreateSound(system, (const char*)pcm.data(),
                                       0x1000 | 0x800 | TONAL_MODE_HARDWARE | TONAL_MODE_3D | 0x1, &info, &sound));
    PlatDSoundClearCalls();
    TONAL_CHANNEL handle = 0;
    ASSERT_EQ(TONAL_OK, TONAL_System_PlaySound(system, TONAL_CHANNEL_FREE, sound, false, &handle));
    ChannelI* channel = nullptr;
    ASSERT_EQ(TONAL_OK, ChannelI::validate(handle, &channel));
    ASSERT_EQ(2, channel->m_numRealChannels);
    for (int i = 0; i < 2; ++i) {
        // The cast succeeds only for a voice of the DirectSound output, so an emulated or software
        // voice in either half fails here.
        auto* voice = dynamic_cast<ChannelDSound*>(channel->m_realChannels[i]);
        ASSERT_NE(nullptr, voice) << i;
        bool isVirtual = true;
        EXPECT_EQ(TONAL_OK, voice->isVirtual(&isVirtual));
        EXPECT_FALSE(isVirtual) << i;
    }
    int plays = 0;
    for (const std::string& c : PlatDSoundCalls())
        plays += c == "Play 2";
    EXPECT_EQ(2, plays) << "both halves in hardware";
    const std::vector<unsigned char> format = PlatDSoundLastFormat(false);
    ASSERT_GE(format.size(), 4u);
    // The channel count is the second 16-bit field of a wave format record, low byte first. The
    // last format logged belongs to one of the sound's own buffers.
    EXPECT_EQ(1, format[2] | format[3] << 8) << "the buffers are mono";
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(system));
}

// Voices are counted as DirectSound places buffers: in hardware at creation,
// or at play time for as long as they play in hardware.
TEST_F(TonalDSound, HardwareVoicesAreCountedAsBuffersArePlaced) {
    PlatDSoundConfig config;
    config.freeHwStreaming = 2;
    PlatDSoundSetConfig(config);
    addRender(1);
    PlatDirectSound8* device = nullptr;
    // Talks to the device directly, without an output, to pin down how the test device counts its
    // voices. The tests of the engine's behaviour at the limit rely on that.
    ASSERT_EQ(PLAT_DS_OK, DirectSoundCreate8(nullptr, &device, nullptr));
    WaveFormatRecord format;
    outputWriteWaveFormat(&format, 1, 44100, 16, false, false);
    // The out pointer is cleared first, so a refused creation leaves null behind and there is
    // nothing to release.
    auto make = [&](uint32_t flags, PlatDirectSoundBuffer** buffer) {
        PlatDSBufferDesc d;
        memset(&d, 0, sizeof(d));
        d.size = sizeof(d);
        d.flags = PLAT_DSBCAPS_CTRLVOLUME | flags;
        d.bufferBytes = 1000;
        d.format = format.bytes;
        *buffer = nullptr;
        return device->CreateSoundBuffer(&d, buffer, nullptr);
    };
    // The size must be filled in before the call, as DirectSound uses it to recognise the
    // structure.
    auto freeVoices = [&] {
        PlatDSCaps caps;
        memset(&caps, 0, sizeof(caps));
        caps.size = sizeof(caps);
        device->GetCaps(&caps);
        return caps.freeHwMixingStreaming;
    };
    // Two voices are free. a and c take one each on creation, while b, whose placement is
    // deferred, takes none until it is played. d is never created.
    PlatDirectSoundBuffer *a, *b, *c, *d;
    ASSERT_EQ(PLAT_DS_OK, make(PLAT_DSBCAPS_LOCHARDWARE, &a));
    ASSERT_EQ(PLAT_DS_OK, make(PLAT_DSBCAPS_LOCDEFER, &b));
    ASSERT_EQ(PLAT_DS_OK, make(PLAT_DSBCAPS_LOCHARDWARE, &c));
    EXPECT_EQ(0u, freeVoices());
    EXPECT_EQ(PLAT_DSERR_ALLOCATED, make(PLAT_DSBCAPS_LOCHARDWARE, &d)) << "no voice left";
    EXPECT_EQ(PLAT_DSERR_ALLOCATED, b->Play(0, 0, PLAT_DSBPLAY_LOCHARDWARE));
    EXPECT_EQ(PLAT_DS_OK, b->Play(0, 0, PLAT_DSBPLAY_LOCSOFTWARE)) << "software takes none";
    // Stopped before it is played again in hardware: the software run must not count as a voice,
    // and a new Play has to choose the place afresh.
    b->Stop();
    a->Release();
    EXPECT_EQ(1u, freeVoices());
    // Takes the voice that releasing a has just returned. c still holds the other one, so the
    // count goes from 1 to 0.
    EXPECT_EQ(PLAT_DS_OK, b->Play(0, 0, PLAT_DSBPLAY_LOCHARDWARE));
    EXPECT_EQ(0u, freeVoices());
    b->Stop();
    EXPECT_EQ(1u, freeVoices()) << "given back when it stops";
    b->Release();
    c->Release();
    device->Release();
}

// The mix buffer that start creates in hardware holds one of the voices the
// 2-D pool was sized by, so only one voice is left for the pool's two
// channels: the second start is refused, not left silent.
TEST_F(TonalDSound, TheMixBufferHoldsAHardwareVoice) {
    PlatDSoundConfig config;
    config.freeHwStreaming = 2;
    TONAL_SYSTEM* system = engine(config, 32);
    ASSERT_NE(nullptr, system);
    int hw2D = 0;
    ASSERT_EQ(TONAL_OK, TONAL_System_GetHardwareChannels(system, &hw2D, nullptr, nullptr));
    EXPECT_EQ(2, hw2D);
    // Asks the device the engine itself has open, since that is the one whose voices are in use.
    // The pointer is only borrowed: releasing it here would take away the output's own reference.
    auto freeVoices = [&] {
        PlatDirectSound8* device = nullptr;
        system->m_output->m_description.getHandle(&system->m_output->m_state, (void**)&device);
        PlatDSCaps caps;
        memset(&caps, 0, sizeof(caps));
        caps.size = sizeof(caps);
        device->GetCaps(&caps);
        return caps.freeHwMixingStreaming;
    };
    EXPECT_EQ(1u, freeVoices()) << "the mix buffer holds one";
    std::vector<int16_t> pcm(4410, 1000);
    CreateSoundExInfo info = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(pcm.size() * 2));
    TONAL_SOUND* sound = nullptr;
    ASSERT_EQ(TONAL_OK,
              TONAL_System_CreateSound(system, (const char*)pcm.data(),
                                       0x1000 | 0x800 | TONAL_MODE_HARDWARE | TONAL_MODE_2D | 0x1, &info, &sound));
    TONAL_CHANNEL first = 0;
    EXPECT_EQ(TONAL_OK, TONAL_System_PlaySound(system, TONAL_CHANNEL_FREE, sound, false, &first));
    EXPECT_EQ(0u, freeVoices()) << "a duplicate playing in hardware holds the last";
    // Starts with a value that cannot be right, to show that a refused start sets the handle to 0.
    TONAL_CHANNEL second = 1234;
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, TONAL_System_PlaySound(system, TONAL_CHANNEL_FREE, sound, false, &second))
        << "the pool's last channel finds no voice to play on";
    EXPECT_EQ(0u, second);
    bool playing = false;
    EXPECT_EQ(TONAL_OK, TONAL_Channel_IsPlaying(first, &playing));
    EXPECT_TRUE(playing) << "the refused start leaves the first alone";
    // Stopping releases the duplicate and its voice with it, so one is free again while the mix
    // buffer keeps the other.
    EXPECT_EQ(TONAL_OK, TONAL_Channel_Stop(first));
    EXPECT_EQ(1u, freeVoices()) << "and gives it back when it stops";
    EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(system));
}

// Past the hardware voices the engine still takes the sound, on an emulated
// voice that keeps its place without being heard: the ninth 3-D sound on a
// device with eight 3-D voices, the 33rd 2-D sound on a device with no 2-D
// voices (whose 32 software buffers the output offers instead).
class TonalDSoundVirtual : public TonalDSound {
protected:
    void playPastTheVoices(unsigned int mode, int voices) {
        PlatDSoundConfig config;
        config.maxHw3D = 8;
        config.freeHw3DStreaming = 8;
        // 64 channels are more than either test plays, so the device's voices run out first and
        // not the engine's channels.
        TONAL_SYSTEM* system = engine(config, 64);
        ASSERT_NE(nullptr, system);
        std::vector<int16_t> pcm(4410, 1000);
        CreateSoundExInfo info = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(pcm.size() * 2));
        TONAL_SOUND* sound = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(system, (const char*)pcm.data(),
                                                     0x1000 | 0x800 | TONAL_MODE_HARDWARE | mode | 0x1, &info, &sound));
        // Runs once more than there are voices: the passes 0 to voices - 1 each get a real one,
        // and only the last has to report itself as virtual. The sounds are not stopped in
        // between, so all of them hold their voices together.
        for (int i = 0; i <= voices; ++i) {
            TONAL_CHANNEL handle = 0;
            ASSERT_EQ(TONAL_OK, TONAL_System_PlaySound(system, TONAL_CHANNEL_FREE, sound, false, &handle)) << i;
            ChannelI* channel = nullptr;
            ASSERT_EQ(TONAL_OK, ChannelI::validate(handle, &channel));
            bool isVirtual = false;
            ASSERT_EQ(TONAL_OK, channel->isVirtual(&isVirtual));
            EXPECT_EQ(i == voices, isVirtual) << "sound " << i + 1;
        }
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
        EXPECT_EQ(TONAL_OK, TONAL_System_Release(system));
    }
};

TEST_F(TonalDSoundVirtual, TheNinth3DSoundGoesVirtual) {
    playPastTheVoices(TONAL_MODE_3D, 8);
}

TEST_F(TonalDSoundVirtual, The33rd2DSoundGoesVirtual) {
    playPastTheVoices(TONAL_MODE_2D, 32);
}

// ---- against the model ------------------------------------------------------------------------------

// An engine on a device with free hardware voices, and sounds made and played
// through its entry points.
class TonalDSoundScene : public TonalDSound {
protected:
    void TearDown() override {
        // Sounds first, then the engine that owns the device, then the base with its leak counts.
        // The engine is null if start failed or was never called.
        for (TONAL_SOUND* s : m_sounds)
            EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(s));
        if (m_engine) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_engine));
        }
        TonalDSound::TearDown();
    }
    bool start(int freeVoices = 8) {
        PlatDSoundConfig config;
        config.freeHwStreaming = freeVoices;
        config.maxHw3D = freeVoices;
        config.freeHw3DStreaming = freeVoices;
        m_engine = engine(config, 32);
        return m_engine != nullptr;
    }
    // A mono sound of `pcm`, in hardware unless told otherwise.
    TONAL_SOUND* sound(unsigned int mode, const std::vector<int16_t>& pcm, unsigned int where = TONAL_MODE_HARDWARE) {
        CreateSoundExInfo info = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(pcm.size() * 2));
        TONAL_SOUND* s = nullptr;
        EXPECT_EQ(TONAL_OK, TONAL_System_CreateSound(m_engine, (const char*)pcm.data(), 0x1000 | 0x800 | where | mode,
                                                     &info, &s));
        if (s)
            m_sounds.push_back(s);
        return s;
    }
    // Plays `s` and hands back its channel and the DirectSound voice under it.
    ChannelDSound* play(TONAL_SOUND* s, TONAL_CHANNEL* handle, ChannelI** channel, bool paused = false) {
        *handle = 0;
        *channel = nullptr;
        // Handle and channel are cleared beforehand, so after a failed start both read as empty.
        // The result is null as well if the voice under the channel is not a DirectSound one,
        // which is why callers test it before use.
        EXPECT_EQ(TONAL_OK, TONAL_System_PlaySound(m_engine, TONAL_CHANNEL_FREE, s, paused, handle));
        EXPECT_EQ(TONAL_OK, ChannelI::validate(*handle, channel));
        return *channel ? dynamic_cast<ChannelDSound*>((*channel)->m_realChannels[0]) : nullptr;
    }
    // A 2-D and a 3-D hardware sound playing, on voices of their own.
    struct Pair {
        TONAL_CHANNEL h2 = 0, h3 = 0;
        ChannelI *c2 = nullptr, *c3 = nullptr;
        ChannelDSound *v2 = nullptr, *v3 = nullptr;
        TONAL_SOUND* flat = nullptr;
    };
    bool playPair(unsigned int mode, Pair* p) {
        const std::vector<int16_t> pcm(4410, 1000);
        p->flat = sound(TONAL_MODE_2D | mode, pcm);
        TONAL_SOUND* placed = sound(TONAL_MODE_3D | mode, pcm);
        if (!p->flat || !placed)
            return false;
        p->v2 = play(p->flat, &p->h2, &p->c2);
        p->v3 = play(placed, &p->h3, &p->c3);
        return p->v2 && p->v3;
    }
    // The calls that change what the device plays, in order.
    static std::vector<std::string> settingCalls() {
        std::vector<std::string> out;
        // Keeps settings of plain and 3-D buffers and the commits. The listener's own record is
        // left out, since its name starts with \"Listener.\", so a listener sent in the same
        // update does not disturb a comparison.
        for (const std::string& c : PlatDSoundCalls())
            if (c.rfind("Set", 0) == 0 || c.rfind("Buffer3D.Set", 0) == 0 || c == "Listener.CommitDeferredSettings")
                out.push_back(c);
        return out;
    }
    static unsigned int bytesHeld(TONAL_SYSTEM* system) {
        // The figure covers every buffer the output holds and not just the sounds, so a test
        // compares it with a value taken earlier.
        unsigned int current = 0, peak = 0, total = 0;
        Output* o = system->m_output;
        o->m_description.getSampleMemory(&o->m_state, &current, &peak, &total);
        return current;
    }
    TONAL_SYSTEM* m_engine = nullptr;
    std::vector<TONAL_SOUND*> m_sounds;
};

TEST_F(TonalDSoundScene, VolumeIsTheModelsProduct) {
    ASSERT_TRUE(start());
    Pair pair;
    ASSERT_TRUE(playPair(0, &pair));
    ChannelI *c2 = pair.c2, *c3 = pair.c3;
    ChannelDSound *v2 = pair.v2, *v3 = pair.v3;
    // Both voices must share their channel group and sound group: the loop writes to one of each
    // and expects the voice under test to be affected.
    ASSERT_EQ(c2->m_group, c3->m_group);
    ChannelGroupI* group = c2->m_group;
    SoundGroupI* soundGroup = pair.flat->m_soundGroup;
    ASSERT_NE(nullptr, soundGroup);
    ASSERT_EQ(soundGroup, v3->m_sound->m_soundGroup);
    OutputDSound* ds = outputDSoundOf(m_engine->m_output);

    using TonalDSoundModel::VolumeInputs;
    // Starts from the model's defaults and applies one change, so each case shows only the factor
    // it is named after.
    auto with = [](auto change) {
        VolumeInputs in;
        change(in);
        return in;
    };
    const struct {
        const char* what;
        bool threeD;
        VolumeInputs in;
    } cases[] = {
        {"channel volume", false, with([](VolumeInputs& i) { i.volume = 0.7; })},
        {"group volume", false, with([](VolumeInputs& i) { i.groupVolume = 0.5; })},
        {"group direct factor", false, with([](VolumeInputs& i) { i.groupDirect = 0.25; })},
        {"direct occlusion", false, with([](VolumeInputs& i) { i.directOcclusion = 0.5; })},
        {"occlusion goes to EAX instead", false, with([](VolumeInputs& i) {
             i.directOcclusion = 0.5;
             i.groupDirect = 0.25;
             i.eax = true;
         })},
        {"sound group volume", false, with([](VolumeInputs& i) { i.soundGroupVolume = 0.3; })},
        {"fade", false, with([](VolumeInputs& i) { i.fade = 0.1; })},
        {"silent", false, with([](VolumeInputs& i) { i.volume = 0.0; })},
        {"distance without the engine's roll-off", true, with([](VolumeInputs& i) { i.distanceGain = 0.2; })},
        {"distance with the engine's roll-off", true, with([](VolumeInputs& i) {
             i.distanceGain = 0.2;
             i.engineRolloff = true;
         })},
        {"cone", true, with([](VolumeInputs& i) { i.coneGain = 0.4; })},
        {"everything", true, with([](VolumeInputs& i) {
             i.volume = 0.9;
             i.groupVolume = 0.8;
             i.groupDirect = 0.7;
             i.directOcclusion = 0.1;
             i.distanceGain = 0.6;
             i.coneGain = 0.5;
             i.soundGroupVolume = 0.95;
             i.fade = 0.85;
             i.engineRolloff = true;
         })},
    };
    for (const auto& c : cases) {
        ChannelI* owner = c.threeD ? c3 : c2;
        ChannelDSound* voice = c.threeD ? v3 : v2;
        const unsigned int mode = voice->m_mode;
        // The factors are written into the fields and not set through the public calls, which
        // could send volumes of their own. Each case writes all of them, so nothing is carried
        // over from the one before.
        group->m_effectiveVolume = (float)c.in.groupVolume;
        group->m_directLevel = (float)c.in.groupDirect;
        // The model speaks of how much is occluded and the channel of how much gets through: an
        // occlusion of 0.1 is a gain of 0.9.
        owner->m_directOcclusionGain = (float)(1.0 - c.in.directOcclusion);
        owner->m_distanceGain = (float)c.in.distanceGain;
        owner->m_coneGain = (float)c.in.coneGain;
        owner->m_fadeLevel = (float)c.in.fade;
        soundGroup->m_volume = (float)c.in.soundGroupVolume;
        // Only pretends that EAX 4 is there. With any EAX level the occlusion belongs in the
        // reverb record, and the volume must then leave it out.
        ds->eaxLevel = c.in.eax ? 2 : 0;
        if (c.in.engineRolloff)
            voice->m_mode |= 0x200000;
        // Whether the voice is 3-D stands beside the inputs in the table, so it is put into a copy
        // for the model. It decides whether the distance and cone gains count.
        VolumeInputs in = c.in;
        in.threeD = c.threeD;
        PlatDSoundClearCalls();
        ASSERT_EQ(TONAL_OK, voice->setVolume((float)c.in.volume));
        const double product = TonalDSoundModel::volumeProduct(in);
        // The engine multiplies in single precision: the model's product is
        // taken through a float before it is mapped.
        const std::string expected =
            "SetVolume " + std::to_string(TonalDSoundModel::volume((double)(float)product, false));
        // The whole list is compared, so a second volume or some other setting sent along with it
        // fails the case too.
        EXPECT_EQ(std::vector<std::string>{expected}, settingCalls()) << c.what;
        voice->m_mode = mode;
    }
    // The engine keeps running until TearDown, so the pretended EAX level and the changed groups
    // are put back before it releases anything.
    ds->eaxLevel = 0;
    group->m_effectiveVolume = group->m_directLevel = 1.0f;
    soundGroup->m_volume = 1.0f;
}

// Volume, pan, frequency and 3-D changes over several updates: the device is
// told what the model says, the 3-D changes wait for one commit per update.
TEST_F(TonalDSoundScene, AScriptedSceneSendsTheModelsCalls) {
    ASSERT_TRUE(start());
    Pair pair;
    ASSERT_TRUE(playPair(TONAL_MODE_LOOP_NORMAL, &pair));
    const TONAL_CHANNEL h2 = pair.h2, h3 = pair.h3;
    const float pitch = 1.5f;
    ASSERT_EQ(TONAL_OK, pair.c2->m_group->setPitch(pitch));
    // Sends what starting the sounds and changing the pitch have left waiting, so that the first
    // step's log holds only that step's calls.
    ASSERT_EQ(TONAL_OK, TONAL_System_Update(m_engine));

    const struct {
        float volume, pan, frequency;
        float position[3];
    } steps[] = {
        {0.5f, -1.0f, 22050.0f, {1.0f, 0.0f, 2.0f}}, {0.25f, -0.5f, 44100.0f, {-3.0f, 1.0f, 0.5f}},
        {1.0f, 0.0f, 48000.0f, {0.0f, 0.0f, -4.0f}}, {0.0f, 0.5f, 11025.0f, {2.0f, 2.0f, 2.0f}},
        {0.8f, 1.0f, 96000.0f, {0.0f, 5.0f, 0.0f}},
    };
    const float still[3] = {0.0f, 0.0f, 0.0f};
    for (const auto& s : steps) {
        PlatDSoundClearCalls();
        ASSERT_EQ(TONAL_OK, TONAL_Channel_SetVolume(h2, s.volume));
        ASSERT_EQ(TONAL_OK, TONAL_Channel_SetPan(h2, s.pan));
        ASSERT_EQ(TONAL_OK, TONAL_Channel_SetFrequency(h2, s.frequency));
        ASSERT_EQ(TONAL_OK, TONAL_Channel_Set3DAttributes(h3, s.position, still));
        ASSERT_EQ(TONAL_OK, TONAL_System_Update(m_engine));
        // Volume, pan and frequency reach the device at once, in the order of the calls. The
        // placement waits for the update and is followed by the single commit. The group's pitch
        // multiplies the frequency: 22,050 x 1.5 = 33,075 in the first step.
        const std::vector<std::string> model = {
            "SetVolume " + std::to_string(TonalDSoundModel::volume(s.volume, false)),
            "SetPan " + std::to_string(TonalDSoundModel::pan(s.pan)),
            "SetFrequency " + std::to_string(TonalDSoundModel::frequency(s.frequency, pitch)),
            "Buffer3D.SetAllParameters 1",
            "Listener.CommitDeferredSettings",
        };
        EXPECT_EQ(model, settingCalls()) << "volume " << s.volume << ", pan " << s.pan;
        PlatDS3DBuffer p;
        ASSERT_EQ(PLAT_DS_OK, pair.v3->m_buffer3D->GetAllParameters(&p));
        EXPECT_EQ(s.position[0], p.position.x);
        EXPECT_EQ(s.position[1], p.position.y);
        EXPECT_EQ(s.position[2], p.position.z);
    }
}

// Under the engine's roll-off the voice sits one distance factor from the
// listener in the source's direction, the distances fixed at 1.
TEST_F(TonalDSoundScene, EngineRolloffPlacesTheVoiceAtOneDistanceFactor) {
    ASSERT_TRUE(start());
    const std::vector<int16_t> pcm(4410, 1000);
    TONAL_SOUND* placed = sound(TONAL_MODE_3D | 0x200000, pcm);
    ASSERT_NE(nullptr, placed);
    TONAL_CHANNEL h = 0;
    ChannelI* c = nullptr;
    ChannelDSound* v = play(placed, &h, &c);
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(TONAL_OK, TONAL_System_Set3DSettings(m_engine, 1.0f, 2.5f, 1.0f)); // units of 2.5 m
    const float still[3] = {0.0f, 0.0f, 0.0f};
    // With the listener at the origin, (3, 0, 4) is 5 units away; its direction (0.6, 0, 0.8)
    // times 2.5 puts the voice at (1.5, 0, 2). (0, -2, 0) goes to (0, -2.5, 0): nearer sources are
    // moved out as well. In the last case source and listener coincide and there is no direction
    // to scale.
    const struct { float position[3]; } cases[] = {{{3.0f, 0.0f, 4.0f}}, {{0.0f, -2.0f, 0.0f}}, {{0.0f, 0.0f, 0.0f}}};
    for (const auto& k : cases) {
        ASSERT_EQ(TONAL_OK, TONAL_Channel_Set3DAttributes(h, k.position, still));
        ASSERT_EQ(TONAL_OK, TONAL_System_Update(m_engine));
        const SystemI::Listener& l = m_engine->m_listener[0];
        const double source[3] = {k.position[0], k.position[1], k.position[2]};
        const double listener[3] = {l.position[0], l.position[1], l.position[2]};
        double expected[3];
        TonalDSoundModel::placement(source, listener, m_engine->m_distanceFactor, expected);
        PlatDS3DBuffer p;
        ASSERT_EQ(PLAT_DS_OK, v->m_buffer3D->GetAllParameters(&p));
        EXPECT_NEAR(expected[0], p.position.x, 1e-5);
        EXPECT_NEAR(expected[1], p.position.y, 1e-5);
        EXPECT_NEAR(expected[2], p.position.z, 1e-5);
        // Distances of 1 at both ends keep DirectSound from adding a roll-off to the one the
        // engine has already applied.
        EXPECT_EQ(1.0f, p.minDistance);
        EXPECT_EQ(1.0f, p.maxDistance);
    }
}

// A sound still loading when it is released: the release waits for the load,
// then stops the voices playing it and gives its bytes back.
TEST_F(TonalDSoundScene, ReleaseWaitsForTheLoad) {
    ASSERT_TRUE(start());
    const std::vector<int16_t> pcm(4410, 1000);
    const unsigned int before = bytesHeld(m_engine);
    TONAL_SOUND* s = sound(TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, pcm);
    ASSERT_NE(nullptr, s);
    // The thread below releases the sound. If it stayed on the list, TearDown would release it a
    // second time.
    m_sounds.clear(); // released here
    EXPECT_EQ(before + 4410u * 2u, bytesHeld(m_engine));
    TONAL_CHANNEL h = 0;
    ChannelI* c = nullptr;
    ASSERT_NE(nullptr, play(s, &h, &c));
    s->m_openState = TONAL_OPENSTATE_LOADING; // another thread is still loading it
    int released = -1;
    std::thread releaser([&] { released = TONAL_Sound_Release(s); });
    // Waits until the other thread is inside the release. Checking earlier would show a playing
    // channel simply because the release had not begun.
    ASSERT_TRUE(TonalEventually([&] { return (s->m_flags.load() & TONAL_SOUND_FLAG_RELEASING) != 0; }));
    bool playing = false;
    EXPECT_EQ(TONAL_OK, TONAL_Channel_IsPlaying(h, &playing));
    EXPECT_TRUE(playing) << "nothing stopped while the load runs";
    EXPECT_EQ(before + 4410u * 2u, bytesHeld(m_engine)) << "nothing given back while the load runs";
    // Lets the waiting release go on. From here on the sound may be freed at any moment, so it is
    // not used again. The result is read only after the join, which makes the other thread's write
    // visible.
    s->m_openState = TONAL_OPENSTATE_READY; // the load ends
    releaser.join();
    EXPECT_EQ(TONAL_OK, released);
    EXPECT_NE(TONAL_OK, TONAL_Channel_IsPlaying(h, &playing)) << "the channel was stopped";
    EXPECT_EQ(before, bytesHeld(m_engine));
}

// Hardware sounds are DirectSound buffers of their own: they cannot be read
// through a sentence.
TEST_F(TonalDSoundScene, HardwareSoundsStayOutOfSentences) {
    ASSERT_TRUE(start());
    const std::vector<int16_t> pcm(4410, 1000);
    TONAL_SOUND* hardware = sound(TONAL_MODE_2D, pcm);
    ASSERT_NE(nullptr, hardware);
    ASSERT_NE(nullptr, dynamic_cast<SampleDSound*>(hardware)) << "a sound of the DirectSound output";
    TONAL_SOUND* member = sound(TONAL_MODE_2D, pcm);
    ASSERT_NE(nullptr, member);
    ASSERT_EQ(TONAL_OK, hardware->allocateSubSounds(1));
    ASSERT_EQ(TONAL_OK, hardware->setSubSound(0, member));
    // A sentence is a list of sub-sound indices; this one plays sub-sound 0 alone.
    const int list[] = {0};
    EXPECT_EQ(TONAL_ERR_NEEDS_SOFTWARE, hardware->setSubSoundSentence(list, 1)) << "a hardware parent";
    // Taken out again so that the same sound can be tried under another parent.
    ASSERT_EQ(TONAL_OK, hardware->setSubSound(0, nullptr));

    auto software = [&] { return sound(TONAL_MODE_2D, pcm, TONAL_MODE_SOFTWARE); };
    // A hardware member named by a sentence.
    TONAL_SOUND* parent = software();
    ASSERT_NE(nullptr, parent);
    ASSERT_EQ(TONAL_OK, parent->allocateSubSounds(1));
    ASSERT_EQ(TONAL_OK, parent->setSubSound(0, member));
    EXPECT_EQ(TONAL_ERR_NEEDS_SOFTWARE, parent->setSubSoundSentence(list, 1)) << "a hardware member";
    ASSERT_EQ(TONAL_OK, parent->setSubSound(0, nullptr));
    // A hardware member put into a sentence that stands.
    TONAL_SOUND* first = software();
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(TONAL_OK, parent->setSubSound(0, first));
    ASSERT_EQ(TONAL_OK, parent->setSubSoundSentence(list, 1));
    EXPECT_EQ(TONAL_ERR_NEEDS_SOFTWARE, parent->setSubSound(0, member)) << "a hardware member replacing one";
    // A refused replacement must leave the old member in its place, or the standing sentence would
    // name an empty slot.
    EXPECT_EQ(first, parent->m_subSounds[0]);
    // Leaves the parent without members, so that TearDown can release parent and members each on
    // its own.
    ASSERT_EQ(TONAL_OK, parent->setSubSound(0, nullptr));
}

} // namespace

} // namespace TonalDSoundTestLocal
