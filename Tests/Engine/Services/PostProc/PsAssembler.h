// PsAssembler: the ps_2_0 subset the post-processing pixel programs are written in,
// as text into tokens, and a reference evaluator of those tokens in double, so that
// each program's arithmetic can be checked against the description of its pass
// (the stand-in has no pixel-shader stage to run them).
//
// One instruction a line: "ps_2_0", "dcl t0.xy", "dcl_2d s0", "def c10, 1, 2, 0, 0",
// "texld r0, t0, s0", "mad_sat r1, -r0.x, c1, r2"; sources take one replicated
// component or none; "//" starts a comment. Opcodes: mov add sub mad mul dp3 min max
// lrp texld.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace postproc {

// Turns shader text into ps_2_0 tokens and runs such tokens in double precision. PsAssemble splits
// each line into words, packs registers through PsRegBits and returns the stream, or an empty one
// at the first line it cannot read. PsEvaluate walks that stream from the token after the version
// mark to the end mark, unpacking type, index, mask, swizzle and modifier bits from the same
// positions, so a change of layout on one side needs the same change on the other. The values here
// are the register types both sides share.
enum : uint32_t {
    PS_TEMP = 0,
    PS_CONST = 2,
    PS_TEXTURE = 3,
    PS_COLOROUT = 8,
    PS_SAMPLER = 10,
};

// The five-bit type is split: its low three bits go to bits 28 to 30 and the upper two to bits 11
// and 12, above an index in the low eleven. PS_COLOROUT, 8, with index 0 gives 0x80000800. The
// index is not masked, so it must stay below 0x800 or it would change the type bits.
inline uint32_t PsRegBits(uint32_t type, uint32_t index) {
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | index;
}

// Tokens of one program; an empty stream when a line cannot be read (a test failure
// names it on standard error).
inline std::vector<uint32_t> PsAssemble(const std::string& text) {
    // Opcode and number of sources; the second fixes both the words a line must have and the
    // length field of its token.
    static const std::map<std::string, std::pair<uint32_t, unsigned>> ops = {
        {"mov", {1, 1}}, {"add", {2, 2}},  {"sub", {3, 2}},  {"mad", {4, 3}},  {"mul", {5, 2}},
        {"dp3", {8, 2}}, {"min", {10, 2}}, {"max", {11, 2}}, {"lrp", {18, 3}}, {"texld", {66, 2}},
    };
    auto fail = [](const std::string& line) {
        fprintf(stderr, "PsAssemble: cannot read \"%s\"\n", line.c_str());
        return std::vector<uint32_t>();
    };
    // A register name: type and index.
    auto reg = [](const std::string& name, uint32_t* type, uint32_t* index) {
        static const std::pair<const char*, uint32_t> kinds[] = {
            {"oC", PS_COLOROUT}, {"r", PS_TEMP}, {"c", PS_CONST}, {"t", PS_TEXTURE}, {"s", PS_SAMPLER}};
        for (auto [prefix, kind] : kinds) {
            const size_t n = strlen(prefix);
            // The digit after the prefix is required, so a bare "r" or a word that merely starts
            // with one of these letters is no register.
            if (name.compare(0, n, prefix) == 0 && name.size() > n && isdigit((unsigned char)name[n])) {
                *type = kind;
                *index = (uint32_t)atoi(name.c_str() + n);
                return true;
            }
        }
        return false;
    };
    std::vector<uint32_t> tokens;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Without a comment find gives npos, and substr then keeps the whole line.
        line = line.substr(0, line.find("//"));
        for (char& ch : line)
            if (ch == ',')
                ch = ' ';
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        uint32_t type, index;
        if (w[0] == "ps_2_0") {
            tokens.push_back(0xFFFF0200);
        } else if (w[0] == "dcl" || w[0] == "dcl_2d") {
            const std::string name = w.size() > 1 ? w[1].substr(0, w[1].find('.')) : "";
            if (!reg(name, &type, &index))
                return fail(line);
            // Opcode 31 with two operand tokens: what is declared, then the register. A dot in the
            // name selects the xy mask, so "t0.xy" becomes 0xB0030000; a name without one gets all
            // four components.
            tokens.insert(tokens.end(),
                          {0x0200001Fu, w[0] == "dcl_2d" ? 0x90000000u : 0x80000000u,
                           PsRegBits(type, index) | (w[1].find('.') != std::string::npos ? 0x30000u : 0xF0000u)});
        } else if (w[0] == "def") {
            if (w.size() != 6 || !reg(w[1], &type, &index))
                return fail(line);
            tokens.insert(tokens.end(), {0x05000051u, PsRegBits(type, index) | 0xF0000u});
            for (int i = 2; i < 6; ++i) {
                // Constants pass through single precision, so 0.1 reaches the evaluator as the
                // nearest float and not as the nearest double.
                const float f = strtof(w[i].c_str(), nullptr);
                uint32_t bits;
                memcpy(&bits, &f, 4);
                tokens.push_back(bits);
            }
        } else {
            const bool sat = w[0].size() > 4 && w[0].compare(w[0].size() - 4, 4, "_sat") == 0;
            auto op = ops.find(sat ? w[0].substr(0, w[0].size() - 4) : w[0]);
            if (op == ops.end() || w.size() != 2 + op->second.second)
                return fail(line);
            // The length field counts the destination and the sources: mad has three sources and
            // becomes 0x04000004.
            tokens.push_back(op->second.first | (1u + op->second.second) << 24);
            const size_t dot = w[1].find('.');
            if (!reg(w[1].substr(0, dot), &type, &index))
                return fail(line);
            uint32_t mask = 0;
            // Without a dot the loop starts at the end and leaves the mask 0, which is written as
            // 0xF, all components; ".xz" gives 5.
            for (size_t i = dot == std::string::npos ? w[1].size() : dot + 1; i < w[1].size(); ++i)
                mask |= 1u << (strchr("xyzw", w[1][i]) - "xyzw");
            tokens.push_back(PsRegBits(type, index) | (mask ? mask : 0xFu) << 16 | (sat ? 1u << 20 : 0u));
            for (unsigned k = 0; k < op->second.second; ++k) {
                std::string src = w[2 + k];
                const bool negate = src[0] == '-';
                if (negate)
                    src = src.substr(1);
                const size_t sd = src.find('.');
                if (!reg(src.substr(0, sd), &type, &index))
                    return fail(line);
                uint32_t swizzle = 0xE4; // xyzw
                if (sd != std::string::npos) {
                    // Exactly one letter may follow the dot. It is copied into all four two-bit
                    // fields, so ".y" gives 0x55.
                    if (src.size() != sd + 2)
                        return fail(line);
                    const uint32_t c = (uint32_t)(strchr("xyzw", src[sd + 1]) - "xyzw");
                    swizzle = c | c << 2 | c << 4 | c << 6;
                }
                tokens.push_back(PsRegBits(type, index) | swizzle << 16 | (negate ? 1u << 24 : 0u));
            }
        }
    }
    // Even a text without instructions ends in this mark, so an empty stream always means a line
    // that could not be read.
    tokens.push_back(0x0000FFFF);
    return tokens;
}

typedef std::array<double, 4> PsVec;
// What texld answers: sampler index and texture coordinates to a colour.
typedef std::function<PsVec(unsigned sampler, double u, double v)> PsSampler;

// Runs the tokens once: t registers and constants given (defs override), the colour
// written to oC0 returned.
inline PsVec PsEvaluate(const std::vector<uint32_t>& tokens, const std::map<unsigned, PsVec>& textures,
                        std::map<unsigned, PsVec> constants, const PsSampler& sample) {
    std::map<unsigned, PsVec> temps;
    PsVec out = {};
    // The inverse of the split in PsRegBits: 0x80000800 gives 8 again.
    auto type = [](uint32_t t) { return ((t >> 28) & 7u) | ((t >> 8) & 0x18u); };
    auto read = [&](uint32_t t) {
        const unsigned kind = type(t), index = t & 0x7FF;
        // A temporary or constant that was never set reads as zeros, because operator[] inserts
        // one; a missing t register makes at() throw.
        PsVec v = kind == PS_TEMP ? temps[index] : kind == PS_CONST ? constants[index] : textures.at(index);
        PsVec r;
        // Component i is picked by the two bits at 16 + 2i, and the sign is turned only after
        // that. 0xE4 picks x, y, z, w in order.
        for (unsigned i = 0; i < 4; ++i)
            r[i] = v[(t >> (16 + 2 * i)) & 3];
        if (t & (1u << 24))
            for (double& x : r)
                x = -x;
        return r;
    };
    for (size_t at = 1; at < tokens.size() && tokens[at] != 0x0000FFFF;) {
        const uint32_t op = tokens[at] & 0xFFFF, length = (tokens[at] >> 24) & 0xF;
        const uint32_t* p = &tokens[at + 1];
        // Moved on before the instruction is run, so that each continue below already stands at
        // the next one.
        at += 1 + length;
        if (op == 31)
            continue;
        if (op == 81) {
            PsVec v;
            for (unsigned i = 0; i < 4; ++i) {
                float f;
                memcpy(&f, &p[1 + i], 4);
                v[i] = f;
            }
            // The constants are a copy taken by value, so a def replaces what the caller gave for
            // this run only.
            constants[p[0] & 0x7FF] = v;
            continue;
        }
        // The sources are copied out before anything is written, so an instruction may use its
        // destination as a source.
        const PsVec a = read(p[1]), b = length > 2 ? read(p[2]) : PsVec{}, c = length > 3 ? read(p[3]) : PsVec{};
        PsVec r = {};
        for (unsigned i = 0; i < 4; ++i) {
            switch (op) {
                case 1:
                    r[i] = a[i];
                    break;
                case 2:
                    r[i] = a[i] + b[i];
                    break;
                case 3:
                    r[i] = a[i] - b[i];
                    break;
                case 4:
                    r[i] = a[i] * b[i] + c[i];
                    break;
                case 5:
                    r[i] = a[i] * b[i];
                    break;
                case 8:
                    // The sum over x, y and z goes to all four components; w takes no part.
                    r[i] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
                    break;
                case 10:
                    r[i] = a[i] < b[i] ? a[i] : b[i];
                    break;
                case 11:
                    r[i] = a[i] > b[i] ? a[i] : b[i];
                    break;
                case 18:
                    // The first source is the weight of the second: 0.25, 8 and 4 give 2 + 3 = 5.
                    r[i] = a[i] * b[i] + (1 - a[i]) * c[i];
                    break;
                default:
                    break;
            }
        }
        if (op == 66)
            r = sample(p[2] & 0x7FF, a[0], a[1]);
        // Clamping comes before the masked write, so components outside the mask keep their old
        // value unclamped.
        if (p[0] & (1u << 20))
            for (double& x : r)
                x = x < 0 ? 0 : x > 1 ? 1 : x;
        PsVec& dest = type(p[0]) == PS_COLOROUT ? out : temps[p[0] & 0x7FF];
        for (unsigned i = 0; i < 4; ++i)
            if (p[0] & (1u << (16 + i)))
                dest[i] = r[i];
    }
    return out;
}

} // namespace postproc
