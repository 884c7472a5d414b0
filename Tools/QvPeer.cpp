// QvPeer: the loopback servers of the test suites as a program of its own, for runs
// of the whole client. It serves the authentication protocol on 127.0.0.5 and the
// game protocol on 127.0.0.6, both on one port (the client's own, 6112 unless
// given), which is how a game-server redirect reaches it: the client connects to the
// named host on its module's port. A sandbox's hosts file maps the authentication
// server's name to 127.0.0.5.
//
// The authentication side answers the client's first messages with a hello and then
// records; the game side takes a transfer's connect header and the key exchange and
// records. Every message the client sends is written, decoded, to the record file
// (one line each: side, id, fields), rewritten as messages arrive, so a test can
// compare the client's first messages with the ones it expects. SIGINT or SIGTERM
// ends the program; it is built only with the tests and never linked into Qv.exe.
//
//   QvPeer [port] [record file]
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<bool> s_stop{false};

void OnSignal(int) {
    s_stop = true;
}

std::string Field(const PeerField& f) {
    static const char digits[] = "0123456789abcdef";
    if (!f.text.empty()) {
        std::string out = "\"";
        for (char16_t c : f.text)
            out += c < 0x80 ? (char)c : '?';
        return out + "\"";
    }
    if (!f.bytes.empty()) {
        std::string out;
        for (uint8_t b : f.bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
    return std::to_string(f.w[0]);
}

void Append(std::string* out, const char* side, const std::vector<PeerMsg>& messages) {
    for (const PeerMsg& msg : messages) {
        *out += side;
        *out += ' ' + std::to_string(msg.id);
        for (const PeerField& f : msg.fields)
            *out += ' ' + Field(f);
        *out += '\n';
    }
}

void Write(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    if (FILE* file = fopen(temporary.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
        rename(temporary.c_str(), path.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    const unsigned port = argc > 1 ? (unsigned)strtoul(argv[1], nullptr, 10) : 6112;
    const std::string record = argc > 2 ? argv[2] : "QvPeer.txt";
    if (!port || port > 65535) {
        fprintf(stderr, "QvPeer: a port from 1 to 65535, please\n");
        return 2;
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    constexpr uint32_t kSessionMs = 3600 * 1000; // a run of the client may be long

    MsgPeerConfig authConfig = AuthPeer::Config(5);
    authConfig.port = (uint16_t)port;
    authConfig.timeoutMs = kSessionMs;
    authConfig.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(1, 2))};
    MsgPeerConfig gameConfig = GamePeer::Config(6, (uint16_t)port);
    gameConfig.timeoutMs = kSessionMs;
    CMsgPeer auth, game;
    if (!auth.Start(authConfig) || !game.Start(gameConfig)) {
        fprintf(stderr, "QvPeer: cannot listen on port %u: %s%s\n", port, auth.Error().c_str(), game.Error().c_str());
        return 1;
    }
    Write(record, "");
    printf("QvPeer: authentication on 127.0.0.5:%u, game on 127.0.0.6:%u, record in %s\n", port, port, record.c_str());
    fflush(stdout);

    size_t seen = 0;
    while (!s_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<PeerMsg> a = auth.Received(), g = game.Received();
        if (a.size() + g.size() == seen)
            continue;
        seen = a.size() + g.size();
        std::string text;
        Append(&text, "auth", a);
        Append(&text, "game", g);
        Write(record, text);
    }
    auth.Stop();
    game.Stop();
    return 0;
}
