// A prop's model, made from model files the model writer wrote: the texture callback wins
// over the colour at creation, a model without blit slots 1 and 2 gets neither; the colour
// table reuses equal colours and a colour set again is not applied again; the scale is set
// only when it is not exactly 1; the partition radius becomes the file's radius times the
// scale once the first model of the file exists; the display modes' effects and the
// material mode's reset when mode 5 is left; global and scripted props are seen at every
// distance; the stored sequence plays on a model made later.
#include "Tests/Engine/Map/Props/PropsTestSupport.h"

#include "Engine/Model/Model.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <limits>
#include <string>
#include <vector>

namespace PropsModelTestLocal {

const float kRect[4] = {-6144, -6144, 6144, 6144};

std::vector<std::string> s_trace;
uint32_t s_callbackFlag = 99;

// The test model with its layers' textures in blit slot `slot` (6: no blit slot), and a
// bound cylinder of the radius (negative: none written).
MdlDesc PropDesc(uint8_t slot, float radius) {
    MdlDesc d = MdlTestDesc();
    for (MdlDescLayeredMtl& m : d.geometry.layered)
        for (MdlDescLayer& layer : m.layers)
            layer.blit = slot < MODEL_NUM_TEX_BLITIDS ? (uint8_t)(slot + 1) : 0; // the file's code: slot + 1
    d.geometry.header.blitSlotFlag = 1;
    if (radius >= 0)
        d.skeleton.cylinders = {MdlCylinder{0, radius, 160, 0}};
    return d;
}

class PropsModelTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        s_trace.clear();
        PropsSeamSetTrace([](const char* call) { s_trace.push_back(call); });
        m_props = PropsCreate(kRect);
        ImgFileBytes texels;
        for (unsigned i = 0; i < 16 * 16; ++i)
            for (uint8_t byte : {0x40, 0x80, 0xC0, 0xFF})
                texels.push_back(byte);
        const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), texels);
        Loose("stone.dds", std::string(dds.begin(), dds.end()));
        m_slot2 = Loose("slot2.mdl", PropDesc(2, 300));
        m_slot1 = Loose("slot1.mdl", PropDesc(1, 300));
        m_none = Loose("none.mdl", PropDesc(6, 300));
        m_unbound = Loose("unbound.mdl", PropDesc(6, 0));
    }
    void TearDown() override {
        PropsDestroy(m_props);
        PropsSeamSetTrace(nullptr);
        MdlApiFixture::TearDown();
    }
    IProps::Prop* Add(const std::u16string& file, const PropRecordDesc& desc) {
        return PropsTestAdd(m_props, file.c_str(), desc);
    }
    // The trace lines since the last call that start with one of the prefixes.
    std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& line : s_trace)
            for (const char* prefix : prefixes)
                if (line.rfind(prefix, 0) == 0)
                    out.push_back(line);
        s_trace.clear();
        return out;
    }

    Props* m_props = nullptr;
    std::u16string m_slot2, m_slot1, m_none, m_unbound;
};

TEST_F(PropsModelTest, TheCallbackWinsOverTheColourAndSlotTwoOverSlotOne) {
    const float color[5] = {0.25f, 1, 0, 1, 1};
    const MapPropTextureProc callback = [](HGrTexture texture, uint32_t, uint32_t flag) {
        EXPECT_TRUE(texture);
        s_callbackFlag = flag;
    };
    struct Case {
        const char* what;
        const std::u16string* file;
        bool function, colour;
        std::vector<std::string> adjustments;
        uint32_t callbackFlag; // 99: not called
    } cases[] = {
        {"slot 2, callback and colour", &m_slot2, true, true, {"callback(slot 2, 0xab)"}, 1},
        {"slot 1, callback", &m_slot1, true, false, {"callback(slot 1, 0xab)"}, 0},
        {"slot 1, colour", &m_slot1, false, true, {"GrTextureAdjustColor(slot 1: 0.25, 1, 0, 1, 1)"}, 99},
        {"neither slot, callback and colour", &m_none, true, true, {}, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IProps::Prop* prop = Add(*c.file, PropRecordDesc{});
        if (c.function)
            PropsSetTextureFunction(m_props, prop->index, 0xAB, callback);
        if (c.colour)
            PropsSetColor(m_props, prop->index, color);
        s_trace.clear();
        s_callbackFlag = 99;
        PropsCreatePropModel(m_props, prop);
        ASSERT_TRUE(prop->model);
        EXPECT_EQ(Lines({"callback", "GrTextureAdjustColor"}), c.adjustments);
        EXPECT_EQ(s_callbackFlag, c.callbackFlag);
    }
    // A later colour that changes the index is applied; the same colour again is not.
    IProps::Prop* first = m_props->propArray[0];
    const float other[5] = {0.5f, 1, 0, 1, 1};
    PropsSetColor(m_props, 0, other);
    EXPECT_EQ(Lines({"callback", "GrTextureAdjustColor"}),
              std::vector<std::string>{"GrTextureAdjustColor(slot 2: 0.5, 1, 0, 1, 1)"});
    PropsSetColor(m_props, 0, other);
    EXPECT_TRUE(Lines({"callback", "GrTextureAdjustColor"}).empty());
    // Equal floats reuse the entry; a callback is applied again even when unchanged.
    const unsigned entries = m_props->colors.Count();
    PropsSetColor(m_props, 1, other);
    EXPECT_EQ(m_props->propArray[1]->colorIndex, first->colorIndex);
    EXPECT_EQ(m_props->colors.Count(), entries);
    PropsSetTextureFunction(m_props, 0, 0xAB, callback);
    EXPECT_EQ(Lines({"callback"}), std::vector<std::string>{"callback(slot 2, 0xab)"});
}

TEST_F(PropsModelTest, TheScaleIsSetOnlyWhenItIsNotExactlyOne) {
    const struct {
        float scale;
        std::vector<std::string> calls;
    } cases[] = {{1.0f, {}}, {2.0f, {"ModelSetScale(2)"}}, {0.999f, {"ModelSetScale(0.999)"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        IProps::Prop* prop = Add(m_none, PropsTestAt(0, 0, 0, 0, c.scale));
        s_trace.clear();
        PropsCreatePropModel(m_props, prop);
        EXPECT_EQ(Lines({"ModelSetScale"}), c.calls);
        EXPECT_EQ(ModelGetScale(prop->model), c.scale);
    }
}

// Props stand 300 units left of a cell edge, so a radius above 300 spans two columns.
TEST_F(PropsModelTest, TheFilesRadiusTimesTheScaleReplaces200OnceAModelOfTheFileExists) {
    auto columns = [](const IProps::Prop* p) { return (unsigned)(p->partition.rect[2] - p->partition.rect[0]); };
    IProps::Prop* before = Add(m_slot2, PropsTestAt(-300, 0, 0, 0, 2));
    EXPECT_EQ(columns(before), 1u) << "200 while the file's radius is unknown";
    PropsCreatePropModel(m_props, before);
    EXPECT_EQ(Lines({"PartitionUpdateCircle"}), std::vector<std::string>{"PartitionUpdateCircle(600)"});
    EXPECT_EQ(columns(before), 2u);
    IProps::Prop* after = Add(m_slot2, PropsTestAt(-300, 0, 0, 0, 1.5f));
    EXPECT_EQ(columns(after), 2u) << "placed with 300 x 1.5 at once";

    IProps::Prop* global = Add(m_slot2, PropsTestAt(-300, 0, PROP_FLAG_GLOBAL));
    PropsCreatePropModel(m_props, global);
    EXPECT_TRUE(Lines({"PartitionUpdateCircle"}).empty());
    EXPECT_FALSE(global->partition.tags.Head()) << "a global prop stays out of the partition";

    IProps::Prop* unbound = Add(m_unbound, PropsTestAt(-300, 0));
    PropsCreatePropModel(m_props, unbound);
    EXPECT_TRUE(Lines({"PartitionUpdateCircle"}).empty()) << "a file without a radius keeps the prop's place";
    EXPECT_EQ(columns(unbound), 1u);
}

TEST_F(PropsModelTest, DisplayModesCycleWithTheirEffectsAndLeaveModeFiveByTheMaterialMode) {
    for (uint8_t flags : {0x00, 0x01, 0x80, 0x81})
        PropsCreatePropModel(m_props, Add(m_none, PropsTestAt(0, 0, flags)));
    EXPECT_EQ(Lines({"ModelSetEffect", "ModelSetDebugView"}), std::vector<std::string>(4, "ModelSetEffect(0)"))
        << "made in mode 6";
    auto effects = [](std::initializer_list<unsigned> values, const char* before = nullptr) {
        std::vector<std::string> out;
        for (unsigned v : values) {
            if (before)
                out.push_back(before);
            out.push_back("ModelSetEffect(" + std::to_string(v) + ")");
        }
        return out;
    };
    const struct {
        uint32_t mode;
        std::vector<std::string> calls; // per prop: flags 0, 0x01, 0x80, 0x81
    } steps[] = {
        {0, effects({2, 0, 2, 0})},
        {1, effects({1, 1, 0, 0})},
        {2, effects({3, 0, 0, 0})},
        {3, effects({9, 9, 9, 9})},
        {4, effects({10, 10, 10, 10})},
        {5, effects({0, 0, 0, 0}, "ModelSetDebugView(2)")},
        {6, effects({0, 0, 0, 0}, "ModelSetDebugView(0)")},
        {0, effects({2, 0, 2, 0})},
    };
    for (const auto& step : steps) {
        PropsCycleVisMode(m_props);
        EXPECT_EQ(m_props->visMode, step.mode);
        EXPECT_EQ(Lines({"ModelSetEffect", "ModelSetDebugView"}), step.calls) << "mode " << step.mode;
    }
    // A model made while in mode 5 takes its material mode, without a reset before.
    for (int i = 0; i < 5; ++i)
        PropsCycleVisMode(m_props);
    ASSERT_EQ(m_props->visMode, 5u);
    s_trace.clear();
    PropsCreatePropModel(m_props, Add(m_none, PropsTestAt(0, 0)));
    EXPECT_EQ(Lines({"ModelSetEffect", "ModelSetDebugView"}),
              (std::vector<std::string>{"ModelSetDebugView(2)", "ModelSetEffect(0)"}));
}

TEST_F(PropsModelTest, GlobalAndScriptedPropsAreSeenAtEveryDistance) {
    const struct {
        uint8_t flags;
        bool infinite;
    } cases[] = {{0, false}, {PROP_FLAG_GLOBAL, true}, {PROP_FLAG_SCRIPTED, true}, {PROP_FLAG_BUILD40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        PropsCreatePropModel(m_props, Add(m_none, PropsTestAt(0, 0, c.flags)));
        const std::vector<std::string> lines = Lines({"ModelSetDrawDistance", "ModelCreate"});
        EXPECT_EQ(lines.front(), c.flags & PROP_FLAG_BUILD40 ? "ModelCreate(0x40)" : "ModelCreate(0x0)");
        EXPECT_EQ(lines.size() == 2 && lines[1] == "ModelSetDrawDistance(inf)", c.infinite);
    }
    // The model layer's side: beyond its draw distance a model is stepped but not drawn.
    HModel model = Create(m_none, MODEL_FLAG_MATERIALS_AT_ONCE);
    ModelSetPosition(model, MathVec3{1000, 0, 0}, MathVec3{0, 1, 0}, MathVec3{0, 0, -1});
    ModelViewSet(0, 0, 0, 1, 0, 0);
    const struct {
        float distance;
        bool drawn;
    } reaches[] = {{0, true}, {100, false}, {2000, true}, {std::numeric_limits<float>::infinity(), true}};
    for (const auto& r : reaches) {
        SCOPED_TRACE(r.distance);
        ModelSetDrawDistance(model, r.distance);
        TArray<HGrModel> queue;
        ModelAnimate(model, 0.01f, &queue, 0);
        EXPECT_EQ(queue.Count() > 0, r.drawn);
    }
}

TEST_F(PropsModelTest, TheStoredSequencePlaysOnAModelMadeLater) {
    IProps::Prop* prop = Add(m_none, PropsTestAt(0, 0));
    PropsPlaySequence(m_props, 0, 10, 0x4);
    EXPECT_FALSE(prop->model);
    ModelSeams()->lastSequenceId = 0;
    PropsCreatePropModel(m_props, prop);
    EXPECT_EQ(ModelSeams()->lastSequenceId, 10u);
    EXPECT_EQ(ModelSeams()->lastPlayFlags, 0x4u);
    EXPECT_EQ(PropsGetModelName(m_props, 0), m_none) << "named once it has a model";
    HModel model = PropsGetModel(m_props, 0);
    EXPECT_EQ(HandleGetObject(model, MODEL_HANDLE_KEY), HandleGetObject(prop->model, MODEL_HANDLE_KEY))
        << "a new reference to the same model";
    HandleClose(model);
}

// Indexes come from our own callers (the map resolves ids first): past the props is a fault.
TEST_F(PropsModelTest, AnIndexPastThePropsAsserts) {
    Add(m_none, PropsTestAt(0, 0));
    const float color[5] = {1, 1, 1, 1, 1};
    EXPECT_ASSERT_DEATH(PropsSetColor(m_props, 1, color), "index < m_count");
    EXPECT_ASSERT_DEATH(PropsGetModelName(m_props, 5), "propIndex < props->propArray.Count()");
    float altitude = 5;
    const float point[3] = {0, 0, 0};
    EXPECT_EQ(PropsQueryAltitude(m_props, 9, 0, point, 0, &altitude), 0) << "the path data's index: no answer";
    EXPECT_EQ(altitude, 0.0f);
}

} // namespace PropsModelTestLocal
