// GmDevKeysLocal: what a game master's developer keys ask of the world (walking, the map's
// debug displays, the camera, the chat connection, the agents) as one table. The defaults
// are the modules' own calls; tests put recorders in and the reset restores them. Only
// GmViewDevKeys.cpp and its tests include this.
#pragma once

#include <cstdint>

struct GmDevKeyProcs {
    bool (*gameMaster)();
    unsigned (*mapPointCount)(); // the current map's points a game master walks through
    void (*walkToMapPoint)(uint32_t index);
    void (*walkToPointer)(); // walk to the last pointer point
    void (*terrainDebug)();
    void (*propVisMode)();
    void (*screenEffect)(uint32_t kind, float intensity);
    void (*resyncAgents)();
    void (*sendChat)(const char16_t* command);
    void (*postChat)(uint32_t kind, const char16_t* codedText);
    void (*registerKey)(uint32_t view, uint32_t key, uint32_t flags);
    void (*unregisterKey)(uint32_t view, uint32_t key, uint32_t flags);
    void (*registerViewKeys)(uint32_t view); // drop and register again all of the view's keys
    void (*subscribe)(uint32_t view, uint32_t msgId, bool on);
    const char16_t* (*agentName)(uint32_t agent); // coded, null when it has none
    uint32_t (*skillName)(uint32_t skill);        // string id, 0 when no such skill
    void (*cellSwitch)();                         // the visibility cells' debug switch
    void (*fullAnimRate)(bool on);                // every model every frame, materials still
    void (*modelDebug)(bool on);                  // the models' impostors off
    void (*graphicsDebug)();
    void (*propAction)(uint32_t value);
    void (*drawDistance)(float distance);
    // The prop the ray from the camera through the last pointer point meets first.
    bool (*propUnderPointer)(float length, uint32_t* propIndex);
    const char16_t* (*propName)(uint32_t propIndex); // its model's path, null when none
    void (*errorReport)();                           // the agent views' report into AvError.log
};
GmDevKeyProcs* GmDevKeyGetProcs();
void GmDevKeyProcsReset(); // also the steps of the map points and screen effects
