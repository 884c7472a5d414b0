// BenchAudioRefs: what the effect benchmarks share: the engine's built-in
// effect units run straight through their read callbacks on a bare system,
// SoX's effects through libsox (loaded at run time, so the programs run where
// it is missing), OpenAL Soft's EFX filters and effects through its loopback
// device (skipped without its headers), steady-sine gain measurement and a
// process CPU clock.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#if __has_include(<sox.h>)
#include <sox.h>
// Tells that the header was found when compiling. The library itself is opened at run time, so
// Sox::ok() can still be false with this set.
#define QV_BENCH_SOX 1
#else
// Without the header soxChain() hands back an empty Process, which gainDb() reports as NAN.
#define QV_BENCH_SOX 0
#endif

#if __has_include(<AL/al.h>) && __has_include(<AL/alc.h>) && __has_include(<AL/alext.h>) && __has_include(<AL/efx.h>)
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
// All four headers are needed, the EFX one included. openAlFilter() and openAlEffect() exist only
// when this is 1, so callers must guard their use with it.
#define QV_BENCH_OPENAL 1
#else
#define QV_BENCH_OPENAL 0
#endif

namespace BenchAudio {

// One rate for the engine's units, SoX, OpenAL and the test sine; gains and timings are comparable
// only while they all use it.
constexpr int kRate = 48000;
// Frames in a block, both for the engine's read callbacks and for OpenAL's rendering. SoX picks
// its own buffer sizes.
constexpr unsigned int kBlock = 1024;

// CPU time summed over all threads of the process: work a library hands to its own threads counts,
// time spent sleeping does not.
inline double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// A block processor: interleaved float in, out, frames, channels.
using Process = std::function<bool(const float*, float*, size_t, int)>;

// ---- the engine's units ----

// A bare system at 48 kHz with the built-in units registered; units are made
// by type and run through their read callbacks in blocks of 1024 frames.
class TonalRig {
public:
    TonalRig() {
        m_system = new Tonal::SystemI;
        // Equal to the largest block run() hands over, so a unit never gets more frames than the
        // system announces.
        m_system->m_dspBlockLength = kBlock;
        m_system->m_outputChannels = 8;
        m_system->m_maxInputChannels = 8;
        m_system->m_outputRate = kRate;
        m_system->initDSPNetwork(8);
        Tonal::PluginFactory::create(&m_factory);
        m_factory->setSystem(m_system);
        // Registration has to write these two somewhere; they are not kept, because unit() asks
        // for units by type.
        int kind = 0, index = 0;
        for (int i = 0; i < Tonal::TONAL_DSP_BUILTIN_COUNT; ++i)
            m_factory->registerDSP(Tonal::dspBuiltInDescription(i), &kind, &index);
        m_system->m_pluginFactory = m_factory;
    }
    ~TonalRig() {
        // The units go first, then the factory that registered their types, then the system. The
        // system's pointer is cleared in between so that it does not hold a released factory.
        for (Tonal::DSPI* u : m_units)
            u->release(true);
        m_system->m_pluginFactory = nullptr;
        m_factory->release();
        delete m_system;
    }
    // Makes a unit and sets its parameters by position, the first value going to index 0. Returns
    // null when the type cannot be made. The rig keeps ownership, so callers must not release the
    // unit.
    Tonal::DSPI* unit(int type, const std::vector<float>& parameters) {
        Tonal::DSPI* u = nullptr;
        if (m_system->createDSPByType(type, &u) != Tonal::TONAL_OK || !u)
            return nullptr;
        // Units are collected here until the rig is destroyed. A Process from process() adds one
        // at each call, so many repetitions pile up units.
        m_units.push_back(u);
        for (size_t i = 0; i < parameters.size(); ++i)
            u->setParameter((int)i, parameters[i]);
        return u;
    }
    // Calls the unit's read callback directly, without a mixer or network around it. Input and
    // output have the same channel count.
    static void run(Tonal::DSPI* u, const float* in, float* out, size_t frames, int channels) {
        for (size_t done = 0; done < frames; done += kBlock) {
            // The last block is the remainder: 2500 frames run as 1024, 1024 and 452. Offsets are
            // multiplied by the channel count because the data is interleaved.
            const unsigned int n = (unsigned int)(frames - done < kBlock ? frames - done : kBlock);
            u->m_description.read(&u->m_state, (float*)in + done * channels, out + done * channels, n, channels,
                                  channels);
        }
    }
    // A fresh unit of the type for every call, so each run starts from rest.
    Process process(int type, std::vector<float> parameters) {
        // Holds the rig by pointer, so the rig must outlive the returned Process; the parameters
        // are copied. Timing a call includes making the unit.
        return [this, type, parameters](const float* in, float* out, size_t frames, int channels) {
            Tonal::DSPI* u = unit(type, parameters);
            if (!u)
                return false;
            run(u, in, out, frames, channels);
            return true;
        };
    }

private:
    Tonal::SystemI* m_system = nullptr;
    Tonal::PluginFactory* m_factory = nullptr;
    std::vector<Tonal::DSPI*> m_units;
};

// ---- SoX ----

#if QV_BENCH_SOX
class Sox {
public:
    // The first call loads and starts the library; later calls return the same object, whether or
    // not that worked. Check ok() to tell.
    static Sox& get() {
        static Sox s_sox;
        return s_sox;
    }
    bool ok() const { return m_ok; }

    // An effect's name and its arguments.
    using Stage = std::pair<std::string, std::vector<std::string>>;

    // Runs a chain of SoX effects over interleaved float data. Every stage is
    // asked for 48 kHz output, so a stage that changes the rate (SoX's pitch
    // plays its input faster or slower) is followed by a "rate" stage that
    // brings it back.
    bool run(const std::vector<Stage>& stages, const float* in, float* out, size_t frames, int channels) {
        if (!m_ok)
            return false;
        std::vector<const sox_effect_handler_t*> handlers;
        for (const Stage& stage : stages) {
            // Every name is looked up before a chain exists, so an unknown effect can return at
            // once with nothing to free. The early returns leave the output untouched.
            handlers.push_back(m_find(stage.first.c_str()));
            if (!handlers.back())
                return false;
        }
        // Counted in samples over all channels, not frames: 48000 stereo frames make 96000.
        Stream stream = {in, out, frames * (size_t)channels, 0, 0};
        sox_encodinginfo_t encoding;
        memset(&encoding, 0, sizeof(encoding));
        // Signed 32-bit matches SoX's own sample type, and the same encoding serves for both ends
        // of the chain.
        encoding.encoding = SOX_ENCODING_SIGN2;
        encoding.bits_per_sample = 32;
        // A length of 0 means unspecified. This one struct is passed to every add():
        // sox_add_effect updates it to what the added effect puts out, so the next stage sees the
        // right input.
        sox_signalinfo_t signal = {(double)kRate, (unsigned)channels, 32, 0, nullptr};
        sox_effects_chain_t* chain = m_createChain(&encoding, &encoding);
        if (!chain)
            return false;
        // Order matters: the source first, the stages as given, the sink last. After the first
        // failure nothing more is added and the flow is skipped, but the chain is still deleted.
        bool ok = add(chain, &s_source, nullptr, &signal, &stream);
        for (size_t i = 0; i < stages.size() && ok; ++i) {
            // Holds the arguments alone, without the effect's name. The pointers refer to the
            // strings in stages, which outlive the call.
            std::vector<char*> argv;
            for (const std::string& a : stages[i].second)
                argv.push_back((char*)a.c_str());
            ok = add(chain, handlers[i], &argv, &signal, nullptr);
        }
        ok = ok && add(chain, &s_sink, nullptr, &signal, &stream);
        // Runs without a progress callback until sourceDrain() reports the end and the effects
        // have passed on what they still hold.
        ok = ok && m_flow(chain, nullptr, nullptr) == SOX_SUCCESS;
        m_deleteChain(chain);
        // A chain may put out fewer samples than it took in. The rest is zeroed so that callers
        // never read stale values.
        for (size_t i = stream.written; i < frames * (size_t)channels; ++i)
            out[i] = 0.0f;
        return ok;
    }

private:
    struct Stream {
        const float* in;
        float* out;
        // Separate counts for the two ends, since effects may hold samples back and the sink then
        // lags behind the source.
        size_t samples, read, written;
    };

    // Any early return or missing function leaves m_ok false, and run() then refuses. The library
    // is never unloaded.
    Sox() {
        void* lib = dlopen("libsox.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        m_init = (int (*)())dlsym(lib, "sox_init");
        m_find = (const sox_effect_handler_t* (*)(const char*))dlsym(lib, "sox_find_effect");
        m_create = (sox_effect_t * (*)(const sox_effect_handler_t*)) dlsym(lib, "sox_create_effect");
        m_options = (int (*)(sox_effect_t*, int, char* const*))dlsym(lib, "sox_effect_options");
        m_createChain = (sox_effects_chain_t * (*)(const sox_encodinginfo_t*, const sox_encodinginfo_t*))
            dlsym(lib, "sox_create_effects_chain");
        m_add = (int (*)(sox_effects_chain_t*, sox_effect_t*, sox_signalinfo_t*, const sox_signalinfo_t*))dlsym(
            lib, "sox_add_effect");
        m_flow = (int (*)(sox_effects_chain_t*, sox_flow_effects_callback, void*))dlsym(lib, "sox_flow_effects");
        m_deleteChain = (void (*)(sox_effects_chain_t*))dlsym(lib, "sox_delete_effects_chain");
        // The start-up call stands last in the chain of conditions, so it runs only when every
        // function was found.
        m_ok = m_init && m_find && m_create && m_options && m_createChain && m_add && m_flow && m_deleteChain &&
               m_init() == SOX_SUCCESS;
    }

    // Makes one effect and appends it to the chain. The source and sink come with a stream and no
    // arguments, SoX's own effects with arguments and no stream.
    bool add(sox_effects_chain_t* chain, const sox_effect_handler_t* handler, std::vector<char*>* argv,
             sox_signalinfo_t* signal, Stream* stream) {
        sox_effect_t* e = m_create(handler);
        if (!e)
            return false;
        // The private area of our two handlers is just large enough for this one pointer, as their
        // last field asks.
        if (stream)
            *(Stream**)e->priv = stream;
        if (argv && m_options(e, (int)argv->size(), argv->data()) != SOX_SUCCESS) {
            free(e);
            return false;
        }
        sox_signalinfo_t out = *signal;
        out.rate = (double)kRate;
        const bool ok = m_add(chain, e, signal, &out) == SOX_SUCCESS;
        // sox_add_effect has copied the struct into the chain, so this frees our shell alone.
        free(e);
        return ok;
    }

    // On entry osamp is the room in the buffer, on return the number of samples filled in.
    static int sourceDrain(sox_effect_t* e, sox_sample_t* obuf, size_t* osamp) {
        Stream* s = *(Stream**)e->priv;
        size_t n = s->samples - s->read;
        n = n < *osamp ? n : *osamp;
        // Keeps to whole frames, or the channels would swap places in the next buffer: room for
        // 8191 samples with two channels gives 8190.
        n -= n % e->out_signal.channels;
        for (size_t i = 0; i < n; ++i) {
            // Full scale is 2^31 - 1, so 0.5 becomes 1073741823. Values beyond full scale are
            // clamped, since converting them to an integer would be undefined: 1.5 becomes
            // 2147483647.
            const double v = (double)s->in[s->read + i] * 2147483647.0;
            obuf[i] = v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? (-2147483647 - 1) : (sox_sample_t)v;
        }
        s->read += n;
        *osamp = n;
        // An empty read is what ends the chain's flow.
        return n ? SOX_SUCCESS : SOX_EOF;
    }
    static int sinkFlow(sox_effect_t* e, const sox_sample_t* ibuf, sox_sample_t*, size_t* isamp, size_t* osamp) {
        Stream* s = *(Stream**)e->priv;
        size_t n = *isamp;
        // Samples past the end of the output, such as an effect's tail, are dropped. isamp stays
        // as it was, so SoX takes them as consumed and does not offer them again.
        if (n > s->samples - s->written)
            n = s->samples - s->written;
        for (size_t i = 0; i < n; ++i)
            s->out[s->written + i] = (float)((double)ibuf[i] / 2147483648.0);
        s->written += n;
        *osamp = 0;
        return SOX_SUCCESS;
    }

    // The multichannel flag gives one instance for all channels, so the callback sees interleaved
    // data; without it SoX would run one copy per channel. A source has a drain callback and no
    // flow.
    static inline const sox_effect_handler_t s_source = {"input", nullptr,     SOX_EFF_MCHAN, nullptr, nullptr,
                                                         nullptr, sourceDrain, nullptr,       nullptr, sizeof(void*)};
    // The reverse of the source: a flow callback that takes samples, and no drain because it has
    // nothing of its own to put out.
    static inline const sox_effect_handler_t s_sink = {"output", nullptr, SOX_EFF_MCHAN, nullptr, nullptr,
                                                       sinkFlow, nullptr, nullptr,       nullptr, sizeof(void*)};

    bool m_ok = false;
    int (*m_init)() = nullptr;
    const sox_effect_handler_t* (*m_find)(const char*) = nullptr;
    sox_effect_t* (*m_create)(const sox_effect_handler_t*) = nullptr;
    int (*m_options)(sox_effect_t*, int, char* const*) = nullptr;
    sox_effects_chain_t* (*m_createChain)(const sox_encodinginfo_t*, const sox_encodinginfo_t*) = nullptr;
    int (*m_add)(sox_effects_chain_t*, sox_effect_t*, sox_signalinfo_t*, const sox_signalinfo_t*) = nullptr;
    int (*m_flow)(sox_effects_chain_t*, sox_flow_effects_callback, void*) = nullptr;
    void (*m_deleteChain)(sox_effects_chain_t*) = nullptr;
};

// The stages are copied into the Process. Where the library cannot be loaded, the Process exists
// but returns false when called.
inline Process soxChain(std::vector<Sox::Stage> stages) {
    return [stages](const float* in, float* out, size_t frames, int channels) {
        return Sox::get().run(stages, in, out, frames, channels);
    };
}
#else
namespace Sox {
using Stage = std::pair<std::string, std::vector<std::string>>;
}
// Empty, unlike the one above: test it before calling, as gainDb() does.
inline Process soxChain(std::vector<Sox::Stage>) {
    return nullptr;
}
#endif

inline Process soxProcess(std::string name, std::vector<std::string> args) {
    return soxChain({{std::move(name), std::move(args)}});
}

// ---- OpenAL Soft ----

#if QV_BENCH_OPENAL
// A loopback device rendering mono float at 48 kHz with EFX; every channel of
// the input is a mono source of its own, run through a direct filter or sent
// to an effect slot (its direct path silenced), and the mix is the result
// (so a block of several channels comes back summed: for timing only). With
// `slotPerChannel` every source has an effect slot of its own, so the effect
// runs once per channel as ours does, instead of once on the summed send.
class OpenAl {
public:
    // Opens the device on first use. There is no destructor, so close() has to be called.
    static OpenAl& get() {
        static OpenAl s_al;
        return s_al;
    }
    bool ok() const { return m_ok; }

    // `filter` is an AL_FILTER_* type set up by `setFilter`, or AL_FILTER_NULL
    // with `effect` an AL_EFFECT_* type set up by `setEffect`.
    bool run(ALint filter, const std::function<void(ALuint)>& setFilter, ALint effect,
             const std::function<void(ALuint)>& setEffect, const float* in, float* out, size_t frames, int channels,
             bool slotPerChannel = false) {
        if (!m_ok)
            return false;
        std::vector<ALuint> buffers((size_t)channels), sources((size_t)channels);
        alGenBuffers(channels, buffers.data());
        alGenSources(channels, sources.data());
        ALuint f = 0, e = 0;
        std::vector<ALuint> slots;
        // A filter is made in both cases: it is either the one measured or the mute on the direct
        // path.
        m_genFilters(1, &f);
        if (filter != AL_FILTER_NULL) {
            m_filteri(f, AL_FILTER_TYPE, filter);
            setFilter(f);
        } else {
            m_filteri(f, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            // With zero gain on the direct path, only the effect's output reaches the mix.
            m_filterf(f, AL_LOWPASS_GAIN, 0.0f);
            m_genEffects(1, &e);
            m_effecti(e, AL_EFFECT_TYPE, effect);
            // Must come before the slots are loaded: a slot copies the effect's settings when it
            // is attached and does not follow later changes.
            setEffect(e);
            slots.resize(slotPerChannel ? (size_t)channels : 1);
            m_genSlots((ALsizei)slots.size(), slots.data());
            for (ALuint slot : slots)
                m_sloti(slot, AL_EFFECTSLOT_EFFECT, (ALint)e);
        }
        std::vector<float> mono(frames);
        for (int c = 0; c < channels; ++c) {
            for (size_t i = 0; i < frames; ++i)
                mono[i] = in[i * channels + c];
            // alBufferData copies the samples, so the one scratch vector can serve all channels in
            // turn.
            alBufferData(buffers[c], AL_FORMAT_MONO_FLOAT32, mono.data(), (ALsizei)(frames * sizeof(float)), kRate);
            alSourcei(sources[c], AL_BUFFER, (ALint)buffers[c]);
            // Relative to the listener and at its position, so distance and direction do not alter
            // the level.
            alSourcei(sources[c], AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(sources[c], AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSourcei(sources[c], AL_DIRECT_FILTER, (ALint)f);
            if (!slots.empty())
                alSource3i(sources[c], AL_AUXILIARY_SEND_FILTER, (ALint)slots[slotPerChannel ? (size_t)c : 0], 0,
                           AL_FILTER_NULL);
        }
        // Returns the first error since the last query, so this one check covers the whole setup
        // above.
        const bool ok = alGetError() == AL_NO_ERROR;
        if (ok) {
            // Starts all sources in one call, which keeps the channels aligned.
            alSourcePlayv(channels, sources.data());
            for (size_t done = 0; done < frames; done += kBlock) {
                const size_t n = frames - done < kBlock ? frames - done : kBlock;
                // The loopback device advances only when asked to render. The mix is mono, so just
                // the first `frames` values of out are written, whatever the channel count.
                m_render(m_device, out + done, (ALCsizei)n);
            }
        }
        // Sources go before the buffers and slots, because OpenAL refuses to delete either while a
        // source still uses it.
        alSourceStopv(channels, sources.data());
        alDeleteSources(channels, sources.data());
        alDeleteBuffers(channels, buffers.data());
        if (!slots.empty())
            m_deleteSlots((ALsizei)slots.size(), slots.data());
        if (e)
            m_deleteEffects(1, &e);
        m_deleteFilters(1, &f);
        // Discards errors from the clean-up, which would otherwise fail the next run's check.
        alGetError();
        return ok;
    }

    // Closes the device; called before the program ends, while the library is still up.
    void close() {
        // The context must be released and destroyed before its device is closed. Clearing the
        // pointers makes a second call harmless, and later runs return false.
        if (m_context) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(m_context);
        }
        if (m_device)
            alcCloseDevice(m_device);
        m_context = nullptr;
        m_device = nullptr;
        m_ok = false;
    }

private:
    // Each early return leaves m_ok false; a device opened by then stays in m_device for close().
    OpenAl() {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            return;
        auto open = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
        auto supported = (LPALCISRENDERFORMATSUPPORTEDSOFT)alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT");
        m_render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
        if (!open || !supported || !m_render || !(m_device = open(nullptr)))
            return;
        if (!supported(m_device, kRate, ALC_MONO_SOFT, ALC_FLOAT_SOFT) ||
            !alcIsExtensionPresent(m_device, "ALC_EXT_EFX"))
            return;
        // Pairs of key and value, closed by the 0 pushed below. They match the format checked
        // above and ask for 16 mono sources with one effect send each.
        std::vector<ALCint> attributes = {ALC_FORMAT_CHANNELS_SOFT,
                                          ALC_MONO_SOFT,
                                          ALC_FORMAT_TYPE_SOFT,
                                          ALC_FLOAT_SOFT,
                                          ALC_FREQUENCY,
                                          kRate,
                                          ALC_MONO_SOURCES,
                                          16,
                                          ALC_MAX_AUXILIARY_SENDS,
                                          1};
#ifdef ALC_HRTF_SOFT
        // Head-related filtering and the output limiter would both change the signal themselves,
        // so they are switched off where the headers know them.
        attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_FALSE});
#endif
#ifdef ALC_OUTPUT_LIMITER_SOFT
        attributes.insert(attributes.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
#endif
        attributes.push_back(0);
        m_context = alcCreateContext(m_device, attributes.data());
        if (!m_context || !alcMakeContextCurrent(m_context))
            return;
        // The lookups come after the context is made current, as alGetProcAddress works on the
        // current context.
        m_genFilters = (LPALGENFILTERS)alGetProcAddress("alGenFilters");
        m_deleteFilters = (LPALDELETEFILTERS)alGetProcAddress("alDeleteFilters");
        m_filteri = (LPALFILTERI)alGetProcAddress("alFilteri");
        m_filterf = (LPALFILTERF)alGetProcAddress("alFilterf");
        m_genEffects = (LPALGENEFFECTS)alGetProcAddress("alGenEffects");
        m_deleteEffects = (LPALDELETEEFFECTS)alGetProcAddress("alDeleteEffects");
        m_effecti = (LPALEFFECTI)alGetProcAddress("alEffecti");
        m_effectf = (LPALEFFECTF)alGetProcAddress("alEffectf");
        m_genSlots = (LPALGENAUXILIARYEFFECTSLOTS)alGetProcAddress("alGenAuxiliaryEffectSlots");
        m_deleteSlots = (LPALDELETEAUXILIARYEFFECTSLOTS)alGetProcAddress("alDeleteAuxiliaryEffectSlots");
        m_sloti = (LPALAUXILIARYEFFECTSLOTI)alGetProcAddress("alAuxiliaryEffectSloti");
        m_ok = m_genFilters && m_deleteFilters && m_filteri && m_filterf && m_genEffects && m_deleteEffects &&
               m_effecti && m_effectf && m_genSlots && m_deleteSlots && m_sloti;
    }

public:
    // Public so that the setFilter and setEffect callbacks can set parameters through them;
    // m_effectf is used by no method here. Valid only while ok() is true.
    LPALGENFILTERS m_genFilters = nullptr;
    LPALDELETEFILTERS m_deleteFilters = nullptr;
    LPALFILTERI m_filteri = nullptr;
    LPALFILTERF m_filterf = nullptr;
    LPALGENEFFECTS m_genEffects = nullptr;
    LPALDELETEEFFECTS m_deleteEffects = nullptr;
    LPALEFFECTI m_effecti = nullptr;
    LPALEFFECTF m_effectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS m_genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS m_deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI m_sloti = nullptr;

private:
    bool m_ok = false;
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    LPALCRENDERSAMPLESSOFT m_render = nullptr;
};

// The type must not be AL_FILTER_NULL: run() would then take the effect branch and call the empty
// setEffect.
inline Process openAlFilter(ALint type, std::function<void(ALuint)> set) {
    return [type, set](const float* in, float* out, size_t frames, int channels) {
        return OpenAl::get().run(type, set, AL_EFFECT_NULL, nullptr, in, out, frames, channels);
    };
}
inline Process openAlEffect(ALint type, std::function<void(ALuint)> set, bool slotPerChannel = false) {
    return [type, set, slotPerChannel](const float* in, float* out, size_t frames, int channels) {
        return OpenAl::get().run(AL_FILTER_NULL, nullptr, type, set, in, out, frames, channels, slotPerChannel);
    };
}
#endif

// Closes what the references opened.
inline void closeReferences() {
#if QV_BENCH_OPENAL
    // When OpenAL was never used, this opens the device just to close it. Afterwards the OpenAL
    // processes return false.
    OpenAl::get().close();
#endif
}

// ---- measurement ----

// The gain in dB of a mono process at `f` Hz: a steady sine of `amplitude`,
// settled for a fifth of a second, fitted over one second.
inline double gainDb(const Process& p, double f, double amplitude = 0.5) {
    // 9600 samples to settle and 48000 to measure. A window of one second holds whole cycles of
    // any whole-number frequency, which keeps the sine and cosine sums independent.
    const size_t settle = kRate / 5, window = kRate;
    std::vector<float> in(settle + window), out(settle + window);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float)(amplitude * sin(2 * M_PI * f * (double)i / kRate));
    // NAN marks a process that is absent or failed; one that runs but is silent gives minus
    // infinity instead.
    if (!p || !p(in.data(), out.data(), in.size(), 1))
        return NAN;
    // Correlates with both a sine and a cosine, so a phase shift or delay in the process does not
    // change the result.
    double s = 0, c = 0;
    for (size_t i = settle; i < in.size(); ++i) {
        s += out[i] * sin(2 * M_PI * f * (double)i / kRate);
        c += out[i] * cos(2 * M_PI * f * (double)i / kRate);
    }
    // A sine of amplitude A sums to A * window / 2. Passing 0.5 unchanged gives s = 12000, a ratio
    // of 1 and 0 dB; halving it gives 6000 and about -6.02 dB.
    return 20 * log10(sqrt(s * s + c * c) * 2 / (double)window / amplitude);
}

} // namespace BenchAudio
