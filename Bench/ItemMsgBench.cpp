// Benchmark: the item client's messages through a message connection, dispatched to
// its handlers (ours), beside a connection whose rows are the same but whose handlers
// only take the record (decode). The set is 10,000 mixed messages of a server filling
// inventories: items created (349), detailed (351, 352), placed (317) and moved (330),
// written with a fixed seed. Rates are messages per second; the end of the run prints
// the ours : decode ratio (below 1: the share the item client's work adds to the
// decoding). Nothing about speed is asserted.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include "Fuzz/FuzzFrames.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Counts only the random mix; the messages that set up the inventory come on top of it.
constexpr size_t MESSAGES = 10000;
// Two protocol numbers let both row tables stay registered side by side, so a benchmark picks its
// handlers just by the protocol it connects with.
constexpr uint32_t kDispatchProtocol = 0x51, kDecodeProtocol = 0x52;
const uint8_t kSecret[MSG_KEY_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const uint8_t kReply[2 + MSG_KEY_BYTES] = {1, 22, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

// Appends the low bytes of value, least significant first: 349 (0x15D) in 2 bytes becomes 5D 01.
// Higher bytes are dropped, and bytes must not exceed 4, the width of value.
void Put(std::vector<uint8_t>* out, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}

// Writes a 2-byte character count, then 2 bytes per character and no terminator. The 21 characters
// of the item text below therefore take 2 + 42 = 44 bytes.
void PutText(std::vector<uint8_t>* out, const char* text) {
    unsigned n = 0;
    while (text[n])
        ++n;
    Put(out, n, 2);
    for (unsigned i = 0; i < n; ++i)
        Put(out, (uint8_t)text[i], 2);
}

// The message id and the general fields, 25 bytes in all. Message 352 continues with PutDetail
// directly after them, so the widths and order here must match the receive rows for both 349 and
// 352.
void PutGeneral(std::vector<uint8_t>* out, uint32_t id, uint32_t itemId, uint32_t type) {
    Put(out, id, 2);
    Put(out, itemId, 4);
    Put(out, 1000 + itemId, 4);
    Put(out, type, 1);
    Put(out, 0, 1);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, 0, 1);
    Put(out, 0, 4);
    Put(out, 10, 4);
}

// The detail fields shared by 351 and 352, without an id of their own. The count byte, 0 to 5,
// must equal the number of 4-byte words after it, or the reader would lose its place in the
// stream. With the text this comes to 53 to 73 bytes.
void PutDetail(std::vector<uint8_t>* out, std::mt19937* rng) {
    Put(out, 5, 4);
    Put(out, 1 + (*rng)() % 250, 4);
    PutText(out, "Item of the benchmark");
    const uint32_t codes = (*rng)() % 6;
    Put(out, codes, 1);
    for (uint32_t i = 0; i < codes; ++i)
        Put(out, (*rng)() & 0x3FFFFFFF, 4);
}

// The wire bytes: an inventory with eight backpack bags of 40 slots, then the mix.
const std::vector<uint8_t>& TheWire() {
    static const std::vector<uint8_t> wire = [] {
        std::vector<uint8_t> w;
        // The fixed seed gives the same bytes in each process. Adding, removing or reordering a
        // draw changes all messages after it, and with them the measured load.
        std::mt19937 rng(2025);
        Put(&w, 323, 2);
        Put(&w, 1, 2);
        Put(&w, 0, 1);
        // The bags precede the mix because placements and moves refer to them: ids are 100 + b
        // here and 100 + rng() % 5 there, and slots 0 to 39 fit the size of 40.
        for (uint32_t b = 0; b < 5; ++b) {
            Put(&w, 318, 2);
            Put(&w, 1, 2);
            Put(&w, 1, 1);
            Put(&w, b, 1);
            Put(&w, 100 + b, 2);
            Put(&w, 40, 1);
            Put(&w, 0, 4);
        }
        std::vector<uint32_t> placed;
        for (size_t n = 0; n < MESSAGES; ++n) {
            // Each kind is drawn about a fifth of the time. Ids come from 1 to 2000 independently
            // of the kind, so they repeat, and a detail or placement may name an item not yet
            // created.
            const uint32_t kind = rng() % 5, itemId = 1 + rng() % 2000;
            switch (kind) {
            case 0:
                PutGeneral(&w, 349, itemId, rng() % 46);
                break;
            case 1:
                Put(&w, 351, 2);
                Put(&w, itemId, 4);
                PutDetail(&w, &rng);
                break;
            case 2:
                PutGeneral(&w, 352, itemId, rng() % 46);
                PutDetail(&w, &rng);
                break;
            default: // a placement or a move into a random slot (refused ones are logged)
                Put(&w, kind == 3 ? 317 : 330, 2);
                Put(&w, 1, 2);
                Put(&w, itemId, 4);
                Put(&w, 100 + rng() % 5, 2);
                Put(&w, rng() % 40, 1);
                break;
            }
        }
        return w;
    }();
    return wire;
}

// Replaces the dispatch function of each decode row. Passing the pointer to DoNotOptimize keeps
// the decoded record observable, so the decoding is not removed as dead work.
uint32_t Accept(const void* record, void*) {
    benchmark::DoNotOptimize(record);
    return 1;
}

// Creates a connection holding kSecret and feeds it the server's reply, so that what it receives
// next is read as encrypted data.
MsgConn* Encrypted(uint32_t protocol) {
    MsgConn* mc = MsgConnCreate(nullptr, protocol, nullptr, 0, nullptr, sizeof(kSecret), kSecret);
    MsgConnReceive(mc, kReply, sizeof(kReply), nullptr);
    return mc;
}

// Plays the server's side: the key is the secret XORed with the reply's bytes after its first two,
// and must match what the connection derives. It encrypts a copy in place, leaving the shared wire
// bytes plain.
std::vector<uint8_t> Cipher() {
    std::vector<uint8_t> cipher = TheWire();
    MsgCryptState server;
    uint8_t key[MSG_KEY_BYTES];
    for (unsigned k = 0; k < MSG_KEY_BYTES; ++k)
        key[k] = kSecret[k] ^ kReply[2 + k];
    MsgCryptInit(&server, sizeof(key), key);
    MsgCrypt(&server, (uint32_t)cipher.size(), cipher.data(), cipher.data());
    return cipher;
}

void Run(benchmark::State& state, uint32_t protocol) {
    const std::vector<uint8_t> cipher = Cipher();
    for (auto _ : state) {
        // The bytes were encrypted from a fresh cipher state, so each pass needs a new connection,
        // and the reset drops the items of the pass before. Neither is timed.
        state.PauseTiming();
        ItemCliReset();
        MsgConn* mc = Encrypted(protocol);
        state.ResumeTiming();
        // The whole batch goes in as one call, so the time covers decryption, decoding and the
        // handlers.
        if (!MsgConnReceive(mc, cipher.data(), (uint32_t)cipher.size(), nullptr))
            state.SkipWithError("a message was refused");
        state.PauseTiming();
        MsgConnDestroy(mc, false, 0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)MESSAGES);
}

void Dispatch(benchmark::State& state) {
    Run(state, kDispatchProtocol);
}

void Decode(benchmark::State& state) {
    Run(state, kDecodeProtocol);
}

} // namespace

int main(int argc, char** argv) {
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    const GcGameModuleRows* rows = ItemCliGetRows();
    // The registered rows are const, so a copy is changed. Only dispatch differs, which keeps the
    // decoding work equal in both benchmarks. The copy lives until main returns, past the
    // unregistering below.
    std::vector<MsgDesc> decodeRows(rows->recvRows, rows->recvRows + rows->recvCount);
    for (MsgDesc& row : decodeRows)
        row.dispatch = Accept;
    MsgChannelRegister(kDispatchProtocol, nullptr, nullptr, 0, rows->recvRows, rows->recvCount);
    MsgChannelRegister(kDecodeProtocol, nullptr, nullptr, 0, decodeRows.data(), (uint32_t)decodeRows.size());
    benchmark::RegisterBenchmark("ItemMsgs/ours", Dispatch)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ItemMsgs/decode", Decode)->Unit(benchmark::kMillisecond);
    BenchRunWithRatios(&argc, argv);
    // Teardown runs against the order of setup: channels first, then the item state, the frames
    // and the startup modules.
    MsgChannelUnregister(kDispatchProtocol, nullptr);
    MsgChannelUnregister(kDecodeProtocol, nullptr);
    ItemCliReset();
    FuzzFramesEnd(&frames);
    StartupShutdown();
    return BenchExitCode();
}
