// SndTestDevice: a sound device that records every call the sound system makes into
// a text log, answers as a test sets it up, and is installed through the device hook
// (the device the system chose is kept, so a test can see the choice). Error lines
// the log receives while it is installed join the call log, so a log shows where a
// failure message fell among the calls. The fixture runs on a hand-driven clock.
#pragma once

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/Sound.h"
#include "Tests/Support/TestTickClock.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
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

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        calls.push_back(text);
    }
    // The calls since the last Take, one a line.
    std::string Take() {
        std::string text;
        for (const std::string& call : calls)
            text += call + "\n";
        calls.clear();
        return text;
    }

    void AddRefSound(DeviceSound s) override { Log("AddRefSound(%zu)", (size_t)s); }
    DeviceSound CreateSound(uint32_t flags, const SndWaveFormat*, uint32_t bytes, const void*) override {
        Log("CreateSound(0x%x, %u)", flags, bytes);
        return 0;
    }
    void Shutdown() override { Log("Shutdown"); }
    DeviceSound DuplicateSound(DeviceSound s) override {
        Log("DuplicateSound(%zu)", (size_t)s);
        return 0;
    }
    bool HasFailed() override {
        Log("HasFailed -> %d", failed);
        return failed;
    }
    uint32_t GetHardwareSoundCount() override {
        Log("GetHardwareSoundCount");
        return 0;
    }
    const char* GetDeviceName() override {
        Log("GetDeviceName");
        return name.c_str();
    }
    uint32_t GetEaxLevel() override {
        Log("GetEaxLevel -> %u", eax);
        return eax;
    }
    uint32_t GetNum2dHardwareVoices() override {
        Log("GetNum2dHardwareVoices -> %u", voices2d);
        return voices2d;
    }
    uint32_t GetNum3dHardwareVoices() override {
        Log("GetNum3dHardwareVoices -> %u", voices3d);
        return voices3d;
    }
    bool GetPlayPosition(DeviceSound, uint32_t*) override {
        Log("GetPlayPosition");
        return false;
    }
    uint32_t GetSpeakerMode() override {
        Log("GetSpeakerMode -> %u", speakerMode);
        return speakerMode;
    }
    const char* GetVendorName() override {
        Log("GetVendorName");
        return vendor.c_str();
    }
    bool Init() override {
        Log("Init -> %d", initResult);
        return initResult;
    }
    bool Lock(DeviceSound, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) override {
        Log("Lock");
        return false;
    }
    uint32_t Play(const SndInfo* info, const SndWaveFormat*, DeviceSound) override {
        Log("Play(0x%x)", info->flags);
        return 0;
    }
    bool IsPlaying(DeviceSound) override {
        Log("IsPlaying");
        return false;
    }
    void ReleaseSound(DeviceSound s) override { Log("ReleaseSound(%zu)", (size_t)s); }
    void SetEaxLevelCap(uint32_t level) override { Log("SetEaxLevelCap(%u)", level); }
    void SetMaxHardwareSounds(uint32_t count) override { Log("SetMaxHardwareSounds(%u)", count); }
    void SetForceStereo(bool on) override { Log("SetForceStereo(%d)", on); }
    void Set3dSettings(float rolloff, float minScale, float maxScale, float radius) override {
        Log("Set3dSettings(%g, %g, %g, %g)", rolloff, minScale, maxScale, radius);
    }
    void ClearFailed() override {
        Log("ClearFailed");
        failed = false;
    }
    void PlayToEnd(DeviceSound) override { Log("PlayToEnd"); }
    void Update() override { Log("Update"); }
    void SetFrequency(DeviceSound, uint32_t rate) override { Log("SetFrequency(%u)", rate); }
    void UpdateListener(const float* p, const float* f) override {
        Log("UpdateListener((%g, %g, %g), (%g, %g, %g))", p[0], p[1], p[2], f[0], f[1], f[2]);
    }
    void SetEnvironment(const SndEnvironment*) override { Log("SetEnvironment"); }
    void SetPan(DeviceSound, float pan) override { Log("SetPan(%g)", pan); }
    void SetPosition(DeviceSound, const float* p) override { Log("SetPosition(%g, %g, %g)", p[0], p[1], p[2]); }
    void SetOcclusion(DeviceSound, const SndOcclusion*) override { Log("SetOcclusion"); }
    void SetVolume(DeviceSound, int32_t attenuation) override { Log("SetVolume(%d)", attenuation); }
    void Unlock(DeviceSound, void*, uint32_t, void*, uint32_t) override { Log("Unlock"); }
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
