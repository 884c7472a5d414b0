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

namespace Tonal {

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

} // namespace Tonal
