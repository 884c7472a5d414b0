// GmEffectLocal: what the effects bar (GmEffect.cpp) and its icons (GmEffectIcon.cpp)
// share: the icons' procedures and the table of the game's answers they read, which
// tests fill and the reset restores.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"

#include <cstdint>

struct GmEffectSources {
    // The agent's skill effects and the upkeeps it maintains, in the store's order.
    const CharCliBuffTarget* (*effectNext)(uint32_t agent, uint32_t* index);
    const CharCliBuffSource* (*upkeepNext)(uint32_t agent, uint32_t* index);
    uint32_t (*countValue)(uint32_t agent); // 0: none
    uint32_t (*morale)(uint32_t agent);     // 100 is neutral
    uint32_t (*nowMs)();                    // the clock the effects' start times come from
    bool (*callKeyDown)();
    uint32_t (*prefFlag)(unsigned pref);
    // The mission status: the server's two counts, the current mission's row and id, its
    // place in the character's two completed-mission sets and its medal state.
    uint32_t (*missionCount)(unsigned which);
    uint32_t (*missionId)();
    const ConstMissionClientData* (*missionRow)(uint32_t mission);
    bool (*missionCompletedTwice)(uint32_t mission);
    uint32_t (*medalState)(uint32_t mission);
    // The character module's senders.
    uint32_t (*callAgent)(uint32_t kind, uint32_t agent);
    uint32_t (*callSkill)(uint32_t agent, uint32_t skill);
    uint32_t (*callUpkeep)(uint32_t agent, uint32_t buff);
    uint32_t (*dropUpkeep)(uint32_t buff);
    void (*setManualTarget)(uint32_t agent);
};
GmEffectSources* GmEffectGetSources();
void GmEffectSourcesReset();

// The flag preference that switches every effect tooltip off.
constexpr unsigned GM_EFFECT_PREF_NO_TIPS = 51;
constexpr uint32_t GM_EFFECT_UI_MSG_PREF = 0x1000013f;        // {pref, value}
constexpr uint32_t GM_EFFECT_UI_MSG_COUNT = 0x10000046;       // {agent, value}
constexpr uint32_t GM_EFFECT_UI_MSG_MISSION = 0x1000006c;     // {count 0, count 1}
constexpr uint32_t GM_EFFECT_UI_MSG_MISSION_DONE = 0x10000154; // the mission's state changed
constexpr uint32_t GM_EFFECT_MISSION_SKILL = 1912;            // its effect brings the mission status icon
constexpr uint32_t GM_EFFECT_CALL_KIND_SKILL_2854 = 8;
constexpr uint32_t GM_EFFECT_SKILL_CALLED_BY_KIND = 2854;
constexpr uint32_t GM_EFFECT_ICON_STYLE_COMPACT = 0x1000;

// The icons: create records are {agent} for the status icons, {agent, skill} for a skill
// effect icon and {agent, CharCliBuffSource} for an upkeep.
struct GmEffectSkillCreate {
    uint32_t agent;
    uint32_t skill;
};
struct GmEffectUpkeepCreate {
    uint32_t agent;
    CharCliBuffSource buff;
};
int32_t GmEffectSkillProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmEffectUpkeepProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmEffectMissionProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmEffectCountProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmEffectPercentProc(const FrameMsgHdr* hdr, void* msg, void* result);

// What tests read of a skill effect icon (false for another frame).
struct GmEffectSkillState {
    unsigned instanceCount;
    uint32_t effectIds[8]; // the first eight, in their order
    int32_t shownLevel;
    float total, elapsed, remaining, blinkStart;
    float imageOpacity;
};
bool GmEffectSkillGetState(uint32_t icon, GmEffectSkillState* out);
constexpr uint32_t GM_EFFECT_SKILL_MSG_OBJECT = 99; // result: the controller (tests' reading only)
// The mission query of the current mission (its three answers).
void GmEffectMissionQuery(bool* canBeCompleted, bool* usesMedals, bool* isComplete);
