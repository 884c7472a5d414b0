// DlgCustomize: the window customisation page (see DlgCustomize.h).
//
// The page takes the window records once, when it opens; undo gives them back and
// defaults resets them, both from the last window to the first. It follows every window
// preference change so its buttons show whether there is anything to undo or reset.
#include "Game/Ui/Dialog/DlgCustomize.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlPlace.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

#include <vector>

namespace {

constexpr uint32_t STR_DEFAULTS = 41930, STR_UNDO = 41982, STR_TEXT = 758, STR_NOTE = 760, STR_HEADER = 38704;
constexpr uint32_t STR_LITERAL = 8;
constexpr uint32_t TEXT_STYLE_HEADER = 8;
constexpr float BUTTON_WIDTH = 140;
constexpr uint32_t CHECK_STYLES = 0x8300;

// One window as it stood when the page opened. Undo writes record back through pref, so record
// must stay unchanged for the life of the page.
struct SavedWindow {
    int32_t code;
    uint32_t pref;
    PrefWindow record;
};

// The page's state, kept on the heap through the frame's param slot: DlgCustomizeCreate stores it
// there, and the destroy message clears the slot and deletes it.
struct Customize {
    uint32_t frameId = 0;
    int32_t firstFreeCode = 0;
    std::vector<SavedWindow> saved;
};

// Null when the frame has no param slot, before creation has filled it and after destruction has
// cleared it; DlgCustomizeProc then leaves the message to the default handler.
Customize* Get(const FrameMsgHdr* hdr) {
    return hdr->param ? (Customize*)*hdr->param : nullptr;
}

uint32_t Child(uint32_t page, int32_t code) {
    return FrameGetChild(page, code);
}

void Enable(uint32_t page, int32_t code, bool on) {
    if (const uint32_t child = Child(page, code))
        FrameEnable(child, on ? 1 : 0);
}

// False for an empty list, which leaves the defaults button disabled when there are no windows.
bool AnyNotDefault(const Customize& c) {
    for (const SavedWindow& w : c.saved)
        if (!PrefIsWindowDefault(w.pref))
            return true;
    return false;
}

// Compares the present records with the saved ones instead of remembering that something changed,
// so a window put back exactly where it was disables undo again.
bool AnyChanged(const Customize& c) {
    for (const SavedWindow& w : c.saved) {
        PrefWindow now;
        PrefGetWindow(w.pref, &now);
        if (!PrefWindowEqual(&now, &w.record))
            return true;
    }
    return false;
}

void DlgCustomizeCreate(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return;
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    // Stops here even if the assertion lets execution go on: a second creation would overwrite the
    // pointer and leak the first state.
    if (*hdr->param)
        return;
    Customize* c = new Customize;
    *hdr->param = c;
    const uint32_t page = hdr->frameId;
    c->frameId = page;

    // Zeroed first, so that count stays 0 and the page opens with an empty list when nobody
    // answers the broadcast.
    UiFloatingWindows windows = {};
    FrameBroadcastMessage(UI_MSG_QUERY_FLOATING_WINDOWS, &windows, nullptr);
    // The loops below and the list index these arrays up to count, so an answer without one of
    // them is treated as having no windows.
    if (!windows.childCodes || !windows.prefs || !windows.flags)
        windows.count = 0;
    c->firstFreeCode = windows.firstFreeCode;

    FrameCreate(page, 0x20100, DLG_CUSTOMIZE_DEFAULTS, UiCtlBtnProc, (void*)TextMakeCoded(STR_DEFAULTS), nullptr);
    FrameCreate(page, 0x20100, DLG_CUSTOMIZE_UNDO, UiCtlBtnProc, (void*)TextMakeCoded(STR_UNDO), nullptr);
    // The saved records are taken during this same creation, so at first nothing differs from
    // them.
    Enable(page, DLG_CUSTOMIZE_UNDO, false);
    FrameCreate(page, 0, DLG_CUSTOMIZE_TEXT, CtlTextProc, (void*)TextMakeCoded(STR_TEXT), nullptr);
    FrameCreate(page, 0, DLG_CUSTOMIZE_NOTE, CtlTextProc, (void*)TextMakeCoded(STR_NOTE), nullptr);
    const uint32_t header =
        FrameCreate(page, 0, DLG_CUSTOMIZE_HEADER, CtlTextProc, (void*)TextMakeCoded(STR_HEADER), nullptr);
    FrameSetTextStyle(header, TEXT_STYLE_HEADER);
    // The list receives the address of the local windows, which is gone when this function
    // returns. ListCreate therefore reads it during the create message and keeps no pointer to it.
    const CtlViewFrameRecord content = {0, DlgCustomizeListProc, &windows};
    const uint32_t view = FrameCreate(page, 0x20000, DLG_CUSTOMIZE_VIEW, UiCtlViewProc, (void*)&content, nullptr);
    FrameSubclass(view, UiCtlBorderProc, 0);

    // The records are read before the placement frames exist, so undo leads back to the state
    // before any of them could be used.
    for (uint32_t i = 0; i < windows.count; ++i) {
        SavedWindow w = {windows.childCodes[i], windows.prefs[i], {}};
        PrefGetWindow(w.pref, &w.record);
        c->saved.push_back(w);
    }
    // Window i gets child code firstFreeCode + i under the game view: with a first free code of
    // 40, three windows get 40, 41 and 42. Without a game view there is no parent, and the loop
    // makes nothing.
    for (uint32_t i = 0; i < windows.count && windows.gameView; ++i) {
        const UiCtlPlaceCreate create = {windows.childCodes[i], windows.prefs[i]};
        FrameCreate(windows.gameView, FRAME_STYLE_HIDDEN, c->firstFreeCode + (int32_t)i, UiCtlPlaceProc, (void*)&create,
                    nullptr);
    }
    // Has to follow the loop that fills saved, because AnyNotDefault looks only at the windows in
    // it.
    Enable(page, DLG_CUSTOMIZE_DEFAULTS, AnyNotDefault(*c));
    FrameSubscribe(page, UI_MSG_PREF_WINDOW);
}

void OnNotify(Customize& c, const FrameMsgNotify* n) {
    if (n->notifyId != 6)
        return;
    if (n->childCode == DLG_CUSTOMIZE_DEFAULTS) {
        // The index is unsigned, so it is tested before it is lowered: three windows are visited
        // as 2, 1, 0, and an empty list ends at once instead of wrapping. Change messages that
        // arrive meanwhile do no harm to the loop, since OnPrefWindow only reads saved.
        for (size_t i = c.saved.size(); i-- > 0;)
            PrefResetWindow(c.saved[i].pref);
        // Only the pressed button is disabled here; the other one gets its state from OnPrefWindow
        // as the preferences change.
        Enable(c.frameId, DLG_CUSTOMIZE_DEFAULTS, false);
    } else if (n->childCode == DLG_CUSTOMIZE_UNDO) {
        for (size_t i = c.saved.size(); i-- > 0;)
            PrefSetWindow(c.saved[i].pref, &c.saved[i].record);
        Enable(c.frameId, DLG_CUSTOMIZE_UNDO, false);
    }
}

// Preferences that the page did not save are ignored. One match is enough, because both button
// tests go through the whole list themselves.
void OnPrefWindow(Customize& c, const PrefUiWindowMsg* changed) {
    if (!changed)
        return;
    for (const SavedWindow& w : c.saved) {
        if (w.pref == changed->pref) {
            Enable(c.frameId, DLG_CUSTOMIZE_DEFAULTS, AnyNotDefault(c));
            Enable(c.frameId, DLG_CUSTOMIZE_UNDO, AnyChanged(c));
            return;
        }
    }
}

// A missing frame measures 0 by 0, which lets the layout pass over it without a separate case.
FrameVec2 Fit(uint32_t frame, float width) {
    return frame ? FrameCalcFitDims(frame, FrameVec2{width, 0}) : FrameVec2{0, 0};
}

// The header on top, the two texts below it, the buttons side by side, the list in the
// rest; half a font height between them.
void DlgCustomizeLayout(uint32_t page, float width, float height) {
    const float font = FrameGetFontHeight(page) > 0 ? FrameGetFontHeight(page) : 16;
    const float gap = font / 2;
    // Positions count upwards from the bottom edge, and top is the upper edge of the space still
    // free. With height 400, a gap of 8 and a header 20 high, the header goes to y 380 and top
    // becomes 372.
    float top = height;
    for (int32_t code : {DLG_CUSTOMIZE_HEADER, DLG_CUSTOMIZE_TEXT, DLG_CUSTOMIZE_NOTE}) {
        const uint32_t child = Child(page, code);
        const float h = Fit(child, width).y;
        // A text that is missing or has no height takes neither room nor a gap.
        if (child && h > 0) {
            FrameMove(child, FrameVec2{0, top - h}, FrameVec2{width, h});
            top -= h + gap;
        }
    }
    float rowH = 0;
    float x = 0;
    for (int32_t code : {DLG_CUSTOMIZE_DEFAULTS, DLG_CUSTOMIZE_UNDO}) {
        const uint32_t button = Child(page, code);
        const float h = Fit(button, BUTTON_WIDTH).y;
        // The row is as high as its taller button, and top is lowered once for both after the
        // loop. Both buttons hang from the same top edge.
        rowH = h > rowH ? h : rowH;
        if (button && h > 0)
            FrameMove(button, FrameVec2{x, top - h}, FrameVec2{BUTTON_WIDTH, h});
        // Advances even when a button was not placed, so the second one keeps its column: with a
        // gap of 8 it starts at x 148.
        x += BUTTON_WIDTH + gap;
    }
    top -= rowH + gap;
    // The view takes what is left down to the bottom edge. Its height is held at 1 or more, since
    // on a low page top can fall to zero or below.
    if (const uint32_t view = Child(page, DLG_CUSTOMIZE_VIEW))
        FrameMove(view, FrameVec2{0, 0}, FrameVec2{width, top > 1 ? top : 1});
}

// ---- the list of windows ----

void ListCreate(uint32_t list, const UiFloatingWindows* windows) {
    if (!windows || !windows->childCodes || !windows->flags || !windows->prefs)
        return;
    for (uint32_t i = 0; i < windows->count; ++i) {
        const uint32_t window = windows->gameView ? FrameGetChild(windows->gameView, windows->childCodes[i]) : 0;
        // A window that is absent from the game view or flagged as not listed gets no check box,
        // but defaults and undo still cover it because the page saves every window of the answer.
        if (!window || (windows->flags[i] & UI_FLOATING_NOT_LISTED))
            continue;
        const char16_t* label = TextMakeCodedParams(STR_LITERAL, {TextParamText(PARAM_STR1, FrameGetTitle(window))});
        // The window's preference serves as the child code, so the notify and preference handlers
        // get from box to window and back without a table.
        const uint32_t box =
            FrameCreate(list, CHECK_STYLES, (int32_t)windows->prefs[i], UiCtlBtnProc, (void*)label, nullptr);
        FrameSendMessage(box, 71, (void*)(uintptr_t)PrefGetWindowVisible(windows->prefs[i]), nullptr);
    }
    FrameSubscribe(list, UI_MSG_PREF_WINDOW);
}

// The next box is looked up from the current one, so visit must not destroy the box it is given.
template <class Visit>
void EachBox(uint32_t list, Visit visit) {
    for (uint32_t box = FrameGetRelative(list, FRAME_REL_FIRST, 0); box;
         box = FrameGetRelative(list, FRAME_REL_NEXT, box))
        visit(box);
}

// Stacks the boxes from the top down: three boxes 18 high in a height of 54 land at y 36, 18 and
// 0. It uses the same Fit call as ListMeasure, so the stack is as high as the measured size.
void ListLayout(uint32_t list, float width, float height) {
    float top = height;
    EachBox(list, [&](uint32_t box) {
        const FrameVec2 fit = Fit(box, 0);
        FrameMove(box, FrameVec2{0, top - fit.y}, FrameVec2{fit.x > 0 ? fit.x : 1, fit.y > 0 ? fit.y : 1});
        top -= fit.y;
    });
}

// The widest box by the sum of the heights: boxes of 80 x 18 and 120 x 18 give 120 x 36. An empty
// list gives 0 x 0.
FrameVec2 ListMeasure(uint32_t list) {
    FrameVec2 size = {0, 0};
    EachBox(list, [&](uint32_t box) {
        const FrameVec2 fit = Fit(box, 0);
        size.x = fit.x > size.x ? fit.x : size.x;
        size.y += fit.y;
    });
    return size;
}

} // namespace

int32_t DlgCustomizeListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t list = hdr->frameId;
    if (!list)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The message points to the create parameter, which is itself a pointer to the
            // windows, hence the double indirection.
            ListCreate(list, msg ? *(const UiFloatingWindows* const*)msg : nullptr);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Checking (7) shows the window and unchecking (8) hides it. Only the preference is
            // written; the box's code is the preference to write.
            if (n && (n->notifyId == 7 || n->notifyId == 8)) {
                PrefSetWindowVisible((uint32_t)n->childCode, n->notifyId == 7 ? 1 : 0);
                return 1;
            }
            break;
        }
        case UI_MSG_PREF_WINDOW: {
            const PrefUiWindowMsg* changed = (const PrefUiWindowMsg*)msg;
            // Keeps the boxes right when the change came from elsewhere, such as defaults or undo.
            // Bit 0 of the flags is the visible state, and a window without a box is passed over.
            if (changed && changed->window)
                if (const uint32_t box = FrameGetChild(list, (int32_t)changed->pref))
                    FrameSendMessage(box, 71, (void*)(uintptr_t)(changed->window->flags & 1), nullptr);
            return 1;
        }
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                ListLayout(list, size->width, size->height);
            break;
        case FRAME_MSG_CALC_SIZE: {
            // The default handler runs first so that the list's own measure is the answer that
            // remains.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            FrameMsgCalcSize* calc = (FrameMsgCalcSize*)msg;
            if (calc && calc->answer)
                *calc->answer = ListMeasure(list);
            return answer;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t DlgCustomizeProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t page = hdr->frameId;
    if (!page)
        return 0;
    // Handled before the state is fetched, because this message is what creates the state.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        DlgCustomizeCreate(hdr);
        return FrameDefProc(hdr, msg, result);
    }
    Customize* c = Get(hdr);
    if (!c)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The broadcast goes out while the state still exists. The slot is cleared before the
            // delete, so Get can never return a freed pointer.
            FrameBroadcastMessage(UI_MSG_CUSTOMIZE_CLOSED, nullptr, nullptr);
            *hdr->param = nullptr;
            delete c;
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                OnNotify(*c, (const FrameMsgNotify*)msg);
            return 1;
        case UI_MSG_PREF_WINDOW:
            OnPrefWindow(*c, (const PrefUiWindowMsg*)msg);
            return 1;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg; size && size->width > 0 && size->height > 0)
                DlgCustomizeLayout(page, size->width, size->height);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Walks from the page to the view, its clip frame and the clip's child 0; the result is 0 as soon
// as one step is missing.
uint32_t DlgCustomizeGetList(uint32_t page) {
    const uint32_t view = FrameGetChild(page, DLG_CUSTOMIZE_VIEW);
    const uint32_t clip = view ? FrameGetChild(view, CTL_VIEW_CHILD_CLIP) : 0;
    return clip ? FrameGetChild(clip, 0) : 0;
}
