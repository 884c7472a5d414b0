// GcStandIn: STAND-IN for the network client's services (see GcCli.h), until the
// network client and the file-server client replace it.
#include "Game/Net/Cli/GcCli.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

namespace {

// The authentication transaction's record: the blob travels in it.
struct AuthTrans {
    uint8_t m_authData[GC_AUTH_DATA_BYTES];
};

GcStandInState s_state;
int s_territory = -1;
bool s_authError;
int s_initializeResult = 1;
constexpr uint32_t FC_START_VALUE = 1;

// A host name (letters, digits, '.', '-') with an optional ":port"; the address
// itself is the lookup's business once the network client exists.
bool ParseHostName(const char16_t* host, uint16_t* port) {
    unsigned i = 0;
    for (; host[i] && host[i] != ':'; ++i) {
        char16_t c = host[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok || i >= 255)
            return false;
    }
    if (!i)
        return false;
    *port = GC_AUTH_PORT;
    if (host[i] == ':') {
        uint32_t value = 0;
        unsigned digits = 0;
        for (++i; host[i] >= '0' && host[i] <= '9' && digits < 6; ++i, ++digits)
            value = value * 10 + (host[i] - '0');
        if (!digits || host[i] || !value || value > 0xFFFF)
            return false;
        *port = (uint16_t)value;
    }
    return true;
}

} // namespace

void GcSetAuthServer(const char16_t* host) {
    ExeAddr addr = {};
    uint16_t port = GC_AUTH_PORT;
    if (host && ExeAddrFromString(&addr, host, GC_AUTH_PORT)) {
        port = ExeAddrGetPort(&addr);
    } else if (!host || !ParseHostName(host, &port)) {
        s_state.authServerSet = false;
        return;
    }
    // Host names are ASCII; the log line takes the narrow form.
    char narrow[256];
    unsigned i = 0;
    for (; host[i] && i + 1 < sizeof(narrow); ++i)
        narrow[i] = host[i] < 0x80 ? (char)host[i] : '?';
    narrow[i] = 0;
    LogMsg(LOG_PERF, u"AuthSrv (%S)", narrow);
    s_state.authServerSet = true;
    s_state.authAddress = addr.address;
    s_state.authPort = port;
}

int GcInitialize(uint32_t fileClientValue) {
    ++s_state.initializes;
    s_state.initializeValue = fileClientValue;
    return s_initializeResult;
}

void GcShutdown() {
    ++s_state.shutdowns;
}

int GcStoreAuthData(unsigned bytes, const void* data) {
    AuthTrans* trans = nullptr;
    ASSERTMSG(bytes <= sizeof(trans->m_authData), "bytes <= sizeof(trans->m_authData)");
    if (bytes > sizeof(trans->m_authData) || (bytes && !data))
        return 0;
    if (s_authError)
        return 0;
    if (bytes == s_state.lastBlobBytes && (!bytes || MemCmp(data, s_state.lastBlob, bytes) == 0) &&
        s_state.authRequests)
        return 1;
    if (bytes)
        MemCopy(s_state.lastBlob, data, bytes);
    s_state.lastBlobBytes = bytes;
    ++s_state.authRequests;
    return 1;
}

int GcGetAccountTerritory() {
    return s_territory;
}

uint32_t FcGetStartValue() {
    return FC_START_VALUE;
}

const GcStandInState* GcStandInGetState() {
    return &s_state;
}

void GcStandInSetAccountTerritory(int territory) {
    s_territory = territory;
}

void GcStandInSetAuthError(bool error) {
    s_authError = error;
}

void GcStandInSetInitializeResult(int result) {
    s_initializeResult = result;
}

void GcStandInReset() {
    s_state = GcStandInState{};
    s_territory = -1;
    s_authError = false;
    s_initializeResult = 1;
}
