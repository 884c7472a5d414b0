// Sound: the sound subsystem's services to the application core.
//
// STAND-IN: until the sound subsystem exists, SndStandIn.cpp serves these calls. It
// keeps the selected output kind, the sound-script globals by name hash (inserted
// when missing), the names of the two settings files and the focus flag as the
// subsystem will, plays nothing, logs every call ("Sound: ...") and records it for
// tests. The real module replaces SndStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

// Output kinds, chosen before SndInit.
enum : uint32_t {
    SND_OUTPUT_ENGINE = 1, // the sound engine with a special output
    SND_OUTPUT_DSOUND = 2,
    SND_OUTPUT_MUTE = 3,
    SND_OUTPUT_NONE = 4,
};

// Name hashes of the sound-script globals that the command line sets.
enum : uint32_t {
    SND_GLOBAL_ASIO = 0x30027BEA,
    SND_GLOBAL_WINMM = 0x30311CD0,
    SND_GLOBAL_FASTBUF = 0x636FFF0F,
};

void SndSetOutputKind(uint32_t kind);
// Sets a sound-script global, inserting it when missing.
void SndSetGlobal(uint32_t nameHash, int32_t value);
// The sound-type settings profile from a data-archive file; an empty name turns the
// table off.
void SndLoadTypeSettings(const char16_t* archiveFile);
// The sound settings profile from a data-archive file.
void SndLoadSettings(const char16_t* archiveFile);
// Starts the sound system with the selected output.
void SndInit(uint32_t flags);
// Whether the application has the keyboard focus (volumes and music follow it).
void SndSetAppFocus(uint32_t focused);
// Stops and frees every sound, script and the device.
void SndShutdown();

// ---- stand-in seam (tests) --------------------------------------------------------------
constexpr unsigned SND_STAND_IN_GLOBALS = 16;
struct SndStandInState {
    uint32_t outputKind; // 0 until set
    unsigned outputKindCalls;
    unsigned globalCount;
    struct {
        uint32_t nameHash;
        int32_t value;
    } globals[SND_STAND_IN_GLOBALS];
    uint32_t typeSettingsFile; // archive file ids of the names given (0: empty or a disk path)
    uint32_t settingsFile;
    unsigned loads;
    unsigned inits;
    uint32_t initFlags;
    uint32_t outputKindAtInit;
    uint32_t appFocus;
    unsigned appFocusCalls;
    unsigned shutdowns;
};
const SndStandInState* SndStandInGetState();
// The value of a global; false when it was never set.
bool SndStandInGetGlobal(uint32_t nameHash, int32_t* value);
void SndStandInReset();
