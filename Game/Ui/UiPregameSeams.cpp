// UiPregameSeams: what the pre-game scene asks of the screens and the character slots
// it hosts, until their own modules exist (see UiPregame.h). Each default records the
// call and does what the scene expects of a missing child or an empty slot; tests put
// their own entries in the table.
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

void PgSlotAdd(void*) {
    ++s_pgCalls.slotAdds;
}
void PgSlotRemoveAll() {
    ++s_pgCalls.slotRemoveAlls;
}
void PgSlotRemoveByName(const char16_t*) {
    ++s_pgCalls.slotRemoveByNames;
}
void PgSlotRename(void*) {
    ++s_pgCalls.slotRenames;
}
void PgSlotShow(const char16_t*) {
    ++s_pgCalls.slotShows;
}
void PgBeginCreation() {
    ++s_pgCalls.beginCreations;
}
void PgSetAppearance(uint32_t appearance) {
    ++s_pgCalls.appearances;
    s_pgCalls.lastAppearance = appearance;
}
void PgSetItem(uint32_t itemId, uint32_t equip) {
    ++s_pgCalls.items;
    s_pgCalls.lastItem = itemId;
    s_pgCalls.lastEquip = equip;
}
void PgSlotTimer() {
    ++s_pgCalls.slotTimers;
}
void PgRestartIdle(int32_t slot) {
    ++s_pgCalls.idleRestarts;
    s_pgCalls.lastIdleSlot = slot;
}
void PgDeferredRemove(int32_t) {
    ++s_pgCalls.deferredRemoves;
}
void PgDeferredClear() {
    ++s_pgCalls.deferredClears;
}

// A character model's heights are known once its composite is built; until then
// nothing is measurable.
bool PgMeasure(HModel, float*, float*, float*) {
    return false;
}
void PgUpdateVariant(HModel) {}
void PgAppend(HModel model, float seconds, TArray<HGrModel>* list) {
    ModelAnimate(model, seconds, list, 0);
}
bool PgAttachPoint(HModel model, uint32_t key, MathVec3* position, MathVec3* facing) {
    TArray<MathVec3> positions, directions;
    ModelGetActionPoints(model, key, &positions, &directions);
    if (!positions.Count())
        return false;
    *position = positions[0];
    *facing = directions.Count() ? directions[0] : MathVec3{0, 0, 0};
    return true;
}
float PgScale(HModel model) {
    return ModelGetScale(model);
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
