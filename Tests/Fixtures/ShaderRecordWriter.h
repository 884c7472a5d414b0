// ShaderRecordWriter: writes a compiled shader record in the material file's layout,
// for the shader cache's tests and the material-file writer that embeds records.
//
// Layout (little-endian, every offset counted from its own word): {u32 unused, u32
// size of the record after its first 8 bytes, u32 token count, offset to the tokens,
// u32 constant count, offset to the constant words, offset to the name table}, then
// the tokens, the constant words (first register | register count << 16), the name
// table (one offset per constant to its name) and the zero-terminated names.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ShaderRecordConstant {
    std::string name;
    uint32_t firstRegister;
    uint32_t registerCount;
};

inline void ShaderRecordPut(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i)
        (*bytes)[at + i] = (uint8_t)(value >> (8 * i));
}

inline std::vector<uint8_t> WriteShaderRecord(const std::vector<uint32_t>& tokens,
                                              const std::vector<ShaderRecordConstant>& constants = {}) {
    constexpr size_t kHeader = 28;
    const size_t tokensAt = kHeader, wordsAt = tokensAt + 4 * tokens.size();
    const size_t tableAt = wordsAt + 4 * constants.size(), namesAt = tableAt + 4 * constants.size();
    size_t total = namesAt;
    for (const ShaderRecordConstant& c : constants)
        total += c.name.size() + 1;
    std::vector<uint8_t> bytes(total, 0);
    ShaderRecordPut(&bytes, 4, (uint32_t)(total - 8));
    ShaderRecordPut(&bytes, 8, (uint32_t)tokens.size());
    ShaderRecordPut(&bytes, 12, (uint32_t)(tokensAt - 12));
    ShaderRecordPut(&bytes, 16, (uint32_t)constants.size());
    ShaderRecordPut(&bytes, 20, (uint32_t)(wordsAt - 20));
    ShaderRecordPut(&bytes, 24, (uint32_t)(tableAt - 24));
    for (size_t i = 0; i < tokens.size(); ++i)
        ShaderRecordPut(&bytes, tokensAt + 4 * i, tokens[i]);
    size_t name = namesAt;
    for (size_t i = 0; i < constants.size(); ++i) {
        ShaderRecordPut(&bytes, wordsAt + 4 * i, constants[i].firstRegister | constants[i].registerCount << 16);
        ShaderRecordPut(&bytes, tableAt + 4 * i, (uint32_t)(name - (tableAt + 4 * i)));
        memcpy(bytes.data() + name, constants[i].name.c_str(), constants[i].name.size() + 1);
        name += constants[i].name.size() + 1;
    }
    return bytes;
}
