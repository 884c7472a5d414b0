// Fixed-function state blocks on the recording device: the minimal traffic of state
// lists and cached sets (the call log is the oracle), the defaults and their reports,
// the reset after device creation, the two-dimensional state, a random walk checked
// against a model of what the device must hold, and failing calls.
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include <random>

namespace Dx9StateTestLocal {

using namespace dx9test;

namespace {

// Holds one entry per reported line, as the severity number, a space and the text, so a report
// reads "2 index 14". The sink is a plain function with no user pointer, which is why the list
// lives at namespace scope and SetUp has to empty it.
std::vector<std::string> s_logLines;
// The state lists' reports: warnings and errors (the device's debug lines, such as the
// game window's description after an update, are no report of a list).
void LogSink(int severity, const char16_t* text) {
    if (severity == LOG_DEBUG)
        return;
    std::string narrow;
    // Narrows by dropping the high byte of the character, which keeps ASCII intact. That is enough
    // for the reports compared here.
    for (const char16_t* c = text; *c; ++c)
        narrow += (char)*c;
    s_logLines.push_back(std::to_string(severity) + " " + narrow);
}

class Dx9StateTest : public ResourceTest {
protected:
    // The list is emptied before the sink is added, so what the base fixture and the shader
    // registration log beforehand never reaches a test's expectations. TearDown goes the other way
    // round and removes the sink before the base fixture shuts down.
    void SetUp() override {
        ResourceTest::SetUp();
        DxShaderRegister();
        s_logLines.clear();
        LogAddSink(LogSink);
    }
    void TearDown() override {
        LogRemoveSink(LogSink);
        ResourceTest::TearDown();
    }
    // Every state call since the last clear, in order, without results.
    static std::vector<std::string> StateCalls() {
        // Keeps a log line when it starts with one of the three setter names; rfind with position
        // 0 is a prefix test. Cutting at " -> " drops the result, so a failing call looks the same
        // as a successful one. A line without the arrow is kept whole, because find then gives
        // npos.
        std::vector<std::string> lines;
        for (UINT i = 0; i < PlatD3d9LogCount(); ++i) {
            std::string line = PlatD3d9LogLine(i);
            if (line.rfind("SetRenderState(", 0) == 0 || line.rfind("SetSamplerState(", 0) == 0 ||
                line.rfind("SetTextureStageState(", 0) == 0)
                lines.push_back(line.substr(0, line.find(" -> ")));
        }
        return lines;
    }
};

// Builds the text the device logs for the call, so it must match the log's wording character for
// character. Render states appear there by name without the prefix, or as a bare number such as
// "14", whereas Ss and Ts write the state as a number.
std::string Rs(const char* state, uint32_t value) {
    return std::string("SetRenderState(state=") + state + ", value=" + std::to_string(value) + ")";
}
std::string Ss(unsigned sampler, uint32_t state, uint32_t value) {
    return "SetSamplerState(sampler=" + std::to_string(sampler) + ", state=" + std::to_string(state) +
           ", value=" + std::to_string(value) + ")";
}
std::string Ts(unsigned stage, uint32_t state, uint32_t value) {
    return "SetTextureStageState(stage=" + std::to_string(stage) + ", state=" + std::to_string(state) +
           ", value=" + std::to_string(value) + ")";
}

// Only valid for states 0 to 31. A render list has two mask words, so a state from 32 up needs
// Bit(s % 32) in the second word, as the random walk does.
constexpr uint32_t Bit(uint32_t state) {
    return 1u << state;
}

// A render list is two mask words, for states 0 to 31 and 32 to 63, followed by one value per set
// bit in ascending state order. Here the bits are 19, 20 and 27, so the values belong to SRCBLEND,
// DESTBLEND and ALPHABLENDENABLE, and the count passed with it is 2 + 3 = 5.
const uint32_t kBlend[] = {Bit(D3DRS_SRCBLEND) | Bit(D3DRS_DESTBLEND) | Bit(D3DRS_ALPHABLENDENABLE), 0,
                           D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1};
// Masks alone, with a count of 2: a list that names nothing and so drops whatever was set before.
const uint32_t kEmptyRender[] = {0, 0};

} // namespace

TEST_F(Dx9StateTest, TheSameListsTwiceSendNothingTheSecondTime) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Sampler and stage lists have a single mask word. MINFILTER (6) comes before MIPFILTER (7),
    // so LINEAR goes to the first and POINT to the second; the count is 1 + 2 = 3.
    const uint32_t sampler[] = {Bit(D3DSAMP_MINFILTER) | Bit(D3DSAMP_MIPFILTER), D3DTEXF_LINEAR, D3DTEXF_POINT};
    const uint32_t stage[] = {Bit(D3DTSS_COLOROP) | Bit(D3DTSS_TEXTURETRANSFORMFLAGS), D3DTOP_ADD, D3DTTFF_PROJECTED};
    ApplyRenderStates(context, 5, kBlend);
    ApplySamplerStates(context, 3, 3, sampler);
    ApplyStageStates(context, 3, 3, stage);
    // 3 render, 2 sampler and 2 stage states, each with a value other than its default. A list
    // value equal to what the device holds would send no call and lower the count, and so the
    // number also relies on Ready leaving no state calls in the log.
    EXPECT_EQ(StateCalls().size(), 7u);
    PlatD3d9LogClear();
    ApplyRenderStates(context, 5, kBlend);
    ApplySamplerStates(context, 3, 3, sampler);
    ApplyStageStates(context, 3, 3, stage);
    EXPECT_TRUE(StateCalls().empty());
}

TEST_F(Dx9StateTest, AnEmptyListReturnsTheDroppedStatesToTheirDefaultsInOrder) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    ApplyRenderStates(context, 5, kBlend);
    PlatD3d9LogClear();
    ApplyRenderStates(context, 2, kEmptyRender);
    // The dropped states go out in ascending state order, 19, 20, 27, with their defaults written
    // as numbers: 2 is D3DBLEND_ONE and 1 is D3DBLEND_ZERO.
    const std::vector<std::string> expected = {Rs("SRCBLEND", 2), Rs("DESTBLEND", 1), Rs("ALPHABLENDENABLE", 0)};
    EXPECT_EQ(StateCalls(), expected);
    EXPECT_EQ(context->device->m_state.renderStates[D3DRS_SRCBLEND], (DWORD)D3DBLEND_ONE);
}

TEST_F(Dx9StateTest, CachedSetsSendOnlyWhatTheDeviceLacks) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Sends nothing because the device already holds the default after creation, and the cache
    // knows it.
    SetCachedRenderState(context, D3DRS_CULLMODE, D3DCULL_CCW); // the default
    EXPECT_TRUE(StateCalls().empty());
    SetCachedRenderState(context, D3DRS_CULLMODE, D3DCULL_NONE);
    SetCachedRenderState(context, D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(StateCalls(), std::vector<std::string>{Rs("CULLMODE", D3DCULL_NONE)});
    // A list without the state returns it to the default; a cached set of the default
    // after that sends nothing.
    PlatD3d9LogClear();
    // CULLMODE was never named by a list, only by a cached set. The empty list still has to return
    // it, so a cached set must mark the state as changed just as a list would.
    ApplyRenderStates(context, 2, kEmptyRender);
    SetCachedRenderState(context, D3DRS_CULLMODE, D3DCULL_CCW);
    EXPECT_EQ(StateCalls(), std::vector<std::string>{Rs("CULLMODE", D3DCULL_CCW)});
}

TEST_F(Dx9StateTest, AStageListThatDropsTheCoordinateIndexResetsItToTheUnit) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Coordinate index 0 on unit 2 differs from that unit's default, which is the unit number
    // itself. Dropping it must therefore send 2; a default shared by the units would leave unit 2
    // reading the wrong coordinate set.
    const uint32_t withIndex[] = {Bit(D3DTSS_TEXCOORDINDEX), 0};
    const uint32_t empty[] = {0};
    ApplyStageStates(context, 2, 2, withIndex);
    PlatD3d9LogClear();
    ApplyStageStates(context, 2, 1, empty);
    EXPECT_EQ(StateCalls(), std::vector<std::string>{Ts(2, D3DTSS_TEXCOORDINDEX, 2)});
    EXPECT_TRUE(s_logLines.empty()) << ::testing::PrintToString(s_logLines);
}

TEST_F(Dx9StateTest, MalformedListsAndMissingDefaultsAreReported) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    {
        AssertCapture capture;
        // Two bits need 2 + 2 = 4 words but the count says 3. The sampler list below is short in
        // the same way, with 2 words where 1 + 2 = 3 are needed. The count is checked before
        // anything is sent, so no part of such a list reaches the device.
        const uint32_t shortList[] = {Bit(D3DRS_SRCBLEND) | Bit(D3DRS_DESTBLEND), 0, 5};
        ApplyRenderStates(context, 3, shortList);
        EXPECT_TRUE(capture.Saw("count == 2 + bits"));
        const uint32_t shortSampler[] = {Bit(D3DSAMP_MINFILTER) | Bit(D3DSAMP_MAGFILTER), 2};
        ApplySamplerStates(context, 0, 2, shortSampler);
        EXPECT_TRUE(capture.Saw("count == 1 + bits"));
        EXPECT_TRUE(StateCalls().empty()) << "a malformed list sends nothing";
    }
    // The getters are captureless lambdas, stored as function pointers, so that each runs inside
    // its own AssertCapture in the loop below. Two kinds of miss both give NODEF: an index inside
    // the table that has no default reports "result != NODEF", and an index past the end reports
    // the range check instead.
    struct Case {
        uint32_t (*get)();
        uint32_t expected;
        const char* report; // null: none
    } cases[] = {
        {[] { return GetRenderStateDefault(D3DRS_CULLMODE); }, D3DCULL_CCW, nullptr},
        {[] { return GetRenderStateDefault(14); }, NODEF, "result != NODEF"},
        {[] { return GetRenderStateDefault(64); }, NODEF, "index < SHADER_RS_COUNT"},
        {[] { return GetSamplerStateDefault(D3DSAMP_ADDRESSW); }, NODEF, "result != NODEF"},
        {[] { return GetSamplerStateDefault(32); }, NODEF, "index < SHADER_SAMPLER_STATE_COUNT"},
        {[] { return GetStageStateDefault(0, D3DTSS_TEXCOORDINDEX); }, 0, nullptr},
        {[] { return GetStageStateDefault(5, D3DTSS_TEXCOORDINDEX); }, 5, nullptr},
        {[] { return GetStageStateDefault(1, D3DTSS_COLOROP); }, D3DTOP_DISABLE, nullptr},
        {[] { return GetStageStateDefault(0, 12); }, NODEF, "result != NODEF"},
        {[] { return GetStageStateDefault(0, 40); }, NODEF, "index < SHADER_TSS_COUNT"},
    };
    for (const Case& c : cases) {
        AssertCapture capture;
        EXPECT_EQ(c.get(), c.expected);
        if (c.report) {
            EXPECT_TRUE(capture.Saw(c.report)) << c.report;
        } else {
            EXPECT_TRUE(capture.Reports().empty());
        }
    }
    // Besides the assertion, the missing default leaves a log line that names the index. The list
    // has collected lines from the whole loop, hence the search instead of a comparison.
    EXPECT_NE(std::find(s_logLines.begin(), s_logLines.end(), "2 index 14"), s_logLines.end());
}

// Lists of material data may name states without a default; dropping one later is a
// log line and the no-default value, never an assertion.
TEST_F(Dx9StateTest, DroppingAStateWithoutADefaultLogsAndGoesOn) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    AssertCapture capture;
    // State 14 is accepted while a list names it, because the value comes from the list and no
    // default is needed. The default is looked up only when a later list drops the state.
    const uint32_t withState14[] = {Bit(14), 0, 7};
    ApplyRenderStates(context, 3, withState14);
    const uint32_t withAddressW[] = {Bit(D3DSAMP_ADDRESSW), D3DTADDRESS_CLAMP};
    ApplySamplerStates(context, 1, 2, withAddressW);
    // Both logs are emptied here so that the expectations below cover the dropping alone.
    PlatD3d9LogClear();
    s_logLines.clear();
    ApplyRenderStates(context, 2, kEmptyRender);
    const uint32_t empty[] = {0};
    ApplySamplerStates(context, 1, 1, empty);
    // NODEF itself is what the device is sent. ADDRESSW is sampler state 3, hence "2 index 3" in
    // the log. Asking GetRenderStateDefault for state 14 directly asserts, while this path through
    // the lists must not.
    const std::vector<std::string> expected = {Rs("14", NODEF), Ss(1, D3DSAMP_ADDRESSW, NODEF)};
    EXPECT_EQ(StateCalls(), expected);
    const std::vector<std::string> logged = {"2 index 14", "2 index 3"};
    EXPECT_EQ(s_logLines, logged);
    EXPECT_TRUE(capture.Reports().empty());
}

TEST_F(Dx9StateTest, ResetSendsEveryDefaultAndTheConstantCaches) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    ApplyRenderStates(context, 5, kBlend);
    // Written straight into the context's cache, with no device call. The value can reach the
    // device only if the reset sends the constant cache, which the check of m_state.vsConstants
    // below relies on.
    context->vsConstants[52][3] = 2.5f;
    PlatD3d9LogClear();
    ResetStates(context);

    // Render states first, in ascending state order, then unit by unit the sampler states followed
    // by the stage states. That makes 11 + (7 + 12) + 7 * (7 + 11) = 156 calls, and the comparison
    // pins their order too.
    std::vector<std::string> expected = {Rs("FILLMODE", 3),    Rs("ALPHATESTENABLE", 0),  Rs("SRCBLEND", 2),
                                         Rs("DESTBLEND", 1),   Rs("CULLMODE", 3),         Rs("ALPHAREF", 0),
                                         Rs("ALPHAFUNC", 8),   Rs("ALPHABLENDENABLE", 0), Rs("FOGCOLOR", 0),
                                         Rs("STENCILPASS", 1), Rs("STENCILFUNC", 8)};
    for (unsigned unit = 0; unit < 8; ++unit) {
        // ADDRESSW is left out because it has no default. The two address states come before the
        // filters in number, so the comparison with ADDRESSV picks WRAP for them and POINT for the
        // two filters.
        for (uint32_t s : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER})
            expected.push_back(
                Ss(unit, s, s <= D3DSAMP_ADDRESSV ? (uint32_t)D3DTADDRESS_WRAP : (uint32_t)D3DTEXF_POINT));
        expected.push_back(Ss(unit, D3DSAMP_MIPFILTER, 0));
        expected.push_back(Ss(unit, D3DSAMP_MIPMAPLODBIAS, 0));
        expected.push_back(Ss(unit, D3DSAMP_MAXANISOTROPY, 1));
        // Defaults of stage states 1 to 10, read as column[s - 1]. Unit 0 has COLOROP 4 (MODULATE)
        // and ALPHAOP 2 (SELECTARG1); on the other units both are 1 (DISABLE).
        const uint32_t column[] = {unit ? 1u : 4u, 2, 1, unit ? 1u : 2u, 2, 1, 0, 0, 0, 0};
        for (uint32_t s = 1; s <= 10; ++s)
            expected.push_back(Ts(unit, s, column[s - 1]));
        // The reset sends the coordinate index for unit 0 alone. Units 1 to 7 get no such call,
        // which is also why the random walk keeps that state out of their lists.
        if (unit == 0)
            expected.push_back(Ts(0, D3DTSS_TEXCOORDINDEX, 0));
        expected.push_back(Ts(unit, D3DTSS_TEXTURETRANSFORMFLAGS, 0));
    }
    EXPECT_EQ(StateCalls(), expected);
    const std::vector<std::string> ps = Calls("SetPixelShaderConstantF"), vs = Calls("SetVertexShaderConstantF");
    ASSERT_EQ(ps.size(), 1u);
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_TRUE(Has(ps[0], "start=0, count=8"));
    // Registers 0 to 52 make 53, so the register changed above is the last one in the single call.
    EXPECT_TRUE(Has(vs[0], "start=0, count=53"));
    EXPECT_EQ(context->device->m_state.vsConstants[52][3], 2.5f);

    // The cache forgot the list: it goes out whole again.
    PlatD3d9LogClear();
    ApplyRenderStates(context, 5, kBlend);
    // The device held the defaults after the reset and the three values differ from them. A cache
    // that still remembered the earlier list would send nothing here, and the device would keep
    // the defaults.
    EXPECT_EQ(StateCalls().size(), 3u);
}

// Device creation runs the reset through the device hook.
TEST_F(Dx9StateTest, TheDeviceHookResetsStatesAtCreation) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    ApplyRenderStates(context, 5, kBlend);
    PlatD3d9LogClear();
    ASSERT_EQ(IDxDeviceReset(context), 1u);
    // The three blend states all lie in the first mask word, so zero there means that none of them
    // still counts as changed.
    EXPECT_EQ(context->rsChanged[0], 0u);
    const std::vector<std::string> calls = StateCalls();
    // Unit 7 is the last one the reset visits, so finding its call shows that the hook ran the
    // reset through to the end.
    EXPECT_NE(std::find(calls.begin(), calls.end(), Ts(7, D3DTSS_COLOROP, D3DTOP_DISABLE)), calls.end());
}

TEST_F(Dx9StateTest, TwoDimensionalStateIsBlendedPointFilteredAndSingleTexture) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    const DWORD tokens[] = {D3DPS_VERSION(1, 1), D3DSIO_END};
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(context->device->CreatePixelShader(tokens, &shader), D3D_OK);
    ASSERT_EQ(context->device->SetPixelShader(shader), D3D_OK);
    // The shader is bound on the device directly, so the context's record of it is set by hand to
    // match. Without this SetTwoDimensionalState would have no sign of a shader to unbind.
    context->pixelShader = shader;
    // What a two-stage pass leaves: alpha test, linear mip filtering, two units on.
    const uint32_t render[] = {Bit(D3DRS_ALPHATESTENABLE) | Bit(D3DRS_CULLMODE), 0, 1, D3DCULL_NONE};
    // The values follow the state numbers and not the order in which the mask is written: ADDRESSU
    // (1) gets CLAMP and MIPFILTER (7) gets LINEAR.
    const uint32_t sampler[] = {Bit(D3DSAMP_MIPFILTER) | Bit(D3DSAMP_ADDRESSU), D3DTADDRESS_CLAMP, D3DTEXF_LINEAR};
    const uint32_t unit1[] = {Bit(D3DTSS_COLOROP) | Bit(D3DTSS_ALPHAOP), D3DTOP_MODULATE, D3DTOP_SELECTARG1};
    ApplyRenderStates(context, 4, render);
    ApplySamplerStates(context, 0, 3, sampler);
    ApplyStageStates(context, 1, 3, unit1);

    SetTwoDimensionalState(context);
    const PlatD3dState& s = context->device->m_state;
    EXPECT_EQ(context->pixelShader, nullptr);
    EXPECT_EQ(s.pixelShader, nullptr);
    EXPECT_EQ(s.renderStates[D3DRS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(s.renderStates[D3DRS_SRCBLEND], (DWORD)D3DBLEND_SRCALPHA);
    EXPECT_EQ(s.renderStates[D3DRS_DESTBLEND], (DWORD)D3DBLEND_INVSRCALPHA);
    // These two states are not part of blending; they return to their defaults because the
    // two-dimensional list drops what the pass before it had set.
    EXPECT_EQ(s.renderStates[D3DRS_ALPHATESTENABLE], 0u);
    EXPECT_EQ(s.renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_CCW);
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_MINFILTER], (DWORD)D3DTEXF_POINT);
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_MAGFILTER], (DWORD)D3DTEXF_POINT);
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_MIPFILTER], (DWORD)D3DTEXF_NONE);
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_ADDRESSU], (DWORD)D3DTADDRESS_WRAP);
    EXPECT_EQ(s.stageStates[0][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE);
    // The default of COLORARG2 is 1 (D3DTA_CURRENT) and that of ALPHAOP on unit 0 is SELECTARG1,
    // so a bare reset would not give these values; they have to be named.
    EXPECT_EQ(s.stageStates[0][D3DTSS_COLORARG2], (DWORD)D3DTA_DIFFUSE);
    EXPECT_EQ(s.stageStates[0][D3DTSS_ALPHAOP], (DWORD)D3DTOP_MODULATE);
    EXPECT_EQ(s.stageStates[1][D3DTSS_COLOROP], (DWORD)D3DTOP_DISABLE) << "the cascade ends after unit 0";
    // Nothing is sent again while it holds.
    PlatD3d9LogClear();
    SetTwoDimensionalState(context);
    EXPECT_TRUE(StateCalls().empty());
    EXPECT_TRUE(Calls("SetPixelShader").empty());
    // Gives back the reference from CreatePixelShader, once the device no longer has the shader
    // bound.
    shader->Release();
}

TEST_F(Dx9StateTest, AFailingCallIsReportedAndCachedAsSent) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    PlatD3d9FailCall("SetRenderState", 2, D3DERR_INVALIDCALL, false);
    {
        AssertCapture capture;
        ApplyRenderStates(context, 5, kBlend);
        EXPECT_TRUE(capture.Saw(FailureText(D3DERR_INVALIDCALL).c_str()));
    }
    // The failure does not stop the list: all three calls are made. Since the cache then counts
    // the values as sent, applying the same list again does not retry the failed one.
    EXPECT_EQ(StateCalls().size(), 3u);
    PlatD3d9LogClear();
    ApplyRenderStates(context, 5, kBlend);
    EXPECT_TRUE(StateCalls().empty());
}

// The property: after any sequence of lists and cached sets the device holds the
// defaults overlaid with the last list of each group and the cached sets after it,
// and every call changes a state the device held otherwise.
TEST_F(Dx9StateTest, RandomSequencesLeaveExactlyTheModelledStateWithNoRedundantCall) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // The states that have defaults: the only ones lists may name.
    const std::vector<uint32_t> renderStates = {
        D3DRS_FILLMODE,  D3DRS_ALPHATESTENABLE,  D3DRS_SRCBLEND, D3DRS_DESTBLEND,   D3DRS_CULLMODE,   D3DRS_ALPHAREF,
        D3DRS_ALPHAFUNC, D3DRS_ALPHABLENDENABLE, D3DRS_FOGCOLOR, D3DRS_STENCILPASS, D3DRS_STENCILFUNC};
    const std::vector<uint32_t> samplerStates = {D3DSAMP_ADDRESSU,     D3DSAMP_ADDRESSV,  D3DSAMP_MAGFILTER,
                                                 D3DSAMP_MINFILTER,    D3DSAMP_MIPFILTER, D3DSAMP_MIPMAPLODBIAS,
                                                 D3DSAMP_MAXANISOTROPY};
    std::vector<uint32_t> stageStates[2];
    // Stage states 1 to 10 and 24 for both columns, and 11, the coordinate index, for unit 0 only.
    // The reset between seeds does not send state 11 to the other units, so a value set there by
    // one seed would survive into the next.
    for (uint32_t s = 1; s <= 24; ++s)
        for (unsigned column = 0; column < 2; ++column)
            if (s <= 10 || s == 24 || (s == 11 && column == 0))
                stageStates[column].push_back(s);
    const PlatD3dState& device = context->device->m_state;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Brings the device and the cache back to the defaults, the same point the model starts
        // from below, so a failing seed can be run alone.
        ResetStates(context);
        // Only the entries of states listed above are filled in and later read; the rest stay
        // uninitialised and must not be compared.
        uint32_t render[64], sampler[7][32], stage[7][32];
        for (uint32_t s : renderStates)
            render[s] = GetRenderStateDefault(s);
        for (unsigned u = 0; u < 7; ++u) {
            for (uint32_t s : samplerStates)
                sampler[u][s] = GetSamplerStateDefault(s);
            for (uint32_t s : stageStates[u ? 1 : 0])
                stage[u][s] = GetStageStateDefault(u, s);
        }
        for (int step = 0; step < 60; ++step) {
            // Snapshots: what changed must equal what was sent.
            const PlatD3dState before = device;
            PlatD3d9LogClear();
            const unsigned kind = random() % 4, unit = random() % 7;
            // Gives the default plus 1, 2 or 3 and never the default itself; CULLMODE, with
            // default 3, becomes 4, 5 or 6. A state named by a list therefore always differs from
            // a dropped one.
            auto value = [&](uint32_t def) { return def + 1 + random() % 3; };
            if (kind == 0) {
                std::vector<uint32_t> list = {0, 0};
                for (uint32_t s : renderStates) {
                    // Back to the default first, because a list replaces the one before it and
                    // drops whatever it does not name, including earlier cached sets.
                    render[s] = GetRenderStateDefault(s);
                    if (random() % 3 == 0) {
                        // STENCILFUNC is 56, which is bit 24 of word 1.
                        list[s / 32] |= Bit(s % 32);
                        render[s] = value(render[s]);
                    }
                }
                // The values must follow the masks in ascending state order. That holds because
                // renderStates is itself sorted; the same goes for samplerStates and stageStates
                // below.
                for (uint32_t s : renderStates)
                    if (list[s / 32] & Bit(s % 32))
                        list.push_back(render[s]);
                ApplyRenderStates(context, (unsigned)list.size(), list.data());
            } else if (kind == 1 || kind == 2) {
                const std::vector<uint32_t>& states = kind == 1 ? samplerStates : stageStates[unit ? 1 : 0];
                uint32_t* model = kind == 1 ? sampler[unit] : stage[unit];
                std::vector<uint32_t> list = {0};
                for (uint32_t s : states) {
                    model[s] = kind == 1 ? GetSamplerStateDefault(s) : GetStageStateDefault(unit, s);
                    if (random() % 3 == 0) {
                        list[0] |= Bit(s);
                        model[s] = value(model[s]);
                        list.push_back(model[s]);
                    }
                }
                if (kind == 1)
                    ApplySamplerStates(context, unit, (unsigned)list.size(), list.data());
                else
                    ApplyStageStates(context, unit, (unsigned)list.size(), list.data());
            } else {
                // Unlike a list, a cached set changes one state and leaves the others as they
                // were. Half of the sets ask for the default, which often is what the device
                // already holds and must then send nothing.
                const uint32_t s = renderStates[random() % renderStates.size()];
                render[s] = random() % 2 ? GetRenderStateDefault(s) : value(GetRenderStateDefault(s));
                SetCachedRenderState(context, s, render[s]);
            }
            // Every call changes at most one entry. A redundant call, or two calls to the same
            // state in one step, makes the call count larger than the number of changed entries.
            unsigned differences = 0;
            for (unsigned s = 0; s < D3D_RENDER_STATES; ++s)
                differences += before.renderStates[s] != device.renderStates[s];
            for (unsigned u = 0; u < 7; ++u)
                for (unsigned s = 0; s < 32; ++s)
                    differences += (before.samplerStates[u][s] != device.samplerStates[u][s]) +
                                   (before.stageStates[u][s] != device.stageStates[u][s]);
            ASSERT_EQ(StateCalls().size(), differences) << "a call re-sent a value the device held";
            // Compared after every step and for all seven units, so a list that disturbs another
            // unit or group is caught at the step where it happens.
            for (uint32_t s : renderStates)
                ASSERT_EQ(device.renderStates[s], render[s]) << "render state " << s;
            for (unsigned u = 0; u < 7; ++u) {
                for (uint32_t s : samplerStates)
                    ASSERT_EQ(device.samplerStates[u][s], sampler[u][s]) << "sampler " << u << " state " << s;
                for (uint32_t s : stageStates[u ? 1 : 0])
                    ASSERT_EQ(device.stageStates[u][s], stage[u][s]) << "unit " << u << " state " << s;
            }
        }
    }
}

TEST(Dx9ConstantNames, LookupIsExactAndByteOrdered) {
    EXPECT_EQ(LookupConstantName("grWorld"), (uint32_t)SHADER_CONST_WORLD);
    // Near misses: wrong case, no prefix, the prefix alone, a longer name, the empty string and a
    // byte above 0x7F. That last one sorts differently when characters are compared as signed. A
    // miss returns SHADER_CONST_COUNT, one past the last id.
    for (const char* other : {"grworld", "World", "gr", "grBonesX", "", "grWorldViewProjX", "gr\xff"})
        EXPECT_EQ(LookupConstantName(other), (uint32_t)SHADER_CONST_COUNT) << other;
    // The round trip also shows that no two ids share a name, since a lookup can return only one
    // of them.
    for (uint32_t id = 0; id < SHADER_CONST_COUNT; ++id)
        EXPECT_EQ(LookupConstantName(g_shaderConstNames[id]), id) << g_shaderConstNames[id];
    EXPECT_STREQ(g_shaderConstNames[SHADER_CONST_LIGHT_PT_POS0 + 7], "grLightPtPos7");
    EXPECT_STREQ(g_shaderConstNames[SHADER_CONST_BONES], "grBones");
}

} // namespace Dx9StateTestLocal
