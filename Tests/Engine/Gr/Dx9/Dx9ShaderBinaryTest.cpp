// Binary shader techniques on the recording device: the DX9S chunk's validation (one
// fixture per rule, and every cut of a valid chunk), the choice of a technique, and
// what applying a pass sends: cull mode, sampler blocks with the anisotropy upgrade,
// projected coordinates, transforms, fog colours, and the cache references it holds.
#include "Tests/Engine/Gr/Dx9/Dx9ShaderFixture.h"

#include "Tests/Fixtures/MaterialFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>

#include <functional>

namespace Dx9ShaderBinaryTestLocal {

using namespace dx9test;

namespace {

// The one shader id the callbacks below answer for; the log texts that end in "for 5." depend on
// it.
constexpr uint32_t kShader = 5;
// Smallest streams that count as shaders: a version token (0xFFFF0101 for ps_1_1, 0xFFFE0101 for
// vs_1_1) followed at once by the end token. The version's high half is what tells a pixel record
// from a vertex record.
const std::vector<uint32_t> kPixelTokens = {0xFFFF0101, 0x0000FFFF};
const std::vector<uint32_t> kVertexTokens = {0xFFFE0101, 0x0000FFFF};

// What the core would answer about the shader. It lives in a file-level variable because the
// callbacks are plain functions with no context argument, so a test sets these fields and the
// callbacks read them.
struct BinaryCore {
    std::vector<uint8_t> payload;
    uint32_t shaderFlags = 0;
    std::vector<uint32_t> transforms;
    uint32_t textureCount = 2;
    uint32_t anisotropy = 0, caps = 0;
};
BinaryCore s_binary;

int IsBinary(uint32_t shaderId) {
    return shaderId == kShader;
}
// Fails while the payload is empty. On success the result points into the vectors of s_binary
// rather than at copies, so changing the payload or the transforms afterwards can leave those
// pointers dangling.
int GetBinary(uint32_t shaderId, uint32_t chunkId, DdiShaderBinary* out) {
    if (shaderId != kShader || chunkId != MaterialFourCc("DX9S") || s_binary.payload.empty())
        return 0;
    *out = {s_binary.payload.data(),    (uint32_t)s_binary.payload.size(),    s_binary.shaderFlags,
            s_binary.transforms.data(), (uint32_t)s_binary.transforms.size(), s_binary.textureCount};
    return 1;
}
// A metric with the value 0 is reported as unavailable: with anisotropy left at 0 the function
// writes 0 and returns 0, the same as for a metric it does not know.
int Metric(uint32_t, unsigned metric, uint32_t* value) {
    *value = metric == GR_METRIC_ANISOTROPY ? s_binary.anisotropy : metric == GR_METRIC_CAPS ? s_binary.caps : 0;
    return *value != 0;
}

// One pixel shader (0) and one vertex shader (1); sampler blocks 0 (texture 0, wrap
// in u) and 1 (texture 1, point minification).
MaterialShaderData BaseData() {
    MaterialShaderData d;
    d.shaders = {WriteShaderRecord(kPixelTokens), WriteShaderRecord(kVertexTokens)};
    // A block is a texture index, a mask of sampler states and one value for each set bit, here
    // one bit and one value. The validation test breaks both the count and the texture index.
    d.samplers = {{0, 1u << D3DSAMP_ADDRESSU, {D3DTADDRESS_CLAMP}}, {1, 1u << D3DSAMP_MINFILTER, {D3DTEXF_POINT}}};
    MaterialPass pass;
    pass.samplers = {0};
    // Indexes d.shaders, so 1 is the vertex record. An index equal to the number of records, 2
    // here, asks for the generated shader instead.
    pass.vertexShader = 1;
    pass.texGen = {0, SHADER_TEXGEN_UNUSED};
    // Two mask words come first, then a value for each set bit. Alpha blending is state 27, so its
    // bit is in the first word, the second word is 0 and the single value 1 turns it on: 2 + 1 = 3
    // words.
    pass.renderStates = {1u << D3DRS_ALPHABLENDENABLE, 0, 1};
    d.techniques = {{"high", 0, 0, {pass}}};
    return d;
}

// Runs shaders through a real context: Shader() stores a payload and fetches the shader, Apply()
// selects one of its passes, and Lighting() reads back which pass data is in use. Fields of
// s_binary and of the context that affect loading have to be set before Shader() is called.
class Dx9ShaderBinaryTest : public ShaderTest {
protected:
    void SetUp() override {
        ShaderTest::SetUp();
        // The variable outlives a test, so flags, transforms or caps of the previous one would
        // leak into this one without the reset.
        s_binary = BinaryCore{};
        m_table[DDI_CB_SHADER_IS_BINARY] = (DdiCallback)IsBinary;
        m_table[DDI_CB_SHADER_GET_BINARY] = (DdiCallback)GetBinary;
        m_table[DDI_CB_DEVICE_GET_METRIC] = (DdiCallback)Metric;
        m_context = Ready();
        ASSERT_TRUE(m_context);
        // The device claims pixel shader 2.0. The technique test relies on this: a minimum of
        // 0x300 is above it and a minimum of 0 is met.
        m_context->adapter.pixelShaderVersion = 0xFFFF0200;
        m_context->adapter.vertexShaderVersion = 0xFFFE0101;
    }
    static bool Valid(const std::vector<uint8_t>& payload, uint32_t textures = 2) {
        std::vector<uint8_t> copy(payload); // exact size: the sanitizers see any read past it
        return Dx9ShaderBinaryValidate(copy.data(), (uint32_t)copy.size(), textures);
    }
    Dx9Shader* Shader(const MaterialShaderData& d) {
        s_binary.payload = WriteMaterialShaderPayload(d);
        return GetShader(m_context, kShader);
    }
    // A failed assertion here leaves this helper alone; the calling test carries on and its own
    // checks then run on stale state. Callers that do not need the pass info may leave it out.
    void Apply(unsigned pass, Dx9PassInfo* info = nullptr) {
        Dx9PassInfo local;
        int last;
        ASSERT_EQ(SelectPass(m_context, kShader, pass, info ? info : &local, &last), 1u);
    }
    // Used as a marker for the technique in use: the technique test gives its passes lighting
    // words from 100 up, so a smaller value means that none of them was taken. The shader must
    // have been fetched first, because it is read from shaderArray.
    uint32_t Lighting(unsigned pass = 0) {
        Dx9Shader* shader = m_context->shaderArray[kShader];
        if (pass >= shader->GetPassCount())
            return 0; // a stage shader without passes
        uint32_t vs, lighting, count;
        const uint32_t* texGen;
        shader->GetVertexInfo(pass, &vs, &lighting, &count, &texGen);
        return lighting;
    }
    DxContext* m_context = nullptr;
};

// ---- validation --------------------------------------------------------------------------------

TEST_F(Dx9ShaderBinaryTest, EachBrokenRuleRejectsTheWholeChunk) {
    // The unedited chunk has to pass first, otherwise the rejections below could have a cause
    // other than the edit.
    ASSERT_TRUE(Valid(WriteMaterialShaderPayload(BaseData())));
    const struct {
        const char* what;
        std::function<void(MaterialShaderData*)> edit;
    } cases[] = {
        {"eight texGen words", [](auto* d) { d->techniques[0].passes[0].texGen.assign(8, 0); }},
        {"texGen kind 14", [](auto* d) { d->techniques[0].passes[0].texGen = {14}; }},
        {"texGen kind 15", [](auto* d) { d->techniques[0].passes[0].texGen = {0x10F}; }},
        {"a pass without its id", [](auto* d) { d->techniques[0].passes[0].id = MaterialFourCc("PASX"); }},
        {"a technique without its id", [](auto* d) { d->techniques[0].id = 0; }},
        {"pixel shader index = shaderCount", [](auto* d) { d->techniques[0].passes[0].pixelShader = 2; }},
        {"a vertex record as pixel shader", [](auto* d) { d->techniques[0].passes[0].pixelShader = 1; }},
        {"a pixel record as vertex shader", [](auto* d) { d->techniques[0].passes[0].vertexShader = 0; }},
        {"a record without tokens", [](auto* d) { d->shaders.push_back(WriteShaderRecord({})); }},
        {"a constant of no registers",
         [](auto* d) {
             // Register 3 with a count of 0. The tokens are good and no pass uses the record, so
             // the constant alone must sink the chunk.
             d->shaders.push_back(WriteShaderRecord(kPixelTokens, {{"a", 3, 0}}));
         }},
        {"value count not the mask's", [](auto* d) { d->samplers[0].valueCountOverride = 2; }},
        {"sampler texture beyond the material's", [](auto* d) { d->samplers[1].texture = 2; }},
        {"sampler index beyond the table", [](auto* d) { d->techniques[0].passes[0].samplers = {2}; }},
        {"render-state count not 2 + bits", [](auto* d) { d->techniques[0].passes[0].renderStates.push_back(0); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one broken rule from hiding the next.
        MaterialShaderData d = BaseData();
        c.edit(&d);
        EXPECT_FALSE(Valid(WriteMaterialShaderPayload(d))) << c.what;
    }
    std::vector<uint8_t> negative = WriteMaterialShaderPayload(BaseData());
    // Stored as 0xFFFFFFE8. A bounds check that adds a size to this offset in 32 bits can wrap
    // round to a small number and let it through.
    ShaderRecordPut(&negative, 20, (uint32_t)-24); // the technique table before the payload
    EXPECT_FALSE(Valid(negative));
    MaterialShaderData unused = BaseData();
    unused.techniques[0].passes[0].texGen = {SHADER_TEXGEN_UNUSED, SHADER_TEXGEN_UNUSED};
    EXPECT_TRUE(Valid(WriteMaterialShaderPayload(unused))) << "unused entries are kept";
}

TEST_F(Dx9ShaderBinaryTest, EveryCutOfAValidChunkIsRefusedWithoutAReadOutside) {
    const std::vector<uint8_t> whole = WriteMaterialShaderPayload(BaseData());
    // Starts at 0, where the copy is empty and its data pointer may be null, and stops one byte
    // short of the whole chunk, which is valid.
    for (size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(Valid(std::vector<uint8_t>(whole.begin(), whole.begin() + size))) << size;
}

TEST_F(Dx9ShaderBinaryTest, AnInvalidChunkIsLoggedAndTheLayersDraw) {
    MaterialShaderData d = BaseData();
    // Eight texGen words are the first broken rule of the validation test; here the same chunk
    // goes through the full loading path instead of the validator alone.
    d.techniques[0].passes[0].texGen.assign(8, 0);
    Dx9Shader* shader = Shader(d);
    ASSERT_TRUE(shader);
    EXPECT_EQ(Logged("Invalid shader data for 5."), 1u);
    EXPECT_LT(Lighting(), 100u) << "a stage shader stands in";
}

// ---- choosing a technique ------------------------------------------------------------------------

TEST_F(Dx9ShaderBinaryTest, TheTechniqueFollowsDetailLevelVersionsAndNames) {
    // Each row lists its techniques in file order. With high, medium and low, level 2 picks index
    // 1. At level 3 "high" needs 3.0 on a 2.0 device, so medium is taken. At level 1 "fast" is
    // logged and still chosen ahead of "low". If "medium" is out of reach at level 1, "high" is
    // used although it is above the level. Level 0 takes none of them.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, uint16_t>> techniques; // name, minimum pixel shader
        uint32_t level;
        int chosen; // -1: none
        size_t nameMessages;
    } cases[] = {
        {"level 2", {{"high", 0}, {"medium", 0}, {"low", 0}}, 2, 1, 0},
        {"level 3 above the device", {{"high", 0x300}, {"medium", 0}, {"low", 0}}, 3, 1, 0},
        {"an unknown name", {{"high", 0}, {"fast", 0}, {"low", 0}}, 1, 1, 1},
        {"the last usable", {{"high", 0}, {"medium", 0x300}}, 1, 0, 0},
        {"level 0", {{"high", 0}, {"low", 0}}, 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialShaderData d = BaseData();
        MaterialPass pass = d.techniques[0].passes[0];
        d.techniques.clear();
        for (size_t i = 0; i < c.techniques.size(); ++i) {
            // Tags technique i with 100 + i, so the index chosen can be read back through
            // Lighting().
            pass.lighting = 100 + (uint32_t)i;
            d.techniques.push_back({c.techniques[i].first, c.techniques[i].second, 0, {pass}});
        }
        s_shaders.log.clear();
        // The level must be in place before the shader is fetched, since the choice depends on it.
        m_context->shaderDetail = c.level;
        ASSERT_TRUE(Shader(d));
        if (c.chosen < 0)
            EXPECT_LT(Lighting(), 100u);
        else
            EXPECT_EQ(Lighting(), 100u + (uint32_t)c.chosen);
        EXPECT_EQ(Logged("Invalid shader technique name for 5."), c.nameMessages);
        // Without this the next round could be handed the shader already loaded for the same id
        // instead of one built from its own payload.
        DestroyShader(m_context, kShader);
    }
}

// ---- applying passes -----------------------------------------------------------------------------

TEST_F(Dx9ShaderBinaryTest, DisabledCullingWinsOverThePassFlags) {
    MaterialShaderData d = BaseData();
    d.techniques[0].passes[0].flags = 0x1;
    d.techniques[0].passes.push_back(d.techniques[0].passes[0]);
    d.techniques[0].passes[1].flags = 0x2;
    // The passes ask for two different cull settings with 0x1 and 0x2; this flag sits on the
    // shader as a whole and has to override both.
    s_binary.shaderFlags = 0x10;
    ASSERT_TRUE(Shader(d));
    for (unsigned pass = 0; pass < 2; ++pass) {
        Apply(pass);
        EXPECT_EQ(m_context->device->m_state.renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE) << pass;
    }
}

TEST_F(Dx9ShaderBinaryTest, AnisotropyUpgradesSamplersUntilOneRefuses) {
    s_binary.anisotropy = 1;
    s_binary.caps = 0x4 | 0x2; // level 8
    MaterialShaderData d = BaseData();
    // Stages 0 and 2 share block 0, which sets no filter, while stage 1 uses block 1 with its own
    // point minification. Stage 0 is upgraded, stage 1 refuses, and stage 2 stays at point
    // although its block is the one that was upgraded at stage 0.
    d.techniques[0].passes[0].samplers = {0, 1, 0};
    ASSERT_TRUE(Shader(d));
    Apply(0);
    const PlatD3dState& s = m_context->device->m_state;
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_ADDRESSU], (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_MINFILTER], (DWORD)D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_MIPFILTER], (DWORD)D3DTEXF_LINEAR);
    // Both caps bits are set and the result is 8, the level that 0x4 stands for, so the higher one
    // decides.
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_MAXANISOTROPY], 8u);
    EXPECT_EQ(s.samplerStates[1][D3DSAMP_MINFILTER], (DWORD)D3DTEXF_POINT);
    EXPECT_EQ(s.samplerStates[1][D3DSAMP_MAXANISOTROPY], 1u);
    EXPECT_EQ(s.samplerStates[2][D3DSAMP_ADDRESSU], (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(s.samplerStates[2][D3DSAMP_MINFILTER], (DWORD)D3DTEXF_POINT) << "after a refusal, no upgrade";
}

TEST_F(Dx9ShaderBinaryTest, FogColoursFollowThePassFlags) {
    m_context->hazeEnabled = 1;
    m_context->hazeColorWord = 0xFF123456;
    MaterialShaderData d = BaseData();
    // Flag 0x80 gives black with zero alpha, 0x100 mid grey, 0x200 white, and no flag the haze
    // colour of the context. The plain pass comes last so that it has to put the haze colour back
    // after the white of the pass before.
    const uint32_t flags[] = {0x80, 0x100, 0x200, 0};
    const uint32_t fog[] = {0, 0xFF7F7F7F, 0xFFFFFFFF, 0xFF123456};
    MaterialPass pass = d.techniques[0].passes[0];
    d.techniques[0].passes.clear();
    for (uint32_t f : flags) {
        pass.flags = f;
        d.techniques[0].passes.push_back(pass);
    }
    ASSERT_TRUE(Shader(d));
    for (unsigned i = 0; i < 4; ++i) {
        Apply(i);
        EXPECT_EQ(m_context->device->m_state.renderStates[D3DRS_FOGCOLOR], fog[i]) << i;
    }
}

TEST_F(Dx9ShaderBinaryTest, TransformsProjectionAndCacheReferences) {
    MaterialShaderData d = BaseData();
    MaterialPass& pass = d.techniques[0].passes[0];
    pass.samplers = {0, 1};
    pass.texGen = {0x100, 0};
    pass.texTransform = {0x101, 5};
    // Copied before the vector grows: the first push_back may move the passes and leave the
    // reference "pass" dangling.
    MaterialPass generated = pass;
    generated.vertexShader = 2; // shaderCount: the generated shader
    d.techniques[0].passes.push_back(pass);
    d.techniques[0].passes.push_back(generated);
    // The low byte of a texTransform word indexes this list and bit 0x100 is carried over. 0x101
    // picks entry 1, giving 9 | 0x100, while 5 is beyond the two entries and gives 0xFFFFFFFF.
    s_binary.transforms = {7, 9};
    s_binary.shaderFlags = 0x1000;
    ASSERT_TRUE(Shader(d));
    Dx9PassInfo info;
    Apply(0, &info);
    ASSERT_EQ(info.texCoordCount, 2u);
    EXPECT_EQ(info.texTransform[0], 9u | 0x100u);
    EXPECT_EQ(info.texTransform[1], 0xFFFFFFFFu);
    EXPECT_EQ(info.texLayers[1], 1u);
    EXPECT_EQ(m_context->device->m_state.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS], (DWORD)D3DTTFF_PROJECTED);
    EXPECT_EQ(m_context->device->m_state.stageStates[1][D3DTSS_TEXTURETRANSFORMFLAGS], (DWORD)D3DTTFF_DISABLE);
    EXPECT_EQ(Lighting(), 0x10u);

    uint32_t vs[3], lighting, count;
    const uint32_t* texGen;
    for (unsigned i = 0; i < 3; ++i)
        m_context->shaderArray[kShader]->GetVertexInfo(i, &vs[i], &lighting, &count, &texGen);
    EXPECT_EQ(vs[0], vs[1]) << "one record, one cache id";
    EXPECT_EQ(vs[2], DX_VERTEX_SHADER_GENERATED);
    // Adding an equal record returns the id the passes already hold, which is how the test learns
    // it. The add takes a reference of its own, so it is released at once; otherwise the id would
    // outlive the shader and the last check would fail.
    const uint32_t pixel =
        Dx9ShaderCacheAdd(m_context->shaderCache, d.shaders[0].data(), (uint32_t)d.shaders[0].size());
    Dx9ShaderCacheRelease(m_context->shaderCache, pixel);
    DestroyShader(m_context, kShader);
    EXPECT_FALSE(Dx9ShaderCacheIsPixelShader(m_context->shaderCache, pixel)) << "every reference released";
}

TEST_F(Dx9ShaderBinaryTest, ASamplerStateWithoutADefaultIsLoggedWhenDropped) {
    MaterialShaderData d = BaseData();
    d.samplers.push_back({0, 1u << D3DSAMP_ADDRESSW, {D3DTADDRESS_CLAMP}});
    MaterialPass pass = d.techniques[0].passes[0];
    // Pass 0 sets ADDRESSW, sampler state 3, through the new block 2. Pass 1 goes back to block 0,
    // which does not mention it, so the state has to be dropped with no default to return to. That
    // gives one log line over both passes.
    pass.samplers = {2};
    d.techniques[0].passes = {pass, d.techniques[0].passes[0]};
    ASSERT_TRUE(Shader(d));
    Apply(0);
    Apply(1);
    EXPECT_EQ(Logged("index 3"), 1u);
}

// Writes the seed corpus of Fuzz/Dx9ShaderBinary from these fixtures (byte 0: two
// textures at detail level 3; byte 1: anisotropy 8):
//   Tests_Engine_Gr_Dx9 --gtest_also_run_disabled_tests --gtest_filter='*WriteDx9ShaderBinarySeeds'
TEST(Dx9ShaderBinarySeeds, DISABLED_WriteDx9ShaderBinarySeeds) {
    // The seeds go into the source tree, so the run needs its root in the environment and stops
    // here without it.
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/Dx9ShaderBinary/";
    MaterialShaderData three = BaseData();
    three.techniques[0].passes[0].samplers = {0, 1, 0};
    three.techniques[0].passes[0].texGen = {0x100, 0};
    three.techniques[0].passes[0].texTransform = {0x101, 5};
    three.techniques.push_back({"low", 0, 0, {three.techniques[0].passes[0]}});
    MaterialShaderData cut = BaseData();
    // A seed the validator refuses, so the corpus also starts from the rejecting path.
    cut.techniques[0].passes[0].texGen.assign(8, 0);
    const std::pair<std::string, MaterialShaderData> seeds[] = {
        {"one-pass", BaseData()}, {"two-techniques", three}, {"eight-texgen", cut}};
    for (const auto& seed : seeds) {
        // The shift binds first: 2 | 24 = 0x1A, the texture count in the low three bits and the
        // detail level above them. The chunk follows right after these two bytes.
        std::vector<uint8_t> bytes = {2 | 3 << 3, 0x4};
        const std::vector<uint8_t> payload = WriteMaterialShaderPayload(seed.second);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        ASSERT_TRUE(TestWriteFile(dir + seed.first, std::string(bytes.begin(), bytes.end())));
    }
}

} // namespace

} // namespace Dx9ShaderBinaryTestLocal
