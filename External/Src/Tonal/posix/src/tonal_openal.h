// tonal_openal: the OpenAL library's entry points, bound by name at run time.
//
// The OpenAL output and its voices reach the library only through
// `OpenALTable`: 67 entry points looked up by name, in a fixed order, from
// "openal32.dll" (on this system the OS layer loads the system's OpenAL,
// libopenal.so.1, under that name). No OpenAL header is used: the types are
// the plain C types the library's published interface uses (its enums are
// 32-bit ints, its booleans chars, its names unsigned ints). The library
// handle is process-wide; a table is complete or binding fails.
#pragma once

#include <stdint.h>

namespace Tonal {

struct ReverbProperties;
struct ChannelReverbProperties;

struct OpenALDevice;  // the library's device, opaque
struct OpenALContext; // the library's context, opaque

constexpr int TONAL_OPENAL_ENTRY_POINTS = 67;

struct OpenALTable {
    void (*alEnable)(int capability);
    void (*alDisable)(int capability);
    char (*alIsEnabled)(int capability);
    char (*alGetBoolean)(int param);
    int (*alGetInteger)(int param);
    float (*alGetFloat)(int param);
    double (*alGetDouble)(int param);
    void (*alGetBooleanv)(int param, char* values);
    void (*alGetIntegerv)(int param, int* values);
    void (*alGetFloatv)(int param, float* values);
    void (*alGetDoublev)(int param, double* values);
    const char* (*alGetString)(int param);
    int (*alGetError)(void);
    char (*alIsExtensionPresent)(const char* name);
    void* (*alGetProcAddress)(const char* name);
    int (*alGetEnumValue)(const char* name);
    void (*alListeneri)(int param, int value);
    void (*alListenerf)(int param, float value);
    void (*alListener3f)(int param, float x, float y, float z);
    void (*alListenerfv)(int param, const float* values);
    void (*alGetListeneri)(int param, int* value);
    void (*alGetListenerf)(int param, float* value);
    void (*alGetListener3f)(int param, float* x, float* y, float* z);
    void (*alGetListenerfv)(int param, float* values);
    void (*alGenSources)(int count, unsigned int* sources);
    void (*alDeleteSources)(int count, const unsigned int* sources);
    char (*alIsSource)(unsigned int source);
    void (*alSourcei)(unsigned int source, int param, int value);
    void (*alSourcef)(unsigned int source, int param, float value);
    void (*alSource3f)(unsigned int source, int param, float x, float y, float z);
    void (*alSourcefv)(unsigned int source, int param, const float* values);
    void (*alGetSourcei)(unsigned int source, int param, int* value);
    void (*alGetSourcef)(unsigned int source, int param, float* value);
    void (*alGetSourcefv)(unsigned int source, int param, float* values);
    void (*alSourcePlayv)(int count, const unsigned int* sources);
    void (*alSourcePausev)(int count, const unsigned int* sources);
    void (*alSourceStopv)(int count, const unsigned int* sources);
    void (*alSourcePlay)(unsigned int source);
    void (*alSourcePause)(unsigned int source);
    void (*alSourceStop)(unsigned int source);
    void (*alGenBuffers)(int count, unsigned int* buffers);
    void (*alDeleteBuffers)(int count, const unsigned int* buffers);
    char (*alIsBuffer)(unsigned int buffer);
    void (*alBufferData)(unsigned int buffer, int format, const void* data, int bytes, int frequency);
    void (*alGetBufferi)(unsigned int buffer, int param, int* value);
    void (*alGetBufferf)(unsigned int buffer, int param, float* value);
    void (*alSourceQueueBuffers)(unsigned int source, int count, const unsigned int* buffers);
    void (*alSourceUnqueueBuffers)(unsigned int source, int count, unsigned int* buffers);
    void (*alDistanceModel)(int model);
    void (*alDopplerFactor)(float factor);
    void (*alDopplerVelocity)(float velocity);
    const char* (*alcGetString)(OpenALDevice* device, int param);
    void (*alcGetIntegerv)(OpenALDevice* device, int param, int count, int* values);
    OpenALDevice* (*alcOpenDevice)(const char* name);
    char (*alcCloseDevice)(OpenALDevice* device);
    OpenALContext* (*alcCreateContext)(OpenALDevice* device, const int* attributes);
    char (*alcMakeContextCurrent)(OpenALContext* context);
    void (*alcProcessContext)(OpenALContext* context);
    OpenALContext* (*alcGetCurrentContext)(void);
    OpenALDevice* (*alcGetContextsDevice)(OpenALContext* context);
    void (*alcSuspendContext)(OpenALContext* context);
    void (*alcDestroyContext)(OpenALContext* context);
    int (*alcGetError)(OpenALDevice* device);
    char (*alcIsExtensionPresent)(OpenALDevice* device, const char* name);
    void* (*alcGetProcAddress)(OpenALDevice* device, const char* name);
    int (*alcGetEnumValue)(OpenALDevice* device, const char* name);
    void (*alSpeedOfSound)(float speed);
};
static_assert(sizeof(OpenALTable) == TONAL_OPENAL_ENTRY_POINTS * sizeof(void*), "one pointer per entry point");

// The entry points' names, in the table's order.
extern const char* const g_openALNames[TONAL_OPENAL_ENTRY_POINTS];

// False for a null table or a library that cannot be loaded (null name:
// "openal32.dll"). The table is zeroed, then filled name by name; a missing
// name gives false and leaves the library loaded until `unloadOpenAL`.
bool bindOpenAL(const char* libraryName, OpenALTable* table);
// Frees the library when one is loaded.
void unloadOpenAL();
// Whether a library is loaded now (for tests).
bool openALLoaded();

// ---- the library's values ----------------------------------------------------------------
// The published enum values the output and its voices pass (no OpenAL header).
enum : int {
    TONAL_AL_SOURCE_RELATIVE = 0x202,
    TONAL_AL_PITCH = 0x1003,
    TONAL_AL_POSITION = 0x1004,
    TONAL_AL_VELOCITY = 0x1006,
    TONAL_AL_LOOPING = 0x1007,
    TONAL_AL_BUFFER = 0x1009,
    TONAL_AL_GAIN = 0x100A,
    TONAL_AL_ORIENTATION = 0x100F,
    TONAL_AL_SOURCE_STATE = 0x1010,
    TONAL_AL_PLAYING = 0x1012,
    TONAL_AL_PAUSED = 0x1013,
    TONAL_AL_BUFFERS_QUEUED = 0x1015,
    TONAL_AL_BUFFERS_PROCESSED = 0x1016,
    TONAL_AL_REFERENCE_DISTANCE = 0x1020,
    TONAL_AL_ROLLOFF_FACTOR = 0x1021,
    TONAL_AL_MAX_DISTANCE = 0x1023,
    TONAL_AL_FORMAT_MONO16 = 0x1101,
    TONAL_ALC_MAJOR_VERSION = 0x1000,
    TONAL_ALC_MINOR_VERSION = 0x1001,
    TONAL_ALC_DEVICE_SPECIFIER = 0x1005,
};

// ---- EAX ------------------------------------------------------------------------------------
// An EAX property call: (set identifier, property, source id or 0, value,
// bytes); its success is judged by "alGetError" afterwards.
typedef int (*EaxPropertyCall)(const void* set, uint32_t property, uint32_t source, void* value, uint32_t size);
typedef char (*EaxSetBufferModeCall)(int count, const uint32_t* buffers, int32_t mode);
typedef int32_t (*EaxGetBufferModeCall)(uint32_t buffer, int32_t* reserved);

// EAX levels.
enum : int32_t {
    TONAL_EAX_NONE = 0,
    TONAL_EAX_5 = 1,
    TONAL_EAX_4 = 2,
    TONAL_EAX_3 = 3,
    TONAL_EAX_2 = 4,
};

// The property sets, by their published identifiers (16 bytes each).
enum EaxSet : int {
    TONAL_EAX2_LISTENER,
    TONAL_EAX2_BUFFER,
    TONAL_EAX3_LISTENER,
    TONAL_EAX3_BUFFER,
    TONAL_EAX4_CONTEXT,
    TONAL_EAX4_SOURCE,
    TONAL_EAX4_SLOT0, // to SLOT3
    TONAL_EAX5_CONTEXT = TONAL_EAX4_SLOT0 + 4,
    TONAL_EAX5_SOURCE,
    TONAL_EAX5_SLOT0, // to SLOT3
    TONAL_EAX_REVERB_EFFECT = TONAL_EAX5_SLOT0 + 4,
    TONAL_EAX_NULL,
    TONAL_EAX_SET_COUNT,
};
const unsigned char* eaxSetId(int set);

// The EAX state of an OpenAL output.
struct OpenALEax {
    int32_t level;
    EaxPropertyCall eaxSet;
    EaxPropertyCall eaxGet;
    EaxSetBufferModeCall setBufferMode; // "EAX-RAM"; may be null
    EaxGetBufferModeCall getBufferMode;
    bool mixSourcesMuted;
};

// One EAX call judged by "alGetError": true when it went through.
bool eaxCall(const OpenALTable* table, const OpenALEax* eax, bool get, int set, uint32_t property, uint32_t source,
             void* value, uint32_t size);

// With a current context: the EAX level and the voice count it offers
// (EAX 5 128, EAX 4 and 3 60, EAX 2 30, none 8); the EAX entry points; with
// EAX 5 the context's speaker configuration {6, 2} (33 when refused).
int setupEax(const OpenALTable* table, OpenALEax* eax, int* voices);
// The speaker mode EAX 5 reports: 0 and 1 stereo (2), 2 quad (3), 3 5.1 (5),
// 4 mono (0), 5 7.1 (6); another value leaves *speakerMode. 57 on failure.
int eax5SpeakerMode(const OpenALTable* table, const OpenALEax* eax, int* speakerMode);
// Loads the reverb effect into FX slot `slot` (0 to 3) unless it is there:
// 69 when the slot holds another effect or a call fails.
int loadReverbEffect(const OpenALTable* table, const OpenALEax* eax, int slot);
// The system's reverb record to the device's listener reverb by level; on
// the first call the room send of each of the `mixCount` mix sources goes
// to -10000 (33 on failure). Null record 37, a failed set 57.
int setListenerReverb(const OpenALTable* table, OpenALEax* eax, const ReverbProperties* properties,
                      const uint32_t* mixSources, int mixCount);
// Forgets that the reverb effect was loaded into the FX slots (tests only:
// the process keeps them loaded).
void openALResetEaxSlots();

// The EAX 3 listener and EAX 4/5 reverb record (112 bytes): environment (0
// when negative), words 2 to 27 of the system's record, the flags' low byte.
void eaxReverbRecord(const ReverbProperties* properties, uint32_t words[28]);
// The EAX 2 listener record (56 bytes).
void eax2ReverbRecord(const ReverbProperties* properties, uint32_t words[14]);
// The EAX 2 buffer record (52 bytes) of a channel's sends, and a channel's
// sends from it (the fields EAX 2 lacks 0).
void eax2BufferRecord(const ChannelReverbProperties* properties, uint32_t words[13]);
void eax2BufferProperties(const uint32_t words[13], ChannelReverbProperties* properties);

} // namespace Tonal
