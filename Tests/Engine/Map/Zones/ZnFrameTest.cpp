// The zone map's frames on the reference rasteriser: the fades of props with the frame's
// time step as the clock (view blocking with its timers, the inactive zone set, the draw
// distance), the clusters' distance fade, and eight frames of the meadow along a camera
// path whose pictures, whose records of a fixed chunk and whose placement list for the
// path builder equal golden files. QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the
// goldens again on a developer's machine.
#include "Tests/Engine/Map/Zones/ZnFrameWorld.h"

#include "Tests/Support/GoldenFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ZnFrameTestLocal {

using namespace IZones;
using namespace znframe;

constexpr const char* kGolden = "Tests/Engine/Map/Zones/Golden/";

Prop* FindProp(ZoneSet* set, unsigned level, float x, float y) {
    for (Prop* p : set->m_map.m_visibleProps[0])
        if (p->mipLevel == level && p->position[0] == x && p->position[1] == y)
            return p;
    return nullptr;
}

class ZnFrameTest : public ZnFrameFixture {
protected:
    // Looks along +y at the height of a bush's middle, from `back` units before it to
    // `ahead` units past it, shifted sideways by `side`.
    void LookAcross(const Prop& bush, float back, float ahead, float side) {
        const float eye[3] = {bush.position[0], bush.position[1] - back, bush.position[2] - 40};
        const float target[3] = {bush.position[0] + side, bush.position[1] + ahead, bush.position[2] - 40};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        const float up[3] = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        // A frame that moves the eye keeps the old target; the next, with the eye still,
        // takes the new one.
        ZnUpdate(m_set, eye, target);
        ZnUpdate(m_set, eye, target);
        const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ModelViewSet(eye[0], eye[1], eye[2], d[0] / n, d[1] / n, d[2] / n);
    }
    // A bush in the middle of the map's first zone, held and visible.
    Prop Bush() {
        const float eye[3] = {-3000, -3000, -800}, target[3] = {-3000, -2000, -200};
        ZnUpdate(m_set, eye, target);
        for (Prop* p : m_set->m_map.m_visibleProps[0])
            if (p->mipLevel == 2 && std::fabs(p->position[0] + 3000) < 800 && std::fabs(p->position[1] + 3000) < 800)
                return *p;
        ADD_FAILURE() << "no bush near (-3000, -3000)";
        return Prop{};
    }
    float Render(float x, float y, unsigned frame) {
        TArray<HGrModel> models(16);
        ZnRender(m_set, 0, 0.125f, 1.0f, frame, &models);
        const Prop* p = FindProp(m_set, 2, x, y);
        EXPECT_TRUE(p);
        return p ? p->opacity : -1;
    }
};

TEST_F(ZnFrameTest, ABlockingPropFadesAfterItsTimerAndReturnsWhenClear) {
    ASSERT_TRUE(OpenDevice());
    MakeMeadow();
    const Prop bush = Bush();
    ASSERT_EQ(bush.mipLevel, 2);
    const PropModel* model = (const PropModel*)bush.layer->models[bush.modelIndex];
    ASSERT_TRUE(model);
    EXPECT_EQ(model->height, 120.0f) << "from the model's collision data";
    LookAcross(bush, 600, 600, 0);
    // Time steps of 1/8 s: opaque while the timer of 1.5 s runs down (12 frames), then 2
    // per second down to 0.2.
    std::vector<float> seen;
    unsigned frame = 10;
    for (unsigned i = 0; i < 17; ++i)
        seen.push_back(Render(bush.position[0], bush.position[1], frame++));
    const std::vector<float> blocked = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0.2f, 0.2f};
    EXPECT_EQ(seen, blocked);
    // The view turned aside (a still eye takes the new target): 0.5 s of waiting, then 4
    // per second back to opaque, with the timer set to 1.5 again.
    LookAcross(bush, 600, 600, 2000);
    seen.clear();
    for (unsigned i = 0; i < 6; ++i)
        seen.push_back(Render(bush.position[0], bush.position[1], frame++));
    const std::vector<float> clear = {0.2f, 0.2f, 0.2f, 0.2f, 0.7f, 1.0f};
    EXPECT_EQ(seen, clear);
    EXPECT_EQ(FindProp(m_set, 2, bush.position[0], bush.position[1])->fadeTimer, 1.5f);
}

TEST_F(ZnFrameTest, AnInactiveZoneSetStartsNoFade) {
    ASSERT_TRUE(OpenDevice());
    MakeMeadow();
    const Prop bush = Bush();
    ZnSetActive(m_set, 0);
    LookAcross(bush, 600, 600, 0);
    for (unsigned frame = 0; frame < 24; ++frame)
        EXPECT_EQ(Render(bush.position[0], bush.position[1], frame), 1.0f) << frame;
    EXPECT_EQ(FindProp(m_set, 2, bush.position[0], bush.position[1])->fadeTimer, 1.5f)
        << "never blocked, the timer stays as placed";
}

TEST_F(ZnFrameTest, APropBeyondTheDrawDistanceIsNeitherAnimatedNorFaded) {
    ASSERT_TRUE(OpenDevice());
    MakeMeadow();
    const Prop bush = Bush();
    LookAcross(bush, 600, 600, 0);
    Prop* p = FindProp(m_set, 2, bush.position[0], bush.position[1]);
    ASSERT_TRUE(p);
    // Moved (in the record only) beyond D(2) = 7296 from the eye, nearer than the window edge.
    const float D = LevelDrawDistance(1, 2);
    p->position[1] = m_set->m_map.m_eye[1] + D + 10;
    p->opacity = 0.5f;
    TArray<HGrModel> models(16);
    ZnRender(m_set, 0, 0.125f, 1.0f, 77, &models);
    EXPECT_EQ(p->lastFrame, 0xFFFFFFFFu) << "not animated";
    EXPECT_EQ(p->opacity, 0.5f) << "not faded";
    p->position[1] = m_set->m_map.m_eye[1] + D - 10;
    ZnRender(m_set, 0, 0.125f, 1.0f, 78, &models);
    EXPECT_EQ(p->lastFrame, 78u);
    EXPECT_NE(p->opacity, 0.5f);
    // The reflection pass draws it at any distance, with time 0 in a frame it was animated.
    p->position[1] = m_set->m_map.m_eye[1] + D + 10;
    ZnRender(m_set, 1, 0.125f, 1.0f, 78, &models);
    EXPECT_EQ(p->lastFrame, 78u);
}

TEST_F(ZnFrameTest, AClusterBetweenInnerAndOuterRadiusFadesByDistance) {
    ASSERT_TRUE(OpenDevice());
    MakeMeadow();
    const float eye[3] = {-3000, -3000, -800}, target[3] = {-3000, -2000, -200};
    ZnUpdate(m_set, eye, target);
    ASSERT_GT(m_set->m_map.m_visibleClusters[0].Count(), 0u);
    Cluster* cluster = m_set->m_map.m_visibleClusters[0][0];
    ASSERT_TRUE(cluster->model);
    // q = 1: R = (1920 / 96 + 3) * 96 = 2208, inner = R - 768 = 1440.
    const struct {
        float distance;
        uint8_t alpha;
        bool drawn;
    } cases[] = {{1000, 255, true}, {1632, 191, true}, {2016, 64, true}, {2300, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        m_set->m_map.m_eye[0] = cluster->x + c.distance;
        m_set->m_map.m_eye[1] = cluster->y;
        TArray<HGrModel> models(16);
        ZnRender(m_set, 0, 0.125f, 1.0f, 5, &models);
        EXPECT_NEAR(cluster->alpha, c.alpha, 3) << "the fade's square root is the fast approximation";
        bool drawn = false;
        for (HGrModel m : models)
            drawn = drawn || m == cluster->model;
        EXPECT_EQ(drawn, c.drawn);
    }
}

// ---- the meadow along a camera path ----------------------------------------------------------------
std::string Dump(ZoneSet* set, unsigned level, int32_t cx, int32_t cy) {
    std::string text;
    char line[320];
    for (const Prop& p : ZnTestCell(set, level, cx, cy)) {
        const float scale = p.mipLevel && p.model ? ModelGetScale((HModel)p.model) : 1.0f;
        snprintf(line, sizeof(line),
                 "level %u cell %d,%d model %u position %.9g %.9g %.9g forward %.9g %.9g %.9g up %.9g %.9g %.9g "
                 "scale %.9g\n",
                 p.mipLevel, cx, cy, p.modelIndex, p.position[0], p.position[1], p.position[2], p.forward[0],
                 p.forward[1], p.forward[2], p.up[0], p.up[1], p.up[2], scale);
        text += line;
    }
    return text;
}

TEST_F(ZnFrameTest, EightFramesOfTheMeadowAlongACameraPath) {
    ASSERT_TRUE(OpenDevice());
    MakeMeadow();
    std::string records;
    for (unsigned frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        const float eye[3] = {-4200.0f + 450.0f * (float)frame, -4800.0f + 250.0f * (float)frame, -900};
        const float target[3] = {eye[0] + 900, eye[1] + 1600, -150};
        const float up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        ZnUpdate(m_set, eye, target);
        const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ModelViewSet(eye[0], eye[1], eye[2], d[0] / n, d[1] / n, d[2] / n);
        TArray<HGrModel> models(64);
        ZnRender(m_set, 0, 0.25f, 0.5f, frame, &models);
        std::vector<HGrModel> list(models.begin(), models.end());
        bool props = false, clusters = false;
        for (const Prop* p : m_set->m_map.m_visibleProps[0])
            props = props || p->mipLevel == 2 || p->mipLevel == 4;
        clusters = m_set->m_map.m_visibleClusters[0].Count() > 0;
        EXPECT_TRUE(props && clusters);
        GrModelsSetView((unsigned)list.size(), list.data());
        const std::vector<uint32_t> picture = DrawFrame(list, 0xFF8098B0);
        const std::string name = "Meadow" + std::to_string(frame + 1);
        ExpectPicture(picture, std::string(kGolden) + name + ".png", name.c_str());
        if (frame == 3) {
            // The cells by the eye's sample cell (-30, -43) and their left and lower neighbours.
            const int32_t ex = (int32_t)std::floor(eye[0] / 96), ey = (int32_t)std::floor(eye[1] / 96);
            for (unsigned level : {0u, 2u, 4u})
                for (int32_t cy = (ey >> level) - 1; cy <= ey >> level; ++cy)
                    for (int32_t cx = (ex >> level) - 1; cx <= ex >> level; ++cx)
                        records += Dump(m_set, level, cx, cy);
        }
    }
    ExpectSourceFile(std::string(kGolden) + "MeadowRecords.txt", records);

    // The path builder's list: levels 2 and finer, those without radius left out.
    TArray<ZonePlacement> placements;
    ZnCollectPlacements(m_set, 2, 1, &placements);
    ASSERT_GT(placements.Count(), 0u);
    std::string text;
    for (const ZonePlacement& p : placements) {
        char line[320];
        std::string name;
        for (const char16_t* c = p.modelName; *c; ++c) {
            char code[8];
            snprintf(code, sizeof(code), "%04x", (unsigned)*c);
            name += code;
        }
        snprintf(line, sizeof(line), "model %s position %.9g %.9g %.9g forward %.9g %.9g %.9g up %.9g %.9g %.9g radius %.9g "
                 "scale %.9g\n",
                 name.c_str(), p.x, p.y, p.z, p.forward[0], p.forward[1], p.forward[2], p.up[0], p.up[1],
                 p.up[2], p.radius, p.scale);
        text += line;
        EXPECT_GT(p.radius, 0.0f);
    }
    ExpectSourceFile(std::string(kGolden) + "MeadowPlacements.txt", text);
}

} // namespace ZnFrameTestLocal
