// GcCli: the network client's services to the application core: the authentication
// server, the client's start and end, the account preference blob and the account's
// territory, and the file-server client's start value.
//
// STAND-IN: until the network client exists, GcStandIn.cpp serves these calls: the
// authentication server's address is really parsed, every other call is recorded and
// succeeds, the blob is kept, and the territory is -1 unless a test sets it. The real
// module replaces GcStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

enum : unsigned { GC_AUTH_PORT = 6112, GC_AUTH_DATA_BYTES = 2048 };

// Parses the host (default port 6112) into the authentication server's address; logs
// "AuthSrv (%S)" at severity 1 and marks the server set, or only clears the mark.
void GcSetAuthServer(const char16_t* host);
// Starts the network client on the interactive context; 0 on failure.
int GcInitialize(uint32_t fileClientValue);
void GcShutdown();
// Keeps the account preference blob (at most 2,048 bytes) for the authentication
// server; 1 when kept or unchanged, 0 in the error state.
int GcStoreAuthData(unsigned bytes, const void* data);
// The account's territory from the login reply, -1 before a login.
int GcGetAccountTerritory();
// The file-server client's value that GcInitialize takes.
uint32_t FcGetStartValue();

// ---- stand-in seam (tests) --------------------------------------------------------------
struct GcStandInState {
    bool authServerSet;
    uint32_t authAddress; // network byte order
    uint16_t authPort;    // host byte order
    unsigned initializes;
    uint32_t initializeValue;
    unsigned shutdowns;
    unsigned authRequests; // GcStoreAuthData calls that sent the blob
    unsigned lastBlobBytes;
    uint8_t lastBlob[GC_AUTH_DATA_BYTES];
};
const GcStandInState* GcStandInGetState();
void GcStandInSetAccountTerritory(int territory);
void GcStandInSetAuthError(bool error); // GcStoreAuthData then returns 0
void GcStandInSetInitializeResult(int result);
void GcStandInReset();
