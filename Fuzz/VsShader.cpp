// Fuzz target for the stand-in's vertex-shader decoder and interpreter: the input,
// read as little-endian 32-bit words, is a token stream that goes through the vs_1_1
// rules. Every refusal must name its rule; every accepted program is disassembled
// and run over a few vertices whose inputs and constants include zeros, negatives,
// huge values, infinities and NaNs, and blend indices that send relative reads far
// outside the constants. The sanitizers report any read outside a register file.
#include "Platform/D3d9/PlatD3d9Shader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

volatile float s_sink;

const float kInputs[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -1.0f,
                         0.5f,
                         768.0f,
                         3e38f,
                         -3e38f,
                         1e-40f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         0.33333334f,
                         255.0f};
constexpr unsigned kInputCount = sizeof(kInputs) / sizeof(kInputs[0]);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    std::vector<DWORD> tokens(size / 4);
    if (!tokens.empty())
        memcpy(tokens.data(), data, tokens.size() * 4);
    // The limits of the two profiles, and a tightened one.
    const UINT constants = size % 3 == 0 ? 96 : size % 3 == 1 ? 256 : 40;
    const PlatVsLimits limits = {D3DVS_VERSION(1, 1), size % 5 == 0 ? 8u : PLAT_VS_TEMPS, constants};
    const char* rule = nullptr;
    // An exact copy, so that a read past the count is a read past the allocation.
    DWORD* exact = tokens.empty() ? nullptr : new DWORD[tokens.size()];
    if (exact)
        memcpy(exact, tokens.data(), tokens.size() * 4);
    PlatVsProgram* program = PlatVsDecode(exact, (UINT)tokens.size(), limits, &rule);
    delete[] exact;
    if (!program) {
        if (!rule || !*rule)
            abort(); // a refusal that names no rule
        return 0;
    }
    char text[256];
    PlatVsDisassemble(program, text, sizeof(text));

    float device[256][4];
    for (unsigned r = 0; r < 256; ++r)
        for (unsigned i = 0; i < 4; ++i)
            device[r][i] = kInputs[(r * 7 + i) % kInputCount];
    constexpr unsigned kVertices = 4;
    PlatVsInput in[kVertices];
    for (unsigned n = 0; n < kVertices; ++n)
        for (unsigned r = 0; r < PLAT_VS_INPUTS; ++r)
            for (unsigned i = 0; i < 4; ++i)
                in[n].v[r][i] = kInputs[(n * 5 + r * 3 + i + size) % kInputCount];
    PlatVsOutput out[kVertices];
    PlatVsRun(program, device, constants, in, out, kVertices);
    float sum = 0;
    for (const PlatVsOutput& o : out)
        sum += o.position[0] + o.fog + o.diffuse[3] + o.texcoord[7][1];
    s_sink = sum;
    PlatVsFree(program);
    return 0;
}
