// GcTrans: the client's requests to the authentication server as queued transactions.
//
// A request function creates a transaction (a class derived from GcTrans), which
// links itself at the tail of one queue, and runs the queue. Only the head advances:
// requests go out one at a time in creation order, each when a connection is ready,
// and a request is never sent before every earlier one has ended. Every transaction
// ends exactly once, through Complete (which posts its result event, an error
// included) and then Destroy; cancelling only marks the error, so a cancelled
// request still reports. Everything here runs on the game thread and takes no lock.
#pragma once

#include <cstdint>

struct ExeAddr;

// Class word bits; bits 0-15 hold the request number.
enum : uint32_t {
    GC_CLASS_REQUEST = 0x80000000,
    GC_CLASS_WORLD_ENTRY = 0x40000000,
    GC_CLASS_LEAVE_GAME = 0x20000000, // a cancel mask bit only: never in a class word
    GC_CLASS_LOGIN_NOTICE = 0x10000000,
    GC_CLASS_NUMBER_MASK = 0x0000FFFF,
};

enum : uint32_t {
    GC_TRANS_NEW = 0,
    GC_TRANS_ANSWERED = 1,
    GC_TRANS_WAITING = 2,
    GC_TRANS_SENT = 3,
};

// Errors the queue itself ends transactions with (the servers add their own).
enum : uint32_t {
    GC_ERROR_CANCELLED = 1,
    GC_ERROR_CONNECTION_LOST = 7,
    GC_ERROR_LOGIN_NOTICE = 14, // a server code that also makes the end post the login-state notice
    GC_ERROR_NO_SERVER = 26,
    GC_ERROR_NOT_CONNECTED = 58,
    // The server ended a request without a record the request cannot do without; the
    // login screen shows it as it shows any login reply it cannot use.
    GC_ERROR_INCOMPLETE_REPLY = 0xFFFFFFFF,
};

constexpr uint32_t GC_EVENT_LOGIN_STATE = 43; // event 35 code, payload u32 1 or 0

class GcTrans {
public:
    GcTrans(uint32_t classWord, uint32_t protocol);
    GcTrans(const GcTrans&) = delete;
    GcTrans& operator=(const GcTrans&) = delete;

    // Unlinks the transaction; with bit 0 of flags, frees it.
    virtual void Destroy(uint32_t flags);
    // Nonzero when the transaction may go on to wait for its connection; the default
    // makes sure an authentication connection is under way.
    virtual uint32_t Connect();
    virtual void Send() = 0;
    // Posts the result event, whose record starts with m_error.
    virtual void Complete() = 0;
    virtual void OnText(const char16_t* text);
    virtual void OnRedirect(const ExeAddr* address, uint32_t value);

    // Advances the transaction as far as it can go now; it may end (and be freed).
    void Step();

    GcTrans* m_prev = nullptr;
    GcTrans* m_next = nullptr;
    uint32_t m_class;
    uint32_t m_protocol;
    uint32_t m_state = GC_TRANS_NEW;
    uint32_t m_error = 0;
    uint32_t m_connId = 0;
    uint32_t m_transId;

protected:
    virtual ~GcTrans();

private:
    void End();
};

// Steps the head of the queue until it blocks or the queue is empty.
void GcRunRequests();
// Cancels the queued requests of this number (1 abandons a portal login first) and runs the queue.
void GcCancelRequests(uint16_t number);
// Marks with error 1 every queued transaction whose class word shares a bit with the
// mask's high half or whose number equals the mask's low half; bit 29 also leaves the
// game server. Does not run the queue.
void GcCancelMatching(uint32_t mask);
// 0 with the active authentication connection's id; else *connId = 0 and the
// connections' status (NET_PENDING, 58 or 26).
uint32_t GcAuthStatus(uint32_t* connId);
// The reply of message 3: a sent transaction ends with error; 1 only for error 0.
uint32_t GcTransFinish(uint32_t transId, uint32_t error);
// The sent transaction a reply is for: its id and, unless number is 0, its request
// number must match; null otherwise (the reply is then dropped).
GcTrans* GcTransFindSent(uint32_t transId, uint32_t number);
// The same in any state (replies that the table lets end a request before it was sent).
GcTrans* GcTransFindAny(uint32_t transId, uint32_t number);
// A final reply: the transaction ends with error at its next step.
void GcTransAnswer(GcTrans* t, uint32_t error);
// Shutdown: every queued transaction is destroyed without completion, head first.
void GcTransDestroyAll();
// Posts the login-state notice to the game context.
void GcPostLoginState();

// The active authentication connection's id; false when none is active.
bool GcAuthActiveConn(uint32_t* connId);

// ---- services of later parts (stand-ins until they exist) ---------------------------------
// 1 when a character name is set and the active connection is logged in.
uint32_t GcLoginStateValue();
// 0 while the game connection is usable or not yet tried, else its error (GcGame.cpp).
uint32_t GcGameState();
// Leaves the game server: message 8 once, then the connection is dropped when the
// server has not closed it within 4 s; without a connection every game connect ends.
void GcLeaveGameServer();
void GcPortalCancel();
bool GcPortalLoaded();
// Ends the account creation's pending stand-in request with result 1 (GcRequest.cpp).
void GcCreateAccountCancel();

// ---- seams (tests) ---------------------------------------------------------------------------
// The counter the next transaction id follows (the id is the counter plus 1, 1 after a wrap).
void GcTransSetCounter(uint32_t counter);
unsigned GcTransQueued();
unsigned GcTransRuns(); // GcRunRequests calls since start
