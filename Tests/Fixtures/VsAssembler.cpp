// VsAssembler: the tests' vs_1_x assembler (see VsAssembler.h).
#include "Tests/Fixtures/VsAssembler.h"

#include "Platform/D3d9/PlatD3d9Shader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Strips spaces, tabs and carriage returns, so text with CRLF line ends reads the same as text
// with plain newlines. A string of nothing but blanks gives an empty one, which VsAssemble uses to
// skip a line.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Reads decimal digits from *at and leaves *at on the first character after them, so the caller
// can go on from there. It fails when no digit stands at *at. The bound of 2048 matches the 11-bit
// register number field of a Direct3D 9 shader token.
bool Number(const std::string& s, size_t* at, unsigned* value) {
    size_t start = *at;
    unsigned v = 0;
    while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9')
        v = v * 10 + (unsigned)(s[(*at)++] - '0');
    *value = v;
    return *at > start && v < 2048;
}

int Component(char c) {
    const char* at = strchr("xyzw", c);
    // The test of c itself is needed because strchr also finds the terminating zero, which would
    // otherwise come out as component 4.
    return c && at ? (int)(at - "xyzw") : -1;
}

// A register and whatever follows its name (".mask" or ".swizzle"), as a token
// without mask or swizzle; rest receives the text after the name.
bool Register(const std::string& text, uint32_t* token, std::string* rest, std::string* error) {
    struct Named {
        const char* name;
        uint32_t type, index;
    };
    // These names stand for one fixed register each, so no number is read after them. Only the
    // start of the text is compared: "oPos.xyz" matches "oPos" and leaves ".xyz" in rest for Dest
    // or Source to judge.
    static const Named named[] = {{"oPos", D3DSPR_RASTOUT, D3DSRO_POSITION},
                                  {"oFog", D3DSPR_RASTOUT, D3DSRO_FOG},
                                  {"oPts", D3DSPR_RASTOUT, D3DSRO_POINT_SIZE},
                                  {"a0", D3DSPR_ADDR, 0}};
    for (const Named& n : named) {
        if (text.compare(0, strlen(n.name), n.name) == 0) {
            *token = PlatVsReg(n.type, n.index);
            *rest = text.substr(strlen(n.name));
            return true;
        }
    }
    size_t at = 0;
    uint32_t type;
    if (text.compare(0, 2, "oD") == 0)
        type = D3DSPR_ATTROUT, at = 2;
    else if (text.compare(0, 2, "oT") == 0)
        type = D3DSPR_TEXCRDOUT, at = 2;
    else if (text.compare(0, 7, "c[a0.x ") == 0 || text.compare(0, 7, "c[a0.x]") == 0) {
        unsigned offset = 0;
        // Index 6 is the character after "c[a0.x", which the two comparisons above have shown to
        // be a space or the closing bracket. In "c[a0.x + 53]" the plus is found at 7 and the
        // digits at 9, and Number stops at 11, on the bracket. With "c[a0.x]" the offset stays 0.
        at = 6;
        if (text[at] == ' ') {
            at = text.find_first_not_of(' ', at);
            if (at == std::string::npos || text[at] != '+') {
                *error = "expected + in " + text;
                return false;
            }
            at = text.find_first_not_of(' ', at + 1);
            if (at == std::string::npos || !Number(text, &at, &offset)) {
                *error = "bad offset in " + text;
                return false;
            }
        }
        if (at >= text.size() || text[at] != ']') {
            *error = "expected ] in " + text;
            return false;
        }
        *token = PlatVsReg(D3DSPR_CONST, offset) | D3DVS_ADDRMODE_RELATIVE;
        *rest = text.substr(at + 1);
        return true;
    } else if (!text.empty() && strchr("rvc", text[0])) {
        type = text[0] == 'r' ? D3DSPR_TEMP : text[0] == 'v' ? D3DSPR_INPUT : D3DSPR_CONST;
        at = 1;
    } else {
        *error = "unknown register " + text;
        return false;
    }
    // The remaining kinds take their index from the text: "oT1.xy" starts at 2, reads 1 and leaves
    // ".xy", while "c13.x" starts at 1, reads 13 and leaves ".x".
    unsigned index;
    if (!Number(text, &at, &index)) {
        *error = "bad register number in " + text;
        return false;
    }
    *token = PlatVsReg(type, index);
    *rest = text.substr(at);
    return true;
}

// Without a suffix all four components are written. With one, the letters must come in the order
// x, y, z, w without repeats, so ".xw" gives mask 9 and ".yx" is refused.
bool Dest(const std::string& text, uint32_t* token, std::string* error) {
    std::string rest;
    if (!Register(text, token, &rest, error))
        return false;
    uint32_t mask = 0xF;
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2) {
            *error = "bad mask in " + text;
            return false;
        }
        mask = 0;
        // Starting at -1 lets the one comparison below refuse an unknown letter too, since
        // Component returns -1 for it. The shift by c is therefore reached only with 0 to 3.
        int last = -1;
        for (size_t i = 1; i < rest.size(); ++i) {
            int c = Component(rest[i]);
            if (c <= last) {
                *error = "bad mask in " + text;
                return false;
            }
            mask |= 1u << c;
            last = c;
        }
    }
    *token |= mask << D3DSP_WRITEMASK_SHIFT;
    return true;
}

bool Source(std::string text, uint32_t* token, std::string* error) {
    bool negate = false;
    if (!text.empty() && text[0] == '-') {
        negate = true;
        // Trimmed again so that blanks between the minus sign and the register name do no harm.
        text = Trim(text.substr(1));
    }
    std::string rest;
    if (!Register(text, token, &rest, error))
        return false;
    uint32_t swizzle = D3DVS_NOSWIZZLE;
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2 || rest.size() > 5) {
            *error = "bad swizzle in " + text;
            return false;
        }
        swizzle = 0;
        // Declared outside the loop so that it keeps the last letter read. Once the letters run
        // out, the remaining components repeat it: ".xy" becomes x, y, y, y, which packs two bits
        // each, lowest first, into 0x54.
        int c = 0;
        for (size_t i = 0; i < 4; ++i) {
            if (i + 1 < rest.size() && (c = Component(rest[i + 1])) < 0) {
                *error = "bad swizzle in " + text;
                return false;
            }
            swizzle |= (uint32_t)c << (2 * i);
        }
    }
    *token |= swizzle << D3DVS_SWIZZLE_SHIFT | (negate ? D3DSPSM_NEG << D3DSP_SRCMOD_SHIFT : 0);
    return true;
}

// Yields at least one entry, even for empty text, and keeps empty entries. The loop runs while
// start equals the size so that a trailing comma adds an empty operand, which the caller's count
// check or parsers can then refuse.
std::vector<std::string> Operands(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        out.push_back(Trim(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return out;
}

bool Dcl(const std::string& usageText, const std::string& operands, std::vector<uint32_t>* tokens, std::string* error) {
    // Splits a usage such as "texcoord1" into the name "texcoord" and index 1; without digits the
    // index is 0. The name is cut off first because Number moves digits forward, and digits must
    // then have reached the end of the text.
    size_t digits = usageText.find_first_of("0123456789");
    std::string name = usageText.substr(0, digits);
    unsigned index = 0;
    if (digits != std::string::npos && (!Number(usageText, &digits, &index) || digits != usageText.size())) {
        *error = "bad usage index in dcl_" + usageText;
        return false;
    }
    for (uint32_t usage = 0; PlatVsUsageName(usage); ++usage) {
        if (name == PlatVsUsageName(usage)) {
            // The register is parsed before anything is pushed, so a bad operand leaves tokens as
            // they were. A declaration is three tokens: opcode, usage with its index, and
            // register.
            uint32_t dest;
            if (!Dest(Trim(operands), &dest, error))
                return false;
            tokens->push_back(D3DSIO_DCL);
            tokens->push_back(D3DSP_PARAM_BIT | usage | index << D3DSP_DCL_USAGEINDEX_SHIFT);
            tokens->push_back(dest);
            return true;
        }
    }
    *error = "unknown usage dcl_" + usageText;
    return false;
}

} // namespace

bool VsAssembleLine(const std::string& line, std::vector<uint32_t>* tokens, std::string* error) {
    const std::string text = Trim(line);
    const size_t space = text.find(' ');
    const std::string mnemonic = text.substr(0, space);
    const std::string operands = space == std::string::npos ? "" : text.substr(space + 1);
    if (mnemonic.compare(0, 4, "dcl_") == 0)
        return Dcl(mnemonic.substr(4), operands, tokens, error);
    uint32_t opcode = 0;
    // The opcode is found by trying each number against the name table. Numbers without a name are
    // skipped, and reaching 128 means nothing matched.
    while (opcode < 128 && (!PlatVsOpcodeName(opcode) || mnemonic != PlatVsOpcodeName(opcode)))
        ++opcode;
    if (opcode == 128 || opcode == D3DSIO_DCL) {
        *error = "unknown instruction " + mnemonic;
        return false;
    }
    if (opcode == D3DSIO_NOP) {
        tokens->push_back(opcode);
        return true;
    }
    const std::vector<std::string> parts = Operands(operands);
    // A def has its register and four values; the other instructions have one destination followed
    // by their sources.
    const size_t expected = opcode == D3DSIO_DEF ? 5 : 1 + (size_t)PlatVsOpcodeSources(opcode);
    if (parts.size() != expected) {
        *error = "wrong operand count in " + text;
        return false;
    }
    // The instruction is collected here and appended only when every operand has been read, so a
    // failed line adds nothing to tokens.
    std::vector<uint32_t> out = {opcode};
    uint32_t dest;
    if (!Dest(parts[0], &dest, error))
        return false;
    out.push_back(dest);
    for (size_t i = 1; i < parts.size(); ++i) {
        uint32_t token;
        if (opcode == D3DSIO_DEF) {
            char* end = nullptr;
            // A value starting with 0x is taken as the raw bits, anything else as a float whose
            // bits are copied: "0x3F800000" and "1" give the same token.
            if (parts[i].compare(0, 2, "0x") == 0) {
                token = (uint32_t)strtoul(parts[i].c_str(), &end, 16);
            } else {
                float value = strtof(parts[i].c_str(), &end);
                memcpy(&token, &value, 4);
            }
            // The number must use up the whole operand. The empty check is separate because
            // converting an empty string also stops at its terminating zero.
            if (!end || *end || parts[i].empty()) {
                *error = "bad number " + parts[i];
                return false;
            }
        } else if (!Source(parts[i], &token, error)) {
            return false;
        }
        out.push_back(token);
    }
    tokens->insert(tokens->end(), out.begin(), out.end());
    return true;
}

// Clears tokens at the start, but on failure leaves in it what the lines before the bad one
// produced; VsAssembleText clears that for its callers.
bool VsAssemble(const std::string& text, std::vector<uint32_t>* tokens, std::string* error) {
    tokens->clear();
    size_t start = 0;
    bool versioned = false;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t comment = line.find("//");
        if (comment != std::string::npos)
            line = line.substr(0, comment);
        line = Trim(line);
        if (line.empty())
            continue;
        if (!versioned) {
            unsigned major, minor;
            // The first line that is not blank or a comment must be the version. Each part is
            // limited to 255 because it fills one byte of the version token: vs_1_1 becomes
            // 0xFFFE0101.
            if (sscanf(line.c_str(), "vs_%u_%u", &major, &minor) != 2 || major > 255 || minor > 255) {
                *error = "expected a version line, not " + line;
                return false;
            }
            tokens->push_back(D3DVS_VERSION(major, minor));
            versioned = true;
            continue;
        }
        if (!VsAssembleLine(line, tokens, error))
            return false;
    }
    if (!versioned) {
        *error = "no version line";
        return false;
    }
    tokens->push_back(D3DSIO_END);
    return true;
}

std::vector<uint32_t> VsAssembleText(const std::string& text) {
    std::vector<uint32_t> tokens;
    std::string error;
    if (!VsAssemble(text, &tokens, &error)) {
        fprintf(stderr, "VsAssembleText: %s\n", error.c_str());
        tokens.clear();
    }
    return tokens;
}

// The order of instructions matters. a0 is loaded once and serves both the position and the
// normal, and r0.w is set to 1 before the m4x4 reads r0. For the point light, r5.w holds
// 1/distance while it normalises r5 and scales r4; rcp then turns it into the distance, and slt
// gives 1 or 0 by comparing that with c8.w. r1 gathers the colour from c4 onwards.
const char* VsGeneratorShapedProgram() {
    return R"(vs_1_1
def c13, 768, 1, 0, 0
dcl_position v0
dcl_blendindices v1
dcl_normal v2
dcl_texcoord v7
mul r0.x, v1.z, c13.x
mov a0.x, r0.x
m4x3 r0.xyz, v0, c[a0.x + 53]
mov r0.w, c13.y
m4x4 oPos, r0, c0
mov r1, c4
m3x3 r2.xyz, v2, c[a0.x + 53]
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3.x, r2, -c5
max r3.x, r3.x, c13.z
mad r1, r3.x, c6, r1
add r5, c7, -r0
dp3 r5.w, r5, r5
rsq r5.w, r5.w
mul r5.xyz, r5, r5.w
dp3 r4, r2, r5
max r4, r4, c13.z
mul r4, r4, r5.w
rcp r5.w, r5.w
mul r4, r4, c7.w
slt r3.x, r5.w, c8.w
mul r4, r4, r3.x
mad r1, r4, c8, r1
mov oD0.xyz, r1
mov oD0.w, c13.y
mov oT0.xy, v7
dp4 r3.z, r0, c12
mad oFog, -r3.z, c9.z, c9.w
)";
}
