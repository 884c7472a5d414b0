// GamePeer: the game server's side of protocol 0 for loopback tests, on CMsgPeer's
// session.
//
// Written from the wire formats: the peer reads the 64-byte connect header, runs the
// key exchange, decodes what the client sends with the client-to-server rows (8
// leave, 9 frame time, 10 system report, 11 and 12 the agents' time messages missing
// and back) and encodes its own messages with the server-to-client rows (10 transfer
// reply, 11 code, 12 frame-time query, 13 ping, 14 server text, 15 to 29 the account
// module's features, promotions and unlocks, 30 to 47 the agents'
// movement messages, and the character module's players, NPC classes and agents: 61,
// 85 to 89, 153, 154, 169, 173 to 176, 241, 243; the mission module's 365 to 432, and
// its requests 135 to 149 among the client's rows; the party module's 433 to 484 and its
// requests 151 to 177; the communication module's 261 and its chat line 99), the only ids
// the client registers; an id outside them can only
// be sent as raw bytes. A script that ends without closing keeps the connection open
// and goes on recording: that is the peer that ignores the client's leave.
#pragma once

#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"

#include <array>
#include <functional>
#include <string>

namespace GamePeer {

constexpr uint32_t HEADER_BYTES = 64;
constexpr uint32_t REPORT_BYTES = 240;

const PeerDesc* ClientRow(uint32_t id);
const PeerDesc* ServerRow(uint32_t id);
// The item module's rows (receives 308 to 364, requests 100 to 134), which the two above
// include.
const PeerDesc* ItemServerRow(uint32_t id);
const PeerDesc* ItemClientRow(uint32_t id);
// The guild module's rows (receives 277 to 307, requests 178 to 190), which the two
// above include.
const PeerDesc* GuildServerRow(uint32_t id);
const PeerDesc* GuildClientRow(uint32_t id);
// The trade module's rows (receives 0 to 9, requests 0 to 7), which the two above include.
const PeerDesc* TradeServerRow(uint32_t id);
const PeerDesc* TradeClientRow(uint32_t id);
// The character module's receives 48 to 252 beyond the players and agents, which
// ServerRow includes.
const PeerDesc* CharServerRow(uint32_t id);
// The character module's requests beyond GamePeer.cpp's, which ClientRow includes.
const PeerDesc* CharClientRow(uint32_t id);
// The cinematic and gadget modules' rows (receives 253 to 260 and 262 to 276, request
// 98), which the two above include.
const PeerDesc* CinematicServerRow(uint32_t id);
const PeerDesc* CinematicClientRow(uint32_t id);

// A session on 127.0.0.octet (port 0: an ephemeral one) with the client's rows.
MsgPeerConfig Config(uint8_t octet, uint16_t port);

// A server message's wire form and a step sending it; nothing for an id the client
// does not register.
PeerBytes Encode(const PeerMsg& msg);
MsgPeerStep Send(const PeerMsg& msg);
// The field makers are the authentication peer's: fields are the same on every protocol.
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

// The connect header's fields.
struct Header {
    uint32_t magic, build, one, a, b, c;
    PeerBytes key, characterId;
    uint32_t d, e;
};
// False when the header is not 64 bytes.
bool ReadHeader(const PeerBytes& bytes, Header* out);
// Empty when the header names the game-server key and the character the login
// issued, else what differs.
std::string CheckLogin(const PeerBytes& header, const PeerBytes& key, const PeerBytes& characterId);

// The received messages of an id.
std::vector<PeerMsg> Of(const std::vector<PeerMsg>& received, uint32_t id);

// ---- the party search (GamePeerSearch.cpp) --------------------------------------------------
// An advertised entry, as message 476 carries it.
struct SearchAd {
    uint32_t id;
    std::u16string name, text;
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0;
};
PeerMsg SearchAdvertise(const SearchAd& ad);
// The search after a join whose client has sent `received` messages: the entries are
// advertised and the own one named (477); once the client's join request (171) arrives
// the peer confirms it to `target` (474 own -> target) and lets `asker` ask to join the
// own entry (474 asker -> own); once the client withdraws (172) the peer ends its
// request (475 own -> target) and `asker` leaves with its request (478). The test may
// add steps after it.
std::vector<MsgPeerStep> PartySearchScript(const std::vector<SearchAd>& ads, uint32_t own, uint32_t target,
                                           uint32_t asker, size_t received);

// ---- the world of a server of accounts (GamePeerWorld.cpp) ---------------------------------
// A character of the world: its name, look (the appearance word), where it stands and
// the points it walks to after it comes, stopping at the last.
struct WorldCharacter {
    std::u16string name;
    uint32_t appearance = 0;
    float at[2] = {0, 0};
    float facing[2] = {0, 1}; // a unit direction
    std::vector<std::array<float, 2>> walk;
    // The player's own level and experience, told at entry as the stats record (0: none).
    uint32_t level = 0, experience = 0;
};

// What the game side needs of the client's own data: a created character's packed
// summary and the archive file of a map.
struct WorldRules {
    std::function<PeerBytes(uint32_t appearance, uint32_t mapId)> summary;
    std::function<uint32_t(uint32_t mapId)> mapFile;
    uint32_t startingMap = 0; // where created characters stand
    // The world past the loading screen, when given: the characters (WorldEntry: the
    // player's own first) follow the map load, which the client handles before them;
    // each other then walks its points, one every walkStepMs, and two steps' time after
    // its last stands there facing along its last leg (44, 37), each sent with the answer
    // to the first message the client sends after it is due or by the side's own pace
    // (WorldServe), which also steps the agents' clock (30) every tenth of a second; a
    // chat line the client sends (99) comes back as everyone's lines do (WorldChatLine).
    std::function<std::vector<WorldCharacter>(const AuthPeer::ServedCharacter& played)> world;
    uint32_t walkStepMs = 3000;
    // Nonzero: every world entry after the first is a hostile server's, the world's
    // messages in an order drawn from this seed and the last of them cut short.
    uint32_t hostileSeed = 0;
    // Answers in the world to what the client sends (its movement requests, its chat).
    std::function<std::vector<PeerMsg>(const PeerMsg&)> inWorld;
};

// ---- the world's characters (GamePeerWorld.cpp) ------------------------------------------------
// The messages that enter the world: the agents' clock, each character's player record
// and agent (the first the player's own, agent and player 1, then 2, 3...), the player's
// control of its character, and each other's first walk step (41 to its first point).
std::vector<PeerMsg> WorldEntry(const std::vector<WorldCharacter>& characters);
// An agent's move to a point (41), as a server sends it.
PeerMsg WorldMoveTo(uint32_t agent, float x, float y);
// A player's chat line as a server sends everyone's: the line as coded text (92, in
// pieces) and the player who said it (93, on the local channel 1).
std::vector<PeerMsg> WorldChatLine(uint32_t player, const std::u16string& text);
// A server's answers to the player's movement requests: a move to a point (61) or along
// a direction (60), or the position the client reports where it stopped (70), moves the
// player's agent (1) there; anything else has none.
std::vector<PeerMsg> WorldMovementAnswer(const PeerMsg& request);
// The game side's answers, by what the authentication side last did for the client
// (AuthPeer::AccountServer, shared with it): after a play, the join and the map load of
// the played character's map, which bring the loading screen; after a map request
// without a play (the character creation's), the creation screen's ready message (393);
// a creation (138) is judged by the server's name rules (394 with the error) and, when
// it passes, the character joins the account (391 with its id and summary).
std::function<std::vector<PeerBytes>(const PeerMsg&)> WorldAnswer(AuthPeer::AccountServer* server, WorldRules rules);
// The same answers with the side's own pace in the world (MsgPeerConfig::idle): the
// agents' clock steps and the walk steps as they fall due.
struct WorldSide {
    std::function<std::vector<PeerBytes>(const PeerMsg&)> answer;
    std::function<std::vector<PeerBytes>()> idle;
};
WorldSide WorldServe(AuthPeer::AccountServer* server, WorldRules rules);

} // namespace GamePeer
