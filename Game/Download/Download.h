// Download: the downloader's services to the application core: enabling downloads,
// the start-up on the main thread (the data archive), the content download on the
// interactive context, the start-up splash and the shutdown.
//
// STAND-IN: until the downloader exists, DownloadStandIn.cpp serves these calls. The
// data archive is real: DownloadInitialize opens or creates "<prefix>.dat" in the
// program's folder (the archive repairs itself when damaged) and makes it the default
// archive, and DownloadShutdown closes it. Everything else is recorded and succeeds;
// the splash's answer is scripted by tests. The real module replaces
// DownloadStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

#include "Base/Rtl/File.h"

template <class T>
class TArray;

void DownloadSetEnabled(bool enabled);
// 0 when the program must not go on.
int DownloadInitialize();
int DownloadStart(uint32_t notInstalled, uint32_t imageFlag, uint32_t updateOrRepair, uint32_t zero, uint32_t fqdnFlag);
// The splash's result, closing it; 0 when none is open.
int DownloadCloseSplash();
// The start-up update dialog: 0 run the installed executable, 1 go on not installed,
// 2 uninstall, 3 stop.
int DownloadRunSplash(const char16_t* installPath, uint32_t uninstallFlag, uint32_t param);
void DownloadShutdown();

// ---- the data archive (DownloadArchive.cpp) -----------------------------------------------
constexpr unsigned DOWNLOAD_PATH_CHARS = 260;
// Adds a reference; with flag 1 opens "<prefix>.dat" beside the program (or creates
// it) when it is not open yet, up to 10 tries 500 ms apart. False when it could not
// be opened (the user was told, unless a user without rights failed the first try).
bool DownloadArchiveOpen(uint32_t flag);
// Drops a reference; the last one writes pending index changes back and closes.
void DownloadArchiveRelease();
// The file object behind the open archive.
void* DownloadArchiveGetInterface();
HArchive DownloadArchiveGet(); // null while closed
// The archive's automatic index write-back.
void DownloadArchiveSetWriteBack(bool enabled);
const char16_t* DownloadArchiveGetPath(); // of the last open
uint32_t DownloadArchiveGetLastError();   // of the last try (0 when it opened)

// ---- install from discs (DownloadMedia.cpp) --------------------------------------------------
// Copies the archives of the install discs into the data archive (open): false when
// the user cancelled, true when done or when the program was not installed from discs.
bool DownloadInstallFromMedia();
// What the install shows: its dialog, the percent bar, one pump of the window (false:
// the window is gone), and the prompt for a disc (false: cancel). The media install
// dialog serves it; tests script their own.
struct DownloadMediaUi {
    void (*open)();
    void (*setPercent)(uint32_t percent);
    bool (*pump)();
    bool (*askDisc)(uint32_t disc);
    void (*close)();
};
void DownloadSetMediaUi(const DownloadMediaUi* ui); // null: the dialogs

// ---- file expansion (DownloadBloat.cpp) ----------------------------------------------------
// The file client's archive writer hands every received file to the expansion, which
// sends it by file type to the texture, map or model code. The type comes from the
// chunk container's type or a four-byte magic; the file's bytes come from a server.
enum : uint32_t {
    DOWNLOAD_FILE_OTHER = 0,      // not expanded
    DOWNLOAD_FILE_KTEX = 1,       // "KTEX": the graphics core completes its mip levels
    DOWNLOAD_FILE_SERVER_MAP = 2, // container type 1: never meant for a client
    DOWNLOAD_FILE_MAP = 3,        // container type 3: the map world, on the game thread
    DOWNLOAD_FILE_MODEL = 4,      // container type 2: the model layer
    DOWNLOAD_FILE_MODEL5 = 5,     // container type 5: the model layer
    DOWNLOAD_FILE_KTTX = 6,       // "KTTX": the map-side texture expander
    DOWNLOAD_FILE_FINAL = 7,      // container type 8: already in final form
};
uint32_t DownloadGetFileType(uint32_t bytes, const void* data);
// 3 for a map file (its expansion needs the game's context and may wait), else 0.
uint32_t DownloadIsMap(uint32_t bytes, const void* data);
// Expands a received file: newData receives the expanded form when an expander makes
// one; with a context the work may span several calls (done when *context is 0 again).
void DownloadBloatFile(uint32_t fileId, uint32_t bytes, const void* data, bool* failed, TArray<uint8_t>* newData,
                       uintptr_t* context);
// Hands the expansion to the file client's archive writer.
void DownloadRegisterExpander();

// ---- stand-in seam (tests) --------------------------------------------------------------
struct DownloadStandInState {
    bool enabled;
    unsigned initializes;
    unsigned starts;
    bool started;
    unsigned shutdowns;
    unsigned splashRuns;
    uint32_t archiveError; // of the last open (0 when it opened)
    HArchive archive;      // the open data archive, or null
    char16_t archivePath[260];
};
const DownloadStandInState* DownloadStandInGetState();
// The archive's repair at opening as it was shown: the bar runs to 4,096.
struct DownloadRepairState {
    bool open;        // shown now
    unsigned shown;   // times it appeared
    uint32_t bar;     // the last value
    unsigned updates; // bar settings
    uint32_t window;  // the window model's id of its dialog (the last shown)
};
const DownloadRepairState* DownloadGetRepairState();
// The wait between opening tries and the dialogs' polls (null: the platform's sleep).
void DownloadSetSleepProc(void (*sleep)(uint32_t ms));
// Closes the archive and forgets every reference.
void DownloadArchiveResetForTests();
void DownloadStandInSetSplashAnswer(int answer); // DownloadRunSplash's result (default 1)
void DownloadStandInReset();                     // closes the archive
