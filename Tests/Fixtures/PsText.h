// PsText: the tests' pixel-shader assembler: text in the disassembler's spelling to
// Direct3D 9 tokens (ps_2_0 instructions get their length field), so that tables of
// programs read as programs. The stand-in's pixel-shader tests, the post-processing
// pass records and the rasteriser's benchmark write their programs with it. One
// instruction a line; "+" starts a co-issued one.
#pragma once

#include "Platform/D3d9/PlatD3d9PixelShader.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace pstext {

// Splits a register name into its Direct3D type and number by trying each prefix: "c12" gives
// D3DSPR_CONST and 12. On false, *type and *index are left unwritten, so callers must test the
// result before using them. Masks, swizzles and modifiers have to be cut off by the caller first.
inline bool Register(const std::string& s, DWORD* type, DWORD* index) {
    static const std::pair<const char*, DWORD> kinds[] = {{"oDepth", D3DSPR_DEPTHOUT}, {"oC", D3DSPR_COLOROUT},
                                                          {"r", D3DSPR_TEMP},          {"v", D3DSPR_INPUT},
                                                          {"c", D3DSPR_CONST},         {"t", D3DSPR_TEXTURE},
                                                          {"s", D3DSPR_SAMPLER}};
    for (auto [prefix, kind] : kinds) {
        const size_t n = strlen(prefix);
        if (s.compare(0, n, prefix) != 0)
            continue;
        // The depth output is the one register written without a number; it must match the whole
        // string and gets index 0.
        if (kind == D3DSPR_DEPTHOUT && s.size() == n) {
            *type = kind, *index = 0;
            return true;
        }
        // Requiring a digit straight after the prefix rejects a bare "r" and any word that merely
        // begins with a register letter.
        if (s.size() > n && isdigit((unsigned char)s[n])) {
            *type = kind, *index = (DWORD)atoi(s.c_str() + n);
            return true;
        }
    }
    return false;
}

// Maps x, y, z, w or r, g, b, a to 0 to 3, the bit position in a write mask and the two-bit code
// in a swizzle; other characters give -1.
inline int Component(char c) {
    const char* at = strchr("xyzw", c);
    // strchr also finds the terminating null of its string, so a null character needs its own test
    // to be refused.
    if (at && c)
        return (int)(at - "xyzw");
    at = strchr("rgba", c);
    return at && c ? (int)(at - "rgba") : -1;
}

// Tokens of the program; empty when a line cannot be read (*bad names it).
inline std::vector<DWORD> Assemble(const std::string& text, std::string* bad = nullptr) {
    struct Op {
        const char* name;
        DWORD opcode;
        int sources;
    };
    // The texld family shares one opcode; texldp and texldb differ from texld only by control bits
    // added further down.
    static const Op ops[] = {
        {"nop", D3DSIO_NOP, 0},      {"mov", D3DSIO_MOV, 1},       {"add", D3DSIO_ADD, 2},
        {"sub", D3DSIO_SUB, 2},      {"mad", D3DSIO_MAD, 3},       {"mul", D3DSIO_MUL, 2},
        {"rcp", D3DSIO_RCP, 1},      {"rsq", D3DSIO_RSQ, 1},       {"dp3", D3DSIO_DP3, 2},
        {"dp4", D3DSIO_DP4, 2},      {"min", D3DSIO_MIN, 2},       {"max", D3DSIO_MAX, 2},
        {"exp", D3DSIO_EXP, 1},      {"log", D3DSIO_LOG, 1},       {"lrp", D3DSIO_LRP, 3},
        {"frc", D3DSIO_FRC, 1},      {"pow", D3DSIO_POW, 2},       {"abs", D3DSIO_ABS, 1},
        {"nrm", D3DSIO_NRM, 1},      {"cnd", D3DSIO_CND, 3},       {"cmp", D3DSIO_CMP, 3},
        {"dp2add", D3DSIO_DP2ADD, 3}, {"texkill", D3DSIO_TEXKILL, 0}, {"tex", D3DSIO_TEX, 0},
        {"texcoord", D3DSIO_TEXCOORD, 0}, {"texld", D3DSIO_TEX, -1}, {"texldp", D3DSIO_TEX, -1},
        {"texldb", D3DSIO_TEX, -1},   {"texcrd", D3DSIO_TEXCOORD, 1}, {"m3x3", D3DSIO_M3x3, 2},
        {"m4x4", D3DSIO_M4x4, 2},    {"texbem", D3DSIO_TEXBEM, 1}, {"texbeml", D3DSIO_TEXBEML, 1},
    };
    std::vector<DWORD> out;
    // Set by the version line, which therefore has to precede the instructions whose length fields
    // depend on it.
    bool v20 = false;
    std::istringstream lines(text);
    std::string line;
    // Drops all tokens made so far, so a caller never gets half a program. The reported line has
    // its commas already turned into spaces.
    auto fail = [&](const std::string& why) {
        if (bad)
            *bad = why;
        return std::vector<DWORD>();
    };
    while (std::getline(lines, line)) {
        // Commas count as blanks, so "mul r0,r1,c2" splits into the same four words as a spaced
        // version.
        for (char& ch : line)
            if (ch == ',')
                ch = ' ';
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        std::string name = w[0];
        if (name.compare(0, 3, "ps_") == 0 && name.size() == 6) {
            v20 = name[3] == '2';
            out.push_back(D3DPS_VERSION((DWORD)(name[3] - '0'), (DWORD)(name[5] - '0')));
            continue;
        }
        DWORD control = 0;
        // The plus sign must be attached to the opcode, as in "+mov"; standing alone it leaves an
        // empty name, which no table entry matches.
        if (name[0] == '+') {
            control |= D3DSI_COISSUE;
            name = name.substr(1);
        }
        if (name == "phase") {
            out.push_back(D3DSIO_PHASE);
            continue;
        }
        // Index of this instruction's first token, kept as an index because push_back may move the
        // storage.
        const size_t start = out.size();
        if (name.compare(0, 3, "dcl") == 0) {
            DWORD type, index;
            const std::string reg = w.size() > 1 ? w[1].substr(0, w[1].find('.')) : "";
            // A missing operand becomes an empty name and fails here, which is what makes the
            // reads of w[1] below valid.
            if (!Register(reg, &type, &index))
                return fail(line);
            DWORD mask = 0xF;
            if (w[1].find('.') != std::string::npos) {
                mask = 0;
                for (char c : w[1].substr(w[1].find('.') + 1))
                    mask |= 1u << Component(c);
            }
            const DWORD textureType = name == "dcl_cube" ? D3DSTT_CUBE : name == "dcl_volume" ? D3DSTT_VOLUME : D3DSTT_2D;
            out.push_back(PlatPsOp(D3DSIO_DCL, 2));
            // The texture type only applies to samplers; a declaration such as "dcl v0.xy" carries
            // just the parameter bit, with mask 1 | 2 = 3.
            out.push_back(D3DSP_PARAM_BIT | (type == D3DSPR_SAMPLER ? textureType << D3DSP_TEXTURETYPE_SHIFT : 0));
            out.push_back(PlatPsDst(type, index, mask));
            continue;
        }
        if (name == "def") {
            DWORD type, index;
            if (w.size() != 6 || !Register(w[1], &type, &index))
                return fail(line);
            // This branch skips the length patch at the end of the loop, so it passes its own
            // count: one destination and four floats.
            out.push_back(PlatPsOp(D3DSIO_DEF, v20 ? 5 : 0));
            out.push_back(PlatPsDst(type, index));
            for (int i = 2; i < 6; ++i) {
                // Constants are stored as raw float bits, not converted integers: 1.0 becomes
                // 0x3F800000.
                const float f = strtof(w[i].c_str(), nullptr);
                DWORD bits;
                memcpy(&bits, &f, 4);
                out.push_back(bits);
            }
            continue;
        }
        // Destination modifiers are suffixes of the opcode.
        DWORD modifiers = 0;
        // Repeats until a pass strips nothing, so suffixes may come in either order: "mul_sat_x2"
        // loses "_x2" in the first pass and "_sat" in the second.
        for (;;) {
            // The scale is a signed four-bit power of two from bit 24 up: 1 doubles, while 15
            // stands for -1 and halves.
            static const std::pair<const char*, DWORD> suffixes[] = {
                {"_sat", D3DSPDM_SATURATE}, {"_x2", 1u << 24}, {"_x4", 2u << 24}, {"_x8", 3u << 24},
                {"_d2", 15u << 24},          {"_d4", 14u << 24}, {"_d8", 13u << 24}};
            bool found = false;
            for (auto [suffix, bits] : suffixes) {
                const size_t n = strlen(suffix);
                if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
                    modifiers |= bits;
                    name = name.substr(0, name.size() - n);
                    found = true;
                }
            }
            if (!found)
                break;
        }
        const Op* op = nullptr;
        for (const Op& o : ops)
            if (name == o.name)
                op = &o;
        if (!op)
            return fail(line);
        // Tested after the suffixes are gone, so "texldp_sat" still gets its projection bit.
        if (name == "texldp")
            control |= D3DSI_TEXLD_PROJECT;
        if (name == "texldb")
            control |= D3DSI_TEXLD_BIAS;
        out.push_back(op->opcode | control);
        for (size_t k = 1; k < w.size(); ++k) {
            std::string p = w[k];
            DWORD type, index;
            // The first operand is encoded as the destination, even for texkill, and it alone
            // carries the opcode's suffix modifiers.
            if (k == 1) {
                const size_t dot = p.find('.');
                if (!Register(p.substr(0, dot), &type, &index))
                    return fail(line);
                DWORD mask = 0xF;
                if (dot != std::string::npos) {
                    mask = 0;
                    for (char c : p.substr(dot + 1))
                        mask |= 1u << Component(c);
                }
                out.push_back(PlatPsDst(type, index, mask, modifiers));
                continue;
            }
            DWORD modifier = 0;
            bool negate = false, complement = false;
            // The prefixes come off before the register is parsed, the minus sign first.
            if (p[0] == '-')
                negate = true, p = p.substr(1);
            if (p.compare(0, 2, "1-") == 0)
                complement = true, p = p.substr(2);
            const size_t dot = p.find('.');
            std::string reg = p.substr(0, dot);
            DWORD swizzle = D3DVS_NOSWIZZLE;
            if (dot != std::string::npos) {
                const std::string sw = p.substr(dot + 1);
                swizzle = 0;
                // Packs two bits per component, the last letter filling the rest: ".x" gives 0,
                // and ".xy" reads as x, y, y, y, or 0x54.
                for (unsigned i = 0; i < 4; ++i)
                    swizzle |= (DWORD)Component(sw[i < sw.size() ? i : sw.size() - 1]) << (2 * i);
            }
            static const std::pair<const char*, DWORD> suffixes[] = {
                {"_bias", D3DSPSM_BIAS}, {"_bx2", D3DSPSM_SIGN}, {"_x2", D3DSPSM_X2}, {"_dz", D3DSPSM_DZ},
                {"_dw", D3DSPSM_DW}};
            for (auto [suffix, value] : suffixes) {
                const size_t n = strlen(suffix);
                // Source modifiers sit between register and swizzle, as in "r1_bx2.xyz", so they
                // are looked for after the part from the dot on is cut off.
                if (reg.size() > n && reg.compare(reg.size() - n, n, suffix) == 0) {
                    modifier = value;
                    reg = reg.substr(0, reg.size() - n);
                }
            }
            if (complement)
                modifier = D3DSPSM_COMP;
            // Negation shares one field with the other modifiers rather than having its own bit,
            // so "-r1_bx2" needs the combined code D3DSPSM_SIGNNEG.
            if (negate)
                modifier = modifier == D3DSPSM_BIAS   ? D3DSPSM_BIASNEG
                           : modifier == D3DSPSM_SIGN ? D3DSPSM_SIGNNEG
                           : modifier == D3DSPSM_X2   ? D3DSPSM_X2NEG
                                                      : D3DSPSM_NEG;
            if (!Register(reg, &type, &index))
                return fail(line);
            out.push_back(PlatPsSrc(type, index, swizzle, modifier));
        }
        // The length counts the tokens after the opcode: "mad r0, r1, r2, c0" stores 4. Other
        // shader versions leave the field zero.
        if (v20)
            out[start] |= (DWORD)(out.size() - start - 1) << D3DSI_INSTLENGTH_SHIFT;
    }
    // Even empty text yields this end token, so an empty result always means failure.
    out.push_back(D3DSIO_END);
    return out;
}

} // namespace pstext
