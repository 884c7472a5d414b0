// CharCliContext: the character client's state record in property slot 11: its
// creation, its destruction and the reset at every departure from a game server.
//
// The reset frees exactly what one game server filled and keeps what belongs to the
// character across servers (finished quests, the explored map, mission completion,
// title tiers and bits, the fourth faction word), so the next server's messages fill
// the replica again without losing the character's history.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Game/Net/Cli/GcCli.h"

#include <initializer_list>
#include <limits>

namespace {

// Infinity in both coordinates marks a reset point. Unlike (0, 0), it can never compare equal to a
// finite map position.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Takes the address of the pointer so that it can null the owner's field after freeing. A second
// call on the same field then does nothing, which lets reset and destruction share the same
// release code.
void FreeText(char16_t** text) {
    if (*text)
        MemFree(*text);
    *text = nullptr;
}

// Runs once, straight after construction and before anything is appended. CharCliReset does not
// repeat it.
void SetChunks(CharCliContext* c) {
    c->pendingCodedText.m_chunkSize = 128;
    c->pendingCodedText2.m_chunkSize = 128;
    c->accumIntList[0].m_chunkSize = 64;
    c->accumIntList[1].m_chunkSize = 64;
    c->missionRewardList.m_chunkSize = 8;
    c->pendingScoreList.m_chunkSize = 64;
    c->charPoolArray.m_chunkSize = 4;
    c->displaySortArray.m_chunkSize = 21;
    c->textValueList.m_chunkSize = 32;
    c->questDoneBits.m_chunkSize = 64;
    c->challengeSortArray.m_chunkSize = 4;
    c->requestedFileIds.m_chunkSize = 64;
    c->questLogSortArray.m_chunkSize = 21;
    c->agentRosterSet.m_chunkSize = 64;
    c->mapBits.m_chunkSize = 64;
    c->agentValueList.m_chunkSize = 32;
    for (TBitArray* bits : {&c->missionPrimaryBits, &c->missionSecondaryBits, &c->missionPrimaryAltBits,
                            &c->missionSecondaryAltBits, &c->missionFlagBits, &c->titleBits})
        bits->m_chunkSize = 64;
    c->soundHandles.m_chunkSize = 64;
    c->agentCharArray.m_chunkSize = 4;
    c->markerArray.m_chunkSize = 6;
    c->npcClassArray.m_chunkSize = 5;
    c->playerArray.m_chunkSize = 3;
    c->titleArray.m_chunkSize = 6;
    c->titleTierArray.m_chunkSize = 21;
    c->professionSortArray.m_chunkSize = 16;
    c->charObjectByAgent.m_chunkSize = 64;
}

// Creation and reset both come through here, so a new context and a reset one start with the same
// two points.
void ResetPoints(CharCliContext* c) {
    c->designatedPoint = CharCliMapPoint{kInf, kInf, 0, 0};
    c->lastSentPos = CharCliMapPoint{kInf, kInf, 0, 0};
}

// Frees only the name inside the class data. The record that holds the data stays with the caller,
// which deletes it afterwards.
void FreeClass(CharClassData* data) {
    if (data->codedName)
        MemFree((void*)data->codedName);
    data->codedName = nullptr;
}

} // namespace

CharCliContext* CharCliGetContext() {
    return (CharCliContext*)PropContextGetSlot(PROP_SLOT_CHARACTER);
}

// Releases what one server filled, for the reset as well as for destruction. Where array elements
// own texts or records, those are released before ArrayClear, because clearing first would lose
// the only pointers to them. Title tier names are left alone here; destruction frees them.
void CharCliFreeServerState(CharCliContext* c) {
    if (c->acctNameData)
        MemFree(c->acctNameData);
    c->acctNameData = nullptr;
    ArrayClear(&c->pendingCodedText);
    ArrayClear(&c->pendingCodedText2);
    ArrayClear(&c->accumIntList[0]);
    ArrayClear(&c->accumIntList[1]);
    ArrayClear(&c->accumMapInitData);
    c->accumMapInitDims[0] = c->accumMapInitDims[1] = 0;
    c->accumMapInitOffset = 0;
    ArrayClear(&c->missionRewardList);
    ArrayClear(&c->pendingScoreList);
    ArrayClear(&c->charPoolArray);
    ArrayClear(&c->displaySortArray);
    for (CharCliTextValue& entry : c->textValueList)
        FreeText(&entry.text);
    ArrayClear(&c->textValueList);
    CharCliQuestReset(c);
    ArrayClear(&c->requestedFileIds);
    for (CharCliQuestLogEntry& entry : c->questLogSortArray)
        FreeText(&entry.text);
    ArrayClear(&c->questLogSortArray);
    ArrayClear(&c->agentRosterSet);
    ArrayClear(&c->agentValueList);
    for (CharCliAgentChar& record : c->agentCharArray)
        FreeText(&record.name);
    ArrayClear(&c->agentCharArray);
    // The array holds pointers and may have null gaps, hence the test. The name inside the record
    // is freed before the record is deleted.
    for (CharCliNpcClass* record : c->npcClassArray)
        if (record) {
            FreeClass(&record->data);
            delete record;
        }
    ArrayClear(&c->npcClassArray);
    // Same order as for the NPC classes, but a player record owns a second text, its own name,
    // beside the one in its class data.
    for (CharCliPlayer* record : c->playerArray)
        if (record) {
            FreeClass(&record->data);
            FreeText(&record->name);
            delete record;
        }
    ArrayClear(&c->playerArray);
    for (CharCliTitle& title : c->titleArray) {
        FreeText(&title.name);
        FreeText(&title.text);
    }
    ArrayClear(&c->titleArray);
    // Empty entries are skipped. Each sound is stopped while its handle is still open, and only
    // then is the handle closed.
    for (HSound sound : c->soundHandles)
        if (sound) {
            SndStop(sound, 500);
            HandleClose(sound);
        }
    ArrayClear(&c->soundHandles);
    c->dialogAgent = 0;
    c->dialogAgentFresh = 0;
    c->spoiled = 0;
    FreeText(&c->controlledCharName);
    CharCliAttribReset(c);
    CharCliBuffReset(c);
    CharCliSkillReset(c);
    CharCliHeroReset(c);
    CharCliObserveReset(c);
    CharCliScoreReset(c);
    ArrayClear(&c->professionSortArray);
}

// Create procedure of the property slot. Its helpers are handed the new context directly instead
// of looking it up with CharCliGetContext.
void* CharCliContextCreate() {
    CharCliContext* c = new CharCliContext();
    SetChunks(c);
    ResetPoints(c);
    // A context without agents (a tool's) has no characters to make objects for.
    if (PropContextGetSlot(PROP_SLOT_AGENT))
        AgentRegisterDef(QV_AGENTDEF_CHAR, CharCliCreateCharObject);
    return c;
}

// Destroy procedure of the slot; a null context is accepted. Everything that still needs the
// context, including the unlinking of the objects, runs before the delete.
void CharCliContextDestroy(void* context) {
    CharCliContext* c = (CharCliContext*)context;
    if (!c)
        return;
    CharCliFreeServerState(c);
    CharCliUnlinkObjects(c);
    // The tier names outlive every reset, so they are still allocated at this point and must be
    // freed before the array goes away with the context.
    for (CharCliTitleTier& tier : c->titleTierArray)
        FreeText(&tier.name);
    delete c;
}

// Frees the server's lists first, then clears the plain words one by one. A new context field that
// belongs to a single server must be cleared here or in CharCliFreeServerState, or its old value
// carries over to the next server.
void CharCliReset() {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    CharCliFreeServerState(c);
    c->activeQuest = 0;
    c->clientFlags = 0;
    // Words left over here would shape the first animation event 22 or 28 plays on the next
    // server.
    for (uint32_t& word : c->pendingAnim)
        word = 0;
    // A value left from event 10 would otherwise be passed along with the next server's first
    // value change that uses it.
    c->eventSourceValue = 0;
    c->pendingStat = 0;
    c->controlledPlayerId = 0;
    // Only the pointer is dropped; the object is not deleted here. From now on the getters for the
    // controlled character give their empty answers.
    c->playerControlledChar = nullptr;
    c->formationMode = 0;
    c->serverUiValue = 0;
    c->serverValue124 = 0;
    c->lastEvent64Agent = 0;
    c->playerTeamToken = 0;
    MemZero(c->stat, sizeof(c->stat));
    // Three words are cleared, not the whole array: index 3 has to survive the change of server.
    c->faction[0] = c->faction[1] = c->faction[2] = 0;
    c->playerFlags = 0;
    c->effectsBarValue[0] = c->effectsBarValue[1] = 0;
    ResetPoints(c);
}

void CharCliRegister() {
    PropSetCreateProc(PROP_SLOT_CHARACTER, CharCliContextCreate);
    PropSetDestroyProc(PROP_SLOT_CHARACTER, CharCliContextDestroy);
}

// The slot's procedures are set before the message rows are added, so the context can be created
// by the time a row's handler asks for it.
void CharCliStartup() {
    CharCliRegister();
    GcGameModuleAdd(CharCliGetRows());
}
