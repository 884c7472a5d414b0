// tonal_openal: binding the OpenAL library (see tonal_openal.h).
#include "External/Src/Tonal/posix/src/tonal_openal.h"

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"

#include <string.h>

#include <atomic>

namespace Tonal {

// Binds an OpenAL library at run time and drives the reverb of its EAX extension. bindOpenAL looks
// these names up in order and copies the addresses into an OpenALTable as one block, so a name's
// position here must match its pointer's position in that struct. setupEax then finds the EAX
// level and entry points through the table, and eaxCall carries each property read or write that
// follows. setListenerReverb mutes the mix sources' room sends once, converts the system's reverb
// record to the layout of the level and sends it. The library handle and the loaded flags of the
// FX slots are shared by the whole process.
const char* const g_openALNames[TONAL_OPENAL_ENTRY_POINTS] = {"alEnable",
                                                              "alDisable",
                                                              "alIsEnabled",
                                                              "alGetBoolean",
                                                              "alGetInteger",
                                                              "alGetFloat",
                                                              "alGetDouble",
                                                              "alGetBooleanv",
                                                              "alGetIntegerv",
                                                              "alGetFloatv",
                                                              "alGetDoublev",
                                                              "alGetString",
                                                              "alGetError",
                                                              "alIsExtensionPresent",
                                                              "alGetProcAddress",
                                                              "alGetEnumValue",
                                                              "alListeneri",
                                                              "alListenerf",
                                                              "alListener3f",
                                                              "alListenerfv",
                                                              "alGetListeneri",
                                                              "alGetListenerf",
                                                              "alGetListener3f",
                                                              "alGetListenerfv",
                                                              "alGenSources",
                                                              "alDeleteSources",
                                                              "alIsSource",
                                                              "alSourcei",
                                                              "alSourcef",
                                                              "alSource3f",
                                                              "alSourcefv",
                                                              "alGetSourcei",
                                                              "alGetSourcef",
                                                              "alGetSourcefv",
                                                              "alSourcePlayv",
                                                              "alSourcePausev",
                                                              "alSourceStopv",
                                                              "alSourcePlay",
                                                              "alSourcePause",
                                                              "alSourceStop",
                                                              "alGenBuffers",
                                                              "alDeleteBuffers",
                                                              "alIsBuffer",
                                                              "alBufferData",
                                                              "alGetBufferi",
                                                              "alGetBufferf",
                                                              "alSourceQueueBuffers",
                                                              "alSourceUnqueueBuffers",
                                                              "alDistanceModel",
                                                              "alDopplerFactor",
                                                              "alDopplerVelocity",
                                                              "alcGetString",
                                                              "alcGetIntegerv",
                                                              "alcOpenDevice",
                                                              "alcCloseDevice",
                                                              "alcCreateContext",
                                                              "alcMakeContextCurrent",
                                                              "alcProcessContext",
                                                              "alcGetCurrentContext",
                                                              "alcGetContextsDevice",
                                                              "alcSuspendContext",
                                                              "alcDestroyContext",
                                                              "alcGetError",
                                                              "alcIsExtensionPresent",
                                                              "alcGetProcAddress",
                                                              "alcGetEnumValue",
                                                              "alSpeedOfSound"};

namespace {

// Null means no library is held. The handle is only ever swapped out with exchange, so when two
// threads race, just one of them receives a given handle and frees it.
std::atomic<void*> s_library{nullptr};

} // namespace

// Loads the library first and swaps it into s_library before any name is looked up, so a failed
// lookup still leaves the handle where unloadOpenAL can find it. Tables filled by an earlier
// binding point into the library freed here and must not be called afterwards.
bool bindOpenAL(const char* libraryName, OpenALTable* table) {
    if (!table)
        return false;
    void* library = nullptr;
    if (libraryLoad(libraryName ? libraryName : "openal32.dll", &library) != TONAL_OK || !library)
        return false;
    // One library at a time: a second binding lets the first go.
    if (void* old = s_library.exchange(library))
        libraryFree(old);
    memset((void*)table, 0, sizeof(*table));
    // Addresses are collected here first, so the caller's table is either all zero or complete and
    // never holds a partial set.
    void* slots[TONAL_OPENAL_ENTRY_POINTS];
    for (int i = 0; i < TONAL_OPENAL_ENTRY_POINTS; ++i) {
        // One missing name fails the whole binding, so callers need no null check for each entry
        // point.
        if (librarySymbol(library, g_openALNames[i], &slots[i]) != TONAL_OK || !slots[i]) {
            memset((void*)table, 0, sizeof(*table));
            return false;
        }
    }
    // Function and data pointers share one size and layout on this system.
    memcpy((void*)table, slots, sizeof(slots));
    return true;
}

// The exchange empties s_library before the free, so a second call finds null and does nothing.
// Pointers in tables bound earlier must not be used after this.
void unloadOpenAL() {
    if (void* library = s_library.exchange(nullptr))
        libraryFree(library);
}

// Also true after a bindOpenAL that loaded the library but missed a name, because that failure
// keeps the handle.
bool openALLoaded() {
    return s_library.load() != nullptr;
}

// ---- EAX ------------------------------------------------------------------------------------

namespace {

// A published identifier in its in-memory (little-endian) form.
struct EaxGuid {
    uint32_t a;
    uint16_t b, c;
    uint8_t d[8];
};
// The identifiers are handed out as raw bytes and compared with memcmp, so the struct must have no
// padding: 4 + 2 + 2 + 8 = 16.
static_assert(sizeof(EaxGuid) == 16, "an identifier is 16 bytes");

// Indexed by EaxSet, so the rows must keep the enum's order. The four FX slots of a level sit next
// to each other because callers add the slot number to SLOT0, and the all-zero last row is
// TONAL_EAX_NULL, which eaxSetId also uses for an index out of range.
const EaxGuid kSets[TONAL_EAX_SET_COUNT] = {
    {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}}, // EAX 2 listener
    {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}}, // EAX 2 buffer
    {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}}, // EAX 3 listener
    {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}}, // EAX 3 buffer
    {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}}, // EAX 4 context
    {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}}, // EAX 4 source
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}}, // EAX 4 FX slot 0
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}}, // 1
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}}, // 2
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}}, // 3
    {0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}}, // EAX 5 context
    {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}}, // EAX 5 source
    {0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}}, // EAX 5 FX slot 0
    {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}}, // 1
    {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}}, // 2
    {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}}, // 3
    {0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}}, // the reverb effect
    {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
};

// The reverb effect was loaded into FX slot n: once per process.
std::atomic<bool> s_slotLoaded[4];

constexpr uint32_t kContextSpeakers = 8; // EAX 5 context: speaker configuration
// Read back by eax5SpeakerMode after it has written kContextSpeakers.
constexpr uint32_t kContextSpeakerConfig = 7;
// Writing this slot property with a SlotEffect record loads an effect. The two below are only
// read: the identifier of the effect in the slot, and a word that is nonzero when the slot holds
// one.
constexpr uint32_t kSlotEffect = 0x10001;
constexpr uint32_t kSlotEffectRead = 0x10002;
constexpr uint32_t kSlotEffectLoaded = 0x10004;
// The room send given to each mix source, so that the mix does not feed the device's reverb.
constexpr int32_t kSilent = -10000;

// The effect load record of an FX slot: EAX 5's 36 bytes; EAX 4's are the
// first 28.
struct SlotEffect {
    EaxGuid effect;
    int32_t volume;
    int32_t lock;
    uint32_t flags;
    // The last two fields are the 8 bytes that EAX 4 does not take (36 - 28), so they must stay at
    // the end of the record.
    int32_t occlusion;
    float occlusionLFRatio;
};
static_assert(sizeof(SlotEffect) == 36, "the EAX 5 effect load record is 36 bytes");

} // namespace

// Returns a pointer into the static table, so it stays valid and the caller must not free it. A
// negative set or one from TONAL_EAX_SET_COUNT up gives the all-zero identifier instead of reading
// outside the table.
const unsigned char* eaxSetId(int set) {
    return (const unsigned char*)&kSets[set >= 0 && set < TONAL_EAX_SET_COUNT ? set : TONAL_EAX_NULL];
}

// The value buffer is read for a set and filled for a get, and size must be its exact byte count.
// A missing entry point gives false without any call being made.
bool eaxCall(const OpenALTable* table, const OpenALEax* eax, bool get, int set, uint32_t property, uint32_t source,
             void* value, uint32_t size) {
    EaxPropertyCall call = get ? eax->eaxGet : eax->eaxSet;
    if (!call || !table->alGetError)
        return false;
    // alGetError returns the stored error and clears it. Without this first read, an error left by
    // some earlier OpenAL call would be blamed on the EAX call below.
    table->alGetError();
    call(eaxSetId(set), property, source, value, size);
    return table->alGetError() == 0;
}

// Asks for the extensions from the highest level down and takes the first one present. A level is
// kept only when both EAXGet and EAXSet were found, so a nonzero level means that eaxCall has its
// entry points.
int setupEax(const OpenALTable* table, OpenALEax* eax, int* voices) {
    // Ordered from newest to oldest because the loop stops at the first match: a device offering
    // both EAX4.0 and EAX3.0 gets level TONAL_EAX_4 and 60 voices.
    static const struct {
        const char* name;
        int32_t level;
        int voices;
    } kLevels[] = {{"EAX5.0", TONAL_EAX_5, 128},
                   {"EAX4.0", TONAL_EAX_4, 60},
                   {"EAX3.0", TONAL_EAX_3, 60},
                   {"EAX2.0", TONAL_EAX_2, 30}};
    // Also clears mixSourcesMuted, so after a new setup the next setListenerReverb silences the
    // mix sources' room sends again.
    memset(eax, 0, sizeof(*eax));
    *voices = 8;
    for (const auto& k : kLevels)
        if (table->alIsExtensionPresent(k.name)) {
            eax->level = k.level;
            *voices = k.voices;
            break;
        }
    eax->eaxGet = (EaxPropertyCall)table->alGetProcAddress("EAXGet");
    eax->eaxSet = (EaxPropertyCall)table->alGetProcAddress("EAXSet");
    if (!eax->eaxGet || !eax->eaxSet)
        eax->level = TONAL_EAX_NONE;
    // Without this extension both buffer mode pointers stay null from the memset above, so callers
    // must test them before use.
    if (table->alIsExtensionPresent("EAX-RAM")) {
        eax->getBufferMode = (EaxGetBufferModeCall)table->alGetProcAddress("EAXGetBufferMode");
        eax->setBufferMode = (EaxSetBufferModeCall)table->alGetProcAddress("EAXSetBufferMode");
    }
    // Has to come after the entry points are stored, since eaxCall reaches the device through
    // eax->eaxSet.
    if (eax->level == TONAL_EAX_5) {
        uint32_t speakers[2] = {6, 2};
        if (!eaxCall(table, eax, false, TONAL_EAX5_CONTEXT, kContextSpeakers, 0, speakers, sizeof(speakers)))
            return TONAL_ERR_INTERNAL;
    }
    return TONAL_OK;
}

// Writes the same speaker pair as setupEax and then reads the resulting configuration. If the
// write fails, the read is skipped and *speakerMode is left as it was.
int eax5SpeakerMode(const OpenALTable* table, const OpenALEax* eax, int* speakerMode) {
    if (!eax->eaxSet || !eax->eaxGet)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    uint32_t speakers[2] = {6, 2};
    uint32_t config = 0;
    if (!eaxCall(table, eax, false, TONAL_EAX5_CONTEXT, kContextSpeakers, 0, speakers, sizeof(speakers)) ||
        !eaxCall(table, eax, true, TONAL_EAX5_CONTEXT, kContextSpeakerConfig, 0, &config, sizeof(config)))
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    // Indexed by the reported configuration: 3 gives mode 5, and 4 gives mode 0. A value of 6 or
    // more lies past the table, so the caller's mode is kept and the result is still TONAL_OK.
    static const int kModes[] = {2, 2, 3, 5, 0, 6};
    if (config < sizeof(kModes) / sizeof(kModes[0]))
        *speakerMode = kModes[config];
    return TONAL_OK;
}

// Asks the slot whether it holds an effect before writing to it, so an effect already loaded is
// either accepted as the reverb or reported, but not replaced.
int loadReverbEffect(const OpenALTable* table, const OpenALEax* eax, int slot) {
    if (slot < 0 || slot > 3)
        return TONAL_ERR_REVERB_INSTANCE;
    const bool five = eax->level == TONAL_EAX_5;
    // The slot sets are consecutive in EaxSet: slot 2 is index 6 + 2 = 8 for EAX 4 and 12 + 2 = 14
    // for EAX 5.
    const int set = (five ? TONAL_EAX5_SLOT0 : TONAL_EAX4_SLOT0) + slot;
    uint32_t loaded = 0;
    if (!eaxCall(table, eax, true, set, kSlotEffectLoaded, 0, &loaded, sizeof(loaded)))
        return TONAL_ERR_REVERB_INSTANCE;
    // An occupied slot is fine only if its identifier matches the reverb effect byte for byte,
    // because the records sent to the slot later are reverb records.
    if (loaded) {
        EaxGuid effect;
        if (!eaxCall(table, eax, true, set, kSlotEffectRead, 0, &effect, sizeof(effect)) ||
            memcmp(&effect, eaxSetId(TONAL_EAX_REVERB_EFFECT), sizeof(effect)) != 0)
            return TONAL_ERR_REVERB_INSTANCE;
        return TONAL_OK;
    }
    SlotEffect record = {kSets[TONAL_EAX_REVERB_EFFECT], 0, 1, five ? 3u : 1u, 0, 0.25f};
    // EAX 4 gets only the first 28 bytes of the same record, which leaves out the two occlusion
    // fields.
    const uint32_t size = five ? (uint32_t)sizeof(record) : 28u;
    return eaxCall(table, eax, false, set, kSlotEffect, 0, &record, size) ? TONAL_OK : TONAL_ERR_REVERB_INSTANCE;
}

// Treats the system's record as 31 plain words, so ReverbProperties must be at least 124 bytes and
// keep its field order. Copying words rather than converting fields keeps the bit patterns of
// floats and integers alike.
void eaxReverbRecord(const ReverbProperties* p, uint32_t words[28]) {
    uint32_t all[31];
    memcpy(all, p, sizeof(all));
    words[0] = p->Environment < 0 ? 0u : (uint32_t)p->Environment;
    // Moves 26 words down by one place: word 2 of the system's record lands in words[1] and word
    // 27 in words[26], leaving words[27] for the flags.
    memcpy(&words[1], &all[2], 26 * sizeof(uint32_t));
    words[27] = p->Flags & 0xFF;
}

// EAX 2 orders its fields differently from the system's record, so each output word is copied from
// a field picked by name instead of in one block.
void eax2ReverbRecord(const ReverbProperties* p, uint32_t words[14]) {
    const uint32_t environment = p->Environment < 0 ? 0u : (uint32_t)p->Environment;
    const uint32_t flags = p->Flags & 0xFF;
    // Each entry points to a 4-byte field, in the order of the EAX 2 record. The environment and
    // flags entries point to the adjusted locals above rather than to the raw fields.
    const void* fields[14] = {&p->RoomEffect,        &p->RoomEffectHF,
                              &p->RoomRolloffFactor, &p->DecayTime,
                              &p->DecayHFRatio,      &p->Reflections,
                              &p->ReflectionsDelay,  &p->Reverb,
                              &p->ReverbDelay,       &environment,
                              &p->EnvironmentSize,   &p->EnvironmentDiffusion,
                              &p->AirAbsorptionHF,   &flags};
    for (int i = 0; i < 14; ++i)
        memcpy(&words[i], fields[i], 4);
}

namespace {

// Where the EAX 2 buffer record's 13 words sit in a channel's 18.
const int kEax2BufferWords[13] = {0, 1, 2, 3, 15, 4, 5, 6, 7, 8, 12, 16, 17};

} // namespace

// Picks 13 of the channel's 18 words through the index table: words[4] comes from word 15, and
// words[5] then continues with word 4.
void eax2BufferRecord(const ChannelReverbProperties* p, uint32_t words[13]) {
    uint32_t all[18];
    memcpy(all, p, sizeof(all));
    for (int i = 0; i < 13; ++i)
        words[i] = all[kEax2BufferWords[i]];
}

// The inverse of eax2BufferRecord. Words 9, 10, 11, 13 and 14 have no place in the EAX 2 record,
// so they come out as 0, and a round trip loses them.
void eax2BufferProperties(const uint32_t words[13], ChannelReverbProperties* p) {
    uint32_t all[18] = {};
    for (int i = 0; i < 13; ++i)
        all[kEax2BufferWords[i]] = words[i];
    // Overwrites all 72 bytes of the caller's record, so nothing it held before survives,
    // including the fields EAX 2 lacks.
    memcpy(p, all, sizeof(all));
}

// Without EAX this succeeds and does nothing. Otherwise the mix sources are muted first, then the
// record goes to the listener set for EAX 2 and 3, or to an FX slot for EAX 4 and 5, once that
// slot is known to hold the reverb effect.
int setListenerReverb(const OpenALTable* table, OpenALEax* eax, const ReverbProperties* p, const uint32_t* mixSources,
                      int mixCount) {
    if (!p)
        return TONAL_ERR_INVALID_PARAM;
    if (eax->level == TONAL_EAX_NONE)
        return TONAL_OK;
    if (!eax->mixSourcesMuted) {
        // The mix already carries the engine's own reverb: it must not feed
        // the device's a second time.
        static const struct {
            // The rows are indexed by eax->level, so they follow the level values: none, EAX 5,
            // EAX 4, EAX 3, EAX 2. The first row only fills index 0, which has already returned
            // above.
            int set;
            uint32_t property;
        } kRoom[] = {{TONAL_EAX_NULL, 0},
                     {TONAL_EAX5_SOURCE, 7},
                     {TONAL_EAX4_SOURCE, 7},
                     {TONAL_EAX3_BUFFER, 7},
                     {TONAL_EAX2_BUFFER, 4}};
        for (int i = 0; i < mixCount; ++i) {
            int32_t room = kSilent;
            if (!eaxCall(table, eax, false, kRoom[eax->level].set, kRoom[eax->level].property, mixSources[i], &room,
                         sizeof(room)))
                return TONAL_ERR_INTERNAL;
        }
        // Set only after every source has been muted. If one of them fails, the flag stays false
        // and the next call starts again from the first source.
        eax->mixSourcesMuted = true;
    }
    if (eax->level == TONAL_EAX_2) {
        uint32_t record[14];
        eax2ReverbRecord(p, record);
        return eaxCall(table, eax, false, TONAL_EAX2_LISTENER, 1, 0, record, sizeof(record))
                   ? TONAL_OK
                   : TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    uint32_t record[28];
    eaxReverbRecord(p, record);
    // EAX 3 has a single listener set and no slots, so it keeps this value and skips the slot
    // choice below.
    int set = TONAL_EAX3_LISTENER;
    if (eax->level != TONAL_EAX_3) {
        const int instance = p->Instance;
        int slot;
        bool load;
        if (eax->level == TONAL_EAX_5) {
            // An instance outside 0 to 3 falls back to slot 0, which keeps the index into
            // s_slotLoaded in range.
            slot = instance >= 0 && instance <= 3 ? instance : 0;
            load = true;
        } else {
            // Instance 1 maps to slot 2, instance 2 to slot 3, and any other value to slot 0. Only
            // slots 2 and 3 get the effect loaded here; slot 0 is written to without a load.
            slot = instance == 1 ? 2 : instance == 2 ? 3 : 0;
            load = slot >= 2;
        }
        if (load && !s_slotLoaded[slot].load()) {
            const int result = loadReverbEffect(table, eax, slot);
            if (result != TONAL_OK)
                return result;
            // Marked only after success, so a failed load is tried again on the next call.
            s_slotLoaded[slot].store(true);
        }
        set = (eax->level == TONAL_EAX_5 ? TONAL_EAX5_SLOT0 : TONAL_EAX4_SLOT0) + slot;
    }
    return eaxCall(table, eax, false, set, 1, 0, record, sizeof(record)) ? TONAL_OK : TONAL_ERR_OUTPUT_DRIVER_CALL;
}

// Clears only the flags kept here and leaves the device alone. The next setListenerReverb that
// needs a load asks the slot again, and loadReverbEffect accepts a reverb effect that is still
// there.
void openALResetEaxSlots() {
    for (auto& loaded : s_slotLoaded)
        loaded.store(false);
}

} // namespace Tonal
