// The WinMM output over the virtual wave-out devices: caps by test opens, the
// wave format records, init's refusals, the looping play buffer and what
// close leaves, and the play position across the device's 32-bit wrap.
#include "External/Src/Tonal/posix/src/tonal_output_winmm.h"
#include "Tests/External/Src/Tonal/TonalWasapiFixture.h"

#include "External/Src/Tonal/src/tonal_sample_software.h"

namespace TonalWinMmTestLocal {

using namespace Tonal;

namespace {

class TonalWinMm : public TonalDeviceTest {
protected:
    // Recording stops first because it writes into the sound, which can then be released. The leak
    // counts come last, once the base has taken the outputs down, so a device or header that close
    // forgot shows up in whichever test left it.
    void TearDown() override {
        for (Output* o : m_outputs)
            o->recordStop();
        if (m_sound)
            m_sound->release(true);
        TonalDeviceTest::TearDown();
        EXPECT_EQ(0, PlatWinMmOpenInDevices()) << "a wave-in device was left open";
        EXPECT_EQ(0, PlatWinMmOpenDevices()) << "a wave-out device was left open";
        EXPECT_EQ(0, PlatWinMmPreparedHeaders()) << "a header was left prepared";
    }

    // Only creates the system and the output. The tests add endpoints and arm refusals before they
    // call initOutput or start a recording. The defaults give a play buffer of 1024 x 10 = 10240
    // frames, 40960 bytes in 16-bit stereo.
    Output* winmm(unsigned int block = 1024, int blocks = 10, int format = TONAL_SOUND_FORMAT_PCM16, int channels = 2) {
        makeSystem(block, channels, 48000, format, blocks);
        return makeOutput(outputWinMMDescription());
    }

    // A capture endpoint whose source is the ramp (left r, right -r).
    void addMic() {
        PlatAudioEndpointDesc e = TonalEndpoint("Mic", PLAT_AUDIO_CAPTURE, 7);
        e.source = PLAT_AUDIO_SOURCE_RAMP;
        PlatAudioAddEndpoint(e);
    }

    SampleSoftware* sound(int channels, unsigned int samples) {
        // The samples live in m_soundBytes, which GeneratorSamplesArriveInOrder reads directly.
        // m_sound remembers one sound for TearDown to release, so call this once per test.
        m_sound = tonalTestSound(m_system, TONAL_SOUND_FORMAT_PCM16, channels, samples, 48000.0f, m_soundBytes);
        return m_sound;
    }

    unsigned int recordPosition(Output* o) {
        // Starts at a value no ring position can have, so a call that leaves it unwritten can't
        // pass for a match.
        unsigned int position = 0xFFFFFFFFu;
        o->m_description.recordGetPosition(&o->m_state, &position);
        return position;
    }

    SampleSoftware* m_sound = nullptr;
    std::vector<unsigned char> m_soundBytes;
    CounterInfo m_ramp;
};

TEST_F(TonalWinMm, CapsCountTheFormatsThatOpen) {
    Output* o = winmm();
    const PlatAudioEndpointDesc e = addRender(1);
    unsigned int caps = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverCaps(&o->m_state, 0, &caps));
    // Six bits are set, one for each format whose test open succeeded.
    EXPECT_EQ(0xFCu, caps) << "all six";
    const PlatAudioFormat only = {PLAT_AUDIO_PCM, 2, 44100, 16};
    // With the device cut down to a single format, a single bit of the caps must remain.
    PlatWinMmSetOutFormats(e.id.c_str(), &only, 1);
    caps = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverCaps(&o->m_state, 0, &caps));
    EXPECT_EQ(0x10u, caps);
    EXPECT_EQ(0, PlatWinMmOpenDevices()) << "every test open is closed again";
}

TEST_F(TonalWinMm, DriverNamesAndCount) {
    Output* o = winmm();
    addRender(1);
    addRender(2, false);
    int count = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count));
    EXPECT_EQ(2, count);
    char name[8];
    memset(name, '#', sizeof(name));
    // With length 4 the name fills all four bytes and gets no terminator; the untouched # marks
    // prove that nothing was written past them. Callers can't treat such a cut name as a C string.
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverName(&o->m_state, 1, name, 4));
    EXPECT_EQ(0, memcmp("Rend####", name, 8)) << "at most length characters";
}

TEST_F(TonalWinMm, WaveFormatRecords) {
    const unsigned char pcm16Stereo[18] = {0x01, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00,
                                           0xEE, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00};
    const unsigned char floatStereo[40] = {0xFE, 0xFF, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0xDC,
                                           0x05, 0x00, 0x08, 0x00, 0x20, 0x00, 0x16, 0x00, 0x20, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const struct {
        int format, channels;
        int bytes;
        unsigned tag, subFormat;
        const unsigned char* golden;
    } cases[] = {
        {TONAL_SOUND_FORMAT_PCM16, 2, 18, 1, 0, pcm16Stereo},
        {TONAL_SOUND_FORMAT_PCM8, 2, 18, 1, 0, nullptr},
        {TONAL_SOUND_FORMAT_PCM16, 6, 40, 0xFFFE, 1, nullptr},
        {TONAL_SOUND_FORMAT_PCM24, 2, 40, 0xFFFE, 1, nullptr},
        {TONAL_SOUND_FORMAT_PCMFLOAT, 2, 40, 0xFFFE, 3, floatStereo},
    };
    // 8 and 16-bit stereo use the 18-byte record. More than two channels, 24 bits or float need
    // the 40-byte extensible one, where the tag is 0xFFFE and the sub-format tells PCM (1) from
    // float (3).
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + ", " + std::to_string(c.channels) + " channels");
        Output* o = winmm(1024, 10, c.format, c.channels);
        addRender(1);
        ASSERT_EQ(TONAL_OK, initOutput(o));
        unsigned char record[40];
        int bytes = 0;
        PlatWinMmLastOpenFormat(record, &bytes);
        ASSERT_EQ(c.bytes, bytes);
        EXPECT_EQ(c.tag, (unsigned)(record[0] | record[1] << 8));
        // The fields checked here lie past the short record or mean something only in the long
        // one, so they are compared for 40 bytes only.
        if (c.bytes == 40) {
            EXPECT_EQ(22, record[16]) << "extension size";
            EXPECT_EQ(record[14], record[18]) << "valid bits";
            EXPECT_EQ(c.subFormat, record[24]);
        }
        if (c.golden) {
            EXPECT_EQ(0, memcmp(c.golden, record, (size_t)c.bytes));
        }
        // Each case needs a system with its own format and channel count, so the current one is
        // replaced before the next round.
        restart();
    }
}

TEST_F(TonalWinMm, InitRefusals) {
    const struct {
        PlatWinMmCall call;
        uint32_t refusal;
        int want;
    } cases[] = {
        {PLAT_WINMM_OPEN, PLAT_WAVERR_BADFORMAT, TONAL_ERR_FORMAT},
        {PLAT_WINMM_OPEN, PLAT_MMSYSERR_ALLOCATED, TONAL_ERR_OUTPUT_ALLOCATED},
        {PLAT_WINMM_OPEN, PLAT_MMSYSERR_ERROR, TONAL_ERR_OUTPUT_INIT},
        {PLAT_WINMM_PREPARE, PLAT_MMSYSERR_NOMEM, TONAL_ERR_OUTPUT_CREATE_BUFFER},
    };
    for (const auto& c : cases) {
        Output* o = winmm();
        addRender(1);
        // Armed after the endpoint is added and before init, so the refusal hits init's own call.
        // The output has to translate the device's code, and a failed prepare counts as a buffer
        // error, unlike a failed open.
        PlatWinMmFail(c.call, c.refusal);
        EXPECT_EQ(c.want, initOutput(o)) << "refusal " << c.refusal;
        // Clears the armed refusal before the next case; the prepare case is reached only if
        // opening works again.
        PlatWinMmReset();
        restart();
    }
}

TEST_F(TonalWinMm, OneLoopingHeaderOverTheWholeBuffer) {
    useTestClock();
    Output* o = winmm(1024, 10);
    addRender(1);
    ASSERT_EQ(TONAL_OK, initOutput(o));
    EXPECT_EQ(1, PlatWinMmPreparedHeaders());
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    // The length asked for is larger than the buffer, and lock cuts it to the whole buffer: 1024 x
    // 10 frames x 4 bytes = 40960 bytes over the two parts.
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 0, 0xFFFFFFFFu, &p1, &p2, &l1, &l2));
    EXPECT_EQ(1024u * 10 * 4, l1 + l2) << "block length x block count samples";
    const unsigned char* buffer = (const unsigned char*)p1;
    for (unsigned int i = 0; i < l1; ++i)
        ASSERT_EQ(0, buffer[i]) << "the play buffer starts cleared";
    // A refused write must surface as a driver error from start, and stop and close must still
    // succeed on the output that never played.
    PlatWinMmFail(PLAT_WINMM_WRITE, PLAT_MMSYSERR_ERROR);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, o->m_description.start(&o->m_state));
    PlatWinMmFail(PLAT_WINMM_WRITE, 0);
    ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
    ASSERT_EQ(TONAL_OK, o->m_description.close(&o->m_state));
    EXPECT_EQ(0, PlatWinMmPreparedHeaders());
    EXPECT_EQ(0, PlatWinMmOpenDevices());
    // Close has to be repeatable: the header and the device are already gone by now.
    EXPECT_EQ(TONAL_OK, o->m_description.close(&o->m_state)) << "a second close";
}

// 1,024 x 10 blocks of 48 kHz 16-bit stereo with the device's byte count
// started 128 ms before its 32-bit wrap (at a whole number of play buffers,
// so the count and the device's place in the buffer agree): the position
// moves on by exactly the frames played across the wrap.
TEST_F(TonalWinMm, PositionRunsOnAcrossTheByteCountsWrap) {
    useTestClock();
    const uint32_t bufferBytes = 1024 * 10 * 4;
    // 2^32 mod 40960 is 24576, so the count starts at 4294942720, a whole number of buffers. The
    // 24576 bytes left are 6144 frames, or 128 ms at 48 kHz.
    const uint32_t start = (uint32_t)(0x100000000ull - 0x100000000ull % bufferBytes);
    ASSERT_EQ(24576u, (uint32_t)(0x100000000ull - start)) << "128 ms before the wrap";
    // Set before initOutput, which opens the device that takes this starting count.
    PlatWinMmSetStartBytes(start);
    Output* o = winmm(1024, 10);
    const PlatAudioEndpointDesc e = addRender(1);
    ASSERT_EQ(TONAL_OK, initOutput(o));
    PlatHWaveOut device = nullptr;
    ASSERT_EQ(TONAL_OK, o->m_description.getHandle(&o->m_state, (void**)&device));
    // The test's own header, separate from the one the output prepared. It covers the same memory,
    // obtained through lock, so the device's loop has the length that getPosition works with.
    PlatWaveHdr header;
    memset(&header, 0, sizeof(header));
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 0, bufferBytes, &p1, &p2, &l1, &l2));
    // Play the buffer without the mixer thread: the test reads the position.
    header.data = (char*)p1;
    header.bufferLength = bufferBytes;
    // Both flags on one header make that buffer the whole loop, repeated for as many passes as
    // loops says.
    header.flags = PLAT_WHDR_BEGINLOOP | PLAT_WHDR_ENDLOOP;
    header.loops = 0xFFFFFFFFu;
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutPrepareHeader(device, &header, sizeof(header)));
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutWrite(device, &header, sizeof(header)));
    unsigned int position = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.getPosition(&o->m_state, &position));
    EXPECT_EQ(0u, position);
    // Kept in 64 bits, so the expected value has no wrap of its own. The device's count wraps
    // during step 13 (6240 frames, past 6144), and the position first returns to the start of the
    // buffer in step 22: 10560 mod 10240 = 320.
    uint64_t frames = 0;
    for (int step = 0; step < 40; ++step) { // 400 ms: across the wrap
        PlatAudioClockAdvance(10000);
        frames += 480;
        ASSERT_EQ(TONAL_OK, o->m_description.getPosition(&o->m_state, &position));
        ASSERT_EQ((unsigned int)(frames % 10240), position) << "after " << (step + 1) * 10 << " ms";
    }
    // WinMM won't unprepare a header that is still queued, so the reset has to come first. The
    // header is a local and must not stay with the device after the test returns.
    waveOutReset(device);
    waveOutUnprepareHeader(device, &header, sizeof(header));
    (void)e;
}

// Frame n of the mix is the 16-bit value (n mod 32768) - 16384 in both
// channels: exact through the conversion, so a skipped block shows at once.
int rampRead(DSPState* state, float*, float* out, unsigned int length, int, int channels) {
    // The counter lives in the unit's user data and carries on from one call to the next, moving
    // once per frame, not per channel. Frame 0 gives -16384 / 32768 = -0.5, and steps of 1/32768
    // are exact in a float.
    CounterInfo* c = (CounterInfo*)state->instance->m_description.userData;
    for (unsigned int f = 0; f < length; ++f, ++c->frame)
        for (int ch = 0; ch < channels; ++ch)
            out[f * channels + ch] = (float)((int)(c->frame % 32768) - 16384) / 32768.0f;
    return TONAL_OK;
}

// The same start 128 ms before the wrap, with the mixer thread running: each
// step moves the clock by one block and waits for that block to be mixed.
// The passes across the wrap fill exactly the blocks that elapsed: after its
// first loop of silence the device plays the ramp unbroken.
TEST_F(TonalWinMm, TheMixRunsOnUnbrokenAcrossTheWrap) {
    useTestClock();
    const uint32_t bufferBytes = 1024 * 10 * 4;
    PlatWinMmSetStartBytes((uint32_t)(0x100000000ull - 0x100000000ull % bufferBytes));
    Output* o = winmm(1024, 10);
    // The counter is a fixture member because the mixer thread goes on using it until teardown.
    // The unit is connected before start, so the first mixed block begins at ramp frame 0.
    DSPI* g = makeUnit("ramp", TONAL_DSP_CATEGORY_FILTER, rampRead, &m_ramp);
    ASSERT_EQ(TONAL_OK, m_soundCard->connect(g, true, nullptr, nullptr, true));
    const PlatAudioEndpointDesc e = addRender(1);
    ASSERT_EQ(TONAL_OK, initOutput(o));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    const uint64_t blocks = 30; // the wrap comes after 6
    for (uint64_t k = 1; k <= blocks; ++k) {
        // Moves to an absolute target, so rounding never adds up over the blocks. The division
        // rounds up to make sure the block has fully elapsed: block 1 ends at 21333.3 us and the
        // clock goes to 21334; block 2 goes to 42667, a step of 21333.
        PlatAudioClockAdvance(1000000 + (k * 1024 * 1000000 + 47999) / 48000 - PlatAudioClockNowUs());
        // The wait accepts more than the target so that it ends even if the mixer overshoots; the
        // exact comparison after it then catches a pass that mixed too much.
        ASSERT_TRUE(TonalEventually([&] { return m_system->m_mixedSamples >= k * 1024; })) << "block " << k;
        ASSERT_EQ(k * 1024, m_system->m_mixedSamples) << "only the blocks that elapsed, after block " << k;
    }
    const PlatAudioRecording r = PlatAudioSinkRecording(e.id);
    ASSERT_EQ(blocks * 1024 * 4, r.bytes.size());
    const int16_t* played = (const int16_t*)r.bytes.data();
    // The device plays the cleared buffer once before it reaches mixed blocks: 10 x 1024 frames x
    // 2 channels = 20480 zero samples.
    for (size_t i = 0; i < 10 * 1024 * 2; ++i)
        ASSERT_EQ(0, played[i]) << "sample " << i << " of the first loop";
    // 20 blocks are 20480 frames, fewer than the ramp's 32768, so no value occurs twice and a
    // lost, repeated or misplaced block can't go unnoticed.
    for (size_t f = 0; f < (blocks - 10) * 1024; ++f) {
        const int16_t want = (int16_t)((int)(f % 32768) - 16384);
        ASSERT_EQ(want, played[(10 * 1024 + f) * 2]) << "frame " << f;
        ASSERT_EQ(want, played[(10 * 1024 + f) * 2 + 1]) << "frame " << f;
    }
}

// ---- recording ----------------------------------------------------------------------------

// 48 kHz stereo 16-bit: 960-byte buffers (240 samples), a ring of 24,000
// samples, 99 buffers with the driver; after k buffers the position is
// (k mod 100) x 240.
TEST_F(TonalWinMm, RecordingRecyclesItsBuffers) {
    useTestClock();
    Output* o = winmm();
    addMic();
    ASSERT_EQ(TONAL_OK, o->recordStart(0, sound(2, 48000), true));
    // 24000 samples x 4 bytes = 96000 bytes, which holds 100 buffers of 960. One fewer is with the
    // driver.
    EXPECT_EQ(24000u * 4, o->m_recordBufferLength);
    EXPECT_EQ(99, PlatWinMmQueuedInBuffers());
    EXPECT_EQ(99, PlatWinMmPreparedHeaders());
    // 5 ms is 240 samples, one buffer. Going to 103 takes the position through the end of the ring
    // (buffer 100 gives 0, buffer 103 gives 720) and past the 99 buffers first queued, so the last
    // ones need buffers that were handed back.
    for (unsigned int k = 1; k <= 103; ++k) {
        PlatAudioClockAdvance(5000);
        ASSERT_TRUE(TonalEventually([&] { return recordPosition(o) == k % 100 * 240; })) << "after buffer " << k;
    }
    // Waits rather than compares at once, because a finished buffer is queued again shortly after
    // the position moves.
    EXPECT_TRUE(TonalEventually([] { return PlatWinMmQueuedInBuffers() == 99; }));
    EXPECT_EQ(99, PlatWinMmPreparedHeaders());
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 1, l2 = 1;
    // Offset 96000 is one past the last byte of the ring. The lengths start at 1 to show that a
    // refused lock clears its results.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.recordLock(&o->m_state, 96000, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l1 + l2);
    // Starts 8 bytes before the end: the first part takes those 8 and the second takes the other
    // 12 from the start of the ring.
    ASSERT_EQ(TONAL_OK, o->m_description.recordLock(&o->m_state, 96000 - 8, 20, &p1, &p2, &l1, &l2));
    EXPECT_EQ(8u, l1);
    EXPECT_EQ(12u, l2);
    ASSERT_EQ(TONAL_OK, o->recordStop());
    EXPECT_EQ(0, PlatWinMmPreparedHeaders());
    EXPECT_EQ(0, PlatWinMmOpenInDevices());
}

TEST_F(TonalWinMm, RecordingRefusals) {
    const struct {
        PlatWinMmCall call;
        uint32_t refusal;
        int want;
    } cases[] = {
        {PLAT_WINMM_IN_OPEN, PLAT_MMSYSERR_ALLOCATED, TONAL_ERR_OUTPUT_ALLOCATED},
        {PLAT_WINMM_IN_OPEN, PLAT_WAVERR_BADFORMAT, TONAL_ERR_OUTPUT_FORMAT},
        {PLAT_WINMM_IN_OPEN, PLAT_MMSYSERR_ERROR, TONAL_ERR_OUTPUT_CREATE_BUFFER},
        {PLAT_WINMM_IN_ADD, PLAT_MMSYSERR_ERROR, TONAL_ERR_OUTPUT_CREATE_BUFFER},
        {PLAT_WINMM_IN_START, PLAT_MMSYSERR_ERROR, TONAL_ERR_RECORD},
    };
    Output* o = winmm();
    addMic();
    const OutputDescription& d = o->m_description;
    // Calls the description directly, so the checks see the driver's own results and not those of
    // the base's recordStart.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordStart(&o->m_state, 0, nullptr, true));
    SampleSoftware* s = sound(2, 4800);
    for (const auto& c : cases) {
        // One output serves all the cases, so every refusal has to undo what was already opened or
        // prepared; otherwise the next case, or the counts below, would show the leftovers.
        PlatWinMmFail(c.call, c.refusal);
        EXPECT_EQ(c.want, d.recordStart(&o->m_state, 0, s, true)) << "refusal " << c.refusal << " of " << c.call;
        PlatWinMmFail(c.call, 0);
        EXPECT_EQ(0, PlatWinMmOpenInDevices());
        EXPECT_EQ(0, PlatWinMmPreparedHeaders());
    }
    // A sound of no length is refused too. The length is put back for the rest of the test and for
    // the release in TearDown.
    s->m_length = 0;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordStart(&o->m_state, 0, s, true));
    s->m_length = 4800;
    char name[8];
    memset(name, '#', sizeof(name));
    // Length 3 gives two characters and a terminator, unlike getDriverName, which may fill the
    // whole length.
    ASSERT_EQ(TONAL_OK, d.recordGetDriverInfo(&o->m_state, 0, name, 3, nullptr));
    EXPECT_EQ(0, memcmp("Mi\0#", name, 4)) << "at most length - 1 characters";
}

// The ramp recorded through the base's capture path lands in the sound in order.
TEST_F(TonalWinMm, GeneratorSamplesArriveInOrder) {
    useTestClock();
    Output* o = winmm();
    addMic();
    ASSERT_EQ(TONAL_OK, o->recordStart(0, sound(2, 48000), true));
    std::vector<float> out(480 * 2);
    for (unsigned int k = 1; k <= 60; ++k) {
        PlatAudioClockAdvance(5000);
        // The buffer must have reached the ring before mix, which copies what was captured into
        // the sound. With 60 buffers k stays below 100, so the position is simply k x 240 and the
        // ring never wraps.
        ASSERT_TRUE(TonalEventually([&] { return recordPosition(o) == k % 100 * 240; })) << "after buffer " << k;
        ASSERT_EQ(TONAL_OK, o->mix(out.data(), 240));
    }
    const int16_t* v = (const int16_t*)m_soundBytes.data();
    // Guards the loop below against passing on too few frames. 60 x 240 = 14400 samples were
    // captured, well within the sound's 48000, so nothing is overwritten.
    ASSERT_GT(o->m_recordWritePosition, 10000u);
    for (unsigned int i = 0; i < o->m_recordWritePosition; ++i) {
        // Frame i sits at 2i (left) and 2i + 1 (right), with the right channel the negated left:
        // frame 0 is -16384 and 16384.
        ASSERT_EQ((int16_t)((int)(i % 32768) - 16384), v[2 * i]) << "frame " << i;
        ASSERT_EQ((int16_t)(16384 - (int)(i % 32768)), v[2 * i + 1]) << "frame " << i;
    }
}

} // namespace

} // namespace TonalWinMmTestLocal
