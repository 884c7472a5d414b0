// The shader cache on the recording device: records interned by content with their
// ids and references, binding lists, the lowering ladder of generated vertex shaders
// (driven by fault injection, by a refusing validator and by the tightened register
// limits), material vertex shaders joined to their records, malformed records, and
// the release of every device shader.
#include "Tests/Engine/Gr/Dx9/Dx9ShaderFixture.h"

#include "Tests/Fixtures/VsAssembler.h"

namespace Dx9ShaderCacheTestLocal {

using namespace dx9test;

namespace {

// Position, normal and one set of texture coordinates; the set count is a number stored from the
// shift upwards, not a flag.
constexpr uint32_t kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | (1 << D3DFVF_TEXCOUNT_SHIFT);
const char* const kLadderLine = "Failed to create vertex shader, reducing complexity.\n";

// The high half of the comment token gives its length, one word here, so the marker is skipped as
// comment data instead of being decoded as an instruction.
std::vector<uint32_t> PixelTokens(uint32_t marker = 0) {
    // A comment carries the marker, so records can differ in their tokens.
    return {D3DPS_VERSION(1, 1), D3DSIO_COMMENT | 1 << 16, marker, D3DSIO_END};
}

// The token streams RefuseAll was shown, in order. It is file-level because the validator is a
// plain function; the ladder test clears it before each round.
std::vector<std::vector<uint32_t>> s_validated;
// Copies the tokens before refusing, so they can be compared after the call that supplied them has
// returned.
bool RefuseAll(const DWORD* tokens, UINT count, const D3DCAPS9*) {
    s_validated.emplace_back(tokens, tokens + count);
    return false;
}

class Dx9ShaderCacheTest : public ShaderTest {
protected:
    static uint32_t Add(Dx9ShaderCache* cache, const std::vector<uint8_t>& record) {
        return Dx9ShaderCacheAdd(cache, record.data(), (uint32_t)record.size());
    }
    // Holds the vertex format, the single texGen entry and the last argument fixed, so two calls
    // ask for the same key exactly when their flags agree. Without a list from the caller the
    // bindings go to a local one and are dropped.
    static IDirect3DVertexShader9* Generated(Dx9ShaderCache* cache, uint32_t flags,
                                             Dx9BindingList* bindings = nullptr) {
        Dx9BindingList unused;
        const uint32_t texGen[] = {0};
        return Dx9ShaderCacheGetVertexShader(cache, bindings ? bindings : &unused, DX_VERTEX_SHADER_GENERATED, flags,
                                             kFvf, 1, texGen, 20);
    }
};

} // namespace

TEST_F(Dx9ShaderCacheTest, EqualRecordsShareAnIdAndReleasedIdsAreReused) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    Dx9ShaderCache* cache = context->shaderCache;
    ASSERT_TRUE(cache);
    // Records a and b have the same constant and differ in a single comment word, which must be
    // enough to keep them apart.
    const std::vector<uint8_t> a = WriteShaderRecord(PixelTokens(1), {{"grModelColor", 0, 1}});
    const std::vector<uint8_t> b = WriteShaderRecord(PixelTokens(2), {{"grModelColor", 0, 1}});
    const std::vector<uint8_t> c = WriteShaderRecord(PixelTokens(3));
    const uint32_t first = Add(cache, a);
    // A copy at another address shows that the match is made on the bytes, not on the pointer. The
    // id now carries two references.
    EXPECT_EQ(Add(cache, std::vector<uint8_t>(a)), first) << "the same record from another material";
    const uint32_t other = Add(cache, b);
    EXPECT_NE(other, first);
    // Gives back one of the two references. The id stays taken, so record c has to get a new
    // number, one past the highest in use.
    Dx9ShaderCacheRelease(cache, first);
    EXPECT_EQ(Add(cache, c), other + 1) << "the id is still held once";
    // The last reference goes, which frees the id for the next new record. When a is added again
    // after that, its old id belongs to another record, and it gets other + 2 because c has other
    // + 1.
    Dx9ShaderCacheRelease(cache, first);
    EXPECT_EQ(Add(cache, WriteShaderRecord(PixelTokens(4))), first) << "the released id comes back first";
    // The freed record is gone: adding it again makes a new entry under a new id.
    EXPECT_EQ(Add(cache, a), other + 2);
}

TEST_F(Dx9ShaderCacheTest, RecordsThatDifferOnlyInAConstantNameGetDifferentIds) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    Dx9ShaderCache* cache = context->shaderCache;
    const uint32_t tint = Add(cache, WriteShaderRecord(PixelTokens(), {{"tint", 0, 1}}));
    const uint32_t glow = Add(cache, WriteShaderRecord(PixelTokens(), {{"glow", 0, 1}}));
    // "tin" is a prefix of "tint", so a comparison that stopped at the shorter name would merge
    // the two records. "glow" covers the other case, equal length with different letters.
    const uint32_t shorter = Add(cache, WriteShaderRecord(PixelTokens(), {{"tin", 0, 1}}));
    EXPECT_NE(tint, glow);
    EXPECT_NE(tint, shorter);
    EXPECT_NE(glow, shorter);
}

TEST_F(Dx9ShaderCacheTest, BindingListsAreSortedWithMaterialConstantsAfterTheBuiltIns) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    Dx9ShaderCache* cache = context->shaderCache;
    const uint32_t id =
        Add(cache, WriteShaderRecord(PixelTokens(),
                                     {{"zeta", 3, 1}, {"grTime", 0, 1}, {"alpha", 1, 2}, {"grProjection", 4, 4}}));
    Dx9BindingList bindings;
    IDirect3DPixelShader9* shader = Dx9ShaderCacheGetPixelShader(cache, id, &bindings);
    ASSERT_NE(shader, nullptr);
    // Each word packs the first register in the low half and the register count in the high half,
    // so the projection matrix in c4 to c7 is 4 | 4 << 16 = 0x00040004. The order is by id, not by
    // register or by place in the record. Names that are not built in are numbered as they are
    // met, so zeta comes before alpha.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {SHADER_CONST_PROJECTION, 4 | 4 << 16},
        {SHADER_CONST_TIME, 0 | 1 << 16},
        {SHADER_CONST_COUNT + 0, 3 | 1 << 16}, // zeta: the core's first named constant
        {SHADER_CONST_COUNT + 1, 1 | 2 << 16},
    };
    std::vector<std::pair<uint32_t, uint32_t>> actual;
    for (uint32_t i = 0; i < bindings.count; ++i)
        actual.push_back({bindings.data[i].id, bindings.data[i].word});
    EXPECT_EQ(actual, expected);
    // The second request must return the stored shader; the call count below shows that the device
    // was asked once for both.
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache, id, &bindings), shader);
    EXPECT_EQ(Calls("CreatePixelShader").size(), 1u) << "made on first use only";
}

// Hand-written programs name a matrix a register at a time and two built-ins by short
// names: consecutive rows from row 0 join into one binding of the matrix, the short
// names bind their built-ins, and rows with a gap stay unbound (logged).
TEST_F(Dx9ShaderCacheTest, RowNamesJoinIntoTheirMatrixAndShortNamesBindTheirBuiltIns) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    Dx9ShaderCache* cache = context->shaderCache;
    // In the first case the rows arrive as 2, 0, 1 in registers 2, 0, 1 and still join into one
    // binding at register 0 with three registers. In the second, two rows of the matrix with index
    // 1 sit in registers 4 and 5 and become 4 | 2 << 16. The third lacks row 1 and the fourth
    // lacks row 0, so neither binds anything.
    const struct {
        std::vector<ShaderRecordConstant> constants;
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        bool logged;
    } cases[] = {
        {{{"grWorldViewProjT2", 2, 1}, {"grWorldViewProjT0", 0, 1}, {"grWorldViewProjT1", 1, 1}, {"grFogColor", 6, 1}},
         {{SHADER_CONST_WORLD_VIEW_PROJ, 0 | 3 << 16}, {SHADER_CONST_HAZE_COLOR, 6 | 1 << 16}},
         false},
        {{{"grTexTrans1T0", 4, 1}, {"grTexTrans1T1", 5, 1}, {"grCamera", 9, 1}},
         {{SHADER_CONST_TEX_TRANS0 + 1, 4 | 2 << 16}, {SHADER_CONST_CAMERA_POSITION, 9 | 1 << 16}},
         false},
        {{{"grWorldT0", 0, 1}, {"grWorldT2", 2, 1}}, {}, true},
        {{{"grWorldT1", 3, 1}}, {}, true},
    };
    for (const auto& c : cases) {
        // The log keeps growing over the cases, so each case is judged by the difference.
        const size_t before = Logged("not consecutive");
        const uint32_t id = Add(cache, WriteShaderRecord(PixelTokens((uint32_t)c.expected.size()), c.constants));
        Dx9BindingList bindings;
        ASSERT_NE(Dx9ShaderCacheGetPixelShader(cache, id, &bindings), nullptr);
        std::vector<std::pair<uint32_t, uint32_t>> actual;
        for (uint32_t i = 0; i < bindings.count; ++i)
            actual.push_back({bindings.data[i].id, bindings.data[i].word});
        EXPECT_EQ(actual, c.expected) << c.constants[0].name;
        EXPECT_EQ(Logged("not consecutive") - before, c.logged ? 1u : 0u) << c.constants[0].name;
    }
}

// A generated key whose creation keeps failing is lowered step by step; whichever
// way the device refuses, the keys and the log lines are the same.
TEST_F(Dx9ShaderCacheTest, AFailingKeyWalksTheLadderAndGivesUp) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Bits 3 and up count point lights and the lowest bits count directional lights. 0x012 is two
    // of each: point lights go first in steps of 8 (0x00A, 0x002), then directional ones in steps
    // of 1 (0x001, 0x000). The last resort is 0x080, and when that fails too there is nothing
    // lower to try.
    const std::vector<uint32_t> ladder = {0x012, 0x00A, 0x002, 0x001, 0x000, 0x080};
    for (bool injected : {true, false}) {
        SCOPED_TRACE(injected ? "fault injection" : "validator");
        // A cache for each round, because a key that failed is remembered and the second round
        // would otherwise make no device call at all.
        Dx9ShaderCache* cache = Dx9ShaderCacheCreate(context->device);
        s_shaders.log.clear();
        s_validated.clear();
        PlatD3d9LogClear();
        if (injected)
            PlatD3d9FailCall("CreateVertexShader", 1, D3DERR_INVALIDCALL, true);
        else
            PlatD3d9SetVertexShaderValidator(RefuseAll);
        // Collects assertion reports. Running out of keys is an expected outcome and must not
        // raise one, which is checked at the end of the round.
        AssertCapture capture;
        EXPECT_EQ(Generated(cache, 0x012), nullptr);
        EXPECT_EQ(Logged(kLadderLine), ladder.size()) << "a line after every failure, the last included";
        EXPECT_EQ(Calls("CreateVertexShader").size(), ladder.size());
        if (!injected) {
            // Stops the test before the loop indexes past the streams that were recorded.
            ASSERT_EQ(s_validated.size(), ladder.size());
            for (size_t i = 0; i < ladder.size(); ++i)
                EXPECT_EQ(s_validated[i], Program(ladder[i], kFvf, {0}, 20)) << "step " << i;
        }
        // The key is not generated again.
        EXPECT_EQ(Generated(cache, 0x012), nullptr);
        // Still six after asking twice: the failure itself is filed under the key, so a shader
        // that cannot be made does not cost a whole ladder at each request.
        EXPECT_EQ(Calls("CreateVertexShader").size(), ladder.size());
        EXPECT_TRUE(capture.Reports().empty());
        // The fault and the validator belong to the recording device, not to the cache. Left in
        // place they would also affect the next round.
        PlatD3d9ClearFaults();
        PlatD3d9SetVertexShaderValidator(nullptr);
        Dx9ShaderCacheDestroy(cache);
    }
}

// The device's register limits alone refuse the full key: the first lower key that
// fits is the one kept, under the key asked for.
TEST_F(Dx9ShaderCacheTest, AKeyTooLargeForTheDeviceIsReducedUntilItFits) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    const uint32_t key = 0x100 | 3 << 3 | 3; // lit, three point and three directional lights
    std::vector<uint32_t> ladder;
    // Rebuilds the ladder independently of the cache. From 0x11B it runs 0x113, 0x10B, 0x103,
    // 0x102, 0x101, 0x100 and ends at 0x180; bit 0x100 survives each step. The key is stored
    // before the exit test, so the last one is part of the list.
    for (uint32_t flags = key;;) {
        ladder.push_back(flags);
        if (flags & SHADER_GEN_POINT_LIGHT_MASK)
            flags -= 8;
        else if (flags & SHADER_GEN_DIR_LIGHT_MASK)
            flags -= 1;
        else if ((flags & 0xC0) == 0x80)
            break;
        else
            flags = (flags & ~0x7Fu) | 0x80;
    }
    // The smallest number of temporaries the full key does not fit in, while a
    // lower key does.
    PlatVsLimits limits = PlatVsLimitsFromCaps(PlatD3d9GetProfile()->caps);
    // Decodes the program of a key under the device's own limits with the number of temporaries
    // replaced, and reports whether the decoder accepts it. This predicts the outcome without
    // creating a shader or adding to the log.
    auto fits = [&](uint32_t flags, unsigned temporaries) {
        const std::vector<uint32_t> tokens = Program(flags, kFvf, {0}, 20);
        PlatVsLimits l = limits;
        l.temporaries = temporaries;
        const char* rule = nullptr;
        PlatVsProgram* program = PlatVsDecode(tokens.data(), (UINT)tokens.size(), l, &rule);
        PlatVsFree(program);
        return program != nullptr;
    };
    unsigned temporaries = limits.temporaries;
    // Tightens the limit one temporary at a time until the full key is refused. It stops at 1 in
    // any case, hence the check after the loop that the key really does not fit.
    while (temporaries > 1 && fits(key, temporaries))
        --temporaries;
    ASSERT_FALSE(fits(key, temporaries));
    size_t first = 0;
    // The index found is also the number of keys refused before it. If 0x10B were the first to
    // fit, the index would be 2, for 0x11B and 0x113, and two log lines are expected further down.
    while (first < ladder.size() && !fits(ladder[first], temporaries))
        ++first;
    ASSERT_LT(first, ladder.size()) << "some lower key fits in " << temporaries;
    // From here on the device applies the limit just worked out, so it has to be set before the
    // shader is requested.
    PlatD3d9SetVertexShaderLimits(temporaries, 0);

    IDirect3DVertexShader9* shader = Generated(context->shaderCache, key);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(Tokens(shader), Program(ladder[first], kFvf, {0}, 20));
    EXPECT_EQ(Logged(kLadderLine), first);
    EXPECT_EQ(Generated(context->shaderCache, key), shader) << "filed under the key asked for";
}

TEST_F(Dx9ShaderCacheTest, TheSameKeyTwiceCreatesTheShaderOnce) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    Dx9BindingList first, second;
    IDirect3DVertexShader9* shader = Generated(context->shaderCache, 0x100 | 1, &first);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(Generated(context->shaderCache, 0x100 | 1, &second), shader);
    // Equal pointers, not just equal contents: both lists refer to the one array kept with the
    // shader.
    EXPECT_EQ(first.data, second.data);
    // Checked before the request with another key, which creates a second shader.
    EXPECT_EQ(Calls("CreateVertexShader").size(), 1u);
    EXPECT_NE(Generated(context->shaderCache, 0x100 | 2), shader) << "another key, another shader";
    // Strictly rising ids mean the list is sorted and names no constant twice.
    for (uint32_t i = 1; i < first.count; ++i)
        EXPECT_LT(first.data[i - 1].id, first.data[i].id);
}

TEST_F(Dx9ShaderCacheTest, MaterialVertexShadersGoWithTheirRecord) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    Dx9ShaderCache* cache = context->shaderCache;
    // m4x4 reads four registers from c4 on, which is what the constant in the record declares.
    const std::vector<uint32_t> tokens = VsAssembleText("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c4\n");
    const std::vector<uint8_t> record = WriteShaderRecord(tokens, {{"grWorldViewProj", 4, 4}});
    const uint32_t id = Add(cache, record);
    // Adds a second reference on purpose; the two releases at the end of the test depend on it.
    EXPECT_EQ(Add(cache, record), id);
    // Taken after the record is added and before its shader is requested, so the difference counts
    // the device shader alone.
    const UINT alive = PlatD3d9AliveCount();
    Dx9BindingList bindings;
    // Flags, vertex format and a count of three with no texGen array are passed on purpose: for a
    // material shader they must be ignored, and the array must not be read.
    IDirect3DVertexShader9* shader = Dx9ShaderCacheGetVertexShader(cache, &bindings, id, 0x1FF, kFvf, 3, nullptr, 20);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(Tokens(shader), tokens);
    ASSERT_EQ(bindings.count, 1u);
    EXPECT_EQ(bindings.data[0].id, (uint32_t)SHADER_CONST_WORLD_VIEW_PROJ);
    // The key of a material shader is its id alone.
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, &bindings, id, 0, 0, 0, nullptr, 0), shader);
    // Two requests with quite different arguments have added a single device object.
    EXPECT_EQ(PlatD3d9AliveCount(), alive + 1);
    Dx9ShaderCacheRelease(cache, id);
    EXPECT_EQ(PlatD3d9AliveCount(), alive + 1) << "one reference is left";
    Dx9ShaderCacheRelease(cache, id);
    EXPECT_EQ(PlatD3d9AliveCount(), alive) << "the record's last reference takes its variants";
}

// A program that names the haze term by the core's macro gets one device shader per
// haze mode, each reading the constants of its own form; other keys of a mode share it.
TEST_F(Dx9ShaderCacheTest, AMacroProgramHasOneShaderPerHazeMode) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    Dx9ShaderCache* cache = context->shaderCache;
    std::vector<uint32_t> tokens = VsAssembleText("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n");
    ASSERT_EQ(tokens.back(), (uint32_t)D3DSIO_END);
    // Goes in before the end token, since anything after it would not be part of the program. The
    // check above makes sure that the last token is the end.
    tokens.insert(tokens.end() - 1, {0x0000F000, 15, 0xC0010001}); // the haze term into oFog
    const uint32_t id = Add(cache, WriteShaderRecord(tokens, {{"grWorldViewProj", 0, 4}}));
    // Requests the shader for one haze mode and a number of lights, returns it and replaces ids
    // with the constants it binds, in list order.
    auto shaderOf = [&](uint32_t mode, uint32_t lights, std::vector<uint32_t>* ids) {
        Dx9BindingList bindings;
        IDirect3DVertexShader9* shader = Dx9ShaderCacheGetVertexShader(
            cache, &bindings, id, mode << SHADER_GEN_HAZE_SHIFT | lights, kFvf, 0, nullptr, 20);
        ids->clear();
        for (uint32_t i = 0; i < bindings.count; ++i)
            ids->push_back(bindings.data[i].id);
        return shader;
    };
    std::vector<uint32_t> distance, height, none, again;
    IDirect3DVertexShader9* byDistance = shaderOf(SHADER_HAZE_DISTANCE, 0, &distance);
    IDirect3DVertexShader9* byHeight = shaderOf(SHADER_HAZE_DISTANCE_HEIGHT, 0, &height);
    IDirect3DVertexShader9* unhazed = shaderOf(SHADER_HAZE_NONE, 0, &none);
    ASSERT_TRUE(byDistance && byHeight && unhazed);
    EXPECT_NE(byDistance, byHeight);
    EXPECT_NE(byDistance, unhazed);
    // Three directional lights change the flags but not the haze mode, so the shader of the first
    // request comes back.
    EXPECT_EQ(shaderOf(SHADER_HAZE_DISTANCE, 3, &again), byDistance) << "lights do not change a material program";
    // The record names the world-view-projection matrix alone; the other ids come from the haze
    // term put in place of the macro. The distance form adds the view matrix and the haze
    // parameters, the height form also the world matrix and the height constant, and without haze
    // the record's own constant is all that is left.
    EXPECT_EQ(distance, (std::vector<uint32_t>{SHADER_CONST_WORLD_VIEW, SHADER_CONST_WORLD_VIEW_PROJ,
                                               SHADER_CONST_HAZE_PARAMS}));
    EXPECT_EQ(height, (std::vector<uint32_t>{SHADER_CONST_WORLD, SHADER_CONST_WORLD_VIEW, SHADER_CONST_WORLD_VIEW_PROJ,
                                             SHADER_CONST_HAZE_HEIGHT, SHADER_CONST_HAZE_PARAMS}));
    EXPECT_EQ(none, (std::vector<uint32_t>{SHADER_CONST_WORLD_VIEW_PROJ}));
    for (uint32_t token : Tokens(unhazed))
        EXPECT_NE(token, 0x0000F000u) << "the device never sees the macro";
    Dx9ShaderCacheRelease(cache, id);
}

TEST_F(Dx9ShaderCacheTest, DestroyingTheCacheReleasesEveryDeviceShader) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Counted before the cache exists, so the same number at the end shows that nothing of it is
    // left on the device.
    const UINT alive = PlatD3d9AliveCount();
    Dx9ShaderCache* cache = Dx9ShaderCacheCreate(context->device);
    Dx9BindingList bindings;
    const uint32_t pixel = Add(cache, WriteShaderRecord(PixelTokens()));
    ASSERT_NE(Dx9ShaderCacheGetPixelShader(cache, pixel, &bindings), nullptr);
    const uint32_t vertex = Add(cache, WriteShaderRecord(VsAssembleText("vs_1_1\ndcl_position v0\nmov oPos, v0\n")));
    ASSERT_NE(Dx9ShaderCacheGetVertexShader(cache, &bindings, vertex, 0, 0, 0, nullptr, 0), nullptr);
    ASSERT_NE(Generated(cache, 0x80), nullptr);
    ASSERT_NE(Generated(cache, 0x101), nullptr);
    // One pixel shader, one material vertex shader and two generated ones. The references to the
    // records are not released by the test, so destroying the cache has to free shaders still in
    // use.
    EXPECT_EQ(PlatD3d9AliveCount(), alive + 4);
    Dx9ShaderCacheDestroy(cache);
    EXPECT_EQ(PlatD3d9AliveCount(), alive);
    // A null cache is accepted and does nothing.
    Dx9ShaderCacheDestroy(nullptr);
}

// Records come from material files: whatever lies outside them is refused without a
// crash or an assertion, and a stream without its end token never reaches the device.
TEST_F(Dx9ShaderCacheTest, MalformedRecordsAreRefusedAndLogged) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    Dx9ShaderCache* cache = context->shaderCache;
    // A well-formed record to damage. It is added at the end as well, which shows that the
    // refusals came from the edits and that the cache still works after them.
    const std::vector<uint8_t> good = WriteShaderRecord(PixelTokens(), {{"grTime", 0, 1}});
    // Overwrites one 32-bit word in a copy, so each case has a single wrong field.
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        ShaderRecordPut(&bytes, at, value);
        return bytes;
    };
    // The name is the last thing in the record, seven bytes with its terminator. The word just
    // before it holds the name's offset, which one of the cases below points far outside.
    const size_t names = good.size() - 7; // "grTime\0"
    // The large values aim at checks that overflow: -100 wraps to a huge unsigned offset, and a
    // count of 0x40000000 times an entry size that is a multiple of 4 becomes 0 in 32 bits. The
    // register case skips the header and four tokens, 28 + 16 bytes, and writes register 3 with a
    // count of 0 in the high half.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"size beyond the bytes", with(4, (uint32_t)good.size())},
        {"no tokens", with(8, 0)},
        {"tokens beyond the record", with(8, 1000)},
        {"token offset backwards", with(12, (uint32_t)-100)},
        {"constants beyond the record", with(16, 0x40000000)},
        {"register count 0", with(28 + 16, 0x0003)},
        {"name offset outside", with(names - 4, 0x7FFFFFF0)},
        {"name without its end",
         [&] {
             std::vector<uint8_t> bytes = good;
             // Replaces the terminator, so a plain string read would run off the end of the
             // record.
             bytes.back() = 'x';
             return bytes;
         }()},
    };
    AssertCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_shaders.log.clear();
        EXPECT_EQ(Add(cache, c.bytes), DX_SHADER_NO_ID);
        EXPECT_EQ(Logged("Invalid shader record."), 1u);
    }
    EXPECT_NE(Add(cache, good), DX_SHADER_NO_ID);

    // Framed but without an end token, or refused by the device: no shader, a log line.
    PlatD3d9LogClear();
    Dx9BindingList bindings;
    // The comment claims five words but one follows, and there is no end token. The record's own
    // sizes agree, so it gets an id; the fault shows when the shader is requested, before the
    // device is called.
    const uint32_t endless = Add(cache, WriteShaderRecord({D3DPS_VERSION(1, 1), D3DSIO_COMMENT | 5 << 16, 0}));
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache, endless, &bindings), nullptr);
    EXPECT_TRUE(Calls("CreatePixelShader").empty());
    // This stream is complete and does reach the device, which refuses its version. Together with
    // the endless one it makes the two pixel shader failures counted below.
    const uint32_t tooNew = Add(cache, WriteShaderRecord({D3DPS_VERSION(3, 0), D3DSIO_END}));
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache, tooNew, &bindings), nullptr);
    // The middle token is not a valid instruction. Its log line carries the record's id, so the
    // failing shader can be told from others.
    const uint32_t refusedVertex = Add(cache, WriteShaderRecord({D3DVS_VERSION(1, 1), 0x12345678, D3DSIO_END}));
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, &bindings, refusedVertex, 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Logged("Failed to create pixel shader"), 2u);
    EXPECT_EQ(Logged("Failed to create vertex shader " + std::to_string(refusedVertex)), 1u);
    EXPECT_TRUE(capture.Reports().empty());
}

// A key the generator cannot serve (a third colour output, from technique data) walks
// the same ladder as a refused creation, without a device call.
TEST_F(Dx9ShaderCacheTest, AGenerationFailureWalksTheLadderLikeARefusal) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Vertex shaders of this kind have two colour outputs, so a third has nowhere to go. Lowering
    // a key changes its flags and not the texGen list, which is why all six steps from 0x012 to
    // 0x080 fail alike.
    const uint32_t texGen[] = {SHADER_TEXGEN_COLOR, SHADER_TEXGEN_COLOR, SHADER_TEXGEN_COLOR};
    Dx9BindingList bindings;
    AssertCapture capture;
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX_VERTEX_SHADER_GENERATED, 0x012, kFvf, 3,
                                            texGen, 20),
              nullptr);
    EXPECT_EQ(Logged(kLadderLine), 6u);
    EXPECT_TRUE(Calls("CreateVertexShader").empty());
    // A failed request leaves the list empty, so a caller that walks it uploads nothing.
    EXPECT_EQ(bindings.count, 0u);
    EXPECT_TRUE(capture.Reports().empty());
}

} // namespace Dx9ShaderCacheTestLocal
