// Capture: an output's recording into a sound. A test capture device (a ring
// the test fills and a position it moves) stands behind the plug-in's record
// callbacks; the target is a software sample over test memory. Covered: the
// read from the mixer polling the capture, the ring's wrap, format conversion
// (unsigned 8-bit data among it), the sound's end with and without looping,
// positions outside the ring, resampling by whole blocks, and start and stop.
#include "Tests/External/Src/Tonal/TonalOutputFixture.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"

#include <new>
#include <vector>

namespace TonalCaptureTestLocal {

using namespace Tonal;

namespace {

// The test sets the ring, format and rate before recordStart, which hands them to the output;
// after that it moves only the position, in frames within the ring, between polls. The counters
// show which callbacks ran.
struct CaptureDevice {
    std::vector<unsigned char> ring;
    int format = TONAL_SOUND_FORMAT_PCM16;
    int rate = 48000;
    unsigned int position = 0; // samples written by the device
    int startResult = TONAL_OK;
    int starts = 0;
    int stops = 0;
    int unlocks = 0;
};

// Valid for the state that SetUp wires up: pluginData is cast without a check, so it has to point
// at a CaptureDevice.
CaptureDevice* deviceOf(OutputState* state) {
    return (CaptureDevice*)state->pluginData;
}

// Stands for a device that settles its own format: the output learns rate, format and ring size
// here, before any position is asked for.
int devRecordStart(OutputState* state, int, void*, bool) {
    CaptureDevice* d = deviceOf(state);
    // A preset failure returns before anything is counted or written, so a refused start leaves
    // the output's record fields as they were.
    if (d->startResult != TONAL_OK)
        return d->startResult;
    ++d->starts;
    state->output->m_recordRate = d->rate;
    state->output->m_recordFormat = d->format;
    // The length is in bytes, not frames: a ring of 400 stereo 16-bit frames reports 1600.
    state->output->m_recordBufferLength = (unsigned int)d->ring.size();
    return TONAL_OK;
}

int devRecordStop(OutputState* state) {
    ++deviceOf(state)->stops;
    return TONAL_OK;
}

int devRecordGetPosition(OutputState* state, unsigned int* position) {
    *position = deviceOf(state)->position;
    return TONAL_OK;
}

// The two-piece ring lock of the capture buffers.
int devRecordLock(OutputState* state, unsigned int offset, unsigned int length, void** p1, void** p2, unsigned int* l1,
                  unsigned int* l2) {
    // Offset and length are bytes. The second piece stays null and empty unless the request runs
    // past the ring's end.
    CaptureDevice* d = deviceOf(state);
    const unsigned int size = (unsigned int)d->ring.size();
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    // A request is cut to one lap, so the two pieces cannot overlap.
    if (length > size)
        length = size;
    // An offset equal to the size is refused as well, which also refuses any lock of an empty
    // ring. The pointers and lengths are already cleared by then.
    if (offset >= size)
        return TONAL_ERR_INVALID_PARAM;
    *p1 = d->ring.data() + offset;
    // With a ring of 1600 bytes, offset 1200 and length 600 give a first piece of 400 bytes at
    // 1200 and a second of 1200 + 600 - 1600 = 200 bytes from the start.
    if (offset + length > size) {
        *l1 = size - offset;
        *p2 = d->ring.data();
        *l2 = offset + length - size;
    } else {
        *l1 = length;
    }
    return TONAL_OK;
}

int devRecordUnlock(OutputState* state, void*, void*, unsigned int, unsigned int) {
    ++deviceOf(state)->unlocks;
    return TONAL_OK;
}

// Wires a bare output to the test callbacks, so the tests can call its record methods directly or
// reach them through mix(). Teardown compares pool memory with the figure taken in SetUp, which
// makes every test a leak check too.
class TonalCapture : public TonalOutputTest {
protected:
    void SetUp() override {
        TonalOutputTest::SetUp();
        makeSystem(256, 2, 48000, TONAL_SOUND_FORMAT_PCMFLOAT);
        // Built in place in pool memory, so TearDown gives it back with release() and not with
        // delete.
        m_output = new (TONAL_Memory_Calloc(sizeof(Output))) Output;
        m_output->m_system = m_system;
        m_output->m_state.pluginData = &m_device;
        OutputDescription& d = m_output->m_description;
        d.recordStart = devRecordStart;
        d.recordStop = devRecordStop;
        d.recordGetPosition = devRecordGetPosition;
        d.recordLock = devRecordLock;
        d.recordUnlock = devRecordUnlock;
        // Taken after the output is allocated, so the output counts on both sides of the
        // comparison. TearDown therefore has to compare before it releases the output.
        m_startBytes = g_memPool.m_currentBytes;
    }
    void TearDown() override {
        // Stopping comes first: a capture still running holds its own memory and a pointer to the
        // sound. Tests that have already stopped pass through here again.
        m_output->recordStop();
        if (m_sound)
            m_sound->release(true);
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes) << "the capture left memory behind";
        m_output->release();
        TonalOutputTest::TearDown();
    }

    // The target: `samples` frames of `channels` in `format` over test memory.
    SampleSoftware* sound(int format, int channels, unsigned int samples, float frequency = 48000.0f) {
        // One sound is remembered at a time, and its bytes share one buffer. A test that makes
        // several has to release each before asking for the next.
        m_sound = tonalTestSound(m_system, format, channels, samples, frequency, m_soundBytes);
        return m_sound;
    }
    // A capture ring of `frames` 16-bit stereo frames, frame i = (i, -i).
    void stereoRing(unsigned int frames) {
        m_device.format = TONAL_SOUND_FORMAT_PCM16;
        // Four bytes a frame: two channels of two bytes.
        m_device.ring.resize(frames * 4);
        int16_t* r = (int16_t*)m_device.ring.data();
        for (unsigned int i = 0; i < frames; ++i) {
            // Frames differ from one another and the channels have opposite signs, so a shifted,
            // repeated or swapped copy shows up in the comparison.
            r[2 * i] = (int16_t)i;
            r[2 * i + 1] = (int16_t) - (int)i;
        }
    }
    // Fits 16-bit stereo sounds, where frame f starts at value 2 * f.
    int16_t soundValue(unsigned int frame, int channel) const {
        return ((const int16_t*)m_soundBytes.data())[frame * 2 + channel];
    }
    // The mixed audio is thrown away; the call matters because a read from the mixer polls the
    // capture. The buffer holds 256 stereo float frames, the block size and channel count given to
    // makeSystem.
    int mixOnce() {
        std::vector<float> out(256 * 2);
        return m_output->mix(out.data(), 256);
    }

    CaptureDevice m_device;
    Output* m_output = nullptr;
    SampleSoftware* m_sound = nullptr;
    std::vector<unsigned char> m_soundBytes;
    int m_startBytes = 0;
};

} // namespace

TEST_F(TonalCapture, EachReadFromTheMixerMovesWhatArrivedIntoTheSound) {
    stereoRing(400);
    sound(TONAL_SOUND_FORMAT_PCM16, 2, 1000);
    ASSERT_EQ(TONAL_OK, m_output->recordStart(0, m_sound, false));
    EXPECT_EQ(1, m_device.starts);

    m_device.position = 100;
    ASSERT_EQ(TONAL_OK, mixOnce());
    EXPECT_EQ(100u, m_output->m_recordWritePosition);
    // The second read has 200 new frames, 100 to 299, and must append them. Checking all 300
    // afterwards shows neither a gap nor a repeat at the seam.
    m_device.position = 300;
    ASSERT_EQ(TONAL_OK, mixOnce());
    EXPECT_EQ(300u, m_output->m_recordWritePosition);
    for (unsigned int f = 0; f < 300; ++f) {
        ASSERT_EQ((int16_t)f, soundValue(f, 0)) << f;
        ASSERT_EQ((int16_t) - (int)f, soundValue(f, 1)) << f;
    }
    EXPECT_EQ(0, soundValue(300, 0)) << "nothing beyond what the device delivered";
    EXPECT_EQ(0, g_tonalLockRankViolations.load());
}

TEST_F(TonalCapture, CaptureRingWrapsAround) {
    stereoRing(400);
    sound(TONAL_SOUND_FORMAT_PCM16, 2, 1000);
    ASSERT_EQ(TONAL_OK, m_output->recordStart(0, m_sound, false));
    m_device.position = 300;
    ASSERT_EQ(TONAL_OK, m_output->capturePoll());
    m_device.position = 50; // the device went round the ring
    ASSERT_EQ(TONAL_OK, m_output->capturePoll());
    // From 300 the poll takes 100 frames to the ring's end and 50 from its start: 300 + 100 + 50 =
    // 450. The sound holds 1000 frames, so its own position does not wrap.
    EXPECT_EQ(450u, m_output->m_recordWritePosition);
    for (unsigned int f = 300; f < 450; ++f)
        ASSERT_EQ((int16_t)(f % 400), soundValue(f, 0)) << f;
    // The read position is a byte offset into the ring, while the write position counts frames of
    // the sound.
    EXPECT_EQ(50u * 4, m_output->m_recordReadPosition);
}

TEST_F(TonalCapture, PositionsOutsideTheRingBringNothing) {
    stereoRing(400);
    sound(TONAL_SOUND_FORMAT_PCM16, 2, 1000);
    ASSERT_EQ(TONAL_OK, m_output->recordStart(0, m_sound, false));
    // The poll still reports success, but neither position may move, so a later good position
    // carries on from the same place.
    m_device.position = 401;
    ASSERT_EQ(TONAL_OK, m_output->capturePoll());
    EXPECT_EQ(0u, m_output->m_recordWritePosition);
    EXPECT_EQ(0u, m_output->m_recordReadPosition);
}

TEST_F(TonalCapture, ConvertsIntoTheSoundsFormat) {
    struct Case {
        int captureFormat;
        std::vector<unsigned char> captured; // three mono values
        int soundFormat;
        std::vector<float> expected; // as read back from the sound
    };
    // Lays typed values out as the raw bytes a device would leave in its ring.
    auto bytesOf = [](const auto& values) {
        std::vector<unsigned char> b(sizeof(values[0]) * values.size());
        memcpy(b.data(), values.data(), b.size());
        return b;
    };
    const std::vector<int16_t> pcm16 = {16384, -32768, 32767};
    const std::vector<float> floats = {0.5f, -1.0f, 2.0f};
    // Unsigned 8-bit becomes (v - 128) * 256, so 255 gives 127 * 256 = 32512. 16-bit to float
    // divides by 32768, so 16384 gives 0.5. Float 2.0 is beyond full scale and is held at 32767.
    const Case cases[] = {
        // Capture devices deliver unsigned 8-bit data.
        {TONAL_SOUND_FORMAT_PCM8, {0, 128, 255}, TONAL_SOUND_FORMAT_PCM16, {-32768, 0, 32512}},
        {TONAL_SOUND_FORMAT_PCM16, bytesOf(pcm16), TONAL_SOUND_FORMAT_PCMFLOAT, {0.5f, -1.0f, 32767.0f / 32768.0f}},
        {TONAL_SOUND_FORMAT_PCMFLOAT, bytesOf(floats), TONAL_SOUND_FORMAT_PCM16, {16384, -32768, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capture " << c.captureFormat << " into " << c.soundFormat);
        m_device.format = c.captureFormat;
        m_device.ring = c.captured;
        m_device.position = 0;
        sound(c.soundFormat, 1, 3);
        ASSERT_EQ(TONAL_OK, m_output->recordStart(0, m_sound, false));
        // A full lap cannot be delivered in one step: the position would be back at 0 and look the
        // same as before any data came.
        m_device.position = 2; // two of the three values have arrived
        ASSERT_EQ(TONAL_OK, m_output->capturePoll());
        for (int i = 0; i < 2; ++i) {
            const float got = c.soundFormat == TONAL_SOUND_FORMAT_PCM16 ? ((int16_t*)m_soundBytes.data())[i]
                                                                        : ((float*)m_soundBytes.data())[i];
            // The expected values all fit a float exactly, so they are compared without a
            // tolerance.
            EXPECT_EQ(c.expected[i], got) << i;
        }
        // The third arrives once the device's position wraps to 0.
        m_device.position = 0;
        ASSERT_EQ(TONAL_OK, m_output->capturePoll());
        const float third = c.soundFormat == TONAL_SOUND_FORMAT_PCM16 ? ((int16_t*)m_soundBytes.data())[2]
                                                                      : ((float*)m_soundBytes.data())[2];
        EXPECT_EQ(c.expected[2], third);
        // The capture lets go of the sound before the sound is released; clearing m_sound then
        // keeps TearDown from releasing it twice.
        m_output->recordStop();
        m_sound->release(true);
        m_sound = nullptr;
    }
}

TEST_F(TonalCapture, AtTheSoundsEndALoopWrapsAndAnythingElseStops) {
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "loop" : "once");
        stereoRing(400);
        sound(TONAL_SOUND_FORMAT_PCM16, 2, 100);
        ASSERT_EQ(TONAL_OK, m_output->recordStart(0, m_sound, loop));
        // Ring frames 0 to 99 fill the sound and 50 are left over. Looping, they land on sound
        // frames 0 to 49, so the write position is 150 - 100 = 50 and frame 50 still holds the
        // first lap.
        m_device.position = 150;
        ASSERT_EQ(TONAL_OK, m_output->capturePoll());
        if (loop) {
            EXPECT_TRUE(m_output->m_recording);
            EXPECT_EQ(50u, m_output->m_recordWritePosition);
            EXPECT_EQ(100, soundValue(0, 0)) << "the second lap overwrites the start";
            EXPECT_EQ(149, soundValue(49, 0));
            EXPECT_EQ(50, soundValue(50, 0));
        } else {
            // The poll itself ends the recording and drops the 50 left over, while still returning
            // success. Sound frame 0 would read 100 had it wrapped.
            EXPECT_FALSE(m_output->m_recording);
            EXPECT_EQ(0, soundValue(0, 0));
            EXPECT_EQ(99, soundValue(99, 0));
            // Nothing more arrives once stopped.
            m_device.position = 300;
            ASSERT_EQ(TONAL_OK, m_output->capturePoll());
            EXPECT_EQ(0, soundValue(0, 0));
        }
        m_output->recordStop();
        m_sound->release(true);
        m_sound = nullptr;
    }
}

TEST_F(TonalCapture, ResamplingTakesWholeBlocksKeepingOneBack) {
    // Mono float at 48 kHz into a sound at 24 kHz: every second value.
    m_device.format = TONAL_SOUND_FORMAT_PCMFLOAT;
    m_device.rate = 48000;
    // Eight blocks of 256 frames, enough that the positions below stay within one lap.
    const unsigned int frames = 256 * 8;
    m_device.ring.resize(frames * sizeof(float));
    float* r = (float*)m_device.ring.data();
    // A straight ramp, so a value taken between two neighbours still lies on it and the result can
    // be worked out by hand.
    for (unsigned int i = 0; i < frames; ++i)
        r[i] = (float)i / 4096.0f;
    sound(TONAL_SOUND_FORMAT_PCMFLOAT, 1, 4096, 24000.0f);
    ASSERT_EQ(TONAL_OK, m_output->recordStart(0, m_sound, false));
    ASSERT_TRUE(m_output->m_recordResample);

    // 767 frames contain two whole blocks, yet nothing may be taken at this point.
    m_device.position = 2 * 256 + 255; // below three blocks
    ASSERT_EQ(TONAL_OK, m_output->capturePoll());
    EXPECT_EQ(0u, m_output->m_recordWritePosition);

    m_device.position = 5 * 256; // four blocks are taken
    ASSERT_EQ(TONAL_OK, m_output->capturePoll());
    // The four blocks are 1024 captured frames, which become 512 at half the rate. The fifth block
    // has arrived but is held back.
    EXPECT_EQ(4u * 256 / 2, m_output->m_recordWritePosition);
    EXPECT_LE(m_output->m_recordReadPosition, 5u * 256 * sizeof(float)) << "read beyond what the device delivered";
    const float* s = (const float*)m_soundBytes.data();
    for (unsigned int j = 0; j < 512; ++j)
        ASSERT_NEAR((float)(2 * j) / 4096.0f, s[j], 1e-6f) << j;
}

TEST_F(TonalCapture, StartRefusals) {
    sound(TONAL_SOUND_FORMAT_PCM16, 2, 100);
    stereoRing(100);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_output->recordStart(0, nullptr, false));

    // The device's own error has to reach the caller unchanged.
    m_device.startResult = TONAL_ERR_OUTPUT_INIT;
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, m_output->recordStart(0, m_sound, false));
    EXPECT_FALSE(m_output->m_recording);
    m_device.startResult = TONAL_OK;

    // A device format the engine cannot read: the device is stopped again.
    m_device.format = 7;
    EXPECT_EQ(TONAL_ERR_FORMAT, m_output->recordStart(0, m_sound, false));
    // Exactly one stop: the two refusals above never got a device started, so they must not stop
    // one.
    EXPECT_EQ(1, m_device.stops);
    EXPECT_FALSE(m_output->m_recording);
    m_device.format = TONAL_SOUND_FORMAT_PCM16;

    // A compressed sound cannot take captured PCM.
    m_sound->m_format = 8;
    EXPECT_EQ(TONAL_ERR_FORMAT, m_output->recordStart(0, m_sound, false));
    // Put back so that the last refusal can come only from the missing callback.
    m_sound->m_format = TONAL_SOUND_FORMAT_PCM16;

    m_output->m_description.recordStart = nullptr;
    EXPECT_EQ(TONAL_ERR_FORMAT, m_output->recordStart(0, m_sound, false));
    EXPECT_FALSE(m_output->m_recording);
}

TEST_F(TonalCapture, StopEndsTheCaptureAndTheDevice) {
    stereoRing(400);
    sound(TONAL_SOUND_FORMAT_PCM16, 2, 1000);
    // Taken with the sound already made, so the difference after the start is the capture's own
    // memory, and the stop has to return all of it at once.
    const int before = g_memPool.m_currentBytes;
    ASSERT_EQ(TONAL_OK, m_output->recordStart(0, m_sound, false));
    EXPECT_NE(before, g_memPool.m_currentBytes);
    ASSERT_EQ(TONAL_OK, m_output->recordStop());
    EXPECT_EQ(1, m_device.stops);
    EXPECT_EQ(nullptr, m_output->m_recordSound);
    EXPECT_EQ(before, g_memPool.m_currentBytes);
    m_device.position = 100;
    ASSERT_EQ(TONAL_OK, mixOnce());
    // Frame 1 is checked because ring frame 0 holds zeros and would look untouched even if it had
    // been copied.
    EXPECT_EQ(0, soundValue(1, 0)) << "a stopped capture writes nothing";
}

} // namespace TonalCaptureTestLocal
