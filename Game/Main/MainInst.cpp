// MainInst: the install check of start-up and the installer's strings.
//
// The check decides whether this program goes on starting: a program that is not
// the installed one (and has no data archive of its own) hands over to the
// installed executable, installs itself as it or uninstalls, as the start-up update
// dialog answers. It never goes on for a user without rights where it would have
// to change the installation.
#include "Game/Main/Main.h"
#include "Game/Main/MainLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Game/Const/ConstText.h"
#include "Game/Download/Download.h"
#include "Game/Param/Param.h"

namespace {

constexpr unsigned MAIN_INSTALL_TEXT_FIRST = 27; // embedded texts 27..41
constexpr unsigned MAIN_INSTALL_TEXTS = 15;

// The program's Game Explorer GUID ({5A3D2F61-0C7E-4B58-9E21-6D4F8A0B7C13}), stored
// as the system lays a GUID out: three little-endian fields, then eight bytes.
const uint8_t kGameExplorerGuid[16] = {0x61, 0x2F, 0x3D, 0x5A, 0x7E, 0x0C, 0x58, 0x4B,
                                       0x9E, 0x21, 0x6D, 0x4F, 0x8A, 0x0B, 0x7C, 0x13};

enum : int {
    SPLASH_RUN_INSTALLED = 0,
    SPLASH_NOT_INSTALLED = 1,
    SPLASH_UNINSTALL = 2,
    SPLASH_CANCEL = 3,
};

bool s_installed;
MainProgramFileProc s_programFileProc;

void GetProgramFile(char16_t* dst, unsigned chars) {
    if (s_programFileProc)
        s_programFileProc(dst, chars);
    else
        PathGetProgramFile(dst, chars);
}

} // namespace

int MainInstCheck(int splashParam) {
    char16_t installPath[MAX_PATH];
    if (!InstallGetPath(MAX_PATH, installPath) || !installPath[0])
        return 1;
    uint32_t uninstall = ParamGetFlag(PARAM_FLAG_UNINSTALL);
    char16_t program[MAX_PATH];
    GetProgramFile(program, MAX_PATH);
    if (StrCmpI(PathGetExtension(program), u".exe") != 0)
        return 1;

    if (!uninstall) {
        char16_t folder[MAX_PATH];
        char16_t archive[MAX_PATH];
        PathGetDir(folder, program, MAX_PATH);
        PathJoin(archive, folder, PropGetProductPrefix(), MAX_PATH);
        PathSetExt(archive, archive, u".dat", MAX_PATH);
        if (StrCmpI(program, installPath) == 0 || PathFileExists(archive)) {
            s_installed = true;
            return 1;
        }
    }

    if (!InstallIsAdmin())
        return 0;
    int inst = DownloadRunSplash(installPath, uninstall, (uint32_t)splashParam);
    switch (inst) {
        case SPLASH_RUN_INSTALLED:
            if (!PathFileExists(installPath))
                return 1;
            OsPatchWriteAndRun(nullptr, 0, installPath, false);
            return 0;
        case SPLASH_NOT_INSTALLED:
            s_installed = false;
            return 1;
        case SPLASH_UNINSTALL:
            InstallUninstall();
            return 0;
        case SPLASH_CANCEL:
            return 0;
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'inst'");
            return 0;
    }
}

bool MainInstIsInstalled() {
    return s_installed;
}

void MainSetInstallStrings() {
    const char* strings[MAIN_INSTALL_TEXTS];
    for (unsigned i = 0; i < MAIN_INSTALL_TEXTS; ++i)
        strings[i] = ConstTxtEmbGet(MAIN_INSTALL_TEXT_FIRST + i);
    InstallSetRegistryFolder(strings, kGameExplorerGuid);
}

void MainInstSetProgramFileProc(MainProgramFileProc proc) {
    s_programFileProc = proc;
}

void MainInstResetForTests() {
    s_installed = false;
    s_programFileProc = nullptr;
}
