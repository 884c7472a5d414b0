// DsDev: the sound device that plays through DirectSound 8 directly.
//
// Every device sound is a DirectSound secondary buffer (its DirectSound 8 interface is
// the handle); 3-D sounds use DirectSound's 3-D buffers and listener; reverb and
// occlusion go to EAX property sets when the hardware offers them. DirectSound is
// bound at run time from "dsound.dll", looked up in the one table of system libraries
// the program provides itself, so this device and the sound engine's DirectSound
// output share one device.
//
// Guarantees: a device that went away (a no-driver result wherever it is seen) sets
// the failed flag, and the sound system then turns sound off; lost buffers are
// restored when locked; a fault inside DirectSound during the start (where Windows
// raises a structured exception) drops every object and fails the start. The device
// takes no lock of its own: DirectSound serialises its objects, and the one count
// both the game thread and the decode thread change (hardware buffers) is atomic.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/DsDevLocal.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndReverbLocal.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "Platform/Version/PlatVersion.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// ---- DirectSound and EAX values -------------------------------------------------------------

constexpr uint32_t DS_BUFFER_FLAGS = PLAT_DSBCAPS_GLOBALFOCUS | PLAT_DSBCAPS_CTRLVOLUME; // 0x8080
// DirectSound reduces a 3-D buffer with this flag to silence at its maximum distance, so sounds
// that are out of range stop costing mixing time.
constexpr uint32_t DS_MUTE3DATMAXDISTANCE = 0x20000;
// The hardware location flag makes creation fail once the card has no voice left, instead of
// falling back to software mixing. MeasureVoices depends on that failure to end its count.
constexpr uint32_t DS_VOICE_PROBE_FLAGS = PLAT_DSBCAPS_CTRLVOLUME | PLAT_DSBCAPS_CTRLFREQUENCY |
                                          PLAT_DSBCAPS_LOCHARDWARE | PLAT_DSBCAPS_GETCURRENTPOSITION2; // 0x100A4
// Sizes the array in MeasureVoices and bounds its loop, so a driver that accepts every buffer is
// reported as 256 voices.
constexpr uint32_t DS_MAX_VOICES = 256;
constexpr uint32_t DS_SCL_NORMAL = 1;
// DirectSound volumes are hundredths of a decibel, so -10000 is -100 dB, the quietest value it
// accepts.
constexpr int32_t DS_VOLUME_MIN = -10000;
constexpr uint32_t DS_SPEAKER_STEREO = 4;
// Size of the fixed block DescribeDriver reads into; a larger version resource is skipped, not
// cut.
constexpr uint32_t DS_VERSION_INFO_MAX = 8192;
// A translation entry holds the language word first and the code page second. Read as one
// little-endian value, language 0x0409 and code page 0x04B0 give 0x04B00409, which matches the
// "040904b0" block that DescribeDriver reads.
constexpr uint32_t DS_TRANSLATION_US_UNICODE = 0x04B00409;

// The 3-D algorithm passed for hardware streams and at the two highest quality levels.
constexpr PlatGuid DS3DALG_HARDWARE = {0, 0, 0, {0, 0, 0, 0xC0, 0, 0, 0, 0}};
// The null GUID is DirectSound's default 3-D algorithm, and it is also what buffers without 3-D
// control must pass.
constexpr PlatGuid GUID_NONE = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The same property id serves the support query in SetCounts and the write in WriteProperty, so
// detection asks about the very property that is written later.
constexpr uint32_t EAX_ALL_PARAMETERS = 1;
constexpr uint32_t EAX_SLOT_ALL_PARAMETERS = 0x10001;

// The EAX records, as the drivers read them.
struct Eax2Listener {
    // Field order is the layout handed to the driver as raw bytes, so fields must not be
    // reordered, resized or grouped.
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    float airAbsorptionHF;
    uint32_t flags;
};
// Fourteen four-byte fields make 56 bytes. WriteProperty passes sizeof as the data size, so an
// added field or padding would change what the driver is told.
static_assert(sizeof(Eax2Listener) == 56, "the EAX 2 listener record is 56 bytes");

// Not an extension of the EAX 2 record: the environment fields stand first here and near the end
// there, so SetEnvironment fills the two separately.
struct Eax3Listener {
    uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    int32_t room;
    int32_t roomHF;
    int32_t roomLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionHF;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    uint32_t flags;
};
// Each pan counts as three floats: 28 values of four bytes make 112.
static_assert(sizeof(Eax3Listener) == 112, "the EAX 3 listener record is 112 bytes");

// Per-sound record for level 2, written by SetOcclusion through the sound's own property set and
// not through the probe's.
struct Eax2Buffer {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    float occlusionRoomRatio;
    int32_t outsideVolumeHF;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(Eax2Buffer) == 52, "the EAX 2 buffer record is 52 bytes");

// Per-sound record for level 3. It adds exclusion, a direct ratio for occlusion, and Doppler and
// rolloff factors, which shift the later fields away from their EAX 2 offsets.
struct Eax3Buffer {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    int32_t obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    float occlusionRoomRatio;
    float occlusionDirectRatio;
    int32_t exclusion;
    float exclusionLFRatio;
    int32_t outsideVolumeHF;
    float dopplerFactor;
    float rolloffFactor;
    float roomRolloffFactor;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(Eax3Buffer) == 72, "the EAX 3 buffer record is 72 bytes");

// Indexed by the detected level, so the entry's position is the level number; BuildDeviceInfo
// falls back to entry 0 for a number past the end.
const char* const s_eaxNames[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// These three types must match the exports that Init looks up by name, since the symbols arrive as
// untyped pointers and the casts check nothing.
typedef PlatHResult (*CreateProc)(const PlatGuid*, PlatDirectSound8**, void*);
typedef PlatHResult (*EnumerateProc)(PlatDSEnumCallback, void*);
typedef PlatHResult (*DeviceIdProc)(const PlatGuid*, PlatGuid*);

// ---- device state ---------------------------------------------------------------------------

void* s_library;
// Null while the device is not started; CreateBuffer then answers with the no-driver result, and
// CreateSound and DuplicateSound return 0.
PlatDirectSound8* s_ds;
PlatDirectSoundBuffer* s_primary;
// Null when the primary buffer has no 3-D control. CreateSound, Play and SetPosition test it and
// then treat sounds as plain 2-D.
PlatDirectSound3DListener* s_listener;
// Kept between calls because SetListener sends the whole record; UpdateListener changes position
// and orientation and leaves the rolloff and Doppler values as they were.
PlatDS3DListener s_listenerParams;
// Stays alive after the start although it plays nothing: listener reverb is written through the
// property set obtained from it.
PlatDirectSoundBuffer* s_probe;
PlatDirectSound3DBuffer* s_probe3d;
PlatKsPropertySet* s_propertySet;
// Holds the size of the full or the short description, whichever CreateBuffer found to work; Init
// sets it back to the full one.
uint32_t s_descSize = sizeof(PlatDSBufferDesc);
std::atomic<bool> s_failed;
// Raised for hardware streams and for hardware copies, lowered in ReleaseSound when the last
// reference to a hardware buffer goes.
std::atomic<uint32_t> s_hardwareBuffers;
uint32_t s_voices2d;
uint32_t s_voices3d;
uint32_t s_speakerMode;
char s_deviceName[48] = "Unknown Device";
char s_vendorName[48] = "Unknown Vendor";
uint32_t s_deviceCount;
// The highest level the driver supports within the cap, up to 5. It is what callers and the report
// see, while s_eaxInUse is the level of the records written and stops at 3.
uint32_t s_eaxDetected;
uint32_t s_eaxInUse;
// Read while Init runs, so a change made afterwards takes effect at the next start.
uint32_t s_eaxLevelCap = 5;
// Tested in DuplicateSound before it tries a hardware copy; streams made by CreateSound are
// counted but not held to it.
uint32_t s_maxHardwareBuffers = 256;
bool s_forceStereo;
float s_rolloff = 1.0f;
// The two scales multiply a sound's radius into its minimum and maximum distance. The default
// radius 600 gives 600 * 0.15 = 90 and 600 * 15 = 9000.
float s_minScale = 0.15f;
float s_maxScale = 15.0f;
float s_defaultRadius = 600.0f;
// Adds up faults over the whole run; a good commit in between does not set it back.
uint32_t s_commitExceptions;
bool s_initFault; // a call of the start met a fault
std::string s_deviceInfo;
// Keeps the device report to one per run, even when Init is called again after a failure.
bool s_infoBuilt;
DsDevReportProc s_reportProc;

// Takes the pointer by reference and clears it, so DropAll and DropProbe can run repeatedly or
// after a half-finished start without releasing an object twice.
template <class T>
void ReleaseObject(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// A sound handle is the buffer's address stored as an integer, so handle 0 becomes a null pointer
// and is caught by HasBuffer.
PlatDirectSoundBuffer* BufferOf(DeviceSound sound) {
    return (PlatDirectSoundBuffer*)sound;
}

bool HasBuffer(PlatDirectSoundBuffer* dsb) {
    ASSERTMSG(dsb, "dsb");
    return dsb != nullptr;
}

// A no-driver result means the audio device went away.
PlatHResult Seen(PlatHResult hr) {
    // The result is passed through unchanged, so a call can be wrapped where it stands and still
    // be tested by the caller.
    if (hr == PLAT_DSERR_NODRIVER)
        s_failed = true;
    return hr;
}

// A call of the start; a fault is noted and handled as the start's exception.
PlatHResult Step(PlatHResult hr) {
    // The fault is remembered apart from the result, which lets Init make several calls in a row
    // and test s_initFault once after the group.
    if (hr == PLAT_DS_FAULT)
        s_initFault = true;
    return hr;
}

// The 18-byte wave format of a device sound's PCM.
void WaveFormatOf(const SndWaveFormat* f, unsigned char out[18]) {
    // The last word is the size of extra format data, 0 for plain PCM.
    const uint32_t words[] = {
        f->formatTag, f->channels, f->samplesPerSec, f->avgBytesPerSec, f->blockAlign, f->bitsPerSample, 0};
    // The widths add up to 18. The record is packed by hand because a C++ struct with these fields
    // would be padded to 20 bytes.
    const unsigned sizes[] = {2, 2, 4, 4, 2, 2, 2};
    unsigned at = 0;
    // Writes the low byte first whatever the host's byte order: 44100 is 0xAC44 and goes out as 44
    // AC 00 00.
    for (unsigned i = 0; i < 7; ++i)
        for (unsigned b = 0; b < sizes[i]; ++b)
            out[at++] = (unsigned char)(words[i] >> (8 * b));
}

// The channel count is a parameter despite the name: Init passes 2 for the primary buffer, which
// gives a block of 4 bytes and 44100 * 4 = 176400 bytes per second.
void MonoFormat(unsigned char out[18], uint16_t channels) {
    const SndWaveFormat f = {1, channels, 44100, 44100u * 2u * channels, (uint16_t)(2 * channels), 16, 0};
    WaveFormatOf(&f, out);
}

// Creates a buffer with the description size in use, falling back for good to the
// short description when a system refuses the full one.
PlatHResult CreateBuffer(uint32_t flags, uint32_t bytes, const void* format, const PlatGuid& algorithm,
                         PlatDirectSoundBuffer** out) {
    *out = nullptr;
    // Reported as a lost driver, so a caller that wraps this in Seen also marks the device as
    // failed.
    if (!s_ds)
        return PLAT_DSERR_NODRIVER;
    PlatDSBufferDesc full = {};
    full.size = sizeof(full);
    full.flags = flags;
    full.bufferBytes = bytes;
    full.format = format;
    full.algorithm3D = algorithm;
    PlatHResult hr = PLAT_DSERR_INVALIDPARAM;
    // Once the short form has been adopted the full one is not tried again, which saves a failing
    // call per buffer.
    if (s_descSize == sizeof(PlatDSBufferDesc)) {
        hr = s_ds->CreateSoundBuffer(&full, out, nullptr);
        // A shorter description cannot cure a fault or a missing driver, so those results go back
        // at once; other errors lead to the second try.
        if (hr >= 0 || hr == PLAT_DS_FAULT || hr == PLAT_DSERR_NODRIVER)
            return hr;
    }
    // The short description ends before the 3-D algorithm, so a buffer made this way uses
    // DirectSound's default one whatever the caller asked for.
    PlatDSBufferDesc1 brief = {};
    brief.size = sizeof(brief);
    brief.flags = flags;
    brief.bufferBytes = bytes;
    brief.format = format;
    PlatHResult second = s_ds->CreateSoundBuffer(&brief, out, nullptr);
    if (second >= 0) {
        // Only a success of the short form switches the size. A call that fails in both forms, for
        // example for want of hardware voices, says nothing about the description and leaves the
        // setting alone.
        s_descSize = sizeof(PlatDSBufferDesc1);
        return second;
    }
    // When both forms fail, the error of the preferred form is the one reported.
    return s_descSize == sizeof(PlatDSBufferDesc) ? hr : second;
}

// The buffer's DirectSound 8 interface in place of the one creation gave.
PlatDirectSoundBuffer* AsBuffer8(PlatDirectSoundBuffer* buffer) {
    // Takes over the caller's reference: the passed buffer must not be used or released
    // afterwards, whatever the result.
    if (!buffer)
        return nullptr;
    void* dsb8 = nullptr;
    PlatHResult hr = buffer->QueryInterface(PLAT_IID_IDirectSoundBuffer8, &dsb8);
    // The query added a reference of its own, so this one is dropped in both cases. If the query
    // failed, it was the last one and the new buffer is destroyed.
    buffer->Release();
    return hr >= 0 ? (PlatDirectSoundBuffer*)dsb8 : nullptr;
}

// The returned interface carries its own reference, which the caller must release. Null means the
// buffer has no 3-D control or the handle was null.
PlatDirectSound3DBuffer* Buffer3dOf(PlatDirectSoundBuffer* dsb) {
    void* object = nullptr;
    if (!dsb || dsb->QueryInterface(PLAT_IID_IDirectSound3DBuffer, &object) < 0)
        return nullptr;
    return (PlatDirectSound3DBuffer*)object;
}

// DirectSound packs the speaker layout in the low byte and the stereo angle in the high word.
// 0x00140004 is stereo with a wide angle; the mask leaves 4, which falls to the default case.
uint32_t SpeakerCodeOf(uint32_t config) {
    switch (config & 0xFF) {
        case 3:
            return SND_SPEAKERS_QUAD;
        case 5:
            return SND_SPEAKERS_SURROUND;
        case 6:
            return SND_SPEAKERS_5_1;
        case 7:
            return SND_SPEAKERS_7_1;
        default:
            return SND_SPEAKERS_STEREO;
    }
}

// Hardware voices of a kind: buffers created until creation fails or the most we use.
uint32_t MeasureVoices(bool check3D, bool check2D) {
    // The buffers must all be held until the count is complete, because releasing one would give
    // its voice back and the loop would not reach the limit.
    ASSERTMSG(check3D || check2D, "check3D || check2D");
    unsigned char format[18];
    MonoFormat(format, 1);
    // DirectSound refuses 3-D and pan control on one buffer, so each kind is probed with its own
    // control flag.
    const uint32_t flags = DS_VOICE_PROBE_FLAGS | (check3D ? PLAT_DSBCAPS_CTRL3D : PLAT_DSBCAPS_CTRLPAN);
    PlatDirectSoundBuffer* made[DS_MAX_VOICES];
    uint32_t count = 0;
    // A fault noted by Step also ends the loop; Init then sees the flag and abandons the start.
    while (count < DS_MAX_VOICES && !s_initFault) {
        PlatDirectSoundBuffer* b = nullptr;
        // Running out of voices is the normal way out here, so the error is neither logged nor
        // passed to Seen.
        if (Step(CreateBuffer(flags, 16, format, GUID_NONE, &b)) < 0 || !b)
            break;
        made[count++] = b;
    }
    for (uint32_t i = 0; i < count; ++i)
        made[i]->Release();
    return count;
}

// Needs s_propertySet to be set, which DetectEax checks before it calls. A property that can be
// read but not written, or the reverse, does not count.
bool SetCounts(const PlatGuid& set, uint32_t id) {
    uint32_t support = 0;
    if (Step(s_propertySet->QuerySupport(set, id, &support)) < 0)
        return false;
    const uint32_t both = PLAT_KSPROPERTY_SUPPORT_GET | PLAT_KSPROPERTY_SUPPORT_SET;
    return (support & both) == both;
}

// EAX 4 and 5 split their state over a context, four effect slots and the sources; one missing
// part rules the whole level out.
bool SetsCount(const PlatGuid& context, const PlatGuid (&slots)[4], const PlatGuid& source) {
    if (!SetCounts(context, EAX_ALL_PARAMETERS))
        return false;
    for (const PlatGuid& slot : slots)
        if (!SetCounts(slot, EAX_SLOT_ALL_PARAMETERS))
            return false;
    return SetCounts(source, EAX_ALL_PARAMETERS);
}

// Tries the highest level first, so the first match is the best one. With a cap of 3, hardware
// that supports level 5 fails the comparisons for 5 and 4 and is reported as 3 if it also has the
// EAX 3 sets.
uint32_t DetectEax() {
    if (!s_propertySet)
        return 0;
    // The cap is compared last, so the driver is still asked about levels above it.
    if (SetsCount(PLAT_EAX50_CONTEXT, PLAT_EAX50_FXSLOT, PLAT_EAX50_SOURCE) && s_eaxLevelCap > 4)
        return 5;
    if (SetsCount(PLAT_EAX40_CONTEXT, PLAT_EAX40_FXSLOT, PLAT_EAX40_SOURCE) && s_eaxLevelCap > 3)
        return 4;
    if (SetCounts(PLAT_EAX30_LISTENER, EAX_ALL_PARAMETERS) && SetCounts(PLAT_EAX30_BUFFER, EAX_ALL_PARAMETERS) &&
        s_eaxLevelCap > 2)
        return 3;
    if (SetCounts(PLAT_EAX20_LISTENER, EAX_ALL_PARAMETERS) && SetCounts(PLAT_EAX20_BUFFER, EAX_ALL_PARAMETERS) &&
        s_eaxLevelCap > 1)
        return 2;
    // Level 1 has no test of its own, so hardware with nothing newer is reported as none.
    return 0;
}

// Also clears the level in use, which turns SetEnvironment and SetOcclusion into no-ops until the
// next start.
void DropProbe() {
    ReleaseObject(s_propertySet);
    ReleaseObject(s_probe3d);
    ReleaseObject(s_probe);
    s_eaxInUse = 0;
}

// Passed through DirectSound's enumeration as the context pointer; defaultId holds a usable value
// only when haveDefault is set.
struct EnumState {
    uint32_t count;
    bool haveDefault;
    PlatGuid defaultId;
    std::string description;
    std::string module;
    bool found;
};

// DirectSound lists the primary driver first with a null GUID and then the real devices. That
// entry is counted but cannot match, so a machine with two cards gives a count of 3.
bool EnumProc(const PlatGuid* guid, const char* description, const char* module, void* context) {
    EnumState* state = (EnumState*)context;
    ++state->count;
    if (guid && state->haveDefault && !state->found && PlatGuidEqual(*guid, state->defaultId)) {
        state->found = true;
        state->description = description ? description : "";
        state->module = module ? module : "";
    }
    // Returning true keeps the enumeration going after the match, because the count needs the
    // remaining devices too.
    return true;
}

// The attribute makes the compiler check the arguments against the format string, as it does for
// printf.
void AppendF(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string* text, const char* format, ...) {
    // One call adds at most 511 characters; vsnprintf cuts longer text and still terminates it.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    *text += line;
}

// 47 characters plus the terminator fill the 48-byte name, so longer names are cut.
void CopyName(char (&dst)[48], const std::string& name) {
    std::snprintf(dst, sizeof(dst), "%.47s", name.c_str());
}

// The version words and company of the default device's driver file.
void DescribeDriver(const EnumState& state, std::string* text) {
    // Works in stages, and a failed stage returns with what is already written: the report may
    // have the version without the company, and names not reached keep their earlier text.
    char16_t system[260];
    PathGetSystemDir(system, 260);
    char path[1024];
    if (!OsStrToNarrow(path, system, sizeof(path)))
        return;
    std::string file = std::string(path) + "drivers\\" + state.module;
    uint32_t handle = 0;
    const uint32_t size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    if (!size || size > DS_VERSION_INFO_MAX)
        return;
    // Static to keep 8 KB off the stack, so two threads must not run this at once.
    static unsigned char block[DS_VERSION_INFO_MAX];
    if (!GetFileVersionInfoA(file.c_str(), handle, size, block))
        return;
    void* value = nullptr;
    uint32_t bytes = 0;
    // The size is checked before the copy below, so a short value is not read past its end.
    if (!VerQueryValueA(block, "\\", &value, &bytes) || bytes < sizeof(PlatFixedFileInfo))
        return;
    PlatFixedFileInfo fixed;
    std::memcpy(&fixed, value, sizeof(fixed));
    AppendF(text, "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n",
            state.description.c_str(), state.module.c_str(), fixed.fileVersionMS, fixed.fileVersionLS);
    CopyName(s_deviceName, state.description);
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &bytes))
        return;
    bool usUnicode = false;
    // Four bytes per entry, and the condition ignores an incomplete tail: 10 bytes give two
    // entries.
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t translation;
        std::memcpy(&translation, (const unsigned char*)value + i, 4);
        usUnicode = usUnicode || translation == DS_TRANSLATION_US_UNICODE;
    }
    // The string path names the US English Unicode block, so it is asked for only when the
    // translation table lists that block.
    if (!usUnicode || !VerQueryValueA(block, "\\StringFileInfo\\040904b0\\CompanyName", &value, &bytes))
        return;
    const std::string company((const char*)value);
    AppendF(text, "Company      = %s\r\n", company.c_str());
    CopyName(s_vendorName, company);
}

// Either procedure may be null when the library lacks the export. Without deviceId no entry can
// match the default device, and without enumerate the count stays 0; the voice and EAX lines are
// written all the same.
void BuildDeviceInfo(EnumerateProc enumerate, DeviceIdProc deviceId) {
    s_deviceCount = 0;
    std::string text;
    EnumState state = {};
    if (deviceId) {
        const PlatGuid alias = PLAT_DSDEVID_DefaultPlayback;
        // Turns the alias for the default playback device into the GUID of the real device, which
        // is the form the enumeration reports.
        state.haveDefault = deviceId(&alias, &state.defaultId) >= 0;
    }
    if (enumerate)
        enumerate(EnumProc, &state);
    s_deviceCount = state.count;
    if (state.found)
        DescribeDriver(state, &text);
    // Runs after voice measurement and EAX detection, because the report prints their results.
    AppendF(&text, "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
            (int)s_voices3d, (int)s_voices2d, s_eaxNames[s_eaxDetected < 6 ? s_eaxDetected : 0], (int)s_deviceCount);
    s_deviceInfo = text;
    if (s_reportProc)
        s_reportProc("DirectSound Device Info", text.c_str());
    else
        ErrAddReportSection("DirectSound Device Info", text.c_str());
}

// The order matters: interfaces and buffers go before the device that made them, and the library
// goes last because each Release runs code inside it.
void DropAll() {
    DropProbe();
    ReleaseObject(s_listener);
    ReleaseObject(s_primary);
    ReleaseObject(s_ds);
    if (s_library) {
        Tonal::libraryFree(s_library);
        s_library = nullptr;
    }
}

// Returns false so that Init can log, clean up and fail in one return statement.
bool InitException() {
    LogMsgAnsi(LOG_ERROR, "DirectSound initialization exception caught");
    DropAll();
    return false;
}

// Apply chooses between taking effect at once and waiting for the next commit, which
// UpdateListener makes.
bool SetListener(uint32_t apply) {
    if (!s_listener)
        return false;
    // DirectSound checks the size field, and Init clears the whole record, so it is filled in
    // before each use.
    s_listenerParams.size = sizeof(s_listenerParams);
    return s_listener->SetAllParameters(&s_listenerParams, apply) >= 0;
}

// The byte count comes from the record's type, so the property set id and the record must belong
// to the same EAX level.
template <class Record>
bool WriteProperty(PlatKsPropertySet* set, const PlatGuid& id, Record* record) {
    return set->Set(id, EAX_ALL_PARAMETERS, nullptr, 0, record, sizeof(*record)) >= 0;
}

// Holds no data of its own: the state is in the statics above, so a second instance would share
// the same device.
class CDsDevice : public SoundDevice {
public:
    // Adds an owner to the same buffer; each call needs its own ReleaseSound.
    void AddRefSound(DeviceSound sound) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (HasBuffer(dsb))
            dsb->AddRef();
    }

    // Turns the sound flags into DirectSound flags, creates the buffer, swaps it for its version 8
    // interface and fills it if data is given. The caller owns the one reference in the returned
    // handle; 0 means failure.
    DeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) override {
        ASSERTMSG(format, "format");
        if (!format || !s_ds)
            return 0;
        uint32_t dsFlags = DS_BUFFER_FLAGS;
        PlatGuid algorithm = GUID_NONE;
        const bool stream = flags & SND_FLAG_STREAMING;
        // Hardware placement here is for streams in hardware voice mode; other sounds start in
        // software, and DuplicateSound may place their copies in hardware.
        const bool hardwareStream = stream && SndGetVoiceMode() == SND_VOICES_HARDWARE;
        if (stream) {
            // Asks DirectSound for the more accurate play cursor, which a stream needs to know
            // which part of its ring may be refilled.
            dsFlags |= PLAT_DSBCAPS_GETCURRENTPOSITION2;
            if (hardwareStream) {
                dsFlags |= PLAT_DSBCAPS_LOCHARDWARE;
                algorithm = DS3DALG_HARDWARE;
            } else {
                dsFlags |= PLAT_DSBCAPS_LOCSOFTWARE;
            }
        } else {
            dsFlags |= PLAT_DSBCAPS_LOCSOFTWARE;
        }
        if (flags & SND_FLAG_PITCH)
            dsFlags |= PLAT_DSBCAPS_CTRLFREQUENCY;
        // 3-D wins over pan because DirectSound does not allow both. Without a listener a 3-D
        // sound drops to the next branch and gets pan control if it asked for it.
        if ((flags & SND_FLAG_3D) && s_listener) {
            dsFlags |= PLAT_DSBCAPS_CTRL3D | DS_MUTE3DATMAXDISTANCE;
            if (!hardwareStream)
                algorithm = SndGetPreset() <= 2 ? PLAT_DS3DALG_NO_VIRTUALIZATION : DS3DALG_HARDWARE;
        } else if (flags & SND_FLAG_PAN) {
            dsFlags |= PLAT_DSBCAPS_CTRLPAN;
        }
        unsigned char wave[18];
        WaveFormatOf(format, wave);
        PlatDirectSoundBuffer* created = nullptr;
        // Wrapped in Seen, so a missing driver found here also raises the failed flag.
        PlatHResult hr = Seen(CreateBuffer(dsFlags, bytes, wave, algorithm, &created));
        if (hr < 0 || !created) {
            LogMsgAnsi(LOG_ERROR, "DsDevice::CreateSound() failed %#x", (unsigned)hr);
            return 0;
        }
        // From here on created is no longer valid; dsb holds the only reference.
        PlatDirectSoundBuffer* dsb = AsBuffer8(created);
        if (!dsb) {
            LogMsgAnsi(LOG_ERROR, "DsDevice::CreateSound() failed %#x", (unsigned)PLAT_E_NOINTERFACE);
            return 0;
        }
        if (data) {
            void* first = nullptr;
            void* second = nullptr;
            uint32_t firstBytes = 0, secondBytes = 0;
            // Locks the whole buffer from its start. DirectSound may hand a locked range back in
            // two parts, so both are handled.
            hr = dsb->Lock(0, bytes, &first, &firstBytes, &second, &secondBytes, 0);
            if (hr < 0) {
                LogMsgAnsi(LOG_ERROR, "DsDev::CreateSound() lock failed %#x", (unsigned)hr);
                dsb->Release();
                return 0;
            }
            // The min keeps the copy within the caller's data as well as the locked part. If 1000
            // bytes came back as 600 and 400, this copies 600 and the next step the other 400 from
            // offset 600.
            std::memcpy(first, data, std::min(firstBytes, bytes));
            if (second && secondBytes && bytes > firstBytes)
                std::memcpy(second, (const unsigned char*)data + firstBytes, std::min(secondBytes, bytes - firstBytes));
            // A failed unlock is logged and the sound is still returned, unlike a failed lock,
            // which leaves nothing written.
            hr = dsb->Unlock(first, firstBytes, second, secondBytes);
            if (hr < 0)
                LogMsgAnsi(LOG_DEBUG, "DsDev::CreateSound() unlock failed %#x", (unsigned)hr);
        }
        if (hardwareStream)
            ++s_hardwareBuffers;
        return (DeviceSound)dsb;
    }

    void Shutdown() override { DropAll(); }

    // Tries a hardware copy when the voice mode asks for one, then falls back to DirectSound's own
    // duplicate. The result is a separate handle with its own play position that must be released
    // by itself.
    DeviceSound DuplicateSound(DeviceSound sound) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (!HasBuffer(dsb) || !s_ds)
            return 0;
        PlatDSBCaps caps = {};
        caps.size = sizeof(caps);
        if (dsb->GetCaps(&caps) < 0)
            return 0;
        const uint32_t voiceMode = SndGetVoiceMode();
        // Hardware mode wants a copy of each sound; reduced mode wants one for sounds with 3-D
        // control and leaves the others in software.
        const bool wantCopy =
            voiceMode == SND_VOICES_HARDWARE || (voiceMode == SND_VOICES_REDUCED && (caps.flags & PLAT_DSBCAPS_CTRL3D));
        // With the limit at 256 and 256 hardware buffers alive no copy is tried, and the voice
        // mode decides below whether a software duplicate may stand in.
        if (wantCopy && s_hardwareBuffers.load() < s_maxHardwareBuffers) {
            if (PlatDirectSoundBuffer* copy = HardwareCopy(dsb, caps)) {
                ++s_hardwareBuffers;
                return (DeviceSound)copy;
            }
        }
        // Hardware mode does not fall back to software: without a free voice the duplicate fails.
        if (voiceMode == SND_VOICES_HARDWARE)
            return 0;
        PlatDirectSoundBuffer* duplicate = nullptr;
        // A DirectSound duplicate shares the sample memory of the original, so writing through one
        // handle changes what both play.
        if (Seen(s_ds->DuplicateSoundBuffer(dsb, &duplicate)) < 0 || !duplicate)
            return 0;
        return (DeviceSound)AsBuffer8(duplicate);
    }

    bool HasFailed() override { return s_failed.load(); }
    uint32_t GetHardwareSoundCount() override { return s_hardwareBuffers.load(); }
    const char* GetDeviceName() override { return s_deviceName; }
    // The detected level, which can be 4 or 5 while the records written are those of level 3;
    // DsDevGetEaxLevelInUse gives the latter.
    uint32_t GetEaxLevel() override { return s_eaxDetected; }
    uint32_t GetNum2dHardwareVoices() override { return s_voices2d; }
    uint32_t GetNum3dHardwareVoices() override { return s_voices3d; }

    bool GetPlayPosition(DeviceSound sound, uint32_t* playCursor) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (!HasBuffer(dsb))
            return false;
        uint32_t play = 0;
        if (dsb->GetCurrentPosition(&play, nullptr) < 0)
            return false;
        // The cursor pointer may be null when the caller wants just the success of the query.
        if (playCursor)
            *playCursor = play;
        return true;
    }

    uint32_t GetSpeakerMode() override { return s_speakerMode; }
    const char* GetVendorName() override { return s_vendorName; }

    // Each step relies on the objects of the one before. A lost device or library returns false
    // with everything dropped, while missing 3-D, EAX or hardware voices merely leave that feature
    // off.
    bool Init() override {
        s_deviceCount = 0;
        s_hardwareBuffers = 0;
        s_initFault = false;
        // Lets Init be called again on a running device: the old objects and library go before new
        // ones are made. Sounds still held by callers are not released here.
        DropAll();
        // DirectSound ties the cooperative level to a window, so there is nothing to start without
        // one.
        const uint32_t window = SndGetWindow();
        if (!window)
            return false;
        if (Tonal::libraryLoad("dsound.dll", &s_library) != 0 || !s_library) {
            s_library = nullptr;
            return false;
        }
        void* createSymbol = nullptr;
        void* enumerateSymbol = nullptr;
        void* deviceIdSymbol = nullptr;
        // The lookup results are not tested: a missing export leaves its pointer null.
        // DirectSoundCreate8 is required below; the other two serve just the report.
        Tonal::librarySymbol(s_library, "DirectSoundCreate8", &createSymbol);
        Tonal::librarySymbol(s_library, "DirectSoundEnumerateA", &enumerateSymbol);
        Tonal::librarySymbol(s_library, "GetDeviceID", &deviceIdSymbol);
        CreateProc create = (CreateProc)createSymbol;
        if (!create || Step(create(nullptr, &s_ds, nullptr)) < 0 || !s_ds) {
            if (s_initFault)
                return InitException();
            DropAll();
            return false;
        }

        // Step 2: capabilities and speakers.
        s_descSize = sizeof(PlatDSBufferDesc);
        PlatDSCaps caps = {};
        caps.size = sizeof(caps);
        // The call goes through Step for its fault check; the returned values are not read.
        Step(s_ds->GetCaps(&caps));
        uint32_t speakers = 0;
        // On failure the previous speaker mode is kept.
        if (Step(s_ds->GetSpeakerConfig(&speakers)) >= 0)
            s_speakerMode = SpeakerCodeOf(speakers);
        // Comes after the mode was read, so GetSpeakerMode still reports the layout the system was
        // set to, not the forced stereo.
        if (s_forceStereo)
            Step(s_ds->SetSpeakerConfig(DS_SPEAKER_STEREO));
        if (s_initFault)
            return InitException();

        // Step 3: the cooperative level.
        const bool priority = Step(s_ds->SetCooperativeLevel(window, PLAT_DSSCL_PRIORITY)) >= 0;
        // Priority level may be refused; normal level is enough to play, but then the primary
        // format in step 5 is left alone.
        if (!priority)
            Step(s_ds->SetCooperativeLevel(window, DS_SCL_NORMAL));
        if (s_initFault)
            return InitException();

        // Step 4: the primary buffer, with the listener where it has 3-D control.
        PlatHResult hr =
            Step(CreateBuffer(PLAT_DSBCAPS_PRIMARYBUFFER | PLAT_DSBCAPS_CTRL3D, 0, nullptr, GUID_NONE, &s_primary));
        // The second try drops 3-D control. It gives a primary buffer without a listener, so the
        // device still starts but plays sounds in 2-D.
        if (hr < 0 && !s_initFault)
            hr = Step(CreateBuffer(PLAT_DSBCAPS_PRIMARYBUFFER, 0, nullptr, GUID_NONE, &s_primary));
        if (s_initFault)
            return InitException();
        if (hr < 0 || !s_primary) {
            DropAll();
            return false;
        }
        void* listener = nullptr;
        if (Step(s_primary->QueryInterface(PLAT_IID_IDirectSound3DListener, &listener)) >= 0 && listener) {
            s_listener = (PlatDirectSound3DListener*)listener;
            // Starts from zeros so that position and velocity are at rest; size is filled in by
            // SetListener.
            s_listenerParams = {};
            s_listenerParams.orientFront = {0.0f, 0.0f, 1.0f};
            s_listenerParams.orientTop = {0.0f, 1.0f, 0.0f};
            // Metres per world unit for DirectSound's Doppler calculation: 0.0254 makes one unit
            // an inch.
            s_listenerParams.distanceFactor = 0.0254f;
            s_listenerParams.rolloffFactor = s_rolloff;
            s_listenerParams.dopplerFactor = 1.0f;
            // Deferred, so the values wait for the first UpdateListener, which commits them.
            SetListener(PLAT_DS3D_DEFERRED);
        }

        // Step 5: the primary format where priority allows, and the primary plays.
        if (priority) {
            // DirectSound accepts a primary format only at priority level or above, hence the
            // condition.
            unsigned char format[18];
            MonoFormat(format, 2);
            Step(s_primary->SetFormat(format));
        }
        // A looping primary keeps the mixer running while no sound plays, which avoids the cost of
        // stopping and restarting it between sounds.
        Step(s_primary->Play(0, 0, PLAT_DSBPLAY_LOOPING));
        if (s_initFault)
            return InitException();

        // Step 6: hardware voices, 3-D first.
        s_voices3d = MeasureVoices(true, false);
        // The buffers of the 3-D measurement are released by now, so both counts start from a free
        // card. They may draw on the same voices and should not be added up.
        s_voices2d = MeasureVoices(false, true);
        if (s_initFault)
            return InitException();

        // Step 7: the probe buffer and its property set.
        unsigned char probeFormat[18];
        MonoFormat(probeFormat, 1);
        PlatDirectSoundBuffer* probe = nullptr;
        // EAX lives in the hardware's 3-D buffers, so the probe needs both flags. Failing to get
        // one is not an error: the property set stays null and EAX detection answers 0.
        if (Step(CreateBuffer(PLAT_DSBCAPS_CTRL3D | PLAT_DSBCAPS_LOCHARDWARE, 16, probeFormat, GUID_NONE, &probe)) >=
                0 &&
            probe) {
            s_probe = probe;
            void* probe3d = nullptr;
            if (Step(s_probe->QueryInterface(PLAT_IID_IDirectSound3DBuffer, &probe3d)) >= 0)
                s_probe3d = (PlatDirectSound3DBuffer*)probe3d;
            void* set = nullptr;
            // DirectSound exposes property sets through the 3-D interface of a buffer. Without one
            // the probe has no further use and its hardware voice is given back.
            if (s_probe3d && Step(s_probe3d->QueryInterface(PLAT_IID_IKsPropertySet, &set)) >= 0 && set)
                s_propertySet = (PlatKsPropertySet*)set;
            else
                DropProbe();
        }
        if (s_initFault)
            return InitException();

        // Step 8: EAX and the device information.
        s_eaxDetected = DetectEax();
        if (s_initFault)
            return InitException();
        // The flag is set before the work, so the report is not tried a second time whatever comes
        // of it.
        if (!s_infoBuilt) {
            s_infoBuilt = true;
            BuildDeviceInfo((EnumerateProc)enumerateSymbol, (DeviceIdProc)deviceIdSymbol);
        }

        // Step 9: the level EAX is written in.
        s_eaxInUse = std::min(std::min(s_eaxDetected, s_eaxLevelCap), 3u);
        // Levels 4 and 5 are written with the EAX 3 records, hence the limit of 3 above; without a
        // property set there is nothing to write through.
        if (!s_propertySet)
            s_eaxInUse = 0;
        return true;
    }

    bool Lock(DeviceSound sound, uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
              uint32_t* secondBytes) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (!HasBuffer(dsb))
            return false;
        PlatHResult hr = dsb->Lock(offset, bytes, first, firstBytes, second, secondBytes, 0);
        if (hr == PLAT_DSERR_BUFFERLOST) {
            // The result of the restore is not tested, because the second lock fails if the memory
            // did not come back. Restored memory has lost its old contents, so the caller must
            // write what it needs.
            dsb->Restore();
            hr = dsb->Lock(offset, bytes, first, firstBytes, second, secondBytes, 0);
        }
        return hr >= 0;
    }

    // Settings come before the start, so the first samples are heard with the right volume, pan
    // and pitch.
    uint32_t Play(const SndInfo* info, const SndWaveFormat* format, DeviceSound sound) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (!HasBuffer(dsb) || !info || !format)
            return 0;
        // Applied whatever the flags say, since every device buffer is created with volume
        // control.
        SetVolume(sound, info->attenuation);
        if (info->flags & SND_FLAG_PAN)
            SetPan(sound, info->pan);
        // Pitch is a factor on the recorded rate: 22050 Hz at 1.5 plays at 33075 Hz. The buffer
        // needs frequency control, which CreateSound adds for the same flag.
        if (info->flags & SND_FLAG_PITCH)
            dsb->SetFrequency((uint32_t)((float)format->samplesPerSec * info->pitch));
        if (!s_failed.load() && (info->flags & SND_FLAG_3D) && s_listener) {
            // A sound without its own radius takes the default one set through Set3dSettings.
            const float r = (info->flags & SND_FLAG_RADIUS) ? info->radius : s_defaultRadius;
            if (PlatDirectSound3DBuffer* b3d = Buffer3dOf(dsb)) {
                // The three settings are deferred and take effect together with the listener at
                // the next commit in UpdateListener.
                b3d->SetMinDistance(r * s_minScale, PLAT_DS3D_DEFERRED);
                b3d->SetMaxDistance(r * s_maxScale, PLAT_DS3D_DEFERRED);
                b3d->SetPosition(info->position[0], info->position[1], info->position[2], PLAT_DS3D_DEFERRED);
                b3d->Release();
            }
        }
        // Duration and streaming sounds loop too: the buffer's length is not the sound's length,
        // so something else has to end them.
        const bool looping = info->flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION | SND_FLAG_STREAMING);
        Seen(dsb->Play(0, 0, looping ? (uint32_t)PLAT_DSBPLAY_LOOPING : 0u));
        return 0;
    }

    bool IsPlaying(DeviceSound sound) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (!HasBuffer(dsb))
            return false;
        uint32_t status = 0;
        // Polling the status is also a place where a lost device is noticed; the sound then counts
        // as not playing.
        if (Seen(dsb->GetStatus(&status)) < 0)
            return false;
        return (status & PLAT_DSBSTATUS_PLAYING) != 0;
    }

    void ReleaseSound(DeviceSound sound) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (!HasBuffer(dsb))
            return;
        PlatDSBCaps caps = {};
        caps.size = sizeof(caps);
        // Read before the release, because the buffer may no longer exist afterwards.
        const bool hardware = dsb->GetCaps(&caps) >= 0 && (caps.flags & PLAT_DSBCAPS_LOCHARDWARE);
        const uint32_t remaining = dsb->Release();
        // Release returns the references left, so the count drops once per buffer and not once per
        // owner. The test for zero keeps the unsigned count from wrapping, for example after Init
        // has reset it.
        if (hardware && !remaining && s_hardwareBuffers.load())
            --s_hardwareBuffers;
    }

    void SetEaxLevelCap(uint32_t level) override { s_eaxLevelCap = level; }
    void SetMaxHardwareSounds(uint32_t count) override { s_maxHardwareBuffers = count; }
    void SetForceStereo(bool on) override { s_forceStereo = on; }

    // The rolloff reaches a running listener at once. The scales and the radius are read in Play,
    // so sounds already playing keep their distances.
    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultRadius) override {
        s_rolloff = rolloff;
        s_minScale = minScale;
        s_maxScale = maxScale;
        s_defaultRadius = defaultRadius;
        if (s_listener) {
            s_listenerParams.rolloffFactor = rolloff;
            SetListener(PLAT_DS3D_IMMEDIATE);
        }
    }

    void ClearFailed() override { s_failed = false; }

    // Playing a looping buffer again without the loop flag lets it run on to its end and stop
    // there, instead of cutting it off.
    void PlayToEnd(DeviceSound sound) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (HasBuffer(dsb))
            Seen(dsb->Play(0, 0, 0));
    }

    void Update() override {}

    void SetFrequency(DeviceSound sound, uint32_t samplesPerSec) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (HasBuffer(dsb))
            dsb->SetFrequency(samplesPerSec);
    }

    // The commit here applies the deferred settings of the sounds as well, so it must keep being
    // called for new sound positions to be heard.
    void UpdateListener(const float position[3], const float facing[3]) override {
        if (!s_listener)
            return;
        s_listenerParams.position = {position[0], position[1], position[2]};
        s_listenerParams.orientFront = {facing[0], facing[1], facing[2]};
        // The up vector is the negative Z axis, so the world's vertical axis is Z; Init's starting
        // orientation is replaced on the first call.
        s_listenerParams.orientTop = {0.0f, 0.0f, -1.0f};
        SetListener(PLAT_DS3D_DEFERRED);
        // The count goes up only on a fault, since the first comparison guards the increment. One
        // fault is tolerated; the second marks the device as failed.
        if (s_listener->CommitDeferredSettings() == PLAT_DS_FAULT && ++s_commitExceptions >= 2) {
            s_failed = true;
            LogMsgAnsi(LOG_ERROR, "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
        }
    }

    // Sends the listener's reverb through the probe's property set, in the record of the level in
    // use.
    void SetEnvironment(const SndEnvironment* e) override {
        if (!e || !s_listener || !s_eaxInUse || !s_propertySet)
            return;
        bool written;
        if (s_eaxInUse >= 3) {
            Eax3Listener r = {};
            r.environment = 0;
            r.environmentSize = 7.5f;
            r.environmentDiffusion = e->EnvironmentDiffusion;
            r.room = e->RoomEffect;
            r.roomHF = e->RoomEffectHF;
            r.roomLF = e->RoomEffectLF;
            r.decayTime = e->DecayTime;
            r.decayHFRatio = e->DecayHFRatio;
            r.decayLFRatio = e->DecayLFRatio;
            r.reflections = e->Reflections;
            r.reflectionsDelay = e->ReflectionsDelay;
            std::memcpy(r.reflectionsPan, e->ReflectionsPan, sizeof(r.reflectionsPan));
            r.reverb = e->Reverb;
            r.reverbDelay = e->ReverbDelay;
            std::memcpy(r.reverbPan, e->ReverbPan, sizeof(r.reverbPan));
            r.echoTime = e->EchoTime;
            r.echoDepth = e->EchoDepth;
            r.modulationTime = e->ModulationTime;
            r.modulationDepth = e->ModulationDepth;
            r.airAbsorptionHF = e->AirAbsorptionHF;
            // The frequencies, in hertz, at which the HF and LF values of this record apply; they
            // are fixed here and not taken from the environment.
            r.hfReference = 5000.0f;
            r.lfReference = 250.0f;
            r.roomRolloffFactor = e->RoomRolloffFactor;
            r.flags = 0x20;
            written = WriteProperty(s_propertySet, PLAT_EAX30_LISTENER, &r);
        } else {
            // The EAX 2 record has no place for the low-frequency, pan, echo and modulation
            // values, so those parts of the environment are dropped.
            Eax2Listener r = {};
            r.room = e->RoomEffect;
            r.roomHF = e->RoomEffectHF;
            r.roomRolloffFactor = e->RoomRolloffFactor;
            r.decayTime = e->DecayTime;
            r.decayHFRatio = e->DecayHFRatio;
            r.reflections = e->Reflections;
            r.reflectionsDelay = e->ReflectionsDelay;
            r.reverb = e->Reverb;
            r.reverbDelay = e->ReverbDelay;
            r.environment = 0;
            r.environmentSize = 7.5f;
            r.environmentDiffusion = e->EnvironmentDiffusion;
            r.airAbsorptionHF = e->AirAbsorptionHF;
            r.flags = 0x20;
            written = WriteProperty(s_propertySet, PLAT_EAX20_LISTENER, &r);
        }
        // A driver that refuses its own properties gets no more of them.
        if (!written)
            DropProbe();
    }

    void SetPan(DeviceSound sound, float pan) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        // Maps -1..1 to DirectSound's -10000..10000, so -0.25 becomes -2500. There is no clamp, so
        // the caller must stay in that range.
        if (HasBuffer(dsb))
            dsb->SetPan((int32_t)(pan * 10000.0f));
    }

    void SetPosition(DeviceSound sound, const float position[3]) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (!HasBuffer(dsb) || !s_listener)
            return;
        if (PlatDirectSound3DBuffer* b3d = Buffer3dOf(dsb)) {
            // Deferred like the position in Play, so a batch of moves is heard together at the
            // next UpdateListener.
            b3d->SetPosition(position[0], position[1], position[2], PLAT_DS3D_DEFERRED);
            b3d->Release();
        }
    }

    void SetOcclusion(DeviceSound sound, const SndOcclusion* o) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (!HasBuffer(dsb) || !o || !s_eaxInUse)
            return;
        PlatDSBCaps caps = {};
        caps.size = sizeof(caps);
        // Both flags must be present, because EAX acts on hardware 3-D buffers; software sounds
        // are left unchanged without an error.
        const uint32_t hardware3d = PLAT_DSBCAPS_LOCHARDWARE | PLAT_DSBCAPS_CTRL3D;
        if (dsb->GetCaps(&caps) < 0 || (caps.flags & hardware3d) != hardware3d)
            return;
        PlatDirectSound3DBuffer* b3d = Buffer3dOf(dsb);
        void* object = nullptr;
        // The 3-D interface may have been obtained even when the property set was not, so it is
        // released on this way out too.
        if (!b3d || b3d->QueryInterface(PLAT_IID_IKsPropertySet, &object) < 0 || !object) {
            if (b3d)
                b3d->Release();
            return;
        }
        PlatKsPropertySet* set = (PlatKsPropertySet*)object;
        if (s_eaxInUse >= 3) {
            Eax3Buffer r = {};
            r.direct = o->Direct;
            r.directHF = o->DirectHF;
            r.room = o->Room;
            r.roomHF = o->RoomHF;
            r.obstruction = o->Obstruction;
            r.obstructionLFRatio = o->ObstructionLFRatio;
            r.occlusion = o->Occlusion;
            r.occlusionLFRatio = o->OcclusionLFRatio;
            r.occlusionRoomRatio = 1.5f;
            r.occlusionDirectRatio = 1.0f;
            r.exclusion = o->Exclusion;
            r.exclusionLFRatio = o->ExclusionLFRatio;
            r.outsideVolumeHF = 0;
            r.dopplerFactor = 0.0f;
            r.rolloffFactor = 0.0f;
            r.roomRolloffFactor = 0.0f;
            r.airAbsorptionFactor = 1.0f;
            r.flags = 7;
            // The result is not used: a refusal concerns one sound, whereas in SetEnvironment it
            // drops the probe and ends EAX.
            WriteProperty(set, PLAT_EAX30_BUFFER, &r);
        } else {
            // Same input in the level 2 layout. Exclusion has no field here, and the room rolloff
            // comes from the caller while level 3 sets it to 0.
            Eax2Buffer r = {};
            r.direct = o->Direct;
            r.directHF = o->DirectHF;
            r.room = o->Room;
            r.roomHF = o->RoomHF;
            r.roomRolloffFactor = o->RoomRolloffFactor;
            r.obstruction = o->Obstruction;
            r.obstructionLFRatio = o->ObstructionLFRatio;
            r.occlusion = o->Occlusion;
            r.occlusionLFRatio = o->OcclusionLFRatio;
            r.occlusionRoomRatio = 0.5f;
            r.outsideVolumeHF = 0;
            r.airAbsorptionFactor = 0.0f;
            r.flags = 7;
            WriteProperty(set, PLAT_EAX20_BUFFER, &r);
        }
        // Both interfaces were added references for this call; leaving one out would keep the
        // buffer alive after ReleaseSound.
        set->Release();
        b3d->Release();
    }

    void SetVolume(DeviceSound sound, int32_t attenuation) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (!HasBuffer(dsb))
            return;
        ASSERTMSG(attenuation <= 0, "volume <= DSBVOLUME_MAX");
        // DirectSound rejects values under its minimum, so -12000 is raised to -10000. The upper
        // end is not clamped: 0 is full volume and the caller must not go above it.
        dsb->SetVolume(std::max(attenuation, DS_VOLUME_MIN));
    }

    // The pointers and sizes must be those that Lock returned for this sound.
    void Unlock(DeviceSound sound, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override {
        PlatDirectSoundBuffer* dsb = BufferOf(sound);
        if (HasBuffer(dsb))
            dsb->Unlock(first, firstBytes, second, secondBytes);
    }

private:
    // A copy placed in hardware, or null (a failed copy is let go; the original stays).
    static PlatDirectSoundBuffer* HardwareCopy(PlatDirectSoundBuffer* dsb, const PlatDSBCaps& caps) {
        // Room for the 18-byte PCM format with some to spare; a longer one would be cut by
        // GetFormat.
        unsigned char format[40];
        uint32_t formatBytes = 0;
        if (dsb->GetFormat(format, sizeof(format), &formatBytes) < 0)
            return nullptr;
        // Keeps the controls of the original, such as volume, pitch or 3-D, and changes nothing
        // but the location.
        const uint32_t flags = (caps.flags & ~(uint32_t)PLAT_DSBCAPS_LOCSOFTWARE) | PLAT_DSBCAPS_LOCHARDWARE;
        PlatDirectSoundBuffer* created = nullptr;
        if (Seen(CreateBuffer(flags, caps.bufferBytes, format, GUID_NONE, &created)) < 0 || !created)
            return nullptr;
        PlatDirectSoundBuffer* copy = AsBuffer8(created);
        if (!copy)
            return nullptr;
        void *from1 = nullptr, *from2 = nullptr, *to1 = nullptr, *to2 = nullptr;
        uint32_t from1Bytes = 0, from2Bytes = 0, to1Bytes = 0, to2Bytes = 0;
        // Both buffers are locked from 0 over their full length, so the locked range does not wrap
        // and its first part covers the whole sound.
        PlatHResult hr = dsb->Lock(0, caps.bufferBytes, &from1, &from1Bytes, &from2, &from2Bytes, 0);
        if (hr < 0) {
            LogMsgAnsi(LOG_DEBUG, "DsDev::DsLock() failed %#x", (unsigned)hr);
            copy->Release();
            return nullptr;
        }
        hr = copy->Lock(0, caps.bufferBytes, &to1, &to1Bytes, &to2, &to2Bytes, 0);
        if (hr < 0) {
            LogMsgAnsi(LOG_DEBUG, "DsDev::DsLock() failed %#x", (unsigned)hr);
            // The original is still locked at this point and stays in use, so it must be unlocked
            // before giving up.
            dsb->Unlock(from1, from1Bytes, from2, from2Bytes);
            copy->Release();
            return nullptr;
        }
        std::memcpy(to1, from1, std::min(to1Bytes, from1Bytes));
        // Unlock errors are logged and the copy is still returned, as in CreateSound.
        if ((hr = copy->Unlock(to1, to1Bytes, to2, to2Bytes)) < 0)
            LogMsgAnsi(LOG_DEBUG, "DsUnlock failed %#x", (unsigned)hr);
        if ((hr = dsb->Unlock(from1, from1Bytes, from2, from2Bytes)) < 0)
            LogMsgAnsi(LOG_DEBUG, "DsUnlock failed %#x", (unsigned)hr);
        return copy;
    }
};

// The single instance; it is handed out as a pointer and must not be deleted.
CDsDevice s_device;

} // namespace

SoundDevice* SndDSoundDevice() {
    return &s_device;
}

// While a hook is set, the device report goes to it and not to the error report.
void DsDevSetReportHookForTests(DsDevReportProc proc) {
    s_reportProc = proc;
}

uint32_t DsDevGetEaxLevelInUse() {
    return s_eaxInUse;
}

uint32_t DsDevGetDescriptionSize() {
    return s_descSize;
}

// The pointer refers to the stored string and holds until the report is built anew or reset;
// before the first start it is an empty text.
const char* DsDevGetDeviceInfo() {
    return s_deviceInfo.c_str();
}

PlatDirectSoundBuffer* DsDevBufferOf(uintptr_t sound) {
    return BufferOf(sound);
}

// Puts back the starting values of the statics, so a default changed at its declaration must be
// changed here as well.
void DsDevResetForTests() {
    // Comes first, while the device objects still exist, because the lines below only overwrite
    // plain values.
    s_device.Shutdown();
    s_descSize = sizeof(PlatDSBufferDesc);
    s_failed = false;
    s_hardwareBuffers = 0;
    s_voices2d = s_voices3d = 0;
    s_speakerMode = 0;
    std::snprintf(s_deviceName, sizeof(s_deviceName), "Unknown Device");
    std::snprintf(s_vendorName, sizeof(s_vendorName), "Unknown Vendor");
    s_deviceCount = 0;
    s_eaxDetected = 0;
    s_eaxInUse = 0;
    s_eaxLevelCap = 5;
    s_maxHardwareBuffers = 256;
    s_forceStereo = false;
    s_rolloff = 1.0f;
    s_minScale = 0.15f;
    s_maxScale = 15.0f;
    s_defaultRadius = 600.0f;
    s_commitExceptions = 0;
    s_initFault = false;
    s_deviceInfo.clear();
    // Lets the next Init build the report again. The hook is cleared below, so a test must install
    // it after the reset.
    s_infoBuilt = false;
    s_reportProc = nullptr;
}
