// GcGame: the game connection (protocol 0): the transfer to a game server, the
// connect header, the once-per-process system report, the game state, the answer to
// the server's frame-time query, the ping history, the leave with its forced
// disconnect, and the connection handed to the game-layer modules.
//
// Everything runs on the game thread (the dispatcher, the timers and the callers).
// At most one game connection lives at a time: a socket that connects while another
// one is held, or while the state says the game is over, is refused and its close
// and destroy leave the held connection alone. A transfer waits while an earlier
// one still holds its connect record, so a pending id is never overwritten.
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/OsServices.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include <vector>

namespace {

// ---- the wire tables ---------------------------------------------------------------------
constexpr MsgField U32 = MsgFieldInt(4);

// Client to server.
constexpr MsgField kSend8[] = {8};
constexpr MsgField kSend9[] = {9, U32};
// The field order here is the order in which SendReport writes its record, so a change in one
// needs the same change in the other.
constexpr MsgField kSend10[] = {10,
                                MsgFieldBlob(16), // report GUID
                                U32,
                                U32,
                                U32,              // OS major, minor, build
                                MsgFieldBlob(12), // CPU vendor
                                U32,
                                U32,
                                U32, // CPU signature, processors, memory MB
                                U32, // DirectX word
                                U32,
                                U32,
                                U32,                 // the adapter record: second, first, third word
                                MsgFieldString(64),  // adapter description
                                MsgFieldString(20)}; // adapter driver text
// Server to client.
constexpr MsgField kRecv10[] = {10, U32, U32};
constexpr MsgField kRecv11[] = {11, U32};
constexpr MsgField kRecv12[] = {12};
constexpr MsgField kRecv13[] = {13, U32};
constexpr MsgField kRecv14[] = {14, U32, U32, MsgFieldString(256), MsgFieldString(256)};

constexpr unsigned REPORT_BYTES = 240;
// The fixed words, GUID and vendor take 72 bytes; the two texts are full UTF-16 slots of 64 * 2 =
// 128 and 20 * 2 = 40 bytes, which gives 240.
static_assert(MsgDescConstSize(kSend10, MSG_SEND_MAX_FIELD_BYTES) == REPORT_BYTES, "the system report is 240 bytes");
// Three words make 12 bytes and two texts of 256 UTF-16 units make 512 each: 12 + 512 + 512 =
// 1036. OnServerText reads at these fixed offsets.
static_assert(MsgDescConstSize(kRecv14, MSG_RECV_MAX_FIELD_BYTES) == 1036, "the slots message 14's handler reads");
static_assert(MsgDescConstSize(kRecv10, MSG_RECV_MAX_FIELD_BYTES) == 12, "message 10's slots");

constexpr unsigned HEADER_BYTES = 64;
// {magic, build, 1, a, b, c, game-server key, character id, d, e}
static_assert(6 * 4 + 16 + 16 + 2 * 4 == HEADER_BYTES, "the connect header is 64 bytes");
constexpr uint32_t HEADER_MAGIC = 0x000C0500;
constexpr unsigned TRANSFER_RECORD_BYTES = 4 + 4 + 4 + 24 + 4 + 4 + 4;
static_assert(TRANSFER_RECORD_BYTES == 48, "event 30's record");

constexpr uint32_t REQUEST_TRANSFER = 16;
// A new transfer replaces pending requests of these classes. CTransfer itself carries
// GC_CLASS_WORLD_ENTRY, so a later transfer can cancel an earlier one.
constexpr uint32_t CANCEL_FOR_TRANSFER = GC_CLASS_WORLD_ENTRY | GC_CLASS_LEAVE_GAME;
constexpr float LEAVE_SECONDS = 4.0f;
constexpr uint32_t PING_MAX_MS = 5000;
// Answer used when the frame counter reads 0, which would otherwise be a division by zero.
constexpr uint32_t FRAME_TIME_UNKNOWN_MS = 40;

// Game states besides a server's code.
enum : uint32_t {
    // The one state that later events may overwrite. Once another value is set it stays as the
    // reason until GcGameCmdConnect starts the next connection.
    STATE_USABLE = 0,
    STATE_LEFT = 1,
    STATE_CONNECT_FAILED = 5,
    STATE_CLOSED = 7,
};

enum : uint32_t {
    EVENT_TRANSFER = 30,
    EVENT_GAME_CLOSED = 31,
    EVENT_PING = 162,
};

// ---- module state --------------------------------------------------------------------------
struct GameState {
    // Held from GC_PROTO_CONNECTED to GC_PROTO_DESTROY; the same pointer sits in the socket's
    // state slot, and comparing the two tells the owner from a refused socket.
    MsgConn* conn = nullptr;
    uint32_t state = STATE_USABLE;
    // Non-zero from GcGameCmdConnect until the connect fails or the connection is destroyed. While
    // it is set, CTransfer::Connect holds back the next transfer.
    uint32_t transId = 0;
    uint32_t recordId = 0;
    // Set once Ready accepts the handshake; a connection that closes before that posts no closed
    // event.
    bool connected = false;
    // True while a leave message is still owed to the server, so that repeated leaves send it once
    // per connection.
    bool leaveMessage = false;
    bool leaveTimer = false;
    // All zero means no report has gone out yet. It is kept across connections, which is what
    // limits the report to one per process.
    uint8_t reportGuid[16] = {};
    uint32_t ping[GC_PING_HISTORY] = {};
    float figureValue = 0.0f;
    uint32_t figureCount = 0;
};
GameState s_game;

// Filled by the start-up table's step; the registration leaves it out until then.
MsgDesc s_sendRows[3] = {MsgDescMake(kSend8), MsgDescMake(kSend9)};
uint32_t s_sendCount = 2;

// The event timers are touched only with both contexts present, since leaving or destroying can
// also happen when no game is running.
bool HaveGame() {
    return PropContextGet() && EventContextGetActive() != nullptr;
}

bool IsZero(const uint8_t* bytes, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        if (bytes[i])
            return false;
    return true;
}

// A narrow text of the system information, widened into a UTF-16 slot.
void StoreNarrow(GcRecordOut& out, const char* text, unsigned textBytes, unsigned chars) {
    // Zero-filled so that the unused rest of the slot goes out as zeros. The loop stops one short
    // of the slot, so a 20-unit slot takes at most 19 characters and keeps its terminator; chars
    // must not exceed 64.
    char16_t wide[64] = {};
    for (unsigned i = 0; i < textBytes && i + 1 < chars && text[i]; ++i)
        wide[i] = (char16_t)(uint8_t)text[i];
    out.Text(wide, chars);
}

void SendReport() {
    OsGuid guid = {};
    if (!OsCreateGuid(&guid))
        return; // without a GUID the report waits for the next connection
    // Storing the GUID also marks the report as done: Ready finds it non-zero on later connections
    // and skips the report.
    GcGuidStore(s_game.reportGuid, guid);
    SysInfo info;
    OsGetSysInfo(&info);
    uint8_t record[REPORT_BYTES];
    GcRecordOut out{record};
    out.U32(10);
    out.Bytes(s_game.reportGuid, 16);
    out.U32(info.osMajor);
    out.U32(info.osMinor);
    out.U32(info.osBuild);
    out.Bytes(info.processorVendor, 12);
    out.U32(info.processorSignature);
    out.U32(info.processorCount);
    out.U32(info.memoryMB);
    out.U32(info.directXLevel);
    out.U32(info.adapterWord2);
    out.U32(info.adapterWord1);
    out.U32(info.videoMemoryMB);
    StoreNarrow(out, info.adapterDesc, sizeof(info.adapterDesc), 64);
    StoreNarrow(out, info.adapterText, sizeof(info.adapterText), 20);
    // The record is packed by hand, so this catches a field added or dropped here without the
    // matching change in kSend10.
    ASSERT(out.at == sizeof(record));
    MsgConnSendPacked(s_game.conn, sizeof(record), record);
}

// The game connection's notify procedure: the handshake's outcome.
uint32_t Ready(void*, uint32_t code) {
    // The transaction decides whether the handshake counts. If it does not take the code, the
    // connection is neither marked connected nor handed to the agent layer.
    if (!GcTransFinish(s_game.transId, code))
        return 0;
    MsgConnSetNagle(s_game.conn, 0);
    MsgConnSetQueue(s_game.conn, GcGetQueue());
    s_game.connected = true;
    s_game.leaveMessage = true;
    AgentSetConnection(s_game.conn);
    if (IsZero(s_game.reportGuid, sizeof(s_game.reportGuid)))
        SendReport();
    return 1;
}

void LeaveTimer(EventDispatch*, const void*) {
    // Cleared before the drop, because the timer has already fired: a destroy caused by the drop
    // then finds no timer to remove.
    s_game.leaveTimer = false;
    GcConnDropKind(GC_KIND_GAME);
}

void StopLeaveTimer() {
    if (!s_game.leaveTimer)
        return;
    s_game.leaveTimer = false;
    if (HaveGame())
        EventTimerRemove(LeaveTimer, 0);
}

// ---- receive rows ----------------------------------------------------------------------------

uint32_t OnTransferReply(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    // The reply names its transaction in the second word and gives the result in the third; the
    // pending id in s_game is not consulted or cleared here.
    GcTransFinish(LoadLe32(r + 4), LoadLe32(r + 8));
    return 1;
}

uint32_t OnCode(const void* record, void*) {
    // The server's code becomes the reason only if none is set yet. With code 9 received first,
    // the later close reports 9 instead of STATE_CLOSED.
    if (s_game.state == STATE_USABLE)
        s_game.state = LoadLe32((const uint8_t*)record + 4);
    return 1;
}

uint32_t OnFrameTimeQuery(const void*, void*) {
    const uint32_t rate = GrPerfGetCounter(GR_COUNTER_FRAMES, 3);
    // Converts frames per second to whole milliseconds per frame: 60 gives 1000 / 60 = 16, and 0
    // gives the fallback of 40.
    const uintptr_t words[] = {9, rate ? 1000 / rate : FRAME_TIME_UNKNOWN_MS};
    if (s_game.conn)
        MsgConnSend(s_game.conn, words, 2);
    return 1;
}

uint32_t OnPing(const void* record, void*) {
    const uint32_t ms = LoadLe32((const uint8_t*)record + 4);
    // A sample above 5000 ms is left out of the history, but the ping event below is posted all
    // the same.
    if (ms <= PING_MAX_MS) {
        // Shifts from the oldest slot down, so each value is copied before it is overwritten; slot
        // 0 is then free for the newest.
        for (unsigned i = GC_PING_HISTORY - 1; i; --i)
            s_game.ping[i] = s_game.ping[i - 1];
        s_game.ping[0] = ms;
    }
    GcPostEvent(EVENT_PING, nullptr, 0);
    return 1;
}

uint32_t OnServerText(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    std::vector<char16_t> text1(256), text2(256);
    GcReadText(r + 12, 256, text1.data());
    // The second text starts after the three words and the first slot of 256 two-byte units, at
    // byte 524.
    GcReadText(r + 12 + 512, 256, text2.data());
    GcPostServerText(LoadLe32(r + 4), LoadLe32(r + 8), text1.data(), text2.data());
    return 1;
}

const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv10, OnTransferReply), MsgDescMake(kRecv11, OnCode),       MsgDescMake(kRecv12, OnFrameTimeQuery),
    MsgDescMake(kRecv13, OnPing),          MsgDescMake(kRecv14, OnServerText),
};

// ---- the transfer (request 16) -------------------------------------------------------------

class CTransfer : public GcTrans {
public:
    // The address is copied, so the caller's need not outlive the call. A null one leaves zeros,
    // which GcGameCmdConnect turns into a failed connect.
    CTransfer(uint32_t a, uint32_t b, const ExeAddr* address, uint32_t c, uint32_t d, uint32_t e)
        : GcTrans(GC_CLASS_REQUEST | GC_CLASS_WORLD_ENTRY | REQUEST_TRANSFER, GC_KIND_GAME), m_a(a), m_b(b), m_c(c),
          m_d(d), m_e(e) {
        if (address)
            m_address = *address;
    }
    uint32_t Connect() override {
        if (s_game.transId)
            return 0; // the earlier transfer still holds its connection
        // The history belongs to the server being left; clearing it keeps old samples out of the
        // new server's average.
        MemZero(s_game.ping, sizeof(s_game.ping));
        uint8_t header[HEADER_BYTES];
        GcRecordOut out{header};
        out.U32(HEADER_MAGIC);
        out.U32(RtlGetBuildId());
        out.U32(1);
        out.U32(m_a);
        out.U32(m_b);
        out.U32(m_c);
        out.Bytes(GcAccountGameKey(), 16);
        out.Bytes(GcAccountCharacterId(), 16);
        out.U32(m_d);
        out.U32(m_e);
        ASSERT(out.at == sizeof(header));
        // The id travels with the connection: GcGameCmdConnect stores it, and Ready later finishes
        // the transaction under it.
        GcGameCmdConnect(m_transId, &m_address, sizeof(header), header);
        return 1;
    }
    // The transfer has no message of its own, as its values already went out in the connect
    // header.
    void Send() override {}
    // Posts the result together with the values the transfer was started with, so a listener needs
    // no record of its own to match them.
    void Complete() override {
        uint8_t record[TRANSFER_RECORD_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.U32(m_a);
        out.U32(m_b);
        // GcAddrStore writes straight into the record and does not move the cursor, so the 24
        // bytes are skipped by hand below.
        GcAddrStore(record + out.at, &m_address);
        out.at += 24;
        out.U32(m_c);
        out.U32(m_d);
        out.U32(m_e);
        ASSERT(out.at == sizeof(record));
        GcPostEvent(EVENT_TRANSFER, record, sizeof(record));
    }

private:
    uint32_t m_a, m_b, m_c, m_d, m_e;
    ExeAddr m_address = {};
};

// The connection an entry owns (null for a refused socket, or while none was made).
bool OwnsConnection(void** state) {
    // With no connection held, an empty slot matches as well. A socket that closes before a
    // connection was made therefore still passes, while a refused one fails as long as another is
    // held.
    return (state ? (MsgConn*)*state : nullptr) == s_game.conn;
}

} // namespace

// ---- registration -----------------------------------------------------------------------------

void GcGameCmdStartup() {
    // Has to run before GcGameCmdRegister, which passes on the count as it stands at that moment;
    // otherwise message 10 is not among the registered rows.
    s_sendRows[2] = MsgDescMake(kSend10);
    s_sendCount = 3;
}

namespace {
// Only the pointers are kept, so a module's rows must stay alive and in place for as long as
// registration may run.
const GcGameModuleRows* s_modules[GC_GAME_MODULE_LIMIT];
unsigned s_moduleCount;
} // namespace

void GcGameModuleAdd(const GcGameModuleRows* rows) {
    // Adding the same table twice is harmless: it is recognised by its address, not by its
    // contents.
    for (unsigned i = 0; i < s_moduleCount; ++i)
        if (s_modules[i] == rows)
            return;
    ASSERTMSG(s_moduleCount < GC_GAME_MODULE_LIMIT, "s_moduleCount < GC_GAME_MODULE_LIMIT");
    // Where the assertion lets execution go on, a table beyond the limit is dropped instead of
    // written past the array.
    if (s_moduleCount < GC_GAME_MODULE_LIMIT)
        s_modules[s_moduleCount++] = rows;
}

void GcGameCmdRegister() {
    GcStandInRecord(GC_STEP_GAME_REGISTER);
    MsgChannelRegister(GC_KIND_GAME, nullptr, s_sendRows, s_sendCount, kRecvRows,
                       sizeof(kRecvRows) / sizeof(kRecvRows[0]));
    // Modules join the same protocol as the built-in rows. One added after this loop has run waits
    // for the next registration.
    for (unsigned i = 0; i < s_moduleCount; ++i)
        MsgChannelRegister(GC_KIND_GAME, nullptr, s_modules[i]->sendRows, s_modules[i]->sendCount,
                           s_modules[i]->recvRows, s_modules[i]->recvCount);
}

void GcGameCmdUnregister() {
    GcStandInRecord(GC_STEP_GAME_UNREGISTER);
    MsgChannelUnregister(GC_KIND_GAME, nullptr);
}

// ---- the protocol-0 handler ---------------------------------------------------------------------

int GcGameHandler(uint32_t code, ExeIoSocket* socket, uint32_t bytes, const void* data, void** state) {
    switch (code) {
        case GC_PROTO_CONNECT_FAILED:
            if (s_game.state == STATE_USABLE)
                s_game.state = STATE_CONNECT_FAILED;
            // Releases the pending id, so that a waiting transfer can connect.
            s_game.transId = 0;
            return 0;
        case GC_PROTO_CONNECTED: {
            GcConnectInfo info;
            // A refusal leaves the socket's slot untouched. That is how its later close and
            // destroy are told apart from those of the held connection.
            if (s_game.state != STATE_USABLE || s_game.conn || !state || !GcConnectRecordRead(data, bytes, &info))
                return 0;
            s_game.recordId = info.id;
            uint32_t dhBytes = 0;
            const void* dh = MsgGetDhParams(&dhBytes);
            s_game.conn = MsgConnCreate(socket, GC_KIND_GAME, Ready, dhBytes, dh, GC_CONNECT_RANDOM_BYTES, info.random);
            *state = s_game.conn;
            return s_game.conn ? 1 : 0;
        }
        case GC_PROTO_CLOSED:
            if (!OwnsConnection(state))
                return 0; // a refused socket: the held connection is not its to report
            // An earlier reason wins: after GcLeaveGameServer the event carries STATE_LEFT, and
            // only an unexplained close becomes STATE_CLOSED.
            if (s_game.state == STATE_USABLE)
                s_game.state = STATE_CLOSED;
            if (s_game.connected) {
                const uint32_t value = s_game.state;
                GcPostEvent(EVENT_GAME_CLOSED, &value, sizeof(value));
            }
            return 0;
        // Undoes what connecting set up, and clearing transId lets a waiting transfer proceed. The
        // state is kept on purpose, so GcGameState can still tell why the connection ended.
        case GC_PROTO_DESTROY:
            if (!OwnsConnection(state))
                return 0;
            if (s_game.conn)
                MsgConnDestroy(s_game.conn, false, 0);
            s_game.conn = nullptr;
            if (state)
                *state = nullptr;
            s_game.recordId = 0;
            s_game.transId = 0;
            s_game.connected = false;
            s_game.leaveMessage = false;
            StopLeaveTimer();
            AgentSetConnection(nullptr);
            return 0;
        case GC_PROTO_DATA: {
            // The second test is needed because OwnsConnection also holds when both sides are
            // null, and there would be nothing to receive into.
            if (!OwnsConnection(state) || !s_game.conn)
                return 0;
            uint8_t context[8] = {};
            return (int)MsgConnReceive(s_game.conn, data, bytes, context);
        }
        default:
            ErrAssertFailed("No valid case for switch variable 'code'", __FILE__, __LINE__);
            return 0;
    }
}

// ---- the game module's services -------------------------------------------------------------

void GcTransferToGameServer(uint32_t a, uint32_t b, const ExeAddr* address, uint32_t c, uint32_t d, uint32_t e) {
    // Must come before the new request is created: its class matches this mask, so cancelling
    // afterwards would hit the new transfer too.
    GcCancelMatching(CANCEL_FOR_TRANSFER);
    new CTransfer(a, b, address, c, d, e);
    GcRunRequests();
}

void GcGameCmdConnect(uint32_t transId, const ExeAddr* address, uint32_t bytes, const void* data) {
    ASSERTMSG(!s_game.transId, "!s_transId");
    s_game.transId = transId;
    // Reset before connecting, because the handler refuses a socket in any other state and records
    // a failure only over STATE_USABLE.
    s_game.state = STATE_USABLE;
    // The address comes from the server. An unspecified one (0.0.0.0, or a record of
    // zero bytes) would reach whatever listens on this machine: it fails as a connect.
    if (!address || !address->address) {
        LogMsgAnsi(LOG_ERROR, "GcGame: the game server's address is unspecified (0.0.0.0); not connecting");
        // Going through the handler gives the same result as a real failure: the state becomes
        // STATE_CONNECT_FAILED and the pending id is released.
        GcGameHandler(GC_PROTO_CONNECT_FAILED, nullptr, 0, nullptr, nullptr);
        return;
    }
    GcConnGameConnect(address, data, bytes);
}

MsgConn* GcGetGameConn() {
    return s_game.conn;
}

uint32_t GcGameState() {
    return s_game.state;
}

bool GcGameTransferPending() {
    return s_game.transId != 0;
}

void GcLeaveGameServer() {
    // Set before anything is sent, so the close that follows is reported as a leave and not as a
    // lost connection.
    if (s_game.state == STATE_USABLE)
        s_game.state = STATE_LEFT;
    if (s_game.leaveMessage && s_game.conn) {
        s_game.leaveMessage = false;
        const uintptr_t words[] = {8};
        MsgConnSend(s_game.conn, words, 1);
        // Pushes the message out now instead of leaving it queued while the connection waits to be
        // closed.
        MsgConnFlushIfPending(s_game.conn);
    }
    // Without an established connection there is no one to tell, so whatever is still connecting
    // is dropped at once.
    if (!s_game.conn) {
        GcConnDropKind(GC_KIND_GAME);
        return;
    }
    // The server gets 4 seconds to close the connection before LeaveTimer forces it. A second
    // leave during that time neither adds a timer nor extends the first.
    if (!s_game.leaveTimer && HaveGame()) {
        EventTimerAdd(LEAVE_SECONDS, LeaveTimer, 0);
        s_game.leaveTimer = true;
    }
}

void GcGetPingStats(uint32_t* latest, uint32_t* average) {
    uint32_t sum = 0, count = 0;
    // A zero marks the end of the filled part. With 30, 50, 0 in the history, the latest is 30 and
    // the average (30 + 50) / 2 = 40; an empty history gives 0 for both.
    for (unsigned i = 0; i < GC_PING_HISTORY && s_game.ping[i]; ++i) {
        sum += s_game.ping[i];
        ++count;
    }
    if (latest)
        *latest = s_game.ping[0];
    if (average)
        *average = count ? sum / count : 0;
}

void GcSetServerFigures(float value, uint32_t count) {
    s_game.figureValue = value;
    s_game.figureCount = count;
}

void GcGetServerFigures(float* value, uint32_t* count) {
    if (value)
        *value = s_game.figureValue;
    if (count)
        *count = s_game.figureCount;
}

// ---- seams ---------------------------------------------------------------------------------------

void GcGameGetTestState(GcGameTestState* out) {
    out->recordId = s_game.recordId;
    out->connected = s_game.connected;
    out->leaveMessage = s_game.leaveMessage;
    out->leaveTimer = s_game.leaveTimer;
    MemCopy(out->reportGuid, s_game.reportGuid, sizeof(out->reportGuid));
    MemCopy(out->ping, s_game.ping, sizeof(out->ping));
}

void GcGameResetForTests(bool forgetReport) {
    // The reset overwrites the pointer without destroying the connection, so none may be held at
    // this point.
    ASSERTMSG(!s_game.conn, "!s_game.conn");
    uint8_t guid[16];
    MemCopy(guid, s_game.reportGuid, sizeof(guid));
    s_game = GameState{};
    // Putting the GUID back keeps the report marked as sent; with forgetReport the next connection
    // sends it again.
    if (!forgetReport)
        MemCopy(s_game.reportGuid, guid, sizeof(guid));
}

// Finds the row by its message id and runs the handler directly, without a connection. The
// handlers return 1, so 0 means that no row has this id.
uint32_t GcGameDispatchForTests(const void* record) {
    const uint32_t id = LoadLe32((const uint8_t*)record);
    for (const MsgDesc& row : kRecvRows)
        if (row.cmds[0] == id)
            return row.dispatch(record, nullptr);
    return 0;
}
