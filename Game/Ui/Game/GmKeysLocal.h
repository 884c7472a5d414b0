// GmKeysLocal: what the game view's key commands read of the character, chat and skill
// modules and whom they ask to act, as one table beside the selection's (GmSelectLocal.h).
// The defaults are the modules' own calls (the skill bar's through its stand-in); tests put
// recorders in and the reset restores them. Only GmViewKeys.cpp and its tests include this.
#pragma once

#include <cstdint>

struct GmKeyProcs {
    bool (*gameMaster)();
    // The controlled player's PvP flag: PvP items and equipment templates are offered.
    bool (*pvpCharacter)();
    const char16_t* (*lastWhisperName)();           // null when none
    uint32_t (*heroInSlot)(uint32_t commanderSlot); // the hero's agent, 0 free
    uint32_t (*petOf)(uint32_t owner);              // the owner's pet, 0 none
    // The skill on an agent's hot key; false when the key holds none.
    bool (*hotKeySkill)(uint32_t agent, uint32_t hotKey, uint32_t* skill);
    bool (*skillTakesTarget)(uint32_t skill);
    void (*heroUseSkill)(uint32_t hero, uint32_t hotKey, uint32_t target);
    void (*heroToggleSkill)(uint32_t hero, uint32_t hotKey);
    void (*useSkill)(uint32_t agent, uint32_t hotKey);
    void (*dropBundle)();
    // The target pickers: 1 nearest, 2 next, 3 right, 4 previous, 5 left, each over a filter
    // word; whether an agent fits a filter word.
    void (*pick)(uint32_t picker, uint32_t filter);
    bool (*fits)(uint32_t agent, uint32_t filter);
    void (*lookAt)(uint32_t agent); // the camera turns toward the agent
    // A game master's developer keys (GmViewDevKeys.cpp).
    void (*registerDevKeys)(uint32_t view);
    bool (*devKey)(uint32_t view, uint32_t key, uint32_t modifiers);
    void (*devKeyRelease)(uint32_t view, uint32_t key);
};
GmKeyProcs* GmKeyGetProcs();
void GmKeyProcsReset();
