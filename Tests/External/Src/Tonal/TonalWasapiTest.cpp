// The WASAPI output over the virtual audio device: driver lists and caps,
// the stream it opens (the format record's bytes, rates, durations, share
// modes), its position and append-only lock under the timer feed, its
// lifecycle and what it releases, and recording from capture endpoints.
#include "Tests/External/Src/Tonal/TonalWasapiFixture.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_system.h"

#include <chrono>
#include <new>
#include <thread>

namespace TonalWasapiTestLocal {

using namespace Tonal;

namespace {

// The cast is unchecked: it holds for an output whose plugin data is an OutputTimed. The tests go
// through it to run a feed tick by hand and to read the feed's lastBlock, timerId and running.
OutputTimed& feedOf(Output* o) {
    return *(OutputTimed*)o->m_state.pluginData;
}

// Asks for the count first and then for each index, through either the playback or the record
// callbacks. The checks are EXPECT because ASSERT needs a void function. If the count call fails
// and leaves count at 0, the loop is skipped and the list comes back empty.
std::vector<std::string> driverNames(Output* o, bool record) {
    std::vector<std::string> names;
    int count = 0;
    const OutputDescription& d = o->m_description;
    EXPECT_EQ(TONAL_OK, (record ? d.recordGetDriverCount : d.getDriverCount)(&o->m_state, &count));
    for (int i = 0; i < count; ++i) {
        // Zeroed for each driver, so a call that writes nothing gives an empty name and not the
        // previous driver's.
        char name[128] = {};
        EXPECT_EQ(TONAL_OK,
                  (record ? d.recordGetDriverInfo : d.getDriverInfo)(&o->m_state, i, name, sizeof(name), nullptr));
        names.push_back(name);
    }
    return names;
}

using Names = std::vector<std::string>;

class TonalWasapi : public TonalDeviceTest {
protected:
    // A started output on the test clock whose feed ticks are held: the
    // endpoint plays on and the test runs the ticks. Null on failure.
    Output* startedOnHeldTimers() {
        // The clock and the hold are set up before the output starts, so no feed tick of its own
        // runs before the test's first one.
        useTestClock();
        PlatWinMmHoldTimers(true);
        Output* o = wasapiSystem();
        addRender(1);
        if (initEx(o) != TONAL_OK || o->m_description.start(&o->m_state) != TONAL_OK)
            return nullptr;
        return o;
    }
};

// ---- driver lists -------------------------------------------------------------------------

TEST_F(TonalWasapi, DefaultEndpointsComeFirstAndOnce) {
    // Render 2 is added before Render 1 on purpose: the default has to move to the front, the rest
    // keep the order they were added in, and the default is not listed a second time. Both 3
    // belongs to both lists and Inactive 4 to neither.
    Output* o = wasapiSystem();
    PlatAudioAddEndpoint(TonalEndpoint("Render 2", PLAT_AUDIO_RENDER, 2));
    addRender(1);
    PlatAudioAddEndpoint(TonalEndpoint("Both 3", PLAT_AUDIO_BOTH, 3));
    PlatAudioEndpointDesc inactive = TonalEndpoint("Inactive 4", PLAT_AUDIO_RENDER, 4);
    inactive.active = false;
    PlatAudioAddEndpoint(inactive);
    PlatAudioAddEndpoint(TonalEndpoint("Capture 6", PLAT_AUDIO_CAPTURE, 6));
    const PlatAudioEndpointDesc mic = TonalEndpoint("Capture 5", PLAT_AUDIO_CAPTURE, 5);
    PlatAudioAddEndpoint(mic);
    PlatAudioSetDefault(PLAT_AUDIO_CAPTURE, mic.id);

    EXPECT_EQ((Names{"Render 1 (Speakers)", "Render 2 (Speakers)", "Both 3 (Speakers)"}), driverNames(o, false));
    EXPECT_EQ((Names{"Capture 5 (Speakers)", "Both 3 (Speakers)", "Capture 6 (Speakers)"}), driverNames(o, true));

    // Without defaults (not found) the lists start with the first active endpoint.
    PlatAudioSetDefault(PLAT_AUDIO_RENDER, "");
    PlatAudioSetDefault(PLAT_AUDIO_CAPTURE, "");
    // The lists are kept between queries, so without this call the next ones could still answer in
    // the old order with the old defaults first.
    o->markDriversStale();
    EXPECT_EQ((Names{"Render 2 (Speakers)", "Render 1 (Speakers)", "Both 3 (Speakers)"}), driverNames(o, false));
    EXPECT_EQ((Names{"Both 3 (Speakers)", "Capture 6 (Speakers)", "Capture 5 (Speakers)"}), driverNames(o, true));
}

TEST_F(TonalWasapi, ListsHoldAtMost32AndAreKeptUntilStale) {
    Output* o = wasapiSystem();
    // One endpoint more than the list holds, so the count has to stop at 32 and not reach 33.
    for (int i = 0; i < 33; ++i)
        addRender(i, false);
    int count = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count));
    EXPECT_EQ(32, count);
    addRender(40, false);
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count));
    EXPECT_EQ(32, count) << "kept until marked stale";
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.getDriverCount(&o->m_state, nullptr));
}

// Two stages of listing fail with different errors: creating the enumerator object, and
// enumerating the endpoints with it.
TEST_F(TonalWasapi, FailingEnumeratorGives12) {
    Output* o = wasapiSystem();
    addRender();
    PlatComFailCreate(PLAT_E_FAIL);
    int count = 0;
    EXPECT_EQ(TONAL_ERR_DEVICE_ENUMERATOR, o->m_description.getDriverCount(&o->m_state, &count));
    // Creation has to work again, or the next query would stop at the first stage. That the next
    // query still fails also shows that the failed one before it left no list to answer from.
    PlatComFailCreate(0);
    PlatWasapiFail(PLAT_WASAPI_ENUM_ENDPOINTS, PLAT_E_FAIL);
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, o->m_description.getDriverCount(&o->m_state, &count));
}

TEST_F(TonalWasapi, DriverInfoCopiesTheNameAndTheIdentifiersGuid) {
    Output* o = wasapiSystem();
    addRender(1);
    PlatAudioEndpointDesc shortId = TonalEndpoint("Short", PLAT_AUDIO_RENDER, 2);
    shortId.id = "{0.0.0.00000000}.{5"; // 20 characters
    PlatAudioAddEndpoint(shortId);
    PlatAudioEndpointDesc notGuid = TonalEndpoint("Not a GUID", PLAT_AUDIO_RENDER, 3);
    // 'x' is not a hexadecimal digit, so this identifier keeps its full length and still cannot be
    // parsed as a GUID.
    notGuid.id[30] = 'x';
    PlatAudioAddEndpoint(notGuid);
    const OutputDescription& d = o->m_description;
    char name[8];
    // The filler makes the end of the write visible: with a size of 5 the call may store four
    // characters and the terminator in bytes 0 to 4, and byte 5 must still be '#'.
    memset(name, '#', sizeof(name));
    unsigned char guid[16];
    memset(guid, 0xEE, sizeof(guid));
    ASSERT_EQ(TONAL_OK, d.getDriverInfo(&o->m_state, 0, name, 5, guid));
    EXPECT_STREQ("Rend", name);
    EXPECT_EQ('#', name[5]);
    // A GUID in memory has its first three fields in little-endian order, so their bytes run
    // opposite to the identifier's text; the last eight bytes follow the text.
    const unsigned char want[16] = {0x1b, 0x4c, 0x2a, 0x5e, 0x3f, 0x7d, 0x9e, 0x4a,
                                    0xb1, 0xc2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(0, memcmp(want, guid, 16));
    const unsigned char none[16] = {};
    for (int index : {1, 2}) {
        // Refilled for each index, so the zeros compared below must have been written by this
        // call: an identifier without a usable GUID gives the null GUID and is not an error.
        memset(guid, 0xEE, sizeof(guid));
        ASSERT_EQ(TONAL_OK, d.getDriverInfo(&o->m_state, index, name, sizeof(name), guid));
        EXPECT_EQ(0, memcmp(none, guid, 16)) << "driver " << index << ": the null GUID";
    }
    // Three render endpoints make 0 to 2 the valid indices, so 3 is the first one out of range. No
    // capture endpoint was added, so for recording even index 0 is refused.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.getDriverInfo(&o->m_state, 3, name, sizeof(name), guid));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordGetDriverInfo(&o->m_state, 0, name, sizeof(name), guid));
}

// Callback for PlatAudioEditEndpoint, which changes an endpoint already added. The second argument
// points to an int with the new channel count.
void setChannels(PlatAudioEndpointDesc* e, void* channels) {
    e->mixFormat.channels = *(int*)channels;
}

TEST_F(TonalWasapi, CapsFollowTheMixFormat) {
    // Above two channels the caps gain the bit 0x04. The speaker mode follows the channel count,
    // except that one channel reports 2, the same as stereo.
    const struct {
        int channels;
        unsigned int caps;
        int speakerMode;
    } cases[] = {{1, 0xF8, 2}, {2, 0xF8, 2}, {4, 0xFC, 3}, {6, 0xFC, 5}, {8, 0xFC, 6}};
    Output* o = wasapiSystem();
    const PlatAudioEndpointDesc e = addRender(1);
    PlatAudioEndpointDesc mic = TonalEndpoint("Mic", PLAT_AUDIO_CAPTURE, 9);
    // Differs from the render endpoint's 48000, so the record query below cannot pass by answering
    // from the wrong endpoint.
    mic.mixFormat.rate = 44100;
    PlatAudioAddEndpoint(mic);
    for (const auto& c : cases) {
        int channels = c.channels;
        // The endpoint changes between queries and the test marks nothing stale, yet the caps have
        // to follow the current mix format.
        PlatAudioEditEndpoint(e.id, setChannels, &channels);
        unsigned int caps = 0;
        int lo = 0, hi = 0, mode = 0;
        ASSERT_EQ(TONAL_OK, o->m_description.getDriverCapsEx(&o->m_state, 0, &caps, &lo, &hi, &mode));
        EXPECT_EQ(c.caps, caps) << c.channels;
        EXPECT_EQ(c.speakerMode, mode) << c.channels;
        EXPECT_EQ(48000, lo);
        EXPECT_EQ(48000, hi);
    }
    unsigned int caps = 0;
    int lo = 0, hi = 0;
    // The speaker mode pointer may be null here. The lowest rate is the capture endpoint's own mix
    // rate, 44100.
    ASSERT_EQ(TONAL_OK, o->m_description.recordGetDriverCaps(&o->m_state, 0, &caps, &lo, &hi, nullptr));
    EXPECT_EQ(0xF8u, caps);
    EXPECT_EQ(44100, lo);
    PlatWasapiFail(PLAT_WASAPI_ACTIVATE, PLAT_E_FAIL);
    int mode = 0;
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, o->m_description.getDriverCapsEx(&o->m_state, 0, &caps, &lo, &hi, &mode));
}

// ---- the stream ---------------------------------------------------------------------------

TEST_F(TonalWasapi, FormatRecordBytes) {
    const unsigned char pcm16Stereo[40] = {0xFE, 0xFF, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0xEE,
                                           0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x16, 0x00, 0x10, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const unsigned char float6[40] = {0xFE, 0xFF, 0x06, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x94,
                                      0x11, 0x00, 0x18, 0x00, 0x20, 0x00, 0x16, 0x00, 0x20, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The cases differ in both channel count and sample format, so the fields computed from the
    // two are checked as well as the ones copied straight in.
    const struct {
        int channels;
        int format;
        const unsigned char* bytes;
    } cases[] = {{2, TONAL_SOUND_FORMAT_PCM16, pcm16Stereo}, {6, TONAL_SOUND_FORMAT_PCMFLOAT, float6}};
    for (const auto& c : cases) {
        Output* o = wasapiSystem();
        const PlatAudioEndpointDesc e = addRender(1);
        int channels = c.channels;
        PlatAudioEditEndpoint(e.id, setChannels, &channels);
        ASSERT_EQ(TONAL_OK, initEx(o, 0, nullptr, nullptr, c.format));
        const PlatWasapiInitRecord r = PlatWasapiLastInitialize(false);
        // An ASSERT, because comparing 40 bytes means something only if 40 bytes were handed to
        // the device.
        ASSERT_EQ(40, r.formatBytes);
        EXPECT_EQ(0, memcmp(c.bytes, r.format, 40)) << c.channels << " channels";
        // Ends this case's system; the next pass builds a new one and adds its endpoint again.
        restart();
    }
}

TEST_F(TonalWasapi, RateAndDurationFollowTheEndpoint) {
    Output* o = wasapiSystem();
    addRender(1);
    // Passed by pointer: it carries the wanted rate in and the rate in use out.
    int rate = 44100;
    ASSERT_EQ(TONAL_OK, initEx(o, 0, &rate));
    EXPECT_EQ(48000, rate) << "a close match: the mix rate, written back";
    PlatWasapiInitRecord r = PlatWasapiLastInitialize(false);
    // The duration is in units of 100 ns: 4096 / 48000 s is 85.3333 ms, which is 853,333 units
    // with the fraction dropped.
    EXPECT_EQ(853333, r.bufferDuration) << "1024 x 4 frames at 48 kHz";
    EXPECT_EQ(PLAT_AUDCLNT_SHAREMODE_SHARED, r.shareMode);
    EXPECT_EQ(0, r.periodicity);
    // 853,333 units are slightly less than 4096 frames (about 4095.998), so the device has to
    // round up to give the full four blocks.
    EXPECT_EQ(4096u, PlatAudioStreamBufferFrames(PlatWasapiLastStream(false)));
}

TEST_F(TonalWasapi, ExclusiveModeAsksTheMinimumPeriod) {
    Output* o = wasapiSystem();
    PlatAudioEndpointDesc e = TonalEndpoint("Render 1", PLAT_AUDIO_RENDER, 1);
    // Exclusive mode does not convert, so the endpoint has to list the very format the output asks
    // for: stereo 32-bit float at 48 kHz.
    e.exclusiveFormats.push_back(PlatAudioFormat{PLAT_AUDIO_FLOAT, 2, 48000, 32});
    e.minimumPeriod = 26667;
    PlatAudioAddEndpoint(e);
    // The flag 0x100 asks for exclusive mode. The period handed to the device must then be the
    // endpoint's minimum, where shared mode passes 0.
    ASSERT_EQ(TONAL_OK, initEx(o, 0x100));
    const PlatWasapiInitRecord r = PlatWasapiLastInitialize(false);
    EXPECT_EQ(PLAT_AUDCLNT_SHAREMODE_EXCLUSIVE, r.shareMode);
    EXPECT_EQ(26667, r.periodicity);
    restart();
    // A format the endpoint does not take exclusively: not supported, 59.
    o = wasapiSystem();
    addRender(1);
    EXPECT_EQ(TONAL_ERR_OUTPUT_FORMAT, initEx(o, 0x100));
}

TEST_F(TonalWasapi, SpeakerModeFromTheMixChannels) {
    // The mix channels override the mode asked for: 6 channels with 2 asked give 5. Two cases keep
    // what was asked: 3 channels, which match no mode here, and an asked mode of 0. One channel
    // gives 1 here, although the caps query reports 2 for it.
    const struct {
        int channels, asked, want;
    } cases[] = {{1, 2, 1}, {2, 3, 2}, {4, 2, 3}, {6, 2, 5}, {8, 2, 6}, {3, 4, 4}, {6, 0, 0}};
    for (const auto& c : cases) {
        Output* o = wasapiSystem();
        const PlatAudioEndpointDesc e = addRender(1);
        int channels = c.channels;
        PlatAudioEditEndpoint(e.id, setChannels, &channels);
        // In and out: the mode asked for goes in, and the mode chosen from the mix channels comes
        // back.
        int mode = c.asked;
        ASSERT_EQ(TONAL_OK, initEx(o, 0, nullptr, &mode));
        EXPECT_EQ(c.want, mode) << c.channels << " channels, asked " << c.asked;
        restart();
    }
}

TEST_F(TonalWasapi, InitFailures) {
    // Just one result is told apart: Initialize refusing the format gives the format error. The
    // same call failing in another way, and each other call in the table, give the general init
    // error. GET_BUFFER is among them because initEx already queues a full buffer.
    const struct {
        PlatWasapiCall call;
        PlatHResult hr;
        int want;
    } cases[] = {
        {PLAT_WASAPI_INITIALIZE, PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT, TONAL_ERR_OUTPUT_FORMAT},
        {PLAT_WASAPI_INITIALIZE, PLAT_E_FAIL, TONAL_ERR_OUTPUT_INIT},
        {PLAT_WASAPI_MIX_FORMAT, PLAT_E_FAIL, TONAL_ERR_OUTPUT_INIT},
        {PLAT_WASAPI_DEVICE_PERIOD, PLAT_E_FAIL, TONAL_ERR_OUTPUT_INIT},
        {PLAT_WASAPI_SERVICE, PLAT_E_FAIL, TONAL_ERR_OUTPUT_INIT},
        {PLAT_WASAPI_GET_BUFFER, PLAT_E_FAIL, TONAL_ERR_OUTPUT_INIT},
    };
    for (const auto& c : cases) {
        Output* o = wasapiSystem();
        addRender(1);
        PlatWasapiFail(c.call, c.hr);
        EXPECT_EQ(c.want, initEx(o)) << "call " << c.call;
        // Cleared before the restart, so that one case's failure cannot reach into the next.
        PlatWasapiClearFailures();
        restart();
    }
    Output* o = wasapiSystem();
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, initEx(o)) << "no render endpoint";
}

// Makes the endpoint hand out buffers filled with 0x5A, so bytes that the output queued without
// writing them can be recognised in the recording.
void fillPattern(PlatAudioEndpointDesc* e, void*) {
    e->fillPattern = true;
}

// The feed on the test clock: the endpoint plays its initial buffer as the
// device API handed it out, then the mix block after block.
TEST_F(TonalWasapi, EndpointPlaysTheInitialFillThenTheMixInOrder) {
    useTestClock();
    Output* o = wasapiSystem();
    const PlatAudioEndpointDesc e = addRender(1);
    PlatAudioEditEndpoint(e.id, fillPattern, nullptr);
    ASSERT_EQ(TONAL_OK, initEx(o));
    ASSERT_EQ(4096u, PlatAudioStreamQueued(PlatWasapiLastStream(false))) << "the whole buffer queued";
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    // 500,000 us at 48 kHz are 24,000 frames, each of 8 bytes (two floats). That is far more than
    // the 4096 frames queued at the start, so the timer feed has to supply the rest.
    PlatAudioClockAdvance(500000);
    const PlatAudioRecording r = PlatAudioSinkRecording(e.id);
    ASSERT_EQ((size_t)24000 * 8, r.bytes.size());
    for (size_t i = 0; i < 4096 * 8; ++i)
        ASSERT_EQ(0x5A, r.bytes[i]) << "byte " << i << " of the initial fill";
    std::vector<float> played = playedFloats(e.id);
    // The mix counter starts at 0 behind the initial fill: frame 5000 has to hold
    // counterValue(904). A lost, repeated or swapped block breaks the sequence at its first frame.
    for (size_t f = 4096; f < 24000; ++f)
        ASSERT_EQ(counterValue(f - 4096), played[2 * f]) << "frame " << f;
    EXPECT_EQ(0u, r.dryFrames);
}

// ---- position and lock ------------------------------------------------------------------------

void bigClock(PlatAudioEndpointDesc* e, void*) {
    // At 10,000,000 ticks a second, 5100 x 4096 frames are 435.2 s. The start is a whole number of
    // buffers, so positions still count from 0, while arithmetic cut to 32 bits would give a wrong
    // one.
    e->clockFrequency = 10000000;
    e->clockStartFrames = 5100ull * 4096; // 4,352,000,000 ticks: past 2^32
}

TEST_F(TonalWasapi, PositionIsRateTimesTicksOverFrequencyModuloTheBuffer) {
    useTestClock();
    PlatWinMmHoldTimers(true); // the device plays on, nothing feeds it
    Output* o = wasapiSystem();
    const PlatAudioEndpointDesc e = addRender(1);
    PlatAudioEditEndpoint(e.id, bigClock, nullptr);
    ASSERT_EQ(TONAL_OK, initEx(o));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    PlatAudioClockAdvance(10000); // 480 frames
    unsigned int position = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.getPosition(&o->m_state, &position));
    EXPECT_EQ(480u, position);
    // getPosition does more than read: once the device has run dry it also moves the feed's
    // lastBlock. With frames still queued it must leave it alone.
    EXPECT_EQ(0, feedOf(o).lastBlock) << "frames still queued: no resync";

    // Dry (padding 0): the feed goes on from the block after the current one.
    PlatAudioClockAdvance(90000); // 4,800 frames played: 704 into the buffer, block 0
    ASSERT_EQ(TONAL_OK, o->m_description.getPosition(&o->m_state, &position));
    EXPECT_EQ(704u, position);
    // Position 704 lies in block 0 (frames 0 to 1023), which the device is playing already, so the
    // feed is set to go on at block 1.
    EXPECT_EQ(1, feedOf(o).lastBlock);

    // A failing clock read has to reach the caller as an error and not as an old position.
    PlatWasapiFail(PLAT_WASAPI_CLOCK_POSITION, PLAT_E_FAIL);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, o->m_description.getPosition(&o->m_state, &position));
}

TEST_F(TonalWasapi, LockAppendsOnlyWhatFitsWithRoomToSpare) {
    Output* o = startedOnHeldTimers();
    ASSERT_NE(nullptr, o);
    PlatAudioStream* stream = PlatWasapiLastStream(false);
    void *p1 = nullptr, *p2 = nullptr;
    // Preset to 1, so the zeros checked below must have been written by lock.
    unsigned int l1 = 1, l2 = 1;
    const unsigned int blockBytes = 1024 * 8;
    // A lock without room is not an error: it returns TONAL_OK with a null pointer and a length of
    // 0, so callers have to look at the length.
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 0, blockBytes, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1) << "a full buffer";
    EXPECT_EQ(0u, l1);

    // 21,334 us are 1024.03 frames, which count as 1024; 21,333 us would still be 1023.
    PlatAudioClockAdvance(21334); // exactly one block played: free == one block
    ASSERT_EQ(1024u * 3, PlatAudioStreamQueued(stream));
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 0, blockBytes, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1) << "a block that exactly fills the free room gets nothing";
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, feedOf(o).tick(&o->m_state)) << "the mixer's read of 0 samples";
    // The refused tick must not move on, or this block would be left out of the feed.
    EXPECT_EQ(0, feedOf(o).lastBlock);

    // Now 1072 frames are free, more than the 1024 of a block, so the same tick succeeds.
    PlatAudioClockAdvance(1000); // 48 frames more
    ASSERT_EQ(TONAL_OK, feedOf(o).tick(&o->m_state));
    EXPECT_EQ(1, feedOf(o).lastBlock);
    EXPECT_EQ(1024u * 3 - 48 + 1024, PlatAudioStreamQueued(stream)) << "exactly the frames written";
    // 48 frames (384 bytes) are still free, so a lock of one 8-byte frame fits. An append-only
    // buffer has one place to write, so the odd offset changes nothing and there is no second
    // part.
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 12345, 8, &p1, &p2, &l1, &l2));
    EXPECT_NE(nullptr, p1) << "the offset is not used";
    EXPECT_EQ(8u, l1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l2);
    // Hands the locked frame back, so that the test does not end with a buffer still held.
    ASSERT_EQ(TONAL_OK, o->m_description.unlock(&o->m_state, p1, p2, l1, l2));
}

TEST_F(TonalWasapi, BufferFailureEndsTheTickAndTheNextWritesTheSameBlock) {
    Output* o = startedOnHeldTimers();
    ASSERT_NE(nullptr, o);
    // 1440 frames have played, which leaves room for a whole block; the tick below can therefore
    // fail for no other reason than GetBuffer.
    PlatAudioClockAdvance(30000);
    PlatWasapiFail(PLAT_WASAPI_GET_BUFFER, PLAT_E_FAIL);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, feedOf(o).tick(&o->m_state));
    EXPECT_EQ(0, feedOf(o).lastBlock);
    PlatWasapiClearFailures();
    ASSERT_EQ(TONAL_OK, feedOf(o).tick(&o->m_state));
    EXPECT_EQ(1, feedOf(o).lastBlock);
    // From here the timer feeds the stream again. The two blocks checked below are the one written
    // by the retried tick and the one after it, so both the retry and the handover must keep the
    // mix in order.
    PlatWinMmHoldTimers(false);
    PlatAudioClockAdvance(200000);
    const std::vector<float> played = playedFloats(PlatAudioDefault(PLAT_AUDIO_RENDER));
    ASSERT_GT(played.size(), (size_t)2 * (4096 + 2048));
    for (size_t f = 4096; f < 4096 + 2048; ++f)
        ASSERT_EQ(counterValue(f - 4096), played[2 * f]) << "frame " << f;
}

// ---- lifecycle ----------------------------------------------------------------------------------

TEST_F(TonalWasapi, StartStopAndClose) {
    useTestClock();
    Output* o = wasapiSystem();
    addRender(1);
    EXPECT_EQ(TONAL_OK, o->m_description.stop(&o->m_state)) << "before initEx: nothing";
    ASSERT_EQ(TONAL_OK, initEx(o));
    PlatWasapiFail(PLAT_WASAPI_START, PLAT_E_FAIL);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, o->m_description.start(&o->m_state));
    // A start that the device refuses must not leave a timer running that would feed a stopped
    // stream.
    EXPECT_EQ(0, PlatWinMmLiveTimers());
    PlatWasapiClearFailures();
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    EXPECT_EQ(1, PlatWinMmLiveTimers());
    void* handle = nullptr;
    ASSERT_EQ(TONAL_OK, o->m_description.getHandle(&o->m_state, &handle));
    EXPECT_NE(nullptr, handle);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.getHandle(&o->m_state, nullptr));
    ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
    EXPECT_EQ(0, PlatWinMmLiveTimers());
    EXPECT_EQ(0u, feedOf(o).timerId);
    EXPECT_FALSE(feedOf(o).running);
    // Stopping ends the feed but keeps the device objects and the COM initialisation; it is close
    // that gives them back.
    EXPECT_GT(PlatComLiveObjects(), 0);
    EXPECT_EQ(1, PlatComOpenInits());
    ASSERT_EQ(TONAL_OK, o->m_description.close(&o->m_state));
    EXPECT_EQ(0, PlatComLiveObjects());
    EXPECT_EQ(0, PlatComOpenInits());
    EXPECT_EQ(0, PlatComLiveTaskMemory());
    // Closing again must find nothing left to release and still succeed.
    EXPECT_EQ(TONAL_OK, o->m_description.close(&o->m_state)) << "a second close";
}

// ---- recording ----------------------------------------------------------------------------------

class TonalWasapiRecord : public TonalWasapi {
protected:
    // A recording still running writes into the sound, so the outputs stop first, then the sound
    // goes, and the base tears down the system last. recordStop therefore also runs on outputs
    // that have stopped already or never recorded.
    void TearDown() override {
        for (Output* o : m_outputs)
            o->recordStop();
        if (m_sound)
            m_sound->release(true);
        TonalWasapi::TearDown();
    }

    // Keeps the new sound in m_sound for TearDown to release. A second call overwrites that
    // pointer, so a test that needs another sound has to release the first one itself, as
    // StartRefusals does. It needs m_system, so wasapiSystem has to come first.
    SampleSoftware* sound(int format, int channels, unsigned int samples, float frequency) {
        m_sound = tonalTestSound(m_system, format, channels, samples, frequency, m_soundBytes);
        return m_sound;
    }

    // A capture endpoint whose source is the ramp (left r, right -r).
    PlatAudioEndpointDesc addMic(int rate = 48000, uint32_t allowedChannels = 0xFFFFFFFFu) {
        PlatAudioEndpointDesc e = TonalEndpoint("Mic", PLAT_AUDIO_CAPTURE, 7);
        e.mixFormat.rate = rate;
        // Bit n allows n channels: 1u << 2 makes an endpoint that takes stereo alone, and the
        // default allows every count.
        e.allowedChannels = allowedChannels;
        e.source = PLAT_AUDIO_SOURCE_RAMP;
        PlatAudioAddEndpoint(e);
        return e;
    }

    // Reads the sound's data as 16-bit samples, so it fits PCM16 sounds. The index counts samples,
    // not frames: in a stereo sound frame f has its left value at 2 * f and its right one at 2 * f
    // + 1.
    int16_t soundValue(size_t i) const { return ((const int16_t*)m_soundBytes.data())[i]; }

    // Moves the clock in 10 ms steps, reading from the mixer after each.
    void run(Output* o, int steps) {
        // 480 frames are 10 ms at 48 kHz, so the mixer is read at the pace of the clock; the
        // buffer has room for 1024 stereo frames. A failed ASSERT leaves this helper but not the
        // test that called it.
        std::vector<float> out(1024 * 2);
        for (int i = 0; i < steps; ++i) {
            PlatAudioClockAdvance(10000);
            ASSERT_EQ(TONAL_OK, o->mix(out.data(), 480));
        }
    }

    SampleSoftware* m_sound = nullptr;
    std::vector<unsigned char> m_soundBytes;
};

TEST_F(TonalWasapiRecord, StartRefusals) {
    useTestClock();
    Output* o = wasapiSystem();
    const OutputDescription& d = o->m_description;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordStart(&o->m_state, 0, nullptr, true));
    // A sound of no samples is refused just like a null one.
    SampleSoftware* empty = sound(TONAL_SOUND_FORMAT_PCM16, 1, 0, 48000.0f);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordStart(&o->m_state, 0, empty, true));
    // Released here because the next call to sound() overwrites m_sound, and TearDown would then
    // release just the second one.
    m_sound->release(true);
    SampleSoftware* s = sound(TONAL_SOUND_FORMAT_PCM16, 1, 48000, 48000.0f);
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, d.recordStart(&o->m_state, 0, s, true)) << "no capture endpoint";
    addMic();
    // The attempt above has already looked for capture endpoints, and lists are kept, so the new
    // one might not be seen without this.
    o->markDriversStale();
    PlatWasapiFail(PLAT_WASAPI_INITIALIZE, PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT);
    // Recording reports a refused format as TONAL_ERR_FORMAT, where playback gives
    // TONAL_ERR_OUTPUT_FORMAT.
    EXPECT_EQ(TONAL_ERR_FORMAT, d.recordStart(&o->m_state, 0, s, true));
    PlatWasapiFail(PLAT_WASAPI_INITIALIZE, PLAT_E_FAIL);
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, d.recordStart(&o->m_state, 0, s, true));
    PlatWasapiClearFailures();
    // The device now accepts everything, but without a timer nothing would collect the captured
    // frames, so the start as a whole has to fail.
    PlatWinMmRefuseTimers(true);
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, d.recordStart(&o->m_state, 0, s, true)) << "no timer";
}

// A mono sound on a stereo-only endpoint keeps the first channel of each frame.
TEST_F(TonalWasapiRecord, MonoOnAStereoOnlyEndpointKeepsTheFirstChannel) {
    useTestClock();
    Output* o = wasapiSystem();
    addMic(48000, 1u << 2);
    SampleSoftware* s = sound(TONAL_SOUND_FORMAT_PCM16, 1, 48000, 48000.0f);
    ASSERT_EQ(TONAL_OK, o->recordStart(0, s, true));
    // 5,000,000 units of 100 ns: the capture buffer holds half a second.
    EXPECT_EQ(5000000, PlatWasapiLastInitialize(true).bufferDuration);
    EXPECT_EQ(2, PlatAudioStreamFormat(PlatWasapiLastStream(true)).channels) << "the device captures stereo";
    run(o, 20);
    unsigned int written = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.recordGetPosition(&o->m_state, &written));
    EXPECT_EQ(9600u, written);
    // The ramp starts at -16384 and rises by one a frame, so the last frame checked, 9599, holds
    // -6785. The right channel is the negated left, so averaging the two channels would give zeros
    // and fail here.
    for (unsigned int i = 0; i < written; ++i)
        ASSERT_EQ((int16_t)((int)(i % 32768) - 16384), soundValue(i)) << "frame " << i;
    ASSERT_EQ(TONAL_OK, o->recordStop());
    // Playback was not started in this test, so a tick counted after the stop could come from
    // nothing but the capture timer.
    const uint64_t ticks = PlatWinMmTicks();
    PlatAudioClockAdvance(100000);
    EXPECT_EQ(ticks, PlatWinMmTicks()) << "a capture tick after the stop";
}

TEST_F(TonalWasapiRecord, RateFollowsTheEndpointAndTheRingWraps) {
    useTestClock();
    Output* o = wasapiSystem();
    addMic(48000);
    SampleSoftware* s = sound(TONAL_SOUND_FORMAT_PCM16, 2, 44100, 44100.0f);
    ASSERT_EQ(TONAL_OK, o->recordStart(0, s, true));
    EXPECT_EQ(48000, o->m_recordRate);
    EXPECT_EQ(48000, PlatAudioStreamFormat(PlatWasapiLastStream(true)).rate);
    // Half a second at the endpoint's 48 kHz, not at the sound's 44.1 kHz: 24,000 frames of two
    // 16-bit samples.
    const unsigned int ringBytes = 24000 * 4;
    EXPECT_EQ(ringBytes, o->m_recordBufferLength);
    unsigned int frame = 0;
    // 70 steps are 33,600 frames, past the ring's 24,000: the position returns to 0 at step 50 and
    // ends at 9,600.
    for (int step = 1; step <= 70; ++step) {
        PlatAudioClockAdvance(10000);
        ASSERT_EQ(TONAL_OK, o->m_description.recordGetPosition(&o->m_state, &frame));
        ASSERT_EQ((unsigned int)(step * 480 % 24000), frame) << "after " << step * 10 << " ms";
    }
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 1, l2 = 1;
    // The first offset behind the ring is refused, and the pointers and lengths must be cleared
    // all the same, so that a caller who uses them touches nothing.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.recordLock(&o->m_state, ringBytes, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l1);
    EXPECT_EQ(0u, l2);
    // 20 bytes from 8 before the end: 8 fit there and the other 12 continue at the start of the
    // ring. The second pointer is therefore the ring's base, which the last check uses to place
    // the first.
    ASSERT_EQ(TONAL_OK, o->m_description.recordLock(&o->m_state, ringBytes - 8, 20, &p1, &p2, &l1, &l2));
    EXPECT_EQ(8u, l1);
    EXPECT_EQ(12u, l2);
    EXPECT_EQ((unsigned char*)p2 + ringBytes - 8, (unsigned char*)p1);
}

// Two seconds of the generator into a looping one-second sound through the
// base's capture path: the sound holds the generator's frames, in order,
// with one seam where the newest meet the oldest.
TEST_F(TonalWasapiRecord, GeneratorSamplesArriveInOrder) {
    useTestClock();
    Output* o = wasapiSystem();
    addMic();
    SampleSoftware* s = sound(TONAL_SOUND_FORMAT_PCM16, 2, 48000, 48000.0f);
    ASSERT_EQ(TONAL_OK, o->recordStart(0, s, true));
    run(o, 190); // 91,200 frames: the newest end 43,200 frames into the sound
    int seams = 0;
    for (size_t i = 0; i < 48000; ++i) {
        ASSERT_EQ(soundValue(2 * i), -soundValue(2 * i + 1)) << "frame " << i;
        // The first frame has no predecessor to compare with.
        if (i) {
            const int step = soundValue(2 * i) - soundValue(2 * i - 2);
            // A step of 1 is the rising ramp and -32767 is its wrap from 16383 to -16384. The seam
            // is neither: frame 43,199 holds the newest value, 9279, and frame 43,200 one from
            // 48,000 frames earlier, -5952.
            if (step != 1 && step != -32767)
                ++seams;
        }
    }
    EXPECT_EQ(1, seams);
}

// ---- on the whole system -------------------------------------------------------------------

// The timer held while the device plays on: the endpoint plays silence for
// exactly the frames it ran dry, the next position resyncs the feed, and
// whole blocks follow in order.
TEST_F(TonalWasapi, DrySpellResyncsTheFeed) {
    useTestClock();
    Output* o = wasapiSystem();
    const PlatAudioEndpointDesc e = addRender(1);
    ASSERT_EQ(TONAL_OK, initEx(o));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    PlatAudioClockAdvance(200000);
    PlatWinMmHoldTimers(true);
    // 300 ms are 14,400 frames against a buffer of 4096, so the device is sure to run dry while
    // nothing feeds it.
    PlatAudioClockAdvance(300000);
    PlatWinMmHoldTimers(false);
    PlatAudioClockAdvance(300000);
    const PlatAudioRecording r = PlatAudioSinkRecording(e.id);
    ASSERT_GT(r.dryFrames, 0u);
    const std::vector<float> played = playedFloats(e.id);
    size_t zeros = 0;
    uint64_t next = 0;
    bool afterGap = false;
    // Starts behind the initial fill, which is not part of the mix.
    for (size_t f = 4096; f < played.size() / 2; ++f) {
        // A value of 0.0 is taken as silence from the dry spell. next stands still meanwhile, so
        // the mix has to continue where it left off and not skip the time that was lost.
        if (played[2 * f] == 0.0f) {
            ++zeros;
            afterGap = true;
            continue;
        }
        ASSERT_EQ(counterValue(next), played[2 * f]) << "frame " << f;
        if (afterGap) {
            // If the device had run dry inside a block, next would not be a multiple of 1024 here.
            ASSERT_EQ(0u, next % 1024) << "a whole block follows the dry spell";
        }
        afterGap = false;
        ++next;
    }
    EXPECT_EQ(r.dryFrames, zeros) << "silence exactly where the endpoint ran dry";
    // By the end of the hold 24,000 frames have passed, but the device can have played at most
    // 9,600 before it and 4,096 from the queue. More than 20,480 frames of mix therefore need a
    // feed that works after the spell.
    EXPECT_GT(next, 20u * 1024) << "the feed went on after the spell";
}

// Two seconds on the monotonic clock with the real timer thread. Underruns on
// a busy machine are allowed (they play silence); every block that sounds is
// the next block of the mix.
TEST_F(TonalWasapi, RealClockPlaysTheMixInOrder) {
    Output* o = wasapiSystem(1024, 4);
    const PlatAudioEndpointDesc e = addRender(1);
    ASSERT_EQ(TONAL_OK, initEx(o));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Stopped and closed before the recording is read, so the timer thread is no longer feeding
    // the stream.
    ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
    ASSERT_EQ(TONAL_OK, o->m_description.close(&o->m_state));
    const PlatAudioRecording r = PlatAudioSinkRecording(e.id);
    const std::vector<float> played = playedFloats(e.id);
    uint64_t next = 0;
    for (size_t f = 0; f < played.size() / 2; ++f) {
        // Skips the silence of the initial fill as well as that of underruns, which is why this
        // loop can start at frame 0.
        if (played[2 * f] == 0.0f)
            continue;
        ASSERT_EQ(counterValue(next), played[2 * f]) << "frame " << f;
        ++next;
    }
    // Without this a recording of pure silence would pass, since the loop skips every silent
    // frame.
    EXPECT_GT(next, 0u) << "nothing of the mix was played";
    if (r.dryFrames)
        printf("real clock: %llu frames of underrun\n", (unsigned long long)r.dryFrames);
}

// Global because the diagnostic callback is a plain function without access to the fixture. It
// keeps its value between tests, so a test sets it to 0 first.
int s_deviceReports = 0;
int countDeviceReports(SystemI*, int kind, void*, void*) {
    if (kind == TONAL_DIAG_DEVICE_LIST_CHANGED)
        ++s_deviceReports;
    return 0;
}

class TonalWasapiSystem : public TonalWasapi {
protected:
    // The system is released while the callbacks are still installed, so they cover its shutdown
    // too; after that they are removed and the base tears down the virtual devices.
    void TearDown() override {
        if (m_tonal)
            TONAL_System_Release(m_tonal);
        memoryTestSetCallbacks(nullptr);
        TonalWasapi::TearDown();
    }
    // Stays null until a test creates the system, so TearDown can also run after a test that
    // failed before that.
    TONAL_SYSTEM* m_tonal = nullptr;
};

TEST_F(TonalWasapiSystem, DriverQueriesAnswerFromTheEndpoints) {
    addRender(1);
    PlatAudioEndpointDesc surround = TonalEndpoint("Surround", PLAT_AUDIO_RENDER, 2);
    surround.mixFormat.channels = 6;
    surround.mixFormat.rate = 96000;
    PlatAudioAddEndpoint(surround);
    // The system is created but not initialised: the driver queries have to work before any output
    // has been opened.
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_tonal));
    int count = 0;
    ASSERT_EQ(TONAL_OK, TONAL_System_GetNumDrivers(m_tonal, &count));
    EXPECT_EQ(2, count);
    char name[64] = {};
    ASSERT_EQ(TONAL_OK, TONAL_System_GetDriverInfo(m_tonal, 1, name, sizeof(name), nullptr));
    EXPECT_STREQ("Surround (Speakers)", name);
    unsigned int caps = 0;
    int lo = 0, hi = 0, mode = 0;
    // Index 1 is the surround endpoint. Its rate of 96000 and its mode 5 for six channels differ
    // from the default endpoint's, so an answer about the wrong driver shows.
    ASSERT_EQ(TONAL_OK, TONAL_System_GetDriverCaps(m_tonal, 1, &caps, &lo, &hi, &mode));
    EXPECT_EQ(0xFCu, caps);
    EXPECT_EQ(96000, lo);
    EXPECT_EQ(96000, hi);
    EXPECT_EQ(5, mode);
}

// A device change is reported once by the update's check (the driver query
// that follows reads the change too, so none may come in between) and the
// next driver query lists what is there now.
TEST_F(TonalWasapiSystem, DeviceChangesAreReportedAndListsReread) {
    useTestClock();
    addRender(1);
    MemoryTestCallbacks callbacks = {nullptr, nullptr, nullptr, countDeviceReports};
    // Installed before the system is created, so no report can be missed.
    memoryTestSetCallbacks(&callbacks);
    s_deviceReports = 0;
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_tonal));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_tonal, 16, 0, nullptr));
    SystemI* system = (SystemI*)m_tonal;
    // Updates 100 ms apart until the update's device-list check has run.
    auto updateFor = [&](int) {
        // At most 3 s of test time, so a check that does not come ends in a failure and not in an
        // endless loop.
        for (int i = 0; i < 30; ++i) {
            const uint32_t before = system->m_updateAccumulator;
            PlatAudioClockAdvance(100000);
            ASSERT_EQ(TONAL_OK, TONAL_System_Update(m_tonal));
            // The accumulator grows from update to update and drops when the check runs; a value
            // below the previous one is the sign that it just did.
            if (system->m_updateAccumulator < before)
                return;
        }
        FAIL() << "no device-list check";
    };
    updateFor(1100); // the first check: no change
    EXPECT_EQ(0, s_deviceReports);
    // Not made the default, so the report has to come from the endpoint being added and not from a
    // change of default.
    const PlatAudioEndpointDesc added = addRender(2, false);
    updateFor(1100);
    EXPECT_EQ(1, s_deviceReports);
    updateFor(1100);
    EXPECT_EQ(1, s_deviceReports) << "reported once";
    // Queried after the reports have been counted, because the query itself would have used up the
    // change.
    int count = 0;
    ASSERT_EQ(TONAL_OK, TONAL_System_GetNumDrivers(m_tonal, &count));
    EXPECT_EQ(2, count);
    PlatAudioRemoveEndpoint(added.id);
    updateFor(1100);
    // The counter is not reset in between: one report for the endpoint added and one for its
    // removal.
    EXPECT_EQ(2, s_deviceReports);
    ASSERT_EQ(TONAL_OK, TONAL_System_GetNumDrivers(m_tonal, &count));
    EXPECT_EQ(1, count);
}

} // namespace

} // namespace TonalWasapiTestLocal
