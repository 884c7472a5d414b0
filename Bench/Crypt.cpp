// Benchmark: our SHA-1, SHA-256 and RC4 side by side with OpenSSL and Nettle on
// the same inputs. Each case runs as "<case>/ours" and "<case>/<reference>"; the
// end of the run prints the throughput ratio ours : reference for every pair.
#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Startup.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <openssl/sha.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Times each primitive on identical input through our code and through one or two reference
// libraries. The input comes from a generator with a fixed seed, so each call gives the same bytes
// and a shorter buffer is a prefix of a longer one. The hash cases take their message length from
// the benchmark argument, while the RC4 cases fix their sizes in the code. The registered names
// carry the pairing: the reporter groups the runs by case and compares the implementations within
// a group.
std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto& b : v) {
        // Unsigned arithmetic wraps modulo 2^32. The byte is taken from bits 16 to 23 because the
        // lowest bits of such a generator repeat after short cycles. The first step gives
        // 0xD3DC167E, so the first byte is 0xDC.
        x = x * 1103515245 + 12345;
        b = (uint8_t)(x >> 16);
    }
    return v;
}

// ---- hashes ------------------------------------------------------------------------

void HashOurs(benchmark::State& state, uint32_t algorithm) {
    std::vector<uint8_t> msg = Data((size_t)state.range(0));
    // Large enough for both algorithms: SHA-1 fills 20 bytes, SHA-256 all 32.
    uint8_t digest[32];
    for (auto _ : state) {
        CryptHash(algorithm, digest, msg.size(), msg.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)msg.size());
}

void Sha1Ours(benchmark::State& state) {
    HashOurs(state, CRYPT_ALGORITHM_SHA1);
}
void Sha256Ours(benchmark::State& state) {
    HashOurs(state, CRYPT_ALGORITHM_SHA256);
}

void Sha1OpenSsl(benchmark::State& state) {
    std::vector<uint8_t> msg = Data((size_t)state.range(0));
    uint8_t digest[20];
    for (auto _ : state) {
        SHA1(msg.data(), msg.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)msg.size());
}

void Sha256OpenSsl(benchmark::State& state) {
    std::vector<uint8_t> msg = Data((size_t)state.range(0));
    uint8_t digest[32];
    for (auto _ : state) {
        SHA256(msg.data(), msg.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)msg.size());
}

void Sha1Nettle(benchmark::State& state) {
    std::vector<uint8_t> msg = Data((size_t)state.range(0));
    uint8_t digest[20];
    for (auto _ : state) {
        // A fresh context in each pass makes the timing cover a whole hash, set-up included, as
        // the one-shot calls on the other sides do.
        sha1_ctx ctx;
        sha1_init(&ctx);
        sha1_update(&ctx, msg.size(), msg.data());
        sha1_digest(&ctx, sizeof(digest), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)msg.size());
}

void Sha256Nettle(benchmark::State& state) {
    std::vector<uint8_t> msg = Data((size_t)state.range(0));
    uint8_t digest[32];
    for (auto _ : state) {
        sha256_ctx ctx;
        sha256_init(&ctx);
        sha256_update(&ctx, msg.size(), msg.data());
        sha256_digest(&ctx, sizeof(digest), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)msg.size());
}

// ---- RC4 ---------------------------------------------------------------------------------

void Rc4BulkOurs(benchmark::State& state) {
    std::vector<uint8_t> data = Data(1 << 20), key = Data(16);
    CryptRc4State rc4;
    // The key is set up once, outside the timing, so only the stream itself is measured. The state
    // runs on from pass to pass and the buffer is processed in place, so its contents change each
    // time; RC4 does the same work whatever the data.
    CryptRc4Init(&rc4, key.size(), key.data());
    for (auto _ : state) {
        CryptRc4Process(&rc4, data.size(), data.data(), data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

void Rc4BulkNettle(benchmark::State& state) {
    std::vector<uint8_t> data = Data(1 << 20), key = Data(16);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, key.size(), key.data());
    for (auto _ : state) {
        arcfour_crypt(&rc4, data.size(), data.data(), data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

// Many short records, each with its own key (as string records are deciphered).
void Rc4KeysOurs(benchmark::State& state) {
    std::vector<uint8_t> data = Data(100), key = Data(20), out(100);
    for (auto _ : state) {
        CryptRc4State rc4;
        CryptRc4Init(&rc4, key.size(), key.data());
        CryptRc4Process(&rc4, data.size(), out.data(), data.data());
        benchmark::DoNotOptimize(out.data());
        // Gives the next pass another key; the byte wraps from 255 to 0, so 256 keys take turns.
        // Key set-up is timed here and weighs heavily: RC4 makes 256 swaps to set up a key,
        // against one for each of the 100 data bytes.
        ++key[0];
    }
}

void Rc4KeysNettle(benchmark::State& state) {
    std::vector<uint8_t> data = Data(100), key = Data(20), out(100);
    for (auto _ : state) {
        arcfour_ctx rc4;
        arcfour_set_key(&rc4, key.size(), key.data());
        arcfour_crypt(&rc4, data.size(), out.data(), data.data());
        benchmark::DoNotOptimize(out.data());
        ++key[0];
    }
}

// ---- ratios ------------------------------------------------------------------------------

// The usual pairs; the hashes aim at OpenSSL's speed on long messages.
class Reporter : public BenchGroupRatioReporter {
protected:
    const char* Goal(const std::string& group, const std::string& impl) const override {
        // The benchmark library appends the argument to the name, so a full run name is
        // SHA1/openssl/1048576, while the comparison here expects group SHA1/1048576 and impl
        // openssl. Null means that the pair has no goal.
        return impl == "openssl" && (group == "SHA1/1048576" || group == "SHA256/1048576") ? "0.8" : nullptr;
    }
};

} // namespace

BENCHMARK(Sha1Ours)->Name("SHA1/ours")->Arg(64)->Arg(1 << 20);
BENCHMARK(Sha1OpenSsl)->Name("SHA1/openssl")->Arg(64)->Arg(1 << 20);
BENCHMARK(Sha1Nettle)->Name("SHA1/nettle")->Arg(64)->Arg(1 << 20);
BENCHMARK(Sha256Ours)->Name("SHA256/ours")->Arg(64)->Arg(1 << 20);
BENCHMARK(Sha256OpenSsl)->Name("SHA256/openssl")->Arg(64)->Arg(1 << 20);
BENCHMARK(Sha256Nettle)->Name("SHA256/nettle")->Arg(64)->Arg(1 << 20);
// The sizes in the RC4 names are plain text and have to be kept in step by hand with the buffer
// sizes in the functions.
BENCHMARK(Rc4BulkOurs)->Name("RC4bulk1MiB/ours");
BENCHMARK(Rc4BulkNettle)->Name("RC4bulk1MiB/nettle");
BENCHMARK(Rc4KeysOurs)->Name("RC4key+100B/ours");
BENCHMARK(Rc4KeysNettle)->Name("RC4key+100B/nettle");

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    // The reporter works out the pairs from the names, so a new case needs no entry here.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
