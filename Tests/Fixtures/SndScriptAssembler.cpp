// SndScriptAssembler: program text to byte code, written as a script file.
#include "Tests/Fixtures/SndScriptAssembler.h"

#include "Tests/Fixtures/ChunkFileWriter.h"

#include <cstdlib>
#include <sstream>

namespace {

void Put(std::string* code, int64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        code->push_back((char)(uint8_t)((uint64_t)value >> (8 * i)));
}

unsigned OperandBytes(long op) {
    switch (op) {
        case 0:
        case 1:
            return 1;
        case 2:
            return 4;
        case 7:
        case 8:
        case 9:
            return 2;
        default:
            return 0;
    }
}

} // namespace

std::string SndScriptAssemble(const std::string& program) {
    std::string text = program;
    for (char& c : text)
        if (c == ',' || c == '\n' || c == ';')
            c = ' ';
    std::istringstream in(text);
    std::string code;
    std::string word;
    while (in >> word) {
        if (word == "raw") {
            in >> word;
            code.push_back((char)(uint8_t)strtol(word.c_str(), nullptr, 0));
            continue;
        }
        long op = strtol(word.c_str(), nullptr, 0);
        code.push_back((char)(uint8_t)op);
        if (unsigned bytes = OperandBytes(op)) {
            in >> word;
            Put(&code, strtoll(word.c_str(), nullptr, 0), bytes);
        }
    }
    return code;
}

std::vector<uint8_t> SndScriptFile(const std::string& program, const std::vector<std::u16string>& strings) {
    ChunkFileWriter file(8);
    if (!strings.empty()) {
        std::string table;
        for (const std::u16string& s : strings) {
            for (char16_t c : s)
                Put(&table, c, 2);
            Put(&table, 0, 2);
        }
        file.Chunk(1, table);
    }
    std::string code = SndScriptAssemble(program);
    if (!code.empty())
        file.Chunk(2, code);
    return file.Bytes();
}
