// UiPregameSeams: what the pre-game scene asks of the screens it hosts, of its
// character slots and of the character model (see UiPregame.h). The screens' defaults
// are frames that stand for a missing child until their modules register; the slot
// and model entries are the scene's own operations. Every default records its call;
// tests put their own entries in the table.
#include "Game/Ui/UiPregameLocal.h"

#include "Base/Rtl/Str.h"

namespace {

UiPregameSeamCalls s_pgCalls;

// A screen that is not there yet: a frame that passes every message on; the select
// screen's selection query (70) answers "none".
int32_t PgScreenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == 70 && result) {
        *(int32_t*)result = -1;
        return 1;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

void PgSubmitPassword(uint32_t, const UiPregameLoginPrefill* prefill) {
    ++s_pgCalls.submitPasswords;
    StrCopy(s_pgCalls.lastPassword, prefill && prefill->password ? prefill->password : u"", 64);
}

// The slot operations are the scene's own (UiPregameSlots.cpp); the table lets a test
// watch or replace them, and counts each call.
void PgSlotAdd(void* data) {
    ++s_pgCalls.slotAdds;
    PgSlotsAdd((const UiPregameSlotAddMsg*)data);
}
void PgSlotRemoveAll() {
    ++s_pgCalls.slotRemoveAlls;
    PgSlotsRemoveAll();
}
void PgSlotRemoveByName(const char16_t* name) {
    ++s_pgCalls.slotRemoveByNames;
    PgSlotsRemoveByName(name);
}
void PgSlotRename(void* data) {
    ++s_pgCalls.slotRenames;
    PgSlotsRename((const UiPregameSlotRenameMsg*)data);
}
void PgSlotShow(const char16_t* name) {
    ++s_pgCalls.slotShows;
    PgSlotsShowByName(name);
}
void PgBeginCreation() {
    ++s_pgCalls.beginCreations;
    PgSlotsBeginCreation();
}
void PgSetAppearance(uint32_t appearance) {
    ++s_pgCalls.appearances;
    s_pgCalls.lastAppearance = appearance;
    PgSlotsSetCreationAppearance(appearance);
}
void PgSetItem(uint32_t itemId, uint32_t equip) {
    ++s_pgCalls.items;
    s_pgCalls.lastItem = itemId;
    s_pgCalls.lastEquip = equip;
    PgSlotsSetCreationItem(itemId, equip);
}
void PgSlotTimer() {
    ++s_pgCalls.slotTimers;
    PgSlotsDeferredPass();
}
void PgRestartIdle(int32_t slot) {
    ++s_pgCalls.idleRestarts;
    s_pgCalls.lastIdleSlot = slot;
    PgSlotsRestartIdle(slot);
}
void PgDeferredRemove(int32_t slot) {
    ++s_pgCalls.deferredRemoves;
    PgSlotsDeferredRemove(slot);
}
void PgDeferredClear() {
    ++s_pgCalls.deferredClears;
    PgSlotsDeferredClear();
}

// A slot holds a character model; an engine model put there directly (the scene's own
// tests and benchmark) is animated as it is, and is never measurable.
bool PgMeasure(HModel model, float* height, float* low, float* high) {
    return UiPregameCharMeasure(model, height, low, high);
}
void PgUpdateVariant(HModel model) {
    UiPregameCharUpdateVariant(model);
}
void PgAppend(HModel model, float seconds, TArray<HGrModel>* list) {
    if (!UiPregameCharAppend(model, seconds, list))
        ModelAnimate(model, seconds, list, 0);
}
bool PgAttachPoint(HModel model, uint32_t key, MathVec3* position, MathVec3* facing) {
    if (UiPregameCharAttachPoint(model, key, position, facing))
        return true;
    if (PgSlotsCharOf(model))
        return false;
    TArray<MathVec3> positions, directions;
    ModelGetActionPoints(model, key, &positions, &directions);
    if (!positions.Count())
        return false;
    *position = positions[0];
    *facing = directions.Count() ? directions[0] : MathVec3{0, 0, 0};
    return true;
}
float PgScale(HModel model) {
    float scale = 1;
    return UiPregameCharScale(model, &scale) ? scale : ModelGetScale(model);
}

const UiPregameSeams s_pgDefaults = {
    PgScreenProc,       PgSubmitPassword, PgScreenProc,     PgScreenProc,    PgSlotAdd,       PgSlotRemoveAll,
    PgSlotRemoveByName, PgSlotRename,     PgSlotShow,       PgBeginCreation, PgSetAppearance, PgSetItem,
    PgSlotTimer,        PgRestartIdle,    PgDeferredRemove, PgDeferredClear, PgMeasure,       PgUpdateVariant,
    PgAppend,           PgAttachPoint,    PgScale,
};
UiPregameSeams s_pgSeams = s_pgDefaults;

} // namespace

UiPregameSeams* UiPregameGetSeams() {
    return &s_pgSeams;
}

void UiPregameSeamsReset() {
    s_pgSeams = s_pgDefaults;
    s_pgCalls = UiPregameSeamCalls{};
    s_pgCalls.lastIdleSlot = -1;
}

const UiPregameSeamCalls* UiPregameGetSeamCalls() {
    return &s_pgCalls;
}
