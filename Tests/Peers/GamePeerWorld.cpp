// GamePeerWorld: the game peer's side of a world entry and a character creation for a
// server of accounts; see GamePeer.h.
#include "Tests/Peers/GamePeer.h"

namespace GamePeer {

std::function<std::vector<PeerBytes>(const PeerMsg&)> WorldAnswer(AuthPeer::AccountServer* server, WorldRules rules) {
    return [server, rules](const PeerMsg& msg) {
        std::vector<PeerMsg> out;
        std::lock_guard<std::mutex> guard(server->lock);
        AuthPeer::ServedAccount* account = server->current >= 0 && (size_t)server->current < server->accounts.size()
                                               ? &server->accounts[server->current]
                                               : nullptr;
        if (msg.id == 10) { // the system report: the session is up
            const AuthPeer::ServedCharacter* played = nullptr;
            if (account)
                for (const AuthPeer::ServedCharacter& c : account->characters)
                    if (c.name == server->played)
                        played = &c;
            if (!played) {
                out.push_back(Msg(393, {}));
            } else {
                // The join (408) and the map load (419) of the character's map, the
                // server's clock at zero; the loading screen shows until the map is in.
                const uint32_t file = rules.mapFile ? rules.mapFile(played->mapId) : 0;
                PeerField none;
                out.push_back(Msg(365, {U32(0)}));
                out.push_back(Msg(408, {U32(5), U32(played->mapId), U32(0), U32(2), U32(0), U32(0)}));
                out.push_back(Msg(419, {U32(5), U32(played->mapId), U32(0), U32(2), U32(0), U32(0), U32(file), none,
                                        U32(0), U32(64), U32(0), Text(played->name), AuthPeer::Blob(PeerBytes(8, 0))}));
                server->played.clear();
            }
        } else if (msg.id == 138 && account) { // create {name, appearance and a second word}
            const std::u16string name = msg.fields.empty() ? u"" : msg.fields[0].text;
            uint32_t error = AuthPeer::CheckCharacterName(name);
            for (const AuthPeer::ServedAccount& a : server->accounts)
                for (const AuthPeer::ServedCharacter& c : a.characters)
                    if (!error && c.name == name)
                        error = AuthPeer::AccountServer::kNameTaken;
            if (error) {
                out.push_back(Msg(394, {U32(error)}));
            } else {
                const PeerBytes look = msg.fields.size() > 1 ? msg.fields[1].bytes : PeerBytes();
                const uint32_t appearance =
                    look.size() >= 4 ? (uint32_t)(look[0] | look[1] << 8 | look[2] << 16 | look[3] << 24) : 0;
                AuthPeer::ServedCharacter created;
                created.name = name;
                created.id = PeerBytes(16, 0xC0);
                created.id[14] = (uint8_t)(server->nextCharacter >> 8);
                created.id[15] = (uint8_t)server->nextCharacter++;
                created.mapId = rules.startingMap;
                created.summary = rules.summary ? rules.summary(appearance, rules.startingMap) : PeerBytes{0};
                account->characters.push_back(created);
                out.push_back(Msg(391, {AuthPeer::Blob(created.id), Text(name), U32(0),
                                        U32((uint32_t)created.summary.size()), AuthPeer::Blob(created.summary)}));
            }
        }
        std::vector<PeerBytes> wire;
        for (const PeerMsg& m : out)
            wire.push_back(Encode(m));
        return wire;
    };
}

} // namespace GamePeer
