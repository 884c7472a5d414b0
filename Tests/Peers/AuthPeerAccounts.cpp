// AuthPeerAccounts: the authentication peer's server of accounts; see AuthPeer.h.
#include "Platform/LoginClient/PortalToken.h"
#include "Tests/Peers/AuthPeer.h"

#include <algorithm>
#include <string>

namespace AuthPeer {
namespace {

uint32_t Word(const PeerMsg& msg, size_t field) {
    return field < msg.fields.size() ? msg.fields[field].w[0] : 0u;
}

std::u16string TextOf(const PeerMsg& msg, size_t field) {
    return field < msg.fields.size() ? msg.fields[field].text : std::u16string();
}

PeerBytes BytesOf(const PeerMsg& msg, size_t field) {
    return field < msg.fields.size() ? msg.fields[field].bytes : PeerBytes();
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = (char16_t)(c - u'A' + u'a');
    return text;
}

PeerMsg End(uint32_t trans, uint32_t error) {
    return Msg(3, {U32(trans), U32(error)});
}

ServedCharacter* FindCharacter(ServedAccount* account, const std::u16string& name) {
    for (ServedCharacter& c : account->characters)
        if (c.name == name)
            return &c;
    return nullptr;
}

bool NameInUse(const AccountServer& server, const std::u16string& name) {
    for (const ServedAccount& a : server.accounts)
        for (const ServedCharacter& c : a.characters)
            if (Lower(c.name) == Lower(name))
                return true;
    return false;
}

// The account whose user id and token the login carries: its index, -1 for an unknown
// user, -2 for a token made with another password.
int Judge(const AccountServer& server, const PeerBytes& userId, const PeerBytes& token) {
    for (size_t k = 0; k < server.accounts.size(); ++k) {
        const ServedAccount& account = server.accounts[k];
        uint8_t id[16], expected[16];
        PortalToken::UserId(account.name.c_str(), id);
        if (userId != PeerBytes(id, id + 16))
            continue;
        PortalToken::Make(account.name.c_str(), account.password.c_str(), expected);
        return token == PeerBytes(expected, expected + 16) ? (int)k : -2;
    }
    return -1;
}

// The message-of-the-day file as the filter list's chunks: {size, CRC, compressed}.
std::vector<PeerMsg> MotdChunks(const PeerBytes& motd) {
    return FilterChunks(FilterList(motd), 4096);
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? (char)c : '?';
    return out;
}

ServedFriend* FindFriend(ServedAccount* account, const PeerBytes& guid) {
    for (ServedFriend& f : account->friends)
        if (f.guid == guid)
            return &f;
    return nullptr;
}

// The friend requests: add by names, move or remove by GUID, rename, own status.
void AnswerFriend(AccountServer* server, ServedAccount* account, const PeerMsg& msg, std::vector<PeerMsg>* out) {
    const uint32_t trans = Word(msg, 0);
    switch (msg.id) {
        case 26: { // add {trans, category, character name, friend name}
            const std::u16string name = TextOf(msg, 3);
            server->friendRequests.push_back("add " + std::to_string(Word(msg, 1)) + " " + Narrow(name));
            if (!account || std::find(account->refusedFriends.begin(), account->refusedFriends.end(), name) !=
                                account->refusedFriends.end()) {
                out->push_back(End(trans, AccountServer::kFriendRefused));
                break;
            }
            ServedFriend added{name, name, PeerBytes(16, server->nextFriend++), Word(msg, 1), 0};
            account->friends.push_back(added);
            out->push_back(End(trans, 0));
            out->push_back(FriendStatus(added)); // the client learns its GUID
            break;
        }
        case 12: { // move {trans, category, guid}; category 0 removes
            ServedFriend* f = account ? FindFriend(account, BytesOf(msg, 2)) : nullptr;
            server->friendRequests.push_back("move " + std::to_string(Word(msg, 1)) + " " +
                                             (f ? Narrow(f->friendName) : std::string("?")));
            if (f && Word(msg, 1) == 0)
                account->friends.erase(account->friends.begin() + (f - account->friends.data()));
            else if (f)
                f->category = Word(msg, 1);
            out->push_back(End(trans, f ? 0 : AccountServer::kNoCharacter));
            break;
        }
        case 27: { // rename {trans, guid, name}
            ServedFriend* f = account ? FindFriend(account, BytesOf(msg, 1)) : nullptr;
            server->friendRequests.push_back("rename " + (f ? Narrow(f->friendName) : std::string("?")) + " -> " +
                                             Narrow(TextOf(msg, 2)));
            if (f)
                f->friendName = TextOf(msg, 2);
            out->push_back(End(trans, f ? 0 : AccountServer::kNoCharacter));
            break;
        }
        case 14: // the own status {status}: no answer
            server->friendRequests.push_back("status " + std::to_string(Word(msg, 0)));
            break;
    }
}

} // namespace

uint32_t CheckCharacterName(const std::u16string& name) {
    if (name.size() < 3 || name.size() > 19 || name.front() < u'A' || name.front() > u'Z' || name.back() == u' ')
        return AccountServer::kNameInvalid;
    unsigned spaces = 0;
    for (size_t k = 0; k < name.size(); ++k) {
        const char16_t c = name[k];
        if (c == u' ') {
            if (name[k - 1] == u' ' || ++spaces > 1)
                return AccountServer::kNameInvalid;
        } else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
            return AccountServer::kNameInvalid;
        }
    }
    return 0;
}

std::vector<PeerMsg> LoginReplies(const AccountServer& server, const ServedAccount& account, uint32_t trans) {
    std::vector<PeerMsg> out;
    // Account data: territory, chapter mask (chapters 1 to 5), no feature bits, the
    // game-server key, the first character as the current one, the account's extra
    // character slots as its only unlock (key 1 and count, 16 bits each), the licence
    // the account has accepted.
    PeerField chapters, features, key, current, unlocks;
    if (account.extraSlots)
        unlocks.bytes = {1, 0, (uint8_t)account.extraSlots, (uint8_t)(account.extraSlots >> 8)};
    chapters.bytes = {0x3E, 0, 0, 0, 0, 0, 0, 0};
    features.bytes = PeerBytes(8, 0);
    key.bytes = account.key;
    key.bytes.resize(16);
    current.bytes = account.characters.empty() ? PeerBytes(16, 0) : account.characters[0].id;
    current.bytes.resize(16);
    out.push_back(Msg(17, {U32(trans), U32(account.territory), U32(0), chapters, features, key, current, U32(0),
                           U32((uint32_t)unlocks.bytes.size()), unlocks, U32(server.eulaVersion & 0xFF), U32(0)}));
    out.push_back(Msg(20, {U32(trans), U32(0)})); // e-mail status: validated
    out.push_back(PrefData(trans, account.blob));
    for (const ServedCharacter& c : account.characters) {
        PeerField id;
        id.bytes = c.id;
        id.bytes.resize(16);
        out.push_back(Msg(7, {U32(trans), id, U32(0), Text(c.name), U32((uint32_t)c.summary.size()), Blob(c.summary)}));
    }
    for (const ServedFriend& f : account.friends)
        out.push_back(Msg(10, {U32(trans), U32(f.category), Blob(f.guid), Text(f.friendName)}));
    out.push_back(Msg(27, {U32(trans), U32(0), U32(0), U32(0)}));
    for (const ServedFriend& f : account.friends)
        out.push_back(FriendStatus(f));
    return out;
}

PeerMsg FriendStatus(const ServedFriend& entry) {
    PeerBytes guid = entry.guid;
    guid.resize(16);
    return Msg(11, {U32(entry.status), Blob(guid), Text(entry.friendName), Text(entry.charName)});
}

std::function<std::vector<PeerBytes>(const PeerMsg&)> AccountServerAnswer(AccountServer* server) {
    return [server](const PeerMsg& msg) {
        std::vector<PeerMsg> out;
        std::lock_guard<std::mutex> guard(server->lock);
        const uint32_t trans = Word(msg, 0);
        ServedAccount* account = server->current >= 0 && (size_t)server->current < server->accounts.size()
                                     ? &server->accounts[server->current]
                                     : nullptr;
        switch (msg.id) {
            case 2: // a new session's build and machine id: nobody is logged in yet
                server->current = -1;
                server->played.clear();
                out.push_back(Hello(0x5EED, server->region));
                break;
            case 35: { // the client's cached filter list: the message of the day when it differs
                const uint32_t crc = server->motd.empty() ? 0 : Crc32(server->motd);
                if (Word(msg, 0) != crc)
                    for (const PeerMsg& chunk : MotdChunks(server->motd))
                        out.push_back(chunk);
                break;
            }
            case 56: { // portal login {trans, user id, token, character}
                const int judged = Judge(*server, BytesOf(msg, 1), BytesOf(msg, 2));
                if (judged < 0) {
                    server->current = -1;
                    out.push_back(End(trans, AccountServer::kWrongPassword));
                    break;
                }
                server->current = judged;
                server->played.clear();
                server->loginCharacter = TextOf(msg, 3);
                out = LoginReplies(*server, server->accounts[(size_t)judged], trans);
                break;
            }
            case 7: { // delete {trans, name}
                ServedCharacter* c = account ? FindCharacter(account, TextOf(msg, 1)) : nullptr;
                if (c)
                    account->characters.erase(account->characters.begin() + (c - account->characters.data()));
                out.push_back(End(trans, c ? 0 : AccountServer::kNoCharacter));
                break;
            }
            case 42: // rename {trans, old, new}
            case 55: {
                ServedCharacter* c = account ? FindCharacter(account, TextOf(msg, 1)) : nullptr;
                const std::u16string name = TextOf(msg, 2);
                uint32_t error = c ? CheckCharacterName(name) : AccountServer::kNoCharacter;
                if (!error && NameInUse(*server, name))
                    error = AccountServer::kNameTaken;
                if (!error)
                    c->name = name;
                out.push_back(End(trans, error));
                break;
            }
            case 9: { // a character's summary {trans, name, count, bytes}
                ServedCharacter* c = account ? FindCharacter(account, TextOf(msg, 1)) : nullptr;
                if (c)
                    c->summary = BytesOf(msg, 3);
                out.push_back(End(trans, c ? 0 : AccountServer::kNoCharacter));
                break;
            }
            case 10: { // play {trans, name}: the character's id, then the game server
                ServedCharacter* c = account ? FindCharacter(account, TextOf(msg, 1)) : nullptr;
                if (!c) {
                    out.push_back(End(trans, AccountServer::kNoCharacter));
                    break;
                }
                server->played = c->name;
                std::vector<PeerMsg> login = LoginReplies(*server, *account, trans);
                PeerMsg data = login[0];
                data.fields[6].bytes = c->id;
                data.fields[6].bytes.resize(16);
                out.push_back(data);
                PeerBytes address = server->gameAddress;
                address.resize(24);
                out.push_back(Msg(8, {U32(trans), U32(0), Blob(address), U32(account->territory)}));
                break;
            }
            case 41: // the map request {trans, game type, mission, district, territory, ...}
            case 37: {
                // A login that named its character plays it by asking for its map: the game
                // side then sends that character into it.
                const ServedCharacter* c = account ? FindCharacter(account, server->loginCharacter) : nullptr;
                if (c && server->played.empty() && c->mapId && Word(msg, 2) == c->mapId)
                    server->played = c->name;
                PeerBytes address = server->gameAddress;
                address.resize(24);
                out.push_back(Msg(9, {U32(trans), U32(Word(msg, 1)), U32(Word(msg, 2)), Blob(address), U32(0)}));
                break;
            }
            case 33: // preference blob store {trans, size}
                server->storing.clear();
                server->storingBytes = Word(msg, 1);
                break;
            case 32: { // its chunks {trans, count, bytes}; the store ends once they hold the size
                const PeerBytes chunk = BytesOf(msg, 2);
                server->storing.insert(server->storing.end(), chunk.begin(), chunk.end());
                if (server->storing.size() >= server->storingBytes) {
                    if (account)
                        account->blob = server->storing;
                    out.push_back(End(trans, 0));
                }
                break;
            }
            case 53: // the character select's offer query
                out.push_back(Msg(38, {U32(trans), U32(0)}));
                out.push_back(End(trans, 0));
                break;
            case 26:
            case 12:
            case 27:
            case 14:
                AnswerFriend(server, account, msg, &out);
                break;
            // Notices without a transaction: nothing to answer.
            case 0:
            case 1:
            case 13:
            case 17:
            case 22:
            case 38:
                break;
            default: // any other request ends plainly
                out.push_back(End(trans, 0));
                break;
        }
        std::vector<PeerBytes> wire;
        for (const PeerMsg& m : out)
            wire.push_back(Encode(m));
        return wire;
    };
}

} // namespace AuthPeer
