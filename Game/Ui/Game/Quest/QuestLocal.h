// QuestLocal: what the quest log's files share: where they read the character and mission
// clients (a table tests may replace) and the checks on the server's texts.
#pragma once

#include "Game/Ui/Game/Quest/Quest.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

// The clients the quest windows read and the requests they make.
struct QuestSources {
    uint32_t (*questEnum)(uint32_t* iterator);
    void (*questGetText)(uint32_t quest, CharCliQuestText* out);
    bool (*questGetDesc)(uint32_t quest, CharCliQuestDesc* out);
    bool (*questGetActive)(uint32_t* quest, CharCliPoint* point, uint32_t* mission);
    uint32_t (*questSetActive)(uint32_t quest);
    uint32_t (*questClearActive)();
    uint32_t (*questAbandon)(uint32_t quest);
    uint32_t (*questRequestDesc)(uint32_t quest);
    uint32_t (*objectiveEnum)(uint32_t* iterator);
    void (*objectiveGet)(uint32_t objective, CharCliQuestLogText* out);
    uint32_t (*missionGetMap)();
    uint32_t (*missionGetMissionId)();
    uint32_t (*missionNameTextId)(uint32_t mission); // TEXT_STRING_ID_NONE for none
};
const QuestSources* QuestGetSources();
// Test hook: null restores the clients.
void QuestSetSources(const QuestSources* sources);

// Whether the character client lists the challenge (the server may name one it never sent).
bool QuestIsKnown(uint32_t quest);
// The text when it is a coded text that may be decoded; null for an empty or broken one
// (a broken one is logged with the quest's id and what it is).
const char16_t* QuestCheckedCoded(const char16_t* text, uint32_t quest, const char16_t* what);
// The coded text of a mission's name (null for none).
const char16_t* QuestMissionName(uint32_t mission);

// The frame a view holds as its content (0 when none).
uint32_t QuestViewContent(uint32_t view);
