// DownloadSplash: the install-choice dialog, shown when the program runs outside the
// folder it is installed in: run (or patch) the installed copy, reinstall here, or
// uninstall. It lives for one call and answers 3 whenever nothing was chosen.
#include "Game/Download/Download.h"

#include "Game/Download/DownloadLocal.h"

#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t SPLASH_POLL_MS = 10;
constexpr int32_t SPLASH_OPEN = -1;
constexpr int32_t SPLASH_CLOSED = 3;

constexpr uint32_t TEXT_COLOUR = 0xFFE0E0E0;
constexpr uint32_t PATH_COLOUR = 0xFF000000;
constexpr uint32_t CAFE_COLOUR = 0xFFCF0000;
constexpr uint32_t LINK_COLOUR = 0xFFE0E0E0;
constexpr uint32_t LINK_HOVER_COLOUR = 0xFFFFFFFF;

constexpr int32_t LINK_RUN = 1;
constexpr int32_t LINK_REINSTALL = 2;
constexpr int32_t LINK_UNINSTALL = 3;

class CSplashDlg : public CDownloadDlg {
public:
    CSplashDlg() { m_state = SPLASH_OPEN; }
    // Link n answers n - 1.
    void Command(int32_t id) override {
        if (m_state == SPLASH_OPEN && id >= LINK_RUN && id <= LINK_UNINSTALL)
            m_state = id - 1;
    }
    void CloseRequest() override { m_state = SPLASH_CLOSED; }
};

CSplashDlg* s_splash; // the open dialog (tests look at its controls)

} // namespace

const CDownloadDlg* DownloadSplashGetDialog() {
    return s_splash;
}

int DownloadRunSplash(const char16_t* installPath, uint32_t uninstallOnly, uint32_t patchMode) {
    CSplashDlg dlg;
    s_splash = &dlg;
    struct Forget {
        ~Forget() { s_splash = nullptr; }
    } forget;
    dlg.AddCommonLayout(0);
    dlg.AddText(0, {54, 180, 466, 204}, TEXT_COLOUR, ALERT_TEXT_ROW18,
                "Veldrun is currently installed at this location:");
    char16_t shown[OS_PATH_SHOWN_CHARS];
    OsPathForMessage(installPath ? installPath : u"", shown, OS_PATH_SHOWN_CHARS);
    char path[OS_PATH_SHOWN_CHARS * 3];
    StrToUtf8(path, shown, sizeof(path));
    dlg.AddFill(0, {54, 204, 466, 228}, 0xFFFFFFFF);
    dlg.AddFrame(0, {54, 204, 466, 228}, 0xFF000000);
    dlg.AddImage(0, {58, 207, 74, 225}, &g_downloadFolder);
    dlg.AddText(0, {78, 207, 462, 225}, PATH_COLOUR, 0, path);
    if (uninstallOnly) {
        dlg.AddText(0, {54, 264, 466, 288}, TEXT_COLOUR, 0, "What would you like to do?");
    } else {
        dlg.AddLink(LINK_RUN, {54, 240, 466, 264}, LINK_COLOUR, LINK_HOVER_COLOUR, 0,
                    patchMode ? "> Patch Veldrun" : "> Run Veldrun from its current location");
        if (patchMode)
            dlg.AddText(0, {54, 264, 466, 288}, CAFE_COLOUR, 0, "Internet Cafe Setup");
        else
            dlg.AddText(0, {54, 264, 466, 288}, TEXT_COLOUR, 0, "What would you like to do?");
    }
    dlg.AddLink(LINK_REINSTALL, {54, 288, 466, 312}, LINK_COLOUR, LINK_HOVER_COLOUR, 0,
                "> Reinstall Veldrun to its current location");
    dlg.AddLink(LINK_UNINSTALL, {54, 312, 466, 336}, LINK_COLOUR, LINK_HOVER_COLOUR, 0, "> Uninstall Veldrun");
    dlg.Repaint();
    // Nobody could ever choose: as if the window were closed.
    if (!OsWindowUserPresent()) {
        char told[sizeof(path) + 64];
        StrPrintfAnsi(told, sizeof(told), "Veldrun is currently installed at this location:\n%s", path);
        OsWindowTellUnattended("Veldrun", told);
        return SPLASH_CLOSED;
    }
    while (dlg.m_state == SPLASH_OPEN) {
        // The window taken away or the quit message (Ctrl+C): nothing was chosen.
        if (DownloadQuitAsked() || !dlg.Pump())
            return SPLASH_CLOSED;
        if (dlg.m_state != SPLASH_OPEN)
            break;
        DownloadSleep(SPLASH_POLL_MS);
    }
    return dlg.m_state;
}
