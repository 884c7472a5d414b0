// SndReverb: the listener's reverb environments and each 3-D sound's occlusion.
//
// The environment table is read once from the reverb init file; a missing key takes its
// default, so a short file still gives whole environments. The blend of the environment
// sounds stays inside every field's range whatever a script chose, and an index that
// names no environment is skipped (scripts are outside data). Occlusion casts at most
// three line-of-sight rays a frame; between checks a sound keeps its last answer.
#include "Engine/Sound/SndReverbLocal.h"

#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/SndLocal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// One value of the environment record: where it sits, its range and default.
struct EnvField {
    // The macros build the key from the member's own name, so renaming a member of SndEnvironment
    // also changes the key looked up in the init file.
    const char16_t* key;
    // Bytes from the start of SndEnvironment. IntAt and FloatAt add it to a record's address,
    // which lets one loop over s_fields serve defaults, loading, clamping and blending.
    size_t offset;
    unsigned index; // within a three-value key
    // Chooses between IntAt and FloatAt; it must match the member's real type, since both only
    // cast the address.
    bool isInt;
    float min;
    float max;
    float def;
};

#define ENV_INT(name, lo, hi, d)                                                                                       \
    { u## #name, offsetof(SndEnvironment, name), 0, true, lo, hi, d }
#define ENV_FLOAT(name, lo, hi, d)                                                                                     \
    { u## #name, offsetof(SndEnvironment, name), 0, false, lo, hi, d }
// The three values share one key and differ by index: ReverbPan with i = 2 sits 8 bytes past the
// array's start and is the key's third value.
#define ENV_PAN(name, i, d)                                                                                            \
    { u## #name, offsetof(SndEnvironment, name) + (i) * sizeof(float), i, false, -1.0f, 1.0f, d }

// A member without a row here would stay 0 in every record MakeRecord builds and would be neither
// loaded, clamped nor blended.
const EnvField s_fields[] = {
    ENV_INT(RoomEffect, -10000, 0, -1000),
    ENV_INT(RoomEffectHF, -10000, 0, -100),
    ENV_INT(RoomEffectLF, -10000, 0, 0),
    ENV_FLOAT(RoomRolloffFactor, 0.0f, 10.0f, 0.0f),
    ENV_FLOAT(DecayTime, 0.1f, 20.1f, 1.49f),
    ENV_FLOAT(DecayHFRatio, 0.1f, 2.0f, 0.83f),
    ENV_FLOAT(DecayLFRatio, 0.1f, 2.0f, 1.0f),
    ENV_INT(Reflections, -10000, 1000, -2602),
    ENV_FLOAT(ReflectionsDelay, 0.0f, 0.3f, 0.007f),
    ENV_PAN(ReflectionsPan, 0, 0.0f),
    ENV_PAN(ReflectionsPan, 1, 0.0f),
    ENV_PAN(ReflectionsPan, 2, 0.0f),
    ENV_FLOAT(EchoTime, 0.075f, 0.25f, 0.25f),
    ENV_FLOAT(EchoDepth, 0.0f, 1.0f, 0.0f),
    ENV_FLOAT(ModulationTime, 0.04f, 4.0f, 0.25f),
    ENV_FLOAT(ModulationDepth, 0.0f, 1.0f, 0.0f),
    ENV_INT(Reverb, -10000, 2000, 200),
    ENV_FLOAT(ReverbDelay, 0.0f, 1.0f, 0.011f),
    ENV_PAN(ReverbPan, 0, 1.0f),
    ENV_PAN(ReverbPan, 1, 0.0f),
    ENV_PAN(ReverbPan, 2, 0.0f),
    ENV_FLOAT(EnvironmentDiffusion, 0.0f, 1.0f, 0.0f),
    ENV_FLOAT(AirAbsorptionHF, -100.0f, 0.0f, -5.0f),
};
static_assert(sizeof(s_fields) / sizeof(s_fields[0]) == 23, "every value of the record");

#undef ENV_INT
#undef ENV_FLOAT
#undef ENV_PAN

int32_t* IntAt(SndEnvironment* e, const EnvField& f) {
    return (int32_t*)((char*)e + f.offset);
}
float* FloatAt(SndEnvironment* e, const EnvField& f) {
    return (float*)((char*)e + f.offset);
}

// A record holding one column of the field table: the defaults or the minimums.
SndEnvironment MakeRecord(float EnvField::*column) {
    SndEnvironment e{};
    for (const EnvField& f : s_fields) {
        if (f.isInt)
            *IntAt(&e, f) = (int32_t)(f.*column);
        else
            *FloatAt(&e, f) = f.*column;
    }
    return e;
}

// Must be defined after s_fields and before s_rev, whose current environment is copied from it
// during start-up.
const SndEnvironment s_defaults = MakeRecord(&EnvField::def);
// The blend starts from the smallest value of every field.
const SndEnvironment s_minimum = MakeRecord(&EnvField::min);

constexpr float RAY_RAISE = 120.0f;           // the listener's ear above its position
// Compared with squared lengths to spare a square root: 57600 is 240 squared.
constexpr float RAY_MIN_LENGTH_SQ = 57600.0f; // nearer sounds are never ray-tested
// The squared distance from which a blocked sound's target volume falls no further.
constexpr float RAY_FAR_LENGTH_SQ = 35942400.0f;
constexpr uint32_t RAY_FLAGS = 0x1C;
constexpr float RAY_BLOCKED_FRACTION = 0.75f;
constexpr unsigned RAYS_PER_FRAME = 3;
constexpr float OCCLUSION_RATE = 0.5f; // volume per second

// The direct-path level, a volume factor ramped like a type's scale.
struct DirectPath {
    float start = 1.0f;
    float target = 1.0f;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    // The result of the last StepDirectPath, kept so that all sounds of a frame are capped by the
    // same value.
    int32_t attenuation = 0;
};

struct ReverbState {
    std::vector<SndEnvironment> table;
    // Not owned. SndReverbUpdate reads index and volume through these pointers on each call, so a
    // sound must be removed before its record goes away.
    std::vector<const SndEnvironmentSound*> sounds;
    SndEnvironment current = s_defaults;
    DirectPath direct;
    unsigned rays = 0;
    // Set at the first bad index and cleared by the next table load, so a script cannot fill the
    // log every frame.
    bool badIndexLogged = false;
    uint32_t file = 0; // the archive file the last load was given
    unsigned loads = 0;
};

ReverbState s_rev;

void StepDirectPath(uint32_t now) {
    DirectPath& d = s_rev.direct;
    float factor = d.target;
    // Signed differences keep the ramp right across a wrap of the ms clock. A span of zero, or a
    // time past the end, leaves the factor at the target.
    int32_t span = (int32_t)(d.endTime - d.startTime);
    if (span > 0 && (int32_t)(now - d.endTime) < 0) {
        int32_t into = std::max((int32_t)(now - d.startTime), 0);
        // From 1.0 to 0.5 over 1000 ms, 400 ms into the ramp: 1.0 - 0.5 * 400 / 1000 = 0.8.
        factor = d.start + (d.target - d.start) * (float)into / (float)span;
    }
    d.attenuation = SndVolumeToAttenuation(std::clamp(factor, 0.0f, 1.0f));
}

} // namespace

// ---- records ----------------------------------------------------------------------------------

const SndEnvironment* SndEnvironmentDefaults() {
    return &s_defaults;
}

void SndEnvironmentClamp(SndEnvironment* e) {
    for (const EnvField& f : s_fields) {
        // The table keeps integer limits as floats; they are whole numbers small enough to convert
        // back exactly.
        if (f.isInt)
            *IntAt(e, f) = std::clamp(*IntAt(e, f), (int32_t)f.min, (int32_t)f.max);
        else
            *FloatAt(e, f) = std::clamp(*FloatAt(e, f), f.min, f.max);
    }
}

void SndOcclusionDefaults(SndOcclusion* r) {
    *r = SndOcclusion{};
    // These four ratios are the only defaults that are not 0.
    r->OcclusionRoomRatio = 1.5f;
    r->ObstructionLFRatio = 0.25f;
    r->OcclusionLFRatio = 0.25f;
    r->ExclusionLFRatio = 1.0f;
}

void SndOcclusionClamp(SndOcclusion* r) {
    r->Direct = std::clamp(r->Direct, -10000, 1000);
    r->DirectHF = std::clamp(r->DirectHF, -10000, 0);
    r->Room = std::clamp(r->Room, -10000, 1000);
    r->RoomHF = std::clamp(r->RoomHF, -10000, 0);
    r->RoomRolloffFactor = std::clamp(r->RoomRolloffFactor, 0.0f, 10.0f);
    r->Obstruction = std::clamp(r->Obstruction, -10000, 0);
    r->ObstructionLFRatio = std::clamp(r->ObstructionLFRatio, 0.0f, 1.0f);
    r->Occlusion = std::clamp(r->Occlusion, -10000, 0);
    r->OcclusionLFRatio = std::clamp(r->OcclusionLFRatio, 0.0f, 1.0f);
    r->Exclusion = std::clamp(r->Exclusion, -10000, 0);
    r->ExclusionLFRatio = std::clamp(r->ExclusionLFRatio, 0.0f, 1.0f);
}

// ---- settings files ---------------------------------------------------------------------------

void SndFileNameForLog(const char16_t* path, char16_t* out, unsigned chars) {
    // An archive file is logged by its id instead of its name: id 0x1234 prints as 0x001234, the
    // width of 8 counting the prefix. A null path gives an empty string.
    uint32_t file = path && *path ? ExtractArchiveFileId(path, nullptr) : 0;
    if (file)
        StrPrintf(out, chars, u"%#08x", file);
    else
        StrCopy(out, path ? path : u"", chars);
}

HProfile SndProfileOpen(const char16_t* path, const char* kind) {
    // The caller must close the profile it gets; when the file cannot be added, it is closed here
    // and null is returned.
    HProfile profile = ProfileCreate();
    uint32_t file = path && *path ? ExtractArchiveFileId(path, nullptr) : 0;
    // Without a data archive (tools, tests) an archive file cannot open: the file is
    // missing, not a fault.
    bool openable = path && *path && (!file || ArchiveHasDefault());
    if (openable && ProfileAddFile(profile, path))
        return profile;
    char16_t shown[MAX_PATH];
    SndFileNameForLog(path, shown, MAX_PATH);
    LogMsg(LOG_ERROR, u"Sound: Failed to load %S init file %s", kind, shown);
    HandleClose(profile);
    return nullptr;
}

// ---- the environment table --------------------------------------------------------------------

bool SndReverbLoadProfile(const char16_t* path) {
    // Cleared before the file is opened, so a failed load leaves an empty table: SndReverbGet then
    // answers null and SndReverbUpdate does nothing.
    s_rev.table.clear();
    s_rev.badIndexLogged = false;
    SndDirectPathSet(1.0f, 0);
    HProfile profile = SndProfileOpen(path, "eax");
    if (!profile)
        return false;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        // Each section starts as the defaults, and each read passes the field's present value as
        // the fallback. The section's name is not kept: scripts choose an environment by its place
        // in the file, from 0.
        SndEnvironment e = s_defaults;
        for (const EnvField& f : s_fields) {
            if (f.isInt)
                *IntAt(&e, f) = ProfileGetInt(profile, section, f.key, *IntAt(&e, f), f.index);
            else
                *FloatAt(&e, f) = ProfileGetFloat(profile, section, f.key, *FloatAt(&e, f), f.index);
        }
        // The file is outside data: a value out of range is brought into it here, so
        // the blend's arithmetic never starts from one.
        SndEnvironmentClamp(&e);
        s_rev.table.push_back(e);
    }
    HandleClose(sections);
    HandleClose(profile);
    return !s_rev.table.empty();
}

void SndReverbLoad(const char16_t* archiveFile) {
    ++s_rev.loads;
    s_rev.file = archiveFile && *archiveFile ? ExtractArchiveFileId(archiveFile, nullptr) : 0;
    SndReverbLoadProfile(archiveFile);
}

unsigned SndReverbCount() {
    return (unsigned)s_rev.table.size();
}

// The pointer leads into the table and is good only until the next load or SndReverbFree.
const SndEnvironment* SndReverbGet(unsigned index) {
    return index < s_rev.table.size() ? &s_rev.table[index] : nullptr;
}

const SndEnvironment* SndReverbCurrent() {
    return &s_rev.current;
}

void SndReverbOff() {
    s_rev.current = s_defaults;
    s_rev.current.RoomEffect = -10000;
    s_rev.current.RoomEffectHF = 0;
    s_rev.current.RoomEffectLF = 0;
    SndGetDevice()->SetEnvironment(&s_rev.current);
}

void SndReverbUpdate() {
    // When the last environment sound has gone, the device keeps the environment it was last
    // given.
    if (s_rev.table.empty() || s_rev.sounds.empty())
        return;
    // Integers are truncated after each addition, as the devices always received them.
    SndEnvironment blend = s_minimum;
    unsigned used = 0;
    for (const SndEnvironmentSound* sound : s_rev.sounds) {
        if (used == 4)
            break;
        // Counted before the index is checked, so a sound with a bad index still takes one of the
        // four places.
        ++used;
        if (sound->index < 0 || (size_t)sound->index >= s_rev.table.size()) {
            if (!s_rev.badIndexLogged)
                LogMsgAnsi(LOG_ERROR, "Sound: environment %d is not in the reverb table", sound->index);
            s_rev.badIndexLogged = true;
            continue;
        }
        SndEnvironment& env = s_rev.table[(size_t)sound->index];
        float w = SndAttenuationToVolume(sound->volume);
        for (const EnvField& f : s_fields) {
            if (f.isInt) {
                int32_t base = *IntAt(const_cast<SndEnvironment*>(&s_minimum), f);
                // Each sound adds its weighted height above the minimum. Reverb has the minimum
                // -10000, so an environment value of 200 at weight 0.5 adds 5100 and lifts the
                // blend to -4900.
                float add = w * (float)(*IntAt(&env, f) - base);
                *IntAt(&blend, f) = (int32_t)((float)*IntAt(&blend, f) + add);
            } else {
                float base = *FloatAt(const_cast<SndEnvironment*>(&s_minimum), f);
                *FloatAt(&blend, f) += w * (*FloatAt(&env, f) - base);
            }
        }
    }
    // The weights are not normalised, so several loud sounds can overshoot: two at full weight
    // with Reverb 200 reach 10400, which is brought back to 2000.
    SndEnvironmentClamp(&blend);
    // Comparing bytes works because the record is 23 four-byte values with no padding between
    // them.
    if (memcmp(&blend, &s_rev.current, sizeof(blend)) == 0)
        return;
    s_rev.current = blend;
    if (SndGetReverb())
        SndGetDevice()->SetEnvironment(&s_rev.current);
}

void SndReverbAddSound(const SndEnvironmentSound* sound) {
    s_rev.sounds.push_back(sound);
}

void SndReverbRemoveSound(const SndEnvironmentSound* sound) {
    // Takes out one entry, so a sound added twice must be removed twice; an unknown pointer is
    // ignored.
    auto found = std::find(s_rev.sounds.begin(), s_rev.sounds.end(), sound);
    if (found != s_rev.sounds.end())
        s_rev.sounds.erase(found);
}

void SndReverbFree() {
    // The direct-path level and the load count are left as they are.
    s_rev.table.clear();
    s_rev.table.shrink_to_fit();
    s_rev.sounds.clear();
    s_rev.current = s_defaults;
}

void SndReverbResetForTests() {
    s_rev = ReverbState{};
}

uint32_t SndSeamGetReverbFile() {
    return s_rev.file;
}

unsigned SndSeamGetLoadCount() {
    return s_rev.loads + SndCategoryLoadCount();
}

// ---- occlusion --------------------------------------------------------------------------------

void SndDirectPathSet(float factor, uint32_t rampMs) {
    uint32_t now = SndGetNowMs();
    DirectPath& d = s_rev.direct;
    // Brings the old ramp up to this moment, so the new one starts from the level reached and not
    // from the old target: a ramp from 1.0 to 0 that is half done hands over 0.5.
    StepDirectPath(now);
    d.start = SndAttenuationToVolume(d.attenuation);
    d.target = factor;
    d.startTime = now;
    d.endTime = now + rampMs;
    // Steps again so that the attenuation is valid before the next frame; with rampMs 0 the target
    // holds at once.
    StepDirectPath(now);
}

int32_t SndDirectPathAttenuation() {
    return s_rev.direct.attenuation;
}

void SndOcclusionBeginFrame() {
    s_rev.rays = 0;
    StepDirectPath(SndGetNowMs());
}

void SndOcclusionCompute(const float position[3], int32_t effects, SndOcclusion* record, SndOcclusionState* state) {
    bool reverb = SndGetReverb() != 0;
    record->Room = reverb ? effects : 0;
    record->RoomHF = reverb ? effects : 0;

    // The level reached last frame is read back from the record, so the caller must keep the same
    // record from frame to frame.
    float m = SndAttenuationToVolume(record->Occlusion);
    // As long as no ray has been cast nextCheckMs stays 0, and the sound takes its target without
    // a ramp.
    bool first = state->nextCheckMs == 0;
    uint32_t now = SndGetNowMs();
    // The signed difference stays right when the clock wraps.
    if (first || (int32_t)(now - state->nextCheckMs) > 0) {
        float target = 1.0f;
        float from[3];
        SndGetListenerPosition(from);
        from[2] -= RAY_RAISE;
        float dx = position[0] - from[0], dy = position[1] - from[1], dz = position[2] - from[2];
        float lengthSq = dx * dx + dy * dy + dz * dz;
        int level = SndGetPreset();
        // A sound that is too near, or plays while reverb is off, keeps the target 1.0; its check
        // time does not move, so it is looked at again next frame. A sound's first check is not
        // held back by the frame's ray count.
        if (MapIsCreated() && reverb && lengthSq > RAY_MIN_LENGTH_SQ && (level == 3 || level == 4) &&
            (s_rev.rays < RAYS_PER_FRAME || first)) {
            float fraction = 1.0f;
            // A hit past three quarters of the way counts as clear. A blocked sound gets 0.4 close
            // by, 0.3 at half of RAY_FAR_LENGTH_SQ and 0.2 from there on out.
            if (MapQueryLineOfSight(from, position, RAY_FLAGS, &fraction, 0.0f) && fraction < RAY_BLOCKED_FRACTION)
                target = 0.4f - 0.2f * std::min(lengthSq / RAY_FAR_LENGTH_SQ, 1.0f);
            // The random part keeps sounds that started together from asking for their rays in the
            // same frame again and again.
            state->nextCheckMs = now + 1500 + (uint32_t)RandomGetRangeInt(0, 500);
            if (!state->nextCheckMs)
                state->nextCheckMs = 1; // 0 means never checked
            ++s_rev.rays;
        }
        state->factor = target;
    }

    float b = state->factor;
    if (!first) {
        float step = OCCLUSION_RATE * SndGetElapsedSeconds();
        // With the last level 1.0, a target of 0.3 and 0.1 seconds gone, the step is 0.05 and the
        // new level 0.95.
        b = m + std::clamp(state->factor - m, -step, step);
    }
    // Attenuations are zero or negative, so the smaller one is the quieter: -600 under a direct
    // path of -1000 gives -1000.
    record->Occlusion = std::min(SndVolumeToAttenuation(b), s_rev.direct.attenuation);
    SndOcclusionClamp(record);
}
