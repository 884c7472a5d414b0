// Dx9ShaderGenFixture: generating a program for a key, checking it against the
// stand-in's vs_1_1 rules, printing it through the stand-in's disassembler and
// running it on the stand-in's interpreter.
#pragma once

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace shadergen {

struct Key {
    uint32_t flags = SHADER_HAZE_NONE << SHADER_GEN_HAZE_SHIFT;
    uint32_t fvf = D3DFVF_XYZ;
    std::vector<uint32_t> texGen;
    uint32_t bones = 70;
};

struct Program {
    Dx9ShaderGenResult result = DX9_SHADER_GEN_FAILED;
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> constants; // pairs {id, register | size << 16}
    std::vector<std::string> log;    // lines logged while generating
};

// Collects the log lines of one generation.
inline std::vector<std::string>* s_logLines;
inline void LogSink(int, const char16_t* text) {
    if (!s_logLines)
        return;
    std::string line;
    for (const char16_t* c = text; *c; ++c)
        line += (char)*c;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    s_logLines->push_back(line);
}

inline Program Generate(const Key& key) {
    Program program;
    TArray<uint32_t> tokens, constants;
    s_logLines = &program.log;
    LogAddSink(LogSink);
    program.result = Dx9ShaderGen::Generate(&tokens, &constants, key.flags, key.fvf, (uint32_t)key.texGen.size(),
                                            key.texGen.data(), key.bones);
    LogRemoveSink(LogSink);
    s_logLines = nullptr;
    program.tokens.assign(tokens.begin(), tokens.end());
    program.constants.assign(constants.begin(), constants.end());
    return program;
}

// The stand-in's checks with the caps of a vs_1_1 device of 256 constants.
inline PlatVsProgram* Decode(const std::vector<uint32_t>& tokens, const char** rule) {
    *rule = nullptr;
    return PlatVsDecode(tokens.data(), (UINT)tokens.size(), PlatVsLimits{D3DVS_VERSION(1, 1), PLAT_VS_TEMPS, 256},
                        rule);
}

inline std::string Disassemble(const std::vector<uint32_t>& tokens) {
    const char* rule;
    PlatVsProgram* program = Decode(tokens, &rule);
    if (!program)
        return std::string("refused: ") + rule;
    std::vector<char> text(PlatVsDisassemble(program, nullptr, 0) + 1);
    PlatVsDisassemble(program, text.data(), (UINT)text.size());
    PlatVsFree(program);
    return text.data();
}

// The register of a constant id in the list, -1 when it is not listed; *size its size.
inline int ConstRegister(const Program& program, uint32_t id, uint32_t* size = nullptr) {
    for (size_t i = 0; i + 1 < program.constants.size(); i += 2)
        if (program.constants[i] == id) {
            if (size)
                *size = program.constants[i + 1] >> 16;
            return (int)(program.constants[i + 1] & 0xFFFF);
        }
    return -1;
}

} // namespace shadergen
