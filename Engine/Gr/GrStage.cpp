// GrStage: the stage compiler that plans a layer material's passes, and the registry
// of named shader constants.
//
// The compiler keeps no state between calls: every request replans from the first
// layer and writes only the pass asked for, so a back end asks for the passes in
// order and keeps each pass's returned count (earlier passes are replayed against
// those counts, and a replay that does not match them is reported). Guarantees: no
// more records are written than the limit of the pass, every written pass is closed
// by its end record, and planning always ends (a pass that cannot place a stage
// stops the plan).
//
// The constant registry numbers names in the order of first use, for the life of the
// process; ids are never reused.
#include "Engine/Gr/GrMaterialLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstring>

// ---- op tables -----------------------------------------------------------------------------

namespace {

bool IsLoadOp(uint32_t op) { // CheckLoadOp
    return op <= 2;
}

bool IsCommutative(uint32_t op) {
    return op == GR_TEXOP_ADD || op == GR_TEXOP_MODULATE;
}

// Ops that may continue over several passes.
bool IsSpreadable(uint32_t op) {
    return op == GR_TEXOP_ADD || op == 4 || op == 6 || op == GR_TEXOP_MODULATE;
}

uint32_t Reversed(uint32_t op) {
    const GrTexOpInfo* info = GrTexOpGetInfo(op);
    return info ? info->reversed : GR_TEXOP_NONE;
}

// The op that combines a layer's texture with its argument.
uint32_t ArgOpOf(uint32_t flags) {
    if (flags & GR_TEXFLAG_ADD_ARG)
        return GR_TEXOP_ADD;
    if (flags & GR_TEXFLAG_DXTL)
        return GR_TEXOP_BLEND_TEXTURE_ALPHA;
    if (flags & GR_TEXFLAG_MODULATE_ARG)
        return GR_TEXOP_MODULATE;
    if (flags & GR_TEXFLAG_MODULATE_2X_ARG)
        return GR_TEXOP_MODULATE_2X;
    return GR_TEXOP_NONE;
}

uint32_t LowestBit(uint32_t mask) {
    return mask & (0u - mask);
}

unsigned BitIndex(uint32_t bit) {
    return (unsigned)__builtin_ctz(bit);
}

} // namespace

bool GrStageOpUsesSourceAlpha(uint32_t op) {
    if (op >= GR_TEXOP_FIRST_EFFECT)
        return true;
    const uint32_t reversed = Reversed(op);
    return reversed >= GR_TEXOP_FIRST_EFFECT || op == 11 || op == 12;
}

// ---- the compiler --------------------------------------------------------------------------

namespace {

struct StageState {
    unsigned layerCount;
    const uint32_t* ops;
    const uint32_t* flags;
    uint32_t* stageCount;
    GrStageRecord* records;
    unsigned pass;        // the pass asked for
    unsigned currentPass; // the pass being planned
    int currentStage;
    unsigned groupFirst, groupEnd;
    uint32_t bufferOp;
    uint32_t loadReversedOp; // 0 when no reversed load is pending
    bool stickyPass;         // layer flag GR_TEXFLAG_PASS_STICKY seen
    bool stickyNewPass;      // layer flag GR_TEXFLAG_NEW_PASS seen in this pass
    bool forcedSplit;
    bool placed; // a stage was placed in this round
    // Layers of the group: still needing their texture stage, identity layers
    // needing a stage without texture, argument ops still to apply, and the one
    // layer whose argument does not commute with the group's op.
    uint32_t texture, identity, argOp, nonCommutativeColor;
};

int Limit(const StageState& s) {
    return (int)s.stageCount[s.currentPass];
}

uint32_t StickyBits(const StageState& s) {
    return (s.stickyPass ? GR_TEXFLAG_PASS_STICKY : 0u) | (s.stickyNewPass ? GR_TEXFLAG_NEW_PASS : 0u);
}

void PlanGroup(StageState* s) {
    const unsigned first = s->groupFirst, n = s->layerCount;
    const bool loadFirst = IsLoadOp(s->ops[first]);
    const unsigned c = first + (loadFirst ? 1 : 0);
    s->texture = s->identity = s->argOp = s->nonCommutativeColor = 0;
    s->forcedSplit = false;
    unsigned i = first;
    for (; i < n; ++i) {
        const uint32_t flags = s->flags[i];
        if (i != first && (flags & GR_TEXFLAG_NEW_PASS)) {
            s->forcedSplit = true;
            break;
        }
        const uint32_t argOp = ArgOpOf(flags);
        bool commutes = true;
        if (argOp != GR_TEXOP_NONE) {
            commutes = c < n && argOp == s->ops[c] && IsSpreadable(argOp);
            if (!commutes && s->nonCommutativeColor)
                break;
            if (!commutes && i != first && Reversed(s->ops[i]) == GR_TEXOP_NONE)
                break;
        }
        if (i > c) {
            const uint32_t op = s->ops[c];
            if (s->ops[i] != op || !IsSpreadable(op) || (!loadFirst && !IsCommutative(op)))
                break;
        }
        const uint32_t bit = 1u << i;
        if (flags & GR_TEXFLAG_TEXTURE_IDENTITY) {
            s->identity |= bit;
            ASSERTMSG(argOp != GR_TEXOPS, "colorOp != GR_TEXOPS");
        } else {
            s->texture |= bit;
            if (argOp != GR_TEXOP_NONE)
                s->argOp |= bit;
            if (!commutes)
                s->nonCommutativeColor |= bit;
        }
    }
    s->groupEnd = i;
}

void Place(StageState* s, unsigned layer, uint32_t colorOp, uint32_t alphaOp, int32_t texLayer) {
    const uint32_t layerFlags = s->flags[layer];
    if (s->currentPass == s->pass && s->currentStage < Limit(*s))
        s->records[s->currentStage] = {0,
                                       (int32_t)colorOp,
                                       (int32_t)alphaOp,
                                       (int32_t)(layerFlags | StickyBits(*s)),
                                       texLayer,
                                       GR_TEXARRAY_NONE,
                                       -1,
                                       -1,
                                       -1};
    ++s->currentStage;
    s->stickyPass |= (layerFlags & GR_TEXFLAG_PASS_STICKY) != 0;
    s->stickyNewPass |= (layerFlags & GR_TEXFLAG_NEW_PASS) != 0;
    s->placed = true;
}

// The layer whose texture is first combined with its argument, at the pass's start.
void PlaceArgLoad(StageState* s) {
    if (s->currentStage != 0 || !(s->texture & s->argOp))
        return;
    uint32_t bit;
    if (s->nonCommutativeColor) {
        ASSERTMSG(s->nonCommutativeColor == LowestBit(s->nonCommutativeColor),
                  "bits->nonCommutativeColor == MathLowBitValue(bits->nonCommutativeColor)");
        ASSERTMSG(s->nonCommutativeColor & s->texture, "bits->nonCommutativeColor & bits->texture");
        bit = LowestBit(s->nonCommutativeColor);
    } else {
        bit = LowestBit(s->texture & s->argOp);
    }
    const unsigned layer = BitIndex(bit);
    if (layer != s->groupFirst && IsLoadOp(s->ops[s->groupFirst])) {
        // The group's load comes after this layer, so it is applied reversed.
        s->loadReversedOp = Reversed(s->ops[layer]);
        ASSERTMSG(s->loadReversedOp != GR_TEXOPS, "loadReversedOp != GR_TEXOPS");
        if (s->loadReversedOp >= GR_TEXOP_FIRST_EFFECT && Limit(*s) < 2)
            return;
    }
    const uint32_t argOp = ArgOpOf(s->flags[layer]);
    const bool sourceAlpha =
        (s->loadReversedOp && GrStageOpUsesSourceAlpha(s->loadReversedOp)) || GrStageOpUsesSourceAlpha(s->bufferOp);
    Place(s, layer, argOp, sourceAlpha ? argOp : GR_TEXOP_CURRENT, (int32_t)layer);
    s->texture &= ~bit;
    s->argOp &= ~bit;
    s->nonCommutativeColor &= ~bit;
}

void PlaceTexture(StageState* s) {
    const uint32_t candidates = (s->texture | s->identity) & ~s->nonCommutativeColor;
    if (s->currentStage >= Limit(*s) - 1 || !candidates)
        return;
    const uint32_t bit = LowestBit(candidates);
    const unsigned layer = BitIndex(bit);
    uint32_t colorOp, alphaOp;
    if (s->currentStage == 0) {
        colorOp = GR_TEXOP_LOAD;
        alphaOp = GrStageOpUsesSourceAlpha(s->bufferOp) ? GR_TEXOP_LOAD : GR_TEXOP_CURRENT;
    } else {
        const uint32_t layerOp = s->ops[layer];
        ASSERTMSG(IsLoadOp(layerOp) || s->currentStage != 1 || s->loadReversedOp == GR_TEXOP_LOAD,
                  "CheckLoadOp(colorOp) || state->currentStage != 1 || state->loadReversedOp == GR_TEXOP_LOAD");
        colorOp = layerOp == GR_TEXOP_LOAD ? s->loadReversedOp : layerOp;
        alphaOp = GR_TEXOP_CURRENT;
    }
    Place(s, layer, colorOp, alphaOp, (s->texture & bit) ? (int32_t)layer : -1);
    s->texture &= ~bit;
    s->identity &= ~bit;
}

void PlaceArgOp(StageState* s) {
    const uint32_t candidates = s->argOp & ~s->nonCommutativeColor;
    if (s->currentStage >= Limit(*s) - 1 || (s->texture & ~s->nonCommutativeColor) || !candidates ||
        (s->currentStage == 1 && s->loadReversedOp))
        return;
    const uint32_t bit = LowestBit(candidates);
    const unsigned layer = BitIndex(bit);
    const uint32_t layerFlags = s->flags[layer];
    uint32_t colorOp, alphaOp;
    if (s->currentStage == 0) {
        // The argument alone starts the pass; the pass blends it in by its op.
        if (layerFlags & GR_TEXFLAG_ADD_ARG)
            s->bufferOp = GR_TEXOP_ADD;
        else if (layerFlags & GR_TEXFLAG_DXTL)
            s->bufferOp = GR_TEXOP_BLEND_TEXTURE_ALPHA;
        else if (layerFlags & GR_TEXFLAG_MODULATE_ARG)
            s->bufferOp = GR_TEXOP_MODULATE;
        else {
            ASSERTMSG(layerFlags & GR_TEXFLAG_MODULATE_2X_ARG, "layerFlags & GR_TEXFLAG_MODULATE_2X_ARG");
            s->bufferOp = GR_TEXOP_MODULATE_2X;
        }
        colorOp = GR_TEXOP_LOAD;
        alphaOp = GrStageOpUsesSourceAlpha(s->bufferOp) ? GR_TEXOP_LOAD : GR_TEXOP_CURRENT;
    } else {
        colorOp = ArgOpOf(layerFlags);
        alphaOp = GR_TEXOP_CURRENT;
    }
    Place(s, layer, colorOp, alphaOp, -1);
    s->identity &= ~bit;
    s->argOp &= ~bit;
    s->nonCommutativeColor &= ~bit;
}

// Layers of the group that still need a stage. Identity layers count: a pass that
// ended without them would lose their argument.
uint32_t Left(const StageState& s) {
    return s.texture | s.argOp | s.identity;
}

bool PassEnds(const StageState& s, bool lastGroup) {
    const uint32_t textureOrArg = s.texture | s.argOp;
    const uint32_t left = Left(s);
    if (!s.placed || s.currentStage >= Limit(s) - 1)
        return true;
    if (textureOrArg && !(textureOrArg & ~s.nonCommutativeColor))
        return true;
    if (!IsLoadOp(s.bufferOp) && !IsCommutative(s.bufferOp))
        return true;
    if (IsCommutative(s.bufferOp) && !left)
        return true;
    if ((lastGroup || s.forcedSplit) && !left)
        return true;
    return s.stickyNewPass;
}

// Closes the current pass. 1: the pass asked for is written; 0: planning stops
// without it; -1: go on with the next pass.
int EndPass(StageState* s, bool lastGroup, int* last) {
    const int stages = s->currentStage;
    const bool asked = s->currentPass == s->pass;
    if (asked && s->currentStage < Limit(*s))
        s->records[s->currentStage] = {
            0, (int32_t)s->bufferOp, (int32_t)GR_TEXOP_NONE, (int32_t)StickyBits(*s), -1, GR_TEXARRAY_NONE, -1, -1, -1};
    ++s->currentStage;
    if (asked) {
        s->stageCount[s->pass] = (uint32_t)s->currentStage;
    } else {
        ASSERTMSG(s->currentStage == (int)s->stageCount[s->currentPass],
                  "(state.currentPass == state.pass) || (state.currentStage == stageCount[state.currentPass])");
        ASSERTMSG(s->currentStage <= (int)s->stageCount[s->currentPass],
                  "state.currentStage <= stageCount[state.currentPass]");
    }
    s->identity &= ~(1u << s->groupFirst);
    s->currentStage = 0;
    s->loadReversedOp = 0;
    s->stickyNewPass = false;
    s->bufferOp = s->ops[s->groupEnd - 1];
    const bool isLast = !Left(*s) && lastGroup;
    const unsigned ended = s->currentPass++;
    if (ended == s->pass) {
        *last = isLast;
        return stages > 0 ? 1 : 0;
    }
    return isLast || stages == 0 ? 0 : -1;
}

} // namespace

int GrStageBuildPass(unsigned layerCount, const uint32_t* ops, const uint32_t* flags, unsigned pass,
                     uint32_t* stageCount, GrStageRecord* records, int* last) {
    *last = 0;
    ASSERT(layerCount);
    ASSERT(layerCount <= 32);
    if (!layerCount || layerCount > 32 || stageCount[pass] < 2)
        return 0;
    StageState s = {};
    s.layerCount = layerCount;
    s.ops = ops;
    s.flags = flags;
    s.stageCount = stageCount;
    s.records = records;
    s.pass = pass;
    for (;;) {
        PlanGroup(&s);
        if (s.currentStage == 0)
            s.bufferOp = ops[s.groupFirst];
        s.loadReversedOp = 0;
        const bool lastGroup = s.groupEnd >= layerCount;
        while (Left(s) | s.nonCommutativeColor) {
            s.placed = false;
            PlaceArgLoad(&s);
            PlaceTexture(&s);
            PlaceArgOp(&s);
            if (!PassEnds(s, lastGroup))
                continue;
            const int result = EndPass(&s, lastGroup, last);
            if (result >= 0)
                return result;
        }
        if (lastGroup) {
            // Everything is placed and the pass is still open.
            if (s.currentStage == 0)
                return 0;
            const int result = EndPass(&s, true, last);
            return result > 0 ? 1 : 0;
        }
        s.groupFirst = s.groupEnd;
    }
}

// ---- record completion -----------------------------------------------------------------------

namespace {

// Where a stage's colour or alpha arguments come from: the layer's vertex or constant
// argument; a textured stage takes its texture first and, as the pass's first stage,
// the argument second.
struct ArgChoice {
    uint32_t vertexFlag, constantFlag, firstConstantFlags;
    int32_t arg1Vertex, arg1Constant, arg1Texture, arg2Vertex, arg2Constant;
};

constexpr ArgChoice s_colorArgs = {
    GR_TEXFLAG_VERTEX_COLOR, GR_TEXFLAG_CONSTANT_COLOR, GR_TEXFLAG_CONSTANT_COLOR | GR_TEXFLAG_DXTL,
    GR_ARG1_DIFFUSE,         GR_ARG1_CONSTANT,          GR_ARG1_TEXTURE,
    GR_ARG2_DIFFUSE,         GR_ARG2_CONSTANT};
constexpr ArgChoice s_alphaArgs = {GR_TEXFLAG_VERTEX_ALPHA, GR_TEXFLAG_CONSTANT_ALPHA, GR_TEXFLAG_CONSTANT_ALPHA,
                                   GR_ARG1_ALPHA_DIFFUSE,   GR_ARG1_ALPHA_CONSTANT,    GR_ARG1_ALPHA_TEXTURE,
                                   GR_ARG2_ALPHA_DIFFUSE,   GR_ARG2_ALPHA_CONSTANT};

// Adds a stage's argument bits; an op with nothing to combine becomes a pass-through
// (no texture) or a plain load of the texture (first stage).
void CompleteArgs(const ArgChoice& choice, uint32_t flags, bool textured, bool first, int32_t* argBits, int32_t* op) {
    if (!textured) {
        if (flags & choice.vertexFlag)
            *argBits |= choice.arg1Vertex;
        else if (flags & choice.constantFlag)
            *argBits |= choice.arg1Constant;
        else
            *op = (int32_t)GR_TEXOP_CURRENT;
        return;
    }
    *argBits |= choice.arg1Texture;
    if (!first)
        return;
    if (flags & choice.vertexFlag)
        *argBits |= choice.arg2Vertex;
    else if (flags & choice.firstConstantFlags)
        *argBits |= choice.arg2Constant;
    else
        *op = (int32_t)GR_TEXOP_LOAD;
}

} // namespace

void GrStageCompleteRecords(const GrLayerData& layers, unsigned recordCount, GrStageRecord* records) {
    for (unsigned i = 0; i < recordCount; ++i) {
        GrStageRecord& record = records[i];
        record.pixelProgram = record.vertexProgram = -1;
        record.argBits = 0;
        const bool end = record.alphaOp == (int32_t)GR_TEXOP_NONE;
        const bool textured = record.texLayer >= 0;
        const uint32_t flags = (uint32_t)record.texFlags;
        if (!end) {
            CompleteArgs(s_colorArgs, flags, textured, i == 0, &record.argBits, &record.colorOp);
            if (record.alphaOp != (int32_t)GR_TEXOP_CURRENT)
                CompleteArgs(s_alphaArgs, flags, textured, i == 0, &record.argBits, &record.alphaOp);
        }
        if (!textured) {
            record.texArray = GR_TEXARRAY_NONE;
            record.texTransform = -1;
            continue;
        }
        const unsigned layer = (unsigned)record.texLayer;
        ASSERTMSG(layer < layers.texArray.Count(), "curr->texLayer < m_data->normal.texArray.Count()");
        ASSERTMSG(layer < layers.texTransform.Count(), "curr->texLayer < m_data->normal.texTransform.Count()");
        record.texArray = layer < layers.texArray.Count() ? layers.texArray[layer] : GR_TEXARRAY_NONE;
        record.texTransform = layer < layers.texTransform.Count() ? layers.texTransform[layer] : -1;
    }
}

// ---- named shader constants ------------------------------------------------------------------

namespace {

struct GrMatConst {
    THashLink link; // first: the table finds constants at offset 0
    char* name;
    uint32_t id;
    uint32_t registers;
};

THash<GrMatConst> s_constTable(0);
TArray<GrMatConst*> s_constants;

GrMatConst* ConstFind(const char* name) {
    return (GrMatConst*)HashFindRaw(
        &s_constTable, StrHashAnsi(name),
        [](const void* element, const void* key) {
            return strcmp(((const GrMatConst*)element)->name, (const char*)key) == 0;
        },
        name);
}

} // namespace

uint32_t GrMatConstGetIdRegisters(const char* name, unsigned registers) {
    ASSERT(name);
    if (!name)
        return 0xFFFFFFFF;
    if (GrMatConst* found = ConstFind(name)) {
        if (found->registers != registers) {
            LogMsgAnsi(2, "Constant %s already specified as %u registers not %u.", name, found->registers, registers);
            if (registers < found->registers)
                found->registers = registers;
        }
        return found->id;
    }
    GrMatConst* constant = new GrMatConst;
    HashLinkInit(&constant->link);
    constant->name = StrDupAnsi(name);
    constant->id = s_constants.Count();
    constant->registers = registers;
    ArrayAdd(&s_constants, constant);
    s_constTable.Add(constant, StrHashAnsi(name));
    return constant->id;
}

uint32_t GrMatConstGetId(const char* name) {
    return GrMatConstGetIdRegisters(name, 1);
}

const char* GrMatConstGetName(uint32_t id) {
    return id < s_constants.Count() ? s_constants[id]->name : "";
}

uint32_t GrMatConstGetRegisters(uint32_t id) {
    return id < s_constants.Count() ? s_constants[id]->registers : 0;
}

void GrMatConstShutdown() {
    for (GrMatConst* constant : s_constants) {
        s_constTable.Remove(constant);
        MemFree(constant->name);
        delete constant;
    }
    ArrayClear(&s_constants);
}
