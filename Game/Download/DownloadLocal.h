// DownloadLocal: the downloader's own pieces shared between its files: the download
// dialogs (a self-drawn 512 by 360 window made of a list of owner-drawn controls), the
// program's artwork, the wait the dialogs and the archive's retries share, the file
// client as the downloader calls it, and the progress tracker that the downloader and
// the start-up update's dialogs poll.
//
// A dialog is built from controls in list order (later ones paint over earlier
// ones); the controls are owned by the dialog and destroyed in reverse order when the
// dialog closes or its screen is rebuilt. Changing a control's data marks the dialog
// dirty; its idle call repaints it. Mouse and keyboard move the hover, the focus and
// the pressed state among the controls and run the dialog's command with the id of a
// control pressed and released. Only this module (and its tests) includes this header.
#pragma once

#include <cstdint>

#include "Base/Os/Posix/OsWindow.h"
#include "Game/Download/Download.h"
#include "Base/Rtl/Array.h"
#include "Game/Ui/Alert/Alert.h"

// An image of the program's artwork: DXT1 blocks (4 x 4 texels, rows of
// (width + 3) / 4 blocks) compressed with the program's compressor.
struct DownloadImage {
    uint32_t width, height;
    const uint8_t* data;
    uint32_t bytes;
    uint32_t expandedBytes;
};

// The artwork (DownloadArt.cpp).
extern const DownloadImage g_downloadHeader;
extern const DownloadImage g_downloadHeaderTrad; // traditional Chinese
extern const DownloadImage g_downloadFolder;     // 16 x 18
extern const DownloadImage g_downloadSmall;      // 80 x 64
constexpr unsigned DOWNLOAD_PATTERNS = 3;
// Background pattern n (0 to 2): its colours and their count.
const uint32_t* DownloadGetPattern(unsigned pattern, unsigned* count);
// The header image for the user's code-page group and language.
const DownloadImage* DownloadGetHeaderImage();

enum DownloadCtlKind : uint32_t {
    DOWNLOAD_CTL_PATTERN,
    DOWNLOAD_CTL_FILL,
    DOWNLOAD_CTL_FRAME,
    DOWNLOAD_CTL_IMAGE,
    DOWNLOAD_CTL_SHADE,
    DOWNLOAD_CTL_GLOW,
    DOWNLOAD_CTL_BAR,
    DOWNLOAD_CTL_PERCENT,
    DOWNLOAD_CTL_TEXT,
    DOWNLOAD_CTL_BUTTON,
    DOWNLOAD_CTL_LINK,
    DOWNLOAD_CTL_KINDS
};

class CDownloadDlg;

// A control. Its data (a copy the control owns) is the pattern's colours, the bar's
// value (a 32-bit word: 0 to 4,096, or 0 to 100 for the percent bar) or the text.
struct DownloadCtl : AlertCtl {
    ~DownloadCtl() override;
    void Paint(const AlertSurface& surface) override;

    CDownloadDlg* dlg = nullptr;
    uint32_t kind = DOWNLOAD_CTL_FILL;
    uint8_t* data = nullptr;
    uint32_t dataBytes = 0;
    int32_t width = 0, height = 0;
    uint32_t colour1 = 0, colour2 = 0, colour3 = 0;
    uint32_t style = 0;
    const DownloadImage* image = nullptr; // image kinds
    uint8_t* blocks = nullptr;            // the image expanded (null when it cannot be)
    const uint32_t* time = nullptr;       // the glow's clock
};

// The dialog base: the window ("Veldrun", 512 by 360) with its nine fonts.
class CDownloadDlg : public OsWindowOwner {
public:
    CDownloadDlg();
    ~CDownloadDlg() override;

    // The user asks the window to close: ignored unless a dialog answers it.
    virtual void CloseRequest() {}
    // A control with this id was pressed and released.
    virtual void Command(int32_t id) { (void)id; }
    // The start-up update's dialogs: the end of the dialog (delete: free it too), a
    // step of the file client's progress (false: stop), ready to install the program.
    virtual void Destroy(bool del) {
        if (del)
            delete this;
    }
    virtual bool Update(uint32_t clientState, const void* progress) {
        (void)clientState;
        (void)progress;
        return true;
    }
    virtual bool ReadyToInstall() { return false; }

    void OnIdle() override;
    void OnInput(const OsInputRecord& input) override;
    void OnPaint(uint8_t* pixels, unsigned width) override;
    bool OnClose() override;

    // Controls, added on top of the list.
    DownloadCtl* AddPattern(int32_t id, const AlertRect& rect, const uint32_t* colours, unsigned count);
    DownloadCtl* AddFill(int32_t id, const AlertRect& rect, uint32_t argb);
    DownloadCtl* AddFrame(int32_t id, const AlertRect& rect, uint32_t argb);
    DownloadCtl* AddImage(int32_t id, const AlertRect& rect, const DownloadImage* image);
    DownloadCtl* AddShadeImage(int32_t id, const AlertRect& rect, const DownloadImage* image);
    // An animated highlight over the pixels whose colour lies between the two keys.
    DownloadCtl* AddGlow(int32_t id, const AlertRect& rect, uint32_t highlight, uint32_t keyLow, uint32_t keyHigh,
                         const uint32_t* time);
    DownloadCtl* AddBar(int32_t id, const AlertRect& rect, uint32_t argb, uint32_t value);
    DownloadCtl* AddPercentBar(int32_t id, const AlertRect& rect, uint32_t frame, uint32_t text, uint32_t value);
    DownloadCtl* AddText(int32_t id, const AlertRect& rect, uint32_t argb, uint32_t style, const char* text);
    // extraFlags: ALERT_CTL_DEFAULT for the button Enter presses when none has the focus.
    DownloadCtl* AddButton(int32_t id, const AlertRect& rect, uint32_t face, uint32_t text, uint32_t style,
                           const char* label, uint32_t extraFlags = 0);
    DownloadCtl* AddLink(int32_t id, const AlertRect& rect, uint32_t normal, uint32_t hovered, uint32_t style,
                         const char* text);
    // The pattern over the whole window and the header image.
    void AddCommonLayout(unsigned pattern);
    // A message on the translucent red panel with its "OK" button (okId): the error
    // dialog's and the start-up failures' screens.
    void AddMessagePanel(int32_t textRight, const char* message, int32_t okId);

    // Replaces the data of the control with the id (a missing id is reported).
    void SetData(int32_t id, const void* data, uint32_t bytes);
    void SetText(int32_t id, const char* text);
    void SetValue(int32_t id, uint32_t value);
    DownloadCtl* FindCtl(int32_t id) const;
    // Destroys every control, the last first.
    void Clear();
    // Draws the window now.
    void Repaint();
    // Runs the window's messages until it is idle; false when the window is gone.
    bool Pump();
    bool IsOpen() { return OsWindowGetHandle(this) != 0; }

    unsigned Font(uint32_t style) const;
    const unsigned* Fonts() const { return m_fonts; }
    unsigned CtlCount() const { return m_ctls.Count(); }
    DownloadCtl* Ctl(unsigned index) const { return m_ctls[index]; }
    AlertCtl* const* Ctls() const { return (AlertCtl* const*)m_ctls.Data(); }

    bool m_dirty = true;
    int32_t m_state = 0;
    uint32_t m_lastValue = 0;  // progress dialogs: the value drawn last
    uint32_t m_lastDrawMs = 0; // and when

private:
    DownloadCtl* Add(uint32_t kind, int32_t id, const AlertRect& rect, uint32_t flags);
    // Texts, buttons and links: two colours, a style and a text.
    DownloadCtl* AddLabelled(uint32_t kind, int32_t id, const AlertRect& rect, uint32_t flags, uint32_t colour1,
                             uint32_t colour2, uint32_t style, const char* text);
    // Decoration shares id 0: controls being added get their data directly.
    void SetCtlData(DownloadCtl* ctl, const void* data, uint32_t bytes);
    void SetCtlText(DownloadCtl* ctl, const char* text);
    void SetCtlValue(DownloadCtl* ctl, uint32_t value);
    void Press(AlertCtl* ctl);
    void Activate(AlertCtl* ctl);

    TArray<DownloadCtl*> m_ctls;
    unsigned m_fonts[ALERT_FONTS] = {};
    bool m_idled = false;
};

// The install-choice dialog while DownloadRunSplash runs it, else null (tests).
const CDownloadDlg* DownloadSplashGetDialog();
// The start-up update's open dialog, else null (tests).
const CDownloadDlg* DownloadStartupGetDialog();
// The install dialog's connecting bar (0..4,096) after elapsedMs: it rises quickly at
// first and ever more slowly, so that a slow connection still shows movement.
uint32_t DownloadConnectingFraction(uint32_t elapsedMs);

// The error dialog: the message until "OK" is pressed or the window goes away.
void DownloadErrorDialog(const char* message);

// The archive's check and repair at opening: the repair dialog while done differs
// from total, its bar at done x 4,096 / total; gone once done equals total.
void DownloadRepairProgress(uint32_t done, uint32_t total);

// The waits of the dialogs and of the archive's retries (the sleep hook, when set).
void DownloadSleep(uint32_t ms);
// Ctrl+C while a dialog waits: the quit message of the dialogs' thread, or the quit the
// program's loop was asked for (the signal's own thread asks the loop).
bool DownloadQuitAsked();

// ---- the start-up update ----------------------------------------------------------------------
// Run by DownloadStart once the file client is started: whether the game may go on.
bool DownloadRunStartupUpdate(uint32_t installMode, uint32_t imageOnly, uint32_t installFromMedia,
                              uint32_t relaunchFlags);

// ---- the file client as the downloader calls it (Download.cpp) ------------------------------
const DownloadFileCliProcs& DownloadFileCli();
// The ids of a manifest (the manifest seam's, else the constant tables').
const uint32_t* DownloadManifestIds(unsigned manifest, unsigned* count);

// ---- progress tracking (DownloadTrack.cpp) ----------------------------------------------------
// Phases of the report.
enum : uint32_t {
    DOWNLOAD_PHASE_WAITING = 0, // connecting, or waiting for the request
    DOWNLOAD_PHASE_DOWNLOADING = 2,
    DOWNLOAD_PHASE_EXPANDING = 3, // "Decompressing"
    DOWNLOAD_PHASE_COMPLETE = 4,  // "Loading"
    DOWNLOAD_PHASE_FAILED = 5,
};
constexpr uint32_t DOWNLOAD_FRACTION_ONE = 4096;
struct DownloadTrackReport {
    uint32_t change;   // differs whenever anything shown would change
    uint32_t percent;  // 0..100
    uint32_t fraction; // 0..4096, never decreasing while tracking
    uint32_t phase;
    uint32_t bytes;         // received since tracking started
    uint32_t rate;          // bytes per second over the last samples
    int32_t filesRemaining; // -1 when unknown
};
// Starts tracking: the archive's automatic index write-back goes off (writing what is
// pending) until DownloadTrackEnd, the file client's counters are the new zero.
void DownloadTrackBegin(bool waitForRequest, bool loadingScreen);
void DownloadTrackEnd();
bool ITrackIsLoadingScreenActive();
// The request the tracker waited for was sent.
void DownloadTrackClearWaiting();
// The fraction (0..4096) for the file client's progress record.
uint32_t DownloadTrackEstimate(const FileCliProgress& progress);
// The report for the file client's overall state and progress record; while tracking,
// also writes the archive's pending index changes every 5 seconds.
void DownloadTrackGetReport(uint32_t state, const FileCliProgress& progress, DownloadTrackReport* report);
// Bytes received since tracking started (0 unless connected or done).
uint32_t DownloadTrackBytesSinceStart(uint32_t state, const FileCliProgress& progress);
// Forgets the tracker's state (tests).
void DownloadTrackReset();

// The update dialog's status and files-remaining texts for a report.
void DownloadStartupTexts(const DownloadTrackReport& report, char* status, unsigned statusBytes, char* files,
                          unsigned filesBytes);
