// Benchmark: the character client's server messages through a message connection,
// dispatched to its handlers and the stores' recording seams (ours), beside the same
// rows whose handlers only take the record (decode) and a loop that only copies the
// same bytes (copy). The set is 10,000 mixed messages of a server during play, written
// with a fixed seed: effects (62), agent values (146), stats (232, 237), player flags
// (238), UI notices (130, 145), accumulated lists (131, 132) and quest-log texts (184,
// 185). Rates are messages per second; the end of the run prints the ratios. Nothing
// about speed is asserted.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include "Fuzz/FuzzFrames.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t MESSAGES = 10000;
constexpr uint32_t kDispatchProtocol = 0x53, kDecodeProtocol = 0x54;
const uint8_t kSecret[MSG_KEY_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const uint8_t kReply[2 + MSG_KEY_BYTES] = {1, 22, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

void Put(std::vector<uint8_t>* out, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}

void PutText(std::vector<uint8_t>* out, const char* text) {
    unsigned n = 0;
    while (text[n])
        ++n;
    Put(out, n, 2);
    for (unsigned i = 0; i < n; ++i)
        Put(out, (uint8_t)text[i], 2);
}

// The wire bytes of the mix (a list handed over counts as two messages).
const std::vector<uint8_t>& TheWire() {
    static const std::vector<uint8_t> wire = [] {
        std::vector<uint8_t> w;
        std::mt19937 rng(2026);
        for (size_t n = 0; n < MESSAGES; ++n) {
            const uint32_t agent = 1 + rng() % 200;
            switch (rng() % 10) {
                case 0: // 62 a source effect
                    Put(&w, 62, 2);
                    Put(&w, agent, 4);
                    Put(&w, 1 + rng() % 200, 4);
                    Put(&w, rng() % 3000, 2);
                    Put(&w, rng() % 100, 4);
                    Put(&w, rng(), 4);
                    break;
                case 1: // 146 an agent value
                    Put(&w, 146, 2);
                    Put(&w, agent, 4);
                    Put(&w, rng() % 1000, 4);
                    break;
                case 2: // 232 every stat
                    Put(&w, 232, 2);
                    for (int s = 0; s < 15; ++s)
                        Put(&w, rng() % 100, 4);
                    break;
                case 3: // 237 a stat delta
                    Put(&w, 237, 2);
                    Put(&w, rng() % 15, 4);
                    Put(&w, rng() % 10, 4);
                    break;
                case 4: // 238 player flags
                    Put(&w, 238, 2);
                    Put(&w, rng(), 4);
                    Put(&w, rng(), 4);
                    break;
                case 5: // 130 a notice of some kind
                    Put(&w, 130, 2);
                    Put(&w, agent, 4);
                    Put(&w, rng() % 7, 1);
                    Put(&w, rng(), 4);
                    break;
                case 6: // 145 a pair of halves
                    Put(&w, 145, 2);
                    Put(&w, rng(), 4);
                    Put(&w, rng(), 4);
                    break;
                case 7: { // 131 then 132: a list handed over
                    const uint32_t count = rng() % 17;
                    Put(&w, 131, 2);
                    Put(&w, count, 2);
                    for (uint32_t i = 0; i < count; ++i)
                        Put(&w, rng(), 4);
                    Put(&w, 132, 2);
                    Put(&w, rng() % 4, 1);
                    ++n;
                    break;
                }
                default: // 184 a quest-log text, emptied by 185 now and then
                    if (rng() % 8) {
                        Put(&w, 184, 2);
                        PutText(&w, "Rank of the benchmark");
                        Put(&w, rng() % 10, 4);
                    } else {
                        Put(&w, 185, 2);
                    }
                    break;
            }
        }
        return w;
    }();
    return wire;
}

uint32_t Accept(const void* record, void*) {
    benchmark::DoNotOptimize(record);
    return 1;
}

MsgConn* Encrypted(uint32_t protocol) {
    MsgConn* mc = MsgConnCreate(nullptr, protocol, nullptr, 0, nullptr, sizeof(kSecret), kSecret);
    MsgConnReceive(mc, kReply, sizeof(kReply), nullptr);
    return mc;
}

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
        state.PauseTiming();
        CharCliReset();
        CharCliSeamClear();
        MsgConn* mc = Encrypted(protocol);
        state.ResumeTiming();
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

void Copy(benchmark::State& state) {
    const std::vector<uint8_t> cipher = Cipher();
    std::vector<uint8_t> copy(cipher.size());
    for (auto _ : state) {
        memcpy(copy.data(), cipher.data(), cipher.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)MESSAGES);
}

} // namespace

int main(int argc, char** argv) {
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    const GcGameModuleRows* rows = CharCliGetRows();
    std::vector<MsgDesc> decodeRows(rows->recvRows, rows->recvRows + rows->recvCount);
    for (MsgDesc& row : decodeRows)
        row.dispatch = Accept;
    MsgChannelRegister(kDispatchProtocol, nullptr, nullptr, 0, rows->recvRows, rows->recvCount);
    MsgChannelRegister(kDecodeProtocol, nullptr, nullptr, 0, decodeRows.data(), (uint32_t)decodeRows.size());
    benchmark::RegisterBenchmark("CharCliMsgs/ours", Dispatch)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CharCliMsgs/decode", Decode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CharCliMsgs/copy", Copy)->Unit(benchmark::kMillisecond);
    BenchRunWithRatios(&argc, argv);
    MsgChannelUnregister(kDispatchProtocol, nullptr);
    MsgChannelUnregister(kDecodeProtocol, nullptr);
    CharCliReset();
    CharCliSeamClear();
    FuzzFramesEnd(&frames);
    StartupShutdown();
    return BenchExitCode();
}
