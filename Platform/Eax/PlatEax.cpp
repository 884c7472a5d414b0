// PlatEax: the stand-in OpenAL library with EAX (see PlatEax.h).
//
// Built as a shared library of its own (and once more without
// "alSpeedOfSound", as a library the engine must refuse). Everything is
// under one mutex: the engine calls from its update thread and its feed.
#include "Platform/Eax/PlatEax.h"

#include <dlfcn.h>
#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Forwards OpenAL calls to the system library and overrides a few of them from scripted state. The
// controls fill the shared sets, maps and lists; the overriding al and alc functions, and the EAX
// procedures handed out by alGetProcAddress, consult them, and EAX calls are logged on the way. A
// failure scripted with PlatEaxFail travels from eaxCall through s_pendingError to the next
// alGetError. The mutex is not recursive and real() takes it too, so an entry point has to resolve
// its system function while it does not hold the lock.
#define PLAT_EAX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Device; // the system library's device, opaque
struct Context;

std::mutex s_mutex;
// Handle of the system library, opened by the first lookup and kept for the life of the process;
// PlatEaxReset leaves it alone.
void* s_system = nullptr;

// Takes the mutex itself, so a caller that already holds it would deadlock. Callers keep the
// result in a function-local static, which makes the lookup happen once per entry point, and a
// null result is remembered as well.
void* real(const char* name) {
    std::lock_guard<std::mutex> hold(s_mutex);
    if (!s_system)
        s_system = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    // The lookup goes through the handle because this library exports functions of the same names;
    // a search by name alone could find those and make a wrapper call itself.
    return s_system ? dlsym(s_system, name) : nullptr;
}

// Identifies a scripted failure or answer. The source of a call is not part of it, so a script
// applies whichever source the call names.
struct Key {
    // Holds the 16 identifier bytes with an explicit length, as they may contain zeros that would
    // end a C string early.
    std::string set;
    uint32_t property;
    int isGet;
    bool operator<(const Key& o) const {
        // Orders by set, then property, then direction. All three must take part: std::set and
        // std::map treat keys as equal when neither is less, so leaving out isGet would merge the
        // get and the set of one property.
        return set != o.set ? set < o.set : property != o.property ? property < o.property : isGet < o.isGet;
    }
};

std::set<std::string> s_extensions;
std::set<std::string> s_withheld;
std::set<Key> s_failures;
std::map<Key, std::string> s_answers;
std::vector<PlatEaxCall> s_calls;
// One slot, not a queue: several failures before an alGetError are reported once.
int32_t s_pendingError = 0;
bool s_ownList = false;
std::string s_deviceList; // NUL-separated, ended by an empty name
std::set<std::string> s_blocked;
// Names under which listed devices were opened, since the system library knows them as its default
// device. Entries are added by alcOpenDevice and leave with alcCloseDevice.
std::map<Device*, std::string> s_openNames;
std::vector<std::pair<uint32_t, int32_t>> s_bufferModes;

std::set<std::string> split(const char* names) {
    std::set<std::string> out;
    std::string word;
    for (const char* p = names ? names : "";; ++p) {
        // The terminating NUL counts as a separator, so the last word is stored before the loop
        // ends. Repeated spaces yield no empty words: "EAX4.0  EAX-RAM" gives two names, and null
        // gives an empty set.
        if (*p == ' ' || !*p) {
            if (!word.empty())
                out.insert(word);
            word.clear();
            if (!*p)
                break;
        } else {
            word += *p;
        }
    }
    return out;
}

// Common path of EAXSet and EAXGet: record the call, then apply a scripted failure, then answer a
// get. The order matters, because a failing call must still show up in the log and a failure wins
// over an answer for the same key.
int eaxCall(const void* set, uint32_t property, uint32_t source, void* value, uint32_t size, int isGet) {
    std::lock_guard<std::mutex> hold(s_mutex);
    PlatEaxCall call;
    // Clears the record so that a null set, or data shorter than the array, leaves zeros rather
    // than stack contents for a test to compare.
    memset(&call, 0, sizeof(call));
    if (set)
        memcpy(call.set, set, 16);
    call.property = property;
    call.source = source;
    call.bytes = size;
    call.isGet = isGet;
    // The copy stops at 128 bytes while call.bytes keeps the size passed: a set of 200 bytes
    // stores the first 128 and reports 200. Gets store no data, as their buffer is output.
    if (!isGet && value)
        memcpy(call.data, value, size < sizeof(call.data) ? size : sizeof(call.data));
    s_calls.push_back(call);
    const Key key = {std::string((const char*)call.set, 16), property, isGet};
    if (s_failures.count(key)) {
        // The code is both returned and left for alGetError, so a caller can notice the failure
        // either way. The caller's buffer is untouched on this path.
        s_pendingError = PLAT_EAX_FAILURE;
        return PLAT_EAX_FAILURE;
    }
    if (isGet && value) {
        // Zeroes the whole buffer first, so an unscripted get reads as zeros and a short answer is
        // padded: 4 scripted bytes for a 12-byte get give those 4 and then 8 zeros. A longer
        // answer is cut to size.
        memset(value, 0, size);
        auto it = s_answers.find(key);
        if (it != s_answers.end())
            memcpy(value, it->second.data(), it->second.size() < size ? it->second.size() : size);
    }
    return 0;
}

int EAXSet(const void* set, uint32_t property, uint32_t source, void* value, uint32_t size) {
    return eaxCall(set, property, source, value, size, 0);
}

int EAXGet(const void* set, uint32_t property, uint32_t source, void* value, uint32_t size) {
    return eaxCall(set, property, source, value, size, 1);
}

char EAXSetBufferMode(int count, const uint32_t* buffers, int32_t mode) {
    std::lock_guard<std::mutex> hold(s_mutex);
    // Modes are appended in call order, which is the order PlatEaxBufferModeAt reports; a count of
    // zero or less adds nothing and still returns 1.
    for (int i = 0; i < count; ++i)
        s_bufferModes.push_back({buffers[i], mode});
    return 1;
}

int32_t EAXGetBufferMode(uint32_t buffer, int32_t* reserved) {
    std::lock_guard<std::mutex> hold(s_mutex);
    if (reserved)
        *reserved = 0;
    for (const auto& m : s_bufferModes)
        if (m.first == buffer)
            return m.second;
    return 0;
}

} // namespace

// ---- the controls ----------------------------------------------------------------------------

PLAT_EAX_EXPORT void PlatEaxReset(void) {
    // Clears the script and the logs but not s_openNames, whose entries belong to devices that may
    // still be open.
    std::lock_guard<std::mutex> hold(s_mutex);
    s_extensions.clear();
    s_withheld.clear();
    s_failures.clear();
    s_answers.clear();
    s_calls.clear();
    s_pendingError = 0;
    s_ownList = false;
    s_deviceList.clear();
    s_blocked.clear();
    s_bufferModes.clear();
}

PLAT_EAX_EXPORT void PlatEaxSetExtensions(const char* names) {
    std::lock_guard<std::mutex> hold(s_mutex);
    // Replaces the earlier list rather than adding to it; null or an empty string takes all the
    // names away.
    s_extensions = split(names);
}

PLAT_EAX_EXPORT void PlatEaxWithhold(const char* names) {
    std::lock_guard<std::mutex> hold(s_mutex);
    s_withheld = split(names);
}

PLAT_EAX_EXPORT void PlatEaxFail(const unsigned char set[16], uint32_t property, int isGet) {
    std::lock_guard<std::mutex> hold(s_mutex);
    // The direction has to be exactly 0 or 1, because it is compared with the value EAXSet or
    // EAXGet passes on. Scripting the same failure twice changes nothing.
    s_failures.insert({std::string((const char*)set, 16), property, isGet});
}

PLAT_EAX_EXPORT void PlatEaxAnswer(const unsigned char set[16], uint32_t property, const void* data, uint32_t bytes) {
    std::lock_guard<std::mutex> hold(s_mutex);
    // The direction is fixed at 1, since answers are looked up for gets alone. The bytes are
    // copied, so the caller may free its data, and a second answer for the same property replaces
    // the first.
    s_answers[{std::string((const char*)set, 16), property, 1}] = std::string((const char*)data, bytes);
}

PLAT_EAX_EXPORT int PlatEaxCallCount(void) {
    std::lock_guard<std::mutex> hold(s_mutex);
    return (int)s_calls.size();
}

PLAT_EAX_EXPORT int PlatEaxCallAt(int index, PlatEaxCall* call) {
    std::lock_guard<std::mutex> hold(s_mutex);
    // Copies the record out under the lock instead of lending a pointer, which a later call could
    // invalidate by growing the vector.
    if (index < 0 || index >= (int)s_calls.size() || !call)
        return 0;
    *call = s_calls[(size_t)index];
    return 1;
}

PLAT_EAX_EXPORT void PlatEaxSetDevices(const char* list) {
    std::lock_guard<std::mutex> hold(s_mutex);
    // Null switches back to the system's list, whereas a list that starts with an empty name is a
    // list of its own with no devices.
    s_ownList = list != nullptr;
    s_deviceList.clear();
    // Each step copies a name together with its NUL and lands on the next name; an empty name
    // stops it. "A\0B\0\0" is stored as "A\0", "B\0" and the final NUL pushed below.
    for (const char* p = list; p && *p; p += strlen(p) + 1)
        s_deviceList.append(p, strlen(p) + 1);
    s_deviceList.push_back('\0');
}

PLAT_EAX_EXPORT void PlatEaxBlockDevice(const char* name) {
    std::lock_guard<std::mutex> hold(s_mutex);
    // A null name is stored as an empty one, matching how alcOpenDevice looks it up, so blocking
    // null blocks opening the default device by null.
    s_blocked.insert(name ? name : "");
}

PLAT_EAX_EXPORT int PlatEaxBufferModeCount(void) {
    std::lock_guard<std::mutex> hold(s_mutex);
    return (int)s_bufferModes.size();
}

PLAT_EAX_EXPORT int PlatEaxBufferModeAt(int index, uint32_t* buffer, int32_t* mode) {
    std::lock_guard<std::mutex> hold(s_mutex);
    // A bad index leaves both outputs unwritten.
    if (index < 0 || index >= (int)s_bufferModes.size())
        return 0;
    *buffer = s_bufferModes[(size_t)index].first;
    *mode = s_bufferModes[(size_t)index].second;
    return 1;
}

// ---- the entry points that differ ----------------------------------------------------------

PLAT_EAX_EXPORT char alIsExtensionPresent(const char* name) {
    {
        // The inner block releases the mutex before real() below needs it. Scripted names are
        // matched exactly and only add to what the system library reports.
        std::lock_guard<std::mutex> hold(s_mutex);
        if (name && s_extensions.count(name))
            return 1;
    }
    static auto next = (char (*)(const char*))real("alIsExtensionPresent");
    return next ? next(name) : 0;
}

PLAT_EAX_EXPORT void* alGetProcAddress(const char* name) {
    // The four functions are not exported, so this table is how a program gets at them.
    static const struct {
        const char* name;
        void* proc;
    } kProcs[] = {{"EAXGet", (void*)EAXGet},
                  {"EAXSet", (void*)EAXSet},
                  {"EAXGetBufferMode", (void*)EAXGetBufferMode},
                  {"EAXSetBufferMode", (void*)EAXSetBufferMode}};
    for (const auto& p : kProcs)
        if (name && strcmp(name, p.name) == 0) {
            std::lock_guard<std::mutex> hold(s_mutex);
            // A withheld name answers null at once without asking the system library. Names
            // outside the table are not checked against s_withheld.
            return s_withheld.count(name) ? nullptr : p.proc;
        }
    static auto next = (void* (*)(const char*))real("alGetProcAddress");
    return next ? next(name) : nullptr;
}

PLAT_EAX_EXPORT int alGetEnumValue(const char* name) {
    // Needs no lock, as the answer is a constant and no script changes it.
    if (name && strcmp(name, "AL_STORAGE_ACCESSIBLE") == 0)
        return PLAT_EAX_STORAGE_ACCESSIBLE;
    static auto next = (int (*)(const char*))real("alGetEnumValue");
    return next ? next(name) : 0;
}

PLAT_EAX_EXPORT int alGetError(void) {
    // Resolved and called before the lock is taken. The system's error is fetched first so that
    // its own flag is cleared by this call too.
    static auto next = (int (*)(void))real("alGetError");
    const int own = next ? next() : 0;
    std::lock_guard<std::mutex> hold(s_mutex);
    const int pending = s_pendingError;
    s_pendingError = 0;
    // A system error takes precedence; the scripted one has been cleared by then in either case,
    // so one call empties both.
    return own ? own : pending;
}

PLAT_EAX_EXPORT const char* alcGetString(Device* device, int param) {
    // Resolved ahead of the lock below, which real() would otherwise wait for forever.
    static auto next = (const char* (*)(Device*, int))real("alcGetString");
    constexpr int kDeviceSpecifier = 0x1005;
    if (param == kDeviceSpecifier) {
        std::lock_guard<std::mutex> hold(s_mutex);
        // The pointer leads into s_deviceList and is good until PlatEaxSetDevices or PlatEaxReset
        // changes it. A null device asks for the list, an open one for its own name.
        if (!device && s_ownList)
            return s_deviceList.c_str();
        if (device) {
            // A device that was not opened through the scripted list has no entry here and gets
            // the system's name for it.
            auto it = s_openNames.find(device);
            if (it != s_openNames.end())
                return it->second.c_str();
        }
    }
    return next ? next(device, param) : nullptr;
}

PLAT_EAX_EXPORT Device* alcOpenDevice(const char* name) {
    static auto next = (Device * (*)(const char*)) real("alcOpenDevice");
    bool listed = false;
    {
        std::lock_guard<std::mutex> hold(s_mutex);
        // Checked before the list, so a name can be listed and still refuse to open, like a device
        // that has gone away.
        if (s_blocked.count(name ? name : ""))
            return nullptr;
        if (s_ownList && name)
            for (const char* p = s_deviceList.c_str(); *p; p += strlen(p) + 1)
                listed = listed || strcmp(p, name) == 0;
    }
    // A listed name is unknown to the system library, so null is passed in its place to open the
    // default device. Other names go through unchanged. The lock is not held during the open.
    Device* device = next ? next(listed ? nullptr : name) : nullptr;
    if (device && listed) {
        std::lock_guard<std::mutex> hold(s_mutex);
        // Lets alcGetString report the name that was asked for; a listed name is never null here.
        s_openNames[device] = name;
    }
    return device;
}

PLAT_EAX_EXPORT char alcCloseDevice(Device* device) {
    static auto next = (char (*)(Device*))real("alcCloseDevice");
    {
        std::lock_guard<std::mutex> hold(s_mutex);
        // Forgotten before the device is closed: afterwards another thread's open could receive
        // the same pointer, and a late erase would remove the new device's name.
        s_openNames.erase(device);
    }
    return next ? next(device) : 0;
}

// ---- the entry points passed through ------------------------------------------------------

#define PASS(ret, name, params, args)                                                                                  \
    PLAT_EAX_EXPORT ret name params {                                                                                  \
        static auto next = (ret(*) params)real(#name);                                                                 \
        return next args;                                                                                              \
    }
// For functions without a result, where a missing system entry point can simply turn the call into
// nothing.
#define PASS_VOID(name, params, args)                                                                                  \
    PLAT_EAX_EXPORT void name params {                                                                                 \
        static auto next = (void(*) params)real(#name);                                                                \
        if (next)                                                                                                      \
            next args;                                                                                                 \
    }

// No OpenAL header is included, so these lines are the sole statement of each signature. A wrong
// parameter type would still compile and then pass garbage to the system function, as real()
// returns an untyped pointer.
PASS_VOID(alEnable, (int c), (c))
PASS_VOID(alDisable, (int c), (c))
PASS(char, alIsEnabled, (int c), (c))
PASS(char, alGetBoolean, (int p), (p))
PASS(int, alGetInteger, (int p), (p))
PASS(float, alGetFloat, (int p), (p))
PASS(double, alGetDouble, (int p), (p))
PASS_VOID(alGetBooleanv, (int p, char* v), (p, v))
PASS_VOID(alGetIntegerv, (int p, int* v), (p, v))
PASS_VOID(alGetFloatv, (int p, float* v), (p, v))
PASS_VOID(alGetDoublev, (int p, double* v), (p, v))
PASS(const char*, alGetString, (int p), (p))
PASS_VOID(alListeneri, (int p, int v), (p, v))
PASS_VOID(alListenerf, (int p, float v), (p, v))
PASS_VOID(alListener3f, (int p, float x, float y, float z), (p, x, y, z))
PASS_VOID(alListenerfv, (int p, const float* v), (p, v))
PASS_VOID(alGetListeneri, (int p, int* v), (p, v))
PASS_VOID(alGetListenerf, (int p, float* v), (p, v))
PASS_VOID(alGetListener3f, (int p, float* x, float* y, float* z), (p, x, y, z))
PASS_VOID(alGetListenerfv, (int p, float* v), (p, v))
PASS_VOID(alGenSources, (int n, unsigned* s), (n, s))
PASS_VOID(alDeleteSources, (int n, const unsigned* s), (n, s))
PASS(char, alIsSource, (unsigned s), (s))
PASS_VOID(alSourcei, (unsigned s, int p, int v), (s, p, v))
PASS_VOID(alSourcef, (unsigned s, int p, float v), (s, p, v))
PASS_VOID(alSource3f, (unsigned s, int p, float x, float y, float z), (s, p, x, y, z))
PASS_VOID(alSourcefv, (unsigned s, int p, const float* v), (s, p, v))
PASS_VOID(alGetSourcei, (unsigned s, int p, int* v), (s, p, v))
PASS_VOID(alGetSourcef, (unsigned s, int p, float* v), (s, p, v))
PASS_VOID(alGetSourcefv, (unsigned s, int p, float* v), (s, p, v))
PASS_VOID(alSourcePlayv, (int n, const unsigned* s), (n, s))
PASS_VOID(alSourcePausev, (int n, const unsigned* s), (n, s))
PASS_VOID(alSourceStopv, (int n, const unsigned* s), (n, s))
PASS_VOID(alSourcePlay, (unsigned s), (s))
PASS_VOID(alSourcePause, (unsigned s), (s))
PASS_VOID(alSourceStop, (unsigned s), (s))
PASS_VOID(alGenBuffers, (int n, unsigned* b), (n, b))
PASS_VOID(alDeleteBuffers, (int n, const unsigned* b), (n, b))
PASS(char, alIsBuffer, (unsigned b), (b))
PASS_VOID(alBufferData, (unsigned b, int f, const void* d, int n, int r), (b, f, d, n, r))
PASS_VOID(alGetBufferi, (unsigned b, int p, int* v), (b, p, v))
PASS_VOID(alGetBufferf, (unsigned b, int p, float* v), (b, p, v))
PASS_VOID(alSourceQueueBuffers, (unsigned s, int n, const unsigned* b), (s, n, b))
PASS_VOID(alSourceUnqueueBuffers, (unsigned s, int n, unsigned* b), (s, n, b))
PASS_VOID(alDistanceModel, (int m), (m))
PASS_VOID(alDopplerFactor, (float f), (f))
PASS_VOID(alDopplerVelocity, (float v), (v))
PASS_VOID(alcGetIntegerv, (Device * d, int p, int n, int* v), (d, p, n, v))
PASS(Context*, alcCreateContext, (Device * d, const int* a), (d, a))
PASS(char, alcMakeContextCurrent, (Context * c), (c))
PASS_VOID(alcProcessContext, (Context * c), (c))
PASS(Context*, alcGetCurrentContext, (void), ())
PASS(Device*, alcGetContextsDevice, (Context * c), (c))
PASS_VOID(alcSuspendContext, (Context * c), (c))
PASS_VOID(alcDestroyContext, (Context * c), (c))
PASS(int, alcGetError, (Device * d), (d))
PASS(char, alcIsExtensionPresent, (Device * d, const char* n), (d, n))
PASS(void*, alcGetProcAddress, (Device * d, const char* n), (d, n))
PASS(int, alcGetEnumValue, (Device * d, const char* n), (d, n))
#ifndef PLAT_EAX_LACKS_SPEED_OF_SOUND
PASS_VOID(alSpeedOfSound, (float s), (s))
#endif
