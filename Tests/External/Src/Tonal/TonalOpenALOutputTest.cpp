// The OpenAL output on OpenAL Soft's null device (and the EAX stand-in over
// it): the driver list and caps, init's steps and refusals, the mix chain
// fed and read back from the library, and the listener update.
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "Tests/External/Src/Tonal/TonalOpenALFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace TonalOpenALOutputTestLocal {

using namespace Tonal;

namespace {

class TonalOpenALOutput : public TonalOpenALTest {
protected:
    // Makes the system and the output but does not initialise it. By default the ring is 4 blocks
    // of 1024 samples, 4096 in all, or about 93 ms at 44,100 Hz.
    OutputOpenAL* output(int channels = 2, unsigned int block = 1024, int blocks = 4) {
        makeSystem(block, channels, 44100, TONAL_SOUND_FORMAT_PCM16, blocks);
        m_system->m_pluginFactory = m_factory; // the voices make their units through it
        return (OutputOpenAL*)makeOutput(outputOpenALDescription());
    }
    // Rate and format go in as a request and come back as what the output took. The defaults ask
    // for 48,000 Hz float, which the null device does not give, so an answer left unwritten would
    // show. A test that passes no pointers drops the answers.
    int init(OutputOpenAL* o, int* rate = nullptr, int* format = nullptr) {
        int r = 48000, f = TONAL_SOUND_FORMAT_PCMFLOAT;
        return o->m_description.init(&o->m_state, 0, 0, rate ? rate : &r, m_system->m_outputChannels,
                                     format ? format : &f, (int)m_system->m_dspBlockLength, m_system->m_dspBufferCount,
                                     nullptr);
    }
    // The count is asked for first because the names are fetched by index below it. If that call
    // fails, count stays 0 and the list comes back empty.
    std::vector<std::string> drivers(OutputOpenAL* o) {
        int count = 0;
        EXPECT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count));
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char name[256];
            EXPECT_EQ(TONAL_OK, o->m_description.getDriverName(&o->m_state, i, name, sizeof(name)));
            names.push_back(name);
        }
        return names;
    }
    struct Caps {
        int result;
        unsigned int caps;
        int minRate, maxRate, speakerMode, hw2D, hw3D, total;
    };
    // The starting values follow the field order of Caps: the fifth, 2, is speakerMode and the
    // others are 0.
    Caps caps(OutputOpenAL* o, int driver) {
        Caps c = {0, 0, 0, 0, 2, 0, 0, 0};
        c.result = o->m_description.getDriverCapsFull(&o->m_state, driver, &c.caps, &c.minRate, &c.maxRate,
                                                      &c.speakerMode, &c.hw2D, &c.hw3D, &c.total);
        return c;
    }
    SineInfo m_sine;
    // The voices fill the start of m_sources and the mix sources follow, one for each output
    // channel. With 8 sources and stereo output, the voices are 0 to 5 and this returns source 6.
    // It is valid only between init and close, as close drops the array.
    const OpenALSource& mixSource(OutputOpenAL* o) { return o->m_sources[o->m_voiceCount]; }
    // Starts at -1, which no queue count or source state equals, so a query that writes nothing
    // fails the caller's check instead of passing as 0.
    int sourceInt(OutputOpenAL* o, uint32_t id, int param) {
        int v = -1;
        o->m_table.alGetSourcei(id, param, &v);
        return v;
    }
    float sourceFloat(OutputOpenAL* o, uint32_t id, int param) {
        float v = -1.0f;
        o->m_table.alGetSourcef(id, param, &v);
        return v;
    }
};

// ---- drivers and caps -------------------------------------------------------------------------

TEST_F(TonalOpenALOutput, TheLibrarysDevicesAreTheDrivers) {
    OutputOpenAL* o = output();
    EXPECT_EQ((std::vector<std::string>{"OpenAL Soft"}), drivers(o));
    // Room for four characters and the terminator: the name must be cut to fit and still be
    // terminated.
    char name[5];
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverName(&o->m_state, 0, name, sizeof(name)));
    EXPECT_STREQ("Open", name);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.getDriverName(&o->m_state, 1, name, sizeof(name)));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.getDriverName(&o->m_state, -1, name, sizeof(name)));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.getDriverCount(&o->m_state, nullptr));
    const Caps c = caps(o, 0);
    EXPECT_EQ(TONAL_OK, c.result);
    EXPECT_EQ(0x1u | 0x10u, c.caps);
    // Both ends of the range are the one frequency that the fixture's configuration file names.
    EXPECT_EQ(44100, c.minRate);
    EXPECT_EQ(44100, c.maxRate);
    EXPECT_EQ(8, c.hw3D);
}

TEST_F(TonalOpenALOutput, UnopenableDevicesAreSkippedAndEqualNamesListedOnce) {
    useShim();
    // Names are separated by a null and the list ends at an empty name, which the literal's own
    // terminator supplies after the last written one. Of the five entries, Broken cannot be opened
    // and the second Alpha is a duplicate, so driver 1 is Generic Software and driver 2 is Omega.
    setDevices("Alpha\0Broken\0Alpha\0Generic Software\0Omega\0");
    blockDevice("Broken");
    OutputOpenAL* o = output();
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Generic Software", "Omega"}), drivers(o));
    EXPECT_EQ(0x1u | 0x10u, caps(o, 0).caps);
    EXPECT_EQ(0x2u | 0x10u, caps(o, 1).caps) << "a driver that mixes in software";
    // A device gone since the list was made.
    blockDevice("Omega");
    // The list still holds Omega, so the index is valid; the error comes from opening the device
    // again to read its caps.
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, caps(o, 2).result);
}

// A name that cannot be copied fails the list (42) and leaves none behind;
// the next query walks the devices again.
TEST_F(TonalOpenALOutput, AListThatRunsOutOfMemoryIsDropped) {
    useShim();
    setDevices("Alpha\0Beta\0");
    OutputOpenAL* o = output();
    int count = -1;
    // Installed only after output() has made its own allocations, so the name copies are the first
    // ones counted: Alpha's is 1 and Beta's is 2.
    MemorySeam::install();
    MemorySeam::failAt = 2; // Beta's copy
    EXPECT_EQ(TONAL_ERR_MEMORY, o->m_description.getDriverCount(&o->m_state, &count));
    MemorySeam::uninstall();
    EXPECT_EQ(0, o->m_driverCount);
    // Alpha's copy had succeeded before Beta's failed, so an empty first slot shows that the
    // partial list was taken back.
    EXPECT_EQ(nullptr, o->m_driverNames[0]);
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta"}), drivers(o));
}

TEST_F(TonalOpenALOutput, EaxExtensionsGiveCapsBitsAndVoices) {
    useShim();
    // Where a device names several extensions the highest one decides: "EAX4.0 EAX2.0" gives 0x400
    // and 64 voices, not 0x100 and 32. The last row is a device without EAX, which keeps the plain
    // 8.
    const struct {
        const char* extensions;
        unsigned int bit;
        int voices;
    } cases[] = {{"EAX5.0 EAX4.0", 0x800, 128},
                 {"EAX4.0 EAX2.0", 0x400, 64},
                 {"EAX3.0", 0x200, 64},
                 {"EAX2.0", 0x100, 32},
                 {"", 0, 8}};
    OutputOpenAL* o = output();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extensions);
        setExtensions(c.extensions);
        const uint32_t quad = 2;
        // The answer is in place for every row, but only the EAX 5 row expects it to count: the 2
        // given here comes back as speaker mode 3, while the other rows stay at 2.
        answer(eaxSetId(TONAL_EAX5_CONTEXT), 7, &quad, 4);
        const Caps got = caps(o, 0);
        EXPECT_EQ(TONAL_OK, got.result);
        EXPECT_EQ(0x1u | 0x10u | c.bit, got.caps);
        EXPECT_EQ(c.voices, got.hw2D);
        EXPECT_EQ(c.voices, got.hw3D);
        EXPECT_EQ(c.voices, got.total);
        EXPECT_EQ(c.bit == 0x800 ? 3 : 2, got.speakerMode) << "EAX 5 reports the speakers";
    }
    // A failed speaker query leaves stereo.
    setExtensions("EAX5.0");
    fail(eaxSetId(TONAL_EAX5_CONTEXT), 7, 1);
    EXPECT_EQ(2, caps(o, 0).speakerMode);
}

// ---- init and close ---------------------------------------------------------------------------

TEST_F(TonalOpenALOutput, InitTakesTheLibrarysFormatAndMakesVoicesAndMixSources) {
    OutputOpenAL* o = output();
    int rate = 48000, format = TONAL_SOUND_FORMAT_PCMFLOAT;
    ASSERT_EQ(TONAL_OK, init(o, &rate, &format));
    EXPECT_EQ(44100, rate);
    EXPECT_EQ(TONAL_SOUND_FORMAT_PCM16, format);
    EXPECT_TRUE(o->m_initialised);
    EXPECT_EQ(8, o->m_sourceCount);
    // One mix source is set aside for each output channel, so 8 sources less 2 leave 6 voices.
    EXPECT_EQ(6, o->m_voiceCount) << "the last two sources carry the mix";
    int pooled = 0;
    ASSERT_NE(nullptr, o->m_channelPool3D);
    // 2D and 3D voices share one pool. It holds the voices only, so the mix sources can never be
    // handed out to a sound.
    EXPECT_EQ(o->m_channelPool, o->m_channelPool3D);
    o->m_channelPool3D->getCount(&pooled);
    EXPECT_EQ(6, pooled);
    EXPECT_EQ(o->m_table.alGetEnumValue("AL_FORMAT_STEREO16"), o->m_mixFormat);
    for (int i = 0; i < o->m_sourceCount; ++i) {
        EXPECT_TRUE(o->m_table.alIsSource(o->m_sources[i].id));
        EXPECT_EQ(4, o->m_sources[i].buffersMade);
    }
    float speed = 0.0f;
    o->m_table.alGetFloatv(0xC003, &speed); // AL_SPEED_OF_SOUND
    // This is the unscaled speed; the listener test shows a distance factor of 3 raising it to 3 *
    // 340.
    EXPECT_FLOAT_EQ(340.0f, speed);
    EXPECT_EQ(TONAL_OK, o->m_description.close(&o->m_state));
    // Close leaves each pointer null and each count 0, which is what lets the second close below
    // find nothing to release.
    EXPECT_EQ(nullptr, o->m_sources);
    EXPECT_EQ(0, o->m_sourceCount);
    EXPECT_EQ(nullptr, o->m_device);
    EXPECT_EQ(nullptr, o->m_context);
    EXPECT_EQ(nullptr, o->m_mix);
    EXPECT_EQ(nullptr, o->m_channelPool);
    EXPECT_EQ(0, o->m_driverCount);
    EXPECT_FALSE(openALLoaded());
    EXPECT_EQ(TONAL_OK, o->m_description.close(&o->m_state)) << "a second close does nothing";
}

TEST_F(TonalOpenALOutput, VoicesComeFromEaxLimitedByTheSystem) {
    useShim();
    // The voices are what is left once the two stereo mix sources are set aside: a system limit of
    // 10 leaves 8, and the 128 of EAX 5 leave 126. A limit of 1 cannot even supply the two mix
    // sources, so init refuses.
    const struct {
        const char* extensions;
        int systemLimit;
        int result;
        int voices;
    } cases[] = {
        {"EAX4.0", 1000, TONAL_OK, 58},
        {"EAX5.0 EAX-RAM", 1000, TONAL_OK, 126},
        {"EAX4.0", 10, TONAL_OK, 8},
        {"", 1, TONAL_ERR_OUTPUT_INIT, 0}, // fewer sources than output channels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extensions) + " limit " + std::to_string(c.systemLimit));
        restart();
        reset();
        setExtensions(c.extensions);
        OutputOpenAL* o = output();
        // Set between output(), which makes a new system for each row, and init(), which reads the
        // limit.
        m_system->m_hardware3DRange[1] = c.systemLimit;
        EXPECT_EQ(c.result, init(o));
        EXPECT_EQ(c.voices, o->m_voiceCount);
        if (c.result != TONAL_OK) {
            EXPECT_EQ(nullptr, o->m_device) << "a failed init closes again";
            EXPECT_FALSE(openALLoaded());
        }
    }
}

TEST_F(TonalOpenALOutput, EaxRamBuffersAreMadeAccessible) {
    useShim();
    setExtensions("EAX4.0 EAX-RAM");
    OutputOpenAL* o = output();
    // Six sources in all, 4 voices and 2 for the mix, with 4 buffers each: 24 calls are expected.
    m_system->m_hardware3DRange[1] = 6;
    ASSERT_EQ(TONAL_OK, init(o));
    // This must stop the test when it fails, because the loop below uses the call count to index
    // the sources, and a 25th call would reach past the sixth.
    ASSERT_EQ(6 * 4, bufferModeCount()) << "every buffer of every source, voices and mix";
    for (int i = 0; i < bufferModeCount(); ++i) {
        uint32_t buffer = 0;
        int32_t mode = 0;
        bufferModeAt(i, &buffer, &mode);
        EXPECT_EQ(PLAT_EAX_STORAGE_ACCESSIBLE, mode);
        // The calls come source by source and buffer by buffer, so call 13 is buffer 1 of source
        // 3.
        EXPECT_EQ(o->m_sources[i / 4].buffers[i % 4], buffer);
    }
}

TEST_F(TonalOpenALOutput, MixFormatsByChannelCount) {
    // Three channels have no matching format in the library, so that row must fail and leave
    // everything closed.
    const struct {
        int channels;
        const char* format;
    } cases[] = {{1, "AL_FORMAT_MONO16"},
                 {2, "AL_FORMAT_STEREO16"},
                 {4, "AL_FORMAT_QUAD16"},
                 {6, "AL_FORMAT_51CHN16"},
                 {7, "AL_FORMAT_61CHN16"},
                 {8, "AL_FORMAT_71CHN16"},
                 {3, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        restart();
        OutputOpenAL* o = output(c.channels);
        if (!c.format) {
            EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, init(o));
            EXPECT_EQ(0, o->m_mixFormat);
            EXPECT_EQ(nullptr, o->m_sources) << "everything is closed again";
            EXPECT_EQ(nullptr, o->m_device);
            EXPECT_FALSE(openALLoaded());
            continue;
        }
        ASSERT_EQ(TONAL_OK, init(o));
        EXPECT_EQ(o->m_table.alGetEnumValue(c.format), o->m_mixFormat);
        // OpenAL answers 0 for an enum name it does not know, so the comparison above could hold
        // with 0 on both sides.
        EXPECT_NE(0, o->m_mixFormat);
        // Each output channel costs one source, so eight channels use up all 8 and leave no
        // voices.
        EXPECT_EQ(8 - c.channels, o->m_voiceCount);
    }
}

// ---- the mix chain ----------------------------------------------------------------------------

TEST_F(TonalOpenALOutput, StartQueuesEveryBlockAndPlaysTheFirstMixSource) {
    OutputOpenAL* o = output();
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.lock(&o->m_state, 0, 4096, &p1, &p2, &l1, &l2)) << "no mix yet";
    ASSERT_EQ(TONAL_OK, init(o));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    // The whole interleaved mix plays through this one source, whatever the number of channels;
    // the other mix sources are only reserved.
    const uint32_t id = mixSource(o).id;
    EXPECT_EQ(4, sourceInt(o, id, TONAL_AL_BUFFERS_QUEUED));
    EXPECT_EQ(TONAL_AL_PLAYING, sourceInt(o, id, TONAL_AL_SOURCE_STATE));
    // OpenAL does not report the buffers of a looping source as processed, and the output needs
    // that count to know which blocks it may refill.
    EXPECT_EQ(0, sourceInt(o, id, TONAL_AL_LOOPING));
    EXPECT_FLOAT_EQ(1.0f, sourceFloat(o, id, TONAL_AL_GAIN));
    EXPECT_FLOAT_EQ(1.0f, sourceFloat(o, id, TONAL_AL_PITCH));
    for (int i = o->m_voiceCount; i < o->m_sourceCount; ++i)
        EXPECT_TRUE(o->m_sources[i].inUse);
    ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
    // Stopping an OpenAL source does not empty its queue, so the output has to detach the buffers
    // itself.
    EXPECT_EQ(0, sourceInt(o, id, TONAL_AL_BUFFERS_QUEUED)) << "the buffers are detached";
    for (int i = o->m_voiceCount; i < o->m_sourceCount; ++i)
        EXPECT_FALSE(o->m_sources[i].inUse);
}

TEST_F(TonalOpenALOutput, UnlockSubmitsWholeBlocksAndPositionsFollowTheQueue) {
    OutputOpenAL* o = output();
    ASSERT_EQ(TONAL_OK, init(o));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    // Without this the feed's own lock and unlock calls would refill played blocks and move the
    // write position during the checks below.
    o->m_timed.stopFeed(); // the test feeds by hand
    const uint32_t id = mixSource(o).id;
    // All four buffers are queued after start, so a new block can be submitted only once one of
    // them has been played.
    ASSERT_TRUE(TonalEventually([&] { return sourceInt(o, id, TONAL_AL_BUFFERS_PROCESSED) >= 1; }));
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    const unsigned int blockBytes = (unsigned int)o->m_blockBytes;
    // A stereo 16-bit block of 1024 samples is 4096 bytes, so this asks for 6144. From offset 0
    // that does not reach the ring's end, and the second piece stays empty.
    ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, 0, blockBytes * 3 / 2, &p1, &p2, &l1, &l2));
    EXPECT_EQ(o->m_mix, p1);
    EXPECT_EQ(blockBytes * 3 / 2, l1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l2);
    ASSERT_EQ(TONAL_OK, o->m_description.unlock(&o->m_state, p1, p2, l1, l2));
    EXPECT_EQ(1024u, o->m_writePosition) << "one block submitted, the half left";
    // One played buffer was taken off the queue, refilled and queued again, so the count is
    // unchanged.
    EXPECT_EQ(4, sourceInt(o, id, TONAL_AL_BUFFERS_QUEUED));
    // The position is k blocks played past the write position, in the ring.
    bool compared = false;
    // The library plays on while the test looks, so a position is compared only if the processed
    // count was the same before and after it was read. A count of 4 is left out because the source
    // has then run dry. With 1 block played the position is 2048, and with 3 it wraps to 0.
    for (int tries = 0; tries < 100 && !compared; ++tries) {
        const int before = sourceInt(o, id, TONAL_AL_BUFFERS_PROCESSED);
        unsigned int position = 0;
        ASSERT_EQ(TONAL_OK, o->m_description.getPosition(&o->m_state, &position));
        if (before == sourceInt(o, id, TONAL_AL_BUFFERS_PROCESSED) && before < 4) {
            EXPECT_EQ(((unsigned int)before * 1024u + 1024u) % 4096u, position);
            compared = true;
        }
    }
    EXPECT_TRUE(compared);
    // Left without feed, the source runs dry: played again (as silence), counted as 0.
    ASSERT_TRUE(TonalEventually([&] { return sourceInt(o, id, TONAL_AL_SOURCE_STATE) != TONAL_AL_PLAYING; }));
    // Starts at a value that is no block boundary, so an unwritten position would show.
    unsigned int position = 99;
    ASSERT_EQ(TONAL_OK, o->m_description.getPosition(&o->m_state, &position));
    // The restarted source counts no blocks as played, so the position falls back to the write
    // position, one block in.
    EXPECT_EQ(1024u, position);
    EXPECT_EQ(1u, o->m_drySpells);
    EXPECT_EQ(TONAL_AL_PLAYING, sourceInt(o, id, TONAL_AL_SOURCE_STATE));
}

TEST_F(TonalOpenALOutput, TheFeedKeepsTheMixSourcePlaying) {
    OutputOpenAL* o = output();
    DSPI* g = makeUnit("sine", TONAL_DSP_CATEGORY_FILTER, sineRead, &m_sine);
    ASSERT_EQ(TONAL_OK, m_soundCard->connect(g, true, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, init(o));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const uint32_t id = mixSource(o).id;
    // A dry spell under load stops it until the feed's next tick.
    EXPECT_TRUE(TonalEventually([&] { return sourceInt(o, id, TONAL_AL_SOURCE_STATE) == TONAL_AL_PLAYING; }));
    EXPECT_EQ(0u, o->m_writePosition % 1024u) << "whole blocks only";
    // Three seconds are about 129 blocks; the feed runs on the real clock,
    // so only a good share of them is asked for.
    EXPECT_GT(m_system->m_mixedSamples, 44100u);
    // Dry spells depend on how busy the machine is, so they are printed and do not fail the test.
    if (o->m_drySpells)
        std::printf("note: the mix source ran dry %u times under load\n", o->m_drySpells);
    ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
}

// A feed that falls behind, on the wave-file back end: each block the test
// feeds holds a level of its own, rising block by block, and twice the feed
// stops for longer than the whole queue lasts. What the file holds must rise
// too: the dry spells are heard as silence and the feed carries on from where
// it was, never replaying a block the listener has heard. The wave-file back end is
// chosen when OpenAL starts, so the test starts a fresh copy of it.
class TonalOpenALLateFeed : public TonalOpenALOutput {};

TEST_F(TonalOpenALLateFeed, ALateFeedIsHeardAsSilenceNeverAsARepeat) {
    const std::string file = TestTempDir() + "/late.wav";
    useBackend("wave", file);
    useFreshOpenAL();
    OutputOpenAL* o = output();
    ASSERT_EQ(TONAL_OK, init(o));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    o->m_timed.stopFeed(); // the test is the feed
    const unsigned int blockBytes = (unsigned int)o->m_blockBytes;
    // Start has queued all four blocks and none is played yet, so the position is 0 and there is
    // nothing to fill.
    int32_t next = 0; // the next block of the ring to fill
    // Each block adds 50, so the first one fed holds 250, far from silence. About 650 blocks, or
    // 15 seconds, would fit before the level overflowed, and this test feeds for under a second.
    int16_t level = 200;
    // A failed ASSERT inside the lambda leaves only the lambda, so the test itself goes on to the
    // next step.
    auto feedFor = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            unsigned int position = 0;
            ASSERT_EQ(TONAL_OK, o->m_description.getPosition(&o->m_state, &position));
            const int32_t current = (int32_t)(position / 1024u) % 4;
            // Fills from the last block fed up to the one now playing: with next at 1 and the
            // position at 3072, blocks 1 and 2 are fed. After a dry spell the position is back at
            // the write position, so nothing is skipped or fed twice.
            while (next != current) {
                void *p1 = nullptr, *p2 = nullptr;
                unsigned int l1 = 0, l2 = 0;
                // The offset is in bytes, while the position above is in samples. One block from a
                // block boundary never wraps, so all of it is in p1.
                ASSERT_EQ(TONAL_OK, o->m_description.lock(&o->m_state, (unsigned int)next * blockBytes, blockBytes,
                                                          &p1, &p2, &l1, &l2));
                level = (int16_t)(level + 50);
                std::fill((int16_t*)p1, (int16_t*)p1 + l1 / 2, level);
                ASSERT_EQ(TONAL_OK, o->m_description.unlock(&o->m_state, p1, p2, l1, l2));
                next = (next + 1) % 4;
            }
            // A block lasts about 23 ms, so a look every 2 ms keeps up with the queue easily.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // The queue holds four blocks, 93 ms: a feed 250 ms late lets it run dry.
    feedFor(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    feedFor(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    feedFor(300);
    EXPECT_GE(o->m_drySpells, 2u);
    ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
    ASSERT_EQ(TONAL_OK, o->m_description.close(&o->m_state)); // the library finishes the file

    std::vector<int16_t> stereo;
    ASSERT_TRUE(tonalReadWaveData(file, &stereo))
        << "the wave-file back end writes only where the library starts first in the test's process";
    // The steady stretches of the left channel, in order: a level held for at
    // least a quarter block (ramps and edges between them are skipped).
    std::vector<int> levels;
    size_t silences = 0; // between two levels, a block or longer
    bool silent = false;
    size_t runStart = 0;
    // Goes one step past the last frame so that the final run is closed too. The end test comes
    // first in the condition, which keeps the read of stereo[2 * i] inside the data.
    for (size_t i = 1; i <= stereo.size() / 2; ++i) {
        // Compared with the start of the run, not with the frame before, so a slow ramp cannot
        // pass for one steady stretch. The tolerance of 2 is small against the step of 50 between
        // blocks.
        const bool ends = i == stereo.size() / 2 || std::abs(stereo[2 * i] - stereo[2 * runStart]) > 2;
        if (!ends)
            continue;
        if (i - runStart >= 256) {
            const int value = stereo[2 * runStart];
            if (std::abs(value) <= 2) {
                // Silence before the first level does not count. Later silence is only noted here
                // and is counted when another level follows, so the quiet at the end of the file
                // does not count either.
                silent = silent || (!levels.empty() && i - runStart >= 1024);
            } else if (levels.empty() || value != levels.back()) {
                silences += silent ? 1 : 0;
                silent = false;
                levels.push_back(value);
            }
        }
        runStart = i;
    }
    ASSERT_GE(levels.size(), 20u) << "the file holds the blocks fed";
    // A replayed block would bring back a lower level, for example 600 after 750, and break the
    // strict rise.
    for (size_t k = 1; k < levels.size(); ++k)
        EXPECT_GT(levels[k], levels[k - 1]) << "stretch " << k << " repeats an earlier block";
    // The feed is late twice on purpose; a busy machine may add further dry spells.
    EXPECT_GE(silences, 2u) << "each dry spell is heard as silence";
}

// ---- the listener -----------------------------------------------------------------------------

TEST_F(TonalOpenALOutput, TheListenerIsSentOnlyWhenSomethingChanged) {
    // OpenAL is right-handed, so z is negated by default and kept as it is when the system was set
    // up right-handed.
    const struct {
        unsigned int flags;
        float zSign;
    } cases[] = {{0, -1.0f}, {TONAL_INIT_3D_RIGHTHANDED, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        restart();
        // SetUp's own call covers only the first case.
        outputOpenALResetForTests();
        OutputOpenAL* o = output();
        ASSERT_EQ(TONAL_OK, init(o));
        m_system->m_initFlags = c.flags;
        SystemI::Listener& l = m_system->m_listener[0];
        const float position[3] = {1, 2, 3}, velocity[3] = {4, 5, 6}, forward[3] = {0, 0, 1}, up[3] = {0, 1, 0};
        memcpy(l.position, position, sizeof(position));
        memcpy(l.velocity, velocity, sizeof(velocity));
        memcpy(l.forward, forward, sizeof(forward));
        memcpy(l.up, up, sizeof(up));
        l.moved = true;
        m_system->m_numListeners = 1;
        m_system->m_dopplerScale = 2.0f;
        m_system->m_distanceFactor = 3.0f;
        m_system->m_rolloffScale = 0.5f;
        ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
        const OpenALTable& t = o->m_table;
        float got[6] = {};
        t.alGetListenerfv(TONAL_AL_POSITION, got);
        EXPECT_EQ(1.0f, got[0]);
        EXPECT_EQ(2.0f, got[1]);
        EXPECT_EQ(3.0f * c.zSign, got[2]);
        t.alGetListenerfv(TONAL_AL_VELOCITY, got);
        EXPECT_EQ(6.0f * c.zSign, got[2]);
        t.alGetListenerfv(TONAL_AL_ORIENTATION, got);
        EXPECT_EQ(c.zSign, got[2]) << "forward first";
        EXPECT_EQ(1.0f, got[4]) << "then up";
        // OpenAL has no rolloff for the whole context, so the setting must reach each source, mix
        // sources included.
        for (int i = 0; i < o->m_sourceCount; ++i) {
            float rolloff = 0.0f;
            t.alGetSourcef(o->m_sources[i].id, TONAL_AL_ROLLOFF_FACTOR, &rolloff);
            EXPECT_EQ(0.5f, rolloff);
        }
        float v = 0.0f;
        t.alGetFloatv(0xC003, &v); // AL_SPEED_OF_SOUND
        EXPECT_FLOAT_EQ(3.0f * 340.0f, v);
        t.alGetFloatv(0xC000, &v); // AL_DOPPLER_FACTOR
        EXPECT_FLOAT_EQ(2.0f, v);
        // Unchanged settings and a listener that did not move send nothing.
        t.alListener3f(TONAL_AL_POSITION, 9.0f, 9.0f, 9.0f);
        l.moved = false;
        ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
        t.alGetListenerfv(TONAL_AL_POSITION, got);
        EXPECT_EQ(9.0f, got[0]);
        // Only the rolloff changes and the listener still has not moved, yet the position must be
        // sent again.
        m_system->m_rolloffScale = 0.25f;
        ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
        t.alGetListenerfv(TONAL_AL_POSITION, got);
        EXPECT_EQ(1.0f, got[0]) << "a changed setting sends it all";
    }
}

TEST_F(TonalOpenALOutput, TwoListenersLeaveTheListenerAtTheOrigin) {
    OutputOpenAL* o = output();
    ASSERT_EQ(TONAL_OK, init(o));
    m_system->m_numListeners = 2;
    // Were the first listener used as it is for a single one, 5 would reach the library.
    m_system->m_listener[0].position[0] = 5.0f;
    m_system->m_listener[0].moved = true;
    ASSERT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
    // Filled with ones so that the zeros checked below must come from the library.
    float got[6] = {1, 1, 1, 1, 1, 1};
    o->m_table.alGetListenerfv(TONAL_AL_POSITION, got);
    EXPECT_EQ(0.0f, got[0]);
    o->m_table.alGetListenerfv(TONAL_AL_ORIENTATION, got);
    // This is OpenAL's own default: looking along negative z, with y up.
    EXPECT_EQ((std::vector<float>{0, 0, -1, 0, 1, 0}), std::vector<float>(got, got + 6));
}

} // namespace

} // namespace TonalOpenALOutputTestLocal
