// Draw batches over the Direct3D 9 stand-in's call log, with a scripted material
// side: the order of draws across passes, sections and vertex buffers, the state a
// draw sends and does not send again, lights, depth and fog states, the pixel
// constants of a binary pass, loss and driver errors; and the 4 x 4 matrix routines.
#include "Tests/Engine/Gr/Dx9/Dx9DrawFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace Dx9DrawTestLocal {

namespace {

using dx9draw::Batch;
using dx9draw::s_draw;
using dx9draw::TriangleGeoset;
using dx9test::Calls;
using dx9test::Has;
using dx9test::s_core;

// Render states and command records carry floats as raw 32-bit words, and the log prints such a
// word as a decimal integer. This gives the same word, so Bits(1.0f) is 0x3F800000; a plain cast
// would give 1. Copying the bytes keeps clear of the aliasing rules.
uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// The values the render states of the call log were set to, in order.
std::vector<std::string> StateCalls(const char* name) {
    std::vector<std::string> found;
    // The comma closes the name, so a longer state name that starts with the same letters does not
    // match. The lines are copied out, so a result stays valid after the log is cleared.
    for (const std::string& line : Calls("SetRenderState"))
        if (Has(line, std::string("state=") + name + ","))
            found.push_back(line);
    return found;
}

class Dx9DrawTest : public dx9draw::DrawTest {
protected:
    // A directional (kind 0) or point (kind 1) light in a slot.
    static void Light(DxContext* context, uint32_t slot, uint32_t kind, float x, float ambient) {
        DxLight& light = context->lights[slot];
        // Clearing the slot first means a reused slot keeps nothing from an earlier light. The
        // value x then goes into both the position and the colour, so a register read back tells
        // which slot filled it: slot 8 lit with x = 8 shows 8.0.
        light = {};
        light.kind = kind;
        light.position[0] = x;
        light.color[0] = x;
        light.secondary[0] = ambient;
        light.invFar = 0.5f;
        light.range = 64.0f;
    }
    static const float* VsConstant(const DxContext* context, uint32_t reg) {
        // This points into the device's live registers and is no copy. A later draw changes what
        // it shows, so compare before executing the next batch.
        return context->device->m_state.vsConstants[reg];
    }
};

// ---- order ------------------------------------------------------------------------------------

TEST_F(Dx9DrawTest, EveryItemOfATwoPassMaterialIsDrawnInPassZeroThenAllAgainInPassOne) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // The number given to TriangleGeoset is what DrawnPrimitives reports for its draw, so the
    // expected lists below can be read as geoset ids.
    for (uint32_t id = 1; id <= 3; ++id)
        s_core.geosets[id] = TriangleGeoset(id);
    s_core.textures[20] = {};
    s_core.textures[21] = {};
    // Key(5) selects this set for the items that follow it, and a pass's layers index into the
    // set: layer 0 is texture 20 and layer 1 is texture 21.
    s_draw.sets[5] = {20, 21};
    s_draw.materials[9].passes = {{.layers = {0}}, {.layers = {1}}};
    Batch batch;
    batch.State(9, 0).Key(5);
    for (uint32_t id = 1; id <= 3; ++id)
        batch.Geoset({.geoset = id});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    EXPECT_EQ(DrawnPrimitives(context), (std::vector<uint32_t>{1, 2, 3, 1, 2, 3}));
    // Pass 0 binds texture 20, pass 1 binds 21 before its first draw.
    const std::vector<std::string> fromSecondPass = LinesFrom("DrawIndexedPrimitive", 3);
    // The lines begin at the third draw, the last one of pass 0. At least three are needed: that
    // draw, one rebinding call and the next draw.
    ASSERT_GE(fromSecondPass.size(), 3u);
    bool rebound = false;
    // Starting at 1 skips the third draw itself, and the loop ends at the fourth, the first of
    // pass 1. A texture bound later than that would be too late for the pass and is not counted.
    for (size_t i = 1; i < fromSecondPass.size() && !Has(fromSecondPass[i], "DrawIndexedPrimitive("); ++i)
        rebound |= Has(fromSecondPass[i], "SetTexture(sampler=0");
    EXPECT_TRUE(rebound);
    // Three items times two passes make six draws, but the items share one material and key, so
    // each pass binds once however many items it draws.
    EXPECT_EQ(s_core.counters[GR_COUNTER_DRAW_CALLS], 6u);
    EXPECT_EQ(s_core.counters[GR_COUNTER_MATERIALS], 1u) << "bindings on pass 0";
    EXPECT_EQ(s_core.counters[GR_COUNTER_MATERIAL_PASSES], 2u) << "all bindings";
    // The end of the batch leaves nothing bound.
    EXPECT_EQ(context->device->m_state.textures[0], nullptr);
    EXPECT_EQ(context->device->m_state.streams[0], nullptr);
    EXPECT_EQ(context->drawInBatch, 0u);
}

TEST_F(Dx9DrawTest, DrawsOfOneSectionAreGroupedByVertexBufferInFourChains) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // Each geoset large enough for a vertex buffer of its own.
    for (uint32_t id = 1; id <= 5; ++id)
        s_core.geosets[id] = TriangleGeoset(id, 15000);
    // The inner braces are one pass with default values. An empty list would be a material without
    // passes, which draws nothing.
    s_draw.materials[9].passes = {{}};
    Batch batch;
    batch.State(9, 0);
    // Buffers in the order 1 2 4 1 5 3 2 4 5: the fifth shares the fourth chain.
    for (uint32_t id : {1, 2, 4, 1, 5, 3, 2, 4, 5})
        batch.Geoset({.geoset = id});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    // The first four distinct buffers, 1, 2, 4 and 5, each open a chain, and the chains are drawn
    // one after another. Buffer 3 finds no free chain and joins the last, which keeps its arrival
    // order 5 3 5. Sharing a chain costs extra buffer switches but loses no draw.
    EXPECT_EQ(DrawnPrimitives(context), (std::vector<uint32_t>{1, 1, 2, 2, 4, 4, 5, 3, 5}));
}

TEST_F(Dx9DrawTest, SectionsKeepTheirOrderAndAMaterialWithoutPassesDrawsNothing) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    for (uint32_t id = 1; id <= 3; ++id)
        s_core.geosets[id] = TriangleGeoset(id, 15000);
    s_draw.materials[9].passes = {{}};
    Batch batch;
    // A State call holds for the Geoset calls after it until the next State, so the two items
    // after State(4, 0) belong to the material without passes.
    batch.State(9, 0)
        .Geoset({.geoset = 2, .section = 0})
        .Geoset({.geoset = 1, .section = 1})
        .Geoset({.geoset = 2, .section = 1})
        .Geoset({.geoset = 1, .section = 1})
        .Geoset({.geoset = 3, .section = 2})
        .State(4, 0) // no passes
        .Geoset({.geoset = 3, .section = 2})
        .Geoset({.geoset = 3, .section = 2})
        .State(9, 0)
        .Geoset({.geoset = 2, .section = 2});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    // Read by section this is 2, then 1 1 2, then 3 2. Grouping by buffer works inside a section
    // only: geoset 2 of section 0 is not pulled together with geoset 2 of section 1. In section 2
    // the two items of material 4 vanish and their neighbours keep their order.
    EXPECT_EQ(DrawnPrimitives(context), (std::vector<uint32_t>{2, 1, 1, 2, 3, 2}));
}

// ---- state sent once ---------------------------------------------------------------------------

TEST_F(Dx9DrawTest, TheSecondOfTwoIdenticalItemsSendsOnlyItsDraw) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    s_core.textures[20] = {};
    s_draw.sets[5] = {20};
    // A constant is given a register here so that the draw has something to send for it. A value
    // sent twice would then show up in the log between the two draws. The matrix takes the four
    // registers 0 to 3, so the next constant starts at 4.
    Map(SHADER_CONST_WORLD_VIEW_PROJ, 0, 4);
    Map(SHADER_CONST_MODEL_COLOR, 4);
    Map(SHADER_CONST_LIGHT_AMBIENT, 5);
    Map(SHADER_CONST_LIGHT_DIR_DIR0, 6);
    Map(SHADER_CONST_LIGHT_DIR_DIFFUSE0, 7);
    Map(SHADER_CONST_HAZE_COLOR, 8);
    Light(context, 0, GR_LIGHT_DIRECTIONAL, 1, 0.25f);
    s_draw.materials[9].passes = {{.layers = {0}}};
    Batch batch;
    batch.State(9, 0x80000 | 0x20000).Key(5);
    batch.Geoset({.geoset = 1, .color = 0xFF804020, .lights = 1});
    batch.Geoset({.geoset = 1, .color = 0xFF804020, .lights = 1});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    const std::vector<std::string> after = LinesFrom("DrawIndexedPrimitive");
    ASSERT_GE(after.size(), 2u);
    EXPECT_TRUE(Has(after[1], "DrawIndexedPrimitive(")) << after[1];
    EXPECT_EQ(DrawnPrimitives(context).size(), 2u);
}

TEST_F(Dx9DrawTest, SkinnedAndBumpMappedPairsSendTheirBonesAndBumpStatesAgain) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    // Six registers from 53 hold two bone matrices of three rows each: the first in 53 to 55, the
    // second in 56 to 58.
    Map(SHADER_CONST_BONES, 53, 6);
    // Twelve floats make one matrix, three rows of four. Both are the identity except for the 2 at
    // the end of the second one's middle row, which lands in register 53 + 3 + 1 = 57, component
    // 3.
    s_core.matrices = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1, 0};
    s_draw.materials[9].passes = {{}};
    Batch skinned;
    skinned.State(9, 0).Geoset({.geoset = 1}).Geoset({.geoset = 1});
    EXPECT_EQ(Execute(skinned), (uint32_t)DDI_OK);
    std::vector<std::string> after = LinesFrom("DrawIndexedPrimitive");
    ASSERT_GE(after.size(), 3u);
    // Bones are the exception to sending state once: although both items are identical, all six
    // registers go out again before the second draw.
    EXPECT_TRUE(Has(after[1], "SetVertexShaderConstantF(start=53")) << after[1];
    EXPECT_TRUE(Has(after[1], "count=6")) << after[1];
    EXPECT_TRUE(Has(after[2], "DrawIndexedPrimitive(")) << after[2];
    EXPECT_EQ(VsConstant(context, 53 + 3 + 1)[3], 2.0f) << "the second matrix's row 1";

    PlatD3d9LogClear();
    // Without a register the bones drop out of the second half, which looks at the bump values
    // alone.
    s_draw.map[SHADER_CONST_BONES] = -1;
    s_draw.perturb = {0.5f, 0, 0, -0.5f};
    s_draw.materials[8].passes = {{.flags = 0x400 | 0x800, .transforms = {0x100}}};
    Batch bumped;
    bumped.State(8, 0).Geoset({.geoset = 1}).Geoset({.geoset = 1});
    EXPECT_EQ(Execute(bumped), (uint32_t)DDI_OK);
    // The log is read from the first draw on, so the bump states sent ahead of that draw are not
    // counted. What is left belongs to the second draw, in the order of perturb: 0.5, 0, 0, -0.5.
    after = LinesFrom("DrawIndexedPrimitive");
    std::vector<std::string> bumps;
    for (const std::string& line : after)
        if (Has(line, "SetTextureStageState("))
            bumps.push_back(line);
    ASSERT_EQ(bumps.size(), 4u) << "the second draw sends its four values directly";
    EXPECT_TRUE(Has(bumps[0], "value=" + std::to_string(Bits(0.5f))));
    EXPECT_TRUE(Has(bumps[3], "value=" + std::to_string(Bits(-0.5f))));
}

// ---- lights ----------------------------------------------------------------------------------

TEST_F(Dx9DrawTest, LightsAreGatheredFromTheHighestIndexAndEveryAmbientCounts) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    Map(SHADER_CONST_LIGHT_AMBIENT, 0);
    for (unsigned i = 0; i < 8; ++i)
        Map(SHADER_CONST_LIGHT_DIR_DIR0 + i, 1 + i);
    // Nine directional lights in slots 0-8, two point lights in 10 and 11.
    uint32_t set = 0;
    for (uint32_t slot = 0; slot < 9; ++slot) {
        Light(context, slot, GR_LIGHT_DIRECTIONAL, (float)slot, 1.0f);
        // Bit n of an item's light set stands for slot n. Slots 0 to 8 give 0x1FF, and the two
        // point lights add bits 10 and 11, which makes 0xDFF.
        set |= 1u << slot;
    }
    Light(context, 10, GR_LIGHT_OMNI, 10, 0.5f);
    Light(context, 11, GR_LIGHT_OMNI, 11, 0.25f);
    set |= 3u << 10;
    s_draw.materials[9].passes = {{}};
    Batch batch;
    batch.State(9, 0x80000).Geoset({.geoset = 1, .lights = set});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    ASSERT_EQ(s_draw.binds.size(), 1u);
    EXPECT_EQ(s_draw.binds[0].dirLights, 7u) << "at most seven of a kind";
    EXPECT_EQ(s_draw.binds[0].pointLights, 2u);
    // The limit of seven applies to the lights themselves and not to their ambient part: slots 1
    // and 0 get no direction register, yet their ambients are in the sum. The values are exact in
    // binary, so an exact comparison holds.
    EXPECT_EQ(VsConstant(context, 0)[0], 9.75f) << "nine ambients of 1, and 0.5 and 0.25";
    // Slot numbers were stored as x, so registers 1 to 7 must read 8, 7, 6, 5, 4, 3, 2.
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(VsConstant(context, 1 + i)[0], (float)(8 - i)) << "slot 8 first";
}

TEST_F(Dx9DrawTest, EightDirectionalLightsDrawWithTheSevenHighestAndNoPointLight) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    for (uint32_t slot = 0; slot < 8; ++slot)
        Light(context, slot, GR_LIGHT_DIRECTIONAL, (float)slot, 0);
    s_draw.materials[9].passes = {{}};
    Batch batch;
    // One light more than the limit, with no point light in the set: slot 0 is the one left out,
    // and it must not turn up in the point light count.
    batch.State(9, 0x80000).Geoset({.geoset = 1, .lights = 0xFF});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    ASSERT_EQ(s_draw.binds.size(), 1u);
    EXPECT_EQ(s_draw.binds[0].dirLights, 7u);
    EXPECT_EQ(s_draw.binds[0].pointLights, 0u);
}

TEST_F(Dx9DrawTest, IgnoringDirectionalLightsGivesAZeroFirstDirectionAndUnlitDrawsGatherNone) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    s_core.geosets[2] = TriangleGeoset(2, 0, GR_FVF_POSITION | GR_FVF_DIFFUSE);
    Map(SHADER_CONST_LIGHT_DIR_DIR0, 3);
    Map(SHADER_CONST_LIGHT_DIR_DIFFUSE0, 4);
    Light(context, 2, GR_LIGHT_DIRECTIONAL, 0.75f, 0);
    s_draw.materials[9].passes = {{}};
    Batch lit;
    // A light set of 4 is bit 2, the slot filled above.
    lit.State(9, 0x80000).Geoset({.geoset = 1, .lights = 4});
    EXPECT_EQ(Execute(lit), (uint32_t)DDI_OK);
    EXPECT_EQ(VsConstant(context, 3)[0], 0.75f);
    Batch ignored;
    ignored.State(9, 0x80000).Geoset({.geoset = 1, .flags = 0x1000, .lights = 4});
    EXPECT_EQ(Execute(ignored), (uint32_t)DDI_OK);
    // The batch before left 0.75 in this register, so the zero has to be written. Merely skipping
    // the light would leave the old direction in force.
    EXPECT_EQ(VsConstant(context, 3)[0], 0.0f);
    EXPECT_EQ(VsConstant(context, 4)[0], 0.0f);
    // Vertex colours or an unlit material: no lights for the key.
    Batch coloured;
    // The first item has a lit material but vertices with their own colour; the second has plain
    // vertices but a material without flag 0x80000. Either one alone is enough to gather no
    // lights.
    coloured.State(9, 0x80000).Geoset({.geoset = 2, .lights = 4}).State(8, 0).Geoset({.geoset = 1, .lights = 4});
    s_draw.materials[8].passes = {{}};
    // The two batches above have already recorded their binds; clearing them makes index 0 and 1
    // the two items of this batch.
    s_draw.binds.clear();
    EXPECT_EQ(Execute(coloured), (uint32_t)DDI_OK);
    ASSERT_EQ(s_draw.binds.size(), 2u);
    EXPECT_EQ(s_draw.binds[0].dirLights, 0u);
    EXPECT_EQ(s_draw.binds[1].dirLights, 0u);
}

// ---- depth and fog -----------------------------------------------------------------------------

TEST_F(Dx9DrawTest, DepthStatesFollowTheTargetPassAndFlags) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    struct Case {
        const char* what;
        uint32_t depthDisabled, pass, drawFlags, shaderFlags, passFlags;
        // The expected values of D3DRS_ZFUNC, D3DRS_ZWRITEENABLE and D3DRS_ZENABLE, in that order.
        uint32_t func, write, test;
    };
    // The cases share one device, so each also has to undo what the one before it set. Flags
    // combine: 0x4000000 turns depth writes off, adding 0x400000 (together 0x4400000) turns them
    // back on, and draw flag 0x20000 turns them off once more. Without a depth buffer the
    // comparison is ALWAYS in a later pass as well, where it would otherwise be EQUAL.
    const Case cases[] = {
        {"pass 0", 0, 0, 0, 0, 0, D3DCMP_LESSEQUAL, 1, 1},
        {"a later pass", 0, 1, 0, 0, 0, D3DCMP_EQUAL, 1, 1},
        {"a later pass with pass flag 0x10", 0, 1, 0, 0, 0x10, D3DCMP_LESSEQUAL, 1, 1},
        {"a later pass with draw flag 0x40", 0, 1, 0x40, 0, 0, D3DCMP_LESSEQUAL, 1, 1},
        {"draw flag 0x4", 0, 0, 0x4, 0, 0, D3DCMP_EQUAL, 1, 1},
        {"depth writes off by the material", 0, 0, 0, 0x800000, 0, D3DCMP_LESSEQUAL, 0, 1},
        {"sorted material", 0, 0, 0, 0x4000000, 0, D3DCMP_LESSEQUAL, 0, 1},
        {"sorted material that keeps writes", 0, 0, 0, 0x4400000, 0, D3DCMP_LESSEQUAL, 1, 1},
        {"... unless the draw is sorted", 0, 0, 0x20000, 0x4400000, 0, D3DCMP_LESSEQUAL, 0, 1},
        {"material flag 0x100", 0, 0, 0, 0x100, 0, D3DCMP_LESSEQUAL, 0, 1},
        {"pass flag 0x40", 0, 0, 0, 0, 0x40, D3DCMP_LESSEQUAL, 0, 1},
        {"material flag 0x80", 0, 0, 0, 0x80, 0, D3DCMP_LESSEQUAL, 1, 0},
        {"pass flag 0x20", 0, 0, 0, 0, 0x20, D3DCMP_LESSEQUAL, 1, 0},
        {"no depth buffer", 1, 0, 0, 0, 0, D3DCMP_ALWAYS, 0, 1},
        {"no depth buffer, later pass", 1, 1, 0, 0, 0, D3DCMP_ALWAYS, 0, 1},
    };
    for (const Case& c : cases) {
        // The pass under test is made the last one, because the device's states are read after the
        // batch and show what the last pass left. For pass 1 an ordinary pass 0 is drawn first.
        s_draw.materials[9].passes.assign(c.pass + 1, {});
        s_draw.materials[9].passes[c.pass].flags = c.passFlags;
        context->depthDisabled = c.depthDisabled;
        Batch batch;
        batch.State(9, c.shaderFlags).Geoset({.geoset = 1, .flags = c.drawFlags});
        EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK) << c.what;
        const DWORD* rs = context->device->m_state.renderStates;
        EXPECT_EQ(rs[D3DRS_ZFUNC], c.func) << c.what;
        EXPECT_EQ(rs[D3DRS_ZWRITEENABLE], c.write) << c.what;
        EXPECT_EQ(rs[D3DRS_ZENABLE], c.test) << c.what;
    }
    context->depthDisabled = 0;
}

TEST_F(Dx9DrawTest, LaterPassesOfABiasedMaterialAreBiasedTowardsTheViewer) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    s_draw.materials[9].passes = {{}, {}, {}};
    s_draw.materials[8].passes = {{}, {}, {}};
    Batch batch;
    batch.State(9, 0x40000000).Geoset({.geoset = 1});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    // Pass 0 keeps the bias 0 the device holds; passes 1 and 2 send theirs.
    const std::vector<std::string> biases = StateCalls("DEPTHBIAS");
    ASSERT_EQ(biases.size(), 2u);
    // The bias is minus the pass number over 65535, about -0.0000153 for pass 1 and twice that for
    // pass 2. Direct3D 9 takes it as the bits of a float. The closing bracket makes the whole
    // number match.
    EXPECT_TRUE(Has(biases[0], "value=" + std::to_string(Bits(-1.0f / 65535.0f)) + ")")) << biases[0];
    EXPECT_TRUE(Has(biases[1], "value=" + std::to_string(Bits(-2.0f / 65535.0f)) + ")")) << biases[1];
    // Without the material flag, pass 0 of the next batch returns to 0 and later
    // passes stay there.
    PlatD3d9LogClear();
    Batch plain;
    plain.State(8, 0).Geoset({.geoset = 1});
    EXPECT_EQ(Execute(plain), (uint32_t)DDI_OK);
    // The batch before ended with the bias of pass 2 on the device, so pass 0 has to send 0.
    // Passes 1 and 2 then find 0 already there and send nothing.
    ASSERT_EQ(StateCalls("DEPTHBIAS").size(), 1u);
    EXPECT_TRUE(Has(StateCalls("DEPTHBIAS")[0], "value=0)"));
    EXPECT_EQ(context->device->m_state.renderStates[D3DRS_DEPTHBIAS], 0u);
}

TEST_F(Dx9DrawTest, TheFirstDrawAfterEveryResetSendsItsFogState) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    s_draw.materials[9].passes = {{}};
    ASSERT_EQ(Run(dx9test::Record(DDI_CMD_HAZE, DdiHaze::SIZE, {0xFF808080, Bits(1.0f), Bits(100.0f)})),
              (uint32_t)DDI_OK);
    // The haze command alone leaves the device's fog switch untouched; the draw that follows turns
    // it on.
    ASSERT_EQ(context->device->m_state.renderStates[D3DRS_FOGENABLE], 0u) << "a new device holds fog off";
    Batch fogged;
    fogged.State(9, 0).Geoset({.geoset = 1});
    EXPECT_EQ(Execute(fogged), (uint32_t)DDI_OK);
    EXPECT_EQ(context->device->m_state.renderStates[D3DRS_FOGENABLE], 1u);
    EXPECT_EQ(StateCalls("FOGENABLE").size(), 1u);
    PlatD3d9LogClear();
    EXPECT_EQ(Execute(fogged), (uint32_t)DDI_OK);
    EXPECT_TRUE(StateCalls("FOGENABLE").empty()) << "cached";

    // A reset: the device holds fog off again, and the next draw turns it on.
    EXPECT_EQ(Run(dx9test::Record(DDI_CMD_RESTORE, DDI_HEADER)), (uint32_t)DDI_OK);
    ASSERT_EQ(context->device->m_state.renderStates[D3DRS_FOGENABLE], 0u);
    // The haze is not set again, so it has to outlast the reset. If the remembered fog state
    // outlasted it too, it would still say on, the call would be skipped and the device would draw
    // without fog.
    EXPECT_EQ(Execute(fogged), (uint32_t)DDI_OK);
    EXPECT_EQ(context->device->m_state.renderStates[D3DRS_FOGENABLE], 1u);

    // The overlay's present resets the draw state while the device holds fog on: a
    // draw without fog turns it off.
    static int overlay;
    // Any address that is not null will do here; it makes the context count as having an overlay,
    // which Present then takes into account.
    context->perfHud = &overlay;
    context->perfHudVisible = 1;
    EXPECT_EQ(Present(), (uint32_t)DDI_OK);
    context->perfHud = nullptr;
    Batch clear;
    clear.State(9, 0).Geoset({.geoset = 1, .flags = 0x100});
    EXPECT_EQ(Execute(clear), (uint32_t)DDI_OK);
    // After this kind of reset the device still has fog on. A draw state that took fog to be off,
    // as it is on a new device, would see no change to send and leave it on.
    EXPECT_EQ(context->device->m_state.renderStates[D3DRS_FOGENABLE], 0u);
}

// ---- pixel constants of a binary pass -------------------------------------------------------

TEST_F(Dx9DrawTest, ABinaryPassFillsItsPixelRegistersByTheConstantTable) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    Light(context, 3, GR_LIGHT_DIRECTIONAL, 0.5f, 0.125f);
    // Direction y differs from the light's colour, so registers 1 and 2 cannot be mistaken for
    // each other.
    context->lights[3].position[1] = 0.25f;
    ASSERT_EQ(Run(dx9test::Record(DDI_CMD_HAZE, DdiHaze::SIZE, {0xFF336699, Bits(1.0f), Bits(100.0f)})),
              (uint32_t)DDI_OK);
    // Material constant 2 from the overrides, 1 from the device, 3 from nowhere.
    s_draw.deviceConstants = {0, 0, 0, 0, 7, 7, 7, 7};
    const DxConstOverride overrides[] = {{0, {9, 9, 9, 9}}, {2, {1, 2, 3, 4}}};
    // The list is read in pairs of a constant's number and the register it goes to: 6 to register
    // 0, 7 to 1, 15 to 2 and so on, with 55, 56 and 57 being material constants 1, 2 and 3. The
    // last pair names register 5 again, and the 7 from constant 1 must still stand there.
    s_draw.materials[9].passes = {{.pixelConstants = {6, 0, 7, 1, 15, 2, 48, 3, 50, 4, 55, 5, 56, 6, 57, 7, 20, 5}}};
    Batch batch;
    batch.State(9, 0x80000)
        .Geoset({.geoset = 1, .color = 0x80FF0000, .lights = 8, .overrides = overrides, .overrideCount = 2});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    // This points at the device's own registers, so the checks after the second batch read the new
    // values through the same pointer.
    const float(*ps)[4] = context->device->m_state.psConstants;
    EXPECT_EQ(ps[0][0], 0.125f) << "the light colour sum";
    EXPECT_EQ(ps[1][0], 0.5f) << "directional light 0's diffuse";
    EXPECT_EQ(ps[2][1], 0.25f) << "directional light 0's direction";
    EXPECT_EQ(ps[2][3], 0.0f);
    EXPECT_EQ(ps[3][0], 1.0f) << "draw colour red";
    // The colour is packed as alpha, red, green, blue: 0x80 is alpha 128 / 255, about 0.502, and
    // 0xFF is red 1. Such fractions are not exact in a float, hence the tolerance.
    EXPECT_NEAR(ps[3][3], 128 / 255.0f, 1e-6);
    EXPECT_NEAR(ps[4][2], 0x99 / 255.0f, 1e-6) << "haze colour blue";
    EXPECT_EQ(ps[5][0], 7.0f) << "material constant 1 from the device";
    EXPECT_EQ(ps[6][2], 3.0f) << "material constant 2 from the overrides";
    EXPECT_EQ(ps[7][0], 0.0f) << "material constant 3 from nowhere";

    // Again with draw flag 0x1000: the directional registers go to zero, and only
    // registers that change are sent.
    PlatD3d9LogClear();
    Batch ignored;
    ignored.State(9, 0x80000)
        .Geoset({.geoset = 1,
                 .flags = 0x1000,
                 .color = 0x80FF0000,
                 .lights = 8,
                 .overrides = overrides,
                 .overrideCount = 2});
    EXPECT_EQ(Execute(ignored), (uint32_t)DDI_OK);
    EXPECT_EQ(ps[1][0], 0.0f);
    EXPECT_EQ(ps[2][1], 0.0f);
    const std::vector<std::string> sent = Calls("SetPixelShaderConstantF");
    // Only the light's diffuse and direction registers changed. Register 0 is not among the calls,
    // so the light's ambient still counts when directional lights are ignored.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(Has(sent[0], "start=1"));
    EXPECT_TRUE(Has(sent[1], "start=2"));
}

// ---- time ------------------------------------------------------------------------------------

uint64_t s_fileTime;
// These four functions make up a clock that stands still. Tick and counter stay at 0 and only the
// file time carries a value, so a right answer in the test can have come from nowhere else.
uint32_t ClockTick() {
    return 0;
}
uint64_t ClockFileTime() {
    return s_fileTime;
}
bool ClockCounter(uint64_t* counter) {
    *counter = 0;
    return true;
}
bool ClockFrequency(uint64_t* perSec) {
    *perSec = 1000;
    return true;
}

TEST_F(Dx9DrawTest, TheShaderTimeIsTheInjectedClocksTimeWithinEightHours) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    static const ExeClockSource kClock = {ClockTick, ClockFileTime, ClockCounter, ClockFrequency};
    ExeTimeSetClockSource(&kClock);
    s_core.geosets[1] = TriangleGeoset(1);
    Map(SHADER_CONST_TIME, 9);
    s_draw.materials[9].passes = {{}};
    // Three days, eight hours and 12.5 seconds: only the 12.5 seconds are left.
    s_fileTime = 130000000000000000ull - 130000000000000000ull % 288000000000ull + 3 * 288000000000ull + 125000000ull;
    Batch batch;
    batch.State(9, 0).Geoset({.geoset = 1});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    // The clock source is global, so it is taken out before the results are checked; left in
    // place, it would freeze the time for the tests that follow.
    ExeTimeSetClockSource(nullptr);
    const float* time = VsConstant(context, 9);
    EXPECT_EQ(time[0], 12.5f);
    EXPECT_EQ(time[3], 12.5f);
}

// ---- loss and driver errors ------------------------------------------------------------------

TEST_F(Dx9DrawTest, ALostDeviceDrawsNothingAndADriverErrorStopsTheBatch) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.geosets[1] = TriangleGeoset(1);
    s_draw.materials[9].passes = {{}};
    Batch batch;
    batch.State(9, 0);
    for (int i = 0; i < 5; ++i)
        batch.Geoset({.geoset = 1, .color = (uint32_t)i});

    PlatD3d9LoseDevice(context->device);
    context->devLost = 1;
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_DEVICE_LOST);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    PlatD3d9GiveDeviceBack(context->device);

    std::vector<uint32_t> messages;
    // The hook is a plain function pointer, so the lambda can capture nothing. It reaches the
    // local vector through this static pointer, which must be set before the hook can run.
    static std::vector<uint32_t>* s_messages;
    s_messages = &messages;
    g_dxDeviceHooks.inputMessage = [](uint32_t, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message >= 0x8000)
            s_messages->push_back(message);
        return 0;
    };
    PlatD3d9LogClear();
    PlatD3d9FailCall("DrawIndexedPrimitive", 3, D3DERR_DRIVERINTERNALERROR, false);
    // The context is still marked lost at this point, so the batch first resets the device, which
    // posts 0x8001, and then draws. The third draw is made and fails; the fourth and fifth are not
    // tried.
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_NEEDS_RESTORE);
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 3u);
    EXPECT_EQ(context->needsRestore, 1u);
    EXPECT_EQ(messages, std::vector<uint32_t>{0x8001}) << "only the reset of the lost device so far";
    // The batch only noted that a restore is due. Present carries it out, posts 0x8000 and clears
    // the mark.
    EXPECT_EQ(Present(), (uint32_t)DDI_OK);
    EXPECT_EQ(messages, (std::vector<uint32_t>{0x8001, 0x8000}));
    EXPECT_EQ(context->needsRestore, 0u);
}

// ---- matrices --------------------------------------------------------------------------------

TEST(Dx9Matrix, InverseTimesTheMatrixIsTheIdentityMirrorsIncluded) {
    // The determinants are 24, -1, 0.1 and -83. An inverse that took a negative or a small
    // determinant for a singular matrix would fail on these.
    const float cases[][4][4] = {
        {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}},
        {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}},                       // a mirror: determinant -1
        {{0.8f, 0.6f, 0, 0}, {-0.6f, 0.8f, 0, 0}, {0, 0, 1.0f, 1.0f}, {0, 0, -0.1f, 0}}, // rotation x projection
        {{1, 2, 3, 4}, {0, 1, 5, 6}, {2, 0, 1, 7}, {3, 1, 0, 1}},
    };
    for (const auto& m : cases) {
        float inv[4][4];
        // Matrix4Invert overwrites its argument, so it works on a copy and the original stays for
        // the product.
        memcpy(inv, m, sizeof(inv));
        Matrix4Invert(inv);
        float product[4][4];
        Matrix4Multiply(product, m, inv);
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j)
                EXPECT_NEAR(product[i][j], i == j ? 1.0f : 0.0f, 1e-5) << i << "," << j;
    }
    // The second row is twice the first, so the determinant is 0 and there is no inverse. The
    // result is defined as all zeros, which keeps infinities and NaNs out of later products.
    float singular[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Matrix4Invert(singular);
    for (const auto& row : singular)
        for (float v : row)
            EXPECT_EQ(v, 0.0f);
}

TEST(Dx9Matrix, ProductsAreRowVectorProductsAndTransposeSwapsInPlace) {
    const float a[4][4] = {{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 0, 1}};
    const float b[4][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    float out[4][4];
    // Row i of the result is row i of a applied to b. Row 0 is 1 times b's row 0 plus 2 times its
    // row 1, which gives 2, 1, 0, 0; row 3 is 3 times row 0 plus row 3, which gives 0, 3, 0, 1.
    // With the operands swapped, out[0][0] would be 0.
    Matrix4Multiply(out, a, b);
    EXPECT_EQ(out[0][0], 2.0f);
    EXPECT_EQ(out[0][1], 1.0f);
    EXPECT_EQ(out[3][1], 3.0f);
    EXPECT_EQ(out[2][2], 2.0f);
    float same[4][4];
    memcpy(same, a, sizeof(same));
    // Writing straight into the output would spoil this case: element [0][0] becomes 2 and is then
    // needed, as the old 1, for element [0][1].
    Matrix4Multiply(same, same, b);
    EXPECT_EQ(memcmp(same, out, sizeof(out)), 0) << "the output may be an input";
    Matrix4Transpose(same);
    // The 3 that stood at [3][1] has moved across the diagonal to a place that held 0 before.
    EXPECT_EQ(same[1][3], 3.0f);
    EXPECT_EQ(same[1][0], out[0][1]);
    EXPECT_EQ(same[0][1], out[1][0]);
}

} // namespace

} // namespace Dx9DrawTestLocal
