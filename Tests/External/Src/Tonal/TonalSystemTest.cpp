// Tests of the system object and the flat entry points: handles, lifecycle,
// outputs and drivers, buffers, speakers, 3-D, groups, units, reverbs and the
// end-to-end render on the no-sound and WAV-writer outputs.
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_output_emulated.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_output_wavwriter_nrt.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace TonalSystemTestLocal {

using namespace Tonal;

namespace {

// Fixture shared by the tests below. Systems made through create() are remembered in m_systems, so
// a test may release them itself or leave them to TearDown. The count of initialised systems is
// global, so a system left open by one test would upset the counts checked in the next.
class TonalSystem : public TonalTest {
protected:
    // Runs even when an assertion has ended the test early. Handles the test already released are
    // skipped through systemIsValid, and the rest go before the base class tears down its own
    // part.
    void TearDown() override {
        for (SystemI* s : m_systems) {
            if (systemIsValid(s)) {
                EXPECT_EQ(TONAL_OK, TONAL_System_Release(s));
            }
        }
        // Releasing a system must also close it, so nothing may be counted as initialised by now.
        EXPECT_EQ(0, gGlobal->initialisedCount);
        TonalTest::TearDown();
    }
    // Reports a failure as an expectation and goes on, so the result can be null; a null is not
    // remembered for TearDown.
    SystemI* create() {
        SystemI* s = nullptr;
        EXPECT_EQ(TONAL_OK, TONAL_System_Create(&s));
        if (s)
            m_systems.push_back(s);
        return s;
    }
    // A system initialised on an output that needs no device.
    SystemI* initOn(int outputType, int channels = 8, unsigned int flags = 0) {
        // The output has to be chosen before the init, since an initialised system refuses
        // SetOutput with TONAL_ERR_INITIALIZED.
        SystemI* s = create();
        EXPECT_EQ(TONAL_OK, TONAL_System_SetOutput(s, outputType));
        EXPECT_EQ(TONAL_OK, TONAL_System_Init(s, channels, flags, nullptr));
        return s;
    }
    std::vector<SystemI*> m_systems;
};

// ---- entry points ----

TEST_F(TonalSystem, EverySystemEntryPointRefusesNullAndReleasedHandles) {
    // The old pointer is kept after the release, so the second pass of the loop tests a handle
    // that is not null but no longer names a system.
    SystemI* released = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&released));
    ASSERT_EQ(TONAL_OK, TONAL_System_Release(released));
    int i = 0;
    unsigned int u = 0;
    char name[8];
    TONAL_SOUND* sound = nullptr;
    TONAL_CHANNEL ch = 0;
    float v[3] = {};
    for (SystemI* s : {(SystemI*)nullptr, released}) {
        SCOPED_TRACE(s ? "released" : "null");
        // The handle check must win over the other checks: the null sound given to PlaySound, for
        // example, still yields TONAL_ERR_INVALID_HANDLE.
        const int results[] = {
            TONAL_System_Release(s),
            TONAL_System_SetOutput(s, 2),
            TONAL_System_GetNumDrivers(s, &i),
            TONAL_System_GetDriverInfo(s, 0, name, 8, nullptr),
            TONAL_System_GetDriverCaps(s, 0, &u, &i, &i, &i),
            TONAL_System_GetDriver(s, &i),
            TONAL_System_SetSoftwareChannels(s, 4),
            TONAL_System_SetDSPBufferSize(s, 1024, 4),
            TONAL_System_SetSpeakerMode(s, 2),
            TONAL_System_Init(s, 8, 0, nullptr),
            TONAL_System_Update(s),
            TONAL_System_Set3DSettings(s, 1, 1, 1),
            TONAL_System_Set3DListenerAttributes(s, 0, v, v, v, v),
            TONAL_System_GetHardwareChannels(s, &i, &i, &i),
            TONAL_System_CreateSound(s, "x", 0, nullptr, &sound),
            TONAL_System_PlaySound(s, -1, sound, false, &ch),
            TONAL_System_GetChannel(s, 0, &ch),
        };
        for (int r : results)
            EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, r);
    }
    void* p = nullptr;
    unsigned int n = 0;
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, TONAL_Sound_Release(nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, TONAL_Sound_Lock(nullptr, 0, 4, &p, &p, &n, &n));
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, TONAL_Sound_Unlock(nullptr, p, p, n, n));
}

// Indices run from 1 to 15, which fits the four bits at the top of a channel handle that hold the
// system's index.
TEST_F(TonalSystem, FifteenSystemsAtMostAndIndicesAreReused) {
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(i + 1, create()->m_index);
    // Starts as a non-null value, so the null below proves that the failed create wrote to it.
    SystemI* extra = (SystemI*)0x1;
    EXPECT_EQ(TONAL_ERR_MEMORY, TONAL_System_Create(&extra));
    EXPECT_EQ(nullptr, extra); // never the freed object
    int listed = 0;
    // The list is circular and its head is not a system, so the walk starts after the head and
    // stops on reaching it again.
    for (LinkedListNode* n = systemList()->next; n != systemList(); n = n->next)
        ++listed;
    EXPECT_EQ(15, listed);

    SystemI* fifth = m_systems[4];
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(fifth));
    // The other fourteen systems still hold their indices, so 5 is the single free one.
    SystemI* again = create();
    EXPECT_EQ(5, again->m_index);
}

TEST_F(TonalSystem, ChannelHandlesAreCheckedAgainstTheSlot) {
    SystemI* s = initOn(TONAL_OUTPUTTYPE_NOSOUND_NRT, 4);
    TONAL_CHANNEL handle = 0;
    EXPECT_EQ(TONAL_OK, TONAL_System_GetChannel(s, 3, &handle));
    // A handle holds the system's index in bits 28 to 31, the channel's index in bits 16 to 27 and
    // a generation in the low 16. Channel 3 of system 1 is 0x10030000; GetChannel leaves the
    // generation at 0.
    EXPECT_EQ(((uint32_t)s->m_index << 28) | (3u << 16), handle);
    // Four channels are numbered 0 to 3, so 4 is the first index out of range.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, TONAL_System_GetChannel(s, 4, &handle));

    // The skeleton channel has no voice: it never plays.
    bool playing = true;
    // The flag starts as true to show that a refused call still writes false to it.
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, TONAL_Channel_IsPlaying(((uint32_t)s->m_index << 28) | (1u << 16), &playing));
    EXPECT_FALSE(playing);

    ChannelI* c = &s->m_channels[2];
    ChannelI* found = nullptr;
    // Keeps the handle as it was before the renewals, the way a caller would hold on to it after
    // its channel has been used again.
    const uint32_t first = c->m_handle;
    EXPECT_EQ(TONAL_OK, ChannelI::validate(first, &found));
    EXPECT_EQ(c, found);
    c->renewHandle(true);
    // One renewal makes the old handle plainly invalid; after the second the answer changes to
    // TONAL_ERR_CHANNEL_STOLEN, so callers have to expect both codes.
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, ChannelI::validate(first, &found));
    c->renewHandle(true);
    EXPECT_EQ(TONAL_ERR_CHANNEL_STOLEN, ChannelI::validate(first, &found));
    // A generation of 0 is not compared with the slot's, so a handle from GetChannel stays usable
    // across renewals.
    EXPECT_EQ(TONAL_OK, ChannelI::validate(first & 0xFFFF0000u, &found));
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, ChannelI::validate((15u << 28) | 1, &found)); // no such system
    // Starts at 7 to show that the position is set to 0 even though the handle is refused.
    unsigned int position = 7;
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, TONAL_Channel_GetPosition((15u << 28) | 1, &position, 1));
    EXPECT_EQ(0u, position);
    // 65535 is followed by 1.
    c->m_handle = c->m_startHandle = (c->m_handle & 0xFFFF0000u) | 0xFFFF;
    // Plain counting would go from 0xFFFF to 0, but 0 turns the generation check off, so the
    // renewal has to skip it.
    c->renewHandle(true);
    EXPECT_EQ(1u, c->m_handle & 0xFFFF);
}

// ---- lifecycle ----

TEST_F(TonalSystem, InitChecksAndResets) {
    SystemI* s = create();
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, TONAL_System_Update(s));
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, TONAL_System_Init(s, 4096, 0, nullptr));
    // An init without channels is allowed, and then no emulated output is made; code that uses
    // m_emulatedOutput must expect null.
    EXPECT_EQ(TONAL_OK, TONAL_System_Init(s, 0, 0, nullptr));
    EXPECT_EQ(nullptr, s->m_emulatedOutput);
    EXPECT_EQ(1, gGlobal->initialisedCount);
    // A second init on a running system replaces the first one, so the global count stays at 1 and
    // does not rise to 2.
    EXPECT_EQ(TONAL_OK, TONAL_System_Init(s, 16, 0, nullptr));
    EXPECT_EQ(1, gGlobal->initialisedCount);
    ASSERT_NE(nullptr, s->m_emulatedOutput);
    int count = 0;
    s->m_emulatedOutput->m_channelPool->getCount(&count);
    // The emulated pool has one channel for each of the 16 asked for, and all of them start in the
    // master group.
    EXPECT_EQ(16, count);
    EXPECT_EQ(16, s->m_masterChannelGroup->m_channelCount);
    s->m_softwareOutput->m_channelPool->getCount(&count);
    // No software channel count was set on this system, so this is the default.
    EXPECT_EQ(64, count);
    EXPECT_EQ(TONAL_OK, TONAL_System_Update(s));
}

TEST_F(TonalSystem, EveryAllocationFailureDuringInitLeavesTheSystemClosed) {
    SystemI* s = create();
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    std::vector<MemorySeam::Report> reports;
    bool soundCardSeen = false;
    // Each round makes a later allocation fail, until an init gets through without meeting the
    // failure. Should 400 rounds not be enough, the check of m_initialised after the loop fails.
    for (int failAt = 1; failAt < 400; ++failAt) {
        reports.clear();
        MemorySeam::install(&reports);
        MemorySeam::failAt = failAt;
        const int result = TONAL_System_Init(s, 4, 0, nullptr);
        // The hook comes off before the checks, so that allocations made by the test itself are
        // neither failed nor reported.
        MemorySeam::uninstall();
        if (result == TONAL_OK)
            break;
        SCOPED_TRACE(failAt);
        // After a failed init the system must look as if none had been tried, or the next round
        // would start from leftovers.
        EXPECT_FALSE(s->m_initialised);
        EXPECT_EQ(0, gGlobal->initialisedCount);
        EXPECT_EQ(nullptr, s->m_soundCardUnit);
        // Looks for a failed round whose reports name the plug-in factory, to prove that the loop
        // reached the allocations made there and that the null sound card unit was checked in that
        // case.
        for (const MemorySeam::Report& r : reports)
            if (r.text.find("tonal_pluginfactory") != std::string::npos && !s->m_soundCardUnit)
                soundCardSeen = true;
        // A failed init released the output; select it again for the next round.
        if (!s->m_output) {
            ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        }
    }
    EXPECT_TRUE(soundCardSeen);
    EXPECT_TRUE(s->m_initialised);
}

TEST_F(TonalSystem, TheLastCloseShutsTheFileLayerDown) {
    SystemI* a = initOn(TONAL_OUTPUTTYPE_NOSOUND_NRT);
    SystemI* b = initOn(TONAL_OUTPUTTYPE_NOSOUND_NRT);
    EXPECT_EQ(2, gGlobal->initialisedCount);
    FileThread* thread = nullptr;
    MemoryFile file;
    // Asking for the file's thread creates one. The file layer is shared by all systems, so this
    // thread does not belong to either a or b.
    ASSERT_EQ(TONAL_OK, FileThread::forFile(&file, &thread));
    EXPECT_EQ(1, fileThreadCount());
    EXPECT_EQ(TONAL_OK, a->close());
    // System b is still initialised, so closing a must leave the thread running.
    EXPECT_EQ(1, fileThreadCount());
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(b)); // release closes first
    EXPECT_EQ(0, fileThreadCount());
    EXPECT_EQ(0, gGlobal->initialisedCount);
}

// The callback gets nothing here that leads back to the test, so the count is global and the test
// resets it before use.
int s_deviceChanges = 0;
int countDeviceChanges(SystemI*, int kind, void*, void*) {
    if (kind == TONAL_DIAG_DEVICE_LIST_CHANGED)
        ++s_deviceChanges;
    return 0;
}

TEST_F(TonalSystem, UpdateCountsElapsedTimeAcrossTheClockWrap) {
    // The fake clock counts microseconds. It starts 0x1000 ms (4,096 ms) before the 32-bit
    // millisecond tick wraps, which leaves room for the shorter steps first.
    osSetFakeClock(true, (uint64_t)0xFFFFF000ull * 1000);
    SystemI* s = initOn(TONAL_OUTPUTTYPE_NOSOUND_NRT);
    int32_t before = gGlobal->noMixClock;
    s_deviceChanges = 0;
    EXPECT_EQ(TONAL_OK, s->update());
    EXPECT_EQ(0u, s->m_updateAccumulator);
    osAdvanceFakeClock(500 * 1000);
    EXPECT_EQ(TONAL_OK, s->update());
    EXPECT_EQ(0u, s->m_updateAccumulator); // no callback installed: nothing counted
    (void)before;

    MemoryTestCallbacks callbacks = {nullptr, nullptr, nullptr, countDeviceChanges};
    memoryTestSetCallbacks(&callbacks);
    // The device count is set before the first audioDevicesChanged call, so that call records one
    // device as the state to compare with.
    TonalSetVirtualEndpoints(1, 0);
    bool changed = false;
    audioDevicesChanged(&changed); // the first call sees no change
    osAdvanceFakeClock(600 * 1000);
    EXPECT_EQ(TONAL_OK, s->update());
    // Only the last 600 ms are counted. The 500 ms before the callback was installed are missing,
    // so update keeps the last tick current even when it counts nothing.
    EXPECT_EQ(600u, s->m_updateAccumulator);
    TonalSetVirtualEndpoints(2, 0);
    osAdvanceFakeClock(600 * 1000);
    EXPECT_EQ(TONAL_OK, s->update());
    // The limit is tested before the new time is added: this update began with 600, so the device
    // added just before goes unnoticed although the total is now 1,200.
    EXPECT_EQ(1200u, s->m_updateAccumulator);
    EXPECT_EQ(0, s_deviceChanges);
    // Past 999 ms the next update checks the device list.
    osAdvanceFakeClock(0x1000ull * 1000); // wraps the 32-bit millisecond tick
    // The earlier steps add up to 500 + 600 + 600 = 1,700 ms. Adding 0x1000 to 0xFFFFF000 + 1,700
    // wraps the tick to 1,700, which is below the last one stored.
    uint32_t now = 0;
    timeMilliseconds(&now);
    EXPECT_LT(now, s->m_lastUpdateTick);
    EXPECT_EQ(TONAL_OK, s->update());
    EXPECT_EQ(1, s_deviceChanges);
    // The device check reset the accumulator, so it holds just what this update added. With the
    // tick below the stored one, that is the tick itself, 1,700.
    EXPECT_EQ(now, s->m_updateAccumulator); // the whole new tick
    // The record is a local of this test and the callback would go on counting in later ones, so
    // it is removed here.
    memoryTestSetCallbacks(nullptr);
}

TEST_F(TonalSystem, CloseReleasesNestedGroupsWithChannelsOnReinit) {
    SystemI* s = initOn(TONAL_OUTPUTTYPE_NOSOUND_NRT, 4);
    ChannelGroupI* parent = nullptr;
    ChannelGroupI* child = nullptr;
    ASSERT_EQ(TONAL_OK, s->createChannelGroup("parent", &parent));
    ASSERT_EQ(TONAL_OK, s->createChannelGroup("child", &child));
    // The child sits inside the parent and each gets a channel, so the close inside the init below
    // has to take apart a nested tree that is still in use.
    ASSERT_EQ(TONAL_OK, parent->addGroup(child));
    s->m_channels[0].setChannelGroup(parent, false);
    s->m_channels[1].setChannelGroup(child, false);
    MemorySeam::install();
    EXPECT_EQ(TONAL_OK, TONAL_System_Init(s, 4, 0, nullptr));
    MemorySeam::uninstall();
    // All four channels are back in the new master group, including the two that were in the
    // released groups.
    EXPECT_EQ(4, s->m_masterChannelGroup->m_channelCount);
    int groups = 0;
    // Circular list again: the head is a member of the system and not a group, so it is not
    // counted.
    for (LinkedListNode* n = s->m_channelGroupHead.next; n != &s->m_channelGroupHead; n = n->next)
        ++groups;
    EXPECT_EQ(1, groups); // the new master only
    EXPECT_EQ(TONAL_OK, s->close());
}

// ---- outputs and drivers ----

TEST_F(TonalSystem, OutputSelection) {
    SystemI* s = create();
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_WINMM));
    Output* winmm = s->m_output;
    EXPECT_STREQ("TONAL WinMM Output", winmm->m_description.name);
    // Selecting the type already in use keeps the same output object, so pointers to it stay good.
    EXPECT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_WINMM));
    EXPECT_EQ(winmm, s->m_output);
    // No output is registered for type 3. The failed selection must leave the current output in
    // place, which the next line checks.
    EXPECT_EQ(TONAL_ERR_PLUGIN_MISSING, TONAL_System_SetOutput(s, 3));
    EXPECT_EQ(winmm, s->m_output);
    int drivers = -1;
    EXPECT_EQ(TONAL_OK, TONAL_System_GetNumDrivers(s, &drivers));
    EXPECT_EQ(0, drivers);
    // An output without drivers can be selected; the failure comes at the init.
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, TONAL_System_Init(s, 8, 0, nullptr));

    for (int major : {6, 5}) {
        osSetWindowsMajorVersion(major);
        // Type 0 lets the engine choose by the Windows version: WASAPI from major version 6,
        // DirectSound for 5.
        EXPECT_EQ(TONAL_OK, TONAL_System_SetOutput(s, 0));
        EXPECT_EQ(major == 6 ? TONAL_OUTPUTTYPE_WASAPI : TONAL_OUTPUTTYPE_DSOUND,
                  s->m_output->m_description.outputType);
    }

    // Outputs are fetched by index, so this table fixes the order of registration as well as the
    // names.
    const char* outputs[] = {"TONAL DirectSound Output", "TONAL WinMM Output",
                             "TONAL WASAPI Output",      "TONAL ASIO Output",
                             "TONAL OpenAL Output",      "TONAL WavWriter Output - Non real-time",
                             "TONAL NoSound Output",     "TONAL NoSound Output - Non real-time"};
    int count = 0;
    s->m_pluginFactory->getOutputCount(&count);
    ASSERT_EQ(8, count);
    for (int i = 0; i < count; ++i) {
        OutputDescription* d = nullptr;
        s->m_pluginFactory->getOutput(i, &d);
        EXPECT_STREQ(outputs[i], d->name);
    }
    const char* codecs[] = {"TONAL Tag Reader Codec", "TONAL Wav Codec", "TONAL Raw Codec", "TONAL User Reader Codec"};
    s->m_pluginFactory->getCodecCount(&count);
    ASSERT_EQ(4, count);
    for (int i = 0; i < count; ++i) {
        CodecDescription* d = nullptr;
        s->m_pluginFactory->getCodec(i, &d);
        EXPECT_STREQ(codecs[i], d->name);
        EXPECT_EQ(TONAL_ERR_FORMAT, d->open(nullptr, 0, nullptr));
    }
    // The stored index is a position in the codec list above, where the WAV codec comes second; it
    // has to follow if that order changes.
    EXPECT_EQ(1, s->m_wavCodecIndex);

    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(s, 8, 0, nullptr));
    EXPECT_EQ(TONAL_ERR_INITIALIZED, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_WINMM));
    unsigned int caps = 0;
    int lo, hi, mode;
    // The driver's abilities can be asked for only before the init, so callers read them while
    // they are still choosing settings.
    EXPECT_EQ(TONAL_ERR_INITIALIZED, TONAL_System_GetDriverCaps(s, 0, &caps, &lo, &hi, &mode));
}

// The built-in list is registered whole or not at all: a selection that failed
// for want of memory leaves nothing behind that a retry would register twice.
TEST_F(TonalSystem, AFailedRegistrationLeavesNothingToDuplicate) {
    bool failedPartWay = false;
    for (int failAt = 1; failAt < 40; ++failAt) {
        SCOPED_TRACE(failAt);
        // A fresh system each round, so its plug-in list starts empty and the failure falls on the
        // first registration.
        SystemI* s = create();
        MemorySeam::install();
        MemorySeam::failAt = failAt;
        const int result = TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT);
        MemorySeam::uninstall();
        if (result != TONAL_OK) {
            EXPECT_EQ(TONAL_ERR_MEMORY, result);
            // Failures at the first two allocations do not count as part-way. At least one later
            // one must occur, or the test would not have shown that a half-built list is undone.
            failedPartWay |= failAt > 2;
            // The retry runs without the hook, so it must succeed and bring the list to its full
            // size.
            ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        }
        int outputs = 0, codecs = 0;
        s->m_pluginFactory->getOutputCount(&outputs);
        s->m_pluginFactory->getCodecCount(&codecs);
        // Exactly eight: entries left over from the failed try would be registered again here and
        // raise the count.
        EXPECT_EQ(8, outputs);
        EXPECT_EQ(4, codecs);
        CodecDescription* wav = nullptr;
        // The stored index must still lead to the WAV codec after the retry.
        ASSERT_EQ(TONAL_OK, s->m_pluginFactory->getCodec(s->m_wavCodecIndex, &wav));
        EXPECT_STREQ("TONAL Wav Codec", wav->name);
        EXPECT_EQ(TONAL_OK, TONAL_System_Release(s));
        if (result == TONAL_OK)
            break;
    }
    EXPECT_TRUE(failedPartWay);
}

TEST_F(TonalSystem, RecordStopEndsTheOutputsRecording) {
    SystemI* s = initOn(TONAL_OUTPUTTYPE_NOSOUND_NRT);
    EXPECT_EQ(TONAL_OK, s->recordStop()); // nothing recording
    // Sets the flag directly instead of starting a recording, so only the stop itself is tested.
    s->m_output->m_recording = true;
    EXPECT_EQ(TONAL_OK, s->recordStop());
    EXPECT_FALSE(s->m_output->m_recording);
    EXPECT_EQ(nullptr, s->m_output->m_recordSound);
    EXPECT_EQ(TONAL_OK, s->close());
    // The call needs an initialised system even when there is nothing to stop.
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, s->recordStop());
}

TEST_F(TonalSystem, DriverCapsAndInfo) {
    for (int type : {TONAL_OUTPUTTYPE_NOSOUND, TONAL_OUTPUTTYPE_WAVWRITER_NRT, TONAL_OUTPUTTYPE_NOSOUND_NRT}) {
        SystemI* s = create();
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, type));
        // These start with values other than the expected ones, so a result that is not written
        // shows up.
        unsigned int caps = 1;
        int lo = 1, hi = 1, mode = 0;
        EXPECT_EQ(TONAL_OK, TONAL_System_GetDriverCaps(s, 0, &caps, &lo, &hi, &mode));
        EXPECT_EQ(0xFCu, caps);
        EXPECT_EQ(0, lo);
        EXPECT_EQ(0, hi);
        EXPECT_EQ(2, mode);
        char name[5];
        memset(name, 'x', sizeof(name));
        // The name array has 5 bytes but the call is told 4: three characters and the terminator
        // fill name[0] to name[3], and the 'x' in name[4] must survive.
        EXPECT_EQ(TONAL_OK, TONAL_System_GetDriverInfo(s, 0, name, 4, nullptr));
        EXPECT_EQ(3u, strlen(name)); // at most the buffer's length, terminated
        EXPECT_EQ('x', name[4]);
        // These outputs have one driver, number 0, so 1 and -1 lie just outside the range on
        // either side.
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, TONAL_System_GetDriverInfo(s, 1, name, 4, nullptr));
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, TONAL_System_GetDriverInfo(s, -1, name, 4, nullptr));
    }
    // An output without caps operations: the defaults.
    SystemI* s = create();
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    // Removes the operation from this output alone. The call must still succeed, with caps of 0
    // where the operation gave 0xFC and the same speaker mode 2.
    s->m_output->m_description.getDriverCaps = nullptr;
    unsigned int caps = 1;
    int lo = 1, hi = 1, mode = 0;
    EXPECT_EQ(TONAL_OK, TONAL_System_GetDriverCaps(s, 0, &caps, &lo, &hi, &mode));
    EXPECT_EQ(0u, caps);
    EXPECT_EQ(0, lo);
    EXPECT_EQ(0, hi);
    EXPECT_EQ(2, mode);
}

// ---- buffers, speakers, 3-D ----

TEST_F(TonalSystem, BufferAndChannelSettings) {
    SystemI* s = create();
    // One block is too few to be accepted, and so is a block length of 0.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, TONAL_System_SetDSPBufferSize(s, 1024, 1));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, TONAL_System_SetDSPBufferSize(s, 0, 4));
    EXPECT_EQ(TONAL_OK, TONAL_System_SetDSPBufferSize(s, 1024, 10));
    unsigned int length = 0;
    int count = 0;
    s->getDSPBufferSize(&length, &count);
    EXPECT_EQ(1024u, length);
    EXPECT_EQ(10, count);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, TONAL_System_SetSoftwareChannels(s, -1));
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    int a = 1, b = 1, t = 1;
    // The query works both before and after the init and gives zeros here each time.
    EXPECT_EQ(TONAL_OK, TONAL_System_GetHardwareChannels(s, &a, &b, &t));
    EXPECT_EQ(0, a + b + t);
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(s, 8, 0, nullptr));
    a = b = t = 1;
    EXPECT_EQ(TONAL_OK, TONAL_System_GetHardwareChannels(s, &a, &b, &t));
    EXPECT_EQ(0, a + b + t);
    // The number of software channels and the block layout are fixed by the init, so they must be
    // set before it.
    EXPECT_EQ(TONAL_ERR_INITIALIZED, TONAL_System_SetSoftwareChannels(s, 4));
    EXPECT_EQ(TONAL_ERR_INITIALIZED, TONAL_System_SetDSPBufferSize(s, 512, 4));
}

// Lists the angles by speaker number, so position 4 of the result is speaker 4.
std::vector<int> angles(SystemI* s) {
    std::vector<int> out;
    for (const SystemI::Speaker& sp : s->m_speakers)
        out.push_back(sp.angle);
    return out;
}

// Lists the speaker numbers in the order of the system's sorted list; -1 marks an entry that is
// not in use.
std::vector<int> list(SystemI* s) {
    std::vector<int> out;
    for (SystemI::Speaker* sp : s->m_speakerList)
        out.push_back(sp ? sp->speaker : -1);
    return out;
}

TEST_F(TonalSystem, SpeakerModesAndAngles) {
    SystemI* s = create();
    EXPECT_EQ(2, s->m_speakerMode);
    EXPECT_EQ((std::vector<int>{270, 90, 0, 0, 225, 135, 270, 90}), angles(s));
    EXPECT_EQ(TONAL_OK, TONAL_System_SetSpeakerMode(s, 6));
    // Compared with mode 2, only the first two speakers move, from 270 and 90 to 315 and 45.
    EXPECT_EQ((std::vector<int>{315, 45, 0, 0, 225, 135, 270, 90}), angles(s));
    EXPECT_EQ(TONAL_OK, TONAL_System_SetSpeakerMode(s, 5));
    EXPECT_EQ(6, s->m_outputChannels);
    // The list runs by rising angle: with the angles shown for mode 6, speakers 2, 1, 5, 4 and 0
    // stand at 0, 45, 135, 225 and 315. Speaker 3 is left out, so there are five entries for six
    // output channels.
    EXPECT_EQ((std::vector<int>{2, 1, 5, 4, 0, -1, -1, -1}), list(s));
    EXPECT_EQ(TONAL_OK, TONAL_System_SetSpeakerMode(s, 3));
    EXPECT_EQ((std::vector<int>{1, 5, 4, 0, -1, -1, -1, -1}), list(s));
    EXPECT_EQ(TONAL_OK, TONAL_System_SetSpeakerMode(s, 4));
    EXPECT_EQ((std::vector<int>{2, 1, 4, 0, -1, -1, -1, -1}), list(s));
    EXPECT_EQ(TONAL_OK, TONAL_System_SetSpeakerMode(s, 9));
    EXPECT_EQ(9, s->m_speakerMode);
    EXPECT_EQ(5, s->m_outputChannels);
    // Speakers are numbered 0 to 7, so 8 is refused.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->setSpeakerPosition(8, 0, 0, true));
}

TEST_F(TonalSystem, ThreeDSettingsAndListeners) {
    SystemI* s = create();
    const float bad[][3] = {{1, 0, 1}, {-1, 1, 1}, {1, 1, -1}};
    for (const auto& b : bad) {
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, TONAL_System_Set3DSettings(s, b[0], b[1], b[2]));
        float d, f, r;
        s->get3DSettings(&d, &f, &r);
        // A refused call must change none of the three values: each is still 1, and 1 + 1 + 1 - 2
        // = 1.
        EXPECT_EQ(1.0f, d + f + r - 2.0f);
    }
    float v[3] = {1, 2, 3};
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, TONAL_System_Set3DListenerAttributes(s, 4, v, v, v, v));
    const float forward[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    // A null vector leaves that part of the listener as it is, so one part can be set alone.
    EXPECT_EQ(TONAL_OK, TONAL_System_Set3DListenerAttributes(s, 0, nullptr, nullptr, forward, up));
    EXPECT_FALSE(s->m_listener[0].turned);      // unchanged from the defaults
    EXPECT_EQ(1.0f, s->m_listener[0].right[0]); // up x forward
    const float turned[3] = {1, 0, 0};
    // Only the forward vector changes, so the listener counts as turned but not as moved.
    EXPECT_EQ(TONAL_OK, TONAL_System_Set3DListenerAttributes(s, 0, nullptr, nullptr, turned, nullptr));
    EXPECT_TRUE(s->m_listener[0].turned);
    EXPECT_FALSE(s->m_listener[0].moved);
    EXPECT_EQ(TONAL_OK, TONAL_System_Set3DListenerAttributes(s, 0, v, nullptr, nullptr, nullptr));
    EXPECT_TRUE(s->m_listener[0].moved);
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(s, 4, TONAL_INIT_3D_RIGHTHANDED, nullptr));
    // Only the second of the four vectors and the forward vector are given; a change to the second
    // alone is enough to mark the listener as moved.
    EXPECT_EQ(TONAL_OK, TONAL_System_Set3DListenerAttributes(s, 1, nullptr, v, turned, nullptr));
    EXPECT_EQ(TONAL_OK, TONAL_System_Set3DListenerAttributes(s, 1, nullptr, nullptr, forward, up));
    EXPECT_TRUE(s->m_listener[1].moved && s->m_listener[1].turned);
    // With z negated, up x forward is (0, 1, 0) x (0, 0, -1) = (-1, 0, 0).
    EXPECT_EQ(-1.0f, s->m_listener[1].right[0]); // z negated first
    EXPECT_EQ(TONAL_OK, TONAL_System_Update(s));
    // The update clears both marks, so code that depends on them has to read them before that
    // point.
    EXPECT_FALSE(s->m_listener[1].moved || s->m_listener[1].turned);
    float direct = 1, reverb = 1;
    EXPECT_EQ(TONAL_OK, s->getGeometryOcclusion(v, forward, &direct, &reverb));
    // Without geometry nothing is blocked, so both values are overwritten with 0.
    EXPECT_EQ(0.0f, direct + reverb);
}

TEST_F(TonalSystem, TheRightVectorFollowsTheHandednessChosenAtInit) {
    for (unsigned int flags : {0u, (unsigned int)TONAL_INIT_3D_RIGHTHANDED}) {
        SCOPED_TRACE(flags);
        SystemI* s = initOn(TONAL_OUTPUTTYPE_NOSOUND_NRT, 4, flags);
        const float forward[3] = {0, 0, 1}, up[3] = {0, 1, 0}, side[3] = {1, 0, 0};
        // The listener is first turned sideways, so that the next call is a real change of
        // direction and not a repeat of the default one.
        ASSERT_EQ(TONAL_OK, TONAL_System_Set3DListenerAttributes(s, 0, nullptr, nullptr, side, up));
        ASSERT_EQ(TONAL_OK, TONAL_System_Set3DListenerAttributes(s, 0, nullptr, nullptr, forward, up));
        const float x = flags ? -1.0f : 1.0f;
        EXPECT_EQ(x, s->m_listener[0].right[0]);
        EXPECT_EQ(0.0f, s->m_listener[0].right[1]);
        EXPECT_EQ(0.0f, s->m_listener[0].right[2]);
        // Each round releases its own system. Its pointer stays in m_systems, and TearDown skips
        // it as no longer valid.
        EXPECT_EQ(TONAL_OK, TONAL_System_Release(s));
    }
}

// ---- groups, units, reverbs ----

TEST_F(TonalSystem, GroupsAndUnits) {
    SystemI* s = create();
    DSPI* unit = nullptr;
    // The sound card unit is made by the init, so asking for it earlier fails; the same call
    // succeeds further down.
    EXPECT_EQ(TONAL_ERR_INTERNAL, s->getSoundCardUnit(&unit));
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(s, 4, 0, nullptr));
    ChannelGroupI* g = nullptr;
    ASSERT_EQ(TONAL_OK, s->createChannelGroup("abcdefghijklmnopqrstuvwxyz0123", &g));
    // The unit's name is cut to 31 characters: 13 for "ChannelGroup:" and the first 18 letters of
    // the group's name.
    EXPECT_STREQ("ChannelGroup:abcdefghijklmnopqr", g->m_unit->m_description.name);
    DSPI* input = nullptr;
    bool reaches = false;
    // A new group's unit must be connected below the target unit, or its sound would not reach the
    // output.
    s->m_groupTargetUnit->reachesInput(g->m_unit, &reaches, true);
    EXPECT_TRUE(reaches);
    (void)input;
    ASSERT_EQ(TONAL_OK, s->createChannelGroup(nullptr, &g));
    EXPECT_STREQ("ChannelGroup", g->m_unit->m_description.name);
    ASSERT_EQ(TONAL_OK, s->createChannelGroup("music", &g));
    // The name "music" has a meaning of its own: the output keeps a pointer to the group created
    // with it.
    EXPECT_EQ(g, s->m_output->m_musicChannelGroup);

    ASSERT_EQ(TONAL_OK, s->createDSPByType(1, &unit));
    EXPECT_STREQ("TONAL Mixer unit", unit->m_description.name);
    // A unit made this way belongs to the caller, who releases it.
    unit->release(true);
    EXPECT_EQ(TONAL_ERR_PLUGIN_MISSING, s->createDSPByType(15, &unit)); // no built-in unit has type 15
    EXPECT_EQ(TONAL_OK, s->getSoundCardUnit(&unit));

    ReverbProperties p;
    reverbDefaultProperties(&p, 0);
    p.Instance = 4;
    // Instance 4 is out of range, and the call fails before a reverb unit is needed; none is
    // registered in this test.
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, s->setReverbProperties(&p, false));

    SystemI* noSoftware = create();
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(noSoftware, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(noSoftware, 4, TONAL_INIT_NO_SOFTWARE, nullptr));
    DSPDescription d;
    memset(&d, 0, sizeof(d));
    // A system started without software mixing refuses to create units at all, whatever the
    // description says.
    EXPECT_EQ(TONAL_ERR_NEEDS_SOFTWARE, noSoftware->createDSP(&d, &unit));
}

// Copies its input to its output, which is enough for a unit that only has to exist and be
// connected. The length counts samples per channel, so it is multiplied by the channels and the
// size of a float.
int reverbRead(DSPState*, float* in, float* out, unsigned int length, int, int channels) {
    memcpy(out, in, (size_t)length * channels * sizeof(float));
    return TONAL_OK;
}

// Registers a reverb type so that the engine has something to create when reverb settings arrive.
// It must run before setReverbProperties. The description is zeroed first, so the callbacks not
// set here are null.
void registerReverb(SystemI* s) {
    DSPDescription d;
    memset(&d, 0, sizeof(d));
    strcpy(d.name, "Test Reverb");
    d.unitType = TONAL_DSP_TYPE_SFXREVERB;
    d.read = reverbRead;
    d.format = TONAL_SOUND_FORMAT_PCMFLOAT;
    int kind, index;
    ASSERT_EQ(TONAL_OK, s->m_pluginFactory->registerDSP(&d, &kind, &index));
}

TEST_F(TonalSystem, ReverbUnitsAreMadeOnDemand) {
    SystemI* s = initOn(TONAL_OUTPUTTYPE_NOSOUND_NRT, 4);
    registerReverb(s);
    ReverbProperties p;
    reverbDefaultProperties(&p, 1);
    p.Instance = 1;
    // Environment -1 stands for no reverb, so the settings are accepted but no unit is created for
    // the instance.
    p.Environment = -1;
    EXPECT_EQ(TONAL_OK, s->setReverbProperties(&p, false));
    EXPECT_EQ(nullptr, s->m_reverbGlobal->m_instance[1].unit);
    p.Environment = 3;
    // The first real environment creates the unit, turns it on and connects it below the target
    // unit.
    EXPECT_EQ(TONAL_OK, s->setReverbProperties(&p, false));
    DSPI* unit = s->m_reverbGlobal->m_instance[1].unit;
    ASSERT_NE(nullptr, unit);
    EXPECT_TRUE(unit->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    bool reaches = false;
    s->m_groupTargetUnit->reachesInput(unit, &reaches, true);
    EXPECT_TRUE(reaches);
    p.Instance = 2;
    p.Environment = -1;
    // Passing true as the second argument has the unit made even for environment -1, unlike the
    // call for instance 1 above.
    EXPECT_EQ(TONAL_OK, s->setReverbProperties(&p, true));
    EXPECT_NE(nullptr, s->m_reverbGlobal->m_instance[2].unit);

    // Without the target unit nothing can be connected.
    DSPI* target = s->m_groupTargetUnit;
    s->m_groupTargetUnit = nullptr;
    p.Instance = 3;
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, s->setReverbProperties(&p, true));
    // The pointer is put back because the release in TearDown still has to work on a complete
    // system.
    s->m_groupTargetUnit = target;
}

TEST_F(TonalSystem, ThreeDReverbsBlendWithTheAmbientRecord) {
    struct Case {
        bool active;
        float distance;
        bool halfway;
    };
    // At 15, halfway between 10 and 20, the reverb's decay of 4 and the ambient 2 mix evenly to 3.
    // At 19.999 its weight is 0.0001, which gives 2.0002, within the tolerance of 2. An inactive
    // reverb adds nothing.
    for (const Case c : {Case{true, 15.0f, true}, Case{false, 15.0f, false}, Case{true, 19.999f, false}}) {
        SystemI* s = initOn(TONAL_OUTPUTTYPE_NOSOUND_NRT, 4);
        TonalUser3DReverb(s, c.distance, 10.0f, 20.0f, 4.0f, c.active);
        ReverbProperties ambient;
        reverbDefaultProperties(&ambient, 0);
        ambient.Environment = 0;
        ambient.DecayTime = 2.0f;
        ASSERT_EQ(TONAL_OK, s->setReverbAmbientProperties(&ambient));
        EXPECT_TRUE(s->m_reverb3DActive);
        // The blend is worked out during the update, so the result cannot be read before it.
        ASSERT_EQ(TONAL_OK, s->update());
        ReverbProperties out;
        // Instance is an input here: it says which record to read, and the rest of the structure
        // is filled by the call.
        out.Instance = 0;
        s->m_reverb3D->getProperties(&out);
        EXPECT_NEAR(c.halfway ? 3.0f : 2.0f, out.DecayTime, 1e-3f);
        EXPECT_EQ(TONAL_OK, TONAL_System_Release(s));
    }
}

// ---- format arithmetic ----

TEST_F(TonalSystem, SamplesAndBytesOfEveryFormat) {
    struct Case {
        int format;
        unsigned int samples, channels, bytes;
    };
    // Formats 1 to 5 take 1, 2, 3, 4 and 4 bytes a sample. Formats 6, 7 and 8 come in blocks per
    // channel: 14 samples in 8 bytes, 64 in 36 and 28 in 16. A part block counts as a whole one,
    // so 15 samples of format 6 need 16 bytes. For formats 9 and 10 the byte count equals the
    // sample count.
    const Case cases[] = {{0, 100, 2, 0},   {1, 100, 2, 200}, {2, 100, 1, 200}, {2, 100, 6, 1200},
                          {3, 100, 2, 600}, {4, 100, 1, 400}, {5, 10, 2, 80},   {6, 14, 1, 8},
                          {6, 14, 2, 16},   {6, 15, 1, 16},   {7, 64, 1, 36},   {7, 64, 6, 216},
                          {8, 28, 1, 16},   {8, 28, 2, 32},   {9, 500, 2, 500}, {10, 500, 6, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        unsigned int bytes = 1, samples = 1;
        EXPECT_EQ(TONAL_OK, SystemI::samplesToBytes(c.samples, (int)c.channels, c.format, &bytes));
        EXPECT_EQ(c.bytes, bytes);
        // Only formats 1 to 5 convert back here. Format 0 has no bytes to start from, and a
        // rounded-up block format would not return the same count: 15 samples give 16 bytes, which
        // is 28 samples.
        if (c.format != 0 && c.format != 6 && !(c.format == 7 || c.format == 8) && c.format < 9) {
            EXPECT_EQ(TONAL_OK, SystemI::bytesToSamples(c.bytes, (int)c.channels, c.format, &samples));
            EXPECT_EQ(c.samples, samples);
        }
    }
    unsigned int samples = 0;
    EXPECT_EQ(TONAL_OK, SystemI::bytesToSamples(8, 1, 6, &samples));
    EXPECT_EQ(14u, samples);
    EXPECT_EQ(TONAL_OK, SystemI::bytesToSamples(36, 1, 7, &samples));
    EXPECT_EQ(64u, samples);
    EXPECT_EQ(TONAL_OK, SystemI::bytesToSamples(16, 1, 8, &samples));
    EXPECT_EQ(28u, samples);
    // This direction divides by the channel count, so 0 has to be refused.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, SystemI::bytesToSamples(16, 0, 2, &samples));
    unsigned int bytes = 0;
    EXPECT_EQ(TONAL_OK, SystemI::samplesToBytes(16, 0, 2, &bytes)); // no channel check here
    EXPECT_EQ(TONAL_ERR_FORMAT, SystemI::samplesToBytes(16, 1, 11, &bytes));
    EXPECT_EQ(TONAL_ERR_FORMAT, SystemI::bytesToSamples(16, 1, 11, &samples));
}

// ---- the engine device's start, and rendering ----

// The calls the engine device makes at its start, after the output is chosen.
void deviceStart(SystemI* s, int blocks, void* driverData = nullptr) {
    // The assertions in this helper end only the helper and not the test that called it, so
    // callers must check the system's state afterwards.
    int drivers = 0;
    ASSERT_EQ(TONAL_OK, TONAL_System_GetNumDrivers(s, &drivers));
    EXPECT_EQ(1, drivers);
    char name[256];
    ASSERT_EQ(TONAL_OK, TONAL_System_GetDriverInfo(s, 0, name, sizeof(name), nullptr));
    unsigned int caps = 0;
    int lo, hi, mode = -1;
    ASSERT_EQ(TONAL_OK, TONAL_System_GetDriverCaps(s, 0, &caps, &lo, &hi, &mode));
    EXPECT_EQ(2, mode);
    // The driver's own speaker mode is passed straight back, so the mix has the layout the driver
    // reports.
    ASSERT_EQ(TONAL_OK, TONAL_System_SetSpeakerMode(s, mode));
    ASSERT_EQ(TONAL_OK, TONAL_System_SetDSPBufferSize(s, 1024, blocks));
    int a = -1, b = -1, t = -1;
    ASSERT_EQ(TONAL_OK, TONAL_System_GetHardwareChannels(s, &a, &b, &t));
    EXPECT_EQ(0, a + b + t);
    ASSERT_EQ(TONAL_OK, TONAL_System_SetSoftwareChannels(s, 32));
    // The settings above come first because an initialised system refuses them. The driver data
    // goes to the output; for the WAV writer it is the path of the file.
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(s, 128, 0, driverData));
    int driver = -1;
    ASSERT_EQ(TONAL_OK, TONAL_System_GetDriver(s, &driver));
    EXPECT_EQ(0, driver);
    ASSERT_EQ(TONAL_OK, TONAL_System_Set3DSettings(s, 1.0f, 1.0f, 1.0f));
}

// The engine device's start on both update-driven outputs, for every buffer
// count it uses; then N updates mix N blocks: silent blocks on the no-sound
// output, and on the WAV writer N + 1 blocks of zeros (the close mixes one
// more) behind a correct header.
TEST_F(TonalSystem, TheDeviceStartsOnTheNonRealTimeOutputs) {
    const int updates = 5;
    for (int type : {TONAL_OUTPUTTYPE_NOSOUND_NRT, TONAL_OUTPUTTYPE_WAVWRITER_NRT}) {
        for (int blocks : {4, 6, 8, 10}) {
            SCOPED_TRACE(std::to_string(type) + " with " + std::to_string(blocks) + " blocks");
            // The block count is part of the name, so each round writes a file of its own. The
            // string must outlive the init, which is given a pointer into it.
            const std::string path = std::string(TestTempDir()) + "/start" + std::to_string(blocks) + ".wav";
            SystemI* s = create();
            ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, type));
            deviceStart(s, blocks, type == TONAL_OUTPUTTYPE_WAVWRITER_NRT ? (void*)path.c_str() : nullptr);
            // Catches a deviceStart that stopped early, since its assertions do not end this test.
            ASSERT_TRUE(s->m_initialised);
            // Taken after the init, so the comparison below counts only what the updates mix.
            const uint64_t mixed = s->m_mixedSamples;
            for (int i = 0; i < updates; ++i) {
                // The no-sound output's block: marked before, silent after.
                unsigned char* block = nullptr;
                if (type == TONAL_OUTPUTTYPE_NOSOUND_NRT) {
                    // The output's private data begins with the pointer to its block, and this
                    // cast relies on that layout.
                    block = *(unsigned char**)s->m_output->m_state.pluginData;
                    // One block is 1,024 samples of 2 channels at 2 bytes, so 4,096 bytes. The
                    // marking shows that each update really writes the whole block and does not
                    // just leave old zeros.
                    memset(block, 0x55, 4096);
                }
                ASSERT_EQ(TONAL_OK, TONAL_System_Update(s));
                for (int b = 0; block && b < 4096; ++b)
                    ASSERT_EQ(0, block[b]) << "byte " << b << " of block " << i;
            }
            // Five updates of 1,024 samples add 5,120, whatever the number of blocks in the
            // buffer.
            EXPECT_EQ(mixed + updates * 1024, s->m_mixedSamples);
            // The file is complete only after the release, which adds the last block, so it must
            // come before the file is read.
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(s));
            if (type != TONAL_OUTPUTTYPE_WAVWRITER_NRT)
                continue;
            std::ifstream in(path, std::ios::binary);
            std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Five updates and the block mixed at the close: 6 x 4,096 = 24,576 bytes.
            const size_t data = (updates + 1) * 4096;
            ASSERT_EQ(TONAL_WAV_HEADER_BYTES + data, file.size());
            unsigned char header[TONAL_WAV_HEADER_BYTES];
            // The header must carry the final data size, so it is rebuilt from that size and
            // compared as a whole.
            wavWriterBuildHeader(header, 2, 2, 48000, 16, (uint32_t)data);
            EXPECT_EQ(0, memcmp(header, file.data(), sizeof(header)));
            for (size_t i = TONAL_WAV_HEADER_BYTES; i < file.size(); ++i)
                ASSERT_EQ(0, file[i]);
        }
    }
}

TEST_F(TonalSystem, TheWavWriterRendersOneBlockPerUpdateAndOneAtClose) {
    const std::string path = std::string(TestTempDir()) + "/render.wav";
    SystemI* s = create();
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_WAVWRITER_NRT));
    ASSERT_EQ(TONAL_OK, TONAL_System_SetDSPBufferSize(s, 1024, 4));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(s, 16, 0, (void*)path.c_str()));
    const int updates = 3;
    for (int i = 0; i < updates; ++i)
        ASSERT_EQ(TONAL_OK, TONAL_System_Update(s));
    // Closing the output mixes one more block, so three updates leave 4 x 4,096 = 16,384 bytes of
    // data.
    ASSERT_EQ(TONAL_OK, TONAL_System_Release(s));
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t data = (updates + 1) * 4096;
    ASSERT_EQ(TONAL_WAV_HEADER_BYTES + data, file.size());
    unsigned char header[TONAL_WAV_HEADER_BYTES];
    wavWriterBuildHeader(header, 2, 2, 48000, 16, (uint32_t)data);
    EXPECT_EQ(0, memcmp(header, file.data(), sizeof(header)));
    for (size_t i = TONAL_WAV_HEADER_BYTES; i < file.size(); ++i)
        ASSERT_EQ(0, file[i]);
}

TEST_F(TonalSystem, ThePolledOutputRunsTheMixerThreadOnTheClock) {
    // The fake clock is set before the init, so the mixer thread sees it from its first look at
    // the time.
    osSetFakeClock(true, 1000000);
    SystemI* s = create();
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(s, 8, 0, nullptr));
    // The cast is valid because this output type is driven by polling and owns a mixer thread.
    OutputPolled* polled = (OutputPolled*)s->m_output;
    EXPECT_STREQ("TONAL mixer thread", polled->m_thread.m_name);
    EXPECT_TRUE(polled->m_thread.m_running.load());
    // At 48,000 samples a second, 60 ms are 2,880 samples: two blocks of 1,024 with 832 left over.
    osAdvanceFakeClock(60 * 1000); // 2,880 samples: two whole blocks played
    // The mixing happens on another thread, so the test waits for the count to arrive. It asks for
    // at least two blocks, as the thread may be further ahead.
    EXPECT_TRUE(TonalEventually([&] { return s->m_mixedSamples >= 2 * 1024; }));
    EXPECT_EQ(TONAL_OK, s->close());
    // Closing also drops the output, so the polled pointer above must not be used after this.
    EXPECT_EQ(nullptr, s->m_output);
}

} // namespace

} // namespace TonalSystemTestLocal
