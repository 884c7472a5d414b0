// Dx9State: the fixed-function state blocks: the default tables, the context's cache
// of render, sampler and texture-stage states, the application of state lists, the
// full reset after device creation and the fixed state of two-dimensional drawing.
//
// Guarantees: a state is sent only when the device does not hold the value already
// (as far as the cache knows), each change costs one device call, and after any
// sequence of lists and cached sets the device holds the defaults overlaid with the
// last list of each group and the cached sets made after it. A failing call is
// reported and the cache goes on as if it had succeeded. Lists come from material
// data too (binary techniques): a list that drops a state without a default logs it
// and sends the no-default value, and ends no process.
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Selects the device call in Send and the default table in ResetValue. Render states belong to the
// whole device, so their unit is passed as 0 and ignored.
enum StateGroup { kRender, kSampler, kStage };

// Each array is indexed directly by the D3D9 state number. NODEF marks a number without a default,
// so a reader must test for it before treating an entry as a real value.
struct DefaultTables {
    uint32_t render[SHADER_RS_COUNT];
    uint32_t sampler[SHADER_SAMPLER_STATE_COUNT];
    uint32_t stage[2][SHADER_TSS_COUNT]; // unit 0, units 1 and up
};

// Fills everything with NODEF first, so a state number that is not assigned below stays
// recognisable as having no default instead of reading as 0.
DefaultTables BuildDefaults() {
    DefaultTables t;
    for (uint32_t& v : t.render)
        v = NODEF;
    for (uint32_t& v : t.sampler)
        v = NODEF;
    for (auto& column : t.stage)
        for (uint32_t& v : column)
            v = NODEF;
    t.render[D3DRS_FILLMODE] = D3DFILL_SOLID;
    t.render[D3DRS_ALPHATESTENABLE] = 0;
    t.render[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    t.render[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    t.render[D3DRS_CULLMODE] = D3DCULL_CCW;
    t.render[D3DRS_ALPHAREF] = 0;
    t.render[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    t.render[D3DRS_ALPHABLENDENABLE] = 0;
    t.render[D3DRS_FOGCOLOR] = 0;
    t.render[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    t.render[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;

    t.sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    t.sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    t.sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    t.sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    t.sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    t.sampler[D3DSAMP_MIPMAPLODBIAS] = 0;
    t.sampler[D3DSAMP_MAXANISOTROPY] = 1;

    // Column 0 lets unit 0 draw its texture, while column 1 disables the colour and alpha
    // operations. With the defaults in force the texture cascade therefore ends after unit 0.
    for (unsigned column = 0; column < 2; ++column) {
        uint32_t* s = t.stage[column];
        s[D3DTSS_COLOROP] = column ? D3DTOP_DISABLE : D3DTOP_MODULATE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = column ? D3DTOP_DISABLE : D3DTOP_SELECTARG1;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // The four bump matrix states have consecutive numbers, which lets one loop cover them.
        // They hold float bits, and an all-zero word is 0.0f.
        for (uint32_t state = D3DTSS_BUMPENVMAT00; state <= D3DTSS_BUMPENVMAT11; ++state)
            s[state] = 0;
        // From unit 1 up the default is the unit's own number, which one shared column cannot
        // hold. NODEF stands in, and ResetValue and GetStageStateDefault replace it with the unit.
        s[D3DTSS_TEXCOORDINDEX] = column ? NODEF : 0;
        s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    }
    return t;
}

// The tables are built on the first call and then shared read-only, so use does not depend on the
// order of static initialisation.
const DefaultTables& Defaults() {
    static const DefaultTables s_tables = BuildDefaults();
    return s_tables;
}

// Passes one state straight to the device without looking at the cache; deciding whether the call
// is needed is the caller's job. Without a device it does nothing, yet callers still update the
// cache, so the two agree again only after ResetStates has run with a device.
void Send(DxContext* context, StateGroup group, unsigned unit, uint32_t state, uint32_t value) {
    IDirect3DDevice9* device = context->device;
    if (!device)
        return;
    HRESULT result;
    if (group == kRender)
        result = device->SetRenderState((D3DRENDERSTATETYPE)state, value);
    else if (group == kSampler)
        result = device->SetSamplerState(unit, (D3DSAMPLERSTATETYPE)state, value);
    else
        result = device->SetTextureStageState(unit, (D3DTEXTURESTAGESTATETYPE)state, value);
    if (FAILED(result))
        DxReportFailure(result, __FILE__, __LINE__);
}

// The value a dropped state returns to. A missing default is reachable from material
// data, so it is logged, not asserted; the no-default value is sent as it stands.
uint32_t ResetValue(StateGroup group, unsigned unit, uint32_t state) {
    const DefaultTables& t = Defaults();
    uint32_t value;
    if (group == kRender)
        value = t.render[state];
    else if (group == kSampler)
        value = t.sampler[state];
    else {
        // Units 1 and up share column 1. For unit 3, a dropped D3DTSS_TEXCOORDINDEX finds NODEF
        // there and returns 3, without logging.
        value = t.stage[unit ? 1 : 0][state];
        if (value == NODEF && state == D3DTSS_TEXCOORDINDEX)
            return unit;
    }
    if (value == NODEF)
        LogMsgAnsi(LOG_ERROR, "index %u", state);
    return value;
}

// One 32-bit group of states: base is the number of bit 0.
struct MaskGroup {
    StateGroup group;
    unsigned unit;
    unsigned base;
    // A set bit means the state was set by a list or a cached set and values holds what was sent.
    // With a clear bit the state counts as being at its default and its values entry is stale.
    uint32_t* changed;
    uint32_t* values;
};

// Returns to default the states that are marked as changed but absent from the new mask. With
// changed 0b0110 and mask 0b0100, only bit 1 is reset. It leaves the changed word as it is, so it
// must run before SetStates, which overwrites that word.
void DropStates(DxContext* context, const MaskGroup& g, uint32_t mask) {
    // dropped & (dropped - 1) clears the lowest set bit, so the loop runs once per dropped state,
    // in ascending order.
    for (uint32_t dropped = *g.changed & ~mask; dropped; dropped &= dropped - 1) {
        const uint32_t state = g.base + (uint32_t)std::countr_zero(dropped);
        Send(context, g.group, g.unit, state, ResetValue(g.group, g.unit, state));
    }
}

// Values are packed without gaps, one per set bit from the lowest up. The returned pointer is just
// past the last value used: the high render group continues from there, and callers check it
// against the end of the list.
const uint32_t* SetStates(DxContext* context, const MaskGroup& g, uint32_t mask, const uint32_t* values) {
    for (uint32_t bits = mask; bits; bits &= bits - 1) {
        const unsigned bit = (unsigned)std::countr_zero(bits);
        const uint32_t value = *values++;
        // The cached value may be compared only while its changed bit is set; otherwise it can be
        // left over from an earlier list, and a match would wrongly suppress the call.
        if (!(*g.changed & (1u << bit)) || g.values[bit] != value)
            Send(context, g.group, g.unit, g.base + bit, value);
        g.values[bit] = value;
    }
    *g.changed = mask;
    // The changed word now equals the mask, so states marked earlier by other lists or cached sets
    // are forgotten. That is correct only because DropStates has already sent their defaults.
    return values;
}

// A one-mask list (sampler or stage) on one unit's cache.
void ApplyUnitList(DxContext* context, StateGroup group, unsigned unit, unsigned count, const uint32_t* list) {
    ASSERTMSG(count >= 1, "count >= 1");
    if (count < 1 || !list)
        return;
    const uint32_t mask = list[0];
    const unsigned bits = (unsigned)std::popcount(mask);
    ASSERTMSG(count == 1 + bits, "count == 1 + bits");
    if (count != 1 + bits)
        return;
    DxUnitStates& cache = context->unitStates[unit];
    const MaskGroup g = group == kSampler ? MaskGroup{kSampler, unit, 0, &cache.samplerChanged, cache.samplerValues}
                                          : MaskGroup{kStage, unit, 0, &cache.stageChanged, cache.stageValues};
    DropStates(context, g, mask);
    const uint32_t* term = SetStates(context, g, mask, list + 1);
    ASSERTMSG(term == list + count, "state == term");
}

// Guards the index into unitStates. The result is returned as well as asserted, so callers skip
// the list if execution continues past the assertion.
bool UnitInCache(unsigned unit) {
    ASSERTMSG(unit < SHADER_MAX_STAGES, "unit < SHADER_MAX_STAGES");
    return unit < SHADER_MAX_STAGES;
}

} // namespace

// The list starts with two masks, for states 0 to 31 and 32 to 63, followed by the values of the
// first mask and then those of the second. Masks with 3 and 0 bits need a count of 5.
void ApplyRenderStates(DxContext* context, unsigned count, const uint32_t* list) {
    ASSERTMSG(count >= 2, "count >= 2");
    if (count < 2 || !list)
        return;
    const unsigned bits = (unsigned)(std::popcount(list[0]) + std::popcount(list[1]));
    ASSERTMSG(count == 2 + bits, "count == 2 + bits");
    if (count != 2 + bits)
        return;
    const MaskGroup low = {kRender, 0, 0, &context->rsChanged[0], context->rsValues};
    // base and the values pointer are both moved by 32, so bit 23 of this mask is state 55 and
    // uses rsValues[55].
    const MaskGroup high = {kRender, 0, 32, &context->rsChanged[1], context->rsValues + 32};
    DropStates(context, low, list[0]);
    DropStates(context, high, list[1]);
    // The low group must go first: the pointer it returns is where the high group's values begin.
    const uint32_t* values = SetStates(context, low, list[0], list + 2);
    const uint32_t* term = SetStates(context, high, list[1], values);
    ASSERTMSG(term == list + count, "state == term");
}

void ApplySamplerStates(DxContext* context, unsigned sampler, unsigned count, const uint32_t* list) {
    if (UnitInCache(sampler))
        ApplyUnitList(context, kSampler, sampler, count, list);
}

void ApplyStageStates(DxContext* context, unsigned unit, unsigned count, const uint32_t* list) {
    if (UnitInCache(unit))
        ApplyUnitList(context, kStage, unit, count, list);
}

// Sets one render state outside a list while keeping the list bookkeeping right. A value that
// differs from the default is marked as changed, so the next list that leaves the state out sends
// its default again.
void SetCachedRenderState(DxContext* context, uint32_t state, uint32_t value) {
    ASSERTMSG(state < SHADER_RS_COUNT, "renderState < SHADER_RS_COUNT");
    if (state >= SHADER_RS_COUNT)
        return;
    // State 55 is tracked in word 1 (55 / 32), bit 23 (55 % 32).
    uint32_t& changed = context->rsChanged[state / 32];
    const uint32_t bit = 1u << (state % 32);
    const uint32_t defaultValue = Defaults().render[state];
    // With a clear bit the device is taken to hold the default, because rsValues may be stale.
    const uint32_t current = (changed & bit) ? context->rsValues[state] : defaultValue;
    if (value == current)
        return;
    Send(context, kRender, 0, state, value);
    // Back at its default the state needs no later reset, so its bit is cleared and DropStates
    // will pass over it.
    if (value == defaultValue) {
        changed &= ~bit;
    } else {
        changed |= bit;
        context->rsValues[state] = value;
    }
}

// An out-of-range state returns NODEF, the same result as a state without a default, so callers
// cannot tell the two apart by value.
uint32_t GetRenderStateDefault(uint32_t state) {
    ASSERTMSG(state < SHADER_RS_COUNT, "index < SHADER_RS_COUNT");
    if (state >= SHADER_RS_COUNT)
        return NODEF;
    const uint32_t result = Defaults().render[state];
    if (result == NODEF) {
        LogMsgAnsi(LOG_ERROR, "index %u", state);
        ASSERTMSG(result != NODEF, "result != NODEF");
    }
    return result;
}

uint32_t GetSamplerStateDefault(uint32_t state) {
    ASSERTMSG(state < SHADER_SAMPLER_STATE_COUNT, "index < SHADER_SAMPLER_STATE_COUNT");
    if (state >= SHADER_SAMPLER_STATE_COUNT)
        return NODEF;
    const uint32_t result = Defaults().sampler[state];
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

// Follows the same rule as ResetValue for D3DTSS_TEXCOORDINDEX: unit 2 gets 2, while unit 0 gets
// the 0 stored in its column.
uint32_t GetStageStateDefault(unsigned unit, uint32_t state) {
    ASSERTMSG(state < SHADER_TSS_COUNT, "index < SHADER_TSS_COUNT");
    if (state >= SHADER_TSS_COUNT)
        return NODEF;
    const uint32_t result = Defaults().stage[unit ? 1 : 0][state];
    if (result == NODEF && state == D3DTSS_TEXCOORDINDEX)
        return unit;
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

// Brings cache and device to a common starting point. The defaults are sent without comparison,
// since nothing cached can be relied on for a new or reset device. Without a device only the cache
// is cleared, and a later call must do the sending.
void ResetStates(DxContext* context) {
    // Clearing the changed words is what invalidates the cached values; from here on, each state
    // counts as being at its default.
    context->rsChanged[0] = context->rsChanged[1] = 0;
    for (uint32_t& value : context->rsValues)
        value = 0;
    for (DxUnitStates& unit : context->unitStates)
        unit.samplerChanged = unit.stageChanged = 0;
    // A new or reset device holds no shaders: the next use sets them again.
    context->pixelShader = nullptr;
    context->vertexShader = nullptr;
    context->vertexFormat = 0;

    IDirect3DDevice9* device = context->device;
    if (!device)
        return;
    // Created only if absent, so a later reset keeps the existing shader cache.
    if (!context->shaderCache)
        context->shaderCache = Dx9ShaderCacheCreate(device);
    const DefaultTables& t = Defaults();
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state)
        if (t.render[state] != NODEF)
            Send(context, kRender, 0, state, t.render[state]);
    // The device has one unit more than the cache keeps; it is reset all the same.
    for (unsigned unit = 0; unit <= SHADER_MAX_STAGES; ++unit) {
        // Calls Send directly, because the last unit has no entry in unitStates and UnitInCache
        // would refuse it.
        for (uint32_t state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state)
            if (t.sampler[state] != NODEF)
                Send(context, kSampler, unit, state, t.sampler[state]);
        const uint32_t* column = t.stage[unit ? 1 : 0];
        for (uint32_t state = 0; state < SHADER_TSS_COUNT; ++state)
            if (column[state] != NODEF)
                Send(context, kStage, unit, state, column[state]);
    }
    // Uploads the context's own copy of the constants, so the registers match that copy again
    // after the device has lost them.
    HRESULT result = device->SetPixelShaderConstantF(0, &context->psConstants[0][0], DX_PS_CONSTANT_REGISTERS);
    if (FAILED(result))
        DxReportFailure(result, __FILE__, __LINE__);
    result = device->SetVertexShaderConstantF(0, &context->vsConstants[0][0], DX_VS_CONSTANT_REGISTERS);
    if (FAILED(result))
        DxReportFailure(result, __FILE__, __LINE__);
}

// Uses the ordinary list functions, so the cache stays correct and the next material list undoes
// these states through DropStates. States not named in the lists return to their defaults.
void SetTwoDimensionalState(DxContext* context) {
    // While a pixel shader is bound, D3D9 ignores the texture stage operations, so it has to be
    // removed for the stage list below to take effect.
    if (context->pixelShader) {
        context->pixelShader = nullptr;
        if (context->device) {
            const HRESULT result = context->device->SetPixelShader(nullptr);
            if (FAILED(result))
                DxReportFailure(result, __FILE__, __LINE__);
        }
    }
    // Values follow ascending state numbers, not the order in which the mask is written: source
    // blend (19), destination blend (20), then blend enable (27). The 0 is the empty mask for
    // states 32 to 63.
    static const uint32_t kRenderList[] = {1u << D3DRS_SRCBLEND | 1u << D3DRS_DESTBLEND | 1u << D3DRS_ALPHABLENDENABLE,
                                           0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1};
    static const uint32_t kSamplerList[] = {1u << D3DSAMP_MAGFILTER | 1u << D3DSAMP_MINFILTER, D3DTEXF_POINT,
                                            D3DTEXF_POINT};
    // D3DTSS_ALPHAARG2 is left out and so takes its default, D3DTA_CURRENT, which on unit 0 means
    // the diffuse colour. Alpha is therefore texture times diffuse, like the colour.
    static const uint32_t kStageList[] = {1u << D3DTSS_COLOROP | 1u << D3DTSS_COLORARG1 | 1u << D3DTSS_COLORARG2 |
                                              1u << D3DTSS_ALPHAOP | 1u << D3DTSS_ALPHAARG1,
                                          D3DTOP_MODULATE,
                                          D3DTA_TEXTURE,
                                          D3DTA_DIFFUSE,
                                          D3DTOP_MODULATE,
                                          D3DTA_TEXTURE};
    static const uint32_t kEmptyList[] = {0};
    ApplyRenderStates(context, 5, kRenderList);
    ApplySamplerStates(context, 0, 3, kSamplerList);
    ApplyStageStates(context, 0, 6, kStageList);
    // A pass of several stages may have left unit 1 enabled: disabling it ends the
    // cascade after unit 0, so what is drawn has one texture.
    ApplyStageStates(context, 1, 1, kEmptyList);
}

// Only stores the two function pointers, so it has to run before the hooks are used; running it
// again changes nothing.
void DxStateRegister() {
    g_dxDeviceHooks.recreateShaders = ResetStates;
    g_dxDeviceHooks.resetShaderState = SetTwoDimensionalState;
}

// ---- built-in constant names --------------------------------------------------------------------

const char* const g_shaderConstNames[SHADER_CONST_COUNT] = {
    "grProjection",       "grView",
    "grViewProj",         "grWorld",
    "grWorldView",        "grWorldViewProj",
    "grLightAmbient",     "grLightDirDiffuse0",
    "grLightDirDiffuse1", "grLightDirDiffuse2",
    "grLightDirDiffuse3", "grLightDirDiffuse4",
    "grLightDirDiffuse5", "grLightDirDiffuse6",
    "grLightDirDiffuse7", "grLightDirDir0",
    "grLightDirDir1",     "grLightDirDir2",
    "grLightDirDir3",     "grLightDirDir4",
    "grLightDirDir5",     "grLightDirDir6",
    "grLightDirDir7",     "grLightPtDiffuse0",
    "grLightPtDiffuse1",  "grLightPtDiffuse2",
    "grLightPtDiffuse3",  "grLightPtDiffuse4",
    "grLightPtDiffuse5",  "grLightPtDiffuse6",
    "grLightPtDiffuse7",  "grLightPtPos0",
    "grLightPtPos1",      "grLightPtPos2",
    "grLightPtPos3",      "grLightPtPos4",
    "grLightPtPos5",      "grLightPtPos6",
    "grLightPtPos7",      "grTexTrans0",
    "grTexTrans1",        "grTexTrans2",
    "grTexTrans3",        "grTexTrans4",
    "grTexTrans5",        "grTexTrans6",
    "grTexTrans7",        "grCameraPosition",
    "grModelColor",       "grTime",
    "grHazeColor",        "grHazeHeight",
    "grHazeParams",       "grBones",
};

namespace {

// Sorting ids instead of the names keeps g_shaderConstNames in id order, so an id still indexes it
// directly.
struct SortedNames {
    uint32_t ids[SHADER_CONST_COUNT]; // ids in byte order of their names
};

SortedNames SortNames() {
    SortedNames sorted;
    for (uint32_t id = 0; id < SHADER_CONST_COUNT; ++id)
        sorted.ids[id] = id;
    std::sort(sorted.ids, sorted.ids + SHADER_CONST_COUNT,
              [](uint32_t a, uint32_t b) { return strcmp(g_shaderConstNames[a], g_shaderConstNames[b]) < 0; });
    return sorted;
}

} // namespace

// Finds the id by binary search and returns SHADER_CONST_COUNT, which is one past the last valid
// id, for null or unknown names. Matching is exact and case-sensitive.
uint32_t LookupConstantName(const char* name) {
    // Names in the table start with "gr", so others are turned away before the search. The tests
    // run left to right, so an empty or one-character string is not read past its terminator.
    if (!name || name[0] != 'g' || name[1] != 'r')
        return SHADER_CONST_COUNT;
    // Sorted once, on the first name that gets past the prefix test.
    static const SortedNames s_sorted = SortNames();
    unsigned low = 0, high = SHADER_CONST_COUNT;
    // The candidates are the half-open range from low up to but not including high. Each step
    // excludes middle itself, so the range shrinks until it is empty.
    while (low < high) {
        const unsigned middle = (low + high) / 2;
        const uint32_t id = s_sorted.ids[middle];
        // strcmp compares as unsigned bytes: the order the table is sorted in.
        const int order = strcmp(name, g_shaderConstNames[id]);
        if (order == 0)
            return id;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return SHADER_CONST_COUNT;
}
