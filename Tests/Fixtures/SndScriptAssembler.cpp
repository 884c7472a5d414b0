// SndScriptAssembler: program text to byte code, written as a script file.
#include "Tests/Fixtures/SndScriptAssembler.h"

#include "Tests/Fixtures/ChunkFileWriter.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Assembles program text into byte code and packs it with an optional string table into a chunk
// file. SndScriptAssemble splits the text into words once and walks them twice, with OperandBytes
// giving each operand's width and Put writing it low byte first. SndScriptFile adds the strings as
// chunk 1 and the code as chunk 2, leaving out whichever is empty.
void Put(std::string* code, int64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        code->push_back((char)(uint8_t)((uint64_t)value >> (8 * i)));
}

// The width depends on the operation alone, which keeps offsets equal in both passes. After an
// operation that takes 0 bytes, the next word is read as a new operation or label.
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
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    // First the labels' offsets, then the code with them in place.
    std::map<std::string, int64_t> labels;
    std::string code;
    // The first pass writes 0 for labels still ahead, at full width, so the second finds the right
    // offsets. "7 @end 3 end:" puts end at 1 + 2 + 1 = 4 and yields 7, 4, 0, 3.
    for (int pass = 0; pass < 2; ++pass) {
        code.clear();
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (word.size() > 1 && word.back() == ':') {
                labels[word.substr(0, word.size() - 1)] = (int64_t)code.size();
                continue;
            }
            if (word == "raw" && i + 1 < words.size()) {
                code.push_back((char)(uint8_t)strtol(words[++i].c_str(), nullptr, 0));
                continue;
            }
            long op = strtol(word.c_str(), nullptr, 0);
            code.push_back((char)(uint8_t)op);
            if (unsigned bytes = OperandBytes(op); bytes && i + 1 < words.size()) {
                const std::string& operand = words[++i];
                int64_t value = 0;
                if (operand[0] == '@') {
                    auto found = labels.find(operand.substr(1));
                    // A label defined nowhere assembles as 0 without an error.
                    value = found != labels.end() ? found->second : 0;
                } else {
                    value = strtoll(operand.c_str(), nullptr, 0);
                }
                Put(&code, value, bytes);
            }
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
