// The engine device's road, end to end: the driver makes the device's engine
// calls (initialisation, raw sounds from memory, plays set up while paused,
// volumes, pans, pitches, 3-D placements, the listener and the update of every
// frame, locked refills of a looping buffer, play-to-end, releases, shutdown)
// for a scene of about ten seconds, and the WAV writer records the mix. Beside
// it the independent model plays the same scene: every sample of the file
// must lie within 1 LSB of the model's, every play cursor the device reads
// must be the model's byte position exactly, every sound must stop playing at
// the update the model names, and the file must hold one block per update
// plus the block mixed by the update inside the system's close, with header
// sizes that describe it.
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalAsioFixture.h"
#include "Tests/External/Src/Tonal/TonalDevDriver.h"
#include "Tests/External/Src/Tonal/TonalModel.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Platform/Audio/PlatAudio.h"
#include "Platform/WinMm/PlatWinMm.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TonalAcceptanceTestLocal {

namespace {

constexpr int kBlock = 1024;  // frames the device asks per mixer block
constexpr int kUpdates = 469; // about ten seconds of 48 kHz blocks
constexpr float kRolloff = 0.8f;
constexpr float kMinScale = 0.3f, kMaxScale = 40.0f, kDefaultRadius = 480.0f;

// A busy signal within +-amplitude: neighbouring values far apart, so a
// cursor one frame off, or a glide out of step, shows at once.
int16_t busy(int64_t i, int seed, int amplitude) {
    return (int16_t)((i + 1) * seed % (2 * amplitude) - amplitude);
}

// The decoded stream the looping buffer is refilled with.
int16_t streamValue(int64_t i) {
    return busy(i, 2749, 5000);
}

// The engine writes the file where the process stands; each run gets a
// folder of its own.
class InFolder {
public:
    explicit InFolder(const std::string& path) {
        mkdir(path.c_str(), 0700);
        m_ok = getcwd(m_previous, sizeof(m_previous)) != nullptr && chdir(path.c_str()) == 0;
    }
    ~InFolder() {
        if (m_ok && chdir(m_previous) != 0)
            ADD_FAILURE() << "cannot return to " << m_previous;
    }
    bool ok() const { return m_ok; }

private:
    char m_previous[4096] = {};
    bool m_ok = false;
};

// The device driven through the driver on one side, the model on the other.
// Each operation does both; `update` runs one engine update and one model
// block and holds the device's queries against the model.
class DeviceScene {
public:
    struct Item {
        std::string name;
        TonalDevDriver::Sound* sound = nullptr;
        std::shared_ptr<TonalModel::Pcm16> pcm; // shared by duplicates
        TonalDevFormat format;
        bool loops = false, threeD = false;
        // The playing, once played.
        std::unique_ptr<TonalModel::Voice> voice;
        bool played = false, connected = false, released = false;
        int attenuation = 0;
        float pan = 0.0f, minDistance = 0.0f, maxDistance = 0.0f;
        float position[3] = {0.0f, 0.0f, 0.0f};
    };

    // `afterUpdate` runs right after each engine update (an output that mixes
    // on its own thread is moved on there until the update's block is mixed).
    // `output`: the output type chosen in place of the WAV writer (0: none).
    // `configure` sets the driver up before its initialisation.
    explicit DeviceScene(int bufferCount, int output = 5, std::function<void()> afterUpdate = nullptr,
                         const std::function<void(TonalDevDriver&)>& configure = nullptr)
        : m_afterUpdate(std::move(afterUpdate)) {
        m_dev.UseOutput(output);
        if (configure)
            configure(m_dev);
        m_ok = m_dev.Init(bufferCount);
        if (!m_ok)
            return;
        m_system = m_dev.System();
        m_rate = m_system->m_outputRate;
        m_dev.Set3dSettings(kRolloff, kMinScale, kMaxScale, kDefaultRadius);
        m_speakers = {{1, TonalModel::speakerAngle(1, 0)}, {0, TonalModel::speakerAngle(-1, 0)}};
    }

    // Sounds left over by a scene cut short go before the system.
    ~DeviceScene() {
        for (const auto& it : m_items)
            if (it->sound && !it->released)
                m_dev.ReleaseSound(it->sound);
    }

    bool ok() const { return m_ok; }
    TonalDevDriver& dev() { return m_dev; }
    int outputRate() const { return m_rate; }
    int updates() const { return m_updates; }
    const std::vector<double>& expected() const { return m_expected; }

    Item* create(const char* name, int channels, unsigned int rate, unsigned int flags, int frames, int amplitude,
                 int seed) {
        auto item = std::make_unique<Item>();
        item->name = name;
        item->format.channels = channels;
        item->format.samplesPerSec = rate;
        item->loops = (flags & TONALDEV_SOUND_LOOP) != 0;
        item->threeD = (flags & TONALDEV_SOUND_3D) != 0;
        item->pcm = std::make_shared<TonalModel::Pcm16>(channels, frames);
        int16_t* data = item->pcm->data();
        for (int64_t i = 0; amplitude && i < (int64_t)frames * channels; ++i)
            data[i] = busy(i, seed, amplitude);
        if (item->loops)
            item->pcm->padLoop(0, frames);
        const unsigned int bytes = (unsigned int)frames * channels * 2;
        // A sound of silence comes from the device's own zeroed buffer.
        item->sound = m_dev.CreateSound(flags, item->format, bytes, amplitude ? data : nullptr);
        EXPECT_NE(nullptr, item->sound) << name;
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }

    Item* duplicate(Item* of) {
        auto item = std::make_unique<Item>();
        item->name = of->name + " (duplicate)";
        item->sound = m_dev.DuplicateSound(of->sound);
        item->pcm = of->pcm;
        item->format = of->format;
        item->loops = of->loops;
        item->threeD = of->threeD;
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }

    void play(Item* it, const TonalDevSndInfo& info) {
        m_dev.Play(info, it->format, it->sound);
        const int channels = it->format.channels;
        it->voice = std::make_unique<TonalModel::Voice>(2, channels);
        TonalModel::Walk& w = it->voice->walk;
        w.method = TonalModel::Linear;
        w.format = 2;
        w.data = it->pcm->data();
        w.length = it->pcm->frames;
        w.normalLoop = it->loops;
        w.loopCount = -1;
        w.loopStart = 0;
        w.loopLength = it->pcm->frames;
        const float frequency = (info.flags & TONALDEV_PLAY_PITCH) ? info.pitch * (float)it->format.samplesPerSec
                                                                   : (float)it->format.samplesPerSec;
        w.rate = TonalModel::rateOf(frequency, m_rate);
        it->played = it->connected = true;
        it->attenuation = info.attenuation;
        it->pan = (info.flags & TONALDEV_PLAY_PAN) ? info.pan : 0.0f;
        if (it->threeD) {
            const float r = (info.flags & TONALDEV_PLAY_RADIUS) ? info.radius : kDefaultRadius;
            it->minDistance = r * kMinScale;
            it->maxDistance = r * kMaxScale;
            memcpy(it->position, info.position, sizeof(it->position));
        }
        level(it);
        m_connected.push_back(it);
    }

    void setVolume(Item* it, int attenuation) {
        m_dev.SetVolume(it->sound, attenuation);
        it->attenuation = attenuation;
        level(it);
    }
    void setPan(Item* it, float pan) {
        m_dev.SetPan(it->sound, pan);
        it->pan = pan;
        level(it);
    }
    void setFrequency(Item* it, unsigned int rate) {
        m_dev.SetFrequency(it->sound, rate);
        it->voice->walk.rate = TonalModel::rateOf((float)rate, m_rate);
    }
    void setPosition(Item* it, const float position[3]) {
        m_dev.SetPosition(it->sound, position);
        memcpy(it->position, position, sizeof(it->position));
    }
    void playToEnd(Item* it) {
        m_dev.PlayToEnd(it->sound);
        it->voice->walk.loopCount = 0;
    }
    void release(Item* it) {
        m_dev.ReleaseSound(it->sound);
        it->sound = nullptr;
        it->released = true;
        disconnect(it);
    }
    void listen(const float position[3], const float facing[3]) {
        m_dev.UpdateListener(position, facing);
        memcpy(m_listener, position, sizeof(m_listener));
        memcpy(m_facing, facing, sizeof(m_facing));
    }

    // Refills what the play cursor of a looping buffer has passed since the
    // last refill with the next part of the stream, as the device's decoder
    // does between updates.
    void refill(Item* it) {
        unsigned int cursor = 0;
        ASSERT_TRUE(m_dev.GetPlayPosition(it->sound, &cursor)) << it->name;
        const unsigned int size = (unsigned int)(it->pcm->frames * it->format.channels * 2);
        const unsigned int bytes = (cursor + size - m_written) % size;
        if (!bytes)
            return;
        void *first = nullptr, *second = nullptr;
        unsigned int firstBytes = 0, secondBytes = 0;
        ASSERT_TRUE(m_dev.Lock(it->sound, m_written, bytes, &first, &firstBytes, &second, &secondBytes)) << it->name;
        ASSERT_EQ(bytes, firstBytes + secondBytes);
        int16_t* model = it->pcm->data();
        auto fill = [&](void* to, unsigned int at, unsigned int n) {
            for (unsigned int k = 0; k < n / 2; ++k) {
                const int16_t v = streamValue(m_streamed++);
                memcpy((unsigned char*)to + 2 * k, &v, 2);
                model[at / 2 + k] = v;
            }
        };
        fill(first, m_written, firstBytes);
        if (second)
            fill(second, 0, secondBytes);
        m_dev.Unlock(it->sound, first, firstBytes, second, secondBytes);
        it->pcm->padLoop(0, it->pcm->frames);
        m_written = (m_written + bytes) % size;
    }

    // One frame's update: the engine mixes and writes a block; the model
    // stops the voices that ended in an earlier block, places its 3-D voices
    // and mixes the same block. Then the device's queries meet the model.
    void update() {
        m_dev.Update();
        if (m_afterUpdate)
            m_afterUpdate();
        ++m_updates;
        stopEnded();
        for (Item* it : m_connected)
            level(it);
        mixModelBlock();
        for (const auto& it : m_items) {
            if (!it->played || it->released)
                continue;
            const bool plays = it->connected && !it->voice->walk.finished;
            EXPECT_EQ(plays, m_dev.IsPlaying(it->sound)) << it->name << " after update " << m_updates;
            unsigned int position = 0xFFFFFFFFu;
            const bool known = m_dev.GetPlayPosition(it->sound, &position);
            EXPECT_EQ(it->connected, known) << it->name << " after update " << m_updates;
            if (known && it->connected) {
                const TonalModel::Walk& w = it->voice->walk;
                const int64_t frame = w.finished ? w.length : w.position >> 32;
                EXPECT_EQ((unsigned int)(frame * it->format.channels * 2), position)
                    << it->name << " after update " << m_updates;
            }
        }
    }

    // The device's shutdown: the close stops every channel, then its update
    // mixes one more block into the file.
    void shutdown() {
        if (m_beforeShutdown)
            m_beforeShutdown();
        m_dev.Shutdown();
        while (!m_connected.empty())
            disconnect(m_connected.front());
        mixModelBlock();
    }

    // Whether the engine keeps a channel's volume as given (white box).
    float engineVolume(Item* it) {
        Tonal::ChannelI* channel = nullptr;
        if (Tonal::ChannelI::validate(it->sound->channel, &channel) != Tonal::TONAL_OK || !channel)
            return -1.0f;
        return channel->m_volume;
    }

private:
    void disconnect(Item* it) {
        for (size_t i = 0; i < m_connected.size(); ++i)
            if (m_connected[i] == it)
                m_connected.erase(m_connected.begin() + (long)i);
        it->connected = false;
    }

    void stopEnded() {
        std::vector<Item*> ended;
        for (Item* it : m_connected)
            if (it->voice->walk.finished)
                ended.push_back(it);
        for (Item* it : ended)
            disconnect(it);
    }

    // The connection's target levels and volume: the 2-D pan laws (constant
    // power for mono, balance for stereo), or for 3-D the positional pair
    // and the distance roll-off seen from the listener.
    void level(Item* it) {
        TonalModel::Levels& l = it->voice->levels;
        const int channels = it->format.channels;
        const double volume = TonalDevDriver::VolumeOf(it->attenuation);
        std::fill(l.set.begin(), l.set.end(), 0.0);
        if (!it->threeD) {
            l.pan2D(it->pan);
            l.volume = volume;
        } else {
            const float up[3] = {0.0f, 0.0f, -1.0f};
            float right[3], x = 0.0f, y = 0.0f;
            TonalModel::listenerRight(m_facing, up, right);
            TonalModel::listenerDirection(it->position, m_listener, right, m_facing, &x, &y);
            double pan[8] = {};
            TonalModel::panLevels(x, y, m_speakers, pan);
            for (int c = 0; c < channels; ++c) {
                l.at(l.set, 0, c) = pan[0];
                l.at(l.set, 1, c) = pan[1];
            }
            const float d = TonalModel::distance3(it->position, m_listener);
            l.volume = volume * TonalModel::distanceGain(TonalModel::InverseRolloff, d, it->minDistance,
                                                         it->maxDistance, kRolloff);
        }
        it->voice->dirty = true;
    }

    void mixModelBlock() {
        std::vector<TonalModel::Voice*> voices;
        for (Item* it : m_connected)
            voices.push_back(it->voice.get());
        std::vector<double> block;
        TonalModel::mixBlock(voices, 2, kBlock, block);
        m_expected.insert(m_expected.end(), block.begin(), block.end());
    }

    TonalDevDriver m_dev;
    std::function<void()> m_afterUpdate;

public:
    std::function<void()> m_beforeShutdown; // runs before the device's shutdown

private:
    bool m_ok = false;
    Tonal::SystemI* m_system = nullptr;
    int m_rate = 0;
    int m_updates = 0;
    std::vector<TonalModel::Speaker> m_speakers;
    std::vector<std::unique_ptr<Item>> m_items;
    std::vector<Item*> m_connected; // in the order their voices joined the channel group
    float m_listener[3] = {0.0f, 0.0f, 0.0f};
    float m_facing[3] = {0.0f, 1.0f, 0.0f};
    unsigned int m_written = 0; // refill cursor of the looping buffer, in bytes
    int64_t m_streamed = 0;
    std::vector<double> m_expected; // interleaved stereo, -1 ... 1
};

TonalDevSndInfo info(unsigned int flags, int attenuation, float pan = 0.0f, float pitch = 1.0f, float radius = 0.0f,
                     float x = 0.0f, float y = 0.0f, float z = 0.0f) {
    TonalDevSndInfo i;
    i.flags = flags;
    i.attenuation = attenuation;
    i.pan = pan;
    i.pitch = pitch;
    i.radius = radius;
    i.position[0] = x;
    i.position[1] = y;
    i.position[2] = z;
    return i;
}

// Plays the scene: which sound starts, changes and stops at which frame.
void playScene(DeviceScene& s) {
    using Item = DeviceScene::Item;
    const unsigned int LOOP = TONALDEV_SOUND_LOOP, D3 = TONALDEV_SOUND_3D;
    const unsigned int P_LOOP = TONALDEV_PLAY_LOOP, P_PAN = TONALDEV_PLAY_PAN, P_PITCH = TONALDEV_PLAY_PITCH,
                       P_3D = TONALDEV_PLAY_3D, P_RADIUS = TONALDEV_PLAY_RADIUS;
    Item* music = s.create("music", 2, 48000, LOOP, 60000, 6000, 7919);
    Item* blip = s.create("blip", 1, 22050, 0, 30000, 5000, 104729);
    Item* pad = s.create("pad", 2, 44100, LOOP, 20000, 7000, 3301);
    Item* hum = s.create("hum 3-D", 1, 48000, LOOP | D3, 30000, 6000, 6007);
    Item* fly = s.create("fly-by 3-D", 2, 22050, D3, 60000, 5000, 8111);
    Item* buzz = s.create("buzz 3-D", 1, 44100, LOOP | D3, 12000, 6000, 9001);
    Item* drone = s.create("drone 3-D", 2, 48000, LOOP | D3, 24000, 4000, 5003);
    Item* stream = s.create("stream", 2, 22050, LOOP, 8192, 0, 0);
    Item* boom = s.create("boom", 1, 44100, 0, 8000, 30000, 4001);
    Item* click = s.create("click", 1, 22050, 0, 300, 9000, 7717); // ends between frames
    Item* tick = s.create("tick", 1, 22050, LOOP, 5000, 4000, 2221);
    Item* tock = s.duplicate(tick);
    for (Item* it : {music, blip, pad, hum, fly, buzz, drone, stream, boom, click, tick, tock})
        if (!it->sound)
            return;

    for (int u = 1; u <= kUpdates; ++u) {
        // The listener walks a wide curve and keeps turning.
        const float listener[3] = {(float)(200.0 * std::cos(u * 0.013)), (float)(150.0 * std::sin(u * 0.021)), 10.0f};
        const float facing[3] = {(float)std::cos(u * 0.037), (float)std::sin(u * 0.037), 0.0f};
        s.listen(listener, facing);
        if (fly->played && !fly->released) {
            const float at[3] = {50.0f + 2.0f * (float)u, -80.0f + (float)u, 0.0f};
            s.setPosition(fly, at);
        }

        if (u == 1) // alone at full volume and centre: handed through unchanged
            s.play(music, info(P_LOOP, 300));
        if (u == 10) {
            s.play(blip, info(P_PAN, -1200, -0.6f));
            // -20000 is held at -10000: volume 10^-5, not silence.
            s.play(pad, info(P_LOOP | P_PITCH, -20000, 0.0f, 0.5f));
            EXPECT_FLOAT_EQ(1e-5f, s.engineVolume(pad));
        }
        if (u == 20)
            s.play(hum, info(P_LOOP | P_3D, 0, 0.0f, 1.0f, 0.0f, 300.0f, 100.0f, 0.0f));
        if (u == 30)
            s.play(stream, info(P_LOOP | P_PAN, -300, -0.3f));
        if (u == 40)
            s.play(fly, info(P_3D | P_RADIUS | P_PITCH, -200, 0.0f, 1.5f, 100.0f, 130.0f, -40.0f, 0.0f));
        if (u == 60) {
            s.setVolume(pad, -300);
            s.play(buzz, info(P_LOOP | P_3D | P_RADIUS | P_PITCH, -100, 0.0f, 0.75f, 250.0f, -150.0f, 220.0f, 5.0f));
        }
        if (u == 80)
            s.play(drone, info(P_LOOP | P_3D, -400, 0.0f, 1.0f, 0.0f, -350.0f, -200.0f, 0.0f));
        if (u == 90)
            s.setFrequency(pad, 88200);
        if (u == 100)
            s.play(tick, info(P_LOOP | P_PAN | P_PITCH, -500, 0.2f, 1.25f));
        if (u == 110)
            s.play(tock, info(P_LOOP | P_PAN | P_PITCH, -700, -0.9f, 0.5f));
        if (u == 120) // the one-shot again, on a fresh channel, twice as fast
            s.play(blip, info(P_PAN | P_PITCH, -900, 0.8f, 2.0f));
        if (u == 130)
            s.setFrequency(pad, 30000);
        if (u == 150)
            s.setVolume(music, -600);
        if (u == 180) // a stop: the duplicate's channel only; its twin plays on
            s.release(tick);
        if (u == 200) {
            s.setPan(music, 0.4f);
            s.play(boom, info(P_PAN, 0, -1.0f)); // loud enough to saturate the left side
        }
        if (u == 230)
            s.release(tock);
        if (u == 240 || u == 270) // short enough to end inside its first block
            s.play(click, info(P_PAN | P_PITCH, -100, 0.5f, u == 240 ? 0.7f : 1.9f));
        if (u == 250)
            s.playToEnd(pad);
        if (u == 300)
            s.playToEnd(buzz);
        if (u == 320)
            s.release(music);
        if (u == 360)
            s.release(stream);
        if (u == 400)
            s.release(hum);
        if (u == 440) {
            s.setVolume(drone, -1500);
            s.setPan(drone, 0.7f); // a 3-D channel only stores the pan
        }

        s.update();
        if (stream->played && !stream->released)
            s.refill(stream);
    }
    for (Item* it : {music, blip, pad, hum, fly, buzz, drone, stream, boom, click, tick, tock})
        if (!it->released)
            s.release(it);
    s.shutdown();
}

// Reads the writer's file: checks its header against the data it holds and
// returns the samples.
std::vector<int16_t> readScene(const std::string& path, int rate) {
    const WavFile w = readWav(path);
    EXPECT_TRUE(w.ok) << path;
    EXPECT_EQ(1u, w.tag) << "PCM";
    EXPECT_EQ(2u, w.channels);
    EXPECT_EQ((uint32_t)rate, w.rate);
    EXPECT_EQ(16u, w.bits);
    EXPECT_EQ(w.data.size(), w.dataSize) << "the data chunk's size";
    EXPECT_EQ(w.dataSize + 60, w.riffSize) << "the RIFF chunk's size";
    return w.pcm16();
}

class TonalAcceptance : public TonalTest {};

// The WAV writer's render of the scene with `bufferCount` blocks, made in a
// folder of its own.
std::vector<int16_t> renderReference(const std::string& name, int bufferCount) {
    const std::string folder = TestTempDir() + "/" + name;
    {
        InFolder in(folder);
        EXPECT_TRUE(in.ok());
        DeviceScene scene(bufferCount);
        EXPECT_TRUE(scene.ok());
        if (!in.ok() || !scene.ok())
            return {};
        playScene(scene);
    }
    return readScene(folder + "/tonaloutput.wav", 48000);
}

// What an endpoint played: `silenceBlocks` blocks of 16-bit stereo silence,
// then every sample of the reference's scene.
void expectSilenceThenReference(const PlatAudioRecording& r, size_t silenceBlocks,
                                const std::vector<int16_t>& reference) {
    ASSERT_EQ(PLAT_AUDIO_PCM, r.format.type);
    ASSERT_EQ(16, r.format.bits);
    ASSERT_EQ(2, r.format.channels);
    ASSERT_GE(reference.size(), (size_t)kUpdates * kBlock * 2);
    const size_t silence = silenceBlocks * kBlock * 2;
    const size_t samples = (size_t)kUpdates * kBlock * 2;
    ASSERT_GE(r.bytes.size() / 2, silence + samples);
    const int16_t* played = (const int16_t*)r.bytes.data();
    for (size_t i = 0; i < silence; ++i)
        ASSERT_EQ(0, played[i]) << "sample " << i << " of the silence played first";
    size_t wrong = 0;
    for (size_t i = 0; i < samples; ++i)
        if (played[silence + i] != reference[i] && ++wrong <= 6)
            ADD_FAILURE() << "block " << i / (2 * kBlock) + 1 << " frame " << i / 2 % kBlock << ": the writer "
                          << reference[i] << ", the endpoint " << played[silence + i];
    EXPECT_EQ(0u, wrong);
}

// The whole scene with the mixer's block counts the device chooses between
// (4 for fast buffers or the best quality, 10 for an emulated driver): the
// non-real-time writer mixes one block per update whatever the count, so every
// run must give the model's file; and once more with the scalar kernels, which
// must agree with the SSE ones as closely as the model does.
TEST_F(TonalAcceptance, TheDeviceRoadRendersAsTheModelPlaysIt) {
    const struct {
        int bufferCount;
        bool scalar;
    } runs[] = {{4, false}, {10, false}, {10, true}};
    for (const auto& run : runs) {
        const int bufferCount = run.bufferCount;
        Tonal::osForceScalar(run.scalar);
        SCOPED_TRACE("buffer count " + std::to_string(bufferCount) + (run.scalar ? ", scalar kernels" : ""));
        const std::string folder =
            TestTempDir() + "/buffers" + std::to_string(bufferCount) + (run.scalar ? "-scalar" : "");
        std::vector<double> want;
        int rate = 0, updates = 0;
        {
            InFolder in(folder);
            ASSERT_TRUE(in.ok());
            DeviceScene scene(bufferCount);
            ASSERT_TRUE(scene.ok()) << "Unable to initialize Tonal.";
            EXPECT_EQ(1, scene.dev().DriverCount());
            EXPECT_STREQ("Unknown Device", scene.dev().DeviceName());
            playScene(scene);
            EXPECT_TRUE(scene.dev().Asserts().empty()) << scene.dev().Asserts().front();
            want = scene.expected();
            rate = scene.outputRate();
            updates = scene.updates();
        }
        ASSERT_EQ(48000, rate);
        ASSERT_EQ(kUpdates, updates);

        const std::vector<int16_t> pcm = readScene(folder + "/tonaloutput.wav", rate);
        // One block per update, and the close's block last.
        ASSERT_EQ((size_t)(kUpdates + 1) * kBlock * 2, pcm.size());
        ASSERT_EQ(want.size(), pcm.size());
        int wrong = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            const int w = TonalModel::pcm16Of(want[i]);
            if (std::abs(w - pcm[i]) > 1 && ++wrong <= 6)
                ADD_FAILURE() << "block " << i / (2 * kBlock) + 1 << " frame " << i / 2 % kBlock << " side " << i % 2
                              << ": the model gives " << w << ", the file " << pcm[i];
        }
        EXPECT_EQ(0, wrong) << "samples off the model by more than 1 LSB";
    }
}

void advanceEngineClock(uint64_t us) {
    Tonal::osAdvanceFakeClock(us);
}

// A fresh virtual device with one default render endpoint, and the engine's
// clock, the endpoint and the timers on the test clock.
PlatAudioEndpointDesc speakersOnTheTestClock() {
    TonalResetVirtualDevice();
    const PlatAudioEndpointDesc speakers = TonalEndpoint("Speakers", PLAT_AUDIO_RENDER, 1);
    PlatAudioAddEndpoint(speakers);
    PlatAudioSetDefault(PLAT_AUDIO_RENDER, speakers.id);
    Tonal::osSetFakeClock(true, 1000000);
    PlatAudioClockSetTest(true, 1000000);
    PlatAudioClockSetObserver(advanceEngineClock);
    return speakers;
}

// With no output chosen the engine plays through its default output, WASAPI,
// into the virtual device's default endpoint. Driven by the test clock (after
// each update the clock moves until the update's block is mixed), the
// endpoint plays its initial buffer of silence and then exactly what the WAV
// writer renders of the same scene, whatever the block count.
TEST_F(TonalAcceptance, TheDefaultOutputPlaysWhatTheWavWriterRenders) {
    const std::vector<int16_t> reference = renderReference("default-reference", 4);

    for (int bufferCount : {4, 6, 8, 10}) {
        SCOPED_TRACE("buffer count " + std::to_string(bufferCount));
        const PlatAudioEndpointDesc speakers = speakersOnTheTestClock();

        Tonal::SystemI* system = nullptr;
        bool stalled = false;
        auto mixOneBlock = [&] {
            const uint64_t target = system->m_mixedSamples + kBlock;
            for (int ms = 0; system->m_mixedSamples < target; ++ms) {
                if (ms > 1000) {
                    stalled = true;
                    return;
                }
                PlatAudioClockAdvance(1000);
            }
        };
        uint64_t dryFrames = 1;
        {
            DeviceScene scene(bufferCount, 0, mixOneBlock);
            ASSERT_TRUE(scene.ok()) << "Unable to initialize Tonal.";
            system = (Tonal::SystemI*)scene.dev().System();
            ASSERT_STREQ("TONAL WASAPI Output", system->m_output->m_description.name);
            EXPECT_EQ(1, scene.dev().DriverCount());
            scene.m_beforeShutdown = [&] {
                // Let the endpoint play out what is queued, feeding nothing more.
                dryFrames = PlatAudioSinkRecording(speakers.id).dryFrames;
                PlatWinMmHoldTimers(true);
                PlatAudioClockAdvance((uint64_t)(bufferCount + 1) * kBlock * 1000000 / 48000);
            };
            playScene(scene);
            EXPECT_TRUE(scene.dev().Asserts().empty()) << scene.dev().Asserts().front();
        }
        ASSERT_FALSE(stalled) << "a block was never mixed";
        EXPECT_EQ(0u, dryFrames) << "the endpoint ran dry while fed";
        expectSilenceThenReference(PlatAudioSinkRecording(speakers.id), (size_t)bufferCount, reference);
        PlatWinMmHoldTimers(false);
        Tonal::osSetFakeClock(false, 0);
    }
}

// WinMM with 1,024 x 10 blocks, as the engine device sets it: the mixer
// thread polls on its real period and reads the device's position from the
// test clock; each update moves the clock on by one block and waits until
// that block is mixed. The device plays its cleared buffer once (10 blocks),
// then exactly what the WAV writer renders.
TEST_F(TonalAcceptance, WinMmPlaysWhatTheWavWriterRendersAfterOneLoop) {
    const std::vector<int16_t> reference = renderReference("winmm-reference", 10);

    const PlatAudioEndpointDesc speakers = speakersOnTheTestClock();
    Tonal::SystemI* system = nullptr;
    uint64_t blocks = 0;
    bool stalled = false;
    auto playOneBlock = [&] {
        ++blocks;
        const uint64_t at = 1000000 + (blocks * kBlock * 1000000 + 47999) / 48000;
        PlatAudioClockAdvance(at - PlatAudioClockNowUs());
        stalled = stalled || !TonalEventually([&] { return system->m_mixedSamples >= blocks * kBlock; });
    };
    {
        DeviceScene scene(10, Tonal::TONAL_OUTPUTTYPE_WINMM, playOneBlock);
        ASSERT_TRUE(scene.ok()) << "Unable to initialize Tonal.";
        system = (Tonal::SystemI*)scene.dev().System();
        ASSERT_STREQ("TONAL WinMM Output", system->m_output->m_description.name);
        scene.m_beforeShutdown = [&] {
            // One more loop plays out the blocks written last.
            blocks += 10;
            PlatAudioClockAdvance(1000000 + (blocks * kBlock * 1000000 + 47999) / 48000 - PlatAudioClockNowUs());
        };
        playScene(scene);
        EXPECT_TRUE(scene.dev().Asserts().empty()) << scene.dev().Asserts().front();
        ASSERT_FALSE(stalled) << "a block was never mixed";
    }
    expectSilenceThenReference(PlatAudioSinkRecording(speakers.id), 10, reference);
    Tonal::osSetFakeClock(false, 0);
}

// On Windows version 5 the engine's default output is DirectSound. With the
// block count the device asks (4), the mix buffer holds 24 blocks and the
// polled pass stays 20 behind the write cursor, i.e. fills the block 4
// further on: the endpoint plays 4 blocks of the cleared buffer, then exactly
// what the WAV writer renders. The driver list holds the endpoint alone (the
// default device is never listed).
TEST_F(TonalAcceptance, DirectSoundPlaysWhatTheWavWriterRendersAfterFourBlocks) {
    const std::vector<int16_t> reference = renderReference("dsound-reference", 4);

    const PlatAudioEndpointDesc speakers = speakersOnTheTestClock();
    Tonal::osSetWindowsMajorVersion(5);
    Tonal::SystemI* system = nullptr;
    uint64_t blocks = 0;
    bool stalled = false;
    auto playTo = [&](uint64_t block) {
        PlatAudioClockAdvance(1000000 + (block * kBlock * 1000000 + 47999) / 48000 - PlatAudioClockNowUs());
    };
    auto playOneBlock = [&] {
        playTo(++blocks);
        stalled = stalled || !TonalEventually([&] { return system->m_mixedSamples >= blocks * kBlock; });
    };
    {
        DeviceScene scene(4, 0, playOneBlock);
        ASSERT_TRUE(scene.ok()) << "Unable to initialize Tonal.";
        system = (Tonal::SystemI*)scene.dev().System();
        ASSERT_STREQ("TONAL DirectSound Output", system->m_output->m_description.name);
        EXPECT_EQ(1, scene.dev().DriverCount());
        scene.m_beforeShutdown = [&] {
            // Four more blocks play out the block written last.
            blocks += 4;
            playTo(blocks);
        };
        playScene(scene);
        EXPECT_TRUE(scene.dev().Asserts().empty()) << scene.dev().Asserts().front();
        ASSERT_FALSE(stalled) << "a block was never mixed";
    }
    expectSilenceThenReference(PlatAudioSinkRecording(speakers.id), 4, reference);
    Tonal::osSetFakeClock(false, 0);
}

// With "sndasio" the device chooses the ASIO output after its driver queries.
// The scene played through a fake driver of 8 outputs: the half-buffers the
// driver received on the outputs the mix reaches (0 and 1), interleaved, are
// the WAV writer's float render of the same scene converted to the driver's
// type by the engine's conversion, sample for sample. The switches run on the
// driver's thread; releasing the system while it runs stops the driver first.
TEST_F(TonalAcceptance, AsioPlaysWhatTheWavWriterRendersInFloat) {
    std::vector<float> reference;
    {
        const std::string folder = TestTempDir() + "/asio-reference";
        InFolder in(folder);
        ASSERT_TRUE(in.ok());
        DeviceScene scene(4, 5, nullptr, [](TonalDevDriver& d) { d.UseFloatMix(true); });
        ASSERT_TRUE(scene.ok());
        playScene(scene);
    }
    const WavFile w = readWav(TestTempDir() + "/asio-reference/tonaloutput.wav");
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(3u, w.tag) << "float";
    ASSERT_EQ(2u, w.channels);
    reference.resize(w.data.size() / 4);
    memcpy(reference.data(), w.data.data(), reference.size() * 4);
    const size_t samples = (size_t)kUpdates * kBlock * 2;
    ASSERT_GE(reference.size(), samples);

    for (int32_t type : {PLAT_ASIO_INT32 + PLAT_ASIO_LSB, PLAT_ASIO_FLOAT32 + PLAT_ASIO_LSB}) {
        SCOPED_TRACE("sample type " + std::to_string(type));
        PlatAsioReset();
        Tonal::asioStopDriverUse();
        asioInstall("Scene", asioDriverDesc(1, "Scene Driver", 0, 8, type, kBlock), 1);
        Tonal::osSetFakeClock(true, 1000000);
        PlatAudioClockSetTest(true, 1000000);
        PlatAudioClockSetObserver(advanceEngineClock);
        Tonal::SystemI* system = nullptr;
        bool stalled = false;
        auto mixOneBlock = [&] {
            const uint64_t target = system->m_mixedSamples + kBlock;
            for (int step = 0; system->m_mixedSamples < target; ++step) {
                if (step > 1000) {
                    stalled = true;
                    return;
                }
                PlatAudioClockAdvance(1000);
            }
        };
        {
            DeviceScene scene(4, 5, mixOneBlock, [](TonalDevDriver& d) { d.UseAsio(true); });
            ASSERT_TRUE(scene.ok()) << "Unable to initialize Tonal.";
            system = (Tonal::SystemI*)scene.dev().System();
            ASSERT_STREQ("TONAL ASIO Output", system->m_output->m_description.name);
            ASSERT_EQ(Tonal::TONAL_SOUND_FORMAT_PCMFLOAT, system->m_outputFormat);
            playScene(scene);
            EXPECT_TRUE(scene.dev().Asserts().empty()) << scene.dev().Asserts().front();
            EXPECT_FALSE(PlatAsioGetStats(asioClsid(1)).running) << "stopped by the release";
        }
        ASSERT_FALSE(stalled) << "a block was never mixed";
        EXPECT_NE(PlatAsioLastSwitchThread(asioClsid(1)), (uint64_t)pthread_self());
        const bool isFloat = type == PLAT_ASIO_FLOAT32 + PLAT_ASIO_LSB;
        std::vector<int32_t> want(samples);
        Tonal::convertSamples(want.data(), reference.data(),
                              isFloat ? Tonal::TONAL_SOUND_FORMAT_PCMFLOAT : Tonal::TONAL_SOUND_FORMAT_PCM32,
                              Tonal::TONAL_SOUND_FORMAT_PCMFLOAT, (unsigned int)samples, 1, 1, 1.0f);
        const std::vector<unsigned char> left = PlatAsioReceived(asioClsid(1), 0);
        const std::vector<unsigned char> right = PlatAsioReceived(asioClsid(1), 1);
        ASSERT_GE(left.size(), samples / 2 * 4);
        ASSERT_GE(right.size(), samples / 2 * 4);
        size_t wrong = 0;
        for (size_t i = 0; i < samples; ++i) {
            int32_t got;
            memcpy(&got, (i % 2 ? right : left).data() + i / 2 * 4, 4);
            if (got != want[i] && ++wrong <= 6)
                ADD_FAILURE() << "block " << i / (2 * kBlock) + 1 << " frame " << i / 2 % kBlock << " side " << i % 2
                              << ": want " << want[i] << ", the driver got " << got;
        }
        EXPECT_EQ(0u, wrong);
        for (int k = 2; k < 8; ++k) {
            const std::vector<unsigned char> other = PlatAsioReceived(asioClsid(1), k);
            EXPECT_EQ(std::vector<unsigned char>(other.size(), 0), other) << "output " << k;
        }
        PlatAudioClockSetObserver(nullptr);
        Tonal::osSetFakeClock(false, 0);
        PlatAudioClockSetTest(false, 0);
        PlatAsioReset();
    }
}

} // namespace

} // namespace TonalAcceptanceTestLocal
