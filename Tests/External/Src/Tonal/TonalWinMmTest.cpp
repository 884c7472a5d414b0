// The WinMM output over the virtual wave-out devices: caps by test opens, the
// wave format records, init's refusals, the looping play buffer and what
// close leaves, and the play position across the device's 32-bit wrap.
#include "External/Src/Tonal/posix/src/tonal_output_winmm.h"
#include "Tests/External/Src/Tonal/TonalWasapiFixture.h"

using namespace Tonal;

namespace {

class TonalWinMm : public TonalDeviceTest {
protected:
    void TearDown() override {
        TonalDeviceTest::TearDown();
        EXPECT_EQ(0, PlatWinMmOpenDevices()) << "a wave-out device was left open";
        EXPECT_EQ(0, PlatWinMmPreparedHeaders()) << "a header was left prepared";
    }

    Output* winmm(unsigned int block = 1024, int blocks = 10, int format = TONAL_SOUND_FORMAT_PCM16, int channels = 2) {
        makeSystem(block, channels, 48000, format, blocks);
        return makeOutput(outputWinMMDescription());
    }
};

TEST_F(TonalWinMm, CapsCountTheFormatsThatOpen) {
    Output* o = winmm();
    const PlatAudioEndpointDesc e = addRender(1);
    unsigned int caps = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverCaps(&o->m_state, 0, &caps));
    EXPECT_EQ(0xFCu, caps) << "all six";
    const PlatAudioFormat only = {PLAT_AUDIO_PCM, 2, 44100, 16};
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
        if (c.bytes == 40) {
            EXPECT_EQ(22, record[16]) << "extension size";
            EXPECT_EQ(record[14], record[18]) << "valid bits";
            EXPECT_EQ(c.subFormat, record[24]);
        }
        if (c.golden) {
            EXPECT_EQ(0, memcmp(c.golden, record, (size_t)c.bytes));
        }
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
        PlatWinMmFail(c.call, c.refusal);
        EXPECT_EQ(c.want, initOutput(o)) << "refusal " << c.refusal;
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
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 0, 0xFFFFFFFFu, &p1, &p2, &l1, &l2));
    EXPECT_EQ(1024u * 10 * 4, l1 + l2) << "block length x block count samples";
    const unsigned char* buffer = (const unsigned char*)p1;
    for (unsigned int i = 0; i < l1; ++i)
        ASSERT_EQ(0, buffer[i]) << "the play buffer starts cleared";
    PlatWinMmFail(PLAT_WINMM_WRITE, PLAT_MMSYSERR_ERROR);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, o->m_description.start(&o->m_state));
    PlatWinMmFail(PLAT_WINMM_WRITE, 0);
    ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
    ASSERT_EQ(TONAL_OK, o->m_description.close(&o->m_state));
    EXPECT_EQ(0, PlatWinMmPreparedHeaders());
    EXPECT_EQ(0, PlatWinMmOpenDevices());
    EXPECT_EQ(TONAL_OK, o->m_description.close(&o->m_state)) << "a second close";
}

// 1,024 x 10 blocks of 48 kHz 16-bit stereo with the device's byte count
// started 128 ms before its 32-bit wrap (at a whole number of play buffers,
// so the count and the device's place in the buffer agree): the position
// moves on by exactly the frames played across the wrap.
TEST_F(TonalWinMm, PositionRunsOnAcrossTheByteCountsWrap) {
    useTestClock();
    const uint32_t bufferBytes = 1024 * 10 * 4;
    const uint32_t start = (uint32_t)(0x100000000ull - 0x100000000ull % bufferBytes);
    ASSERT_EQ(24576u, (uint32_t)(0x100000000ull - start)) << "128 ms before the wrap";
    PlatWinMmSetStartBytes(start);
    Output* o = winmm(1024, 10);
    const PlatAudioEndpointDesc e = addRender(1);
    ASSERT_EQ(TONAL_OK, initOutput(o));
    PlatHWaveOut device = nullptr;
    ASSERT_EQ(TONAL_OK, o->m_description.getHandle(&o->m_state, (void**)&device));
    PlatWaveHdr header;
    memset(&header, 0, sizeof(header));
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 0, bufferBytes, &p1, &p2, &l1, &l2));
    // Play the buffer without the mixer thread: the test reads the position.
    header.data = (char*)p1;
    header.bufferLength = bufferBytes;
    header.flags = PLAT_WHDR_BEGINLOOP | PLAT_WHDR_ENDLOOP;
    header.loops = 0xFFFFFFFFu;
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutPrepareHeader(device, &header, sizeof(header)));
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutWrite(device, &header, sizeof(header)));
    unsigned int position = 0;
    ASSERT_EQ(TONAL_OK, o->m_description.getPosition(&o->m_state, &position));
    EXPECT_EQ(0u, position);
    uint64_t frames = 0;
    for (int step = 0; step < 40; ++step) { // 400 ms: across the wrap
        PlatAudioClockAdvance(10000);
        frames += 480;
        ASSERT_EQ(TONAL_OK, o->m_description.getPosition(&o->m_state, &position));
        ASSERT_EQ((unsigned int)(frames % 10240), position) << "after " << (step + 1) * 10 << " ms";
    }
    waveOutReset(device);
    waveOutUnprepareHeader(device, &header, sizeof(header));
    (void)e;
}

} // namespace
