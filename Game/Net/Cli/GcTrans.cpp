// GcTrans: the transaction queue and its state machine.
//
// States: 0 new, 2 waiting for the connection, 3 sent and awaiting the reply, 1
// answered. A step moves the head as far as it can: new to waiting when Connect
// agrees, waiting to sent when the connection is ready, sent stays until the reply
// or until the connection it went out on is gone; any error ends it. A sent request
// remembers the id of the connection it went out on, so a reply can never be
// awaited on a connection that replaced it.
#include "Game/Net/Cli/GcTrans.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Event/Event.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"

namespace {

GcTrans* s_head;
GcTrans* s_tail;
uint32_t s_counter;
unsigned s_runs;

uint32_t NextTransId() {
    const uint32_t id = s_counter + 1;
    s_counter = id ? id : 1; // the counter wraps to 1: ids are never 0
    return s_counter;
}

void ReportProtocol() {
    ErrAssertFailed("No valid case for switch variable 'protocol'", __FILE__, __LINE__);
}

} // namespace

GcTrans::GcTrans(uint32_t classWord, uint32_t protocol) : m_class(classWord), m_protocol(protocol) {
    m_transId = NextTransId();
    m_prev = s_tail;
    if (s_tail)
        s_tail->m_next = this;
    else
        s_head = this;
    s_tail = this;
}

GcTrans::~GcTrans() = default;

void GcTrans::Destroy(uint32_t flags) {
    if (m_prev)
        m_prev->m_next = m_next;
    else if (s_head == this)
        s_head = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    else if (s_tail == this)
        s_tail = m_prev;
    m_prev = m_next = nullptr;
    if (flags & 1)
        delete this;
}

uint32_t GcTrans::Connect() {
    if (m_protocol != GC_KIND_AUTH)
        ReportProtocol();
    GcConnStart(1, GcGetLastAuthAddress());
    return 1;
}

void GcTrans::OnText(const char16_t*) {}

void GcTrans::OnRedirect(const ExeAddr*, uint32_t) {}

void GcTrans::End() {
    Complete();
    if (m_error == GC_ERROR_LOGIN_NOTICE || (m_class & GC_CLASS_LOGIN_NOTICE))
        GcPostLoginState();
    Destroy(1);
}

void GcTrans::Step() {
    for (;;) {
        if (m_error || m_state == GC_TRANS_ANSWERED) {
            End();
            return;
        }
        const uint32_t oldState = m_state;
        switch (m_state) {
            case GC_TRANS_NEW:
                if (!Connect())
                    return;
                m_state = GC_TRANS_WAITING;
                break;
            case GC_TRANS_WAITING: {
                uint32_t status;
                if (m_protocol == GC_KIND_AUTH) {
                    status = GcAuthStatus(&m_connId);
                } else if (m_protocol == GC_KIND_GAME) {
                    m_connId = 0;
                    status = GcGameState();
                } else {
                    ReportProtocol();
                    Complete();
                    GcPostLoginState();
                    Destroy(1);
                    return;
                }
                if (status == 0) {
                    Send();
                    m_state = GC_TRANS_SENT;
                } else if (status == NET_PENDING) {
                    return;
                } else {
                    m_error = status;
                }
                break;
            }
            case GC_TRANS_SENT: {
                uint32_t connId = 0;
                const uint32_t status = m_protocol == GC_KIND_AUTH ? GcAuthStatus(&connId) : GcGameState();
                if (status == 0 && connId == m_connId)
                    return; // the reply is awaited
                // An authentication request went out on a connection that is gone:
                // whatever the connections' status now (pending, none reached, another
                // one active), its reply will never come. The game connection reports
                // its own errors.
                const bool lost = m_protocol == GC_KIND_AUTH || status == 0 || status == NET_PENDING;
                m_error = lost ? (uint32_t)GC_ERROR_CONNECTION_LOST : status;
                break;
            }
            default:
                ErrAssertFailed("No valid case for switch variable 'm_state'", __FILE__, __LINE__);
                m_error = GC_ERROR_CANCELLED;
                break;
        }
        ASSERTMSG(m_error || (m_state != oldState), "m_error || (m_state != oldState)");
        if (!m_error && m_state == oldState)
            return; // never spin on a transaction that did not move
    }
}

void GcRunRequests() {
    ASSERTMSG(GcOnGameThread(), "GcOnGameThread()"); // the queue belongs to the game thread
    ++s_runs;
    while (GcTrans* head = s_head) {
        head->Step();
        if (s_head == head)
            return; // blocked
    }
}

void GcCancelRequests(uint16_t number) {
    if (number == 1 && GcPortalLoaded())
        GcPortalCancel();
    if (number == 0)
        GcCreateAccountCancel(); // the creation request's stand-in is not queued
    GcCancelMatching(number);
    GcRunRequests();
}

void GcCancelMatching(uint32_t mask) {
    for (GcTrans* t = s_head; t; t = t->m_next)
        if ((t->m_class & mask & 0xFFFF0000u) || (t->m_class & GC_CLASS_NUMBER_MASK) == (mask & GC_CLASS_NUMBER_MASK))
            t->m_error = GC_ERROR_CANCELLED;
    if (mask & GC_CLASS_LEAVE_GAME)
        GcLeaveGameServer();
}

uint32_t GcAuthStatus(uint32_t* connId) {
    uint32_t id = 0;
    if (GcAuthActiveConn(&id)) {
        if (connId)
            *connId = id;
        return 0;
    }
    if (connId)
        *connId = 0;
    return GcAuthConnecting() ? NET_PENDING : GcConnStatus();
}

uint32_t GcTransFinish(uint32_t transId, uint32_t error) {
    for (GcTrans* t = s_head; t; t = t->m_next) {
        if (t->m_transId != transId)
            continue;
        if (t->m_state != GC_TRANS_SENT)
            return 0;
        t->m_state = GC_TRANS_ANSWERED;
        t->m_error = error;
        return error == 0;
    }
    return 0;
}

GcTrans* GcTransFindSent(uint32_t transId, uint32_t number) {
    for (GcTrans* t = s_head; t; t = t->m_next) {
        if (t->m_transId != transId)
            continue;
        if (t->m_state != GC_TRANS_SENT || (number && (t->m_class & GC_CLASS_NUMBER_MASK) != number))
            return nullptr;
        return t;
    }
    return nullptr;
}

GcTrans* GcTransFindAny(uint32_t transId, uint32_t number) {
    for (GcTrans* t = s_head; t; t = t->m_next)
        if (t->m_transId == transId)
            return !number || (t->m_class & GC_CLASS_NUMBER_MASK) == number ? t : nullptr;
    return nullptr;
}

void GcTransAnswer(GcTrans* t, uint32_t error) {
    if (!t)
        return;
    t->m_state = GC_TRANS_ANSWERED;
    t->m_error = error;
}

void GcTransDestroyAll() {
    GcStandInRecord(GC_STEP_TRANS_DESTROY);
    while (s_head)
        s_head->Destroy(1);
}

void GcPostLoginState() {
    const uint32_t value = GcLoginStateValue();
    EventPost(EventContextGetActive(), 0, GC_EVENT_LOGIN_STATE, &value, sizeof(value));
}

void GcTransSetCounter(uint32_t counter) {
    s_counter = counter;
}

unsigned GcTransQueued() {
    unsigned n = 0;
    for (GcTrans* t = s_head; t; t = t->m_next)
        ++n;
    return n;
}

unsigned GcTransRuns() {
    return s_runs;
}
