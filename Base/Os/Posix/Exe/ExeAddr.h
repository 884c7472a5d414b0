// ExeAddr: IPv4 host addresses and the asynchronous host-name lookup.
//
// An address is the 24-byte record the sockets take: family 2, the port and the
// IPv4 address in network byte order, then 16 zero bytes. Parsing accepts dotted
// IPv4 text only (C number prefixes, missing trailing parts are 0) and never reads
// past the terminator; anything else fails without touching more than the output.
//
// Every lookup completes exactly once, on the "ExeLookup" thread and without any
// lock held: with its addresses, or with none when the name does not resolve, the
// lookup was cancelled or the lookup thread was shut down. The system resolver runs
// on a short-lived helper per query, so a slow query never holds up a cancel or a
// shutdown; an answer that arrives after its lookup completed is dropped.
//
// A hosts table (the hosts file's format: an IPv4 address, then names; '#' starts a
// comment) answers before the system resolver. It is read at the first lookup from
// "<QV_ROOT>/Network/hosts" when QV_ROOT is set; a line "#exclusive" in it makes a
// name the table lacks fail at once, so a sandboxed run never asks an outside
// resolver. Names match without ASCII case and with or without a final dot.
#pragma once

#include <cstddef>
#include <cstdint>

struct ExeAddr {
    uint16_t family;  // always 2 (IPv4)
    uint16_t port;    // network byte order
    uint32_t address; // network byte order
    uint8_t zero[16];
};
static_assert(sizeof(ExeAddr) == 24, "the address record keeps its 24 bytes");
static_assert(sizeof(ExeAddr::family) == 2 && sizeof(ExeAddr::port) == 2 && sizeof(ExeAddr::address) == 4,
              "field sizes of the address record");

constexpr uint16_t EXE_ADDR_FAMILY_INET = 2;
constexpr unsigned EXE_ADDR_NAME_CHARS = 128; // a lookup keeps at most this much of the name

// 1 when text is a dotted IPv4 address (optionally ":port"), else 0.
int ExeAddrFromString(ExeAddr* addr, const char16_t* text, uint16_t defaultPort);
// Format 0 writes the address, format 1 "address:port"; returns the characters
// written (truncated to the buffer, which always gets its terminator).
unsigned ExeAddrToString(const ExeAddr* addr, char16_t* buffer, unsigned bufferChars, unsigned format);
// The port in host byte order / stores one in network byte order.
uint16_t ExeAddrGetPort(const ExeAddr* addr);
void ExeAddrSetPort(uint16_t port, ExeAddr* addr);
bool ExeAddrIsSameHost(const ExeAddr* a, const ExeAddr* b);
// -1 or 1 by the stored address word (unsigned), else the difference of the stored
// port words: a fixed order for sorting, not a numeric order of addresses.
int ExeAddrCompare(const ExeAddr* a, const ExeAddr* b);

// (caller's argument, name as the caller gave it, address count, addresses or null)
typedef void (*ExeAddrLookupProc)(uintptr_t arg, const char16_t* name, unsigned count, const ExeAddr* addrs);

// Starts a lookup; the id (odd, from 3 on, never 0) goes to *lookupId before the
// procedure can run. "name:port" replaces the default port unless the port is 0.
void ExeAddrLookup(uint32_t* lookupId, ExeAddrLookupProc lookupProc, const char16_t* name, uint16_t defaultPort,
                   uintptr_t arg);
// Cancels the pending lookups of this procedure (only lookupId's when nonzero);
// each still completes once, with no addresses.
void ExeAddrCancelLookup(ExeAddrLookupProc lookupProc, uint32_t lookupId);
// Stops the lookup thread, completing what is pending with no addresses; waits up to
// ms for the thread.
void ExeAddrShutdown(uint32_t ms);

// ---- seam ------------------------------------------------------------------------------
// The resolver call, run on a helper thread: fills up to maxAddrs IPv4 addresses
// (network byte order) and returns how many, 0 when the name does not resolve. Null
// restores getaddrinfo. Tests use it for failing, slow and hanging queries.
typedef unsigned (*ExeAddrResolveProc)(const char* name, uint32_t* addrs, unsigned maxAddrs);
void ExeAddrSetResolver(ExeAddrResolveProc resolve);
// Replaces the hosts table with the given text (null: none) and its mode; the file
// is then no longer read. ExeAddrResetHosts forgets both, so the next lookup reads the
// file again.
void ExeAddrSetHosts(const char* text, size_t bytes, bool exclusive);
void ExeAddrResetHosts();
// The table's answer for a name: the addresses found (at most maxAddrs), 0 when the
// table lacks the name; *known tells a name in the table from one that is not.
unsigned ExeAddrHostsResolve(const char* name, uint32_t* addrs, unsigned maxAddrs, bool* known);
