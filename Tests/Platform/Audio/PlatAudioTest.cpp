// The virtual audio device and the stand-ins over it: the wave format record,
// a render stream's sink (frames played, dry frames), a capture source, the
// test clock with the multimedia timer on it, and the device counts.
#include "Platform/Audio/PlatAudio.h"
#include "Platform/Com/PlatCom.h"
#include "Platform/WinMm/PlatWinMm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string.h>
#include <vector>

namespace PlatAudioTestLocal {

namespace {

class PlatAudio : public ::testing::Test {
protected:
    void SetUp() override { PlatAudioReset(); }
    void TearDown() override {
        EXPECT_EQ(0, PlatWinMmLiveTimers());
        PlatAudioReset();
    }
    // Sets just the id and flow and leaves the other fields at their defaults, which include being
    // active. Tests that need a signal source or an inactive device change the returned copy
    // before adding it.
    PlatAudioEndpointDesc endpoint(const char* id, int flow) {
        PlatAudioEndpointDesc e;
        e.id = id;
        e.flow = flow;
        return e;
    }
};

TEST_F(PlatAudio, WaveFormatRecordsReadAsWritten) {
    const PlatAudioFormat formats[] = {
        {PLAT_AUDIO_PCM, 2, 44100, 16}, {PLAT_AUDIO_PCM, 1, 8000, 8}, {PLAT_AUDIO_FLOAT, 6, 48000, 32}};
    for (const PlatAudioFormat& f : formats) {
        // The extensible record takes 40 bytes, an 18-byte base and a 22-byte extension, which is
        // why a read given 18 bytes below must fail.
        unsigned char bytes[40];
        PlatWaveFormatWrite(f, bytes);
        PlatAudioFormat back;
        ASSERT_TRUE(PlatWaveFormatRead(bytes, sizeof(bytes), &back));
        EXPECT_EQ(f.type, back.type);
        EXPECT_EQ(f.channels, back.channels);
        EXPECT_EQ(f.rate, back.rate);
        EXPECT_EQ(f.bits, back.bits);
    }
    unsigned char bytes[40];
    PlatWaveFormatWrite(formats[0], bytes);
    PlatAudioFormat f;
    EXPECT_FALSE(PlatWaveFormatRead(bytes, 18, &f)) << "extensible but cut short";
    // Two channels of 16 bits make a block of 4 bytes, so 3 contradicts the other fields.
    bytes[12] = 3; // block size that does not match
    EXPECT_FALSE(PlatWaveFormatRead(bytes, sizeof(bytes), &f));
    // Writing the record again restores the block size, leaving the sub-format as the sole fault
    // in the next read.
    PlatWaveFormatWrite(formats[0], bytes);
    bytes[24] = 2; // an unknown sub-format
    EXPECT_FALSE(PlatWaveFormatRead(bytes, sizeof(bytes), &f));
}

TEST_F(PlatAudio, RenderSinkRecordsPlayedAndDryFrames) {
    PlatAudioClockSetTest(true, 0);
    ASSERT_TRUE(PlatAudioAddEndpoint(endpoint("out", PLAT_AUDIO_RENDER)));
    const PlatAudioFormat pcm = {PLAT_AUDIO_PCM, 1, 1000, 16}; // a frame per millisecond
    PlatAudioStream* s = PlatAudioStreamOpen("out", false, pcm, 10);
    ASSERT_NE(nullptr, s);
    unsigned char* b = PlatAudioStreamRenderBuffer(s, 4);
    ASSERT_NE(nullptr, b);
    const int16_t values[4] = {1, 2, 3, 4};
    memcpy(b, values, sizeof(values));
    ASSERT_TRUE(PlatAudioStreamRenderCommit(s, 4));
    // Four of the ten frames are committed, so six are free and a request for seven gets no
    // buffer.
    EXPECT_EQ(nullptr, PlatAudioStreamRenderBuffer(s, 7)) << "more than the free room";
    PlatAudioStreamStart(s);
    PlatAudioClockAdvance(3000);
    // 3000 microseconds play three of the four frames.
    EXPECT_EQ(1u, PlatAudioStreamQueued(s));
    PlatAudioClockAdvance(3000);
    const PlatAudioRecording r = PlatAudioSinkRecording("out");
    ASSERT_EQ(12u, r.bytes.size());
    // The second advance plays the last queued frame and then two frames of silence, which are
    // recorded as zeros and counted as dry. Six frames of 2 bytes give the 12 bytes, and the
    // position counts the dry frames too.
    const int16_t* played = (const int16_t*)r.bytes.data();
    EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4, 0, 0}), std::vector<int16_t>(played, played + 6));
    EXPECT_EQ(2u, r.dryFrames);
    EXPECT_EQ(6u, PlatAudioStreamPosition(s));
    PlatAudioStreamStop(s);
    PlatAudioClockAdvance(3000);
    EXPECT_EQ(6u, PlatAudioStreamPosition(s)) << "a stopped stream's clock stands";
    PlatAudioStreamClose(s);
}

TEST_F(PlatAudio, CaptureDeliversTheRampByPeriods) {
    PlatAudioClockSetTest(true, 0);
    PlatAudioEndpointDesc mic = endpoint("mic", PLAT_AUDIO_CAPTURE);
    mic.source = PLAT_AUDIO_SOURCE_RAMP;
    ASSERT_TRUE(PlatAudioAddEndpoint(mic));
    const PlatAudioFormat pcm = {PLAT_AUDIO_PCM, 2, 48000, 16};
    PlatAudioStream* s = PlatAudioStreamOpen("mic", true, pcm, 4800);
    PlatAudioStreamStart(s);
    // 9 ms at 48000 Hz is 432 frames, short of the 480-frame period. The next millisecond
    // completes it.
    PlatAudioClockAdvance(9000);
    EXPECT_EQ(0u, PlatAudioStreamNextPacket(s)) << "less than a period";
    PlatAudioClockAdvance(1000);
    ASSERT_EQ(480u, PlatAudioStreamNextPacket(s));
    uint32_t frames = 0;
    const int16_t* p = (const int16_t*)PlatAudioStreamCaptureBuffer(s, &frames);
    ASSERT_EQ(480u, frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // Samples are interleaved, left then right. The left ramp climbs from -16384 and the right
        // is its negation: frame 479 holds -15905 and 15905.
        ASSERT_EQ((int16_t)(i - 16384), p[2 * i]);
        ASSERT_EQ((int16_t)(16384 - i), p[2 * i + 1]);
    }
    EXPECT_TRUE(PlatAudioStreamCaptureRelease(s, frames));
    EXPECT_EQ(0u, PlatAudioStreamNextPacket(s));
    PlatAudioStreamClose(s);
}

// The timer takes a plain function, so the callback leaves its results in globals. They outlive a
// test, hence the clearing before the timer is set.
std::atomic<int> s_ticks{0};
std::vector<uint64_t> s_tickTimes;
void onTick(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    s_tickTimes.push_back(PlatAudioClockNowUs());
    ++s_ticks;
}

TEST_F(PlatAudio, TimerTicksOnTheTestClock) {
    PlatAudioClockSetTest(true, 5000);
    s_ticks = 0;
    s_tickTimes.clear();
    const uint32_t a = timeSetEvent(3, 0, onTick, 0, PLAT_TIME_PERIODIC);
    ASSERT_NE(0u, a);
    EXPECT_EQ(3u, PlatWinMmLastPeriod());
    PlatAudioClockAdvance(10000);
    // The clock goes from 5000 to 15000 in one call, yet the callback reads 8000, 11000 and 14000:
    // the clock stands at each due time while that tick runs. The next tick would fall at 17000.
    EXPECT_EQ((std::vector<uint64_t>{8000, 11000, 14000}), s_tickTimes) << "each tick at its time, in full";
    EXPECT_EQ(0u, timeKillEvent(a));
    // The id is already dead, so a second kill reports an error instead of 0.
    EXPECT_EQ(97u, timeKillEvent(a));
    PlatAudioClockAdvance(10000);
    EXPECT_EQ(3, s_ticks.load());
    PlatWinMmRefuseTimers(true);
    EXPECT_EQ(0u, timeSetEvent(3, 0, onTick, 0, PLAT_TIME_PERIODIC));
    PlatWinMmRefuseTimers(false);
}

TEST_F(PlatAudio, DeviceCountsFollowActiveEndpoints) {
    PlatAudioAddEndpoint(endpoint("a", PLAT_AUDIO_RENDER));
    PlatAudioAddEndpoint(endpoint("b", PLAT_AUDIO_BOTH));
    PlatAudioEndpointDesc off = endpoint("c", PLAT_AUDIO_CAPTURE);
    off.active = false;
    PlatAudioAddEndpoint(off);
    // The endpoint that flows both ways counts on either side, and the inactive one on neither.
    // Removing "b" therefore lowers both counts.
    EXPECT_EQ(2u, waveOutGetNumDevs());
    EXPECT_EQ(1u, waveInGetNumDevs());
    PlatAudioRemoveEndpoint("b");
    EXPECT_EQ(1u, waveOutGetNumDevs());
    EXPECT_EQ(0u, waveInGetNumDevs());
}

TEST_F(PlatAudio, ComInitialisationsAreCountedPerThread) {
    EXPECT_EQ(PLAT_S_OK, CoInitialize(nullptr));
    // A repeated initialisation returns S_FALSE but still counts, so it needs its own
    // CoUninitialize.
    EXPECT_EQ(PLAT_S_FALSE, CoInitialize(nullptr));
    EXPECT_EQ(2, PlatComOpenInits());
    CoUninitialize();
    CoUninitialize();
    CoUninitialize(); // one too many: ignored
    EXPECT_EQ(0, PlatComOpenInits());
    void* object = nullptr;
    const PlatGuid unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(PLAT_REGDB_E_CLASSNOTREG, CoCreateInstance(unknown, nullptr, PLAT_CLSCTX_ALL, unknown, &object));
    EXPECT_EQ(nullptr, object);
}

// A looping header plays over and over from the device clock; the byte
// count starts where the test set it and wraps at 32 bits.
TEST_F(PlatAudio, WaveOutLoopsItsHeaderAndCountsBytes) {
    PlatWinMmReset();
    PlatAudioClockSetTest(true, 0);
    PlatAudioAddEndpoint(endpoint("out", PLAT_AUDIO_RENDER));
    unsigned char format[40];
    PlatWaveFormatWrite(PlatAudioFormat{PLAT_AUDIO_PCM, 1, 1000, 16}, format);
    // Four bytes short of the 32-bit wrap, so the seven frames played below carry the count past
    // zero.
    PlatWinMmSetStartBytes(0xFFFFFFFCu);
    PlatHWaveOut device = nullptr;
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutOpen(&device, 0, format, 0, 0, 0));
    int16_t data[3] = {7, 8, 9};
    PlatWaveHdr header = {};
    header.data = (char*)data;
    header.bufferLength = sizeof(data);
    // Both loop flags on one header make it repeat by itself. Its three frames last 3 ms, so 7 ms
    // plays it twice and then its first frame again.
    header.flags = PLAT_WHDR_BEGINLOOP | PLAT_WHDR_ENDLOOP;
    header.loops = 0xFFFFFFFFu;
    EXPECT_EQ(PLAT_WAVERR_UNPREPARED, waveOutWrite(device, &header, sizeof(header)));
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutPrepareHeader(device, &header, sizeof(header)));
    EXPECT_EQ(1, PlatWinMmPreparedHeaders());
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutWrite(device, &header, sizeof(header)));
    PlatAudioClockAdvance(7000);
    PlatMmTime time = {PLAT_TIME_BYTES, 0};
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutGetPosition(device, &time, sizeof(time)));
    EXPECT_EQ(10u, time.bytes) << "0xFFFFFFFC + 14 bytes, wrapped";
    const PlatAudioRecording r = PlatAudioSinkRecording("out");
    ASSERT_EQ(14u, r.bytes.size());
    const int16_t* played = (const int16_t*)r.bytes.data();
    EXPECT_EQ((std::vector<int16_t>{7, 8, 9, 7, 8, 9, 7}), std::vector<int16_t>(played, played + 7));
    // The header loops practically without end, so the reset must take it back from the device
    // before it can be unprepared. Closing comes last.
    EXPECT_EQ(PLAT_MMSYSERR_NOERROR, waveOutReset(device));
    EXPECT_EQ(PLAT_MMSYSERR_NOERROR, waveOutUnprepareHeader(device, &header, sizeof(header)));
    EXPECT_EQ(PLAT_MMSYSERR_NOERROR, waveOutClose(device));
    EXPECT_EQ(0, PlatWinMmPreparedHeaders());
    EXPECT_EQ(0, PlatWinMmOpenDevices());
    EXPECT_EQ(PLAT_MMSYSERR_INVALHANDLE, waveOutClose(device));
    PlatWinMmReset();
}

} // namespace

} // namespace PlatAudioTestLocal
