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

// ---- a server of accounts (AuthPeerAccounts.cpp) -----------------------------------------
// The whole pre-game conversation of one authentication server, answering by what
// arrives rather than by a script: the hello, the message of the day (sent as the
// filter list file when the client's cached copy differs), the portal login judged
// against an account table, the account's characters, deletion, renaming, play with
// its redirect to a game server, the map request, the preference blob and a plain end
// for every other request, so that no request of the client waits forever.
//
// A login (56) names the portal user id and the game token that the stand-in login
// library made from the account's name and password (Platform/LoginClient/
// PortalToken.h); an unknown id or a token made with another password ends the login
// with kWrongPassword, as a server refuses a password.
struct ServedCharacter {
    std::u16string name;
    PeerBytes id;      // 16 bytes
    PeerBytes summary; // the packed summary, at most 64 bytes
    uint32_t mapId = 0;
};
// A friend-list entry the server keeps for an account (category 1 friend, 2 ignored).
struct ServedFriend {
    std::u16string friendName, charName;
    PeerBytes guid; // 16 bytes
    uint32_t category = 1;
    uint32_t status = 0; // reported after the login
};
struct ServedAccount {
    std::u16string name; // the portal account (an e-mail address), compared in lower case
    std::u16string password;
    uint32_t territory = 0;
    PeerBytes key; // the game-server key, 16 bytes
    std::vector<ServedCharacter> characters;
    PeerBytes blob; // the preference blob the client stores
    // Character slots unlocked beyond the two every account has (unlock key 1): with
    // none, an account with two characters has no room to create another.
    uint16_t extraSlots = 0;
    // The friend list: each entry reaches the client with the login (reply 10), its status
    // after the login's end (11). An add of a name in refusedFriends ends with kFriendRefused.
    std::vector<ServedFriend> friends;
    std::vector<std::u16string> refusedFriends;
};
struct AccountServer {
    static constexpr uint32_t kWrongPassword = 32; // the login's refusal of the credentials
    static constexpr uint32_t kNameInvalid = 25;   // a rename to a name the rules refuse
    static constexpr uint32_t kNameTaken = 29;     // a rename to a name in use
    static constexpr uint32_t kNoCharacter = 4;    // the named character does not exist (a plain refusal)
    static constexpr uint32_t kFriendRefused = 23; // a friend add the server refuses
    std::mutex lock;
    std::vector<ServedAccount> accounts;
    PeerBytes motd;           // the message-of-the-day file, sent as the filter list (none: empty)
    uint32_t region = 0;      // the hello's value
    uint32_t eulaVersion = 0; // the account byte the login reply carries (the accepted licence)
    PeerBytes gameAddress;    // 24 bytes: where play and the map request send the client
    // The session's account (an index of accounts, -1 before a login succeeds).
    int current = -1;
    PeerBytes storing; // the preference blob store in progress
    uint32_t storingBytes = 0;
    uint32_t nextCharacter = 1; // makes the ids of created characters
    // The character the last play named, until the game side has sent it into its map
    // (empty: a map request without a play is the character creation's).
    std::u16string played;
    std::u16string loginCharacter; // the character the last login named
    // The friend requests received, one line each: "add <category> <friend name>",
    // "move <category> <friend name>" (0 removes), "rename <old> -> <new>", "status <n>".
    std::vector<std::string> friendRequests;
    uint8_t nextFriend = 0x40; // makes the GUIDs of added friends
};
// The server's name rules for a new or renamed character: 3 to 19 letters and single
// spaces, two words at most, starting with a capital letter; 0 when the name passes,
// else kNameInvalid.
uint32_t CheckCharacterName(const std::u16string& name);
// The account data (17), the characters (7), the friends (10), the end (27) of a successful
// login, and the friends' statuses (11).
std::vector<PeerMsg> LoginReplies(const AccountServer& server, const ServedAccount& account, uint32_t trans);
// The answer hook serving that server (MsgPeerConfig::answer).
std::function<std::vector<PeerBytes>(const PeerMsg&)> AccountServerAnswer(AccountServer* server);
// A status report of a friend (11), as the server sends one when it changes.
PeerMsg FriendStatus(const ServedFriend& entry);

} // namespace AuthPeer
