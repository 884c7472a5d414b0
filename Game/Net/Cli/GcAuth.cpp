// GcAuth: the authentication server's protocol (3): the per-socket records, the
// active connection, the first messages after the key exchange, the keep-alive, the
// machine id, the server's filter list and the small senders.
//
// Everything runs on the game thread (the dispatcher and the game context's timers).
// Records that arrive from the server are read field by field at their fixed slots;
// nothing the server sends is trusted to be terminated, in range or well-formed
// beyond what the message layer has checked against the row.
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsServices.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include <vector>

namespace {

// ---- the wire tables ---------------------------------------------------------------------
constexpr MsgField U32 = MsgFieldInt(4);
constexpr MsgField U16 = MsgFieldInt(2);
constexpr MsgField BYTE = MsgFieldInt(1);
constexpr MsgField DIGEST = MsgFieldBlobB(20);
constexpr MsgField Text(uint32_t chars) {
    return MsgFieldString(chars);
}
constexpr MsgField Blob(uint32_t bytes) {
    return MsgFieldBlob(bytes);
}
constexpr MsgField BytesMax(uint32_t count) {
    return MsgFieldArraySize(count, 0);
}
// An array takes two entries in a table, this one for the count and MSG_ARRAY for the data. The
// second argument is 0 for single bytes and 2 for four-byte words. Receive message 31 shows the
// sizes: 4 + 4 + 2 * (4 + 16 * 4) = 144.
constexpr MsgField WordsMax(uint32_t count) {
    return MsgFieldArraySize(count, 2);
}
constexpr MsgField ID = U32; // the transaction id

// Client to server.
constexpr MsgField kSend0[] = {0, U32};
constexpr MsgField kSend1[] = {1, Text(32), Text(32)};
constexpr MsgField kSend2[] = {2, U32, Blob(16)};
constexpr MsgField kSend5[] = {5, ID, U32, DIGEST, DIGEST, Text(64)};
constexpr MsgField kSend7[] = {7, ID, Text(20)};
constexpr MsgField kSend9[] = {9, ID, Text(20), BytesMax(64), MSG_ARRAY};
constexpr MsgField kSend10[] = {10, ID, Text(20)};
constexpr MsgField kSend11[] = {11, ID, U32, U32, U32};
constexpr MsgField kSend12[] = {12, ID, U32, Blob(16)};
constexpr MsgField kSend13[] = {13, U32};
constexpr MsgField kSend14[] = {14, U32};
constexpr MsgField kSend17[] = {17, Text(256)};
constexpr MsgField kSend22[] = {22, U32};
constexpr MsgField kSend23[] = {23, ID};
constexpr MsgField kSend24[] = {24, ID, Text(64)};
constexpr MsgField kSend25[] = {25, ID, U32, DIGEST, DIGEST};
constexpr MsgField kSend26[] = {26, ID, U32, Text(20), Text(20)};
constexpr MsgField kSend27[] = {27, ID, Blob(16), Text(20)};
constexpr MsgField kSend29[] = {29, ID, U32};
constexpr MsgField kSend31[] = {31,       ID,        U32,      U32,      U32,      U32,      U32,      Text(64),
                                Text(16), Text(256), Text(32), Text(28), Text(28), Text(32), Text(32), Text(28),
                                Text(4),  Text(32),  Text(4),  Text(28), Text(12), Text(20), Text(64)};
constexpr MsgField kSend32[] = {32, ID, BytesMax(512), MSG_ARRAY};
constexpr MsgField kSend33[] = {33, ID, U32};
constexpr MsgField kSend35[] = {35, U32};
constexpr MsgField kSend36[] = {36, ID, Text(64), Text(16)};
constexpr MsgField kSend37[] = {37, ID, U32, U32, U32, U32, Blob(16)};
constexpr MsgField kSend38[] = {38, BYTE};
constexpr MsgField kSend39[] = {39, ID};
constexpr MsgField kSend41[] = {41, ID, U32, U32, U32, U32, U32};
constexpr MsgField kSend42[] = {42, ID, Text(20), Text(20)};
constexpr MsgField kSend43[] = {43, ID, WordsMax(128), MSG_ARRAY, WordsMax(128), MSG_ARRAY};
constexpr MsgField kSend45[] = {45, ID};
constexpr MsgField kSend48[] = {48, ID};
constexpr MsgField kSend50[] = {50, ID, Text(10)};
constexpr MsgField kSend51[] = {51, ID, U32, U32, U32, Text(18)};
constexpr MsgField kSend52[] = {52, ID, U32, U32};
constexpr MsgField kSend53[] = {53, ID};
constexpr MsgField kSend54[] = {
    54,       ID,       U32,      U32,           U32,       U32,           U32,      Blob(256), Text(32),
    Text(64), Text(64), Text(28), Text(4),       Text(4),   Text(12),      Text(8),  Text(32),  Text(28),
    Text(64), Text(64), Text(10), WordsMax(128), MSG_ARRAY, WordsMax(128), MSG_ARRAY};
constexpr MsgField kSend55[] = {55, ID, Text(20), Text(20)};
constexpr MsgField kSend56[] = {56, ID, Blob(16), Blob(16), Text(20)};

// Server to client.
constexpr MsgField kRecv0[] = {0, U32};
constexpr MsgField kRecv1[] = {1, U32, U32};
constexpr MsgField kRecv2[] = {2, ID, U32};
constexpr MsgField kRecv3[] = {3, ID, U32};
constexpr MsgField kRecv4[] = {4, ID, Text(2048)};
constexpr MsgField kRecv7[] = {7, ID, Blob(16), U32, Text(20), BytesMax(64), MSG_ARRAY};
constexpr MsgField kRecv8[] = {8, ID, U32, Blob(24), U32};
constexpr MsgField kRecv9[] = {9, ID, U32, U32, Blob(24), U32};
constexpr MsgField kRecv10[] = {10, ID, U32, Blob(16), Text(20)};
constexpr MsgField kRecv11[] = {11, U32, Blob(16), Text(20), Text(20)};
constexpr MsgField kRecv12[] = {12, U32, Text(20), Text(256)};
constexpr MsgField kRecv13[] = {13, U32, U32, Text(256), Text(256)};
constexpr MsgField kRecv16[] = {16, U32, U32, Blob(16), Text(20), Text(20), Text(256)};
constexpr MsgField kRecv17[] = {17,       ID,  U32,           U32,       Blob(8), Blob(8), Blob(16),
                                Blob(16), U32, BytesMax(200), MSG_ARRAY, BYTE,    U32};
constexpr MsgField kRecv18[] = {18, U32, U32, Blob(16), Text(20), Text(20), Text(256)};
constexpr MsgField kRecv19[] = {19, U32};
constexpr MsgField kRecv20[] = {20, ID, U32};
constexpr MsgField kRecv22[] = {22, ID, BytesMax(2048), MSG_ARRAY};
constexpr MsgField kRecv23[] = {23, BytesMax(4096), MSG_ARRAY};
constexpr MsgField kRecv24[] = {24, U32, Blob(8), Blob(8), BytesMax(200), MSG_ARRAY};
constexpr MsgField kRecv26[] = {26, ID, MsgFieldStruct(11), BYTE, BYTE};
constexpr MsgField kRecv27[] = {27, ID, U32, U32, U32};
constexpr MsgField kRecv28[] = {28, ID, U32};
constexpr MsgField kRecv29[] = {29, ID, U32, U32};
constexpr MsgField kRecv30[] = {30, ID, U32, U32, U32, U32, U32, U32, U32, U32};
constexpr MsgField kRecv31[] = {31, ID, WordsMax(16), MSG_ARRAY, WordsMax(16), MSG_ARRAY};
constexpr MsgField kRecv32[] = {32, U32, U16, BYTE, BYTE, Text(20)};
constexpr MsgField kRecv33[] = {33, U32, U16, BYTE, BYTE, Text(20)};
constexpr MsgField kRecv34[] = {34, ID, Blob(12)};
constexpr MsgField kRecv35[] = {35, ID, U32, Blob(16), Blob(16), Blob(16), Text(16)};
constexpr MsgField kRecv36[] = {36, ID, U32, U32, Text(4), Text(20), Text(16)};
constexpr MsgField kRecv38[] = {38, ID, U32};

// Computes the packed size of a table at compile time, so the assertions below stop the build when
// a field is changed without its reader. Sending and receiving have different field limits, hence
// two functions.
constexpr uint32_t SendSize(const MsgField* cmds, uint32_t count) {
    return MsgDescConstSize(cmds, count, MSG_SEND_MAX_FIELD_BYTES);
}
constexpr uint32_t RecvSize(const MsgField* cmds, uint32_t count) {
    return MsgDescConstSize(cmds, count, MSG_RECV_MAX_FIELD_BYTES);
}
#define SEND_SIZE(rows) SendSize(rows, sizeof(rows) / sizeof(rows[0]))
#define RECV_SIZE(rows) RecvSize(rows, sizeof(rows) / sizeof(rows[0]))
// The largest records, whose fields sit exactly at the layer's limits.
static_assert(SEND_SIZE(kSend54) == 2144, "send 54 packs to 2,144 bytes");
static_assert(SEND_SIZE(kSend32) == 4 + 4 + 4 + 512, "send 32's chunk at the send field limit");
static_assert(SEND_SIZE(kSend17) == 4 + 512, "send 17's text at the send field limit");
static_assert(SEND_SIZE(kSend31) == 1388, "send 31's text 256 at the send field limit");
// 4 bytes of message number and two texts of 32 units: 4 + 64 + 64 = 132. Ready writes this record
// by hand at those offsets, so the table and that code must change together.
static_assert(SEND_SIZE(kSend1) == 132, "message 1 is a packed record of 132 bytes");
static_assert(RECV_SIZE(kRecv4) == 4104 && RECV_SIZE(kRecv23) == 4104, "the channel's largest receive records");
// Handlers read by fixed offset, so a size that moves here means offsets to correct there. Small
// fields still take a four-byte slot: message 32 is 4 + 4 + 4 + 4 + 4 + 40 = 60, with its two-byte
// and one-byte fields at 8, 12 and 16.
static_assert(RECV_SIZE(kRecv1) == 12 && RECV_SIZE(kRecv3) == 12 && RECV_SIZE(kRecv8) == 40 &&
                  RECV_SIZE(kRecv10) == 68 && RECV_SIZE(kRecv11) == 104 && RECV_SIZE(kRecv12) == 560 &&
                  RECV_SIZE(kRecv13) == 1036 && RECV_SIZE(kRecv19) == 8 && RECV_SIZE(kRecv27) == 20 &&
                  RECV_SIZE(kRecv32) == 60,
              "the slots the handlers read");
static_assert(RECV_SIZE(kRecv7) == 136 && RECV_SIZE(kRecv9) == 44 && RECV_SIZE(kRecv16) == 620 &&
                  RECV_SIZE(kRecv17) == 280 && RECV_SIZE(kRecv18) == 620 && RECV_SIZE(kRecv20) == 12 &&
                  RECV_SIZE(kRecv22) == 2060 && RECV_SIZE(kRecv24) == 228 && RECV_SIZE(kRecv26) == 108 &&
                  RECV_SIZE(kRecv28) == 12 && RECV_SIZE(kRecv29) == 16 && RECV_SIZE(kRecv30) == 40 &&
                  RECV_SIZE(kRecv31) == 144 && RECV_SIZE(kRecv34) == 20 && RECV_SIZE(kRecv35) == 92 &&
                  RECV_SIZE(kRecv36) == 96 && RECV_SIZE(kRecv38) == 12,
              "the slots the request classes read");

// Receive record offsets (the id word first, then every field's slot).
constexpr unsigned R_ID = 4;     // transaction id of replies
// Same offset as R_ID, because a message without a transaction id starts its fields where the
// others carry that id.
constexpr unsigned R_FIRST = 4;  // first field of messages without a transaction id
constexpr unsigned R_SECOND = 8; // second field

// ---- module state --------------------------------------------------------------------------
enum : uint32_t {
    // Set while the record is included in s_connecting. Flag and counter change together, through
    // Uncount on the way down.
    REC_CONNECTING = 1u << 0,
    REC_LOGGED_IN = 1u << 2,
};

// State of one socket. GcAuthHandler creates it on connect and hands it back through the state
// pointer; it stays in s_records until the destroy notification deletes it, so a closed connection
// still has a valid record.
struct AuthRecord {
    uint32_t id;
    ExeIoSocket* socket;
    MsgConn* conn;
    // First field of the server's hello; 0 until that arrives.
    uint32_t challenge;
    uint32_t flags;
    std::vector<uint8_t> filter; // message 23's chunks so far
    bool filterOverflow;
};

constexpr uint32_t FILTER_FILE_ID = 10;
// Limit for the unpacked list; the wire limit below it covers the 8-byte header and the packed
// data, 33,800 bytes in all.
constexpr uint32_t FILTER_MAX_BYTES = 32768;
// A stored block adds a few bytes to its data; anything beyond this cannot be a list.
constexpr uint32_t FILTER_MAX_WIRE_BYTES = 8 + FILTER_MAX_BYTES + 1024;
constexpr uint32_t MACHINE_FILE_ID = 2;
constexpr uint8_t MACHINE_STREAM = 1;
// 16 bytes of id, a four-byte count at 16 and a four-byte hash of the computer name at 20.
constexpr unsigned MACHINE_RECORD_BYTES = 24;
constexpr float KEEP_ALIVE_SECONDS = 120.0f;
// The message layer holds a handshake record that arrives in pieces until it is whole.
// A server that sends part of its key reply (or nothing) and then waits would hold the
// connection in its handshake for good: the key exchange gets this long, then the
// connection is dropped as a failed connect.
constexpr unsigned HANDSHAKE_LIMIT_SECONDS = 30;
constexpr unsigned NAME_CHARS = 32;

// Events posted to the game.
enum : uint32_t {
    EVENT_HELLO = 10,
    EVENT_FRIEND_FOUND = 38,
    EVENT_NOTICE_40 = 40,
    EVENT_NOTICE_41 = 41,
    EVENT_FRIEND_NAMES = 44,
    EVENT_WHISPER = 45,
    EVENT_SERVER_TEXT = 46,
    EVENT_FILTER_DONE = 51,
};

std::vector<AuthRecord*> s_records;
unsigned s_connecting;
// The connection that senders use: the first one whose hello arrived while there was none. Null
// before that and after the connection ends or is abandoned.
AuthRecord* s_active;
uint32_t s_filterCrc;
bool s_filterCrcKnown; // the cached file was read (once per process)
HFile s_filterFile;
uint32_t s_language;
uint8_t s_machineId[16];
bool s_machineKnown;
uint32_t s_helloValue = NET_PENDING;
uint32_t s_helloStatus = NET_PENDING;
uint32_t s_filterStatus = NET_PENDING;
bool s_testActive;
uint32_t s_testActiveId;

// The game context; missing only in harnesses that feed the handlers without a game.
bool HaveGame() {
    return EventContextGetActive() != nullptr;
}

void Post(uint32_t event, const void* data, uint32_t bytes) {
    GcPostEvent(event, data, bytes);
}

// Writes a terminated text into a slot of chars units (cut, zero-filled).
void StoreText(uint8_t* slot, unsigned chars, const char16_t* text) {
    // The whole slot is zeroed first, and at most chars - 1 units are copied, so the text always
    // ends in a zero: a slot of 20 holds up to 19 units. A null text leaves the slot empty.
    MemZero(slot, chars * sizeof(char16_t));
    for (unsigned i = 0; text && text[i] && i + 1 < chars; ++i)
        StoreLe16(slot + 2 * i, text[i]);
}

unsigned TextUnits(const char16_t* text, unsigned chars) {
    unsigned n = 0;
    while (n < chars && text[n])
        ++n;
    return n;
}

// May be called again for the same record: the flag lets the counter drop once, whether the hello,
// the end of the connection or its destruction comes first.
void Uncount(AuthRecord* rec) {
    if (rec->flags & REC_CONNECTING) {
        rec->flags &= ~REC_CONNECTING;
        --s_connecting;
    }
}

void KeepAliveTimer(EventDispatch*, const void* data);

// Does nothing for a record that is not active, so closing a spare connection does not disturb the
// one in use.
void StopActive(AuthRecord* rec) {
    if (s_active != rec)
        return;
    // Cleared first, so a keep-alive that still fires finds no active record to send on.
    s_active = nullptr;
    if (HaveGame())
        EventTimerRemove(KeepAliveTimer, rec->id);
}

// The first word is the message number and the rest are its fields, with texts and blobs passed as
// pointers. Without a record or a connection the message is dropped silently.
void SendWords(AuthRecord* rec, const uintptr_t* words, uint32_t count) {
    if (rec && rec->conn)
        MsgConnSend(rec->conn, words, count);
}

void SendKeepAlive(AuthRecord* rec) {
    // Setting the lowest bit keeps the value from ever being 0; 1000 goes out as 1001.
    const uintptr_t words[] = {0, ExeTimeGetMs() | 1};
    SendWords(rec, words, 2);
    // Every send arms the next one, so a single call from OnHello keeps the chain going until
    // StopActive removes the timer.
    if (HaveGame())
        EventTimerAdd(KEEP_ALIVE_SECONDS, KeepAliveTimer, rec->id);
}

void KeepAliveTimer(EventDispatch*, const void* data) {
    EventTimerData timer;
    // The event data comes as untyped bytes, so it is copied into a proper structure before use.
    MemCopy(&timer, data, sizeof(timer));
    // The timer carries a connection id, not a pointer; one left from an earlier connection does
    // not match and ends there.
    if (s_active && s_active->id == (uint32_t)timer.argument)
        SendKeepAlive(s_active);
}

// The end of a connection, whether closed or failed: it stops counting, stops being
// the active one and, when logged in, is reported lost.
void EndConnection(AuthRecord* rec) {
    // The record itself is kept, since the destroy notification still needs it.
    Uncount(rec);
    StopActive(rec);
    if (rec->flags & REC_LOGGED_IN) {
        // The flag falls before the state is posted, so whoever asks GcAuthLoggedIn in response
        // gets the new answer. It also makes a second call for the same record quiet, as when a
        // failed receive is followed by the close.
        rec->flags &= ~REC_LOGGED_IN;
        LogMsg(0, u"Login server connection lost");
        GcPostLoginState();
    }
}

void HandshakeTimer(EventDispatch*, const void* data);

// Takes the record out of the counter, the active slot, the timers and the list before deleting
// it, so nothing here keeps a pointer to it. Unlike EndConnection it posts no login state; the
// flag is just cleared.
void DestroyRecord(AuthRecord* rec) {
    Uncount(rec);
    StopActive(rec);
    if (HaveGame())
        EventTimerRemove(HandshakeTimer, rec->id);
    rec->flags &= ~REC_LOGGED_IN;
    if (rec->conn)
        MsgConnDestroy(rec->conn, false, 0);
    for (size_t i = 0; i < s_records.size(); ++i)
        if (s_records[i] == rec) {
            s_records.erase(s_records.begin() + (ptrdiff_t)i);
            break;
        }
    delete rec;
}

void HandshakeTimer(EventDispatch*, const void* data) {
    EventTimerData timer;
    MemCopy(&timer, data, sizeof(timer));
    // The record is looked up by id because it may have been deleted since the timer was set; then
    // nothing matches. A connection that reached encrypted mode in time is passed over.
    for (AuthRecord* rec : s_records) {
        if (rec->id != (uint32_t)timer.argument || !rec->conn || MsgConnGetMode(rec->conn) == MSGCONN_MODE_ENCRYPTED)
            continue;
        LogMsgAnsi(LOG_ERROR, "GcAuth: no whole key reply within %u s; connection %u dropped as a failed connect",
                   HANDSHAKE_LIMIT_SECONDS, rec->id);
        // A zero address is what GC_PROTO_CONNECT_FAILED stores too, so the rest of the client
        // sees the same result.
        const ExeAddr zero = {};
        GcSetLastAuthAddress(&zero);
        EndConnection(rec);
        if (rec->socket)
            ExeIoSocketDisconnect(rec->socket, true);
        // Leave at once: DestroyRecord erases from s_records, and the loop must not go on over a
        // vector that has changed.
        return;
    }
}

// ---- machine id ------------------------------------------------------------------------------

void MachineIdLoad() {
    if (s_machineKnown)
        return;
    s_machineKnown = true; // a failure is not retried until the next start
    char16_t name[256];
    OsGetComputerName(256, name);
    // The hash ties the stored id to this computer name, so a file carried to another machine can
    // be noticed.
    const uint32_t hash = StrHashI(name);
    char16_t path[8];
    FileIdToPathStream(path, MACHINE_FILE_ID, MACHINE_STREAM);
    uint8_t record[MACHINE_RECORD_BYTES];
    bool have = false;
    uint32_t error = 0;
    if (HFile file = ArchiveHasDefault() ? FileOpen(path, FILE_OPEN_READ, &error) : nullptr) {
        uint32_t bytes = 0;
        if (const void* data = FileLock(file, &bytes)) {
            // A file of another length is treated as if there were none.
            have = bytes == MACHINE_RECORD_BYTES;
            if (have)
                MemCopy(record, data, sizeof(record));
            FileUnlock(file, data);
        }
        HandleClose(file);
    }
    // The stored id is kept when the name still matches, or when the count is above 2 whatever the
    // name. A first id is written with count 1; a changed name makes a new id with count 2,
    // another change one with count 3, and from then on the id stays.
    if (have && (LoadLe32(record + 20) == hash || LoadLe32(record + 16) > 2)) {
        MemCopy(s_machineId, record, sizeof(s_machineId));
        return;
    }
    OsGuid guid;
    if (!OsCreateGuid(&guid)) {
        // Without a GUID the id is all zero for the rest of the run, because the known flag is
        // already set.
        MemZero(s_machineId, sizeof(s_machineId));
        return;
    }
    const uint32_t count = have ? LoadLe32(record + 16) + 1 : 1;
    GcGuidStore(s_machineId, guid);
    MemCopy(record, s_machineId, sizeof(s_machineId));
    StoreLe32(record + 16, count);
    StoreLe32(record + 20, hash);
    // If the file cannot be written, the new id still serves this process, but the next start will
    // not find it.
    if (HFile file = ArchiveHasDefault() ? FileOpen(path, FILE_OPEN_WRITE, &error) : nullptr) {
        FileWrite(file, record, sizeof(record));
        HandleClose(file);
    }
}

// ---- the ready procedure and the hello ----------------------------------------------------

uint32_t Ready(void* context, uint32_t code) {
    AuthRecord* rec = (AuthRecord*)context;
    // A handshake error record may carry code 0: only an encrypted connection is ready.
    if (code || !rec || !rec->conn || MsgConnGetMode(rec->conn) != MSGCONN_MODE_ENCRYPTED)
        return 0;
    // Message 1 is packed by hand: the number at 0, the user name at 4 and the computer name at
    // 68. The buffers above hold 256 units and a terminator, but StoreText cuts each name to 31
    // units.
    uint8_t names[SEND_SIZE(kSend1)];
    StoreLe32(names, 1);
    char16_t text[257];
    OsGetUserName(257, text);
    StoreText(names + 4, NAME_CHARS, text);
    OsGetComputerName(257, text);
    StoreText(names + 4 + 2 * NAME_CHARS, NAME_CHARS, text);
    MsgConnSendPacked(rec->conn, sizeof(names), names);
    // The id must be loaded before message 2 is built, since that message points at s_machineId.
    MachineIdLoad();
    const uintptr_t hello[] = {2, RtlGetBuildId(), (uintptr_t)s_machineId};
    SendWords(rec, hello, 3);
    // Language 0 is the starting value and is not sent. A language chosen before there was a
    // connection reaches the server here.
    if (s_language) {
        const uintptr_t language[] = {22, s_language};
        SendWords(rec, language, 2);
    }
    MsgConnFlushIfPending(rec->conn);
    MsgConnSetNagle(rec->conn, 0);
    MsgConnSetQueue(rec->conn, GcGetQueue());
    return 1;
}

// Takes the checksum of the cached list from the file that GcAuthCmdRegister opened, then closes
// it. With no file the checksum stays as it is: 0 at first, or the one FilterEnd stored for a
// newer list. Later connections thus need no second read.
void ReadFilterCrc() {
    if (!s_filterFile)
        return;
    uint32_t bytes = 0;
    if (const void* data = FileLock(s_filterFile, &bytes)) {
        s_filterCrc = CrcCompute(0, data, bytes);
        FileUnlock(s_filterFile, data);
    }
    HandleClose(s_filterFile);
    s_filterFile = nullptr;
}

uint32_t OnHello(const void* record, void* context) {
    const uint8_t* r = (const uint8_t*)record;
    AuthRecord* rec = (AuthRecord*)context;
    // Stored for every connection that says hello, even one that does not become active.
    if (rec)
        rec->challenge = LoadLe32(r + R_FIRST);
    // Only the first hello takes the active slot; a later one on another connection leaves it
    // alone and stays counted as connecting.
    if (rec && !s_active) {
        s_active = rec;
        SendKeepAlive(rec);
        ReadFilterCrc();
        s_filterCrcKnown = true;
        // Tells the server which filter list is cached, so the checksum has to be read before this
        // message is built.
        const uintptr_t words[] = {35, s_filterCrc};
        SendWords(rec, words, 2);
        Uncount(rec);
    }
    s_helloValue = LoadLe32(r + R_SECOND);
    s_helloStatus = 0;
    // Value and status are stored before the event goes out, so a listener may also call
    // GcGetHelloValue.
    Post(EVENT_HELLO, &s_helloValue, sizeof(s_helloValue));
    return 1;
}

// ---- the filter list -----------------------------------------------------------------------

void FilterEnd(AuthRecord* rec) {
    // The collected bytes start with the unpacked size and the checksum of the unpacked text, four
    // bytes each, and then the packed data. The cached file is touched only after size, unpacking
    // and checksum have all passed.
    const std::vector<uint8_t>& list = rec->filter;
    if (!rec->filterOverflow && list.size() > 7) {
        const uint32_t size = LoadLe32(list.data()), crc = LoadLe32(list.data() + 4);
        const uint32_t packed = (uint32_t)list.size() - 8;
        // Checked before the buffer is allocated, so the size field cannot ask for more than
        // 32,768 bytes.
        if (size <= FILTER_MAX_BYTES) {
            // At least one byte, so that data() is a usable pointer for an empty list too.
            std::vector<uint8_t> text(size ? size : 1);
            const bool unpacked =
                (!size && !packed) || CmpDecompress(text.data(), size, list.data() + 8, packed, nullptr, 0);
            if (unpacked && CrcCompute(0, text.data(), size) == crc && ArchiveHasDefault()) {
                if (size) {
                    uint32_t error = 0;
                    if (HFile file = FileOpenId(FILTER_FILE_ID, FILE_OPEN_WRITE, &error)) {
                        FileWrite(file, text.data(), size);
                        HandleClose(file);
                    }
                } else {
                    // An empty list is kept as no file at all, which gives a checksum of 0 at the
                    // next start.
                    FileArchiveDelete(nullptr, FILTER_FILE_ID);
                }
                // The next hello in this process reports the new list without reading the file
                // again.
                s_filterCrc = crc;
            } else {
                LogMsgAnsi(LOG_ERROR, "GcAuth: filter list dropped (%s)", unpacked ? "crc" : "data");
            }
        }
    }
    // The status becomes 0 and the event goes out even when the list was dropped, so anything
    // waiting for the filter is not held up by a bad list.
    s_filterStatus = 0;
    Post(EVENT_FILTER_DONE, nullptr, 0);
    // Frees the memory and leaves the record ready for another list on the same connection.
    std::vector<uint8_t>().swap(rec->filter);
    rec->filterOverflow = false;
}

uint32_t OnFilterChunk(const void* record, void* context) {
    AuthRecord* rec = (AuthRecord*)context;
    const uint8_t* r = (const uint8_t*)record;
    const uint32_t bytes = LoadLe32(r + R_FIRST);
    if (!rec)
        return 1;
    // A chunk of length 0 marks the end of the list.
    if (!bytes) {
        FilterEnd(rec);
        return 1;
    }
    // With full chunks of 4096 bytes, eight make 32,768 and fit under 33,800, while a ninth sets
    // the flag. A smaller chunk after that may still be appended, but the flag stands until
    // FilterEnd, which then drops the whole list.
    if (rec->filter.size() + bytes > FILTER_MAX_WIRE_BYTES)
        rec->filterOverflow = true; // kept from growing; dropped at its end
    else
        rec->filter.insert(rec->filter.end(), r + R_SECOND, r + R_SECOND + bytes);
    return 1;
}

// ---- replies and notices ------------------------------------------------------------------

// The transaction a reply acts on: sent (state 3) unless any state will do, and of
// the request number unless it is 0.
GcTrans* ReplyTarget(const void* record, uint32_t number, bool anyState) {
    // Both look-ups can come back null, for instance for a reply whose transaction is gone, so
    // callers test the result.
    const uint32_t id = LoadLe32((const uint8_t*)record + R_ID);
    return anyState ? GcTransFindAny(id, number) : GcTransFindSent(id, number);
}

uint32_t OnIgnored(const void*, void*) {
    return 1;
}

// The common end of a request: the status in the second field goes to the transaction with that
// id.
uint32_t OnFinish(const void* record, void*) {
    GcTransFinish(LoadLe32((const uint8_t*)record + R_ID), LoadLe32((const uint8_t*)record + R_SECOND));
    return 1;
}

uint32_t OnText(const void* record, void*) {
    if (GcTrans* t = ReplyTarget(record, 0, false)) {
        // Kept on the heap because 2048 units are 4 KB.
        std::vector<char16_t> text(2048);
        GcReadText((const uint8_t*)record + R_SECOND, 2048, text.data());
        t->OnText(text.data());
    }
    return 1;
}

uint32_t OnRedirect(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    if (GcTrans* t = ReplyTarget(record, 0, false)) {
        ExeAddr address;
        // The slots are the status at 8, the 24-byte address at 12 and a last word at 36. The
        // transaction gets address and word first and is finished with the status afterwards.
        GcAddrLoad(r + 12, &address);
        t->OnRedirect(&address, LoadLe32(r + 36));
        GcTransFinish(t->m_transId, LoadLe32(r + R_SECOND));
    }
    return 1;
}

uint32_t OnAccountData(const void* record, void* context) {
    // The flag is set before the data is passed on, so code reached from GcOnAccountData can
    // already see the login. A null context leaves it out and still stores the data.
    if (AuthRecord* rec = (AuthRecord*)context)
        rec->flags |= REC_LOGGED_IN;
    return GcOnAccountData(record, context);
}

uint32_t OnFriendFound(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    // Posted only when the reply belongs to a request that was sent; the transaction is not
    // finished here.
    if (!ReplyTarget(record, 0, false))
        return 1;
    // Layout of the event: 0 at 0, the reply's value at 4, the id at 8, an empty character name at
    // 24 and the name found at 64, which ends at 104.
    uint8_t event[104] = {};
    StoreLe32(event + 4, LoadLe32(r + 8));
    MemCopy(event + 8, r + 12, 16);
    char16_t name[20];
    GcReadText(r + 28, 20, name);
    StoreText(event + 64, 20, name); // after the empty character name
    Post(EVENT_FRIEND_FOUND, event, sizeof(event));
    return 1;
}

uint32_t OnFriendNames(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    // Not zeroed, because the writes below cover all of it: id 0 to 15, names at 16 and 56, and
    // the value at 96.
    uint8_t event[100];
    char16_t name[20];
    MemCopy(event, r + 8, 16);
    GcReadText(r + 24, 20, name);
    StoreText(event + 16, 20, name);
    GcReadText(r + 64, 20, name);
    StoreText(event + 56, 20, name);
    StoreLe32(event + 96, LoadLe32(r + R_FIRST));
    Post(EVENT_FRIEND_NAMES, event, sizeof(event));
    return 1;
}

uint32_t OnWhisper(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    uint8_t event[46 + 2 * 256] = {};
    char16_t name[20], text[256];
    StoreLe32(event, LoadLe32(r + R_FIRST));
    GcReadText(r + 8, 20, name);
    StoreText(event + 4, 20, name);
    GcReadText(r + 48, 256, text);
    // The event is only as long as its text. For "hi" units is 3, the text takes 6 bytes from 44
    // on, and 46 + 6 = 52 bytes are posted, the last two being zero from the initialiser.
    const unsigned units = TextUnits(text, 256) + 1; // with its terminator
    StoreText(event + 44, units, text);
    Post(EVENT_WHISPER, event, 46 + 2 * units);
    return 1;
}

uint32_t OnServerText(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    std::vector<char16_t> text1(256), text2(256);
    GcReadText(r + 12, 256, text1.data());
    // The second text follows the first one's full slot of 256 units, whatever its length: 12 +
    // 512 = 524.
    GcReadText(r + 12 + 512, 256, text2.data());
    GcPostServerText(LoadLe32(r + R_FIRST), LoadLe32(r + R_SECOND), text1.data(), text2.data());
    return 1;
}

uint32_t OnFriendsDone(const void* record, void* context) {
    const uint32_t a = LoadLe32((const uint8_t*)record + R_FIRST);
    // Zero means the list came through and goes to the friends handler. Any other value is shown
    // as a server text with that code and two empty texts.
    if (!a)
        return GcOnFriendsDone(record, context);
    GcPostServerText(a, 0, u"", u"");
    return 1;
}

// Messages 32 and 33 have the same fields, so one body serves both and the template argument is
// the event to post.
template <uint32_t EVENT>
uint32_t OnPresence(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    uint8_t event[56];
    char16_t name[20];
    GcReadText(r + 20, 20, name);
    StoreText(event, 20, name);
    // The event puts the name first and the numbers after it in the order a, c, d, b. Reading 32
    // bits is right even for the narrow fields, since each has a four-byte slot.
    StoreLe32(event + 40, LoadLe32(r + 4));  // a
    StoreLe32(event + 44, LoadLe32(r + 12)); // c
    StoreLe32(event + 48, LoadLe32(r + 16)); // d
    StoreLe32(event + 52, LoadLe32(r + 8));  // b
    Post(EVENT, event, sizeof(event));
    return 1;
}

const MsgDesc kSendRows[] = {
    MsgDescMake(kSend0),  MsgDescMake(kSend1),  MsgDescMake(kSend2),  MsgDescMake(kSend5),  MsgDescMake(kSend7),
    MsgDescMake(kSend9),  MsgDescMake(kSend10), MsgDescMake(kSend11), MsgDescMake(kSend12), MsgDescMake(kSend13),
    MsgDescMake(kSend14), MsgDescMake(kSend17), MsgDescMake(kSend22), MsgDescMake(kSend23), MsgDescMake(kSend24),
    MsgDescMake(kSend25), MsgDescMake(kSend26), MsgDescMake(kSend27), MsgDescMake(kSend29), MsgDescMake(kSend31),
    MsgDescMake(kSend32), MsgDescMake(kSend33), MsgDescMake(kSend35), MsgDescMake(kSend36), MsgDescMake(kSend37),
    MsgDescMake(kSend38), MsgDescMake(kSend39), MsgDescMake(kSend41), MsgDescMake(kSend42), MsgDescMake(kSend43),
    MsgDescMake(kSend45), MsgDescMake(kSend48), MsgDescMake(kSend50), MsgDescMake(kSend51), MsgDescMake(kSend52),
    MsgDescMake(kSend53), MsgDescMake(kSend54), MsgDescMake(kSend55), MsgDescMake(kSend56),
};

// Ties each field table to its handler. The number of a message is the first entry of its table,
// not its place here, so gaps such as the one from 4 to 7 need no filler.
const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv0, OnIgnored),
    MsgDescMake(kRecv1, OnHello),
    MsgDescMake(kRecv2, OnIgnored),
    MsgDescMake(kRecv3, OnFinish),
    MsgDescMake(kRecv4, OnText),
    MsgDescMake(kRecv7, GcOnAccountSummary),
    MsgDescMake(kRecv8, OnRedirect),
    MsgDescMake(kRecv9, GcOnWorldEntry),
    MsgDescMake(kRecv10, OnFriendFound),
    MsgDescMake(kRecv11, OnFriendNames),
    MsgDescMake(kRecv12, OnWhisper),
    MsgDescMake(kRecv13, OnServerText),
    MsgDescMake(kRecv16, GcOnFriendRecord),
    MsgDescMake(kRecv17, OnAccountData),
    MsgDescMake(kRecv18, GcOnFriendRecord),
    MsgDescMake(kRecv19, OnFriendsDone),
    MsgDescMake(kRecv20, GcOnEmailStatus),
    MsgDescMake(kRecv22, GcOnAccountBlob),
    MsgDescMake(kRecv23, OnFilterChunk),
    MsgDescMake(kRecv24, GcOnRightsUpdate),
    MsgDescMake(kRecv26, GcOnDistrictCounts),
    MsgDescMake(kRecv27, GcOnLoginFinal),
    MsgDescMake(kRecv28, GcOnStoreValue),
    MsgDescMake(kRecv29, GcOnCatalogueEnd),
    MsgDescMake(kRecv30, GcOnStoreAmounts),
    MsgDescMake(kRecv31, GcOnStoreArrays),
    MsgDescMake(kRecv32, OnPresence<EVENT_NOTICE_40>),
    MsgDescMake(kRecv33, OnPresence<EVENT_NOTICE_41>),
    MsgDescMake(kRecv34, GcOnLoginExtra),
    MsgDescMake(kRecv35, GcOnCatalogueEntry),
    MsgDescMake(kRecv36, GcOnPhoneQuery),
    MsgDescMake(kRecv38, GcOnCharSelectValue),
};

} // namespace

// ---- registration and the handler ------------------------------------------------------------

void GcAuthCmdRegister() {
    GcStandInRecord(GC_STEP_AUTH_REGISTER);
    MsgChannelRegister(GC_KIND_AUTH, nullptr, kSendRows, sizeof(kSendRows) / sizeof(kSendRows[0]), kRecvRows,
                       sizeof(kRecvRows) / sizeof(kRecvRows[0]));
    uint32_t error = 0;
    // The file stays open until the first hello reads it. Once the checksum is known, registering
    // again does not open it.
    if (!s_filterCrcKnown && !s_filterFile && ArchiveHasDefault())
        s_filterFile = FileOpenId(FILTER_FILE_ID, FILE_OPEN_READ, &error);
}

void GcAuthCmdUnregister() {
    GcStandInRecord(GC_STEP_AUTH_UNREGISTER);
    MsgChannelUnregister(GC_KIND_AUTH, nullptr);
    // Still open only when no hello came in between.
    if (s_filterFile) {
        HandleClose(s_filterFile);
        s_filterFile = nullptr;
    }
}

// Drives one socket from connect to destroy. The state pointer carries the AuthRecord between
// calls: connect sets it, data and close use it, and destroy deletes the record and clears it.
int GcAuthHandler(uint32_t code, ExeIoSocket* socket, uint32_t bytes, const void* data, void** state) {
    AuthRecord* rec = state ? (AuthRecord*)*state : nullptr;
    switch (code) {
        case GC_PROTO_CONNECT_FAILED: {
            const ExeAddr zero = {};
            GcSetLastAuthAddress(&zero);
            return 0;
        }
        case GC_PROTO_CONNECTED: {
            GcConnectInfo info;
            // While one connection is active another is refused, as is a connect record that
            // cannot be read. Nothing has been allocated at this point.
            if (s_active || !state || !GcConnectRecordRead(data, bytes, &info))
                return 0;
            rec = new AuthRecord{info.id, socket, nullptr, 0, REC_CONNECTING, {}, false};
            // Listed and stored in the state before MsgConnCreate runs, so that if it fails, the
            // destroy notification can still free the record.
            s_records.push_back(rec);
            ++s_connecting;
            *state = rec;
            ExeAddr address;
            GcAddrLoad(info.address, &address);
            GcSetLastAuthAddress(&address);
            uint32_t dhBytes = 0;
            const void* dh = MsgGetDhParams(&dhBytes);
            rec->conn = MsgConnCreate(socket, GC_KIND_AUTH, Ready, dhBytes, dh, GC_CONNECT_RANDOM_BYTES, info.random);
            // Started only for a connection that exists; HandshakeTimer later checks whether the
            // key exchange was completed.
            if (rec->conn && HaveGame())
                EventTimerAdd((float)HANDSHAKE_LIMIT_SECONDS, HandshakeTimer, rec->id);
            return rec->conn ? 1 : 0;
        }
        case GC_PROTO_CLOSED:
            if (rec)
                EndConnection(rec);
            return 0;
        case GC_PROTO_DESTROY:
            if (rec) {
                DestroyRecord(rec);
                *state = nullptr;
            }
            return 0;
        case GC_PROTO_DATA:
            // The record is passed along as the context the message handlers receive. When
            // receiving fails, the connection is ended at once and 0 is returned.
            if (rec && rec->conn && MsgConnReceive(rec->conn, data, bytes, rec))
                return 1;
            if (rec)
                EndConnection(rec);
            return 0;
        default:
            ErrAssertFailed("No valid case for switch variable 'code'", __FILE__, __LINE__);
            return 0;
    }
}

void GcAuthSend(const uintptr_t* words, uint32_t count) {
    SendWords(s_active, words, count);
}

uint32_t GcAuthChallenge() {
    return s_active ? s_active->challenge : 0;
}

// Stops the keep-alive and empties the active slot, but neither closes the socket nor clears the
// login flag on the record. The next hello can then become active.
void GcAuthAbandonActive() {
    if (s_active)
        StopActive(s_active);
}

bool GcAuthActiveConn(uint32_t* connId) {
    const bool active = s_active || s_testActive;
    // A real connection goes before the test one; with neither, the id is 0.
    if (connId)
        *connId = s_active ? s_active->id : s_testActive ? s_testActiveId : 0;
    return active;
}

uint32_t GcAuthConnecting() {
    return s_connecting;
}

bool GcAuthLoggedIn() {
    // The flag alone is not enough: an abandoned connection may still carry it.
    return s_active && (s_active->flags & REC_LOGGED_IN);
}

void GcGetMachineId(uint8_t out[16]) {
    MachineIdLoad();
    MemCopy(out, s_machineId, sizeof(s_machineId));
}

void GcSetLanguage(uint32_t language) {
    // Values above 10 are ignored, and so is the language already set, which saves a message.
    if (language > 10 || language == s_language)
        return;
    s_language = language;
    const uintptr_t words[] = {22, language};
    // Without an active connection nothing is sent, but the value is kept and Ready sends it on
    // the next one.
    SendWords(s_active, words, 2);
}

uint32_t GcGetLanguage() {
    return s_language;
}

void GcAuthLogout(uint32_t value) {
    if (!s_active)
        return;
    const uintptr_t words[] = {13, value};
    SendWords(s_active, words, 2);
    // The connection stays open. With the flag down, its later close is not reported as a lost
    // login, and posting the new state is left to the caller.
    s_active->flags &= ~REC_LOGGED_IN;
}

void GcSetFriendStatus(uint32_t status) {
    if (GcAuthStatus(nullptr) != 0)
        return;
    const uintptr_t words[] = {14, status};
    SendWords(s_active, words, 2);
}

uint32_t GcSendServerText(const char16_t* text) {
    const uint32_t status = GcAuthStatus(nullptr);
    if (status)
        return status;
    const uintptr_t words[] = {17, (uintptr_t)(text ? text : u"")};
    SendWords(s_active, words, 2);
    return 0;
}

void GcSendLoginChoice(uint8_t value) {
    if (GcAuthStatus(nullptr) != 0)
        return;
    const uintptr_t words[] = {38, value};
    SendWords(s_active, words, 2);
}

uint32_t GcAuthReadyStatus() {
    return GcAuthStatus(nullptr);
}

uint32_t GcGetHelloValue(uint32_t* value) {
    const uint32_t status = GcAuthStatus(nullptr);
    // Without a usable connection the value is set to 0xFFFFFFFF and the status says why.
    // Otherwise the last hello's value is returned, with a status that is pending until a hello
    // has arrived.
    if (status) {
        if (value)
            *value = 0xFFFFFFFF;
        return status;
    }
    if (value)
        *value = s_helloValue;
    return s_helloStatus;
}

uint32_t GcGetFilterStatus() {
    return s_filterStatus;
}

void GcPostServerText(uint32_t a, uint32_t b, const char16_t* text1, const char16_t* text2) {
    // Two words and two slots of 512 units: 8 + 1024 + 1024 = 2056. The event has this size even
    // for empty texts, and each text is cut at 511 units.
    std::vector<uint8_t> event(2056, 0);
    StoreLe32(event.data(), a);
    StoreLe32(event.data() + 4, b);
    StoreText(event.data() + 8, 512, text1);
    StoreText(event.data() + 8 + 1024, 512, text2);
    Post(EVENT_SERVER_TEXT, event.data(), (uint32_t)event.size());
}

void GcGuidStore(uint8_t* out, const OsGuid& g) {
    // The first three fields are written little-endian whatever the machine, so a data1 of
    // 0x00112233 becomes the bytes 33 22 11 00. The last eight are plain bytes and keep their
    // order.
    StoreLe32(out, g.data1);
    StoreLe16(out + 4, g.data2);
    StoreLe16(out + 6, g.data3);
    MemCopy(out + 8, g.data4, 8);
}

// ---- seams -----------------------------------------------------------------------------------

void GcAuthSetTestActive(bool active, uint32_t connId) {
    s_testActive = active;
    s_testActiveId = connId;
}

void GcAuthSetFilterStatusForTests(uint32_t status) {
    s_filterStatus = status;
}

void GcAuthResetForTests() {
    // Records have to be destroyed through the handler first, since the reset only forgets the
    // active pointer and frees none. An open filter file is not touched either;
    // GcAuthCmdUnregister closes it.
    ASSERTMSG(s_records.empty(), "s_records.empty()");
    s_connecting = 0;
    s_active = nullptr;
    s_filterCrc = 0;
    s_filterCrcKnown = false;
    s_language = 0;
    s_machineKnown = false;
    MemZero(s_machineId, sizeof(s_machineId));
    s_helloValue = s_helloStatus = s_filterStatus = NET_PENDING;
    s_testActive = false;
    s_testActiveId = 0;
}

uint32_t GcAuthFilterCrc() {
    return s_filterCrc;
}

uint32_t GcAuthFilterBufferedForTests(const void* state) {
    return state ? (uint32_t)((const AuthRecord*)state)->filter.size() : 0;
}

ExeIoSocket* GcAuthActiveSocketForTests() {
    return s_active ? s_active->socket : nullptr;
}

uint32_t GcAuthDispatchForTests(const void* record, void* context) {
    // Finds the row by the number in the record's first word and calls its handler directly. The
    // message layer's checks do not run here, so the record must already have the full layout of
    // its table. An unknown number gives 0.
    const uint32_t id = LoadLe32((const uint8_t*)record);
    for (const MsgDesc& row : kRecvRows)
        if (row.cmds[0] == id)
            return row.dispatch(record, context);
    return 0;
}
