// FileCli: the file-server client.
//
// The server side (FcSrv) finds the file servers by host name, connects to several
// at once, keeps the one whose hello came fastest as the current server and speaks
// the file protocol with it: requests, transfers reassembled and checked against
// their header, acknowledgements inside an adaptive window, keep-alives and cancels.
// Everything it receives comes from outside: a message that breaks the protocol
// drops that connection (the server is handled as lost and another is chosen), and
// nothing a server sends can end the process. The socket thread, the lookup thread
// and the timer thread meet under the server lock; calls into the file-client API
// (FileCliServerReady, FileCliFileReceived, FileCliCancelAck) are made with it
// released, because the API takes its own lock first on the other path.
//
// The dependency lists (FcDep) say which file id holds each base id and which base
// ids it needs; sorting a request puts dependencies before their dependents, each
// base id once, and ends on any list a server sends (a cycle is logged and cut).
//
// The API (FcApi) turns requests by base id into tasks, expands them through the
// dependency list, keeps one record per file in demand and feeds the server side
// inside a window of 32 files; a task completes once every file of it is complete in
// the data archive. The archive writer (FcArchive) clears older versions out of the
// way (they become delta bases), decompresses and checks received files, and writes
// them under their file id with the base id linked to it; data that cannot be handled
// yet is parked in stream 255 of the file id and picked up later, also after a
// restart. Lock order: the API lock, then the server, writer or dependency lock; the
// writer lock before the dependency lock. Neither the server side nor the writer
// holds its own lock when it calls into the API.
#pragma once

#include "Base/Rtl/File.h"

#include <cstdint>
#include <vector>

struct FcDepSortSet;
template <class T>
class TArray;

constexpr uint32_t FILECLI_DEFAULT_PORT = 6112;

// The file servers' port.
uint32_t FileCliGetPort();

enum EFileCliState : uint32_t {
    FILECLI_STATE_LOOKUP = 0,
    FILECLI_STATE_CONNECTING = 1,
    FILECLI_STATE_CONNECTED = 2,
    FILECLI_STATE_DONE = 3,
    FILECLI_STATE_CONNECT_FAILURE = 4,
};

struct FileCliProgress {
    uint32_t transferBytes;  // bytes received of the current transfer
    uint32_t transferTotal;  // its compressed bytes (0 without a transfer)
    uint32_t downloadIndex;  // files received, or finished without a transfer
    uint32_t skipIndex;      // files finished without a transfer
    uint32_t bloatIndex;     // file records destroyed
    uint32_t totalFileCount; // file records created
    uint32_t totalDataBytes; // every file-data byte received
    uint32_t countUnknown;   // 1 while the total may still grow
};
static_assert(sizeof(FileCliProgress) == 32, "progress record");

constexpr uint32_t FILECLI_NUM_PRIORITY = 3;
enum : uint32_t {
    FILECLI_REQUEST_PRIORITY = 0x3, // 0 low, 1 normal, 2 high
    FILECLI_REQUEST_NOTIFY = 0x10,  // post event 35 {code 0, sequence} on completion
    FILECLI_REQUEST_NO_DEPS = 0x20, // only the named files
    FILECLI_REQUEST_ALL = 0x40,     // every file of the dependency list
};
enum : uint32_t {
    FILECLI_BASE_SPECIAL = 0x1000,
    FILECLI_BASE_DEPS = 0x1001,
    FILECLI_BASE_PROGRAM = 0x1006,
};
// Archive ids this client writes for its own state, never content: 1 the file servers'
// profile (the port), 2 the machine id and the last authentication address, 3 the
// local preferences, 10 the chat filter list. A server that names one as content, as
// a dependency or as its list or program file is refused (its older version, bit 31,
// counts as the same id), so that nothing it sends can replace or delete them.
constexpr uint32_t FILECLI_OWN_IDS[] = {1, 2, 3, 10};
inline bool FileCliIsOwnId(uint32_t id) {
    for (uint32_t own : FILECLI_OWN_IDS)
        if ((id & 0x7FFFFFFFu) == own)
            return true;
    return false;
}

// FileCliSetMode: bits 0-1 the writer's priority floor, bit 30 its defer flag, bit 31
// the small window.
enum : uint32_t { FILECLI_MODE_FLOOR = 0x3, FILECLI_MODE_DEFER = 0x40000000, FILECLI_MODE_WINDOW = 0x80000000 };

// ---- the API -----------------------------------------------------------------------------
// Starts the writer on the archive and then the server side; called on the context
// whose thread runs the game-thread part of the writer (FileCliArchiveUpdate).
void FileCliStart(HArchive archive, uint32_t hostNameFlags);
void FileCliShutdown();
// Returns the task's sequence (per property context).
uint32_t FileCliRequestFiles(const uint32_t* baseIds, uint32_t count, uint32_t requestWord);
uint32_t FileCliRequestProgramFile();
void FileCliCancelTask(uint32_t sequence);
// FILECLI_STATE_DONE when no such task exists in the caller's property context;
// FILECLI_STATE_CONNECT_FAILURE when it holds a file given up after failing its check
// or expansion again and again.
EFileCliState FileCliGetTaskState(uint32_t sequence);
EFileCliState FileCliGetProgramFileId(uint32_t* fileId);
EFileCliState FileCliGetProgress(FileCliProgress* progress);
void FileCliSetMode(uint32_t mode);
// One pass of the writer's game-thread work; true when a file was finished.
bool FileCliArchiveUpdate();

// A (file id, base id) or (file id, delta base id) pair.
struct FcDepPair {
    uint32_t fileId;
    uint32_t baseId;
};

// ---- calls from the server side into the API (server lock released) ------------------------
// (0, 0, 0): the current server was lost.
void FileCliServerReady(uint32_t programFileId, uint32_t depsFileId, uint32_t helloWord);
// data (MemNew) passes to the callee, which frees it with MemDelete; false: the file
// was not in demand.
bool FileCliFileReceived(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes, uint8_t* data);
void FileCliCancelAck(uint32_t fileId);

// ---- calls from the writer into the API (writer lock released) -------------------------
void FileCliRequestAgain(uint32_t fileId, uint32_t baseId);
// A written file of base 0x1000 or 0x1001; returns the parse code (0 good).
uint32_t FileCliSpecialFile(uint32_t baseId, uint32_t bytes, const void* data);
void FileCliCorruptList(uint32_t fileId, uint32_t baseId, uint32_t code);
// Sends requests, and checks tasks when a file was finished.
void FileCliWriterDone(bool finished);

// ---- the archive writer --------------------------------------------------------------------
enum : uint32_t { FCARCHIVE_THREAD_CLIENT = 0, FCARCHIVE_THREAD_BG = 1 };
enum : uint32_t { FCARCHIVE_RUN_IDLE = 0, FCARCHIVE_RUN_WAITING = 2, FCARCHIVE_RUN_FINISHED = 3 };
void FcArchiveStart(HArchive archive);
void FcArchiveRegisterClient();
// Whether the file is complete; otherwise makes its record (clearing older versions out
// of the way) and reports the delta base and whether the writer holds its data.
bool FcArchiveQuery(FcDepSortSet** set, uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* deltaBase,
                    bool* pending);
// Takes over data (MemNew); a file nobody waits for is logged and freed.
void FcArchiveDeliver(uint32_t fileId, uint32_t deltaBase, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes,
                      uint8_t* data);
// The API gave the file up: its record goes (one without data would hold back the
// records behind it in the work list), and a copy that still comes is refused.
void FcArchiveForget(uint32_t fileId);
void FcArchiveSetMode(uint32_t floor, bool defer);
void FcArchiveDemote();
void FcArchivePrune();
uint32_t FcArchiveRun(uint32_t thread, bool flush);
// The busy flag: one pass at a time, whichever thread.
bool FcArchiveTakeBusy();
void FcArchiveReleaseBusy();
bool FcArchiveHasArchive();
void FcArchiveShutdown();

// Stream 255: {data, zero pad to 4, u32 crc, u32 output bytes, u32 compressed bytes}.
// Parses a saved record; false for a trailer that does not fit or names impossible
// sizes. *dataBytes is the length of the data at the front.
bool FcArchiveParseSaved(const uint8_t* bytes, uint32_t size, uint32_t* crc, uint32_t* outputBytes,
                         uint32_t* compressedBytes, uint32_t* dataBytes);
std::vector<uint8_t> FcArchiveBuildSaved(const uint8_t* data, uint32_t dataBytes, uint32_t crc, uint32_t outputBytes,
                                         uint32_t compressedBytes);
// Decompresses (against old data when given) into *out and checks CRC-32 of the output
// followed by the file id; false on any failure, with nothing allocated beyond the
// largest file size.
bool FcArchiveDecompressCheck(uint32_t fileId, uint32_t crc, uint32_t outputBytes, const uint8_t* data,
                              uint32_t compressedBytes, const void* old, uint32_t oldBytes, uint8_t** out);
// The CRC a file carries: CRC-32 of its content followed by its file id.
uint32_t FcFileCrc(uint32_t fileId, const void* data, uint32_t bytes);

// The downloader's content expander, registered by the downloader when it starts
// (until then nothing is a map and nothing is expanded).
struct FcExpander {
    uint32_t (*isMap)(uint32_t bytes, const void* data); // 3 for a map file, else 0
    // Returns with *context nonzero to be called again; new data empty: write as is.
    void (*expand)(uint32_t fileId, uint32_t bytes, const void* data, bool* failed, TArray<uint8_t>* newData,
                   uintptr_t* context);
};
void FcArchiveSetExpander(const FcExpander* expander); // null: none
// Tests: called on the writer's thread, with no lock held, right after a received file
// failed its check and before its step returns (null: none).
typedef void (*FcArchiveCheckSeam)(uint32_t fileId);
void FcArchiveSetCheckSeam(FcArchiveCheckSeam seam);

// ---- server connections ------------------------------------------------------------------
constexpr uint32_t FCSRV_MAX_REQUEST_PAIRS = 16;
constexpr uint32_t FCSRV_MAX_MESSAGE_BYTES = 32772;
constexpr uint32_t FCSRV_MAX_FILE_BYTES = 0x3F00000;
constexpr unsigned FCSRV_DNS_NAMES = 12;
constexpr unsigned FCSRV_DATA_CENTRES = 3;

// Reads the port from the profile in archive file id 1, starts a lookup round and
// the server timer on the current property context.
void FcSrvStart(uint32_t hostNameFlags);
// Returns when no socket, attempt, lookup or server is left.
void FcSrvShutdown();
void FcSrvSendRequests(uint32_t count, const FcDepPair* pairs);
void FcSrvSendCancel();
void FcSrvSetMode(uint32_t mode);
void FcSrvSetRequestsActive(bool active);
void FcSrvDropCurrent();
EFileCliState FcSrvGetState();
// Fills the transfer figures (current bytes and total, every data byte).
void FcSrvGetProgress(FileCliProgress* progress);
// The port in use.
uint32_t FcSrvGetPort();

// ---- dependency lists ----------------------------------------------------------------------
enum : uint32_t {
    FCDEP_OK = 0,
    FCDEP_ERROR_TRUNCATED = 1,  // inside the first word or a record's two leading words
    FCDEP_ERROR_FIRST_WORD = 2, // the first word is not 0
    FCDEP_ERROR_FILE_ID = 3,    // a file id of 0 or with bit 31
    FCDEP_ERROR_BASE_ID = 4,    // a base id of 0 or with bit 31
    FCDEP_ERROR_UNENDED = 5,    // dependencies run to the end without their 0
};
struct FcDepSortSet;
// Reads a list into the table; records read before an error stay. A record naming one
// of the client's own ids is logged and left out (the rest of the list stands).
uint32_t FcDepLoad(uint32_t bytes, const void* data);
// Replaces pairs (base ids in baseId) by the records they name, dependencies first
// unless noDeps, each base id once; *set is made on first use and kept for reuse.
void FcDepSort(std::vector<FcDepPair>* pairs, FcDepSortSet** set, bool noDeps);
void FcDepSortSetFree(FcDepSortSet* set);
// Appends (file id, base id) of every record in load order.
void FcDepGetAll(std::vector<FcDepPair>* pairs);
// Appends (file id, base id) of every record of a list without storing it; the
// error code (logged "FcDep2") stops the parse.
uint32_t FcDepParsePairs(uint32_t bytes, const void* data, std::vector<FcDepPair>* pairs);
// Forgets the table (the API's shutdown).
void FcDepClear();
// The file id of a base id in the table, 0 when it is not there.
uint32_t FcDepFind(uint32_t baseId);

// ---- seams (tests and fuzzing) ------------------------------------------------------------------
// Tests of the server side alone: while a table is set, the server side's calls go to
// it instead of the API; null entries answer as no API would (files refused).
struct FileCliHooks {
    void (*serverReady)(uint32_t programFileId, uint32_t depsFileId, uint32_t helloWord);
    bool (*fileReceived)(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes, uint8_t* data);
    void (*cancelAck)(uint32_t fileId);
};
void FileCliSetHooks(const FileCliHooks* hooks);

// Servers without a socket, whose sends go to the capture procedure, so that the
// selection, the receive path, the window and the acknowledgements can be driven
// directly (a test's server is "connected" from the moment it is attached, its
// attempt having begun latencyMs ago) on the port in use, or on port when nonzero.
// Addresses in host order.
typedef void (*FcSrvSendProc)(uint32_t address, const uint8_t* data, uint32_t bytes);
void FcSrvTestAttach(uint32_t address, uint32_t dc, uint32_t latencyMs, FcSrvSendProc send, uint16_t port = 0);
// Feeds bytes to a test's server as a data notification; returns the bytes consumed,
// and *keep false when the connection was dropped.
uint32_t FcSrvTestReceive(uint32_t address, const uint8_t* data, uint32_t bytes, bool* keep);
// One run of the server timer's procedure.
void FcSrvTestTick();
// The wait before a server that was tried or lost (dropped, refused, closed) may be
// tried again, 10 s unless a test of the whole client shortens it so that its
// reconnections take the server timer's pace; returns the wait before.
uint32_t FcSrvSetRetryGapForTests(uint32_t ms);
// Closes every test's server and clears the module as a shutdown would.
void FcSrvTestReset();
// The inner state for the tests.
struct FcSrvTestState {
    unsigned servers;
    bool hasCurrent;
    uint32_t currentAddress; // host order
    uint32_t port;
    uint32_t attempts;
    uint32_t perDc[FCSRV_DATA_CENTRES];
    uint32_t lookupMask;
    uint8_t dns2dc[FCSRV_DNS_NAMES];
    uint32_t advertisedWindow; // of the current server
    uint32_t modeWindow[2];
    uint32_t sendSeq, recvSeq;
    uint32_t unacked;
    uint32_t idleMs; // since the current server's last data
    uint32_t transferFileId;
    bool timerRunning;
    unsigned sockets; // servers with an open socket
};
void FcSrvGetTestState(FcSrvTestState* state);
