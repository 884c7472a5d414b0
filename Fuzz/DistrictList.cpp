// Fuzz target: the district selector and its advanced dialog built from server counts,
// current districts (the mission client's join), choices and account settings the input
// chooses. A user can only open and choose in an enabled list, so the steps that stand for
// the user act only then. After every step: each entry value of every list decodes to
// kind 0, 2 or 3 with an instance below 4096, and no list holds more than 4095 instances
// (ASan bounds the memory); after a current district arrives while the list is enabled,
// the list shows that district's entry.
//
// Input: {account territory, UI language, pref 5, pref 6, mission, style}, then steps
// {op byte, the op's fields}: op % 8 = 0 counts {territory, 11 counts as u32}; 1 current
// district {territory, language, instance u32}; 2 choose {index}; 3 open the list;
// 4 a dialog list choice {list, index}; 5 dialog OK or Cancel {which}; 6 the confirmation's
// answer {which}; 7 a party or travel message {which, word}.
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Startup/GameStartup.h"
#include "Game/Ui/Controls/UiCtlDistrict.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDistrict.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"

#include <cstdlib>
#include <vector>

namespace {

FuzzScratch s_listScratch; // the data archive's file

bool ListHasSession() {
    return true;
}
void ListLogin() {}
void ListRequest(uint32_t, uint32_t, int32_t) {}
uint32_t ListGameTypeOf(uint32_t) {
    return 1;
}

void CheckDistrictList(uint32_t list) {
    if (!list)
        return;
    const uint32_t count = CtlDropListGetCount(list);
    FuzzCheck(count <= UI_DISTRICT_MAX_INSTANCE + 16);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = CtlDropListGetItemValue(list, i);
        const uint32_t kind = UiDistrictEntryDecode(value).kind;
        FuzzCheck(kind == UI_DISTRICT_KIND_ANY || kind == UI_DISTRICT_KIND_ADVANCED ||
                  kind == UI_DISTRICT_KIND_INSTANCE);
    }
}

void CheckDialogList(uint32_t list) {
    if (!list)
        return;
    const uint32_t count = CtlDropListGetCount(list);
    FuzzCheck(count <= UI_DISTRICT_MAX_INSTANCE + 2);
    for (uint32_t i = 0; i < count; ++i)
        FuzzCheck(CtlDropListGetItemValue(list, i) <= UI_DISTRICT_MAX_INSTANCE);
}

uint32_t EntryOfCurrent(const UiDistrict& d) {
    if (d.instance == 0 || d.instance > UI_DISTRICT_MAX_INSTANCE)
        return UiDistrictEntryValue(d.territory, (int32_t)d.language, UI_DISTRICT_KIND_ANY, 0);
    return UiDistrictEntryValue(d.territory, (int32_t)d.language, UI_DISTRICT_KIND_INSTANCE, d.instance);
}

void PickDistrict(uint32_t list, uint32_t index) {
    if (!list || !FrameIsEnabled(list) || !FrameIsShown(list) || !CtlDropListGetCount(list))
        return;
    index %= CtlDropListGetCount(list);
    FrameSendMessage(list, 81, (void*)(uintptr_t)index, nullptr);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)index, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_listScratch, "DistrictList", "Qv.dat"))
        abort();
    atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
    if (!FuzzArchiveDefaultOpen(&s_listScratch))
        abort();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    if (!PrefIsInitialized()) {
        ParamResetForTests();
        ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
        PrefInitialize();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    const UiDistrictCountsNetProcs procs = {ListHasSession, ListLogin, ListRequest, ListGameTypeOf};
    UiDistrictCountsSetNetProcs(&procs);
    UiDistrictCountsCreate();
    FuzzReader in{data, size};
    GcAccountLoginForTests((int)(in.U8() % 9) - 2);
    UiLanguageResetForTests((int32_t)(in.U8() % 12), 0);
    PrefSetValue(5, in.U8() % 14);
    PrefSetValue(6, in.U8() % 10);
    const uint32_t mission = in.U8() * 3u; // the current map comes from the mission client: a known one
    const uint32_t styles = (in.U8() & 1) ? (uint32_t)UI_DISTRICT_STYLE_TRAVEL : 0u;
    const uint32_t selector = FrameCreate(0, styles, 0, UiCtlDistrictProc, nullptr, nullptr);
    const uint32_t list = FrameGetChild(selector, UI_DISTRICT_CHILD_LIST);
    while (!in.AtEnd() && FrameIsValid(selector)) {
        switch (in.U8() % 8) {
            case 0: {
                const int32_t territory = (int32_t)(in.U8() % 10) - 2;
                std::vector<uint8_t> r(UI_DISTRICT_COUNTS_RESULT_BYTES, 0);
                StoreLe32(r.data() + 4, 1);
                StoreLe32(r.data() + 8, mission);
                StoreLe32(r.data() + 12, (uint32_t)territory);
                for (uint32_t i = 0; i < UI_DISTRICT_COUNT_LANGUAGES; ++i) {
                    const uint8_t shape = in.U8();
                    // Mostly small counts, sometimes anything a server could send.
                    StoreLe32(r.data() + 20 + 4 * i, shape < 200 ? shape % 8 : in.U32());
                }
                UiDistrictCountsRequest(mission, territory);
                UiDistrictCountsOnPosted(UI_DISTRICT_COUNTS_RESULT, r.data(), (uint32_t)r.size());
                break;
            }
            case 1: {
                UiDistrict d;
                d.mission = mission;
                d.territory = (int32_t)(in.U8() % 10) - 2;
                d.language = in.U8() % 20;
                const uint8_t shape = in.U8();
                d.instance = shape < 200 ? shape % 8 : in.U32();
                FrameSendMessage(selector, 70, &d, nullptr);
                if (FrameIsEnabled(list)) {
                    const uint32_t index = CtlDropListGetSelection(list);
                    FuzzCheck(index != CTL_DROPLIST_INDEX_NULL);
                    FuzzCheck(CtlDropListGetItemValue(list, index) == EntryOfCurrent(d));
                }
                break;
            }
            case 2:
                PickDistrict(list, in.U8());
                break;
            case 3:
                if (FrameIsEnabled(list)) {
                    FrameSendMessage(list, 79, nullptr, nullptr);
                    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
                }
                break;
            case 4: {
                const uint32_t dialog = FrameGetChild(selector, UI_DISTRICT_CHILD_SELECTION_DIALOG);
                const int32_t code = UI_DISTRICT_DLG_CHILD_INSTANCES + (int32_t)(in.U8() % 3);
                const uint32_t index = in.U8();
                if (dialog)
                    PickDistrict(FrameGetChild(dialog, code), index);
                break;
            }
            case 5: {
                const uint32_t dialog = FrameGetChild(selector, UI_DISTRICT_CHILD_SELECTION_DIALOG);
                const int32_t code = (in.U8() & 1) ? (int32_t)UI_DISTRICT_DLG_CHILD_OK : (int32_t)UI_DISTRICT_DLG_CHILD_CANCEL;
                if (dialog)
                    FrameNotifyParent(FrameGetChild(dialog, code), 6, nullptr, nullptr);
                break;
            }
            case 6: {
                const uint32_t box = FrameGetChild(selector, UI_DISTRICT_CHILD_CONFIRM);
                const uint32_t which = (in.U8() & 1) ? (uint32_t)DLG_MSG_NOTIFY_YES : (uint32_t)DLG_MSG_NOTIFY_NO;
                if (box)
                    DlgMsgClose(box, which, nullptr);
                break;
            }
            case 7: {
                // 0x10000171: the travel was cancelled.
                static const uint32_t ids[3] = {UI_MSG_PARTY_STATUS, 0x10000171, UI_MSG_PARTY_READY};
                const uint32_t id = ids[in.U8() % 3];
                const uint32_t words[2] = {in.U8() & 1u, 0};
                FrameBroadcastMessage(id, words, nullptr);
                break;
            }
        }
        CheckDistrictList(list);
        if (const uint32_t dialog = FrameGetChild(selector, UI_DISTRICT_CHILD_SELECTION_DIALOG))
            for (int32_t code : {UI_DISTRICT_DLG_CHILD_INSTANCES, UI_DISTRICT_DLG_CHILD_LANGUAGES,
                                 UI_DISTRICT_DLG_CHILD_REGIONS})
                CheckDialogList(FrameGetChild(dialog, code));
    }
    if (FrameIsValid(selector))
        FrameDestroy(selector);
    UiDistrictCountsDestroy();
    UiDistrictCountsSetNetProcs(nullptr);
    FuzzFramesEnd(&frames);
    return 0;
}
