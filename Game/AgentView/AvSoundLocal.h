// AvSoundLocal: the agents' sounds and the combat music, shared by the character view's
// files (AvCharAction, AvCharEffect) and by AvSound and AvMusic themselves.
//
// Guarantees: every sound is handed to the sound system and forgotten (handles are
// detached and closed at once) except the one AvSoundPlayModelKey returns; a lookup that
// finds no file plays nothing. Game thread only, no locks.
#pragma once

#include "Game/AgentView/AvLocal.h"

#include "Engine/Sound/Sound.h"

#include <cstdint>
#include <vector>

constexpr uint32_t AV_SOUND_EFFECTS = 1;
constexpr unsigned AV_SOUND_FOOTSTEP_KEYS = 240;
constexpr unsigned AV_SOUND_HIT_KINDS = 15;
constexpr unsigned AV_MUSIC_TRACKS = 23;
constexpr uint32_t AV_MUSIC_CALLBACK_KEY = 0x4F262824;

// Sound-script values and globals the agents set.
enum : uint32_t {
    AV_SOUND_VALUE_SWING_DELAY = 0xF604410C,
    AV_SOUND_VALUE_SCRIPT_A = 0x590BA63D,
    AV_SOUND_VALUE_SCRIPT_C = 0x590BC47E,
    AV_SOUND_VALUE_SCRIPT_B = 0x590BC668,
    AV_SOUND_VALUE_HEAVY = 0xD2064289,
    AV_SOUND_VALUE_FATAL = 0xD204D98E,
    AV_MUSIC_GLOBAL_BOSS = 0xCCBDD8BD,
    AV_MUSIC_GLOBAL_INTENSE = 0x44F40CE5,
    AV_MUSIC_GLOBAL_COMBAT = 0x8F249BB0,
};

// ---- sounds (AvSound.cpp) ------------------------------------------------------------------------
// A file the model lists under the sound key (one of several at random); false when none.
bool AvSoundPickFile(HModel model, uint32_t key, uint32_t* fileId);
void AvSoundPlayFile(uint32_t fileId, const MathVec3& at, bool forced);
void AvSoundPlayEffect(uint32_t effect, const MathVec3& at, bool forced);
HSound AvSoundPlayModelKey(HModel model, uint32_t index, const MathVec3& at, bool forced);
void AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t material, uint32_t tileType, const MathVec3& at,
                         bool forced);
void AvSoundPlayGear(uint32_t kind, uint32_t gearFlags, const MathVec3& at, bool forced);
void AvSoundPlaySwing(float seconds, const MathVec3& start, const MathVec3& end, bool forced);
void AvSoundPlayHit(HModel model, uint32_t kind, uint32_t materials, const MathVec3& at, float radius, bool heavy,
                    bool fatal, bool forced);
void AvSoundPlayScripted(uint32_t a, uint32_t b, uint32_t c, const MathVec3& at, bool forced);
uint32_t AvSoundKindFromDamage(uint32_t damageType);
// The footstep key of a table index (tests).
uint32_t AvSoundFootstepKey(unsigned index);
// The hit-rate window's total (tests).
unsigned AvSoundHitTotal();

// The sound files a model lists under a key (its model file's lists); a model a test gave
// lists of its own (AvSoundSeamSetModelFiles) answers from those alone.
void AvSoundModelFiles(HModel model, uint32_t key, std::vector<uint32_t>* files);
void AvSoundSeamSetModelFiles(HModel model, uint32_t key, const std::vector<uint32_t>& files);
void AvSoundSeamReset();

// ---- combat music (AvMusic.cpp) ------------------------------------------------------------------
void AvMusicNoteCombat();
void AvMusicDanceStart(AgentId agent, const MathVec3& at, uint32_t key);
// Tests: the measured intensity, the combat flag and timer, and the dancers of a kind.
float AvMusicGetIntensity();
bool AvMusicIsCombat();
float AvMusicGetCombatTimer();
unsigned AvMusicDancerCount(unsigned kind);
// The callback a sound script fires.
void AvMusicOnCallback(int32_t value);
