// GamePeerWorld: the game peer's side of a world entry and a character creation for a
// server of accounts; see GamePeer.h.
#include "Tests/Peers/GamePeer.h"

#include "Base/Rtl/Array.h"
#include "Engine/Text/Text.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <cstring>
#include <memory>
#include <limits>
#include <string_view>

namespace GamePeer {
namespace {

uint32_t Bits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

PeerField Pair(float x, float y) {
    PeerField f;
    f.w[0] = Bits(x);
    f.w[1] = Bits(y);
    return f;
}

float Float(const PeerField& f, unsigned k) {
    float v;
    memcpy(&v, &f.w[k], 4);
    return v;
}

constexpr uint32_t kPlayerClassBase = 0x30000000; // a player's character's class value

} // namespace

PeerMsg WorldMoveTo(uint32_t agent, float x, float y) {
    return Msg(41, {U32(agent), Pair(x, y), U32(0), U32(0)});
}

std::vector<PeerMsg> WorldEntry(const std::vector<WorldCharacter>& characters) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<PeerMsg> out = {Msg(170, {}), Msg(31, {U32(1000)})};
    for (uint32_t n = 1; n <= characters.size(); ++n) {
        const WorldCharacter& c = characters[n - 1];
        out.push_back(Msg(88, {U32(n), U32(n), U32(c.appearance), U32(2), U32(0), U32(0), Text(c.name)}));
        // agent, class, definition, flags, position and plane, facing and its mode, the
        // greatest and the current speed, bounding radius, team and its radius, the
        // movement's times and detours, velocity, the target and the segment (none).
        out.push_back(Msg(32, {U32(n),
                               U32(kPlayerClassBase + n),
                               U32(1),
                               U32(0),
                               Pair(c.at[0], c.at[1]),
                               U32(0),
                               Pair(c.facing[0], c.facing[1]),
                               U32(1),
                               U32(Bits(300)),
                               U32(Bits(1)),
                               U32(Bits(20)),
                               U32(0),
                               U32(Bits(5)),
                               U32(0),
                               U32(0),
                               U32(0),
                               U32(0),
                               Pair(0, 0),
                               Pair(inf, inf),
                               U32(0),
                               U32(0),
                               Pair(inf, inf),
                               U32(0)}));
    }
    if (!characters.empty())
        out.push_back(Msg(34, {U32(1), U32(1)})); // the player controls its character
    if (!characters.empty())
        out.push_back(Msg(155, {U32(1), U32(100)})); // the player's morale, neutral, as a server tells it at entry
    if (!characters.empty()) {
        // The player's energy (20) and health (100) maxima and both full: without them
        // the bars show the record-less values.
        out.push_back(Msg(158, {U32(41), U32(1), U32(20)}));
        out.push_back(Msg(158, {U32(42), U32(1), U32(100)}));
        out.push_back(Msg(161, {U32(33), U32(1), U32(Bits(1))}));
        out.push_back(Msg(161, {U32(34), U32(1), U32(Bits(1))}));
        // The player's stats (232), as a server tells them at entry: experience (0) and
        // level (9); without them the experience bar says level 0.
        if (characters[0].level) {
            std::vector<PeerField> stats(15, U32(0));
            stats[0] = U32(characters[0].experience);
            stats[9] = U32(characters[0].level);
            out.push_back(Msg(232, stats));
        }
    }
    for (uint32_t n = 2; n <= characters.size(); ++n)
        if (!characters[n - 1].walk.empty())
            out.push_back(WorldMoveTo(n, characters[n - 1].walk[0][0], characters[n - 1].walk[0][1]));
    return out;
}

std::vector<PeerMsg> WorldMovementAnswer(const PeerMsg& request) {
    // A move to a point, or the point where the client stopped its walk: the player's
    // agent goes there (after a stop, back from any step an earlier answer began).
    if ((request.id == 61 || request.id == 70) && !request.fields.empty())
        return {WorldMoveTo(1, Float(request.fields[0], 0), Float(request.fields[0], 1))};
    if (request.id == 60 && request.fields.size() >= 3) {
        // Along a direction: a second's walk from where the client stands.
        const PeerField& from = request.fields[0];
        const PeerField& along = request.fields[2];
        return {WorldMoveTo(1, Float(from, 0) + Float(along, 0), Float(from, 1) + Float(along, 1))};
    }
    return {};
}

namespace {

// What the game side's answers and its own pace share.
struct WorldState {
    // The walk steps not sent yet, by when they are due.
    struct Due {
        std::chrono::steady_clock::time_point at;
        PeerMsg msg;
    };
    std::mutex lock;
    std::vector<Due> pending;
    bool inWorld = false;
    unsigned entries = 0; // world entries served
    std::chrono::steady_clock::time_point lastStep; // the agents' clock's last step (30)
};

constexpr int64_t kClockStepMs = 100; // the agents' clock steps a server sends

std::vector<PeerBytes> Wire(const std::vector<PeerMsg>& out) {
    std::vector<PeerBytes> wire;
    for (const PeerMsg& m : out)
        wire.push_back(Encode(m));
    return wire;
}

// The walk steps due by now, in the order they fell due.
void TakeDue(WorldState* state, std::chrono::steady_clock::time_point now, std::vector<PeerMsg>* out) {
    for (auto due = state->pending.begin(); due != state->pending.end();)
        if (due->at <= now) {
            out->push_back(due->msg);
            due = state->pending.erase(due);
        } else {
            ++due;
        }
}

// A hostile server's entry: the messages in an order drawn from the seed, the last one
// cut short by a few bytes.
std::vector<PeerBytes> Hostile(const std::vector<PeerMsg>& entry, uint32_t seed) {
    std::vector<PeerBytes> wire = Wire(entry);
    uint32_t x = seed;
    for (size_t k = wire.size(); k > 1; --k) {
        x = x * 1664525u + 1013904223u;
        std::swap(wire[k - 1], wire[(x >> 8) % k]);
    }
    if (!wire.empty() && wire.back().size() > 6)
        wire.back().resize(wire.back().size() - 5);
    return wire;
}

} // namespace

std::vector<PeerMsg> WorldChatLine(uint32_t player, const std::u16string& text) {
    // The line as a coded text of its own (string 8 is the text alone), in pieces that
    // fit message 92's field; 93 names the player who said it, on the local channel.
    TArray<char16_t> coded;
    TextMakeCodedIntoParams(&coded, 8, {TextParamText(7, text.c_str())});
    const std::u16string whole(coded.Data(), TextCodedLen(coded.Data()));
    constexpr size_t kPiece = 121;
    std::vector<PeerMsg> out;
    for (size_t at = 0; at < whole.size(); at += kPiece)
        out.push_back(Msg(92, {Text(whole.substr(at, kPiece))}));
    out.push_back(Msg(93, {U32(player), U32(1)}));
    return out;
}

WorldSide WorldServe(AuthPeer::AccountServer* server, WorldRules rules) {
    auto state = std::make_shared<WorldState>();
    WorldSide side;
    side.answer = [server, rules, state](const PeerMsg& msg) {
        std::vector<PeerMsg> out;
        std::vector<PeerBytes> hostile;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> guard(server->lock);
        std::lock_guard<std::mutex> own(state->lock);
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
                // The client loads the map as it handles the load, before the messages
                // after it: the world's characters follow at once.
                if (rules.world) {
                    const std::vector<WorldCharacter> characters = rules.world(*played);
                    state->inWorld = true;
                    state->lastStep = now;
                    if (rules.hostileSeed && state->entries++ > 0)
                        hostile = Hostile(WorldEntry(characters), rules.hostileSeed);
                    else
                        for (PeerMsg& m : WorldEntry(characters))
                            out.push_back(std::move(m));
                    state->pending.clear();
                    for (uint32_t n = 2; n <= characters.size(); ++n) {
                        const std::vector<std::array<float, 2>>& walk = characters[n - 1].walk;
                        for (size_t k = 1; k < walk.size(); ++k)
                            state->pending.push_back({now + std::chrono::milliseconds(rules.walkStepMs * k),
                                                      WorldMoveTo(n, walk[k][0], walk[k][1])});
                        // Two steps' time after the last, the walker stands at its end,
                        // facing along its last leg, as the server has it: where the
                        // client's own copy stopped and turned depends on its frames.
                        if (walk.empty())
                            continue;
                        const std::array<float, 2>& end = walk.back();
                        const std::array<float, 2> from =
                            walk.size() > 1 ? walk[walk.size() - 2]
                                            : std::array<float, 2>{characters[n - 1].at[0], characters[n - 1].at[1]};
                        const float dx = end[0] - from[0], dy = end[1] - from[1];
                        const float length = std::sqrt(dx * dx + dy * dy);
                        const auto settle = now + std::chrono::milliseconds(rules.walkStepMs * (walk.size() + 1));
                        state->pending.push_back({settle, Msg(44, {U32(n), Pair(end[0], end[1]), U32(0)})});
                        if (length > 0)
                            state->pending.push_back(
                                {settle, Msg(37, {U32(n), Pair(dx / length, dy / length), U32(1)})});
                    }
                }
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
        } else if (msg.id == 99 && state->inWorld && msg.fields.size() >= 2) {
            // The line's first character names its channel (the client's tab); the others
            // read the words alone.
            std::u16string words = msg.fields[1].text;
            if (!words.empty() && std::u16string_view(u"!\"#$%@").find(words[0]) != std::u16string_view::npos)
                words.erase(0, 1);
            for (PeerMsg& m : WorldChatLine(1, words))
                out.push_back(std::move(m));
        } else if (rules.inWorld) {
            for (PeerMsg& m : rules.inWorld(msg))
                out.push_back(std::move(m));
        }
        TakeDue(state.get(), now, &out);
        std::vector<PeerBytes> wire = Wire(out);
        wire.insert(wire.end(), hostile.begin(), hostile.end());
        return wire;
    };
    side.idle = [state]() {
        std::vector<PeerMsg> out;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> own(state->lock);
        if (!state->inWorld)
            return Wire(out);
        // The agents' clock runs on the server's steps (30): without them the client's
        // clock stands still and its own character never gets anywhere.
        const int64_t since = std::chrono::duration_cast<std::chrono::milliseconds>(now - state->lastStep).count();
        if (since >= kClockStepMs) {
            out.push_back(Msg(30, {U32((uint32_t)since)}));
            state->lastStep += std::chrono::milliseconds(since);
        }
        TakeDue(state.get(), now, &out);
        return Wire(out);
    };
    return side;
}

std::function<std::vector<PeerBytes>(const PeerMsg&)> WorldAnswer(AuthPeer::AccountServer* server, WorldRules rules) {
    return WorldServe(server, std::move(rules)).answer;
}

} // namespace GamePeer
