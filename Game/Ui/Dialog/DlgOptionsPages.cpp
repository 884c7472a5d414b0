// DlgOptionsPages: which page procedure each tab of the options window shows. The
// table is the one place that names them, so a page built later replaces its row.
#include "Game/Ui/Dialog/DlgOptions.h"

namespace {

// The sound, key-binding and customisation pages are not built yet: their tabs show an
// empty page until their procedures take these rows.
int32_t EmptyPageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

const DlgOptionsPage s_pages[DLG_OPTIONS_TABS] = {
    {38697, DlgOptGeneralProc, true, true}, // general
    {38700, DlgOptGrProc, true, true},      // graphics
    {38701, EmptyPageProc, true, true},     // sound
    {38699, EmptyPageProc, false, false},   // key bindings
    {38698, EmptyPageProc, false, false},   // window customisation
};

} // namespace

const DlgOptionsPage* DlgOptionsGetPageTable() {
    return s_pages;
}
