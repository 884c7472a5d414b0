// GmViewDialogsStandIn: STAND-IN for the floating dialog registry until its table lands
// (GmViewDialogs.cpp replaces this file whole): a row's window is the view's child of
// code row + 18, made with the seam table's child procedure and the create value, raised
// when shown again without one and destroyed when closed. No chrome, title, layout or
// remembered place.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Frame/Frame.h"
#include "Game/Ui/Game/GmViewSeams.h"

namespace {
constexpr uint32_t GM_DIALOG_ROWS = 57;
constexpr uint32_t GM_DIALOG_STYLES = 0x20;
} // namespace

uint32_t GmViewShowDialog(uint32_t view, uint32_t row, bool show, void* createValue) {
    ASSERTMSG(row < GM_DIALOG_ROWS, "dialog < arrsize(s_floatingDialogs)");
    if (row >= GM_DIALOG_ROWS)
        return 0;
    const int32_t code = (int32_t)row + GM_DIALOG_FIRST_CODE;
    uint32_t window = FrameGetChild(view, code);
    if (!show) {
        if (window)
            FrameDestroy(window);
        return 0;
    }
    if (window && !createValue) {
        FrameActivate(window);
        return window;
    }
    if (window)
        FrameDestroy(window);
    window = FrameCreate(view, GM_DIALOG_STYLES, code, GmViewGetSeams()->childProc(u"FloatingDialog", code),
                         createValue, nullptr);
    if (GmViewGetShowByte((uint32_t)code))
        FrameShow(window, 0);
    return window;
}

uint32_t GmViewToggleDialog(uint32_t view, uint32_t row, void* createValue) {
    const bool open = FrameGetChild(view, (int32_t)row + GM_DIALOG_FIRST_CODE) != 0;
    return GmViewShowDialog(view, row, !open, createValue);
}
