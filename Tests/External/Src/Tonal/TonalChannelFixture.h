// TonalChannelFixture: a system on the non-real-time no-sound output with 8
// channels and 4 software voices, a fake clock for its updates, and helpers
// that start channels the way the system's playSound will: take a channel
// from the free list, give it voices (software, emulated, or a recording
// voice of the test) and play a sound or a unit on it.
#pragma once

#include "External/Src/Tonal/src/tonal_channel_emulated.h"
#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channel_software.h"
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_output_emulated.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

// A voice of the test's own: the base behaviour, with every call the channel
// forwards written down in order.
class RecordingVoice : public Tonal::RealChannel {
public:
    // One number stands for all the arguments: 1 or 0 for a pause, the first level of a mix, the
    // speaker's index for levels, and 0 where there is nothing to keep.
    struct Call {
        std::string what;
        float value;
    };
    // This call and setPaused still run the base behaviour. The entry is written first, so it
    // stands before anything the base may call in turn.
    int moveToGroup(Tonal::ChannelGroupI* from, Tonal::ChannelGroupI* to) override {
        calls.push_back({"group", 0.0f});
        return RealChannel::moveToGroup(from, to);
    }
    int setPaused(bool paused) override {
        calls.push_back({"paused", paused ? 1.0f : 0.0f});
        return RealChannel::setPaused(paused);
    }
    // From here on the setters answer TONAL_OK without calling the base, so a value passed on by
    // the channel can be seen in calls and changes nothing in the voice.
    int setVolume(float volume) override {
        calls.push_back({"volume", volume});
        return Tonal::TONAL_OK;
    }
    int setFrequency(float frequency) override {
        calls.push_back({"frequency", frequency});
        return Tonal::TONAL_OK;
    }
    int setPan(float pan, float) override {
        calls.push_back({"pan", pan});
        return Tonal::TONAL_OK;
    }
    int setSpeakerMix(const float levels[8]) override {
        calls.push_back({"mix", levels[0]});
        return Tonal::TONAL_OK;
    }
    // Only the speaker is kept. The levels themselves are checked in the channel's own matrix.
    int setSpeakerLevels(int speaker, const float*, int) override {
        calls.push_back({"levels", (float)speaker});
        return Tonal::TONAL_OK;
    }
    int applyDelay() override {
        calls.push_back({"delay", 0.0f});
        return Tonal::TONAL_OK;
    }
    std::vector<std::string> order() const {
        std::vector<std::string> names;
        for (const Call& c : calls)
            names.push_back(c.what);
        return names;
    }
    // Searches from the newest entry back and returns null when there is none. The test in the
    // loop comes before the decrement, so an empty list ends at once instead of wrapping the
    // unsigned index. The pointer is good only until the next call is recorded, since the vector
    // may then move its elements.
    const Call* last(const char* what) const {
        for (size_t i = calls.size(); i-- > 0;)
            if (calls[i].what == what)
                return &calls[i];
        return nullptr;
    }
    // Starting a sound already forwards calls, so tests that compare a whole sequence clear this
    // list first.
    std::vector<Call> calls;
};

class TonalChannelTest : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        // The fake clock is in place before the system exists, so no update ever measures real
        // time. It counts microseconds and starts at one second.
        Tonal::osSetFakeClock(true, 1000000);
        ASSERT_EQ(Tonal::TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(Tonal::TONAL_OK, TONAL_System_SetOutput(m_sys, Tonal::TONAL_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(Tonal::TONAL_OK, TONAL_System_SetSoftwareChannels(m_sys, 4));
        // The speaker mode and the other settings have to be made before Init. A negative value
        // leaves the system's default alone.
        if (m_speakerMode >= 0) {
            ASSERT_EQ(Tonal::TONAL_OK, TONAL_System_SetSpeakerMode(m_sys, m_speakerMode));
        }
        ASSERT_EQ(Tonal::TONAL_OK, TONAL_System_Init(m_sys, 8, m_initFlags, nullptr));
        ASSERT_NE(nullptr, m_sys->m_softwareOutput);
        ASSERT_NE(nullptr, m_sys->m_emulatedOutput);
        // The first update counts no time; later ones count the fake clock.
        ASSERT_EQ(Tonal::TONAL_OK, m_sys->update());
    }
    // The order matters: channels stop before the sounds they play are released, and the sounds go
    // before the system that created some of them. The clock returns to real time last. m_sys is
    // still null if creating the system failed, and each step allows for that.
    void TearDown() override {
        for (int i = 0; m_sys && i < m_sys->m_maxChannels; ++i)
            if (m_sys->m_channels[i].m_realChannels[0])
                m_sys->m_channels[i].stop();
        for (Tonal::SoundI* s : m_sounds)
            s->release(true);
        if (m_sys) {
            EXPECT_EQ(Tonal::TONAL_OK, TONAL_System_Release(m_sys));
        }
        Tonal::osSetFakeClock(false, 0);
        TonalTest::TearDown();
    }

    // One system update after `ms` milliseconds.
    void updateAfter(int ms) {
        Tonal::osAdvanceFakeClock((uint64_t)ms * 1000);
        ASSERT_EQ(Tonal::TONAL_OK, m_sys->update());
    }

    // A sound without data: enough for voices that only count positions.
    Tonal::SoundI* plain(unsigned int mode, unsigned int length, float frequency = 44100.0f) {
        // Built in the library's own memory and ended by release(true) in TearDown, so a test must
        // not delete it.
        Tonal::SoundI* s = new (TONAL_Memory_Calloc(sizeof(Tonal::SoundI))) Tonal::SoundI;
        s->m_mode = mode;
        s->m_format = Tonal::TONAL_SOUND_FORMAT_PCM16;
        s->m_length = length;
        s->m_loopStart = 0;
        // The loop spans the whole sound until a test sets loop points on the channel.
        s->m_loopLength = length;
        s->m_defaultFrequency = frequency;
        m_sounds.push_back(s);
        return s;
    }
    // A mono 16-bit software sample of `frames` frames (a slow ramp).
    Tonal::SampleSoftware* sample(unsigned int frames, unsigned int mode = Tonal::TONAL_MODE_SOFTWARE |
                                                                           Tonal::TONAL_MODE_2D |
                                                                           Tonal::TONAL_MODE_LOOP_NORMAL) {
        Tonal::WaveFormat w;
        memset(&w, 0, sizeof(w));
        w.format = Tonal::TONAL_SOUND_FORMAT_PCM16;
        w.channels = 1;
        w.frequency = 44100;
        w.lengthPcm = frames;
        w.lengthBytes = frames * 2;
        Tonal::SampleSoftware* s = nullptr;
        EXPECT_EQ(Tonal::TONAL_OK, m_sys->m_softwareOutput->createSample(mode, &w, &s));
        if (!s)
            return nullptr;
        // Registered before anything else is done with it, so TearDown releases it however the
        // test ends.
        m_sounds.push_back(s);
        s->m_mode = mode;
        s->m_channels = 1;
        s->m_defaultFrequency = 44100.0f;
        s->m_loopStart = 0;
        s->m_loopLength = frames;
        // The ramp repeats every 1,000 frames: frame 2,500 holds 500.
        if (s->m_data)
            for (unsigned int f = 0; f < frames; ++f)
                ((int16_t*)s->m_data)[f] = (int16_t)(f % 1000);
        return s;
    }

    // Only looks the voice up and does not reserve it; take does that when a channel is given the
    // voice.
    Tonal::RealChannel* softwareVoice(int i) {
        Tonal::RealChannel* v = nullptr;
        EXPECT_EQ(Tonal::TONAL_OK, m_sys->m_softwareOutput->m_channelPool->getVoice(i, &v));
        return v;
    }
    Tonal::RealChannel* emulatedVoice(int i) {
        Tonal::RealChannel* v = nullptr;
        EXPECT_EQ(Tonal::TONAL_OK, m_sys->m_emulatedOutput->m_channelPool->getVoice(i, &v));
        return v;
    }

    // The first free channel, moved to the in-use list and given `voice`
    // (taken from its pool when it has one), with a new handle.
    Tonal::ChannelI* take(Tonal::RealChannel* voice) {
        // The lists are rings around a head node, so a next pointer that leads back to the head
        // means that no channel is free.
        Tonal::LinkedListNode* n = m_sys->m_channelFreeHead.next;
        EXPECT_NE(&m_sys->m_channelFreeHead, n) << "no free channel";
        Tonal::ChannelI* c = (Tonal::ChannelI*)n->data;
        n->removeNode();
        n->addBefore(&m_sys->m_channelUsedHead);
        // A pooled voice is claimed by its own index, so that the pool does not lend it to another
        // channel meanwhile. A recording voice has no pool, and only its stopped flag is cleared
        // by hand.
        if (voice->m_pool) {
            Tonal::RealChannel* got = nullptr;
            int found = 0;
            EXPECT_EQ(Tonal::TONAL_OK, voice->m_pool->allocate(&got, voice->m_index, 1, &found, false));
        } else {
            voice->m_flags &= ~Tonal::TONAL_REALCHANNEL_STOPPED;
        }
        c->m_numRealChannels = 1;
        c->m_realChannels[0] = voice;
        // The new handle makes those of the channel's earlier use stale. A channel taken for the
        // first time goes from count 1 to count 2.
        c->renewHandle(true);
        return c;
    }
    Tonal::ChannelI* playOn(Tonal::RealChannel* voice, Tonal::SoundI* sound, bool paused = false) {
        Tonal::ChannelI* c = take(voice);
        EXPECT_EQ(Tonal::TONAL_OK, c->play(sound, paused, true, false));
        return c;
    }
    // A recording voice with its system set, owned by the fixture.
    RecordingVoice* recorder() {
        // Held through a pointer, so the voice stays at its address while the vector grows. It
        // outlives TearDown, which stops the channels that still use it.
        m_recorders.emplace_back(new RecordingVoice);
        RecordingVoice* v = m_recorders.back().get();
        v->init(100 + (int)m_recorders.size(), m_sys, nullptr, nullptr);
        return v;
    }
    bool isFree(Tonal::ChannelI* c) {
        for (Tonal::LinkedListNode* n = m_sys->m_channelFreeHead.next; n != &m_sys->m_channelFreeHead; n = n->next)
            if (n->data == c)
                return true;
        return false;
    }
    // The most important channel comes first; the tail is where voices are taken from.
    std::vector<Tonal::ChannelI*> sortedOrder() {
        std::vector<Tonal::ChannelI*> out;
        for (Tonal::LinkedListNode* n = m_sys->m_channelSortedHead.next; n != &m_sys->m_channelSortedHead; n = n->next)
            out.push_back((Tonal::ChannelI*)n->data);
        return out;
    }

    unsigned int m_initFlags = 0;
    // Both settings are read by SetUp, so a derived fixture has to assign them before it calls the
    // base version.
    int m_speakerMode = -1;
    Tonal::SystemI* m_sys = nullptr;
    std::vector<Tonal::SoundI*> m_sounds;
    std::vector<std::unique_ptr<RecordingVoice>> m_recorders;
};
