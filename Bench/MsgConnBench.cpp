// Benchmark: packing and parsing a mixed message set on a message connection beside
// a plain copy of the same wire bytes and Nettle's arcfour over them (the share of
// the stream cipher). The set is 512 random messages of the test channel (items
// capped at 6), drawn by the peer's codec with a fixed seed. Rates are messages
// per second; the end of the run prints ours : reference throughput ratios for every
// "<case>/<impl>" pair. Nothing about speed is asserted.
//   PackRecords: MsgConnSendPacked of every record (flushes encrypt and drop)
//   PackWords:   MsgConnSend of every message's words
//   Parse:       MsgConnReceive of the encrypted wire in 1,460-byte blocks
#include "Base/Rtl/Startup.h"
#include "Net/Const/NetConst.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Peers/PeerTestChannel.h"

// The peer's codec draws and encodes the set: benchmarks link no test libraries.
#include "Tests/Peers/PeerMsgCodec.cpp"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t MESSAGES = 512;
constexpr size_t BLOCK = 1460;
const uint8_t kSecret[MSG_KEY_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const uint8_t kReply[2 + MSG_KEY_BYTES] = {1, 22, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

struct Set {
    std::vector<PeerMsg> msgs;
    std::vector<PeerBytes> records;
    std::vector<std::vector<uintptr_t>> words;
    PeerBytes wire;
};

const Set& TheSet() {
    static const Set set = [] {
        Set s;
        std::mt19937 rng(2024);
        s.msgs.reserve(MESSAGES);
        while (s.msgs.size() < MESSAGES) {
            const PeerTestChannel::Row& row = PeerTestChannel::kRows[rng() % PeerTestChannel::kRowCount];
            s.msgs.push_back(PeerRandomMsg(rng, PeerDesc{row.cmds, row.count}, 6));
        }
        for (const PeerMsg& msg : s.msgs) {
            const PeerTestChannel::Row* row = PeerTestChannel::Find(msg.id);
            const PeerDesc desc{row->cmds, row->count};
            s.records.push_back(PeerPackedRecord(desc, msg));
            s.words.push_back(PeerWords(desc, msg));
            PeerEncode(desc, msg, msg.id, &s.wire);
        }
        return s;
    }();
    return set;
}

uint32_t Accept(const void* record, void*) {
    benchmark::DoNotOptimize(record);
    return 1;
}

MsgConn* Encrypted() {
    MsgConn* mc = MsgConnCreate(nullptr, PEER_TEST_PROTOCOL, nullptr, 0, nullptr, sizeof(kSecret), kSecret);
    MsgConnReceive(mc, kReply, sizeof(kReply), nullptr);
    return mc;
}

void Rate(benchmark::State& state) {
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)MESSAGES);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)TheSet().wire.size());
}

// ---- packing -------------------------------------------------------------------------------
void PackRecords(benchmark::State& state) {
    const Set& set = TheSet();
    MsgConn* mc = Encrypted();
    for (auto _ : state) {
        for (const PeerBytes& record : set.records)
            MsgConnSendPacked(mc, (uint32_t)record.size(), record.data());
        MsgConnFlushIfPending(mc);
    }
    Rate(state);
    MsgConnDestroy(mc, false, 0);
}

void PackWords(benchmark::State& state) {
    const Set& set = TheSet();
    MsgConn* mc = Encrypted();
    for (auto _ : state) {
        for (const std::vector<uintptr_t>& words : set.words)
            MsgConnSend(mc, words.data(), (uint32_t)words.size());
        MsgConnFlushIfPending(mc);
    }
    Rate(state);
    MsgConnDestroy(mc, false, 0);
}

// ---- parsing -------------------------------------------------------------------------------
void Parse(benchmark::State& state) {
    const Set& set = TheSet();
    // Each round needs the stream under a fresh keystream: a new connection, and the
    // wire enciphered once for the key every connection shares.
    PeerBytes cipher = set.wire;
    {
        MsgCryptState server;
        uint8_t key[MSG_KEY_BYTES];
        for (unsigned k = 0; k < MSG_KEY_BYTES; ++k)
            key[k] = kSecret[k] ^ kReply[2 + k];
        MsgCryptInit(&server, sizeof(key), key);
        MsgCrypt(&server, (uint32_t)cipher.size(), cipher.data(), cipher.data());
    }
    for (auto _ : state) {
        state.PauseTiming();
        MsgConn* mc = Encrypted();
        state.ResumeTiming();
        for (size_t at = 0; at < cipher.size(); at += BLOCK) {
            const size_t n = std::min(BLOCK, cipher.size() - at);
            if (!MsgConnReceive(mc, cipher.data() + at, (uint32_t)n, nullptr)) {
                state.SkipWithError("a message was refused");
                break;
            }
        }
        state.PauseTiming();
        MsgConnDestroy(mc, false, 0);
        state.ResumeTiming();
    }
    Rate(state);
}

// ---- references ----------------------------------------------------------------------------
void Copy(benchmark::State& state) {
    const Set& set = TheSet();
    PeerBytes out(set.wire.size());
    for (auto _ : state) {
        for (size_t at = 0; at < set.wire.size(); at += BLOCK)
            memcpy(out.data() + at, set.wire.data() + at, std::min(BLOCK, set.wire.size() - at));
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void Nettle(benchmark::State& state) {
    const Set& set = TheSet();
    PeerBytes out(set.wire.size());
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, sizeof(kSecret), kSecret);
    for (auto _ : state) {
        for (size_t at = 0; at < set.wire.size(); at += BLOCK)
            arcfour_crypt(&ctx, std::min(BLOCK, set.wire.size() - at), out.data() + at, set.wire.data() + at);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

// ---- ratios ------------------------------------------------------------------------------
class RatioReporter : public BenchConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        BenchConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_times.See(run);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\nratio (throughput ours / reference over the same bytes, median; above 1 is faster)\n");
        std::vector<std::string> refs;
        for (const std::string& name : m_times.Names())
            if (name.rfind("Reference/", 0) == 0)
                refs.push_back(name);
        for (const std::string& name : m_times.Names()) {
            if (name.rfind("Reference/", 0) == 0)
                continue;
            const size_t slash = name.find('/');
            for (const std::string& ref : refs) {
                const double ratio = m_times.Ratio(name, ref);
                if (ratio <= 0)
                    continue;
                printf("  %-12s %-6s : %-7s = %8.2f\n", name.substr(0, slash).c_str(), name.substr(slash + 1).c_str(),
                       ref.substr(10).c_str(), ratio);
                BenchSummaryLine(name.substr(0, slash), ref.substr(10), ratio);
            }
        }
    }

private:
    BenchMedianTimes m_times;
};

} // namespace

BENCHMARK(PackRecords)->Name("PackRecords/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(PackWords)->Name("PackWords/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Parse)->Name("Parse/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Copy)->Name("Reference/copy")->Unit(benchmark::kMicrosecond);
BENCHMARK(Nettle)->Name("Reference/nettle")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupNet, g_startupNetCount);
    PeerTestChannel::Register(Accept);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PeerTestChannel::Unregister();
    StartupShutdown();
    return BenchExitCode();
}
