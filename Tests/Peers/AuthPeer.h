// AuthPeer: the authentication server's side of protocol 3 for loopback tests, on
// CMsgPeer's session.
//
// The rows are the wire format's own description, one list per direction (the two
// directions are separate id spaces): the peer decodes what the client sends with
// the client-to-server rows and encodes its answers with the server-to-client rows,
// sending them as raw bytes through the session's cipher. Helpers build the hello,
// replies, notices and the filter list (compressed with the archive's encoder, with a
// stated size and CRC of the test's choosing, cut into chunks).
#pragma once

#include "Tests/Peers/MsgPeer.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace AuthPeer {

// Rows by id; null for ids the peer does not know.
const PeerDesc* ClientRow(uint32_t id);
const PeerDesc* ServerRow(uint32_t id);

// A session config on 127.0.0.octet: the 16-byte connect header, the client's rows.
MsgPeerConfig Config(uint8_t octet);

// A server message's wire form (no bit 15) and a step sending it.
PeerBytes Encode(const PeerMsg& msg);
MsgPeerStep Send(const PeerMsg& msg);

// Field makers.
PeerField U32(uint32_t v);
PeerField Blob(const PeerBytes& bytes);
PeerField Text(const std::u16string& text);
PeerField Bytes(const PeerBytes& bytes); // the size field's count and the array's bytes: two fields

PeerMsg Msg(uint32_t id, std::vector<PeerField> fields);
PeerMsg Hello(uint32_t challenge, uint32_t value);
// The account's preference data that every login gets (reply 22; empty by default).
PeerMsg PrefData(uint32_t trans, const PeerBytes& blob = {});

// The filter list's wire bytes {size, crc, compressed text}.
PeerBytes FilterList(const PeerBytes& text);
PeerBytes FilterListRaw(uint32_t size, uint32_t crc, const PeerBytes& packed);
// Message 23 chunks of at most chunkBytes (1 to 4,096) and the empty chunk that ends them.
std::vector<PeerMsg> FilterChunks(const PeerBytes& list, size_t chunkBytes);
uint32_t Crc32(const PeerBytes& bytes);

// An account kept across the client's sessions, as the server keeps it: the preference
// blob the client stores (request 33 with its size, then chunks of 32) and gets back at
// its next login (reply 22). Shared between the peer's thread and the test.
struct StoredAccount {
    std::mutex lock;
    PeerBytes blob;      // the last blob stored whole
    uint32_t stores = 0; // stores completed
    PeerBytes pending;   // the store in progress
    uint32_t pendingTrans = 0, pendingBytes = 0;
    bool withholdBlob = false; // logins get no reply 22, as from a server that leaves it out
};
// An answer hook (MsgPeerConfig::answer) serving that account: a login (56) gets
// loginReplies with their first field set to the login's transaction, the stored blob
// (22, empty before the first store; none with withholdBlob) and the request's end (3 {trans, 0}); a store ends with 3
// once its chunks hold the size it announced. Other messages get nothing.
std::function<std::vector<PeerBytes>(const PeerMsg&)> AccountAnswer(StoredAccount* account,
                                                                    std::vector<PeerMsg> loginReplies);

} // namespace AuthPeer
