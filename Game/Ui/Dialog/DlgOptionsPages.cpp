// DlgOptionsPages: which page procedure each tab of the options window shows. The
// table is the one place that names them, so a page built later replaces its row.
#include "Game/Ui/Dialog/DlgCustomize.h"
#include "Game/Ui/Dialog/DlgKey.h"
#include "Game/Ui/Dialog/DlgOptSound.h"
#include "Game/Ui/Dialog/DlgOptions.h"

namespace {

const DlgOptionsPage s_pages[DLG_OPTIONS_TABS] = {
    {38697, DlgOptGeneralProc, true, true}, // general
    {38700, DlgOptGrProc, true, true},      // graphics
    {38701, DlgOptSoundProc, true, true},   // sound
    {38699, DlgKeyProc, false, false},      // key bindings
    {38698, DlgCustomizeProc, false, false}, // window customisation
};

} // namespace

const DlgOptionsPage* DlgOptionsGetPageTable() {
    return s_pages;
}
