// Dx9ShaderMacro: the graphics core's macros in material vertex programs. A program
// written by hand cannot know how this device hazes (by distance, by distance and
// height, or not at all), so it names the haze term by a macro: the token 0xF000,
// the macro's number, then a destination register. Each macro is replaced here by
// the instructions that compute the haze term of the draw's haze mode into that
// destination, with the same formula as the generated programs (1 near the camera,
// 0 at the far distance); without haze the term is 1.
//
// Guarantees: the expansion reads only registers the program leaves alone (a free
// temporary, constant registers above every one the program names or binds, a def
// of its own) and binds what it reads through the program's binding list, reusing a
// built-in matrix or haze constant the program binds itself when that binding is long
// enough. Token streams come from material data: an unknown macro number, a macro
// without a destination, a program without a position input, or one that leaves no
// room for what the expansion needs, is refused with a log line.
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include "Base/Rtl/Log.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kMacroOpcode = 0xF000;
constexpr uint32_t kTempRegisters = 12; // vs_1_1

uint32_t MacroRegType(uint32_t token) {
    return (token >> 28 & 7) | (token >> 8 & 0x18);
}
uint32_t MacroRegNum(uint32_t token) {
    return token & 0x7FF;
}
uint32_t MacroReg(uint32_t type, uint32_t num) {
    return (type & 7) << 28 | (type & 0x18) << 8 | num;
}
// A destination with a write mask (bits x=1, y=2, z=4, w=8).
uint32_t MacroDst(uint32_t reg, uint32_t mask) {
    return D3DSP_PARAM_BIT | reg | mask << 16;
}
// A source reading one component everywhere (0 x .. 3 w), negated or not.
uint32_t MacroSrc(uint32_t reg, uint32_t component, bool negate = false) {
    const uint32_t swizzle = component * 0x55;
    return D3DSP_PARAM_BIT | reg | swizzle << 16 | (negate ? 1u << 24 : 0u);
}
uint32_t MacroSrcAll(uint32_t reg) {
    return D3DSP_PARAM_BIT | reg | 0xE4u << 16;
}

struct MacroSite {
    size_t at;
    uint32_t number, destination;
};

// What a program's tokens use: macro sites, temporaries, the highest constant
// register, and the position input. False when the stream breaks off.
struct MacroScan {
    std::vector<MacroSite> sites;
    uint32_t tempsUsed = 0;
    uint32_t constantEnd = 0;
    uint32_t position = 0xFFFFFFFF; // the input register's number
    bool ended = false;
};

void MacroNoteRegister(MacroScan* scan, uint32_t token) {
    const uint32_t type = MacroRegType(token), num = MacroRegNum(token);
    if (type == D3DSPR_TEMP && num < 32)
        scan->tempsUsed |= 1u << num;
    else if (type == D3DSPR_CONST)
        scan->constantEnd = std::max(scan->constantEnd, num + 1);
}

MacroScan MacroScanTokens(const uint32_t* tokens, size_t count) {
    MacroScan scan;
    for (size_t i = 1; i < count;) {
        const uint32_t token = tokens[i];
        if (token == D3DSIO_END) {
            scan.ended = true;
            break;
        }
        if ((token & 0xFFFF) == D3DSIO_COMMENT && !(token & D3DSP_PARAM_BIT)) {
            i += 1 + ((token >> 16) & 0x7FFF);
        } else if (token == kMacroOpcode) {
            if (i + 2 >= count)
                break;
            scan.sites.push_back({i, tokens[i + 1], tokens[i + 2]});
            MacroNoteRegister(&scan, tokens[i + 2]);
            i += 3;
        } else if (token == D3DSIO_DEF) {
            if (i + 1 < count)
                MacroNoteRegister(&scan, tokens[i + 1]);
            i += 6;
        } else if (token == D3DSIO_DCL) {
            if (i + 2 < count && (tokens[i + 1] & 0x1F) == 0 && !(tokens[i + 1] >> 16 & 0xF) &&
                MacroRegType(tokens[i + 2]) == D3DSPR_INPUT)
                scan.position = MacroRegNum(tokens[i + 2]);
            i += 3;
        } else {
            if (token & D3DSP_PARAM_BIT)
                MacroNoteRegister(&scan, token);
            ++i;
        }
    }
    return scan;
}

// The register a built-in constant of `rows` registers is read from: the program's
// own binding when it has one that long, else a new binding at *next.
bool MacroConstant(std::vector<Dx9Binding>* bindings, uint32_t id, uint32_t rows, uint32_t* next, uint32_t* reg) {
    for (const Dx9Binding& b : *bindings)
        if (b.id == id) {
            if ((b.word >> 16) < rows)
                return false;
            *reg = b.word & 0xFFFF;
            return true;
        }
    if (*next + rows > SHADER_MAX_VS_CONST)
        return false;
    *reg = *next;
    bindings->push_back({id, *next | rows << 16});
    *next += rows;
    return true;
}

void MacroOp(std::vector<uint32_t>* out, uint32_t opcode, uint32_t dest, uint32_t s0, uint32_t s1 = 0,
             uint32_t s2 = 0) {
    out->push_back(opcode);
    out->push_back(dest);
    out->push_back(s0);
    if (s1)
        out->push_back(s1);
    if (s2)
        out->push_back(s2);
}

bool MacroKnown(uint32_t number) {
    return number == 2 || number == 7 || number == 15;
}

} // namespace

bool Dx9ShaderHasMacros(const uint32_t* tokens, size_t count) {
    return !MacroScanTokens(tokens, count).sites.empty();
}

bool Dx9ShaderExpandMacros(const uint32_t* tokens, size_t count, uint32_t hazeMode, std::vector<uint32_t>* out,
                           std::vector<Dx9Binding>* bindings) {
    const MacroScan scan = MacroScanTokens(tokens, count);
    out->assign(tokens, tokens + count);
    if (scan.sites.empty())
        return true;
    for (const MacroSite& site : scan.sites)
        if (!MacroKnown(site.number) || !(site.destination & D3DSP_PARAM_BIT)) {
            LogMsgAnsi(LOG_ERROR, "vertex program: macro %u (destination 0x%x) is not one of the device's",
                       site.number, site.destination);
            return false;
        }
    if (!scan.ended) {
        LogMsgAnsi(LOG_ERROR, "vertex program: no end token after its macros");
        return false;
    }
    if (hazeMode != SHADER_HAZE_NONE && scan.position == 0xFFFFFFFF) {
        LogMsgAnsi(LOG_ERROR, "vertex program: a haze macro without a position input");
        return false;
    }
    uint32_t temp = kTempRegisters;
    while (temp && scan.tempsUsed & 1u << (temp - 1))
        --temp;
    if (!temp) {
        LogMsgAnsi(LOG_ERROR, "vertex program: no temporary left for its haze macro");
        return false;
    }
    const uint32_t t = MacroReg(D3DSPR_TEMP, temp - 1);

    uint32_t next = scan.constantEnd;
    for (const Dx9Binding& b : *bindings)
        next = std::max(next, (b.word & 0xFFFF) + std::max(b.word >> 16, 1u));
    // The literal 1 (the term without haze, and the floor of the height form).
    if (next + 1 > SHADER_MAX_VS_CONST) {
        LogMsgAnsi(LOG_ERROR, "vertex program: no constant register left for its haze macro");
        return false;
    }
    const uint32_t one = MacroReg(D3DSPR_CONST, next++);
    uint32_t worldView = 0, params = 0, height = 0, world = 0;
    bool fits = true;
    if (hazeMode != SHADER_HAZE_NONE) {
        fits = MacroConstant(bindings, SHADER_CONST_WORLD_VIEW, 3, &next, &worldView) &&
               MacroConstant(bindings, SHADER_CONST_HAZE_PARAMS, 1, &next, &params);
        if (fits && hazeMode == SHADER_HAZE_DISTANCE_HEIGHT)
            fits = MacroConstant(bindings, SHADER_CONST_HAZE_HEIGHT, 1, &next, &height) &&
                   MacroConstant(bindings, SHADER_CONST_WORLD, 3, &next, &world);
    }
    if (!fits) {
        LogMsgAnsi(LOG_ERROR, "vertex program: the constants of its haze macro do not fit beside its own");
        return false;
    }

    out->clear();
    out->push_back(tokens[0]);
    out->push_back(D3DSIO_DEF);
    out->push_back(MacroDst(one, 0xF));
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (float f : ones) {
        uint32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        out->push_back(bits);
    }
    size_t from = 1;
    const uint32_t pos = MacroReg(D3DSPR_INPUT, scan.position);
    const uint32_t cWv = MacroReg(D3DSPR_CONST, worldView + 2), cP = MacroReg(D3DSPR_CONST, params);
    const uint32_t cH = MacroReg(D3DSPR_CONST, height), cW = MacroReg(D3DSPR_CONST, world + 2);
    for (const MacroSite& site : scan.sites) {
        out->insert(out->end(), tokens + from, tokens + site.at);
        from = site.at + 3;
        const uint32_t dest = site.destination;
        if (hazeMode == SHADER_HAZE_NONE) {
            MacroOp(out, D3DSIO_MOV, dest, MacroSrc(one, 0));
        } else if (hazeMode == SHADER_HAZE_DISTANCE) {
            MacroOp(out, D3DSIO_DP4, MacroDst(t, 4), MacroSrcAll(pos), MacroSrcAll(cWv));
            MacroOp(out, D3DSIO_MAD, dest, MacroSrc(t, 2, true), MacroSrc(cP, 2), MacroSrc(cP, 3));
        } else {
            // min(distance, height) floored by 1 - depth x the height's slope.
            MacroOp(out, D3DSIO_DP4, MacroDst(t, 4), MacroSrcAll(pos), MacroSrcAll(cWv));
            MacroOp(out, D3DSIO_DP4, MacroDst(t, 2), MacroSrcAll(pos), MacroSrcAll(cW));
            MacroOp(out, D3DSIO_MAD, MacroDst(t, 1), MacroSrc(t, 2, true), MacroSrc(cP, 2), MacroSrc(cP, 3));
            MacroOp(out, D3DSIO_MAD, MacroDst(t, 2), MacroSrc(t, 1, true), MacroSrc(cH, 2), MacroSrc(cH, 3));
            MacroOp(out, D3DSIO_MOV, MacroDst(t, 8), MacroSrc(one, 0));
            MacroOp(out, D3DSIO_MAD, MacroDst(t, 4), MacroSrc(t, 2, true), MacroSrc(cH, 1), MacroSrc(t, 3));
            MacroOp(out, D3DSIO_MIN, MacroDst(t, 1), MacroSrc(t, 0), MacroSrc(t, 1));
            MacroOp(out, D3DSIO_MAX, dest, MacroSrc(t, 0), MacroSrc(t, 2));
        }
    }
    out->insert(out->end(), tokens + from, tokens + count);
    return true;
}
