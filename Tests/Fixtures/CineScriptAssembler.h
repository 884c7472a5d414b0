// CineScriptAssembler: cinematic script streams (the bytes of message 259) from a text
// form, for tests, fuzz seeds and the game peer.
//
// One statement a line (or separated by ';'): its id, then the trigger when the stream
// has triggers, the group and the time in ms, then its arguments in order. Ids 8 and 9
// (named points) have no common part: "8 key x y z", "9 key x y". Numbers may be
// negative (written in two's complement at the field's width). A text argument is
// "s:" followed by its UTF-16 units in hex separated by '.', the terminator added
// ("s:108" is one string id, "s:" the empty text). "flags N" (first) sets the flag byte,
// which is 0 otherwise; "raw N" puts one byte, so a test can write any id or cut bytes.
// The widths come from the statement table of the protocol, written out here on their
// own so the tests do not check the parser against itself.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace CineScriptAssemblerLocal {

// Widths of the arguments after the common part: 1, 2, 4 bytes or 's' a text.
inline const char* CineArgWidths(unsigned id) {
    switch (id) {
    case 1: return "4";
    case 8: return "1444";
    case 9: return "144";
    case 10:
    case 11: return "2";
    case 12: return "21";
    case 13: return "112";
    case 14:
    case 16:
    case 18: return "41";
    case 15:
    case 17:
    case 19: return "441";
    case 20: return "222";
    case 21: return "14";
    case 22: return "114";
    case 23: return "2211";
    case 24: return "1";
    case 25: return "11";
    case 26: return "1";
    case 27: return "4";
    case 28: return "";
    case 29:
    case 30: return "11";
    case 31: return "111";
    case 32:
    case 33: return "1";
    case 34: return "s1";
    case 37: return "412";
    case 40: return "4s";
    case 41: return "4ss";
    case 44: return "41";
    case 50:
    case 51: return "44";
    case 52:
    case 53: return "444";
    case 54: return "4";
    case 55:
    case 56:
    case 58: return "44";
    case 57: return "441";
    case 76: return "ss2";
    case 82: return "2";
    case 83: return "1";
    case 84: return "11";
    case 85: return "2";
    case 86: return "111";
    case 89:
    case 90: return "1";
    default: return nullptr;
    }
}

inline void CinePut(std::vector<uint8_t>* out, long long value, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
        out->push_back((uint8_t)((unsigned long long)value >> (8 * i)));
}

inline void CinePutText(std::vector<uint8_t>* out, const std::string& word) {
    std::string units = word.substr(2);
    std::stringstream in(units);
    std::string unit;
    while (std::getline(in, unit, '.'))
        if (!unit.empty())
            CinePut(out, strtoll(unit.c_str(), nullptr, 16), 2);
    CinePut(out, 0, 2);
}

} // namespace CineScriptAssemblerLocal

// The stream of a script text; an unknown id or a missing argument ends the text there
// (a test writes such bytes with "raw").
inline std::vector<uint8_t> CineScriptAssemble(const std::string& text) {
    using namespace CineScriptAssemblerLocal;
    std::vector<uint8_t> out;
    out.push_back(0);
    bool triggers = false;
    std::string all = text;
    for (char& ch : all)
        if (ch == ';')
            ch = '\n';
    std::stringstream lines(all);
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        if (words[0] == "flags" && words.size() == 2) {
            out[0] = (uint8_t)strtoll(words[1].c_str(), nullptr, 0);
            triggers = out[0] != 0;
            continue;
        }
        if (words[0] == "raw" && words.size() == 2) {
            out.push_back((uint8_t)strtoll(words[1].c_str(), nullptr, 0));
            continue;
        }
        const unsigned id = (unsigned)strtoul(words[0].c_str(), nullptr, 0);
        const char* widths = CineArgWidths(id);
        if (!widths)
            return out;
        out.push_back((uint8_t)id);
        size_t next = 1;
        if (id != 8 && id != 9) {
            const unsigned common[3] = {1, 1, 4};
            for (unsigned i = triggers ? 0 : 1; i < 3; ++i) {
                if (next >= words.size())
                    return out;
                CinePut(&out, strtoll(words[next++].c_str(), nullptr, 0), common[i]);
            }
        }
        for (const char* w = widths; *w; ++w) {
            if (next >= words.size())
                return out;
            const std::string& word = words[next++];
            if (*w == 's')
                CinePutText(&out, word);
            else
                CinePut(&out, strtoll(word.c_str(), nullptr, 0), (unsigned)(*w - '0'));
        }
    }
    return out;
}
