// Output objects: the read from the mixer, free channels, the soundcard unit's
// conversion, the emulated output, the polled output's period, mixing pass and
// wake mode, and the no-sound outputs.
#include "Tests/External/Src/Tonal/TonalOutputFixture.h"

#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_dsp_wavetable.h"
#include "External/Src/Tonal/src/tonal_output_emulated.h"
#include "External/Src/Tonal/src/tonal_output_nosound.h"
#include "External/Src/Tonal/src/tonal_output_nosound_nrt.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_output_wavwriter_nrt.h"

#include <new>
#include <vector>

namespace TonalOutputTestLocal {

using namespace Tonal;

namespace {

// A device of `blocks` blocks whose play position the test sets; it records
// every lock.
struct FakeDevice {
    // Counted in frames, not bytes: with 16-frame blocks, 37 lies in block 2.
    unsigned int position = 0;
    // Each test sizes this before the first lock, because fakeLock takes offsets modulo its size
    // and an empty buffer would divide by zero.
    std::vector<unsigned char> buffer;
    std::vector<std::pair<unsigned int, unsigned int>> locks; // offset, length
    int unlocks = 0;
};
// The callbacks receive an OutputState and no device, so they reach it here. It points at a local
// of the running test, which must set it before the first pass.
FakeDevice* s_device;

int fakePosition(OutputState*, unsigned int* position) {
    *position = s_device->position;
    return TONAL_OK;
}
// Records the offset as the caller gave it, before the modulo, so a test sees the caller's own
// wrapping. The whole length comes back as one part with no check against the buffer's end, so the
// buffer has to be larger than the ring under test.
int fakeLock(OutputState*, unsigned int offset, unsigned int length, void** p1, void** p2, unsigned int* l1,
             unsigned int* l2) {
    s_device->locks.push_back({offset, length});
    *p1 = s_device->buffer.data() + offset % s_device->buffer.size();
    *p2 = nullptr;
    *l1 = length;
    *l2 = 0;
    return TONAL_OK;
}
// Counted so that a test can check that the locks were paired with unlocks.
int fakeUnlock(OutputState*, void*, void*, unsigned int, unsigned int) {
    ++s_device->unlocks;
    return TONAL_OK;
}

OutputDescription fakeDescription() {
    OutputDescription d;
    // Callbacks not set below stay null. TearDown tests stop and close before calling them, but
    // initOutput calls init unchecked, so the tests on this description do without initOutput.
    memset(&d, 0, sizeof(d));
    d.name = "TONAL test device";
    // The tests below cast the factory's result to OutputPolled with no check, which holds only
    // while this description yields the polled object.
    d.polled = 1;
    d.getPosition = fakePosition;
    d.lock = fakeLock;
    d.unlock = fakeUnlock;
    d.outputType = TONAL_OUTPUTTYPE_DSOUND;
    return d;
}

} // namespace

class TonalOutputs : public TonalOutputTest {
protected:
    void SetUp() override {
        TonalOutputTest::SetUp();
        // The numbers in the tests follow from these: a block is 16 frames x 2 channels x 4 bytes
        // = 128 bytes and lasts a third of a millisecond, and the ring of 4 blocks is 64 frames or
        // 512 bytes.
        makeSystem(16, 2, 48000, TONAL_SOUND_FORMAT_PCMFLOAT, 4);
    }
};

TEST_F(TonalOutputs, FactoryBuildsThePolledObjectForPolledDescriptions) {
    Output* polled = makeOutput(outputNoSoundDescription());
    Output* nrt = makeOutput(outputNoSoundNRTDescription());
    Output* wav = makeOutput(outputWavWriterDescription());
    EXPECT_NE(nullptr, dynamic_cast<OutputPolled*>(polled));
    EXPECT_EQ(nullptr, dynamic_cast<OutputPolled*>(nrt));
    EXPECT_EQ(nullptr, dynamic_cast<OutputPolled*>(wav));
    EXPECT_STREQ("TONAL NoSound Output", polled->m_description.name);
    EXPECT_EQ(TONAL_OUTPUTTYPE_NOSOUND, polled->m_description.outputType);
    EXPECT_EQ(TONAL_OUTPUTTYPE_NOSOUND_NRT, nrt->m_description.outputType);
    EXPECT_EQ(TONAL_OUTPUTTYPE_WAVWRITER_NRT, wav->m_description.outputType);
    EXPECT_STREQ("TONAL WavWriter Output - Non real-time", wav->m_description.name);
    EXPECT_STREQ("TONAL NoSound Output - Non real-time", nrt->m_description.name);
    for (Output* o : {polled, nrt, wav}) {
        EXPECT_EQ(0x10100u, o->m_description.version);
        // The description's callbacks are handed the state alone, so this back pointer is what
        // leads from the state to its object.
        EXPECT_EQ(o, o->m_state.output);
        EXPECT_EQ(m_system, o->m_system);
        unsigned int caps = 0x1;
        EXPECT_EQ(TONAL_OK, o->m_description.getDriverCaps(&o->m_state, 0, &caps));
        EXPECT_EQ(0xFDu, caps);
        int count = 0;
        EXPECT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count));
        EXPECT_EQ(1, count);
    }
    // Room for seven characters and the terminator.
    char name[8];
    wav->m_description.getDriverName(&wav->m_state, 0, name, sizeof(name));
    EXPECT_STREQ("tonalou", name); // cut to the buffer
    char full[64];
    nrt->m_description.getDriverName(&nrt->m_state, 0, full, sizeof(full));
    EXPECT_STREQ("NoSound Driver", full);
    // The software output answers 16 sample channels for every sound.
    const OutputDescription* software = outputSoftwareDescription();
    EXPECT_STREQ("TONAL Software Output", software->name);
    EXPECT_EQ(TONAL_OUTPUTTYPE_SOFTWARE, software->outputType);
    // The null state is fine only as long as this callback does not read through it.
    EXPECT_EQ(16, software->maxSampleChannels(nullptr, 0, 2));
}

TEST_F(TonalOutputs, ReadFromMixerRefusesAndCountsTime) {
    Output* o = makeOutput(outputNoSoundNRTDescription());
    std::vector<float> buffer(64 * 2);
    // Three refusals: no buffer, no length, and no unit at the head of the network. The sample
    // count checked afterwards shows that a refused read adds nothing.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_state.readFromMixer(&o->m_state, nullptr, 16));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_state.readFromMixer(&o->m_state, buffer.data(), 0));
    m_system->m_soundCardUnit = nullptr;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_state.readFromMixer(&o->m_state, buffer.data(), 16));
    m_system->m_soundCardUnit = m_soundCard;
    EXPECT_EQ(0u, m_system->m_mixedSamples);

    float value = 0.25f;
    // The unit keeps the address of `value`, so the variable has to live through the last read
    // below.
    DSPI* g = makeUnit("constant", TONAL_DSP_CATEGORY_FILTER, constantRead, &value);
    ASSERT_EQ(TONAL_OK, m_soundCard->connect(g, true, nullptr, nullptr, true));
    // Whatever the length, one DSP block of time (16 / 48000 s) per read.
    const uint64_t step = (uint64_t)(16.0 / 48000.0 * 1000.0 * 4294967296.0);
    // 5 frames are less than one block, 40 are two and a half, and 64 fill the buffer to its end.
    // The counters run on from read to read, so both are compared with their values just before
    // the call.
    for (unsigned int n : {5u, 40u, 64u}) {
        const uint64_t samples = m_system->m_mixedSamples, time = outputMixedTime();
        std::fill(buffer.begin(), buffer.end(), -1.0f);
        ASSERT_EQ(TONAL_OK, o->m_state.readFromMixer(&o->m_state, buffer.data(), n));
        EXPECT_EQ(samples + n, m_system->m_mixedSamples);
        // Time is in milliseconds with 32 fraction bits: a third of a millisecond is 2^32 / 3, cut
        // to 1431655765. The sample count moves by n, but the time moves by this fixed step.
        EXPECT_EQ(time + step, outputMixedTime());
        for (unsigned int i = 0; i < n * 2; ++i)
            ASSERT_EQ(0.25f, buffer[i]) << n << " " << i;
        // The -1 fill marks what the read must leave alone: anything past n stereo frames.
        for (unsigned int i = n * 2; i < buffer.size(); ++i)
            ASSERT_EQ(-1.0f, buffer[i]) << n << " " << i;
    }
}

TEST_F(TonalOutputs, FreeChannelComesFromTheChosenPool) {
    Output* o = makeOutput(outputNoSoundNRTDescription());
    RealChannel* channel = nullptr;
    // A missing result pointer is a parameter error, while a missing pool counts as having no
    // channel to give, as the next two calls show with both pools still null.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->getFreeChannel(0, nullptr, 0, 1, nullptr, false));
    EXPECT_EQ(TONAL_ERR_CHANNEL_ALLOC, o->getFreeChannel(0, &channel, 0, 1, nullptr, false));
    EXPECT_EQ(TONAL_ERR_CHANNEL_ALLOC, o->getFreeChannel(0x10, &channel, 0, 1, nullptr, false));
    // Pools of one voice each, so a single successful request empties a pool.
    ChannelPool software, hardware;
    RealChannel softwareVoice, hardwareVoice;
    ASSERT_EQ(TONAL_OK, software.init(m_system, o, 1));
    ASSERT_EQ(TONAL_OK, hardware.init(m_system, o, 1));
    ASSERT_EQ(TONAL_OK, software.setVoice(0, &softwareVoice, nullptr));
    ASSERT_EQ(TONAL_OK, hardware.setVoice(0, &hardwareVoice, nullptr));
    o->m_channelPool = &software;
    o->m_channelPool3D = &hardware;
    int found = 0;
    // 0x10 leads to m_channelPool3D and 0x01 to m_channelPool. The distinct voices prove which
    // pool answered.
    EXPECT_EQ(TONAL_OK, o->getFreeChannel(0x10, &channel, -1, 1, &found, false));
    EXPECT_EQ(&hardwareVoice, channel);
    EXPECT_EQ(TONAL_OK, o->getFreeChannel(0x01, &channel, -1, 1, &found, false));
    EXPECT_EQ(&softwareVoice, channel);
    EXPECT_EQ(TONAL_ERR_CHANNEL_ALLOC, o->getFreeChannel(0x01, &channel, -1, 1, &found, false))
        << "the software voice is taken";
    // The pools are locals and the output outlives them until TearDown, so it must let go of them
    // here.
    o->m_channelPool = nullptr;
    o->m_channelPool3D = nullptr;
    software.releaseVoices();
    hardware.releaseVoices();
}

TEST_F(TonalOutputs, EmulatedAndSoftwareOutputsWithNothingToMake) {
    void* memory = TONAL_Memory_Calloc(sizeof(OutputEmulated));
    // Built in place over zeroed library memory and ended with release(), not delete.
    OutputEmulated* emulated = new (memory) OutputEmulated;
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, emulated->init(0));
    emulated->m_system = m_system;
    // Installed after the object's own memory was obtained, so the count covers init alone; it is
    // read before the seam is removed.
    MemorySeam::install();
    EXPECT_EQ(TONAL_OK, emulated->init(0));
    EXPECT_EQ(0, MemorySeam::allocs.load());
    MemorySeam::uninstall();
    EXPECT_EQ(nullptr, emulated->m_voices);
    emulated->release();

    memory = TONAL_Memory_Calloc(sizeof(OutputSoftware));
    OutputSoftware* software = new (memory) OutputSoftware;
    // The missing system is refused even though channels are asked for; with a system, zero
    // channels is a valid request.
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, software->initChannels(4));
    software->m_system = m_system;
    EXPECT_EQ(TONAL_OK, software->initChannels(0));
    EXPECT_STREQ("TONAL Software Output", software->m_description.name);
    software->release();

    // Software samples: a 4-frame margin on each side, none for the coded formats.
    unsigned int data = 0, margin = 0;
    // 100 frames x 2 channels x 2 bytes = 400 bytes of data, and 4 frames x 4 bytes = 16 bytes for
    // one margin.
    EXPECT_EQ(TONAL_OK, softwareSampleLayout(2, 2, 100, 0, &data, &margin));
    EXPECT_EQ(400u, data);
    EXPECT_EQ(16u, margin);
    // Here the size comes from the byte length passed in, 77, and not from the 100 frames.
    EXPECT_EQ(TONAL_OK, softwareSampleLayout(9, 2, 100, 77, &data, &margin));
    EXPECT_EQ(77u, data);
    EXPECT_EQ(0u, margin);
}

TEST_F(TonalOutputs, SoundCardConvertsOncePerBlockOrMixesStraightInFloat) {
    // Float: no conversion buffer.
    EXPECT_EQ(nullptr, m_soundCard->m_conversionBuffer);
    EXPECT_EQ(0, m_soundCard->m_treeLevel);

    // 16-bit: the network mixes in float, the head converts each block once.
    DSPSoundCard* sc16 = (DSPSoundCard*)makeUnit("TONAL SoundCard Unit", TONAL_DSP_CATEGORY_SOUNDCARD, nullptr, nullptr,
                                                 TONAL_SOUND_FORMAT_PCM16, 2);
    ASSERT_NE(nullptr, sc16->m_conversionBuffer);
    // The low four address bits are zero, so the buffer starts on a 16-byte boundary.
    EXPECT_EQ(0u, (uintptr_t)sc16->m_conversionBuffer & 15);
    // Both values and their sum, 0.125, are exact in binary, so the converted sample can be
    // compared without a tolerance: 0.125 x 32768 = 4096.
    float a = 0.25f, b = -0.125f;
    DSPI* ga = makeUnit("a", TONAL_DSP_CATEGORY_FILTER, constantRead, &a);
    DSPI* gb = makeUnit("b", TONAL_DSP_CATEGORY_FILTER, constantRead, &b);
    ASSERT_EQ(TONAL_OK, sc16->connect(ga, true, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, sc16->connect(gb, true, nullptr, nullptr, true));
    // The format and the head unit change together, so the output reads 16-bit samples from a unit
    // that was made for them.
    m_system->m_outputFormat = TONAL_SOUND_FORMAT_PCM16;
    m_system->m_soundCardUnit = sc16;
    Output* o = makeOutput(outputNoSoundNRTDescription());
    std::vector<int16_t> pcm(40 * 2, 7);
    ASSERT_EQ(TONAL_OK, o->m_state.readFromMixer(&o->m_state, pcm.data(), 40)); // 16 + 16 + 8
    // The third block counts as a full conversion although only 8 of its 16 frames are used.
    EXPECT_EQ(3u, sc16->m_conversions);
    for (int16_t v : pcm)
        ASSERT_EQ((int16_t)(0.125 * 32768), v);
}

// The period is a third of the block's duration, cut to whole milliseconds and at least 1, or 10
// for blocks of 20 ms or more. 512 frames last 10.67 ms, giving 3.56 and so 3; 64 frames give
// 0.44, raised to 1; 960 frames are exactly 20 ms and give 10.
TEST_F(TonalOutputs, PolledPeriodTable) {
    const struct {
        unsigned int length;
        int rate;
        unsigned int period;
    } cases[] = {{1024, 48000, 10}, {512, 48000, 3}, {256, 48000, 1}, {64, 48000, 1}, {960, 48000, 10}};
    for (auto k : cases)
        EXPECT_EQ(k.period, OutputPolled::periodMs(k.length, k.rate)) << k.length;
}

TEST_F(TonalOutputs, PassFillsTheBlocksUpToThePlayPosition) {
    FakeDevice device;
    s_device = &device;
    // Eight blocks of 128 bytes, more than the rings of four and five blocks used here.
    device.buffer.resize(16 * 8 * 8);
    const OutputDescription d = fakeDescription();
    OutputPolled* o = (OutputPolled*)makeOutput(&d);
    const unsigned int blockBytes = 16 * 2 * 4;

    // Frame 37 is in block 2, so the pass writes blocks 0 and 1 and stops short of the block being
    // played.
    device.position = 2 * 16 + 5; // in block 2
    ASSERT_EQ(TONAL_OK, o->mixPass());
    ASSERT_EQ(2u, device.locks.size());
    EXPECT_EQ(0u, device.locks[0].first);
    EXPECT_EQ(blockBytes, device.locks[0].second);
    EXPECT_EQ(blockBytes, device.locks[1].first);
    EXPECT_EQ(2, o->m_lastBlock);
    EXPECT_EQ(2, device.unlocks);
    EXPECT_EQ(32u, m_system->m_mixedSamples);

    // Past the ring's end: 2, 3, then 0.
    device.locks.clear();
    // Frame 80 is block 5, which is block 1 in a ring of 4. The pass resumes at m_lastBlock, 2,
    // and goes round to there.
    device.position = 4 * 16 + 16;
    ASSERT_EQ(TONAL_OK, o->mixPass());
    ASSERT_EQ(3u, device.locks.size());
    EXPECT_EQ(2 * blockBytes, device.locks[0].first);
    EXPECT_EQ(0u, device.locks[2].first);
    EXPECT_EQ(1, o->m_lastBlock);

    // One extra block: the writer stays a block behind.
    OutputPolled* behind = (OutputPolled*)makeOutput(&d);
    behind->m_extraBlocks = 1;
    device.locks.clear();
    device.position = 2 * 16;
    ASSERT_EQ(TONAL_OK, behind->mixPass());
    ASSERT_EQ(2u, device.locks.size());
    EXPECT_EQ(4 * blockBytes, device.locks[0].first); // block -1 of a ring of 5
    EXPECT_EQ(0u, device.locks[1].first);
    // m_lastBlock follows the play position, not the block written: the last write went to block
    // 0, yet it holds 2.
    EXPECT_EQ(2, behind->m_lastBlock);
}

TEST_F(TonalOutputs, WakeModeRunsOnePassPerWake) {
    FakeDevice device;
    s_device = &device;
    device.buffer.resize(16 * 8 * 8);
    const OutputDescription d = fakeDescription();
    OutputPolled* o = (OutputPolled*)makeOutput(&d);
    // Must be set before start(), which chooses the wake mode.
    m_system->m_initFlags = TONAL_INIT_MIX_FROM_UPDATE;
    ASSERT_EQ(TONAL_OK, o->start());
    EXPECT_TRUE(o->m_wakeMode);
    ASSERT_NE(nullptr, o->m_doneSemaphore);
    EXPECT_STREQ("TONAL mixer thread", o->m_thread.m_name);
    for (int wake = 1; wake <= 3; ++wake) {
        // Set before the wake, since the mixer thread reads it during the pass. Waiting on the
        // semaphore then puts the end of the pass before the count is read, so the fake device
        // needs no lock of its own. Positions 16, 32 and 48 each release one more block.
        device.position = (unsigned int)(wake % 4) * 16;
        o->m_thread.wake();
        ASSERT_EQ(TONAL_OK, semaphoreWait(o->m_doneSemaphore));
        EXPECT_EQ((unsigned int)wake * 16, m_system->m_mixedSamples);
    }
    // The thread works on `device`, a local of this test, so it has to end before the test
    // returns.
    EXPECT_EQ(TONAL_OK, o->stop());
    EXPECT_EQ(nullptr, o->m_doneSemaphore);
}

TEST_F(TonalOutputs, NoSoundRingLockSplitsAtTheEnd) {
    Output* o = makeOutput(outputNoSoundDescription());
    ASSERT_EQ(TONAL_OK, initOutput(o));
    const unsigned int ring = 16 * 4 * 2 * 4; // 4 blocks of 16 stereo float frames
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    // Bytes 128 to 384 fit in the 512-byte ring, so there is no second part.
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 128, 256, &p1, &p2, &l1, &l2));
    EXPECT_EQ(256u, l1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l2);
    void* start = nullptr;
    // This one-byte lock at offset 0 serves to learn the ring's base address for the comparisons
    // below.
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 0, 1, &start, &p2, &l1, &l2));
    // Offset 448 leaves 64 bytes before the end; the other 64 continue from the base.
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, ring - 64, 128, &p1, &p2, &l1, &l2));
    EXPECT_EQ((unsigned char*)start + ring - 64, p1);
    EXPECT_EQ(64u, l1);
    EXPECT_EQ(start, p2);
    EXPECT_EQ(64u, l2);
    // Offsets wrap modulo the ring.
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, ring + 32, 32, &p1, &p2, &l1, &l2));
    // 512 + 32 comes back as offset 32.
    EXPECT_EQ((unsigned char*)start + 32, p1);
}

// With the clock carried across 2^32 / 48000 ms and across its own 32-bit
// wrap, every pass fills exactly the blocks that have elapsed.
TEST_F(TonalOutputs, NoSoundPositionNeverJumps) {
    // In microseconds. 2^32 / 48000 is about 89478 ms, so the first start, at 89400 ms, crosses it
    // after some 78 of the 300 steps; the second start is 150 ms before a 32-bit millisecond count
    // wraps.
    const uint64_t starts[] = {89400ull * 1000, (0x100000000ull - 150) * 1000};
    for (uint64_t startUs : starts) {
        osSetFakeClock(true, startUs);
        // Set before initOutput, which passes the count on. The usual 64-sample ring divides 2^32,
        // so a wrapped product would land on the same position and go unnoticed; with 96 samples a
        // remainder of 64 is left and the error shows.
        m_system->m_dspBufferCount = 6; // 96 samples: 2^32 is no multiple of it
        OutputPolled* o = (OutputPolled*)makeOutput(outputNoSoundDescription());
        ASSERT_EQ(TONAL_OK, initOutput(o));
        // Catches up with the start time first, so that the steps below measure just their own
        // millisecond.
        ASSERT_EQ(TONAL_OK, o->mixPass());
        for (int step = 0; step < 300; ++step) {
            // Three blocks are half the ring and a whole number of blocks, so nothing carries over
            // into the next step.
            osAdvanceFakeClock(1000); // 48 samples: three blocks
            const uint64_t before = m_system->m_mixedSamples;
            ASSERT_EQ(TONAL_OK, o->mixPass());
            ASSERT_EQ(before + 48, m_system->m_mixedSamples) << startUs << " step " << step;
        }
    }
}

TEST_F(TonalOutputs, NonRealTimeOutputMixesOneBlockPerUpdate) {
    Output* o = makeOutput(outputNoSoundNRTDescription());
    ASSERT_EQ(TONAL_OK, initOutput(o));
    for (int update = 1; update <= 5; ++update) {
        // The count is checked as soon as the call returns, so the block has to be mixed within
        // update itself, whatever the clock says.
        ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
        EXPECT_EQ((uint64_t)update * 16, m_system->m_mixedSamples);
    }
}

// Voices start and stop between passes; the passes allocate nothing and take
// the locks in order.
TEST_F(TonalOutputs, PassesAllocateNothingWhileVoicesComeAndGo) {
    Output* o = makeOutput(outputNoSoundNRTDescription());
    ASSERT_EQ(TONAL_OK, initOutput(o));
    // 64 frames with 4 spare on each side; the sound's data pointer skips the first 4, so a read
    // slightly outside the sample stays inside the vector.
    std::vector<float> sample(64 + 8, 0.5f);
    WaveTableSound sound = {64, 1, TONAL_SOUND_FORMAT_PCMFLOAT, sample.data() + 4, 0, nullptr, nullptr};
    std::vector<DSPWaveTable*> voices;
    // The units keep pointers into this vector, so it has its full size from the start and must
    // not grow.
    std::vector<WaveTableVoice> states(6, WaveTableVoice{TONAL_LOOP_NORMAL, -1, 0, 64, 0});
    for (int i = 0; i < 6; ++i) {
        DSPWaveTable* w =
            (DSPWaveTable*)makeUnit("TONAL WaveTable Unit", TONAL_DSP_CATEGORY_WAVETABLE, nullptr, nullptr);
        w->m_sound = &sound;
        w->m_voice = &states[(size_t)i];
        // From 24000 to 84000 Hz, so voices play below, at and above the output rate.
        w->setFrequency(48000.0f * (0.5f + 0.25f * (float)i));
        voices.push_back(w);
    }
    // Every level buffer the network will need exists before the passes.
    ASSERT_EQ(TONAL_OK, m_soundCard->connect(voices[0], true, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
    // Installed after the first update, so the allocations made while setting up are not counted.
    MemorySeam::install();
    for (int round = 0; round < 40; ++round) {
        // Each round flips one voice. Voice 0 starts connected, so round 0 takes it out and rounds
        // 1 to 5 bring the others in; round 6 brings it back and rounds 7 to 11 take the others
        // out, and so on.
        DSPWaveTable* w = voices[(size_t)(round % 6)];
        int inputs = 0;
        m_soundCard->getInputCount(&inputs, false);
        bool connected = false;
        m_soundCard->reachesInput(w, &connected, true);
        if (connected)
            ASSERT_EQ(TONAL_OK, m_soundCard->disconnectQueued(w));
        else
            ASSERT_EQ(TONAL_OK, m_soundCard->connectQueued(w, true, nullptr, nullptr));
        ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
    }
    // Read while the seam is still installed; it covers the queued connects and disconnects as
    // well as the mixing.
    EXPECT_EQ(0, MemorySeam::allocs.load());
    MemorySeam::uninstall();
}

} // namespace TonalOutputTestLocal
