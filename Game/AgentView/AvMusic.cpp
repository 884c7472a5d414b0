// AvMusic: the combat music. Once a second the danger around the player's side is
// measured (enemy levels near the eye against the levels of allies in alert); the music
// state of the sound system switches between normal and combat by that intensity, the
// alert and the time since the last blow, and the fight's outcome reaches the music
// scripts through globals. Also the dancers: agents dancing while dance music plays,
// kept per dance kind until their time runs out.
#include "Game/AgentView/AvSoundLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/AgentView/AvCharLocal.h"

namespace {

constexpr uint32_t kMusAlliesMask = 0x1F981;
constexpr uint32_t kMusEnemiesMask = 0x1F808;
constexpr uint32_t kMusGlowing = 0x800;
// Up to and including 1200 units an enemy counts with its full level, beyond that with a third of
// it, and from kMusFar on not at all.
constexpr float kMusNear = 1200.0f;
constexpr float kMusFar = 2400.0f;
constexpr float kMusCalmSeconds = 30.0f;
constexpr float kMusQuietSeconds = 5.0f;
constexpr int32_t kMusStateNormal = 0;
constexpr int32_t kMusStateCombat = 2;
// Seven kinds with four dancers apiece fill exactly 28 slots, so the per-kind limit also keeps the
// pool from running out. Change the three numbers together.
constexpr unsigned kMusDancers = 28;
constexpr unsigned kMusDanceKinds = 7;
constexpr unsigned kMusDancersPerKind = 4;
constexpr float kMusDanceSeconds = 12.0f;
constexpr float kMusDanceReach = 1800.0f;

// {music state, music id}: rows 0..21 are the dance and ambience tracks, row 22 the
// return to normal music.
constexpr int32_t kMusTracks[AV_MUSIC_TRACKS][2] = {
    {4, 1},  {4, 2},  {4, 3},  {4, 4},  {4, 5},  {4, 6},  {4, 7},  {4, 8},  {4, 9},  {4, 10}, {4, 11}, {4, 12},
    {4, 13}, {4, 14}, {4, 15}, {4, 16}, {4, 17}, {4, 18}, {4, 19}, {4, 20}, {4, 21}, {4, 22}, {0, 0},
};

// A slot of the dancer pool, free while used is false. The expiry is a reading of
// s_music.danceClock, not of real time.
struct MusDancer {
    AgentId agent = 0;
    uint32_t kind = 0;
    float expiry = 0.0f;
    uint64_t order = 0; // when it joined its kind's list: the oldest has the smallest
    bool used = false;
};

// combatTimer starts at the calm limit, so combat music can't begin until AvMusicNoteCombat has
// set it back to zero. kindCount must match the used slots of each kind.
struct MusState {
    float combatTimer = kMusCalmSeconds;
    float sampleTimer = 0.0f;
    float intensity = 0.0f;
    bool combat = false;
    float danceClock = 0.0f;
    uint64_t danceOrder = 0;
    unsigned kindCount[kMusDanceKinds] = {};
} s_music;

MusDancer* s_dancers;

// A collected id always has a view of the character type; one that is no character
// view of this module (a stand-in) has no level to count.
IAgentView::CCharView* MusCharView(AgentId agent) {
    ASSERTMSG(ManagerFindCharView(agent), "charAgent");
    return AvCharFind(agent);
}

uint32_t MusLevel(const IAgentView::CCharView* view) {
    const uint8_t level = view->m_dataVisible.level;
    return level == AV_CHAR_LEVEL_UNSET ? 0u : level;
}

// The intensity and whether a glowing enemy was counted.
float MusMeasure(bool* boss) {
    // Intensity is the weighted sum of enemy levels over the sum of ally levels. With two allies
    // of level 20 and one glowing enemy of level 24 at 1500 units, the enemy weighs 24 * 4 / 3 =
    // 32 and the result is 32 / 40 = 0.8.
    TArray<AgentId> ids;
    ManagerCollectAgents(kMusAlliesMask, &ids);
    uint32_t divisor = 0;
    for (unsigned i = 0; i < ids.Count(); ++i)
        if (IAgentView::CCharView* view = MusCharView(ids.Data()[i]))
            if (view->m_charFlags & AV_CHAR_ALLY)
                divisor += MusLevel(view);
    if (divisor == 0)
        divisor = 1;
    ArrayClear(&ids);
    ManagerCollectAgents(kMusEnemiesMask, &ids);
    uint32_t sum = 0;
    for (unsigned i = 0; i < ids.Count(); ++i) {
        IAgentView::CCharView* view = MusCharView(ids.Data()[i]);
        if (!view)
            continue;
        const float at[3] = {view->m_position.x, view->m_position.y, view->m_position.z};
        const float distance = AvGetEyeDistance(at);
        if (!(distance < kMusFar))
            continue;
        uint32_t level = MusLevel(view);
        // Multiplying comes before the integer division by three, which loses less: a glowing
        // level 5 far off gives 20 / 3 = 6, while the other order would give 1 * 4 = 4.
        if (view->m_charFlags & kMusGlowing) {
            level *= 4;
            *boss = true;
        }
        if (distance > kMusNear)
            level /= 3;
        sum += level;
    }
    ArrayClear(&ids);
    return (float)sum / (float)divisor;
}

void MusDancerRelease(MusDancer* dancer) {
    if (!dancer->used)
        return;
    // The count goes down while kind is still known, as the reset below sets it to 0. The used
    // test above makes a second release harmless, where the unsigned count could otherwise wrap.
    --s_music.kindCount[dancer->kind];
    *dancer = MusDancer();
}

MusDancer* MusDancerOf(AgentId agent) {
    if (!s_dancers)
        return nullptr;
    for (unsigned i = 0; i < kMusDancers; ++i)
        if (s_dancers[i].used && s_dancers[i].agent == agent)
            return &s_dancers[i];
    return nullptr;
}

MusDancer* MusOldestOfKind(uint32_t kind) {
    MusDancer* oldest = nullptr;
    for (unsigned i = 0; s_dancers && i < kMusDancers; ++i)
        if (s_dancers[i].used && s_dancers[i].kind == kind && (!oldest || s_dancers[i].order < oldest->order))
            oldest = &s_dancers[i];
    return oldest;
}

void MusReleaseAllDancers() {
    for (unsigned i = 0; s_dancers && i < kMusDancers; ++i)
        MusDancerRelease(&s_dancers[i]);
}

bool MusDanceMusicPlays() {
    const int32_t state = SndGetMusicState();
    return state == 1 || state == 3;
}

} // namespace

void AvMusicInitialize() {
    AvSeamRecord("AvMusicInitialize");
    s_music = MusState();
    s_dancers = new MusDancer[kMusDancers];
    SndRegisterCallback(AvMusicOnCallback, AV_MUSIC_CALLBACK_KEY, 0);
}

void AvMusicShutdown() {
    AvSeamRecord("AvMusicShutdown");
    SndUnregisterCallback(AV_MUSIC_CALLBACK_KEY);
    delete[] s_dancers;
    s_dancers = nullptr;
    s_music = MusState();
}

void AvMusicUpdate(float seconds) {
    AvSeamRecord("AvMusicUpdate");
    bool boss = false;
    if (AvMapGetKind() != 0) {
        s_music.sampleTimer += seconds;
        // The timer restarts at zero instead of keeping the remainder, so a long frame leads to
        // one measurement, not several. Between measurements the last intensity stays in force.
        if (s_music.sampleTimer >= 1.0f) {
            s_music.sampleTimer = 0.0f;
            s_music.intensity = MusMeasure(&boss);
        }
    } else {
        s_music.intensity = 0.0f;
    }
    s_music.combatTimer += seconds;
    const bool alert = ManagerAlertIsHeld();
    // Entering and leaving use different thresholds, so the music doesn't flicker. Combat starts
    // at 0.5 with the alert held and a blow within 30 seconds; it ends without alert after 30
    // seconds, or at 0.1 or less after 5. An intensity of 0.3 starts nothing, yet keeps a running
    // fight going while the alert is held.
    if (s_music.combat) {
        if ((!alert && s_music.combatTimer >= kMusCalmSeconds) ||
            (s_music.intensity <= 0.1f && s_music.combatTimer >= kMusQuietSeconds))
            s_music.combat = false;
    } else if (alert && s_music.combatTimer < kMusCalmSeconds && s_music.intensity >= 0.5f) {
        s_music.combat = true;
    }
    // Just the normal and combat states are switched here, so another music state, such as state 4
    // from kMusTracks, is left playing. The globals are set before the state so they are in place
    // when it changes.
    const int32_t state = SndGetMusicState();
    if (s_music.combat && state == kMusStateNormal) {
        SndSetGlobal(AV_MUSIC_GLOBAL_BOSS, 0);
        SndSetGlobal(AV_MUSIC_GLOBAL_INTENSE, 0);
        SndSetMusicState(kMusStateCombat, 0);
    } else if (!s_music.combat && state == kMusStateCombat) {
        SndSetGlobal(AV_MUSIC_GLOBAL_BOSS, boss ? 1 : 0);
        SndSetGlobal(AV_MUSIC_GLOBAL_INTENSE, s_music.intensity >= 1.5f ? 1 : 0);
        SndSetMusicState(kMusStateNormal, 0);
    }
    SndSetGlobal(AV_MUSIC_GLOBAL_COMBAT, s_music.combat ? 1 : 0);
    // The dance clock advances just while dance music plays, and expiries are measured on it. When
    // the music stops, the slots are freed at once instead of waiting for their time.
    if (MusDanceMusicPlays()) {
        s_music.danceClock += seconds;
        for (unsigned i = 0; s_dancers && i < kMusDancers; ++i)
            if (s_dancers[i].used && s_dancers[i].expiry <= s_music.danceClock)
                MusDancerRelease(&s_dancers[i]);
    } else {
        MusReleaseAllDancers();
    }
}

void AvMusicOnCallback(int32_t) {
    // Leaves combat at 0.2, earlier than the 0.1 of AvMusicUpdate, and without looking at the
    // timer or the alert. Clearing combat together with the state keeps the next update from
    // switching the combat music back on.
    if (s_music.combat && SndGetMusicState() == kMusStateCombat && s_music.intensity <= 0.2f) {
        s_music.combat = false;
        SndSetMusicState(kMusStateNormal, 0);
    }
}

void AvMusicNoteCombat() {
    // Opens the window of 30 seconds in which AvMusicUpdate may start combat music, and puts off
    // the end of a running fight.
    s_music.combatTimer = 0.0f;
}

void AvMusicPlayTrack(uint32_t track) {
    if (track >= AV_MUSIC_TRACKS)
        return;
    SndSetMusicState(kMusTracks[track][0], kMusTracks[track][1]);
}

void AvMusicDanceStart(AgentId agent, const MathVec3& at, uint32_t key) {
    if (!s_dancers || !MusDanceMusicPlays())
        return;
    uint32_t kind;
    switch (key) {
    case 0x363540B9:
        kind = 0;
        break;
    case 0x303BDCAA:
        kind = 1;
        break;
    case 0x31939CBB:
    case 0x43394F1D:
        kind = 2;
        break;
    case 0x36B83630:
        kind = 3;
        break;
    case 0x31D95054:
        kind = 4;
        break;
    case 0xBD7C136B:
        kind = 5;
        break;
    case 0x9D210D0E:
        kind = 6;
        break;
    default:
        return;
    }
    const float position[3] = {at.x, at.y, at.z};
    if (AvGetEyeDistance(position) > kMusDanceReach)
        return;
    // The oldest dancer of a full kind makes room, so the kind stays within four and the search
    // below finds a free slot.
    if (s_music.kindCount[kind] >= kMusDancersPerKind)
        if (MusDancer* oldest = MusOldestOfKind(kind))
            MusDancerRelease(oldest);
    // An agent holds one slot at most; starting another dance replaces the earlier one and begins
    // a fresh time.
    if (MusDancer* previous = MusDancerOf(agent))
        MusDancerRelease(previous);
    for (unsigned i = 0; i < kMusDancers; ++i) {
        MusDancer& dancer = s_dancers[i];
        if (dancer.used)
            continue;
        dancer.used = true;
        dancer.agent = agent;
        dancer.kind = kind;
        dancer.expiry = s_music.danceClock + kMusDanceSeconds;
        dancer.order = ++s_music.danceOrder;
        ++s_music.kindCount[kind];
        return;
    }
}

void AvMusicDanceStop(AgentId agent) {
    if (MusDancer* dancer = MusDancerOf(agent))
        MusDancerRelease(dancer);
}

float AvMusicGetIntensity() {
    return s_music.intensity;
}

bool AvMusicIsCombat() {
    return s_music.combat;
}

float AvMusicGetCombatTimer() {
    return s_music.combatTimer;
}

unsigned AvMusicDancerCount(unsigned kind) {
    return kind < kMusDanceKinds ? s_music.kindCount[kind] : 0;
}
