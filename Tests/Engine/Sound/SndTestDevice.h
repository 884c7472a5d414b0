// SndTestDevice: a sound device that records every call the sound system makes into
// a text log, answers as a test sets it up, and is installed through the device hook
// (the device the system chose is kept, so a test can see the choice). Error lines
// the log receives while it is installed join the call log, so a log shows where a
// failure message fell among the calls. The fixture runs on a hand-driven clock.
//
// Its buffers are numbered from 1 and play on a virtual clock like the mute device's:
// each UpdateListener moves every playing buffer on by the sound system's time since
// the previous one; a looping one wraps, any other stops at its last byte. Duplicates share one
// buffer (one cursor) and a buffer goes with its last release. The bytes given at
// creation and written through Lock are kept, so a test sees what would be played, and
// every buffer's bytes are also kept in the order they were given (creation, then each
// Unlock's pieces) after the buffer has gone. A stream ring that plays past what was
// written into it counts an underrun. Every call takes the device's lock: the decode
// thread calls it too.
#pragma once

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/Sound.h"
#include "Tests/Support/TestTickClock.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SndTestDevice : public SoundDevice {
public:
    // Answers.
    bool initResult = true;
    bool failed = false;
    uint32_t voices2d = 0;
    uint32_t voices3d = 0;
    uint32_t eax = 0;
    uint32_t speakerMode = 0;
    std::string name = "Test Device";
    std::string vendor = "Test Vendor";

    std::vector<std::string> calls;
    std::vector<SoundDevice*> chosen; // what each SndInit or SndReinit chose

    struct Buffer {
        SndWaveFormat format;
        uint32_t flags;
        int refs;
        bool playing;
        bool looping;
        uint32_t position;
        int32_t volume;
        uint32_t frequency;
        std::vector<uint8_t> bytes;
    };
    std::map<DeviceSound, Buffer> buffers; // the live buffers
    // Per buffer ever made: the bytes given to it in order, and how far its ring played.
    struct History {
        std::vector<uint8_t> written;
        uint64_t played = 0;
        bool ring = false; // created without data: a stream's ring
    };
    std::map<DeviceSound, History> history;
    unsigned underruns = 0;
    std::recursive_mutex mutex;
    DeviceSound nextBuffer = 1;
    bool createFails = false;
    uint32_t clockMs = 0;
    Buffer* Find(DeviceSound s) {
        auto found = buffers.find(s);
        return found == buffers.end() ? nullptr : &found->second;
    }
    // Moves every playing buffer on by ms.
    void Advance(uint32_t ms) {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        for (auto& [id, b] : buffers) {
            if (!b.playing)
                continue;
            if (b.bytes.empty()) {
                b.playing = false;
                continue;
            }
            uint32_t size = (uint32_t)b.bytes.size();
            uint32_t step = (uint32_t)((uint64_t)ms * b.format.avgBytesPerSec / 1000);
            History& h = history[id];
            if (h.ring && b.looping) {
                h.played += step;
                if (h.played > h.written.size())
                    ++underruns;
            }
            b.position += step;
            if (b.position >= size) {
                if (b.looping) {
                    b.position %= size;
                } else {
                    b.playing = false;
                    b.position = size - 1;
                }
            }
        }
    }

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        char text[256];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        calls.push_back(text);
    }
    // The calls since the last Take, one a line.
    std::string Take() {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        std::string text;
        for (const std::string& call : calls)
            text += call + "\n";
        calls.clear();
        return text;
    }

    void AddRefSound(DeviceSound s) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("AddRefSound(%zu)", (size_t)s);
        if (Buffer* b = Find(s))
            ++b->refs;
    }
    DeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("CreateSound(0x%x, %u)%s", flags, bytes, createFails ? " -> 0" : "");
        if (createFails)
            return 0;
        Buffer b{};
        if (format)
            b.format = *format;
        b.flags = flags;
        b.refs = 1;
        b.looping = (flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION | SND_FLAG_STREAMING)) != 0;
        b.bytes.assign(bytes, 0);
        if (data && bytes)
            memcpy(b.bytes.data(), data, bytes);
        History& h = history[nextBuffer];
        h.ring = !data;
        if (data)
            h.written.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
        buffers[nextBuffer] = std::move(b);
        return nextBuffer++;
    }
    void Shutdown() override { Log("Shutdown"); }
    DeviceSound DuplicateSound(DeviceSound s) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("DuplicateSound(%zu)", (size_t)s);
        Buffer* b = Find(s);
        if (!b)
            return 0;
        ++b->refs;
        return s;
    }
    bool HasFailed() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("HasFailed -> %d", failed);
        return failed;
    }
    uint32_t GetHardwareSoundCount() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("GetHardwareSoundCount");
        return 0;
    }
    const char* GetDeviceName() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("GetDeviceName");
        return name.c_str();
    }
    uint32_t GetEaxLevel() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("GetEaxLevel -> %u", eax);
        return eax;
    }
    uint32_t GetNum2dHardwareVoices() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("GetNum2dHardwareVoices -> %u", voices2d);
        return voices2d;
    }
    uint32_t GetNum3dHardwareVoices() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("GetNum3dHardwareVoices -> %u", voices3d);
        return voices3d;
    }
    bool GetPlayPosition(DeviceSound s, uint32_t* cursor) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("GetPlayPosition(%zu)", (size_t)s);
        Buffer* b = Find(s);
        if (b && cursor)
            *cursor = b->position;
        return b != nullptr;
    }
    uint32_t GetSpeakerMode() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("GetSpeakerMode -> %u", speakerMode);
        return speakerMode;
    }
    const char* GetVendorName() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("GetVendorName");
        return vendor.c_str();
    }
    bool Init() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("Init -> %d", initResult);
        clockMs = SndGetNowMs();
        return initResult;
    }
    bool Lock(DeviceSound s, uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
              uint32_t* secondBytes) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("Lock(%zu, %u, %u)", (size_t)s, offset, bytes);
        Buffer* b = Find(s);
        if (!b || offset >= b->bytes.size())
            return false;
        // Wraps around the end of the buffer, as a ring buffer's lock does.
        uint32_t size = (uint32_t)b->bytes.size();
        uint32_t head = bytes < size - offset ? bytes : size - offset;
        *first = b->bytes.data() + offset;
        *firstBytes = head;
        uint32_t rest = bytes - head < offset ? bytes - head : offset;
        if (second)
            *second = rest ? b->bytes.data() : nullptr;
        if (secondBytes)
            *secondBytes = rest;
        return true;
    }
    uint32_t Play(const SndInfo* info, const SndWaveFormat*, DeviceSound s) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("Play(%zu, 0x%x, %d)", (size_t)s, info->flags, info->attenuation);
        if (Buffer* b = Find(s)) {
            b->position = 0;
            b->playing = !b->bytes.empty();
            b->volume = info->attenuation;
        }
        return 0;
    }
    bool IsPlaying(DeviceSound s) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Buffer* b = Find(s);
        return b && b->playing;
    }
    void ReleaseSound(DeviceSound s) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("ReleaseSound(%zu)", (size_t)s);
        Buffer* b = Find(s);
        if (b && --b->refs == 0)
            buffers.erase(s);
    }
    void SetEaxLevelCap(uint32_t level) override { Log("SetEaxLevelCap(%u)", level); }
    void SetMaxHardwareSounds(uint32_t count) override { Log("SetMaxHardwareSounds(%u)", count); }
    void SetForceStereo(bool on) override { Log("SetForceStereo(%d)", on); }
    void Set3dSettings(float rolloff, float minScale, float maxScale, float radius) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("Set3dSettings(%g, %g, %g, %g)", rolloff, minScale, maxScale, radius);
    }
    void ClearFailed() override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("ClearFailed");
        failed = false;
    }
    void PlayToEnd(DeviceSound s) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("PlayToEnd(%zu)", (size_t)s);
        if (Buffer* b = Find(s))
            b->looping = false;
    }
    void Update() override { Log("Update"); }
    void SetFrequency(DeviceSound s, uint32_t rate) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("SetFrequency(%zu, %u)", (size_t)s, rate);
        if (Buffer* b = Find(s))
            b->frequency = rate;
    }
    void UpdateListener(const float* p, const float* f) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("UpdateListener((%g, %g, %g), (%g, %g, %g))", p[0], p[1], p[2], f[0], f[1], f[2]);
        Advance(SndGetNowMs() - clockMs);
        clockMs = SndGetNowMs();
    }
    void SetEnvironment(const SndEnvironment*) override { Log("SetEnvironment"); }
    void SetPan(DeviceSound s, float pan) override { Log("SetPan(%zu, %g)", (size_t)s, pan); }
    void SetPosition(DeviceSound s, const float* p) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("SetPosition(%zu, %g, %g, %g)", (size_t)s, p[0], p[1], p[2]);
    }
    void SetOcclusion(DeviceSound s, const SndOcclusion*) override { Log("SetOcclusion(%zu)", (size_t)s); }
    void SetVolume(DeviceSound s, int32_t attenuation) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("SetVolume(%zu, %d)", (size_t)s, attenuation);
        if (Buffer* b = Find(s))
            b->volume = attenuation;
    }
    void Unlock(DeviceSound s, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        Log("Unlock(%zu)", (size_t)s);
        std::vector<uint8_t>& w = history[s].written;
        if (first)
            w.insert(w.end(), (uint8_t*)first, (uint8_t*)first + firstBytes);
        if (second)
            w.insert(w.end(), (uint8_t*)second, (uint8_t*)second + secondBytes);
    }
};

// Sound off and at its start values, the test device installed, the clock by hand.
class SndDeviceTest : public ::testing::Test {
protected:
    static inline SndTestDevice* s_device = nullptr;

    static SoundDevice* Hook(SoundDevice* chosen) {
        s_device->chosen.push_back(chosen);
        return s_device;
    }
    static void Sink(int severity, const char16_t* text) {
        if (!s_device || severity < LOG_ERROR)
            return;
        std::lock_guard<std::recursive_mutex> hold(s_device->mutex);
        std::string narrow = "log: ";
        for (const char16_t* c = text; *c; ++c)
            narrow += (char)*c;
        s_device->calls.push_back(narrow);
    }

    void SetUp() override {
        TestTickClock::s_tick = 1000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        ExeTimeResetOffset();
        SndResetForTests();
        // Files are PCM of silence from memory unless a test turns this off.
        SndSeamUseSources(true);
        s_device = &m_device;
        SndSetDeviceHookForTests(Hook);
        LogAddSink(Sink);
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        SndResetForTests();
        s_device = nullptr;
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
    static void Advance(uint32_t ms) { TestTickClock::s_tick += ms; }
    // Starts sound on the test device with the given choice; the start's calls are
    // taken from the log.
    void Start(uint32_t choice = SND_OUTPUT_DSOUND) {
        SndSetDeviceChoice(choice);
        SndInit(1);
        m_device.Take();
    }

    SndTestDevice m_device;
};
