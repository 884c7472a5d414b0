// The stage compiler: how layers become passes of texture stages within a stage
// limit, the records it completes for layer shaders, the replay checks of earlier
// passes, and that any valid layer list compiles within every limit; and the
// registry of named shader constants.
#include "Tests/Engine/Gr/GrMaterialTestUtil.h"

#include <random>

namespace GrStageTestLocal {

namespace {

// Needs no material fixture: the tests call the stage compiler directly, or reach it through a
// shader id.
class GrStageTest : public GrTest {};

// Returns a new shader as a plain pointer, which callers put into a GrRef at once. Coordinate sets
// and transforms are left null, and flags must hold one word per op because only the op count is
// passed.
CIGrMatShader* LayerShader(std::vector<uint32_t> ops, std::vector<uint32_t> flags) {
    return GrShaderCreateLayers((unsigned)ops.size(), ops.data(), flags.data(), nullptr, nullptr, 0x4);
}

TEST_F(GrStageTest, LayersBecomePassesWithinTheirLimit) {
    // The limit includes the end record: 3 leaves room for two stages, 2 for one. When load and
    // add no longer fit together, the add moves from colour op 3 of a stage to the buffer op of a
    // second pass, "end 3". In the new-pass row the limit of 7 would hold all three layers, so the
    // flag causes the split and not the lack of room.
    struct Case {
        const char* what;
        std::vector<uint32_t> ops, flags;
        unsigned limit;
        std::vector<std::string> passes;
    } cases[] = {
        {"load then add, room for both", {0, 3}, {0, 0}, 3, {"1:0/16 t0, 1:3/16 t1, end 0"}},
        {"load then add, one stage a pass: the add goes to the frame buffer",
         {0, 3},
         {0, 0},
         2,
         {"1:0/16 t0, end 0", "1:0/16 t1, end 3"}},
        {"load then blend by texture alpha", {0, 7}, {0, 0}, 3, {"1:0/16 t0, 1:7/16 t1, end 0"}},
        {"the blend as a second pass takes the texture's alpha",
         {0, 7},
         {0, 0},
         2,
         {"1:0/16 t0, end 0", "3:0/0 t1, end 7"}},
        {"a texture added to the constant colour in its one stage", {0}, {0x1 | 0x8}, 3, {"101:3/16 t0 f9, end 0"}},
        {"a later layer flagged for a new pass starts one and marks it to its end",
         {0, 3, 3},
         {0, 0x400000, 0},
         7,
         {"1:0/16 t0, end 0", "1:0/16 t1 f400000, end 3 f400000", "1:0/16 t2, end 3"}},
        {"commutative layers share a pass", {13, 13, 13}, {0, 0, 0}, 7, {"1:0/16 t0, 1:13/16 t1, 1:13/16 t2, end 13"}},
        {"a texture modulated by the vertex colour and alpha, blended by its alpha",
         {7},
         {0x2 | 0x20 | 0x40},
         3,
         {"c03:13/13 t0 f62, end 7"}},
        {"an identity layer adds its vertex colour without a texture",
         {0, 3},
         {0, 0x200000 | 0x1 | 0x20},
         3,
         {"1:0/16 t0, 10:3/16 t-1 f200021, end 0"}},
    };
    for (const Case& c : cases) {
        GrRef<CIGrMatShader> shader(LayerShader(c.ops, c.flags));
        EXPECT_EQ(GrShaderPasses(shader->m_id, c.limit), c.passes) << c.what;
    }
}

TEST_F(GrStageTest, ALayerFlaggedForANewPassStartsOneAfterItsGroupWasSplitByTheLimit) {
    // The back end may give each pass another limit; the group before the flagged
    // layer ends in its second pass, which must not take the flagged layer in.
    const uint32_t ops[] = {0, 1, 3}, flags[] = {0, 0, GR_TEXFLAG_NEW_PASS};
    // A limit of 2 pushes the second layer into its own pass. The next limit of 3 has room for
    // another stage, which the flagged layer must nevertheless not take.
    const uint32_t limits[] = {2, 3, 3};
    const char* expected[] = {"0:0/16 t0, end 0", "0:0/0 t1, end 1", "0:0/16 t2 f400000, end 3 f400000"};
    uint32_t stageCount[3] = {};
    for (unsigned pass = 0; pass < 3; ++pass) {
        GrStageRecord records[3];
        // Each entry holds the limit on the way in and the real count on the way out. Earlier
        // entries must keep their results, because building a later pass replays the passes before
        // it against them.
        stageCount[pass] = limits[pass];
        int last = 0;
        ASSERT_EQ(GrStageBuildPass(3, ops, flags, pass, stageCount, records, &last), 1) << pass;
        EXPECT_EQ(GrPassText(records, stageCount[pass]), expected[pass]) << pass;
        EXPECT_EQ(last, pass == 2) << pass;
    }
}

TEST_F(GrStageTest, AskingForALaterPassFirstTripsTheReplayCheck) {
    const uint32_t ops[] = {0, 3}, flags[] = {0, 0};
    // Replaying pass 0 yields stages that cannot match a stored count of 0, so the request for
    // pass 1 is reported and refused.
    uint32_t stageCount[2] = {0, 3}; // pass 0 was never asked for
    GrStageRecord records[3];
    int last = 0;
    AssertCapture capture;
    EXPECT_EQ(GrStageBuildPass(2, ops, flags, 1, stageCount, records, &last), 0);
    EXPECT_TRUE(capture.Saw("(state.currentPass == state.pass) || (state.currentStage == "
                            "stageCount[state.currentPass])"));
}

TEST_F(GrStageTest, ALimitWithoutRoomForAStageWritesNothingAndTheBackEndGetsTheFallback) {
    const uint32_t ops[] = {0}, flags[] = {0};
    GrStageRecord records[2];
    // The fill pattern makes an untouched record recognisable: argument bits still at 0x5A5A5A5A
    // show that the refused call left it alone.
    memset(records, 0x5A, sizeof(records));
    // Room for one record would fit the end record but no stage, and a pass needs both.
    uint32_t stageCount[1] = {1};
    int last = 0;
    EXPECT_EQ(GrStageBuildPass(1, ops, flags, 0, stageCount, records, &last), 0);
    EXPECT_EQ(records[0].argBits, 0x5A5A5A5A) << "nothing written";

    GrRef<CIGrMatShader> shader(LayerShader({0}, {0}));
    uint32_t shaderFlags = 0;
    // The fallback is two records long, which is why the array has two slots although the limit
    // was 1. The shader's own flags are still handed over with it.
    EXPECT_EQ(DdiShaderGetPass(shader->m_id, 0, stageCount, records, &shaderFlags, &last), 0);
    EXPECT_EQ(stageCount[0], 2u);
    EXPECT_EQ(GrPassText(records, 2), "10:0/16 t-1, end 0") << "vertex colour over the frame buffer";
    EXPECT_EQ(shaderFlags, shader->m_flags);
}

// Flag words that pass the layer-flag checks: at most one op-argument bit, with at
// least one argument, at most one colour and one alpha argument, identity only with
// an op argument, and no constant argument in a material that has a DXTL layer.
uint32_t RandomLayerFlags(std::mt19937& random, bool dxtlMaterial) {
    uint32_t flags = 0;
    const unsigned opArg = random() % 4; // none, add, modulate, modulate 2x
    // A DXTL word is returned bare, because adding an op argument to it would break a rule. About
    // one layer in three of such a material becomes one.
    if (dxtlMaterial && random() % 3 == 0)
        return GR_TEXFLAG_DXTL;
    if (opArg) {
        // Values 1 to 3 become the single bits 0x1, 0x2 and 0x4, so two op arguments cannot occur
        // together.
        flags |= 1u << (opArg - 1);
        const uint32_t colors[] = {0, GR_TEXFLAG_VERTEX_COLOR, GR_TEXFLAG_CONSTANT_COLOR};
        const uint32_t alphas[] = {0, GR_TEXFLAG_VERTEX_ALPHA, GR_TEXFLAG_CONSTANT_ALPHA};
        // The constant entries stand last in both arrays, so drawing from the first two leaves
        // them out for a DXTL material. Keep that order when adding entries.
        const unsigned constants = dxtlMaterial ? 2 : 3;
        uint32_t color = colors[random() % constants], alpha = alphas[random() % constants];
        // An op argument needs at least one colour or alpha argument, so if both draws gave none,
        // the vertex colour is filled in.
        if (!color && !alpha)
            color = GR_TEXFLAG_VERTEX_COLOR;
        flags |= color | alpha;
        if (random() % 4 == 0)
            flags |= GR_TEXFLAG_TEXTURE_IDENTITY;
    }
    const uint32_t extras[] = {0, GR_TEXFLAG_PASS_STICKY, GR_TEXFLAG_NEW_PASS, GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT};
    return flags | extras[random() % 4];
}

TEST_F(GrStageTest, AnyValidLayerListCompilesWithinEveryLimit) {
    // The seed is fixed and the standard defines this generator's output, so a reported trial
    // number can be reproduced. Adding, removing or reordering a draw, here or in
    // RandomLayerFlags, changes the trials after it.
    std::mt19937 random(20261212);
    for (unsigned trial = 0; trial < 3000; ++trial) {
        const unsigned layerCount = 1 + random() % 6;
        const bool dxtlMaterial = random() % 4 == 0;
        std::vector<uint32_t> ops(layerCount), flags(layerCount);
        for (unsigned i = 0; i < layerCount; ++i) {
            ops[i] = random() % GR_TEXOP_FIRST_EFFECT;
            flags[i] = RandomLayerFlags(random, dxtlMaterial);
        }
        {
            // The inner scope ends this capture before the one for the compile begins, which keeps
            // reports about the input apart from reports about the passes.
            AssertCapture none;
            GrShaderCheckLayerFlags(layerCount, flags.data());
            ASSERT_TRUE(none.Reports().empty()) << "the generator makes valid words only";
        }
        // Gives 2 to 7; 2 is the smallest limit that holds a stage and its end record.
        const unsigned limit = 2 + random() % 6;
        uint32_t stageCount[64] = {};
        bool ended = false;
        AssertCapture capture;
        // The bound of 64 turns a list that never reaches its last pass into a failed check below,
        // in place of an endless loop.
        for (unsigned pass = 0; pass < 64 && !ended; ++pass) {
            // Sixteen records are more than the largest limit of 7, so a write past the count
            // lands in patterned slots and is noticed.
            GrStageRecord records[16];
            memset(records, 0x5A, sizeof(records));
            stageCount[pass] = limit;
            int last = 0;
            ASSERT_EQ(GrStageBuildPass(layerCount, ops.data(), flags.data(), pass, stageCount, records, &last), 1)
                << "trial " << trial << " pass " << pass;
            const unsigned count = stageCount[pass];
            ASSERT_GE(count, 2u) << "a stage and the end record";
            ASSERT_LE(count, limit) << "trial " << trial;
            // GR_TEXOP_NONE as alpha op marks the end record. It has to be in the last record and
            // in none before it, or a reader would stop early or run on.
            EXPECT_EQ(records[count - 1].alphaOp, (int32_t)GR_TEXOP_NONE) << "closed by its end record";
            for (unsigned i = 0; i + 1 < count; ++i)
                EXPECT_NE(records[i].alphaOp, (int32_t)GR_TEXOP_NONE) << "trial " << trial;
            for (unsigned i = count; i < 16; ++i)
                ASSERT_EQ(records[i].argBits, 0x5A5A5A5A) << "nothing past the count, trial " << trial;
            ended = last != 0;
        }
        EXPECT_TRUE(ended) << "trial " << trial << " never reached its last pass";
        // The first report is read only when the check fails, since the test macro evaluates the
        // streamed message just then; an empty list is not indexed.
        EXPECT_TRUE(capture.Reports().empty()) << "trial " << trial << ": " << capture.Reports()[0].expression;
    }
}

// ---- named shader constants ------------------------------------------------------------------

TEST_F(GrStageTest, ConstantIdsFollowTheOrderOfFirstUse) {
    // Ids are consecutive only for names seen for the first time, so these two names must not be
    // used anywhere else before this test in the same run.
    const uint32_t first = GrMatConstGetId("stageTestFirst");
    const uint32_t second = GrMatConstGetIdRegisters("stageTestSecond", 3);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(GrMatConstGetId("stageTestFirst"), first);
    EXPECT_STREQ(GrMatConstGetName(second), "stageTestSecond");
    EXPECT_EQ(GrMatConstGetRegisters(second), 3u);
    EXPECT_STREQ(GrMatConstGetName(second + 1000), "") << "an unknown id has an empty name";
    auto getId = (DdiMatConstGetIdProc)GrDdiGetCallbacks()[DDI_CB_MATCONST_GET_ID];
    auto getName = (DdiMatConstGetNameProc)GrDdiGetCallbacks()[DDI_CB_MATCONST_GET_NAME];
    // Asking through the callback with the same name and count must find the existing entry and
    // not add another.
    EXPECT_EQ(getId("stageTestSecond", 3), second);
    EXPECT_STREQ(getName(first), "stageTestFirst");
}

TEST_F(GrStageTest, AConstantAskedWithMoreRegistersKeepsItsIdAndItsCount) {
    // Asking without a count registers the constant with 1 register, the number quoted in the
    // message below.
    const uint32_t id = GrMatConstGetId("grCamera");
    s_log.clear();
    // The first count wins: a request for 4 gets the old id and a log message, and the stored
    // count stays 1. A caller that needs 4 registers therefore has to be the first to ask.
    EXPECT_EQ(GrMatConstGetIdRegisters("grCamera", 4), id);
    EXPECT_EQ(s_log, std::vector<std::string>{"Constant grCamera already specified as 1 registers not 4."});
    EXPECT_EQ(GrMatConstGetRegisters(id), 1u);
    s_log.clear();
    EXPECT_EQ(GrMatConstGetIdRegisters("grCamera", 1), id);
    EXPECT_TRUE(s_log.empty()) << "the same count again says nothing";
}

} // namespace

} // namespace GrStageTestLocal
