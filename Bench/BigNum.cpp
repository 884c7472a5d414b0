// Benchmark: our big integers side by side with GMP on the same operands:
// products, division with remainder (4096 by 2048 bits) and modular
// exponentiation with full-size exponents at 512, 1024 and 2048 bits. Each case
// runs as "<case>/ours" and "<case>/gmp"; the end of the run prints the
// throughput ratio ours : gmp for every pair.
#include "Base/Rtl/Startup.h"
#include "Base/Services/BigNum.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Fills bits / 32 words, least significant first, from a xorshift generator, so 512 bits give 16
// words. The same size and salt always yield the same number, which is how both sides of a pair
// get equal operands. bits must be a nonzero multiple of 32: a remainder would be dropped, and
// zero would leave no front or back word to set.
std::vector<uint32_t> Limbs(unsigned bits, uint32_t salt) {
    std::vector<uint32_t> v(bits / 32);
    // The state must not be zero, since xorshift would then produce only zeros; the salts 1 to 7
    // used here keep it nonzero.
    uint32_t x = 2463534242u ^ salt;
    for (auto& w : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w = x;
    }
    v.back() |= 0x80000000u; // full size
    v.front() |= 1;          // odd, as moduli of the key exchange are
    return v;
}

void ToOurs(BigNum* n, const std::vector<uint32_t>& v) {
    BigNumSetBytes(n, v.size() * 4, v.data());
}

// Initialises z itself, so the caller passes a raw mpz_t and clears it afterwards.
void ToGmp(mpz_t z, const std::vector<uint32_t>& v) {
    mpz_init(z);
    // Order -1 means least significant word first, matching Limbs; each word is 4 bytes in native
    // byte order with no unused bits.
    mpz_import(z, v.size(), -1, 4, 0, 0, v.data());
}

// ---- products ------------------------------------------------------------------------

void MulOurs(benchmark::State& state) {
    unsigned bits = (unsigned)state.range(0);
    BigNum a, b, p;
    ToOurs(&a, Limbs(bits, 1));
    ToOurs(&b, Limbs(bits, 2));
    for (auto _ : state) {
        BigNumMul(&p, &a, &b);
        benchmark::DoNotOptimize(BigNumGetByteCount(&p, nullptr));
    }
}

void MulGmp(benchmark::State& state) {
    unsigned bits = (unsigned)state.range(0);
    mpz_t a, b, p;
    ToGmp(a, Limbs(bits, 1));
    ToGmp(b, Limbs(bits, 2));
    // Set up once outside the loop, so later passes reuse the storage p grew to in the first.
    mpz_init(p);
    for (auto _ : state) {
        mpz_mul(p, a, b);
        benchmark::DoNotOptimize(p);
    }
    // The closing nullptr ends the variadic list; without it mpz_clears would read past its
    // arguments.
    mpz_clears(a, b, p, nullptr);
}

// ---- division ------------------------------------------------------------------------

void DivOurs(benchmark::State& state) {
    BigNum n, d, q, r;
    ToOurs(&n, Limbs(4096, 3));
    // With both top bits set, the quotient has 2048 or 2049 bits, so every run divides at full
    // length.
    ToOurs(&d, Limbs(2048, 4));
    for (auto _ : state) {
        BigNumDivMod(&n, &d, &r, &q);
        benchmark::DoNotOptimize(BigNumGetByteCount(&r, nullptr));
    }
}

void DivGmp(benchmark::State& state) {
    mpz_t n, d, q, r;
    ToGmp(n, Limbs(4096, 3));
    ToGmp(d, Limbs(2048, 4));
    mpz_inits(q, r, nullptr);
    for (auto _ : state) {
        mpz_tdiv_qr(q, r, n, d);
        benchmark::DoNotOptimize(r);
    }
    mpz_clears(n, d, q, r, nullptr);
}

// ---- modular exponentiation ------------------------------------------------------------

void ModExpOurs(benchmark::State& state) {
    unsigned bits = (unsigned)state.range(0);
    BigNum b, e, m, r;
    ToOurs(&b, Limbs(bits, 5));
    ToOurs(&e, Limbs(bits, 6));
    // The base has as many bits as the modulus and may exceed it, so reducing it can be part of
    // the timed work.
    ToOurs(&m, Limbs(bits, 7));
    for (auto _ : state) {
        BigNumModExp(&r, &b, &e, &m);
        benchmark::DoNotOptimize(BigNumGetByteCount(&r, nullptr));
    }
}

void ModExpGmp(benchmark::State& state) {
    unsigned bits = (unsigned)state.range(0);
    mpz_t b, e, m, r;
    ToGmp(b, Limbs(bits, 5));
    ToGmp(e, Limbs(bits, 6));
    ToGmp(m, Limbs(bits, 7));
    mpz_init(r);
    for (auto _ : state) {
        mpz_powm(r, b, e, m);
        benchmark::DoNotOptimize(r);
    }
    mpz_clears(b, e, m, r, nullptr);
}

// ---- ratios ------------------------------------------------------------------------------

// The usual pairs; the exponentiation aims at 0.3x GMP's speed at every size.
class RatioReporter : public BenchGroupRatioReporter {
protected:
    const char* Goal(const std::string& group, const std::string& impl) const override {
        // rfind from position 0 can match only at the start, making this a prefix test; "Mul/"
        // groups get null.
        return group.rfind("ModExp/", 0) == 0 ? "0.3" : nullptr;
    }
};

} // namespace

// The argument reaches state.range(0) and is appended to the name, as in "Mul/ours/512".
BENCHMARK(MulOurs)->Name("Mul/ours")->Arg(512)->Arg(2048);
BENCHMARK(MulGmp)->Name("Mul/gmp")->Arg(512)->Arg(2048);
BENCHMARK(DivOurs)->Name("Div4096by2048/ours");
BENCHMARK(DivGmp)->Name("Div4096by2048/gmp");
BENCHMARK(ModExpOurs)->Name("ModExp/ours")->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(ModExpGmp)->Name("ModExp/gmp")->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
