// tonal_openal: binding the OpenAL library (see tonal_openal.h).
#include "External/Src/Tonal/posix/src/tonal_openal.h"

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include <string.h>

#include <atomic>

namespace Tonal {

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

std::atomic<void*> s_library{nullptr};

} // namespace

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
    void* slots[TONAL_OPENAL_ENTRY_POINTS];
    for (int i = 0; i < TONAL_OPENAL_ENTRY_POINTS; ++i) {
        if (librarySymbol(library, g_openALNames[i], &slots[i]) != TONAL_OK || !slots[i]) {
            memset((void*)table, 0, sizeof(*table));
            return false;
        }
    }
    // Function and data pointers share one size and layout on this system.
    memcpy((void*)table, slots, sizeof(slots));
    return true;
}

void unloadOpenAL() {
    if (void* library = s_library.exchange(nullptr))
        libraryFree(library);
}

bool openALLoaded() {
    return s_library.load() != nullptr;
}

} // namespace Tonal
