// tonal_output_openal: the OpenAL output (see tonal_output_openal.h).
#include "External/Src/Tonal/posix/src/tonal_output_openal.h"

#include "External/Src/Tonal/posix/src/tonal_channel_openal.h"
#include "External/Src/Tonal/posix/src/tonal_sample_openal.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

#include <atomic>

namespace Tonal {

namespace {

constexpr int kRate = 44100;
// In these two modes the engine works out the attenuation, so update has to refresh such voices
// when the listener changes.
constexpr unsigned int kEngineRolloff = TONAL_MODE_3D_LINEARROLLOFF | TONAL_MODE_3D_CUSTOMROLLOFF;

// The listener settings last sent (process-wide, as the library's current
// context is); -1 never matches a real setting.
float s_lastDoppler = -1.0f, s_lastDistance = -1.0f, s_lastRolloff = -1.0f;
// The next voice the post-mix step serves.
std::atomic<int> s_nextVoice{0};

// Besides the cast, each call points the state's plugin data at this output's `m_timed`, so the
// entry points below refresh that link before they do anything else.
OutputOpenAL* of(OutputState* state) {
    OutputOpenAL* o = outputOpenALOf(state);
    if (o)
        state->pluginData = &o->m_timed;
    return o;
}

// Binds the function table once; close clears the flag together with the table.
int bind(OutputOpenAL* o) {
    if (o->m_libraryBound)
        return TONAL_OK;
    if (!bindOpenAL(nullptr, &o->m_table))
        return TONAL_ERR_OUTPUT_INIT;
    o->m_libraryBound = true;
    return TONAL_OK;
}

void freeNames(OutputOpenAL* o) {
    for (int i = 0; i < o->m_driverCount; ++i) {
        TONAL_Memory_Free(o->m_driverNames[i]);
        o->m_driverNames[i] = nullptr;
    }
    o->m_driverCount = 0;
}

// Opens a device with a current context, or leaves nothing open.
bool openDevice(OutputOpenAL* o, const char* name, OpenALDevice** device, OpenALContext** context) {
    const OpenALTable& t = o->m_table;
    *context = nullptr;
    *device = t.alcOpenDevice(name);
    // Nothing was opened, and both outputs are already null.
    if (!*device)
        return false;
    *context = t.alcCreateContext(*device, nullptr);
    // All three must hold: a context, made current, and no error left on the device.
    if (*context && t.alcMakeContextCurrent(*context) && t.alcGetError(*device) == 0)
        return true;
    if (*context) {
        // The context is taken off the thread before it is destroyed, and it is destroyed before
        // its device is closed.
        t.alcMakeContextCurrent(nullptr);
        t.alcDestroyContext(*context);
    }
    t.alcCloseDevice(*device);
    *device = nullptr;
    *context = nullptr;
    return false;
}

// Accepts a null context or device and skips it. Afterwards no context is current, so a caller
// that needs one must make it current again.
void closeDevice(OutputOpenAL* o, OpenALDevice* device, OpenALContext* context) {
    const OpenALTable& t = o->m_table;
    t.alcMakeContextCurrent(nullptr);
    if (context)
        t.alcDestroyContext(context);
    if (device)
        t.alcCloseDevice(device);
}

// Opens each listed device in turn to read its version and its own name. The result is kept until
// close, so this runs once per session.
int enumerate(OutputOpenAL* o) {
    if (o->m_driversEnumerated)
        return TONAL_OK;
    int result = bind(o);
    if (result != TONAL_OK)
        return result;
    freeNames(o);
    const OpenALTable& t = o->m_table;
    // The library returns the names one after another, each ended by a zero, with an empty name at
    // the end; the loop's step jumps over one name and its zero.
    const char* list = t.alcGetString(nullptr, TONAL_ALC_DEVICE_SPECIFIER);
    // The walk goes on after every device, usable or not.
    for (const char* name = list; name && *name && o->m_driverCount < TONAL_OPENAL_MAX_DRIVERS;
         name += strlen(name) + 1) {
        OpenALDevice* device = nullptr;
        OpenALContext* context = nullptr;
        if (!openDevice(o, name, &device, &context))
            continue;
        int major = 0, minor = 0;
        t.alcGetIntegerv(device, TONAL_ALC_MAJOR_VERSION, 1, &major);
        t.alcGetIntegerv(device, TONAL_ALC_MINOR_VERSION, 1, &minor);
        const char* own = t.alcGetString(device, TONAL_ALC_DEVICE_SPECIFIER);
        // `listed` also serves as the reason to skip: a device without a name of its own, or with
        // a major or minor version below 1, is treated as if it were in the list.
        bool listed = !own || major < 1 || minor < 1;
        // Several listed names can open the same device; comparing the names the devices give
        // themselves keeps one entry for it.
        for (int i = 0; i < o->m_driverCount && !listed; ++i)
            listed = strcmp(o->m_driverNames[i], own) == 0;
        if (!listed) {
            const size_t bytes = strlen(own) + 1;
            char* copy = (char*)TONAL_Memory_Alloc((unsigned int)bytes);
            // The partial list is dropped and the enumerated flag stays clear, so the next call
            // starts over.
            if (!copy) {
                closeDevice(o, device, context);
                freeNames(o);
                return TONAL_ERR_MEMORY;
            }
            memcpy(copy, own, bytes);
            o->m_driverNames[o->m_driverCount++] = copy;
        }
        closeDevice(o, device, context);
    }
    o->m_driversEnumerated = true;
    return TONAL_OK;
}

int getDriverCount(OutputState* state, int* count) {
    OutputOpenAL* o = of(state);
    if (!count || !o)
        return TONAL_ERR_INVALID_PARAM;
    *count = 0;
    const int result = enumerate(o);
    if (result != TONAL_OK)
        return result;
    *count = o->m_driverCount;
    return TONAL_OK;
}

int getDriverName(OutputState* state, int index, char* name, int nameLength) {
    OutputOpenAL* o = of(state);
    if (!o)
        return TONAL_ERR_INVALID_PARAM;
    const int result = enumerate(o);
    if (result != TONAL_OK)
        return result;
    if (index < 0 || index >= o->m_driverCount)
        return TONAL_ERR_INVALID_PARAM;
    // A long name is cut to nameLength - 1 characters. strncpy would then leave out the closing
    // zero, so it is written by hand.
    if (name && nameLength > 0) {
        strncpy(name, o->m_driverNames[index], (size_t)nameLength - 1);
        name[nameLength - 1] = 0;
    }
    return TONAL_OK;
}

int getDriverCapsFull(OutputState* state, int index, unsigned int* caps, int* minRate, int* maxRate, int* speakerMode,
                      int* hw2d, int* hw3d, int* hwTotal) {
    OutputOpenAL* o = of(state);
    if (!o)
        return TONAL_ERR_INVALID_PARAM;
    int result = enumerate(o);
    if (result != TONAL_OK)
        return result;
    if (index < 0 || index >= o->m_driverCount)
        return TONAL_ERR_INVALID_PARAM;
    const char* name = o->m_driverNames[index];
    // Drivers that mix in software themselves.
    static const char* const kSoftware[] = {"Generic Software", "DirectSound", "MMSYSTEM"};
    unsigned int c = 0x1;
    // A match replaces 0x1 rather than adding to it, so just one of the two bits is set.
    for (const char* s : kSoftware)
        if (strcmp(name, s) == 0)
            c = 0x2;
    c |= 0x10;
    if (minRate)
        *minRate = kRate;
    if (maxRate)
        *maxRate = kRate;
    OpenALDevice* device = nullptr;
    OpenALContext* context = nullptr;
    // The extensions can only be asked about with a current context, so the device is opened for
    // the length of this call.
    if (!openDevice(o, name, &device, &context))
        return TONAL_ERR_OUTPUT_INIT;
    const OpenALTable& t = o->m_table;
    // Highest level first, and the loop stops at the first extension present: a device with EAX3.0
    // and EAX2.0 gets 0x200 and 64 voices, without the 0x100 bit.
    static const struct {
        const char* name;
        unsigned int bit;
        int voices;
    } kLevels[] = {{"EAX5.0", 0x800, 128}, {"EAX4.0", 0x400, 64}, {"EAX3.0", 0x200, 64}, {"EAX2.0", 0x100, 32}};
    // The count reported when none of the extensions is there.
    int voices = 8;
    for (const auto& k : kLevels) {
        if (!t.alIsExtensionPresent(k.name))
            continue;
        c |= k.bit;
        voices = k.voices;
        // The speaker mode is asked for at EAX5.0 alone; otherwise the caller's value is left as
        // it was. The two entry points go into a local table, so the output's own EAX state is not
        // disturbed.
        if (k.bit == 0x800 && speakerMode) {
            OpenALEax eax;
            memset(&eax, 0, sizeof(eax));
            eax.eaxGet = (EaxPropertyCall)t.alGetProcAddress("EAXGet");
            eax.eaxSet = (EaxPropertyCall)t.alGetProcAddress("EAXSet");
            if (eax5SpeakerMode(&t, &eax, speakerMode) != TONAL_OK)
                *speakerMode = 2;
        }
        break;
    }
    closeDevice(o, device, context);
    if (caps)
        *caps = c;
    if (hw2d)
        *hw2d = voices;
    if (hw3d)
        *hw3d = voices;
    if (hwTotal)
        *hwTotal = voices;
    return TONAL_OK;
}

// Also undoes an init that failed part way, so each step copes with what was never made. Voices go
// first, then sources and buffers, then the device, because the OpenAL deletes need the context.
int close(OutputState* state) {
    OutputOpenAL* o = of(state);
    if (!o)
        return TONAL_OK;
    // Both fields point at one pool after a normal init; clearing the alias keeps it from pointing
    // at freed memory.
    if (o->m_channelPool3D == o->m_channelPool)
        o->m_channelPool3D = nullptr;
    freeVoicePool(&o->m_channelPool, &o->m_voices, o->m_voiceCount);
    o->m_voiceCount = 0;
    const OpenALTable& t = o->m_table;
    // Without a bound library there are no sources and no device, so the empty function table is
    // not called.
    if (o->m_sources) {
        for (int i = 0; i < o->m_sourceCount; ++i) {
            OpenALSource& s = o->m_sources[i];
            t.alSourceStop(s.id);
            // A buffer still attached to a source cannot be deleted, so the source is stopped,
            // emptied and deleted before its buffers.
            t.alSourcei(s.id, TONAL_AL_BUFFER, 0);
            t.alDeleteSources(1, &s.id);
            if (s.buffers) {
                // The count of buffers really made, which is less than `m_bufferCount` if creation
                // stopped early.
                t.alDeleteBuffers(s.buffersMade, s.buffers);
                TONAL_Memory_Free(s.buffers);
            }
        }
        // A source whose buffers failed part way was counted too; one whose
        // creation failed holds nothing.
        TONAL_Memory_Free(o->m_sources);
        o->m_sources = nullptr;
    }
    o->m_sourceCount = 0;
    if (o->m_mix)
        TONAL_Memory_Free(o->m_mix);
    o->m_mix = nullptr;
    if (o->m_device || o->m_context)
        closeDevice(o, o->m_device, o->m_context);
    o->m_device = nullptr;
    o->m_context = nullptr;
    freeNames(o);
    if (o->m_libraryBound)
        unloadOpenAL();
    // The table is cleared after its last use, as the calls above went through it.
    memset((void*)&o->m_table, 0, sizeof(o->m_table));
    o->m_libraryBound = false;
    o->m_initialised = false;
    // The names are gone, so the next session has to walk the devices again.
    o->m_driversEnumerated = false;
    memset(&o->m_eax, 0, sizeof(o->m_eax));
    return TONAL_OK;
}

// Makes the voices as one array of the given class along with the pool that hands them out. The
// voice count must be set beforehand.
template <typename Voice>
int makeVoices(OutputOpenAL* o) {
    Voice* voices = nullptr;
    const int result = makeVoicePool(o->m_system, o, o->m_voiceCount, nullptr, &o->m_channelPool, &voices);
    o->m_voices = voices;
    return result;
}

// Returns at the first failure and leaves what was made so far in place; init then calls close to
// release it.
int initSteps(OutputOpenAL* o, int driver, int* rate, int channels, int* format, int blockLength, int blockCount) {
    // 1. A clean record; the driver list.
    memset(&o->m_eax, 0, sizeof(o->m_eax));
    o->m_device = nullptr;
    o->m_context = nullptr;
    o->m_writePosition = 0;
    o->m_drySpells = 0;
    o->m_unplayed = 0;
    // Must come before the output opens its own device, because the walk opens and closes devices
    // and ends with no current context.
    int result = enumerate(o);
    if (result != TONAL_OK)
        return result;
    if (o->m_driverCount <= 0)
        return TONAL_ERR_OUTPUT_INIT;
    // An unknown index falls back to the first driver instead of failing.
    if (driver < 0 || driver >= o->m_driverCount)
        driver = 0;
    if (blockLength <= 0 || blockCount <= 0 || channels <= 0)
        return TONAL_ERR_INVALID_PARAM;
    // 2. The format is the library's: 44,100 Hz, 16-bit.
    o->m_rate = *rate = kRate;
    o->m_format = *format = TONAL_SOUND_FORMAT_PCM16;
    o->m_channels = channels;
    o->m_blockLength = blockLength;
    o->m_bufferCount = blockCount;
    // Two bytes per sample: 2 channels and 1,024 frames give 2 * 2 * 1,024 = 4,096 bytes per
    // block.
    o->m_blockBytes = 2 * channels * blockLength;
    // 3. The device.
    const OpenALTable& t = o->m_table;
    if (!openDevice(o, o->m_driverNames[driver], &o->m_device, &o->m_context))
        return TONAL_ERR_OUTPUT_INIT;
    // The speed for a distance factor of 1; update scales it by the system's factor.
    t.alSpeedOfSound(340.0f);
    if (t.alcGetError(o->m_device) != 0)
        return TONAL_ERR_OUTPUT_INIT;
    // 4. EAX.
    int maxVoices = 0;
    result = setupEax(&t, &o->m_eax, &maxVoices);
    // Reading the error also clears it, so one left by the EAX setup is not blamed on a later
    // call.
    t.alGetError();
    if (result != TONAL_OK)
        return result;
    // 5. As many voices as the system allows.
    const int limit = o->m_system ? o->m_system->m_hardware3DRange[1] : maxVoices;
    o->m_maxVoices = maxVoices < limit ? maxVoices : limit;
    // There must be at least one source for each mix channel: a limit of 5 voices cannot carry a
    // 6-channel mix.
    if (o->m_maxVoices - channels < 0)
        return TONAL_ERR_OUTPUT_INIT;
    // 6. The mix and the sources.
    // The block after the ring is never handed out and stays silent.
    o->m_mix = (unsigned char*)TONAL_Memory_Calloc((unsigned int)(o->m_blockBytes * (o->m_bufferCount + 1)));
    // Zeroed memory, so each source starts with no buffers and a `buffersMade` of 0, which close
    // relies on.
    o->m_sources = (OpenALSource*)TONAL_Memory_Calloc((unsigned int)(sizeof(OpenALSource) * (size_t)o->m_maxVoices));
    if (!o->m_mix || !o->m_sources)
        return TONAL_ERR_MEMORY;
    const int storage = o->m_eax.setBufferMode ? t.alGetEnumValue("AL_STORAGE_ACCESSIBLE") : 0;
    for (int i = 0; i < o->m_maxVoices; ++i) {
        OpenALSource& s = o->m_sources[i];
        t.alGetError();
        t.alGenSources(1, &s.id);
        // Running out of sources is not an error; the loop ends and the output works with those it
        // got.
        if (t.alGetError() != 0)
            break;
        s.inUse = false;
        s.buffers = (uint32_t*)TONAL_Memory_Calloc((unsigned int)(sizeof(uint32_t) * (size_t)o->m_bufferCount));
        if (!s.buffers) {
            // This source has not been counted yet, so close would miss it and it is deleted here.
            t.alDeleteSources(1, &s.id);
            return TONAL_ERR_MEMORY;
        }
        for (int b = 0; b < o->m_bufferCount; ++b) {
            t.alGenBuffers(1, &s.buffers[b]);
            if (t.alGetError() != 0)
                break;
            // Counted before the data is sent, so a buffer whose data is refused is still deleted
            // by close.
            ++s.buffersMade;
            if (o->m_eax.setBufferMode)
                o->m_eax.setBufferMode(1, &s.buffers[b], storage);
            // Gives the buffer one silent block. The mix memory is still all zero, and a mono
            // block of 2 * blockLength bytes fits in it for any channel count.
            t.alBufferData(s.buffers[b], TONAL_AL_FORMAT_MONO16, o->m_mix, 2 * o->m_blockLength, o->m_rate);
            if (t.alGetError() != 0)
                break;
        }
        ++o->m_sourceCount;
    }
    // 7. The last `channels` sources carry the mix.
    o->m_voiceCount = o->m_sourceCount - channels;
    // Fewer sources than mix channels. With 64 sources and a stereo mix, sources 0 to 61 are
    // voices and 62 and 63 belong to the mix. The count is put back to 0 so that close does not
    // work with a negative one.
    if (o->m_voiceCount < 0) {
        o->m_voiceCount = 0;
        return TONAL_ERR_OUTPUT_INIT;
    }
    // 8. The voices, of the class of the EAX level.
    if (o->m_voiceCount > 0) {
        switch (o->m_eax.level) {
            case TONAL_EAX_5:
                result = makeVoices<ChannelOpenALEax5>(o);
                break;
            case TONAL_EAX_4:
                result = makeVoices<ChannelOpenALEax4>(o);
                break;
            case TONAL_EAX_3:
                result = makeVoices<ChannelOpenALEax3>(o);
                break;
            case TONAL_EAX_2:
                result = makeVoices<ChannelOpenALEax2>(o);
                break;
            default:
                result = makeVoices<ChannelOpenAL>(o);
                break;
        }
        if (result != TONAL_OK) {
            // close passes this count to freeVoicePool, so it must not claim voices that were not
            // made.
            o->m_voiceCount = 0;
            return result;
        }
        // 2-D and 3-D sounds draw on the same voices.
        o->m_channelPool3D = o->m_channelPool;
    }
    // 9. The mix's format.
    static const struct {
        int channels;
        const char* name;
    } kFormats[] = {{1, "AL_FORMAT_MONO16"},  {2, "AL_FORMAT_STEREO16"}, {4, "AL_FORMAT_QUAD16"},
                    {6, "AL_FORMAT_51CHN16"}, {7, "AL_FORMAT_61CHN16"},  {8, "AL_FORMAT_71CHN16"}};
    o->m_mixFormat = 0;
    // The value is looked up by name at run time. Channel counts outside the table, such as 3 or
    // 5, or a name the library does not know, leave 0 and init fails.
    for (const auto& f : kFormats)
        if (f.channels == channels)
            o->m_mixFormat = t.alGetEnumValue(f.name);
    if (!o->m_mixFormat)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    // Set last, because start, stop, update, postMix and setReverb take this flag to mean that
    // everything above is in place.
    o->m_initialised = true;
    return TONAL_OK;
}

int init(OutputState* state, int driver, unsigned int, int* rate, int channels, int* format, int blockLength,
         int blockCount, void*) {
    OutputOpenAL* o = of(state);
    if (!o || !rate || !format)
        return TONAL_ERR_INVALID_PARAM;
    const int result = initSteps(o, driver, rate, channels, format, blockLength, blockCount);
    // `rate` and `format` may already hold this output's values by now; a failure does not put the
    // caller's back.
    if (result != TONAL_OK) {
        close(state);
        // What was asked stays known: 3 channels leave no format.
        o->m_mixFormat = 0;
    }
    return result;
}

// The whole mix plays through this one source, the first after the voices. Null means init has not
// set any aside.
OpenALSource* firstMixSource(OutputOpenAL* o) {
    return o->m_sources && o->m_sourceCount > o->m_voiceCount ? &o->m_sources[o->m_voiceCount] : nullptr;
}

int start(OutputState* state) {
    OutputOpenAL* o = of(state);
    if (!o || !o->m_initialised)
        return TONAL_ERR_UNINITIALIZED;
    OpenALSource* mix = firstMixSource(o);
    // The ring needs all its buffers. A source that got just some of them cannot carry the mix.
    if (!mix || mix->buffersMade < o->m_bufferCount)
        return TONAL_ERR_OUTPUT_INIT;
    const OpenALTable& t = o->m_table;
    o->m_writePosition = 0;
    o->m_unplayed = 0;
    // Marks every mix source as taken, including those that play nothing, so they are not free for
    // voices.
    for (int i = o->m_voiceCount; i < o->m_sourceCount; ++i)
        o->m_sources[i].inUse = true;
    t.alGetError();
    // Buffer b takes block b of the ring, so the queue starts in the same order as the mix memory.
    for (int b = 0; b < o->m_bufferCount; ++b) {
        t.alBufferData(mix->buffers[b], o->m_mixFormat, o->m_mix + (size_t)b * o->m_blockBytes, o->m_blockBytes,
                       o->m_rate);
        t.alSourceQueueBuffers(mix->id, 1, &mix->buffers[b]);
    }
    if (t.alGetError() != 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    o->m_timed.lastBlock = 0;
    // The feed runs before the source plays; if it cannot start, the source is left silent.
    const int result = o->m_timed.startFeed(state);
    if (result != TONAL_OK)
        return result;
    // Full gain, normal pitch and no looping: a looping source would not report its buffers as
    // processed, and the feed depends on that count.
    t.alSourcef(mix->id, TONAL_AL_GAIN, 1.0f);
    t.alSourcef(mix->id, TONAL_AL_PITCH, 1.0f);
    t.alSourcei(mix->id, TONAL_AL_LOOPING, 0);
    t.alSourcePlay(mix->id);
    return TONAL_OK;
}

int stop(OutputState* state) {
    OutputOpenAL* o = of(state);
    if (!o || !o->m_initialised)
        return TONAL_OK;
    // The feed stops first, so that it does not queue blocks on the source while the queue is
    // being emptied.
    o->m_timed.stopFeed();
    OpenALSource* mix = firstMixSource(o);
    if (mix) {
        o->m_table.alSourceStop(mix->id);
        // Attaching buffer 0 to a stopped source empties its queue, so a later start can queue the
        // same buffers again.
        o->m_table.alSourcei(mix->id, TONAL_AL_BUFFER, 0);
    }
    for (int i = o->m_voiceCount; i < o->m_sourceCount; ++i)
        o->m_sources[i].inUse = false;
    return TONAL_OK;
}

// The mix source ran dry: every buffer of its queue has played, and a stopped
// source counts them all as processed. The buffers at the queue's head were
// heard already; each goes back to the end as silence, behind the unplayed ones
// the feed queued since the stop, and the source plays again.
void restartDry(OutputOpenAL* o, OpenALSource* mix) {
    const OpenALTable& t = o->m_table;
    int queued = 0;
    t.alGetSourcei(mix->id, TONAL_AL_BUFFERS_QUEUED, &queued);
    // The extra block just past the ring, which init zeroed and lock does not hand out.
    const unsigned char* silence = o->m_mix + (size_t)o->m_bufferCount * o->m_blockBytes;
    // With 8 buffers queued and 2 of them unplayed, the 6 at the head go back as silence and the
    // queue becomes the 2 new blocks followed by 6 silent ones.
    for (int heard = queued - o->m_unplayed; heard > 0; --heard) {
        uint32_t buffer = 0;
        t.alGetError();
        t.alSourceUnqueueBuffers(mix->id, 1, &buffer);
        // A refused unqueue ends the loop; the source is still started with what is queued.
        if (t.alGetError() != 0)
            break;
        t.alBufferData(buffer, o->m_mixFormat, silence, o->m_blockBytes, o->m_rate);
        t.alSourceQueueBuffers(mix->id, 1, &buffer);
    }
    // The source is about to play from the head of the queue, so no block is waiting behind a stop
    // any more.
    o->m_unplayed = 0;
    t.alSourcePlay(mix->id);
    ++o->m_drySpells;
}

// The position the feed sees is the write position plus the blocks already played, so the space
// between the two is what it may fill. The query also restarts a source that ran dry.
int getPosition(OutputState* state, unsigned int* position) {
    OutputOpenAL* o = of(state);
    if (!o || !position)
        return TONAL_ERR_INVALID_PARAM;
    *position = 0;
    OpenALSource* mix = firstMixSource(o);
    if (!mix || o->m_blockLength <= 0 || o->m_bufferCount <= 0)
        return TONAL_ERR_UNINITIALIZED;
    int playing = 0, processed = 0;
    o->m_table.alGetSourcei(mix->id, TONAL_AL_SOURCE_STATE, &playing);
    // After a restart `processed` stays 0, so the position equals the write position and no space
    // is reported in this round.
    if (playing != TONAL_AL_PLAYING) {
        restartDry(o, mix);
    } else {
        o->m_table.alGetSourcei(mix->id, TONAL_AL_BUFFERS_PROCESSED, &processed);
        // It stopped between the two questions: the next call restarts it.
        if (processed >= o->m_bufferCount)
            processed = 0;
    }
    // Counted in sample frames. With 4 blocks of 1,024, a write position of 3,072 and 2 processed
    // blocks, (2,048 + 3,072) % 4,096 = 1,024.
    const uint64_t ring = (uint64_t)o->m_blockLength * (uint64_t)o->m_bufferCount;
    *position = (unsigned int)(((uint64_t)processed * (uint64_t)o->m_blockLength + o->m_writePosition) % ring);
    return TONAL_OK;
}

int lock(OutputState* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
         unsigned int* len2) {
    OutputOpenAL* o = of(state);
    if (!o || !o->m_mix || !ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    // In bytes, without the silent extra block. The sum is taken in 64 bits so that a large offset
    // cannot wrap round and pass the test.
    const uint64_t ring = (uint64_t)o->m_blockBytes * (uint64_t)o->m_bufferCount;
    // A range does not wrap here: it must lie wholly inside the ring, which is why the second part
    // is always empty.
    if ((uint64_t)offset + length > ring)
        return TONAL_ERR_INVALID_PARAM;
    *ptr1 = o->m_mix + offset;
    *len1 = length;
    *ptr2 = nullptr;
    *len2 = 0;
    return TONAL_OK;
}

int unlock(OutputState* state, void* ptr1, void*, unsigned int len1, unsigned int) {
    OutputOpenAL* o = of(state);
    if (!o || !o->m_mix)
        return TONAL_ERR_INVALID_PARAM;
    OpenALSource* mix = firstMixSource(o);
    if (!mix)
        return TONAL_ERR_UNINITIALIZED;
    const OpenALTable& t = o->m_table;
    const unsigned char* block = (const unsigned char*)ptr1;
    // In sample frames, the unit of `m_writePosition`, whereas lock counts its ring in bytes.
    const uint32_t ring = (uint32_t)(o->m_blockLength * o->m_bufferCount);
    // Only whole blocks are queued; a remainder shorter than a block is not sent to the source.
    while (block && len1 >= (unsigned int)o->m_blockBytes) {
        uint32_t buffer = 0;
        t.alGetError();
        // Takes the oldest played buffer off the queue. It fails if none has been played, and the
        // error cleared just before tells that case apart.
        t.alSourceUnqueueBuffers(mix->id, 1, &buffer);
        // Nothing played yet: the block waits for the next unlock.
        if (t.alGetError() != 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        // OpenAL copies the data, so the ring memory can be written again straight away.
        t.alBufferData(buffer, o->m_mixFormat, block, o->m_blockBytes, o->m_rate);
        t.alSourceQueueBuffers(mix->id, 1, &buffer);
        // Queued behind a source that has stopped, the block is not heard until
        // the next position query plays the source again: it must go first then.
        // (A source still playing plays it before it can stop.)
        int playing = 0;
        t.alGetSourcei(mix->id, TONAL_AL_SOURCE_STATE, &playing);
        if (playing != TONAL_AL_PLAYING)
            ++o->m_unplayed;
        // Moves only after a block is queued, so when an unqueue fails the position stays at the
        // block that was refused.
        o->m_writePosition = (o->m_writePosition + (uint32_t)o->m_blockLength) % ring;
        block += o->m_blockBytes;
        len1 -= (unsigned int)o->m_blockBytes;
    }
    return TONAL_OK;
}

// The handle is the OpenAL device, which is null until init has opened one.
int getHandle(OutputState* state, void** handle) {
    OutputOpenAL* o = of(state);
    if (!o || !handle)
        return TONAL_ERR_INVALID_PARAM;
    *handle = o->m_device;
    return TONAL_OK;
}

int update(OutputState* state) {
    OutputOpenAL* o = of(state);
    if (!o || !o->m_initialised || !o->m_system)
        return TONAL_OK;
    SystemI* system = o->m_system;
    float position[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
    float orientation[6] = {0, 0, 1, 0, 1, 0}; // forward, then up
    // With more than one listener the library's own stays at the origin facing forward, and the
    // voices get their 3-D attributes set again in the loop at the end.
    if (system->m_numListeners == 1) {
        const SystemI::Listener& l = system->m_listener[0];
        memcpy(position, l.position, sizeof(position));
        memcpy(velocity, l.velocity, sizeof(velocity));
        memcpy(orientation, l.forward, 3 * sizeof(float));
        memcpy(orientation + 3, l.up, 3 * sizeof(float));
    }
    const float doppler = system->m_dopplerScale, distance = system->m_distanceFactor, rolloff = system->m_rolloffScale;
    // Nothing is sent when the three settings are as last sent and listener 0 has not moved. This
    // leaves out the voices below as well.
    if (doppler == s_lastDoppler && distance == s_lastDistance && rolloff == s_lastRolloff &&
        !system->m_listener[0].moved)
        return TONAL_OK;
    // The library's coordinates are right-handed.
    if (!(system->m_initFlags & TONAL_INIT_3D_RIGHTHANDED)) {
        // Turning a left-handed system into a right-handed one flips z alone: (1, 2, 3) becomes
        // (1, 2, -3). Indices 2 and 5 are the z parts of forward and up.
        position[2] = -position[2];
        velocity[2] = -velocity[2];
        orientation[2] = -orientation[2];
        orientation[5] = -orientation[5];
    }
    const OpenALTable& t = o->m_table;
    t.alListenerfv(TONAL_AL_POSITION, position);
    t.alListenerfv(TONAL_AL_VELOCITY, velocity);
    t.alListenerfv(TONAL_AL_ORIENTATION, orientation);
    // OpenAL keeps the rolloff per source and not on the listener, so each one has to be told.
    for (int i = 0; i < o->m_sourceCount; ++i)
        t.alSourcef(o->m_sources[i].id, TONAL_AL_ROLLOFF_FACTOR, rolloff);
    t.alDopplerFactor(doppler);
    // Brings the speed of sound into the game's units: a distance factor of 3.28 gives 3.28 * 340
    // = 1,115.2 units per second.
    t.alSpeedOfSound(distance * 340.0f);
    s_lastDoppler = doppler;
    s_lastDistance = distance;
    s_lastRolloff = rolloff;
    for (int i = 0; i < o->m_voiceCount; ++i) {
        RealChannel* voice = nullptr;
        if (!o->m_channelPool || o->m_channelPool->getVoice(i, &voice) != TONAL_OK || !voice)
            return TONAL_ERR_INTERNAL;
        // These voices depend on the listener in ways the library does not work out for itself, so
        // they are placed again after a change.
        if (system->m_numListeners > 1 || (voice->m_mode & kEngineRolloff)) {
            const int result = voice->set3DAttributes();
            // TONAL_ERR_INVALID_PARAM from one voice does not stop the walk; any other error does.
            if (result != TONAL_OK && result != TONAL_ERR_INVALID_PARAM)
                return result;
        }
    }
    return TONAL_OK;
}

// Serves half the voices, rounded up, in each call and goes on from there in the next. With 5
// voices and a start at 4, it serves 4, 0 and 1, and the next call begins at 2.
int postMix(OutputState* state) {
    OutputOpenAL* o = of(state);
    if (!o || !o->m_initialised || o->m_voiceCount <= 0)
        return TONAL_OK;
    int index = s_nextVoice.load();
    // The index is shared by the whole process, so it may come from an output that had more
    // voices.
    if (index < 0 || index >= o->m_voiceCount)
        index = 0;
    int result = TONAL_OK;
    for (int i = 0; i < o->m_voiceCount; i += 2) {
        RealChannel* voice = nullptr;
        if (!o->m_channelPool || o->m_channelPool->getVoice(index, &voice) != TONAL_OK || !voice) {
            result = TONAL_ERR_INTERNAL;
            break;
        }
        ((ChannelOpenAL*)voice)->streamService();
        index = (index + 1) % o->m_voiceCount;
    }
    // Also stored after an error; the index then points at the voice that could not be had.
    s_nextVoice.store(index);
    return result;
}

int maxSampleChannels(OutputState*, unsigned int, int) {
    return 16;
}

int setReverb(OutputState* state, const void* properties) {
    OutputOpenAL* o = of(state);
    if (!o)
        return TONAL_ERR_INVALID_PARAM;
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    // Before init there is nothing to set and the call succeeds, but null properties have already
    // been refused.
    if (!o->m_initialised)
        return TONAL_OK;
    // Eight is enough: the widest mix format init accepts has 8 channels, and one source is set
    // aside for each.
    uint32_t mixSources[8];
    int count = 0;
    for (int i = o->m_voiceCount; i < o->m_sourceCount && count < 8; ++i)
        mixSources[count++] = o->m_sources[i].id;
    return setListenerReverb(&o->m_table, &o->m_eax, (const ReverbProperties*)properties, mixSources, count);
}

OutputDescription makeDescription() {
    OutputDescription d;
    // Entries not set below stay null, the recording ones among them.
    memset(&d, 0, sizeof(d));
    d.name = "TONAL OpenAL Output";
    d.version = 0x00010100;
    d.polled = 1;
    d.outputType = TONAL_OUTPUTTYPE_OPENAL;
    // outputOpenALOf casts the state's output to OutputOpenAL, so the object must have that full
    // size.
    d.objectSize = (intptr_t)sizeof(OutputOpenAL);
    d.getDriverCount = getDriverCount;
    d.getDriverName = getDriverName;
    d.getDriverCapsFull = getDriverCapsFull;
    d.init = init;
    d.close = close;
    d.update = update;
    d.getHandle = getHandle;
    d.getPosition = getPosition;
    d.lock = lock;
    d.unlock = unlock;
    d.start = start;
    d.stop = stop;
    d.maxSampleChannels = maxSampleChannels;
    d.createSample = outputOpenALCreateSample;
    d.postMix = postMix;
    d.setReverb = setReverb;
    return d;
}

} // namespace

const OutputDescription* outputOpenALDescription() {
    // Built on the first call and kept for the life of the process, so callers may hold on to the
    // pointer.
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

OutputOpenAL* outputOpenALOf(OutputState* state) {
    // The output type is checked before the cast, so a state that belongs to another output gives
    // null.
    if (!state || !state->output || state->output->m_description.outputType != TONAL_OUTPUTTYPE_OPENAL)
        return nullptr;
    return (OutputOpenAL*)state->output;
}

int outputOpenALNextVoice() {
    return s_nextVoice.load();
}

void outputOpenALResetForTests() {
    // No real setting equals -1, so the next update sends everything again.
    s_lastDoppler = s_lastDistance = s_lastRolloff = -1.0f;
    s_nextVoice.store(0);
}

} // namespace Tonal
