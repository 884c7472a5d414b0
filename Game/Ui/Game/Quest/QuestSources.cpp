// QuestSources: where the quest windows read the character and mission clients, and the
// checks every quest file makes on the server's texts before a decoder sees them.
#include "Game/Ui/Game/Quest/QuestLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"

namespace {

// Quest code reaches the character and mission clients through one table of function pointers,
// which starts as s_clients and can be swapped with QuestSetSources. QuestIsKnown and
// QuestMissionName call through the current table, so they follow a swap. QuestCheckedCoded stands
// between server text and the decoder and turns unusable text into null.
uint32_t MissionNameTextId(uint32_t mission) {
    if (mission >= CHAR_QUEST_NO_MISSION)
        return TEXT_STRING_ID_NONE;
    const ConstMissionClientData* row = ConstMissionGetClientData(mission);
    return row ? row->name : TEXT_STRING_ID_NONE;
}

uint32_t QuestAbandon(uint32_t quest) {
    return CharCliQuestRequest16(quest);
}

uint32_t QuestRequestDesc(uint32_t quest) {
    return CharCliQuestRequest17(quest);
}

// The entries are matched to the fields of QuestSources by position, so their order must follow
// that type.
const QuestSources s_clients = {
    CharCliQuestEnum,        CharCliQuestGetText,    CharCliQuestGetDesc, CharCliQuestGetActive, CharCliQuestSetActive,
    CharCliQuestClearActive, QuestAbandon,           QuestRequestDesc,    CharCliQuestLogEnum,   CharCliQuestLogGet,
    MissionCliGetMap,        MissionCliGetMissionId, MissionNameTextId,
};
const QuestSources* s_sources = &s_clients;

} // namespace

// ---- sources and helpers the quest files share ------------------------------------------------------
const QuestSources* QuestGetSources() {
    return s_sources;
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null brings back the clients.
void QuestSetSources(const QuestSources* sources) {
    s_sources = sources ? sources : &s_clients;
}

bool QuestIsKnown(uint32_t quest) {
    uint32_t iterator = 0;
    for (uint32_t id = s_sources->questEnum(&iterator); id != CHAR_QUEST_NONE; id = s_sources->questEnum(&iterator))
        if (id == quest)
            return true;
    return false;
}

// Returns the same pointer it was given, or null for missing, empty or invalid text. Only invalid
// text is logged; the length checked includes the terminator.
const char16_t* QuestCheckedCoded(const char16_t* text, uint32_t quest, const char16_t* what) {
    if (!text || !*text)
        return nullptr;
    if (TextValidateCoded(text, StrLen(text) + 1))
        return text;
    LogMsg(LOG_ERROR, u"Quest: the %s of %u is not a coded text", what, quest);
    return nullptr;
}

const char16_t* QuestMissionName(uint32_t mission) {
    const uint32_t textId = s_sources->missionNameTextId(mission);
    return textId == TEXT_STRING_ID_NONE ? nullptr : TextMakeCoded(textId);
}

uint32_t QuestViewContent(uint32_t view) {
    return view ? CtlQueryMsg7FFFFFFC(view) : 0;
}
