// AvSound: the noises agents make (footsteps, gear, swings, hits, a few one-off effects),
// chosen from the model's own sound lists or from fixed tables of archive file ids, and
// handed to the sound system positioned and detached. Hits are counted in a window of
// four 1.5-s buckets so that a crowd of blows can add a crowd sound.
#include "Game/AgentView/AvSoundLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The last sound each character view played through AvAgentPlaySoundFile.
struct AgentSound {
    AgentId agent;
    HSound sound;
};
std::vector<AgentSound> s_agentSounds;

constexpr uint32_t kSndNoHandle = 0x41;
constexpr uint32_t kSndHandle = 0x1;
constexpr uint32_t kSndForced = 0x2000;
constexpr uint32_t kSndSwingFile = 301114;
constexpr uint32_t kSndScriptedFile = 276806;
constexpr uint32_t kSndEffectFiles[AV_SOUND_EFFECTS] = {230194};
constexpr uint32_t kSndModelKeys[6] = {0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D, 0x3282286F};
constexpr uint32_t kSndCommonHitKey = 0x371374D6;
constexpr float kSndBucketSeconds = 1.5f;
constexpr float kSndWindowResetSeconds = 12.0f;

// Gear files by kind, in the order of the gear flags 0x20, 0x2, 0x200, 0x40.
constexpr uint32_t kSndGearFlags[4] = {0x20, 0x2, 0x200, 0x40};
constexpr uint32_t kSndGearFiles[2][4] = {{230139, 230040, 230106, 230073}, {230128, 230029, 230095, 230062}};

// Hit files by kind 1..7, each in material-bit order 1 .. 512.
constexpr uint32_t kSndHitFiles[7][10] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};

// The model's own hit keys by material bit, tried in order, for kind 0.
constexpr uint32_t kSndModelHitKeys[10][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};

constexpr uint32_t kSndCrowdFiles[AV_SOUND_HIT_KINDS] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027, 0, 0, 0, 0, 0, 0, 0};
constexpr uint32_t kSndDefaultHitFiles[AV_SOUND_HIT_KINDS] = {0,      0,      0,      0,      0,
                                                               0,      0,      0,      111858, 107746,
                                                               111859, 107738, 111861, 107742, 111860};

// The footstep keys the data gives: tile type 1, material 1, both feet. The rest of the
// table is the game data's; these stand for it, one distinct key per row, with tile
// types 2 and 12 sharing theirs.
constexpr uint32_t kSndFootstepFirst[2] = {0xD5197425, 0xD51974AF};
constexpr uint32_t kSndFootstepBase = 0xD51A0000;

std::unordered_map<uint32_t, uint32_t>* s_hitSounds;
std::vector<uint32_t> s_reusableFileArray;
std::map<std::pair<HModel, uint32_t>, std::vector<uint32_t>>* s_modelFiles;

struct HitWindow {
    unsigned bucket[4] = {};
    unsigned current = 0;
    unsigned total = 0;
    float start = 0.0f;
    bool started = false;
} s_window;

std::unordered_map<uint32_t, uint32_t>& HitSounds() {
    if (!s_hitSounds) {
        s_hitSounds = new std::unordered_map<uint32_t, uint32_t>();
        for (uint32_t kind = 1; kind <= 7; ++kind)
            for (unsigned m = 0; m < 10; ++m)
                (*s_hitSounds)[kind * 65536 + (1u << m)] = kSndHitFiles[kind - 1][m];
    }
    return *s_hitSounds;
}

uint32_t SndFlags(bool handle, bool forced) {
    return (handle ? kSndHandle : kSndNoHandle) | (forced ? kSndForced : 0);
}

HSound SndPlayId(uint32_t fileId, uint32_t flags, const MathVec3& at, float radius) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    const float position[3] = {at.x, at.y, at.z};
    return SndPlay3d(path, flags, position, radius);
}

void SndLetGo(HSound sound) {
    if (!sound)
        return;
    SndDetach(sound);
    HandleClose(sound);
}

// Counts one hit into the window and answers the total of the last four buckets.
unsigned SndCountHit() {
    const float now = (float)TriggerGetClock();
    if (!s_window.started || now - s_window.start >= kSndWindowResetSeconds) {
        s_window = HitWindow();
        s_window.start = now;
        s_window.started = true;
    }
    unsigned n = (unsigned)((now - s_window.start) * (1.0f / kSndBucketSeconds));
    while (n > 3) {
        const unsigned oldest = s_window.current;
        s_window.total -= s_window.bucket[oldest];
        s_window.bucket[oldest] = 0;
        s_window.start += kSndBucketSeconds;
        s_window.current = (s_window.current + 1) & 3;
        --n;
    }
    ++s_window.bucket[(s_window.current + n) & 3];
    return ++s_window.total;
}

} // namespace

void AvSoundInitialize() {
    AvSeamRecord("AvSoundInitialize");
    HitSounds();
    s_window = HitWindow();
}

void AvSoundShutdown() {
    AvSeamRecord("AvSoundShutdown");
    for (AgentSound& played : s_agentSounds)
        HandleClose(played.sound);
    s_agentSounds.clear();
    s_agentSounds.shrink_to_fit();
    delete s_hitSounds;
    s_hitSounds = nullptr;
    s_window = HitWindow();
    s_reusableFileArray.clear();
    s_reusableFileArray.shrink_to_fit();
}

void AvSoundModelFiles(HModel model, uint32_t key, std::vector<uint32_t>* files) {
    if (!model)
        return;
    // A model a test gave lists of its own answers from them alone.
    if (s_modelFiles) {
        const auto first = s_modelFiles->lower_bound({model, 0});
        if (first != s_modelFiles->end() && first->first.first == model) {
            const auto found = s_modelFiles->find({model, key});
            if (found != s_modelFiles->end())
                files->insert(files->end(), found->second.begin(), found->second.end());
            return;
        }
    }
    TArray<uint32_t> listed;
    ModelGetSoundFiles(model, key, &listed);
    files->insert(files->end(), listed.Data(), listed.Data() + listed.Count());
    ArrayClear(&listed);
}

void AvSoundSeamSetModelFiles(HModel model, uint32_t key, const std::vector<uint32_t>& files) {
    if (!s_modelFiles)
        s_modelFiles = new std::map<std::pair<HModel, uint32_t>, std::vector<uint32_t>>();
    (*s_modelFiles)[{model, key}] = files;
}

void AvSoundSeamReset() {
    delete s_modelFiles;
    s_modelFiles = nullptr;
}

bool AvSoundPickFile(HModel model, uint32_t key, uint32_t* fileId) {
    ASSERTMSG(s_reusableFileArray.empty(), "!s_reusableFileArray.Count()");
    s_reusableFileArray.clear();
    AvSoundModelFiles(model, key, &s_reusableFileArray);
    bool found = true;
    if (s_reusableFileArray.empty())
        found = false;
    else if (s_reusableFileArray.size() == 1)
        *fileId = s_reusableFileArray[0];
    else
        *fileId = s_reusableFileArray[RandomGet() % (uint32_t)s_reusableFileArray.size()];
    s_reusableFileArray.clear();
    return found;
}

void AvAgentPlaySoundFile(AgentId agent, const char16_t* path, uint32_t flags) {
    ASSERTMSG(path, "path");
    // Sounds of character views that have gone are let go first, so the list stays small.
    for (size_t i = 0; i < s_agentSounds.size();) {
        if (ManagerFindCharView(s_agentSounds[i].agent)) {
            ++i;
            continue;
        }
        HandleClose(s_agentSounds[i].sound);
        s_agentSounds[i] = s_agentSounds.back();
        s_agentSounds.pop_back();
    }
    // The view gives the place: a character known only by its data has none.
    if (!path || !ManagerFindCharView(agent))
        return;
    AgentSound* previous = nullptr;
    for (AgentSound& played : s_agentSounds)
        if (played.agent == agent)
            previous = &played;
    if (previous && SndIsActive(previous->sound))
        return;
    float at[3] = {};
    AvGetPosition(at, agent);
    HSound sound = SndPlay3d(path, flags & ~(uint32_t)SND_FLAG_NO_HANDLE, at, 0.0f);
    // Only a sound that started is kept: a refused play leaves no handle to wait for.
    if (previous) {
        HandleClose(previous->sound);
        *previous = s_agentSounds.back();
        s_agentSounds.pop_back();
    }
    if (sound)
        s_agentSounds.push_back(AgentSound{agent, sound});
}

void AvSoundPlayFile(uint32_t fileId, const MathVec3& at, bool forced) {
    SndPlayId(fileId, SndFlags(false, forced), at, 0.0f);
}

void AvSoundPlayEffect(uint32_t effect, const MathVec3& at, bool forced) {
    // The index arrives with the server's skill data: an unknown one is logged and silent.
    if (effect >= AV_SOUND_EFFECTS) {
        AvLogPrintf(LOG_ERROR, u"effect < SOUND_EFFECTS");
        return;
    }
    AvSoundPlayFile(kSndEffectFiles[effect], at, forced);
}

HSound AvSoundPlayModelKey(HModel model, uint32_t index, const MathVec3& at, bool forced) {
    uint32_t file = 0;
    if (!model || index >= 6 || !AvSoundPickFile(model, kSndModelKeys[index], &file))
        return nullptr;
    return SndPlayId(file, SndFlags(false, forced), at, 0.0f);
}

uint32_t AvSoundFootstepKey(unsigned index) {
    if (index < 2)
        return kSndFootstepFirst[index];
    // Tile type 12 plays the rows of tile type 2.
    if (index >= 220)
        index -= 200;
    return kSndFootstepBase + index;
}

void AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t material, uint32_t tileType, const MathVec3& at,
                         bool forced) {
    ASSERTMSG(tileType, "tileType");
    if (!tileType)
        return;
    if (material == 0)
        material = 2;
    const uint32_t index = foot + 20 * tileType + 2 * material - 22;
    if (index >= AV_SOUND_FOOTSTEP_KEYS)
        return;
    uint32_t file = 0;
    if (AvSoundPickFile(model, AvSoundFootstepKey(index), &file))
        AvSoundPlayFile(file, at, forced);
}

void AvSoundPlayGear(uint32_t kind, uint32_t gearFlags, const MathVec3& at, bool forced) {
    const int level = SndGetPreset();
    if (level == 0 || (!forced && level < 2) || kind > 1)
        return;
    for (unsigned i = 0; i < 4; ++i) {
        if (gearFlags & kSndGearFlags[i]) {
            AvSoundPlayFile(kSndGearFiles[kind][i], at, forced);
            return;
        }
    }
}

void AvSoundPlaySwing(float seconds, const MathVec3& start, const MathVec3& end, bool forced) {
    const MathVec3 at = {start.x + 0.9f * (end.x - start.x), start.y + 0.9f * (end.y - start.y),
                         start.z + 0.9f * (end.z - start.z)};
    HSound sound = SndPlayId(kSndSwingFile, SndFlags(true, forced), at, 0.0f);
    if (!sound)
        return;
    // A delay below the swing's own lead would start the whoosh after the blow.
    const float ms = (seconds - 0.22f) * 1000.0f;
    int32_t delay = ms > 100.0f ? (ms < 2147483520.0f ? (int32_t)ms : INT32_MAX) : 100;
    if (delay < 100)
        delay = 100;
    SndSetScriptValue(sound, AV_SOUND_VALUE_SWING_DELAY, delay);
    SndLetGo(sound);
}

void AvSoundPlayScripted(uint32_t a, uint32_t b, uint32_t c, const MathVec3& at, bool forced) {
    HSound sound = SndPlayId(kSndScriptedFile, SndFlags(true, forced), at, 0.0f);
    if (!sound)
        return;
    SndSetScriptValue(sound, AV_SOUND_VALUE_SCRIPT_A, (int32_t)a);
    SndSetScriptValue(sound, AV_SOUND_VALUE_SCRIPT_C, (int32_t)c);
    SndSetScriptValue(sound, AV_SOUND_VALUE_SCRIPT_B, (int32_t)MathHighBitPos(b));
    SndLetGo(sound);
}

void AvSoundPlayHit(HModel model, uint32_t kind, uint32_t materials, const MathVec3& at, float radius, bool heavy,
                    bool fatal, bool forced) {
    const unsigned total = SndCountHit();
    if (total > 15 && kind < AV_SOUND_HIT_KINDS && kSndCrowdFiles[kind] && RandomGet() % 6 == 0)
        SndPlayId(kSndCrowdFiles[kind], kSndNoHandle, at, radius);
    // Material bits come from the server's armour data: none is logged and plays nothing.
    if (!materials) {
        AvLogPrintf(LOG_ERROR, u"targets");
        return;
    }
    const unsigned k = (unsigned)__builtin_popcount(materials);
    if (k > 1) {
        for (uint32_t drop = RandomGet() % k; drop; --drop)
            materials &= materials - 1;
    }
    const uint32_t material = materials & (0u - materials);
    const unsigned bit = (unsigned)__builtin_ctz(material);
    uint32_t file = 0;
    bool found = false;
    if (kind != 0) {
        const auto row = HitSounds().find(kind * 65536 + material);
        if (row != HitSounds().end()) {
            file = row->second;
            found = true;
        } else if (kind < AV_SOUND_HIT_KINDS && kSndDefaultHitFiles[kind]) {
            file = kSndDefaultHitFiles[kind];
            found = true;
        }
    } else {
        if (bit < 10)
            found = AvSoundPickFile(model, kSndModelHitKeys[bit][0], &file) ||
                    AvSoundPickFile(model, kSndModelHitKeys[bit][1], &file);
        found = found || AvSoundPickFile(model, kSndCommonHitKey, &file);
        if (!found) {
            const auto row = HitSounds().find(3 * 65536 + material);
            if (row != HitSounds().end()) {
                file = row->second;
                found = true;
            }
        }
    }
    if (!found)
        return;
    HSound sound = SndPlayId(file, SndFlags(true, forced), at, radius);
    if (!sound)
        return;
    if (heavy)
        SndSetScriptValue(sound, AV_SOUND_VALUE_HEAVY, 1);
    if (fatal)
        SndSetScriptValue(sound, AV_SOUND_VALUE_FATAL, 1);
    SndLetGo(sound);
}

uint32_t AvSoundKindFromDamage(uint32_t damageType) {
    switch (damageType) {
    case 3:
        return 9;
    case 4:
        return 12;
    case 5:
        return 13;
    case 6:
        return 8;
    case 7:
    case 13:
        return 10;
    case 8:
        return 14;
    case 11:
        return 11;
    default:
        return 3;
    }
}

unsigned AvSoundHitTotal() {
    return s_window.total;
}
