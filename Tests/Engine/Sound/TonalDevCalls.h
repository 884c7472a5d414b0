// TonalDevCalls: a table of wrapped engine entry points for the sound-engine device.
//
// Every call is written to a log as one text with its arguments ("SetVolume 1 0.5"),
// a chosen call can be made to fail, the driver list can be replaced by one of the
// test's, output choices can be kept from the engine (so a run stays on a file or
// no-sound output) and each call notes whether the device's lock was held.
#pragma once

#include "Engine/Sound/TonalDevLocal.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// One entry of the driver list a test puts in place of the machine's own. The wrapped driver calls
// answer from it by index, so an entry's place in the list is its driver id.
struct TonalFakeDriver {
    std::string name;
    unsigned int caps;
    int minRate;
    int maxRate;
    int speakerMode;
};

// The state shared by the wrapped entry points and the test that steers them. The mutex guards the
// two lists while calls come from several threads. The switches and the driver list are read by
// the wrappers without it, so a test sets them before it starts a second thread.
struct TonalCallLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> unlocked; // calls made without the device's lock
    // Compared with the whole call name, without arguments. It only works for wrappers that look
    // at the result of Note: naming System_Release, Sound_Release or a channel setter changes
    // nothing, because those calls are passed on regardless.
    std::string failing;               // the name of a call that fails (result 1)
    // While set, the driver count, names and caps come from the list below and the engine is not
    // asked. Speaker modes are then logged and answered with success without reaching it.
    bool useFakeDrivers = false;
    std::vector<TonalFakeDriver> drivers;
    bool keepOutput = false; // output choices are logged but not passed on
    // When false, calls stay out of the log so that a long run does not grow it. Calls made
    // without the device's lock are still collected.
    bool record = true;

    // Puts back the defaults, so that neither a failing call nor a driver list set by one test
    // reaches the next. A test that wants either sets it after this.
    void Reset() {
        std::lock_guard<std::mutex> guard(mutex);
        calls.clear();
        unlocked.clear();
        failing.clear();
        useFakeDrivers = false;
        drivers.clear();
        keepOutput = false;
        record = true;
    }
    // Hands over the calls logged so far and leaves the log empty, so the next take holds only
    // what came later. Tests also use it to drop the calls of their own preparation. The list of
    // unlocked calls is left as it is.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    // Logs the call; true when the test made it fail.
    bool Note(const char* name, const std::string& args) {
        // Asked on the thread that makes the engine call, before the log's own mutex is taken, so
        // the answer is about the device's lock alone.
        const bool locked = TonalDevLockHeldByCaller();
        std::lock_guard<std::mutex> guard(mutex);
        std::string text = args.empty() ? std::string(name) : std::string(name) + " " + args;
        // Kept apart from the recording switch, so the threaded test can turn the log off and
        // still see a call that ran without the lock.
        if (!locked)
            unlocked.push_back(text);
        if (record)
            calls.push_back(text);
        // The call is logged even when it is made to fail, so a test sees the failing step in its
        // place in the order.
        return failing == name;
    }
};

// An inline variable, so the table and each source file that includes this header use the same
// log.
inline TonalCallLog g_tonalCalls;

// Declared apart from its definition because GCC does not take the attribute on a definition. With
// it the compiler checks the arguments against the format.
inline std::string TonalFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string TonalFmt(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Cuts the text at 255 characters and still ends it, so an overlong argument list shortens the
    // log line and does not overrun the buffer.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// Writes a vector with %g, which keeps six significant digits: expected texts must be rounded the
// same way, and 10, 20, 30 becomes "(10 20 30)". A null pointer is written as a word and not read.
inline std::string TonalVec(const float* v) {
    return v ? TonalFmt("(%g %g %g)", v[0], v[1], v[2]) : std::string("null");
}

constexpr int TONAL_TEST_FAILED = 1;

// Builds the table once and returns the same one on each call, so the pointer stays valid until
// the program ends. The entries are given by position: their order must follow the members of
// TonalDevApi. The lambdas capture nothing and reach the test's settings through g_tonalCalls.
// Each logs first, then fails, answers by itself or passes the call to the engine's own table.
inline const TonalDevApi* TonalWrappedApi() {
    static const TonalDevApi api = {
        [](TONAL_SYSTEM** s) {
            return g_tonalCalls.Note("System_Create", "") ? TONAL_TEST_FAILED : TonalDevEngineApi()->systemCreate(s);
        },
        [](TONAL_SYSTEM* s) {
            // The result of Note is ignored: a release always reaches the engine, so a test of a
            // failing step cannot leave a real system open.
            g_tonalCalls.Note("System_Release", "");
            return TonalDevEngineApi()->systemRelease(s);
        },
        [](TONAL_SYSTEM* s, int type) {
            if (g_tonalCalls.Note("System_SetOutput", TonalFmt("%d", type)))
                return TONAL_TEST_FAILED;
            // With keepOutput set, only types 4 and 5 go through to the engine. Another choice,
            // such as 7 or 10, is answered with 0 as if it had worked, so the start goes on while
            // the engine stays on the output it had.
            return g_tonalCalls.keepOutput && type != 5 && type != 4 ? 0
                                                                     : TonalDevEngineApi()->systemSetOutput(s, type);
        },
        [](TONAL_SYSTEM* s, int* count) {
            if (g_tonalCalls.Note("System_GetNumDrivers", ""))
                return TONAL_TEST_FAILED;
            if (g_tonalCalls.useFakeDrivers) {
                *count = (int)g_tonalCalls.drivers.size();
                return 0;
            }
            return TonalDevEngineApi()->systemGetNumDrivers(s, count);
        },
        [](TONAL_SYSTEM* s, int id, char* name, int length, void* guid) {
            if (g_tonalCalls.Note("System_GetDriverInfo", TonalFmt("%d %d", id, length)))
                return TONAL_TEST_FAILED;
            if (g_tonalCalls.useFakeDrivers) {
                // An id outside the list gives a nonzero result and leaves the outputs alone. With
                // three drivers, ids 0 to 2 are answered.
                if (id < 0 || id >= (int)g_tonalCalls.drivers.size())
                    return 37;
                // Cut to the caller's length with room for the end mark: a length of 128 keeps up
                // to 127 characters. The guid is not written for a test driver.
                snprintf(name, (size_t)length, "%s", g_tonalCalls.drivers[(size_t)id].name.c_str());
                return 0;
            }
            return TonalDevEngineApi()->systemGetDriverInfo(s, id, name, length, guid);
        },
        [](TONAL_SYSTEM* s, int id, unsigned int* caps, int* minRate, int* maxRate, int* mode) {
            if (g_tonalCalls.Note("System_GetDriverCaps", TonalFmt("%d", id)))
                return TONAL_TEST_FAILED;
            if (g_tonalCalls.useFakeDrivers) {
                if (id < 0 || id >= (int)g_tonalCalls.drivers.size())
                    return 37;
                const TonalFakeDriver& d = g_tonalCalls.drivers[(size_t)id];
                // Each output is optional, so a caller that needs only the speaker mode may pass
                // null for the others.
                if (caps)
                    *caps = d.caps;
                if (minRate)
                    *minRate = d.minRate;
                if (maxRate)
                    *maxRate = d.maxRate;
                if (mode)
                    *mode = d.speakerMode;
                return 0;
            }
            return TonalDevEngineApi()->systemGetDriverCaps(s, id, caps, minRate, maxRate, mode);
        },
        [](TONAL_SYSTEM* s, int count) {
            return g_tonalCalls.Note("System_SetSoftwareChannels", TonalFmt("%d", count))
                       ? TONAL_TEST_FAILED
                       : TonalDevEngineApi()->systemSetSoftwareChannels(s, count);
        },
        [](TONAL_SYSTEM* s, unsigned int length, int count) {
            return g_tonalCalls.Note("System_SetDSPBufferSize", TonalFmt("%u %d", length, count))
                       ? TONAL_TEST_FAILED
                       : TonalDevEngineApi()->systemSetDSPBufferSize(s, length, count);
        },
        [](TONAL_SYSTEM* s, int mode) {
            if (g_tonalCalls.Note("System_SetSpeakerMode", TonalFmt("%d", mode)))
                return TONAL_TEST_FAILED;
            // The test's drivers may name layouts the no-sound output has no use for.
            return g_tonalCalls.useFakeDrivers ? 0 : TonalDevEngineApi()->systemSetSpeakerMode(s, mode);
        },
        [](TONAL_SYSTEM* s, int channels, unsigned int flags, void* data) {
            // The pointer is logged only as present or null, since its address would differ from
            // run to run and could not be compared.
            return g_tonalCalls.Note("System_Init", TonalFmt("%d %u %s", channels, flags, data ? "data" : "null"))
                       ? TONAL_TEST_FAILED
                       : TonalDevEngineApi()->systemInit(s, channels, flags, data);
        },
        [](TONAL_SYSTEM* s) {
            return g_tonalCalls.Note("System_Update", "") ? TONAL_TEST_FAILED : TonalDevEngineApi()->systemUpdate(s);
        },
        [](TONAL_SYSTEM* s, float doppler, float distance, float rolloff) {
            g_tonalCalls.Note("System_Set3DSettings", TonalFmt("%g %g %g", doppler, distance, rolloff));
            return TonalDevEngineApi()->systemSet3DSettings(s, doppler, distance, rolloff);
        },
        [](TONAL_SYSTEM* s, int listener, const float* p, const float* v, const float* f, const float* u) {
            g_tonalCalls.Note("System_Set3DListenerAttributes", TonalFmt("%d ", listener) + TonalVec(p) + " " +
                                                                    TonalVec(v) + " " + TonalVec(f) + " " +
                                                                    TonalVec(u));
            return TonalDevEngineApi()->systemSet3DListenerAttributes(s, listener, p, v, f, u);
        },
        [](TONAL_SYSTEM* s, int* hw2d, int* hw3d, int* total) {
            return g_tonalCalls.Note("System_GetHardwareChannels", "")
                       ? TONAL_TEST_FAILED
                       : TonalDevEngineApi()->systemGetHardwareChannels(s, hw2d, hw3d, total);
        },
        [](TONAL_SYSTEM* s, const char* data, unsigned int mode, void* info, TONAL_SOUND** sound) {
            // The sound's format is read for the log before anything is passed on, so info must
            // point to a CreateSoundExInfo here and may not be null.
            const Tonal::CreateSoundExInfo* ex = (const Tonal::CreateSoundExInfo*)info;
            if (g_tonalCalls.Note("System_CreateSound",
                                  TonalFmt("%#x size %d length %u channels %d rate %d format %d", mode, ex->size,
                                           ex->length, ex->channels, ex->defaultFrequency, ex->format)))
                return TONAL_TEST_FAILED;
            return TonalDevEngineApi()->systemCreateSound(s, data, mode, info, sound);
        },
        [](TONAL_SYSTEM* s, int index, TONAL_SOUND* sound, bool paused, TONAL_CHANNEL* channel) {
            // Only the index and the paused state are logged. The paused word lets a test see that
            // a sound is set up before it is heard.
            if (g_tonalCalls.Note("System_PlaySound", TonalFmt("%d %s", index, paused ? "paused" : "running")))
                return TONAL_TEST_FAILED;
            return TonalDevEngineApi()->systemPlaySound(s, index, sound, paused, channel);
        },
        [](TONAL_SOUND* sound) {
            g_tonalCalls.Note("Sound_Release", "");
            return TonalDevEngineApi()->soundRelease(sound);
        },
        [](TONAL_SOUND* sound, unsigned int offset, unsigned int length, void** p1, void** p2, unsigned int* l1,
           unsigned int* l2) {
            // The offset and length are logged as asked for. How the range splits at the end of
            // the buffer is seen in the outputs, not in this text.
            return g_tonalCalls.Note("Sound_Lock", TonalFmt("%u %u", offset, length))
                       ? TONAL_TEST_FAILED
                       : TonalDevEngineApi()->soundLock(sound, offset, length, p1, p2, l1, l2);
        },
        [](TONAL_SOUND* sound, void* p1, void* p2, unsigned int l1, unsigned int l2) {
            // Logs the two byte counts handed back, which for a range that wraps add up to the
            // length that was locked.
            g_tonalCalls.Note("Sound_Unlock", TonalFmt("%u %u", l1, l2));
            return TonalDevEngineApi()->soundUnlock(sound, p1, p2, l1, l2);
        },
        [](TONAL_CHANNEL c) {
            g_tonalCalls.Note("Channel_Stop", "");
            return TonalDevEngineApi()->channelStop(c);
        },
        [](TONAL_CHANNEL c, bool paused) {
            g_tonalCalls.Note("Channel_SetPaused", paused ? "true" : "false");
            return TonalDevEngineApi()->channelSetPaused(c, paused);
        },
        [](TONAL_CHANNEL c, float volume) {
            g_tonalCalls.Note("Channel_SetVolume", TonalFmt("%g", volume));
            return TonalDevEngineApi()->channelSetVolume(c, volume);
        },
        [](TONAL_CHANNEL c, float frequency) {
            g_tonalCalls.Note("Channel_SetFrequency", TonalFmt("%g", frequency));
            return TonalDevEngineApi()->channelSetFrequency(c, frequency);
        },
        [](TONAL_CHANNEL c, float pan) {
            g_tonalCalls.Note("Channel_SetPan", TonalFmt("%g", pan));
            return TonalDevEngineApi()->channelSetPan(c, pan);
        },
        [](TONAL_CHANNEL c, unsigned int* position, int unit) {
            // One of the calls that can be made to fail. The position is then not written, so the
            // caller keeps its own value.
            if (g_tonalCalls.Note("Channel_GetPosition", TonalFmt("%d", unit)))
                return TONAL_TEST_FAILED;
            return TonalDevEngineApi()->channelGetPosition(c, position, unit);
        },
        [](TONAL_CHANNEL c, const float* p, const float* v) {
            g_tonalCalls.Note("Channel_Set3DAttributes", TonalVec(p) + " " + TonalVec(v));
            return TonalDevEngineApi()->channelSet3DAttributes(c, p, v);
        },
        [](TONAL_CHANNEL c, float minDistance, float maxDistance) {
            g_tonalCalls.Note("Channel_Set3DMinMaxDistance", TonalFmt("%g %g", minDistance, maxDistance));
            return TonalDevEngineApi()->channelSet3DMinMaxDistance(c, minDistance, maxDistance);
        },
        [](TONAL_CHANNEL c, bool* playing) {
            g_tonalCalls.Note("Channel_IsPlaying", "");
            return TonalDevEngineApi()->channelIsPlaying(c, playing);
        },
        [](TONAL_CHANNEL c, int count) {
            g_tonalCalls.Note("Channel_SetLoopCount", TonalFmt("%d", count));
            return TonalDevEngineApi()->channelSetLoopCount(c, count);
        },
    };
    return &api;
}
