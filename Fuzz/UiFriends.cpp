// Fuzz target: the friends window open while the friend table takes the posted records
// of codes 38, 39, 40 and 44 whose lengths, categories, statuses and names the input
// chooses, as the network client posts them from outside bytes, with the player's own
// moves, typed names and open or closed groups in between. Each input runs on a frame
// system of its own. After each step every record of a listed kind has exactly one row,
// in its own group, and no row stands for a record that is gone.
//
// Input: the friend steps of Fuzz/FuzzFriendSteps.h; above their bits, bit 5 types the
// payload's first bytes into group 0's or 2's add box (bit 6) and presses Enter; bit 7
// closes or opens the group of the payload's first byte.
#include "Base/Rtl/Startup.h"
#include "Engine/Controls/Ctl.h"
#include "Game/Friend/Friend.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Startup/GameStartup.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmFriendsListLocal.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzFriendSteps.h"
#include "Fuzz/FuzzLoader.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace UiFriendsFuzz {

FuzzScratch s_scratch; // the data archive's file

void Swallow(const FriendRequest&) {}
bool SessionUp() {
    return true;
}

uint32_t Group(uint32_t window, uint32_t g) {
    const uint32_t container = FrameGetChild(window, FRIENDS_WINDOW_CHILD_LIST);
    const uint32_t view = container ? FrameGetChild(container, FRIENDS_CONTAINER_CHILD_VIEW) : 0;
    return view ? CtlFrameListGetItemFrameId(view, FRIENDS_ITEM_GROUP_FIRST + (int32_t)g) : 0;
}

uint32_t GroupItem(uint32_t window, uint32_t g, int32_t code) {
    const uint32_t group = Group(window, g);
    const uint32_t list = group ? FrameGetChild(group, FRIENDS_GROUP_CHILD_LIST) : 0;
    return list ? CtlFrameListGetItemFrameId(list, code) : 0;
}

// Every listed record has one row in its kind's group and none elsewhere; every row's
// record exists.
bool RowsAgree(uint32_t window) {
    unsigned rows = 0;
    for (uint32_t g = 0; g < FRIENDS_GROUPS; ++g) {
        const uint32_t list = GroupItem(window, g, FRIENDS_GROUP_ITEM_ROWS);
        if (!list)
            return false;
        for (uint32_t row = FrameGetRelative(list, FRAME_REL_FIRST, 0); row;
             row = FrameGetRelative(list, FRAME_REL_NEXT, row)) {
            if (!FrameIsValid(row) || FrameIsDestroying(row))
                continue;
            uint32_t cursor = (uint32_t)FrameGetCode(row);
            const FriendRecord* record = FriendNext(&cursor);
            if (!record || record->id != (uint32_t)FrameGetCode(row) || FriendsRowKind(record) != g)
                return false;
            ++rows;
        }
    }
    unsigned listed = 0;
    uint32_t cursor = 0;
    while (const FriendRecord* record = FriendNext(&cursor))
        listed += FriendsRowKind(record) != FRIENDS_ROW_NOT_LISTED;
    return rows == listed;
}

} // namespace UiFriendsFuzz

using namespace UiFriendsFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&UiFriendsFuzz::s_scratch, "UiFriends", "Qv.dat"))
        abort();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    if (!PrefIsInitialized()) {
        ParamResetForTests();
        ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
        PrefInitialize();
    }
    FriendSetRequestObserver(Swallow);
    FriendsSetSessionSource(SessionUp);
    atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
    // The controls' art is looked up in it and not found.
    if (!FuzzArchiveDefaultOpen(&UiFriendsFuzz::s_scratch))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 16384)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    FriendStart();
    FriendsSetExpandedMask(0x1F);
    const uint32_t window = FrameCreate(0, 0, 13, FriendsProc, nullptr, nullptr);
    FrameMove(window, FrameVec2{0, 0}, FrameVec2{300, 400});
    size_t at = 0;
    FuzzFriendStep step;
    while (FuzzFriendNextStep(data, size, &at, &step)) {
        FuzzFriendOwnChanges(step);
        const uint8_t selector = step.selector, first = step.first;
        if (selector & 32) {
            const uint32_t g = selector & 64 ? 2 : 0;
            const int32_t code = g ? FRIENDS_GROUP_ITEM_ADD_IGNORED : FRIENDS_GROUP_ITEM_ADD_FRIEND;
            if (const uint32_t box = GroupItem(window, g, code); box && FrameIsEnabled(box)) {
                char16_t typed[8] = {};
                for (size_t i = 0; i < 7 && i < step.bytes; ++i)
                    typed[i] = (char16_t)(step.payload[i] ? step.payload[i] : u' ');
                CtlEditSetText(box, typed);
                FrameNotifyParent(box, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
            }
        }
        if (selector & 128)
            if (const uint32_t header = GroupItem(window, first % FRIENDS_GROUPS, FRIENDS_GROUP_ITEM_HEADER))
                FrameNotifyParent(header, 6, (void*)(uintptr_t)(first >> 7), nullptr);
        FuzzFriendPost(step);
        if (!FriendTableCheck() || !RowsAgree(window))
            __builtin_trap();
    }
    FrameDestroy(window);
    FriendStop();
    FuzzFramesEnd(&frames);
    return 0;
}
