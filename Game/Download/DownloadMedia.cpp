// DownloadMedia: installing the data archive from discs.
//
// The installer records the media path ("CD"); beside it, "..\CDROM.ini" says which
// disc of the series this is, how many bytes its archive and the whole series hold,
// and which chapter the series installs. Every disc's archive (Qv.dat, Qv2.dat, ...)
// is copied into the local archive in turn; a missing disc, or one of another series,
// brings the prompt for the disc wanted until it is there or the user cancels. Only a
// finished install records its chapter.
//
// CDROM.ini is a file on the install media: its numbers are never trusted to an
// assertion. A series size of 0 or an empty disc archive shows no progress instead of
// dividing by zero, the percent is kept within 0..100 before it becomes an integer,
// a section start beyond the series is logged and the copy goes on, and a disc count
// the series never reaches ends the install at the last disc it names.
#include "Game/Download/Download.h"

#include "Game/Download/DownloadLocal.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"

#include <cmath>

namespace {

constexpr uint32_t REDRAW_MS = 500;

constexpr int32_t PERCENT_BAR_ID = 2;
constexpr int32_t PROMPT_OK_ID = 1;
constexpr uint32_t PROMPT_POLL_MS = 10;

// The media install dialog: the progress screen, and over its lower part the prompt
// for a disc, the one download dialog that answers a close request (as a retry).
class CMediaDlg : public CDownloadDlg {
public:
    CMediaDlg() { BuildInstallScreen(); }
    void BuildInstallScreen() {
        Clear();
        AddCommonLayout(0);
        AddText(0, {28, 234, 484, 254}, 0xFFE0E0E0, ALERT_TEXT_BOLD, "Installing data archive...");
        AddPercentBar(PERCENT_BAR_ID, {28, 254, 484, 278}, 0xFFE0E0E0, 0xFFFFFFFF, m_lastValue);
        AddText(0, {56, 310, 484, 350}, 0xFFE0E0E0, ALERT_TEXT_WRAP | ALERT_TEXT_BOLD,
                "Disable virus scanner if you experience installation issues.");
    }
    // True: look for the disc again; false: the window went away.
    bool AskDisc(uint32_t disc) {
        unsigned count = 0;
        const uint32_t* pattern = DownloadGetPattern(0, &count);
        AddPattern(0, {0, 230, 512, 360}, pattern, count);
        char text[64];
        StrPrintfAnsi(text, sizeof(text), "Please insert disc %u.", disc);
        AddText(0, {28, 250, 484, 300}, 0xFFE0E0E0, ALERT_TEXT_WRAP | ALERT_TEXT_ROW22, text);
        AddButton(PROMPT_OK_ID, {350, 308, 484, 332}, 0xFFD4D0C8, 0xFF000000, 0, "OK", ALERT_CTL_DEFAULT);
        Repaint();
        m_prompting = true;
        m_answered = false;
        // Without a user nobody can put a disc in: as if the window went away.
        bool alive = OsWindowUserPresent();
        while (alive && !m_answered && (alive = Pump()))
            DownloadSleep(PROMPT_POLL_MS);
        m_prompting = false;
        if (alive)
            BuildInstallScreen();
        return alive;
    }
    void SetPercent(uint32_t percent) {
        m_lastValue = percent;
        SetValue(PERCENT_BAR_ID, percent);
        Repaint();
    }
    void CloseRequest() override {
        if (m_prompting)
            m_answered = true;
    }
    void Command(int32_t id) override {
        if (m_prompting && id == PROMPT_OK_ID)
            m_answered = true;
    }

private:
    bool m_prompting = false, m_answered = false;
};
CMediaDlg* s_dlg;

void DlgOpen() {
    delete s_dlg;
    s_dlg = new CMediaDlg;
    s_dlg->Repaint();
}
void DlgPercent(uint32_t percent) {
    if (s_dlg)
        s_dlg->SetPercent(percent);
}
bool DlgPump() {
    return s_dlg && s_dlg->Pump();
}
bool DlgAskDisc(uint32_t disc) {
    return s_dlg && s_dlg->AskDisc(disc);
}
void DlgClose() {
    delete s_dlg;
    s_dlg = nullptr;
}
const DownloadMediaUi s_defaultUi = {DlgOpen, DlgPercent, DlgPump, DlgAskDisc, DlgClose};
const DownloadMediaUi* s_ui = &s_defaultUi;

struct CdromIni {
    uint32_t discBytes, seriesBytes, disc, discCount, chapter;
};

// "..\CDROM.ini" beside the media path; false when it cannot be read.
bool ReadCdromIni(const char16_t* media, CdromIni* ini) {
    char16_t path[DOWNLOAD_PATH_CHARS];
    PathJoin(path, media, u"..\\CDROM.ini", DOWNLOAD_PATH_CHARS);
    HProfile profile = ProfileCreate();
    const bool read = ProfileAddFile(profile, path);
    if (read) {
        ini->discBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 0);
        ini->seriesBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 1);
        ini->disc = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 0);
        ini->discCount = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 1);
        ini->chapter = ProfileGetUnsigned(profile, u"CDROM", u"Chapter", 0, 0);
    }
    HandleClose(profile);
    return read;
}

struct CopyProgress {
    uint32_t discBytes, seriesBytes;
    uint64_t sectionStart;
    uint32_t* lastDrawn; // the install screen's last drawing
};

bool CopyProgressProc(void* param, uint64_t done, uint64_t total) {
    CopyProgress* progress = (CopyProgress*)param;
    const uint32_t now = ExeTimeGetMs();
    if (now - *progress->lastDrawn > REDRAW_MS) {
        // Nothing to show for an empty archive or a series of no size.
        if (total && progress->seriesBytes) {
            const float series = (float)progress->seriesBytes;
            float percent = ((float)done / (float)total * (float)progress->discBytes / series +
                             (float)progress->sectionStart / series) *
                            100.0f;
            if (!std::isnan(percent)) {
                percent = percent < 0.0f ? 0.0f : percent > 100.0f ? 100.0f : percent;
                s_ui->setPercent((uint32_t)percent);
            }
        }
        *progress->lastDrawn = now;
    }
    return s_ui->pump();
}

} // namespace

void DownloadSetMediaUi(const DownloadMediaUi* ui) {
    s_ui = ui ? ui : &s_defaultUi;
}

bool DownloadInstallFromMedia() {
    char16_t media[DOWNLOAD_PATH_CHARS];
    if (!InstallGetCd(media, DOWNLOAD_PATH_CHARS) || !media[0])
        return true;
    s_ui->open();
    uint32_t lastDrawn = ExeTimeGetMs();
    bool first = true, cancelled = false;
    uint32_t seriesBytes = 0, discCount = 0, firstChapter = 0;
    uint64_t sectionStart = 0;
    for (uint32_t n = 1; !cancelled; ++n) {
        CdromIni ini = {};
        // The right disc of the right series, or a cancel.
        for (;;) {
            if (ReadCdromIni(media, &ini)) {
                if (first) {
                    seriesBytes = ini.seriesBytes;
                    discCount = ini.discCount;
                    firstChapter = ini.chapter;
                    first = false;
                }
                if (ini.disc == n && ini.chapter == firstChapter)
                    break;
            }
            if (!s_ui->askDisc(n)) {
                cancelled = true;
                break;
            }
        }
        if (cancelled)
            break;
        char16_t name[32];
        if (n == 1)
            StrPrintf(name, 32, u"%s.dat", PropGetProductPrefix());
        else
            StrPrintf(name, 32, u"%s%u.dat", PropGetProductPrefix(), n);
        char16_t path[DOWNLOAD_PATH_CHARS];
        PathJoin(path, media, name, DOWNLOAD_PATH_CHARS);
        ExeArchiveMgr* disc = nullptr;
        while (!disc) {
            uint32_t error = 0;
            disc = ExeFileArchiveOpen(path, EXE_FILE_OPEN_READ_ONLY, &error, nullptr);
            if (!disc && !s_ui->askDisc(n)) {
                cancelled = true;
                break;
            }
        }
        if (cancelled)
            break;
        if (sectionStart >= seriesBytes)
            LogMsgAnsi(LOG_ERROR, "Download: CDROM.ini of disc %u puts its section at %llu of a series of %u bytes", n,
                       (unsigned long long)sectionStart, seriesBytes);
        TArray<ExeArchiveListRecord> files;
        ExeFileListFiles(disc, &files);
        CopyProgress progress = {ini.discBytes, seriesBytes, sectionStart, &lastDrawn};
        bool copyCancelled = false;
        if (files.Count()) // an empty disc archive has nothing to copy
            ExeFileCopy(disc, (ExeArchiveMgr*)DownloadArchiveGetInterface(), &files, CopyProgressProc, &progress,
                        &copyCancelled);
        ExeFileArchiveRelease(disc);
        if (copyCancelled) {
            cancelled = true;
            break;
        }
        if (n >= discCount)
            break;
        sectionStart += ini.discBytes;
    }
    if (!cancelled)
        InstallSetChapter((int)firstChapter);
    s_ui->close();
    return !cancelled;
}
