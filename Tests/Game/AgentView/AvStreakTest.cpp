// Streaks and projectiles: segments made by age and laid on the curve through the blade's
// last positions, the end of a streak whose blade is gone, the streaks refused; the arc a
// projectile flies over flat ground and over a ridge, the flights refused, the sound on
// arrival and the trail of a projectile with a streak class.
#include "Tests/Game/AgentView/AvSoundObserved.h"
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrGeoLocal.h"

#include <optional>

namespace AvStreakTestLocal {

constexpr uint32_t kBladeKey = 0x5D820664;
constexpr uint32_t kArrivalKey = 0x300F0AA8; // the model's sound of kind 0
constexpr uint32_t kArrivalFile = 230194;

struct StreakVertexSeen {
    float x, y, z;
    uint32_t color;
    float u, v;
};

class AvStreakTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        m_sound.emplace();
    }
    void TearDown() override {
        for (HStreak s : m_streaks)
            HandleCloseSafe(s);
        MapSeamSetHeightField(nullptr, 0, 0, nullptr);
        AvTest::TearDown();
        m_sound.reset();
    }
    // A model whose two blade points stand where the test puts them.
    HModel Blade() {
        HModel model = AvTestModel(10, 10);
        m_models.push_back(model);
        CModel* m = (CModel*)HandleGetObject(model, MODEL_HANDLE_KEY);
        m->m_actionPoints = (ModelActionSlot*)MemAlloc(sizeof(ModelActionSlot) * 2, 2, __FILE__, __LINE__);
        std::memset((void*)m->m_actionPoints, 0, sizeof(ModelActionSlot) * 2);
        m->m_actionPointCount = 2;
        for (unsigned i = 0; i < 2; ++i) {
            m->m_actionPoints[i].key = kBladeKey;
            m->m_actionPoints[i].enabled = 1;
        }
        m->m_flags |= MODEL_FLAG_LOADED | MODEL_FLAG_PLACED;
        return model;
    }
    static void Move(HModel model, const MathVec3& a, const MathVec3& b) {
        CModel* m = (CModel*)HandleGetObject(model, MODEL_HANDLE_KEY);
        m->m_actionPoints[0].position = a;
        m->m_actionPoints[1].position = b;
    }
    HStreak Keep(HStreak streak) {
        if (streak)
            m_streaks.push_back(streak);
        return streak;
    }
    static void Step(float seconds) {
        TArray<HGrModel> list;
        StreakCollectModels(seconds, &list);
        ArrayClear(&list);
    }
    static StreakState State(HStreak streak) {
        StreakState state = {};
        EXPECT_TRUE(StreakGetState(streak, &state));
        return state;
    }
    static const StreakVertexSeen* Vertices(HStreak streak) {
        const CIGrDynaset* dynaset = IGrDynasetDeref(State(streak).dynaset);
        return dynaset ? (const StreakVertexSeen*)dynaset->m_vertices.Data() : nullptr;
    }

    std::vector<HStreak> m_streaks;
    std::optional<AvSoundObserved> m_sound;
};

TEST_F(AvStreakTest, AStreakMakes128SegmentsOverItsDurationAndNeverMore) {
    HModel blade = Blade();
    Move(blade, {0, 0, 0}, {0, 0, -10});
    HStreak streak = Keep(StreakCreate(2, blade, 2.0f, 0)); // 64 segments a second
    ASSERT_TRUE(streak);
    struct Stage {
        float seconds;
        uint32_t created;
    } stages[] = {{0.25f, 16}, {0.5f, 48}, {1.0f, 112}, {1.0f, 128}, {3.0f, 128}};
    float x = 0;
    for (const Stage& s : stages) {
        x += 10;
        Move(blade, {x, 0, 0}, {x, 0, -10});
        Step(s.seconds);
        EXPECT_EQ(State(streak).created, s.created) << s.seconds;
        EXPECT_LE(State(streak).allocated, 128u) << "faded slots are used again";
    }
}

// Class 1 (opacity 32, life 0.1 s) over 2 s: 64 segments a second, fading 320 a second.
TEST_F(AvStreakTest, NewSegmentsLieOnTheCurveThroughTheBladesLastThreePositions) {
    HModel blade = Blade();
    Move(blade, {0, 0, 0}, {0, 0, -10});
    HStreak streak = Keep(StreakCreate(1, blade, 2.0f, 0));
    ASSERT_TRUE(streak);
    Move(blade, {10, 0, 0}, {10, 0, -10});
    Step(1.0f / 64); // one segment: from the first points to these
    Move(blade, {20, 10, 0}, {20, 10, -10});
    Step(2.0f / 64); // two: the first ends halfway along the curve
    ASSERT_EQ(State(streak).created, 3u);
    const StreakVertexSeen* v = Vertices(streak);
    ASSERT_TRUE(v);
    struct Expected {
        unsigned vertex;
        float x, y, z;
        uint32_t opacity;
        float u, vv;
    } expected[] = {
        // Segment 0, faded by round(2/64 x 320) = 10.
        {0, 0, 0, -10, 22, 0.0f, 0}, {1, 0, 0, 0, 22, 0.0f, 1}, {2, 10, 0, 0, 22, 0.1f, 1},
        {5, 10, 0, -10, 22, 0.1f, 0},
        // Segment 1: S(0.5) = 0.6875 p1 - 0.09375 p0 + 0.40625 p2; opacity halfway from 22 to 32.
        {6, 10, 0, -10, 22, 0.1f, 0}, {7, 10, 0, 0, 22, 0.1f, 1}, {8, 15, 4.0625f, 0, 27, 0.2f, 1},
        {11, 15, 4.0625f, -10, 27, 0.2f, 0},
        // Segment 2 ends on the new points at the full opacity.
        {12, 15, 4.0625f, -10, 27, 0.2f, 0}, {14, 20, 10, 0, 32, 0.3f, 1}, {17, 20, 10, -10, 32, 0.3f, 0},
    };
    for (const Expected& e : expected) {
        const StreakVertexSeen& s = v[e.vertex];
        EXPECT_FLOAT_EQ(s.x, e.x) << e.vertex;
        EXPECT_FLOAT_EQ(s.y, e.y) << e.vertex;
        EXPECT_FLOAT_EQ(s.z, e.z) << e.vertex;
        EXPECT_EQ(s.color, (e.opacity << 24) | 0xFFFFFFu) << e.vertex;
        EXPECT_FLOAT_EQ(s.u, e.u) << e.vertex;
        EXPECT_FLOAT_EQ(s.v, e.vv) << e.vertex;
    }
    // The quad's shared corners repeat the trailing side B and the leading side A.
    for (unsigned segment = 0; segment < 3; ++segment) {
        EXPECT_EQ(std::memcmp(&v[segment * 6 + 3], &v[segment * 6], sizeof(StreakVertexSeen)), 0);
        EXPECT_EQ(std::memcmp(&v[segment * 6 + 4], &v[segment * 6 + 2], sizeof(StreakVertexSeen)), 0);
    }
}

TEST_F(AvStreakTest, AStreakWhoseBladeLosesItsPointsEndsAtItsNextUpdate) {
    HModel blade = Blade();
    Move(blade, {0, 0, 0}, {0, 0, -10});
    HStreak streak = StreakCreate(3, blade, 1.0f, 0);
    ASSERT_TRUE(streak);
    HandleClose(streak); // the streak runs on by itself
    Step(0.1f);
    EXPECT_EQ(StreakGetCount(), 1u);
    Move(blade, {INFINITY, INFINITY, INFINITY}, {INFINITY, INFINITY, INFINITY});
    Step(0.01f);
    EXPECT_EQ(StreakGetCount(), 0u);
}

TEST_F(AvStreakTest, AStreakEndsOnceItsLastSegmentFadedAfterItsDuration) {
    HModel blade = Blade();
    Move(blade, {0, 0, 0}, {0, 0, -10});
    EXPECT_FALSE(StreakCreate(4, blade, 0.5f, AV_STREAK_FIRE_AND_FORGET)) << "no handle for fire and forget";
    EXPECT_EQ(StreakGetCount(), 1u);
    Step(0.5f); // every segment made
    EXPECT_EQ(StreakGetCount(), 1u);
    Step(0.31f); // class 4 segments live 0.3 s
    EXPECT_EQ(StreakGetCount(), 0u);
}

TEST_F(AvStreakTest, StreaksThatCouldNeverEndOrShowAnythingAreRefused) {
    HModel blade = Blade();
    Move(blade, {0, 0, 0}, {0, 0, -10});
    HModel bare = AvTestModel(10, 10);
    m_models.push_back(bare);
    struct Case {
        const char* what;
        uint32_t streakClass;
        HModel model;
        float duration;
    } cases[] = {
        {"class 0 is no streak", 0, blade, 1.0f},
        {"no model", 1, nullptr, 1.0f},
        {"no time", 1, blade, 0.0f},
        {"no blade points", 1, bare, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(StreakCreate(c.streakClass, c.model, c.duration, 0)) << c.what;
    EXPECT_EQ(StreakGetCount(), 0u);
}

// ---- projectiles ------------------------------------------------------------------------------
class AvProjectileTest : public AvStreakTest {
protected:
    static std::u16string File(uint32_t id) {
        char16_t path[8];
        FileIdToPath(path, id);
        return path;
    }
    static AvProjectile* Fly(const float start[3], const float end[3], float seconds) {
        return ProjectileCreate(File(88001).c_str(), start, end, seconds, 0);
    }
    // A ridge across x = 384..576 whose top at x = 480 stands height units up.
    static void Ridge(float height) {
        const float origin[2] = {0, -960};
        std::vector<float> heights(21 * 21, 0.0f);
        for (unsigned row = 0; row <= 20; ++row)
            heights[row * 21 + 5] = -height;
        MapSeamSetHeightField(origin, 20, 20, heights.data());
    }
    static unsigned Arrivals() {
        unsigned n = 0;
        char16_t path[8];
        FileIdToPath(path, kArrivalFile);
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* call = SndObserverGet(i);
            n += call->kind == SND_OBSERVED_PLAY && call->name == std::u16string(path);
        }
        return n;
    }
    static void Frame(float seconds) {
        TArray<HGrModel> list;
        ProjectileStreakCollectModels(seconds, &list);
        ArrayClear(&list);
    }
};

// From 50 units up at x = 0 to 50 units up at x = 1000. Over a ridge 300 up the arc is
// raised to pass its top: h = -250, d = 480, vh = 1000 / T, H = 0.
TEST_F(AvProjectileTest, TheArcFallsAt720OverFlatGroundAndIsRaisedToClearARidgeUpTo7200) {
    const float start[3] = {0, 0, -50}, end[3] = {1000, 0, -50};
    struct Case {
        float ridge; // 0: flat
        float seconds;
        bool made;
        float fall, vz;
    } cases[] = {
        {0, 1.0f, true, 720, -720},
        {300, 1.0f, true, 250000000.0f / 249600.0f, -250000000.0f / 249600.0f},
        {300, 0.25f, true, 720, -180},   // a short flight ignores the ground between
        {2000, 0.5f, true, 7200, -3600}, // raised to the limit; it may still pass under
        {2000, 1.0f, false, 0, 0},       // 7200 would need a rise of 7200
    };
    for (const Case& c : cases) {
        if (c.ridge)
            Ridge(c.ridge);
        else
            MapSeamSetHeightField(nullptr, 0, 0, nullptr);
        AvProjectile* p = Fly(start, end, c.seconds);
        SCOPED_TRACE(testing::Message() << "ridge " << c.ridge << " over " << c.seconds << " s");
        ASSERT_EQ(p != nullptr, c.made);
        if (!p)
            continue;
        float arc[4];
        ASSERT_TRUE(ProjectileGetArc(p, arc));
        EXPECT_FLOAT_EQ(arc[0], 1000 / c.seconds);
        EXPECT_FLOAT_EQ(arc[1], 0);
        EXPECT_NEAR(arc[2], c.vz, 0.01f);
        EXPECT_NEAR(arc[3], c.fall, 0.01f);
    }
}

TEST_F(AvProjectileTest, FlightsShorterThan12OrLongerThan5000UnitsAreRefused) {
    struct Case {
        float across;
        bool made;
    } cases[] = {{11, false}, {12, true}, {5000, true}, {5001, false}};
    for (const Case& c : cases) {
        const float start[3] = {100, 100, -50}, end[3] = {100, 100 + c.across, -50};
        EXPECT_EQ(Fly(start, end, 1.0f) != nullptr, c.made) << c.across;
    }
    const float start[3] = {100, 100, -50}, end[3] = {600, 100, -50};
    EXPECT_FALSE(Fly(start, end, 0.0f)) << "no flight time";
    EXPECT_FALSE(Fly(start, end, -1.0f)) << "a negative flight time";
    const float lost[3] = {INFINITY, 0, 0};
    EXPECT_FALSE(Fly(lost, end, 1.0f));
}

// Flights of 1 s: a frame that ends within a second after the arrival sounds it.
TEST_F(AvProjectileTest, AProjectileSoundsOnArrivalUnlessALongFrameOvershotItByASecond) {
    const float start[3] = {0, 0, -50}, end[3] = {500, 0, -50};
    struct Case {
        float lastFrame;
        unsigned sounds;
    } cases[] = {{0.51f, 1}, {1.49f, 1}, {1.5f, 0}, {3.0f, 0}};
    for (const Case& c : cases) {
        AvProjectile* p = Fly(start, end, 1.0f);
        ASSERT_TRUE(p);
        AvSoundSeamSetModelFiles(ProjectileGetModel(p), kArrivalKey, {kArrivalFile});
        Frame(0.5f);
        EXPECT_EQ(ProjectileGetCount(), 1u);
        SndObserverClear();
        Frame(c.lastFrame);
        EXPECT_EQ(ProjectileGetCount(), 0u);
        EXPECT_EQ(Arrivals(), c.sounds) << c.lastFrame;
        AvSoundSeamReset();
    }
}

TEST_F(AvProjectileTest, AProjectileWithAStreakClassLeavesATrailForTheRestOfItsFlight) {
    const float start[3] = {0, 0, -50}, end[3] = {500, 0, -50};
    AvProjectile* p = Fly(start, end, 1.0f);
    ASSERT_TRUE(p);
    ProjectileSetStreak(p, 5);
    // The arrow's two trail points.
    CModel* m = (CModel*)HandleGetObject(ProjectileGetModel(p), MODEL_HANDLE_KEY);
    ASSERT_TRUE(m);
    if (!m->m_actionPoints) {
        m->m_actionPoints = (ModelActionSlot*)MemAlloc(sizeof(ModelActionSlot) * 2, 2, __FILE__, __LINE__);
        std::memset((void*)m->m_actionPoints, 0, sizeof(ModelActionSlot) * 2);
        m->m_actionPointCount = 2;
    }
    for (unsigned i = 0; i < 2; ++i) {
        m->m_actionPoints[i].key = kBladeKey;
        m->m_actionPoints[i].position = {0, 0, -50.0f - (float)i};
    }
    m->m_flags |= MODEL_FLAG_LOADED | MODEL_FLAG_PLACED;
    Frame(0.1f);
    EXPECT_EQ(StreakGetCount(), 1u);
    Frame(0.1f);
    EXPECT_EQ(StreakGetCount(), 1u) << "one trail, made on the first frame only";
}

} // namespace AvStreakTestLocal
