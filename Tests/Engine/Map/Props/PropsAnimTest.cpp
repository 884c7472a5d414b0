// The props' animation passes, occlusion fade and ray tests on props whose models the model
// writer made: a wall of 300 units between camera and focus fades after 1.5 s to 0.2 within
// 0.4 s and, once the view is clear, comes back 0.5 s later within 0.25 s (the elapsed time
// is the injected clock); two passes in one tick animate once and fade twice; a paused map
// fades nothing and brings faded props back; a prop of top 36 or of a file with flag 0x40
// never fades; the jitter restarts at tick mod 7; a view vector far from unit length is
// logged and the frame goes on as a clear view; the ray tests' edges (short rays, strict
// heights, props not drawn this pass, the nearest layer).
#include "Tests/Engine/Map/Props/PropsTestSupport.h"

#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Support/LogCapture.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

namespace PropsAnimTestLocal {

const float kRect[4] = {-6144, -6144, 6144, 6144};
std::vector<std::string> s_trace;

// A wall in the plane x = 0, 200 wide and `height` tall, seen from both sides, with its bound
// cylinder (radius 120) and a collision floor of half side 50 at z = -floorHeight.
MdlDesc WallDesc(float height, uint32_t classFlags = 0, float floorHeight = 0) {
    MdlDesc d = MdlTestDesc();
    d.geometry.header.classFlags = classFlags;
    d.geometry.geosets = {MdlTestGeoset({{{0, -100, 0}}, {{0, 100, 0}}, {{0, 100, -height}}, {{0, -100, -height}}},
                                        {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}, 0)};
    d.geometry.collisionMeshes = {MdlTestFloor(50, -floorHeight)};
    d.skeleton.cylinders = {MdlCylinder{0, 120, height, 0}};
    return d;
}

class PropsAnimTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        ModelSetNoTextureWait(1);
        s_trace.clear();
        PropsSeamSetTrace([](const char* call) { s_trace.push_back(call); });
        m_props = PropsCreate(kRect);
        ImgFileBytes texels;
        for (unsigned i = 0; i < 16 * 16; ++i)
            for (uint8_t byte : {0x40, 0x80, 0xC0, 0xFF})
                texels.push_back(byte);
        const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), texels);
        Loose("stone.dds", std::string(dds.begin(), dds.end()));
        m_wall = Loose("wall.mdl", WallDesc(300));
        m_low = Loose("low.mdl", WallDesc(36));
        m_exempt = Loose("exempt.mdl", WallDesc(300, 0x40));
        m_deck = Loose("deck.mdl", WallDesc(300, 0, 200));
    }
    void TearDown() override {
        PropsDestroy(m_props);
        PropsSeamSetTrace(nullptr);
        ModelSetNoTextureWait(0);
        MdlApiFixture::TearDown();
    }
    IProps::Prop* Add(const std::u16string& file, float x, float y) {
        IProps::Prop* prop = PropsTestAdd(m_props, file.c_str(), PropsTestAt(x, y));
        ArrayAdd(&m_props->visibleList, prop);
        return prop;
    }
    // The frame's view: from the camera at x = -500 towards a focus at x = 500, along y.
    void View(float y) {
        const float camera[3] = {-500, y, -150}, focus[3] = {500, y, -150};
        const float d[3] = {focus[0] - camera[0], 0, 0};
        m_props->dist = d[0];
        for (unsigned i = 0; i < 3; ++i) {
            m_props->camera[i] = camera[i];
            m_props->toFocus[i] = d[i];
            m_props->unit[i] = d[i] / d[0];
        }
    }
    void Pass(float elapsed) {
        TArray<HGrModel> models(8);
        PropsRender(m_props, 0, elapsed, ++m_tick, &models, nullptr);
    }
    // Passes that step nothing until the props' models are drawn (they load in the
    // background), so the fade starts from a drawn wall.
    void Drawn() {
        for (unsigned i = 0; i < 2000; ++i) {
            Pass(0.0f);
            bool all = true;
            for (const IProps::Prop* prop : m_props->visibleList)
                all &= prop->grCount != 0;
            if (all)
                return;
            GrTextureEndFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the props' models were never drawn";
    }
    // Main passes of dt seconds, each in its own tick, for the seconds given.
    void Run(float seconds, float dt) {
        for (float t = 0; t + dt / 2 < seconds; t += dt)
            Pass(dt);
    }
    std::vector<std::string> Lines(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& line : s_trace)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        s_trace.clear();
        return out;
    }

    Props* m_props = nullptr;
    uint32_t m_tick = 100;
    std::u16string m_wall, m_low, m_exempt, m_deck;
};

TEST_F(PropsAnimTest, AnOccludingWallFadesAfterItsDelayAndComesBackOnceTheViewClears) {
    IProps::Prop* wall = Add(m_wall, 0, 0);
    View(0);
    Drawn();
    const float dt = 1.0f / 64; // exact steps: the delays end on a step
    struct Step {
        const char* what;
        float viewY;   // 0: the wall stands in the view; 500: clear
        float seconds; // run this long, then
        float opacity, tolerance;
    } steps[] = {
        {"opaque through the delay", 0, 1.5f, 1.0f, 0},
        {"fading at 2 a second", 0, 0.2f, 0.6f, 0.04f},
        {"at 0.2 within 0.4 s", 0, 0.2f + dt, 0.2f, 0},
        {"held at 0.2", 0, 1.0f, 0.2f, 0},
        {"waits 0.5 s of clear view", 500, 0.5f, 0.2f, 0},
        {"back within 0.25 s", 500, 0.25f, 1.0f, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        View(s.viewY);
        Run(s.seconds, dt);
        EXPECT_NEAR(wall->opacity, s.opacity, s.tolerance);
    }
    EXPECT_EQ(wall->fadeDelay, 1.5f) << "full opacity sets the delay again";
    // The model was told each new level, from 255 down to 51 and back.
    const std::vector<std::string> levels = Lines("ModelSetAlpha");
    ASSERT_FALSE(levels.empty());
    EXPECT_NE(std::find(levels.begin(), levels.end(), "ModelSetAlpha(0, 51)"), levels.end());
    EXPECT_EQ(levels.back(), "ModelSetAlpha(0, 255)");
    EXPECT_EQ(((CModel*)HandleGetObject(wall->model, MODEL_HANDLE_KEY))->m_targetAlpha, 255);
}

TEST_F(PropsAnimTest, TwoPassesInOneTickAnimateOnceAndFadeTwice) {
    IProps::Prop* wall = Add(m_wall, 0, 0);
    View(0);
    TArray<HGrModel> models(8);
    Drawn();
    Lines("");
    PropsRender(m_props, 0, 0.25f, 7, &models, nullptr);
    PropsRender(m_props, 0, 0.25f, 7, &models, nullptr);
    EXPECT_EQ(Lines("ModelAnimate"), (std::vector<std::string>{"ModelAnimate(0, 0.25, 0)", "ModelAnimate(0, 0, 0)"}));
    EXPECT_FLOAT_EQ(wall->fadeDelay, 1.0f);
    // The reflection pass steps by the plain elapsed time, and not again in the same tick.
    ArrayAdd(&m_props->reflectList, wall);
    PropsRender(m_props, 1, 0.25f, 8, &models, nullptr);
    PropsRender(m_props, 1, 0.25f, 8, &models, nullptr);
    EXPECT_EQ(Lines("ModelAnimate"), (std::vector<std::string>{"ModelAnimate(0, 0.25, 2)", "ModelAnimate(0, 0, 2)"}));
    EXPECT_FLOAT_EQ(wall->fadeDelay, 1.0f) << "no fade step in the reflection";
}

TEST_F(PropsAnimTest, TheJitterRestartsAtTheTickModSevenAndAdvancesForEveryProp) {
    for (unsigned i = 0; i < 3; ++i)
        Add(m_wall, 2000.0f + 300.0f * (float)i, 2000);
    View(0);
    TArray<HGrModel> models(8);
    const struct {
        uint32_t tick;
        std::vector<std::string> animated;
    } cases[] = {
        {14, {"ModelAnimate(0, 0.5, 0)", "ModelAnimate(1, 0.52, 0)", "ModelAnimate(2, 0.505, 0)"}},
        {19, {"ModelAnimate(0, 0.53, 0)", "ModelAnimate(1, 0.515, 0)", "ModelAnimate(2, 0.5, 0)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        Lines("");
        PropsRender(m_props, 0, 0.5f, c.tick, &models, nullptr);
        EXPECT_EQ(Lines("ModelAnimate"), c.animated);
    }
}

TEST_F(PropsAnimTest, APausedMapFadesNothingAndFadedPropsReturn) {
    IProps::Prop* wall = Add(m_wall, 0, 0);
    View(0);
    Drawn();
    Run(2.0f, 0.125f);
    ASSERT_EQ(wall->opacity, 0.2f);
    PropsSetFadeEnabled(m_props, 0);
    Run(1.0f, 0.125f);
    EXPECT_EQ(wall->opacity, 1.0f) << "the wall still stands in the view";
    IProps::Prop* later = Add(m_wall, 0, 0);
    Run(3.0f, 0.125f);
    EXPECT_EQ(later->opacity, 1.0f);
    EXPECT_EQ(later->fadeDelay, 1.5f);
}

TEST_F(PropsAnimTest, LowPropsAndExemptFilesNeverFade) {
    IProps::Prop* low = Add(m_low, 0, 0);
    IProps::Prop* exempt = Add(m_exempt, 0, 0);
    IProps::Prop* tall = Add(m_wall, 0, 0);
    View(0);
    Drawn();
    Run(3.0f, 0.125f);
    EXPECT_EQ(low->opacity, 1.0f) << "top 36 is no occluder";
    EXPECT_EQ(exempt->opacity, 1.0f) << "the file's flag 0x40";
    EXPECT_EQ(tall->opacity, 0.2f);
}

TEST_F(PropsAnimTest, ABadViewVectorIsLoggedAndTheStepGoesOn) {
    IProps::Prop* wall = Add(m_wall, 0, 0);
    View(0);
    Drawn();
    m_props->unit[0] = 2.0f;
    LogCapture log;
    Pass(0.5f);
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("Props: uVec=(2,0,0) pos=(-500,0,-150) dist=1000") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(wall->opacity, 1.0f) << "the step went on, the view counted as clear";
    EXPECT_EQ(wall->fadeDelay, 1.5f);
}

TEST_F(PropsAnimTest, TheBoundingCylinderDecidesByStrictHeights) {
    // Cylinder radius 120, from z = 0 up to z = -300, read from the first model of the file.
    PropsCreatePropModel(m_props, Add(m_wall, 0, 0));
    const struct {
        const char* what;
        float origin[3];
        float direction[3];
        float dist;
        int hit;
        float entry;
    } cases[] = {
        {"level through the middle", {-500, 0, -150}, {1, 0, 0}, 1000, 1, 380},
        {"above the top", {-500, 0, -301}, {1, 0, 0}, 1000, 0, 0},
        {"exactly at the top", {-500, 0, -300}, {1, 0, 0}, 1000, 0, 0},
        {"below the bottom", {-500, 0, 1}, {1, 0, 0}, 1000, 0, 0},
        {"in above the top, out through the side", {-500, 0, -350}, {0.995037f, 0, 0.0995037f}, 1000, 1, 380},
        {"short of the cylinder", {-500, 0, -150}, {1, 0, 0}, 300, 0, 0},
        {"shorter than 0.1 inside it", {0, 0, -150}, {1, 0, 0}, 0.09f, 0, 0},
        {"beside it", {-500, 200, -150}, {1, 0, 0}, 1000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float dist = c.dist;
        EXPECT_EQ(PropsIntersectBounds(m_props, 0, c.origin, c.direction, &dist), c.hit);
        EXPECT_NEAR(dist, c.hit ? c.entry : c.dist, 0.01f);
    }
}

TEST_F(PropsAnimTest, TheModelTestAnswersOnlyForPropsDrawnInThisPass) {
    IProps::Prop* wall = Add(m_wall, 0, 0);
    const float origin[3] = {-500, 0, -150}, direction[3] = {1, 0, 0};
    float dist = 1000;
    EXPECT_EQ(PropsIntersectModel(m_props, 0, origin, direction, &dist), 0) << "never drawn";
    View(500);
    Drawn();
    dist = 1000;
    EXPECT_NE(PropsIntersectModel(m_props, 0, origin, direction, &dist), 0);
    EXPECT_NEAR(dist, 500, 0.01f);
    // The next pass no longer draws it: its graphics models are not this frame's.
    ArraySetCount(&m_props->visibleList, 0);
    Pass(0.1f);
    dist = 1000;
    EXPECT_EQ(PropsIntersectModel(m_props, 0, origin, direction, &dist), 0);
    EXPECT_EQ(dist, 1000);
    (void)wall;
}

TEST_F(PropsAnimTest, TheVisibleLayersReportTheNearestHit) {
    // Two decks under a vertical ray from above: the higher one (smaller z) is nearer,
    // whichever comes first in the list.
    for (bool higherFirst : {true, false}) {
        SCOPED_TRACE(higherFirst);
        Props* props = PropsCreate(kRect);
        std::swap(props, m_props);
        IProps::Prop* a = Add(higherFirst ? m_deck : m_wall, 0, 0);
        IProps::Prop* b = Add(higherFirst ? m_wall : m_deck, 0, 0);
        for (IProps::Prop* p : {a, b})
            PropsCreatePropModel(m_props, p);
        const float origin[3] = {10, 10, -1000}, down[3] = {0, 0, 1};
        float dist = 5000;
        uint32_t index = 99, layer = 99;
        EXPECT_EQ(PropsIntersectVisible(m_props, origin, down, &dist, &index, &layer), 1);
        EXPECT_EQ(index, higherFirst ? 0u : 1u);
        EXPECT_EQ(layer, 1u);
        EXPECT_NEAR(dist, 800, 0.01f);
        const float up[3] = {0, 0, -1};
        dist = 5000;
        EXPECT_EQ(PropsIntersectVisible(m_props, origin, up, &dist, &index, &layer), 0);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(layer, 0u);
        std::swap(props, m_props);
        PropsDestroy(props);
    }
}

} // namespace PropsAnimTestLocal
