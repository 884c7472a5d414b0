// Download: the downloader, the game's only front to the file-server client.
//
// Game code asks for lists of archive file ids with a few flags and polls progress;
// the downloader picks each request's file-client priority, keeps cancelable requests
// so that they can be cancelled, held back while paused and sent again, merges the
// requests of one frame into one file-client task while a batching mode is on, and
// runs its callers' completion procedures from those polls once everything requested
// is downloaded (or the file client is idle, files expanded). It also owns the start
// road of content: DownloadInitialize on the main thread before any event context
// (the self-patch relay, the single-instance check, the data archive), DownloadStart
// when the main context is created, DownloadShutdown after the event loop.
//
// All state is module-wide and used from one thread at a time: the main thread before
// and after the event loop, the interactive context's thread in between. The file
// client's completions are observed only by polling, never by callbacks.
//
// DownloadStart runs the start-up update: without a file server the program stops on
// its failure screen. Tests whose downloader starts without one turn it off.
#pragma once

#include <cstdint>

#include "Base/Rtl/File.h"

template <class T>
class TArray;
struct FileCliProgress;

// Download flags of a request.
enum : uint32_t {
    DOWNLOAD_FLAG_CANCELABLE = 0x1,           // kept; cancelable, held back while paused
    DOWNLOAD_FLAG_TRACKED = 0x2,              // once sent, the tracker stops waiting for it
    DOWNLOAD_FLAG_NO_DEPENDENCIES = 0x4,      // only the named files
    DOWNLOAD_FLAG_LOW_PRIORITY = 0x8,         // priority 0; cancelable requests only, no loading screen
    DOWNLOAD_FLAG_HIGH_PRIORITY = 0x10,       // priority 2 (wins over low)
    DOWNLOAD_FLAG_ALL_FILES = 0x20,           // the whole dependency list
    DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000, // kept in the extra list (background manifests)
};
constexpr uint32_t DOWNLOAD_MODES = 5; // 0 sends at once, 1 to 4 batch

// ---- start and stop ------------------------------------------------------------------------
void DownloadSetEnabled(bool enabled); // disabling forgets kept requests (their tasks go on)
bool DownloadIsEnabled();
// Main thread, before any event context. False when the program must not go on: this
// process was a patch copy that handed over, another copy runs (brought forward), the
// single-instance check failed (the user is told), or the archive cannot be opened.
bool DownloadInitialize();
// The main context's create handler: starts the file client and runs the start-up
// update; false when the game must not go on. True at once when downloading is off.
bool DownloadStart(uint32_t installMode, uint32_t imageOnly, uint32_t installFromMedia, uint32_t relaunchFlags,
                   uint32_t hostNameFlags);
// True once the start-up update wrote and started a new executable: DownloadStart
// returned false because this process hands over, which is a normal end.
bool DownloadHandedOver();
// True once an image run (-image) has every file of the content: DownloadStart returned
// false because the run has done what it was started for, which is a normal end.
bool DownloadImageComplete();
// Closes the start-up update's dialog when one is open.
void DownloadCloseDialog();
// The install-choice dialog, modal: 0 run the installed copy (or patch it), 1 reinstall,
// 2 uninstall, 3 closed (also the window taken away, the quit message, or no user).
int DownloadRunSplash(const char16_t* installPath, uint32_t uninstallOnly, uint32_t patchMode);
// After the event loop: the dialog, the file client, the archive and every record go.
void DownloadShutdown();

// ---- requests and completion (interactive context) -------------------------------------------
// Once a frame: flushes the batch, then runs the file client's archive work.
void DownloadUpdate();
// The file client's archive work alone (loading screens).
void DownloadProcessArchive();
// Queues count archive base ids. The file-client task when sent at once (-1 for a
// cancelable request held back by a pause); otherwise the result means nothing.
int32_t DownloadRequestFiles(uint32_t count, const uint32_t* fileIds, uint32_t flags);
typedef int (*DownloadDoneProc)();
// Runs proc now when nothing is outstanding (its result), else keeps it once in the
// idle set (whenIdle) or the downloaded set and returns 0.
int DownloadCallWhenDone(DownloadDoneProc proc, bool whenIdle);
void DownloadCancelCallWhenDone(DownloadDoneProc proc); // from both sets
void DownloadCancelAll();                               // every kept request
void DownloadStartManifests();                          // background download of manifests 1 and 2
void DownloadRequestLoadingManifest();                  // manifest 1 instead, as a plain request
void DownloadSetPaused(bool paused);                    // holds back or resends the cancelable requests
void DownloadSetMode(uint32_t mode);                    // 0 to 4
bool DownloadIsBusy();
// Bytes received since tracking started (0 unless connected or done); runs the
// completion step.
void DownloadGetProgress(uint32_t* bytes);
// The tracker's report for loading screens; runs the completion step.
void DownloadGetLoadingProgress(uint32_t* change, uint32_t* percent, uint32_t* fraction, uint32_t* phase,
                                uint32_t* bytes, uint32_t* rate, int32_t* filesRemaining);
void DownloadTrackStart(bool waitForRequest, bool loadingScreen);
void DownloadTrackStop();
bool DownloadIsLoadingScreenActive();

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

// ---- seams (tests) ---------------------------------------------------------------------------
// The file client as the downloader calls it (null: the real one).
struct DownloadFileCliProcs {
    void (*start)(HArchive archive, uint32_t hostNameFlags);
    void (*shutdown)();
    uint32_t (*requestFiles)(const uint32_t* baseIds, uint32_t count, uint32_t requestWord);
    void (*cancelTask)(uint32_t sequence);
    uint32_t (*getTaskState)(uint32_t sequence);
    uint32_t (*getProgress)(FileCliProgress* progress);
    bool (*archiveUpdate)();
    void (*setMode)(uint32_t mode);
    uint32_t (*getProgramFileId)(uint32_t* fileId); // the state; the id once done
    uint32_t (*requestProgramFile)();
};
void DownloadSetFileCliProcs(const DownloadFileCliProcs* procs);
// The manifests' ids (null: the constant tables').
typedef const uint32_t* (*DownloadManifestProc)(unsigned manifest, unsigned* count);
void DownloadSetManifestProc(DownloadManifestProc proc);
// The self-patch step of DownloadInitialize (null: the platform's OsPatchApply; 0 means
// this process was a patch copy that handed over).
void DownloadSetPatchApplyProc(int (*proc)());
// The single-instance check of DownloadInitialize (null: the platform's
// OsCheckSingleInstance). The instance lock it takes is kept for the rest of the
// process, so tests take it for real only in processes of their own.
typedef int (*DownloadInstanceCheckProc)(const char16_t* title, bool* timedOut);
void DownloadSetInstanceCheckProc(DownloadInstanceCheckProc proc);
// What the downloader holds.
struct DownloadTestState {
    unsigned starts, shutdowns; // DownloadStart and DownloadShutdown calls
    bool fileClientStarted;
    bool paused;
    uint32_t mode;
    unsigned pendingIds; // in the batch
    uint32_t pendingFlags;
    unsigned cancelable, extra;      // records in the two lists
    unsigned downloadedSet, idleSet; // procedures waiting
};
void DownloadGetTestState(DownloadTestState* state);
// The task ids of the records of one list (extra: the extra list), in list order.
void DownloadGetRecordTasks(bool extra, TArray<int32_t>* tasks);
// Forgets every record, procedure and seam and the tracker's state (no file-client call);
// the start-up update is off afterwards.
void DownloadResetForTests();

// The start-up update's calls into the platform (null entries: the platform's own):
// the rights, the program's own path (the replacement probe opens it with ".tmp" and
// ".000"), the self-patch (writes the image at or beside the target and starts it;
// true when started), the install actions (true when installed and started), and
// the executable's own file id (0: the constant tables').
struct DownloadStartupProcs {
    bool (*isAdmin)();
    void (*getProgramFile)(char16_t* dst, unsigned chars);
    bool (*selfPatch)(const void* image, unsigned bytes, const char16_t* target, bool addImage);
    bool (*install)(const void* image, unsigned bytes, const char16_t* target, const char16_t* commandLine);
    uint32_t programFileId;
};
void DownloadSetStartupProcs(const DownloadStartupProcs* procs); // null: the platform's
void DownloadSetStartupUpdate(bool enabled);                     // on, until DownloadResetForTests
// The start-up update's dialog as it stands (null state when none is open): its
// state, the window model's id, and the text of the control with the id.
int32_t DownloadStartupDialogState(); // -1 when none is open
uint32_t DownloadStartupDialogWindow();
const char* DownloadStartupDialogText(int32_t id); // null when there is no such text
// The install folder the update uses.
const char16_t* DownloadStartupInstallDir();

// ---- test seams ---------------------------------------------------------------------------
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
