// The floaters drawn as models: their key curves against an independent Catmull-Rom
// computation, the base scale by floater scale, interface scale and camera distance,
// their motion tick by tick (with a fake camera: the agent at depth 1 lands on the
// view point (x + 400, 300 - z)), their sideways step, the digit rows and materials of
// numbers with the geometry the model holds, the skill icon and name beside and under
// a number, and model texts that wait for their decoded text.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Const/Const.h"
#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Game/AgentText/AtModelLocal.h"
#include "Game/Ui/UiIcon.h"
#include "Tests/Game/Ui/Game/AgentText/AtFakeCamera.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"

#include <climits>
#include <cmath>
#include <map>
#include <vector>

namespace AtModelFloatTestLocal {

using namespace AtFakeCamera;

// Namespace-scope state read by the capture-free lambdas that SetUp installs. It outlives a test,
// so SetUp puts all four variables back to their defaults before each one.
std::map<uint32_t, uint8_t> s_allegiance;
float s_interfaceScale = 1;
uint32_t s_floaterScale = 0;
// Holds x, depth, z in the order the fake camera reports agent positions, so the two can be
// subtracted component by component.
float s_eye[3];

// Catmull-Rom in its matrix form, in double: the reference the curves are held to.
double CatmullRom(double p0, double p1, double p2, double p3, double u) {
    // Gives p1 at u = 0 and p2 at u = 1; p0 and p3 only bend the path between them. For 1, 3, 2, 6
    // at u = 0.5 it is (-1 + 27 + 18 - 6) / 16 = 2.375.
    return 0.5 * (2 * p1 + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u * u +
                  (-p0 + 3 * p1 - 3 * p2 + p3) * u * u * u);
}

// The model-text procedure, its controller kept for the test.
AtModelText* s_created;
// Wraps the real procedure and passes its answer through unchanged. There is one slot, so it holds
// the last text created, and the destruction of any text empties it.
int32_t TextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The real procedure has to run first: the controller is read from the frame's parameter only
    // after the create message has been handled.
    const int32_t answer = AtModelTextProc(hdr, msg, result);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE)
        s_created = static_cast<AtModelText*>((AtFloat*)*hdr->param);
    // Emptied so that no later test can pick up a pointer to a destroyed controller.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_DESTROY)
        s_created = nullptr;
    return answer;
}

// Fixture for the model floaters. The camera, the agents, the scales and the allegiances are
// fakes, while frames, models and materials are the real ones, so a test can look at what a
// floater actually built.
class AtModelFloatTest : public CtlTextTest {
protected:
    // The order matters: the base class sets up the archive, then the textures, both source tables
    // and the overlays are put in place before AtInitialize runs. The view comes last, as the
    // parent of every floater the helpers make.
    void SetUp() override {
        CtlTextTest::SetUp();
        // The five number textures: plain squares, the materials only need them to exist.
        for (uint32_t file : AT_NUMBER_TEXTURE_FILE) {
            const ImgFileBytes bytes = MdlPictureTexture([](unsigned, unsigned) { return 0xFFFFFFFFu; });
            m_archive->Write(file, std::string(bytes.begin(), bytes.end()));
        }
        // This also empties the agent map, so each test starts with nobody standing.
        AtFakeCamera::Install();
        s_allegiance.clear();
        s_interfaceScale = 1;
        s_floaterScale = 0;
        s_eye[0] = s_eye[1] = s_eye[2] = 0;
        // A second table beside the one Install fills. Both have to be reset in TearDown, or later
        // tests would go on reading this file's fakes.
        AtModelSources* model = AtModelGetSources();
        model->interfaceScale = [] { return s_interfaceScale; };
        model->floaterScale = [] { return s_floaterScale; };
        model->eye = [](float out[3]) {
            for (int i = 0; i < 3; ++i)
                out[i] = s_eye[i];
        };
        model->allegiance = [](uint32_t agent) {
            // An agent without an entry gets 7, which is neither the 1 the tests use for a friend
            // nor the 3 they use for a foe.
            return s_allegiance.count(agent) ? s_allegiance.at(agent) : (uint8_t)7;
        };
        UiIconLoadOverlays(); // as the game view does before the agent texts start
        AtInitialize();
        m_view = CreateView();
    }
    // Undoes SetUp from the top down. The sources go back only after the shutdown and the
    // destruction of the view, so code that runs during either still sees the fakes.
    void TearDown() override {
        AtShutdown();
        FrameDestroy(m_view);
        UiIconReleaseAll();
        AtResetSources();
        AtModelResetSources();
        CtlTextTest::TearDown();
    }
    // An agent standing on screen with the camera's eye at its feet (distance 0).
    static void Stand(uint32_t agent, float x = 0) {
        // Position and eye coincide, which makes the distance term 1.1 and the base scale 0.7 *
        // 1.1 = 0.77 at default scales. There is one eye, so a second call moves it away from the
        // agent stood up before.
        s_agents[agent] = {x, 1, 0, 50};
        s_eye[0] = x;
        s_eye[1] = 1;
        s_eye[2] = 0;
    }
    // Creates a number floater as the game view's child and returns its frame. Several floaters of
    // one agent share the same child code, so tests must keep the returned frame to tell them
    // apart.
    uint32_t Number(uint32_t agent, int32_t value, uint32_t kind = 0, uint32_t source = 0, uint32_t skill = 0,
                    uint32_t display = 0, const char16_t* name = nullptr) {
        // The request lives only for this call, so the procedure has to take what it needs during
        // creation. The value travels as unsigned bits: -25 goes in as 4294967271 and has to be
        // read back as signed.
        const AvFloatNumberMsg request = {agent, kind, name, 0.0f, 0, 0, skill, display, source, (uint32_t)value};
        return FrameCreate(m_view, 0, (int32_t)(AT_CODE_FLOAT + agent), AtModelNumberProc, (void*)&request, nullptr);
    }
    // Uses TextProc instead of the plain procedure, so s_created is set by the time this returns.
    uint32_t Text(uint32_t agent, uint32_t stringId, uint32_t colour = 0xFFFFFF00) {
        const AvFloatModelTextMsg request = {agent, {0, stringId, colour, 0, 0, 0, 0, 0, 0}};
        return FrameCreate(m_view, 0, (int32_t)(AT_CODE_FLOAT + agent), TextProc, (void*)&request, nullptr);
    }
    // Sends the update straight to one frame, so time passes for that floater alone. A tick of 0
    // seconds evaluates the curves where they stand without advancing them. The frame must still
    // exist.
    static void Tick(uint32_t frame, float seconds) {
        FrameMsgUpdate update = {seconds, seconds, nullptr};
        FrameDispatch(FrameRequire(frame), FRAME_MSG_UPDATE, &update, nullptr);
    }
    // The downcast is unchecked: it holds only for frames made by Number or Text. The pointer is
    // good no longer than the frame.
    static AtModelFloat* Item(uint32_t frame) { return static_cast<AtModelFloat*>((AtFloat*)AtBaseFromFrame(frame)); }
    template <class T>
    static T* As(uint32_t frame) {
        // T has to be the class the frame's own procedure creates, such as AtModelNumber for a
        // frame from Number; nothing here verifies it.
        return static_cast<T*>(Item(frame));
    }
    // Walks the float list from its head, so the result also shows the list's order. Every entry
    // is taken for a model floater, which holds because the tests here create no other kind.
    static std::vector<AtModelFloat*> Floats() {
        std::vector<AtModelFloat*> out;
        for (AtFloat* item = AtFloatHead(); item; item = AtFloatNext(item))
            out.push_back(static_cast<AtModelFloat*>(item));
        return out;
    }
    // The vertices of a submodel of the floater's model.
    static std::vector<AtGlyphVertex> Vertices(HGrModel model, unsigned submodel) {
        CIGrModel* object = IGrModelDeref(model);
        // A missing object, submodel or geoset yields an empty vector, so the caller fails on its
        // size assertion instead of crashing here.
        if (!object || submodel >= object->m_submodel.Count() || !object->m_submodel[submodel].geoset)
            return {};
        const CIGrGeosetData* data = object->m_submodel[submodel].geoset->m_data;
        // The raw bytes are about to be read as AtGlyphVertex, which is meaningful only if the
        // format and the stride match.
        EXPECT_EQ(0x101u, data->m_vertexFvf);
        EXPECT_EQ(sizeof(AtGlyphVertex), data->m_vertexSize);
        const AtGlyphVertex* v = (const AtGlyphVertex*)data->m_vertices.Data();
        // Copied out, so the result stays usable after the model is gone.
        return std::vector<AtGlyphVertex>(v, v + data->m_vertexCount);
    }
    static std::vector<uint16_t> Indices(HGrModel model, unsigned submodel) {
        // Unlike Vertices this checks nothing; callers assert the number of submodels first.
        const CIGrGeosetData* data = IGrModelDeref(model)->m_submodel[submodel].geoset->m_data;
        return std::vector<uint16_t>(data->m_index.begin(), data->m_index.end());
    }
    // A null handle counts as 0 submodels, so it can be compared without a check beforehand.
    static unsigned Submodels(HGrModel model) { return model ? IGrModelDeref(model)->m_submodel.Count() : 0; }
    uint32_t m_view = 0;
};

// ---- curves -------------------------------------------------------------------------------------
TEST_F(AtModelFloatTest, CurvesAtTheirEdgesAndInside) {
    // Keys are time and value. A curve with a single key is constant on both sides of it.
    const AtModelFloatKey one[] = {{0.25f, 4}};
    const AtModelFloatKey late[] = {{1, 5}, {2, 7}};
    // Two keys at one time make a span of zero length, where u would be 0 / 0. The curve must take
    // u = 0 there and return the earlier key's value, 3.
    const AtModelFloatKey equal[] = {{0.5f, 3}, {0.5f, 7}, {1, 9}};
    // The spans differ in length on purpose: u is the fraction of the span, so t = 3 between the
    // keys at 2 and 4 gives u = 0.5, and linearly 2 + 0.5 * (6 - 2) = 4. At either end the missing
    // neighbour is replaced by the end key itself.
    const AtModelFloatKey four[] = {{0, 1}, {1, 3}, {2, 2}, {4, 6}};
    struct Case {
        const char* what;
        const AtModelFloatKey* keys;
        uint32_t n;
        float t;
        uint32_t cubic;
        double expected;
    } cases[] = {
        {"no keys", nullptr, 0, 1, 1, 0},
        {"one key, before it", one, 1, 0, 1, 4},
        {"one key, after it", one, 1, 9, 0, 4},
        {"before the first key", late, 2, 0.5f, 1, 5},
        {"before the first key, linear", late, 2, 0.5f, 0, 5},
        {"after the last key", four, 4, 5, 1, 6},
        {"equal key times: u = 0", equal, 3, 0.5f, 0, 3},
        {"equal key times, cubic: u = 0", equal, 3, 0.5f, 1, 3},
        {"on an inner key, linear", four, 4, 2, 0, 2},
        {"linear inside", four, 4, 3, 0, 4},
        {"linear inside the first span", four, 4, 0.25f, 0, 1.5},
        {"cubic, first span (p0 = p1)", four, 4, 0.5f, 1, CatmullRom(1, 1, 3, 2, 0.5)},
        {"cubic, inner span", four, 4, 1.5f, 1, CatmullRom(1, 3, 2, 6, 0.5)},
        {"cubic, inner span off centre", four, 4, 1.8f, 1, CatmullRom(1, 3, 2, 6, 0.8)},
        {"cubic, last span (p3 = p2)", four, 4, 3, 1, CatmullRom(3, 2, 6, 6, 0.5)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, AtModelFloatEvalCurve(c.keys, c.n, c.t, c.cubic), 1e-6) << c.what;

    // Every motion lasts 1.25 s, the latest last key of its curves.
    for (uint32_t spline = 0; spline < FLOATER_SPLINES; ++spline) {
        // Asserted first because the next line dereferences it.
        ASSERT_TRUE(AtModelFloatGetSpline(spline));
        EXPECT_EQ(1.25f, AtModelFloatGetSpline(spline)->duration) << spline;
    }
}

// ---- base scale ---------------------------------------------------------------------------------
TEST_F(AtModelFloatTest, BaseScaleByFloaterScaleInterfaceScaleAndDistance) {
    // The expected values follow from the floater scale's factor times (1.1 - d2 / 3,000,000 *
    // 0.3), divided by the interface scale where that is above 1, and never below 0.5. For d2 =
    // 3,000,000 this is 0.7 * 0.8 = 0.56; for interface scale 2 at distance 0 it is 0.385, raised
    // to 0.5.
    struct Case {
        const char* what;
        uint32_t floaterScale;
        float interfaceScale;
        bool agent;        // false: the floater has no live agent
        float dx, dy, dz;  // the agent from the eye
        double expected;
    } cases[] = {
        {"camera at the agent", 0, 1, true, 0, 0, 0, 0.77},
        {"d2 = 3,000,000", 0, 1, true, 1000, 1000, 1000, 0.56},
        {"just inside the floor (d2 3,853,369)", 0, 1, true, 1963, 0, 0, 0.7 * (1.1 - 3853369.0 / 3e6 * 0.3)},
        {"held at the floor (d2 3,857,296)", 0, 1, true, 1964, 0, 0, 0.5},
        {"far away", 0, 1, true, 0, 10000, 0, 0.5},
        {"no agent: no distance term", 0, 1, false, 0, 0, 0, 0.7},
        {"floater scale 100", 100, 1, true, 0, 0, 0, 1.65},
        {"interface scale 2 halves it", 100, 2, true, 0, 0, 0, 0.825},
        {"interface scale 2, halved below the floor", 0, 2, true, 0, 0, 0, 0.5},
        {"interface scale below 1 never enlarges", 0, 0.5f, true, 0, 0, 0, 0.77},
    };
    for (const Case& c : cases) {
        s_floaterScale = c.floaterScale;
        s_interfaceScale = c.interfaceScale;
        s_agents.clear();
        // The eye stands at depth 1, so 1 is added to dy to make the three offsets exactly the
        // distance from it.
        s_agents[5] = {c.dx, 1 + c.dy, c.dz, 50};
        s_eye[0] = 0;
        s_eye[1] = 1;
        s_eye[2] = 0;
        AtModelFloat floater(0);
        // Agent 6 is never put in the map, so the validity source reports it as gone.
        floater.m_agent = c.agent ? 5 : 6;
        EXPECT_NEAR(c.expected, floater.BaseScale(), 1e-6) << c.what;
    }
}

// ---- motion -------------------------------------------------------------------------------------
TEST_F(AtModelFloatTest, ALossJumpsSettlesRisesAndEndsAtItsDuration) {
    Stand(5);
    const uint32_t frame = Number(5, -25);
    ASSERT_TRUE(FrameIsValid(frame));
    AtModelFloat* item = Item(frame);
    ASSERT_TRUE(item && item->m_model);
    EXPECT_FALSE(FrameIsShown(frame)) << "born hidden";
    EXPECT_EQ(AT_SPLINE_LOSS, item->m_spline);
    // Scale and rise on every tick are the curve's value times this, so at 0.77 the first rise of
    // 42.102146 comes to about 32.42 units.
    const float base = item->m_baseScale;
    EXPECT_NEAR(0.77, base, 1e-6);
    const float startY = item->m_startOffset.y;
    EXPECT_EQ(-20, startY);
    // Times (cumulative) and the curve values there: scale (of the base), opacity, rise.
    struct Row {
        float dt;
        double scale, opacity, rise;
    } rows[] = {
        {0, 0.757401, 1, 42.102146},
        {0.07879f, 1.230104, 1, CatmullRom(42.102146, 42.102146, 150, 150, 0.07879 / 1.25)},
        {0.248886f - 0.07879f, 0.88414, 1, CatmullRom(42.102146, 42.102146, 150, 150, 0.248886 / 1.25)},
        {1.12f - 0.248886f, 0.88414, 1, CatmullRom(42.102146, 42.102146, 150, 150, 1.12 / 1.25)},
        {0.065f, 0.88414, CatmullRom(1, 1, 0, 0, 0.5), CatmullRom(42.102146, 42.102146, 150, 150, 1.185 / 1.25)},
    };
    double time = 0;
    for (const Row& row : rows) {
        Tick(frame, row.dt);
        time += row.dt;
        SCOPED_TRACE(time);
        ASSERT_TRUE(FrameIsValid(frame));
        // Even the first tick, of 0 seconds, has to reveal the floater that was born hidden.
        EXPECT_TRUE(FrameIsShown(frame));
        EXPECT_NEAR(row.scale * base, item->m_scale, 2e-5);
        EXPECT_NEAR(row.opacity, item->m_opacity, 2e-5);
        EXPECT_NEAR(row.opacity, FrameGetOpacity(frame), 2e-5);
        EXPECT_NEAR(row.rise * base, item->m_offset.y - startY, 2e-4);
        // The placement keeps the start size whatever the animated scale.
        EXPECT_NEAR(item->m_width * base, item->m_rect.right - item->m_rect.left, 1e-4);
    }
    // Exactly 1.25 s: the opacity curve ends at 0 and the floater with it.
    Tick(frame, 1.25f - item->m_time);
    // The last step was computed from the floater's own clock, so accumulated rounding cannot
    // leave it short of 1.25. The item pointer must not be used from here on; only the frame id
    // may be asked about.
    EXPECT_FALSE(FrameIsValid(frame));
    EXPECT_TRUE(Floats().empty());
}

TEST_F(AtModelFloatTest, AGainStartsBarelyVisibleAndEndsOnTimeEvenUnseen) {
    Stand(5);
    const uint32_t frame = Number(5, 40);
    AtModelFloat* item = Item(frame);
    ASSERT_TRUE(item && item->m_model);
    EXPECT_EQ(AT_SPLINE_GAIN, item->m_spline);
    // Evaluates the start of the curves without moving the clock. An end test that treated a
    // nearly invisible floater as finished would destroy it right here.
    Tick(frame, 0);
    ASSERT_TRUE(FrameIsValid(frame)) << "an opacity of 0.001 is not 0";
    EXPECT_NEAR(0.001, item->m_opacity, 1e-7);
    EXPECT_NEAR(0.757401 * item->m_baseScale, item->m_scale, 1e-6) << "a gain keeps its size";
    // 0.0625 is exact in binary, so the steps add up without rounding: 8 make 0.5 s, and the 11
    // further down bring the clock to 1.1875 s.
    for (int i = 0; i < 8; ++i)
        Tick(frame, 0.0625f);
    EXPECT_TRUE(FrameIsShown(frame));
    // Its agent leaves: it keeps its motion, hidden, and ends at 1.25 s all the same.
    s_agents.erase(5);
    for (int i = 0; i < 11; ++i)
        Tick(frame, 0.0625f);
    ASSERT_TRUE(FrameIsValid(frame));
    EXPECT_FALSE(FrameIsShown(frame));
    EXPECT_NEAR(1.1875, item->m_time, 1e-6);
    // A gain's rise is linear, unlike the loss's cubic one: 42.102146 + 0.95 * 107.897854 is about
    // 144.61, times the base scale.
    EXPECT_NEAR((42.102146 + 1.1875 / 1.25 * (150 - 42.102146)) * item->m_baseScale,
                item->m_offset.y - item->m_startOffset.y, 1e-4)
        << "it rose all the while";
    Tick(frame, 0.0625f); // 1.25 s: the opacity is 0 or next to it
    // The guard is needed because Tick requires a live frame, and the tick before may already have
    // ended it.
    if (FrameIsValid(frame))
        Tick(frame, 0.0625f);
    EXPECT_FALSE(FrameIsValid(frame)) << "gone on the tick at 1.25 s or the next past it";
}

TEST_F(AtModelFloatTest, FloatersOfOneFrameStepApartAndALoneUnplacedOneIsSteppedOver) {
    Stand(5);
    const uint32_t first = Number(5, -7), second = Number(5, -7), third = Number(5, -7);
    // The step is measured in placed width, after scaling: two glyphs are 32 wide, times 0.77 is
    // 24.64, so the second and third floaters start at -34.64 and 34.64.
    const float w = Item(first)->m_width * Item(first)->m_baseScale;
    EXPECT_EQ(0, Item(first)->m_offset.x);
    EXPECT_NEAR(-(w + 10), Item(second)->m_offset.x, 1e-4) << "left of the first, 10 further";
    EXPECT_NEAR(w + 10, Item(third)->m_offset.x, 1e-4) << "right of the first";
    // The list keeps the order of creation, whichever side a floater stepped to.
    EXPECT_EQ((std::vector<AtModelFloat*>{Item(first), Item(second), Item(third)}), Floats());
    // All three have to go, or the floaters of the second half would step aside for them as well.
    FrameDestroy(first);
    FrameDestroy(second);
    FrameDestroy(third);

    // A first floater born off screen never got a rectangle: the next one goes right of
    // where it would be, by its own placed width and the gap.
    s_agents[6] = {0, -1, 0, 50};
    // Agent 6 is behind the eye, so this floater enters the list with an all-zero rectangle and
    // offers no width to step by.
    const uint32_t unplaced = Number(6, 12);
    const AtRect r = Item(unplaced)->m_rect;
    EXPECT_TRUE(r.left == 0 && r.bottom == 0 && r.right == 0 && r.top == 0);
    // This one belongs to another agent and still steps aside. Its three glyphs are 48 wide, so
    // the offset is 48 * 0.77 + 10 = 46.96.
    const uint32_t next = Number(5, 12);
    AtModelFloat* item = Item(next);
    EXPECT_NEAR(item->m_width * item->m_baseScale + 10, item->m_offset.x, 1e-4);
    EXPECT_EQ(item->m_offset.x, item->m_startOffset.x) << "the step is part of the start";
}

// ---- numbers ------------------------------------------------------------------------------------
TEST_F(AtModelFloatTest, DigitRowsOfValues) {
    // At most five digits are shown, and they are the last five: 123456 becomes +23456. Zero
    // carries no sign. INT32_MIN has no positive int32 counterpart, so its digits cannot be had by
    // plain negation.
    constexpr uint32_t M = AT_GLYPH_MINUS, P = AT_GLYPH_PLUS;
    struct Case {
        int32_t value;
        std::vector<uint32_t> glyphs;
    } cases[] = {
        {0, {0}},
        {-7, {M, 7}},
        {9, {P, 9}},
        {10, {P, 1, 0}},
        {12345, {P, 1, 2, 3, 4, 5}},
        {-99999, {M, 9, 9, 9, 9, 9}},
        {123456, {P, 2, 3, 4, 5, 6}},
        {INT32_MIN, {M, 8, 3, 6, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const AtDigitRow row = AtModelNumberDigits(c.value);
        const uint32_t n = (uint32_t)c.glyphs.size();
        EXPECT_EQ(n, row.n);
        // The length is clamped so that a wrong count fails the comparison rather than reading
        // past the glyph array.
        EXPECT_EQ(c.glyphs, std::vector<uint32_t>(row.glyph, row.glyph + std::min(row.n, AT_NUMBER_GLYPHS_MAX)));
        EXPECT_EQ(16.0f * n, row.width);
        // The row is centred on 0: six glyphs are 96 wide and start at -48.
        EXPECT_EQ(-8.0f * n, row.x0);

        // The model the number builds holds those glyphs, 32 wide on a 16 step from x0.
        Stand(5);
        const uint32_t frame = Number(5, c.value);
        AtModelNumber* number = As<AtModelNumber>(frame);
        ASSERT_TRUE(number && number->m_model);
        // The width counts 16 per glyph although each quad is 32 wide, so neighbours overlap by
        // half and the last quad reaches 16 beyond the counted width.
        EXPECT_EQ(16.0f * n, number->m_width);
        EXPECT_EQ(52.0f, number->m_height);
        ASSERT_EQ(1u, Submodels(number->m_model));
        const std::vector<AtGlyphVertex> v = Vertices(number->m_model, 0);
        // Every glyph has four vertices of its own; none are shared between neighbours, whose
        // texture coordinates differ.
        ASSERT_EQ(4 * n, v.size());
        for (uint32_t i = 0; i < n; ++i) {
            const AtGlyphRect& g = AtModelNumberGlyph(c.glyphs[i]);
            const float x = -8.0f * n + 16.0f * i;
            // Lower left, lower right, upper left, upper right; the image's top at the top.
            const AtGlyphVertex expected[4] = {{x, 0, 0, g.uMin, g.vMax},
                                               {x + 32, 0, 0, g.uMax, g.vMax},
                                               {x, 32, 0, g.uMin, g.vMin},
                                               {x + 32, 32, 0, g.uMax, g.vMin}};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(expected[k].x, v[4 * i + k].x) << i << "/" << k;
                EXPECT_EQ(expected[k].y, v[4 * i + k].y) << i << "/" << k;
                EXPECT_EQ(expected[k].u, v[4 * i + k].u) << i << "/" << k;
                EXPECT_EQ(expected[k].v, v[4 * i + k].v) << i << "/" << k;
            }
        }
        const std::vector<uint16_t> indices = Indices(number->m_model, 0);
        ASSERT_EQ(6 * n, indices.size());
        // Two triangles that share the diagonal from lower right to upper left. Only the first
        // glyph's indices are compared by value, the others by their count.
        EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), std::vector<uint16_t>(indices.begin(), indices.begin() + 6));
        FrameDestroy(frame);
    }
}

TEST_F(AtModelFloatTest, TheGlyphGridAndTheMaterialsByKindValueAndSource) {
    // Glyph 6: third column of the second row.
    const AtGlyphRect& six = AtModelNumberGlyph(6);
    EXPECT_EQ(0.5f, six.uMin);
    EXPECT_EQ(0.25f, six.vMin);
    EXPECT_EQ(0.75f, six.uMax);
    EXPECT_EQ(0.5f, six.vMax);
    // The plus sign sits in the last column of the third row, cell 11 of the 4 by 4 grid when
    // counted from 0.
    EXPECT_EQ(0.75f, AtModelNumberGlyph(AT_GLYPH_PLUS).uMin);
    EXPECT_EQ(0.5f, AtModelNumberGlyph(AT_GLYPH_PLUS).vMin);

    s_agents[7] = {0, 1, 0, 50};
    s_allegiance[7] = 3; // hostile
    s_agents[8] = {0, 1, 0, 50};
    s_allegiance[8] = 1; // friendly
    // The kind decides first: 2 has its own material and 1 or 7 share another, whatever the sign
    // or source. For kind 0 a gain ignores its source, and a loss looks friendly only when a
    // living friend caused it; agent 9 never exists here.
    struct Case {
        const char* what;
        uint32_t kind;
        int32_t value;
        uint32_t source;
        uint32_t material;
    } cases[] = {
        {"a gain", 0, 5, 8, AT_NUMBER_MATERIAL_GAIN},
        {"a gain from a foe", 0, 5, 7, AT_NUMBER_MATERIAL_GAIN},
        {"kind 2, a loss", 2, -5, 8, AT_NUMBER_MATERIAL_KIND_2},
        {"kind 2, a gain", 2, 5, 0, AT_NUMBER_MATERIAL_KIND_2},
        {"kind 1", 1, -5, 8, AT_NUMBER_MATERIAL_OTHER},
        {"kind 7", 7, 5, 0, AT_NUMBER_MATERIAL_OTHER},
        {"0 is a loss, no source", 0, 0, 0, AT_NUMBER_MATERIAL_LOSS_HOSTILE},
        {"a loss with no source", 0, -5, 0, AT_NUMBER_MATERIAL_LOSS_HOSTILE},
        {"a loss from a source that is gone", 0, -5, 9, AT_NUMBER_MATERIAL_LOSS_HOSTILE},
        {"a loss from a foe", 0, -5, 7, AT_NUMBER_MATERIAL_LOSS_HOSTILE},
        {"a loss from a friend", 0, -5, 8, AT_NUMBER_MATERIAL_LOSS_FRIENDLY},
    };
    Stand(5);
    for (const Case& c : cases) {
        EXPECT_EQ(c.material, AtModelNumberMaterialIndex(c.kind, c.value, c.source)) << c.what;
        const uint32_t frame = Number(5, c.value, c.kind, c.source);
        AtModelNumber* number = As<AtModelNumber>(frame);
        ASSERT_TRUE(number && number->m_model) << c.what;
        // Checks that the model really uses the chosen material. Both sides are the objects
        // themselves, not handles.
        EXPECT_EQ(GrMaterialDeref(AtModelNumberGetMaterial(c.material)),
                  IGrModelDeref(number->m_model)->m_submodel[0].material)
            << c.what;
        FrameDestroy(frame);
    }
}

TEST_F(AtModelFloatTest, ASkillShowsItsIconBesideOrItsNameUnderTheNumber) {
    Stand(5);
    s_agents[8] = {0, 1, 0, 50};
    s_allegiance[8] = 1;
    constexpr uint32_t kSkill = 5;

    // Display 1: the icon 10 right of the digits, its texture rectangle the list image's.
    const uint32_t icon = Number(5, -25, 0, 8, kSkill, 1);
    AtModelNumber* number = As<AtModelNumber>(icon);
    ASSERT_TRUE(number && number->m_model);
    // Three glyphs make 48; the icon adds its gap of 10 and its own width of 32.
    EXPECT_EQ(48.0f + 42.0f, number->m_width);
    ASSERT_NE((uint32_t)-1, number->m_skillImage);
    ASSERT_EQ(2u, Submodels(number->m_model));
    FrameVec2 size = {}, pos = {};
    // On return pos is the upper left corner of the icon's texture rectangle and size its extent,
    // which is why the lower vertices take pos.y + size.y.
    HGrMaterial image = FrameImageListGetImage(AtModelNumberGetImageList(), number->m_skillImage, &size, &pos);
    ASSERT_TRUE(image);
    EXPECT_EQ(GrMaterialDeref(image), IGrModelDeref(number->m_model)->m_submodel[1].material);
    // The handle obtained from the list belongs to the caller and has to be closed.
    HandleClose(image);
    const std::vector<AtGlyphVertex> quad = Vertices(number->m_model, 1);
    ASSERT_EQ(4u, quad.size());
    // The digits stay where they were, from -24, and are not centred anew with the icon, which
    // therefore spans 34 to 66.
    const float x = -24 + 48 + 10;
    const AtGlyphVertex expected[4] = {{x, 0, 0, pos.x, pos.y + size.y},
                                       {x + 32, 0, 0, pos.x + size.x, pos.y + size.y},
                                       {x, 32, 0, pos.x, pos.y},
                                       {x + 32, 32, 0, pos.x + size.x, pos.y}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(expected[k].x, quad[k].x) << k;
        EXPECT_EQ(expected[k].y, quad[k].y) << k;
        EXPECT_EQ(expected[k].u, quad[k].u) << k;
        EXPECT_EQ(expected[k].v, quad[k].v) << k;
    }
    // The icon's triangles run the opposite way round from the digits' 0, 1, 2, 2, 1, 3, over the
    // same order of corners.
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 1, 2, 3}), Indices(number->m_model, 1));
    // The icon's slot goes back to the list with the number: the next one gets it.
    const uint32_t slot = number->m_skillImage;
    // The slot was copied beforehand because the number is gone after this.
    FrameDestroy(icon);
    const uint32_t again = Number(5, -25, 0, 8, kSkill, 1);
    EXPECT_EQ(slot, As<AtModelNumber>(again)->m_skillImage);
    FrameDestroy(again);

    // Display 2: the name centred 20 under the digits, its height added.
    const char16_t* coded = Coded(STR_PLAIN);
    {
        const uint32_t frame = Number(5, -25, 0, 8, kSkill, 2, coded);
        AtModelNumber* named = As<AtModelNumber>(frame);
        ASSERT_TRUE(named);
        // The name is a child frame with code 2, not part of the model.
        const uint32_t name = FrameGetChild(frame, 2);
        ASSERT_TRUE(name);
        EXPECT_EQ(1u, Submodels(named->m_model)) << "no icon with the name";
        EXPECT_EQ((uint32_t)-1, named->m_skillImage);
        // The name as it measured when the number was made.
        const FrameVec2 text = FrameCalcFitDims(name, FrameVec2{0, 0});
        EXPECT_GT(text.y, 0);
        FramePosition at = {};
        FrameGetPosition(name, &at);
        EXPECT_EQ(-20.0f, at.bottom);
        // Centred over the 48 of the digits, so a wider name starts left of them: one 100 wide
        // would stand at -26.
        EXPECT_EQ((48.0f - text.x) / 2, at.left);
        // The wider of the two counts, since the name lies under the digits; an icon beside them
        // adds to the width instead.
        EXPECT_EQ(std::max(48.0f, text.x), named->m_width);
        EXPECT_EQ(52.0f + text.y, named->m_height);
        FrameDestroy(frame);
    }

    // A skill the table does not hold: neither icon nor name, the number still flies.
    for (uint32_t display : {1u, 2u}) {
        // An index beyond the table must be caught before the skill is looked up, for both
        // displays, even though a name is supplied.
        const uint32_t frame = Number(5, -25, 0, 8, SKILLS + 3, display, coded);
        AtModelNumber* plain = As<AtModelNumber>(frame);
        ASSERT_TRUE(plain && plain->m_model) << display;
        EXPECT_EQ(48.0f, plain->m_width) << display;
        EXPECT_EQ(52.0f, plain->m_height) << display;
        EXPECT_EQ(1u, Submodels(plain->m_model)) << display;
        EXPECT_EQ(0u, FrameGetChild(frame, 2)) << display;
        Tick(frame, 0.5f);
        EXPECT_TRUE(FrameIsShown(frame)) << display;
        FrameDestroy(frame);
    }
}

TEST_F(AtModelFloatTest, ANumberWithoutARecordIsOurFault) {
    // The number cannot be built without its request, so creation has to stop at the assertion on
    // the parameter rather than go on with defaults.
    EXPECT_ASSERT_DEATH(FrameCreate(m_view, 0, (int32_t)AT_CODE_FLOAT + 5, AtModelNumberProc, nullptr, nullptr),
                        "msg.createParam");
}

// ---- model texts --------------------------------------------------------------------------------
TEST_F(AtModelFloatTest, AModelTextWaitsForItsTextAndARedecodeRebuildsIt) {
    Stand(5);
    const uint32_t frame = Text(5, STR_ABSENT); // its string file is held back
    AtModelText* text = s_created;
    ASSERT_TRUE(text);
    ASSERT_TRUE(PumpReady(1));
    EXPECT_FALSE(text->m_model) << "no model before the decoded text";
    // This half second must not count: the motion starts with the decoded text, or a late text
    // would appear partway through its flight.
    Tick(frame, 0.5f);
    EXPECT_EQ(0, text->m_time) << "no ticks before the decoded text";
    EXPECT_TRUE(Floats().empty()) << "not placed among the floaters yet";

    ASSERT_TRUE(Deliver());
    ASSERT_TRUE(text->m_model);
    EXPECT_EQ(std::u16string(u"Faraway"), text->Decoded());
    FrameVec2 measured = {};
    // The expected size comes from measuring the text in a box 32 wide per character, 224 for the
    // seven letters, and 32 high.
    FrameMeasureText(&measured, frame, u"Faraway", 0xFFFFFFFF, FrameRect{0, 0, 32 * 7, 32}, FRAME_TEXT_CENTER_H, 0);
    EXPECT_GT(measured.x, 0);
    EXPECT_EQ(measured.x, text->m_width);
    EXPECT_EQ(measured.y, text->m_height);
    // Only now does the text join the float list, so while waiting it does not make other floaters
    // step aside.
    EXPECT_EQ(std::vector<AtModelFloat*>{text}, Floats());
    Tick(frame, 0.1f);
    EXPECT_NEAR(0.1, text->m_time, 1e-7);
    // Linear between the scale keys 0.432134 at 0 s and 0.757401 at 0.218691 s: 0.1 s is about
    // 0.457 of the way, giving roughly 0.5809 times the base scale.
    EXPECT_NEAR((0.432134 + (0.1 / 0.218691) * (0.757401 - 0.432134)) * text->m_baseScale, text->m_scale, 1e-5);
    EXPECT_NEAR(22.102146 * text->m_baseScale, text->m_offset.y - text->m_startOffset.y, 1e-4);

    // The language changed: the new text is appended and the model built from it; the
    // motion goes on from where it was.
    const HGrModel before = text->m_model;
    // Kept to show that the rebuild does not place the floater anew, which could step it sideways
    // in the middle of its flight.
    const float startX = text->m_startOffset.x;
    const FrameMsgTextDecoded decoded = {0, u"Weit weg, sehr weit"};
    // Sends the decoded message by hand, the way a second decode of the same string would reach
    // the frame.
    FrameDispatch(FrameRequire(frame), FRAME_MSG_TEXT_DECODED, (void*)&decoded, nullptr);
    EXPECT_NE(before, text->m_model);
    EXPECT_EQ(std::u16string(u"Weit weg, sehr weit"), text->Decoded());
    EXPECT_GT(text->m_width, measured.x);
    // A second entry for the same floater would make the list walk visit it twice, so a rebuild
    // must not add it again.
    EXPECT_EQ(std::vector<AtModelFloat*>{text}, Floats()) << "once in the float list";
    EXPECT_EQ(startX, text->m_startOffset.x);
    Tick(frame, 0.1f);
    EXPECT_NEAR(0.2, text->m_time, 1e-6);
    // The coded text, then both decoded texts.
    std::u16string all(text->m_text.Data(), text->m_text.Count());
    // The buffer only grows: earlier decoded text stays in it, and Decoded returns the latest one.
    EXPECT_NE(std::u16string::npos, all.find(u"Faraway"));
    EXPECT_NE(std::u16string::npos, all.find(u"Weit weg"));

    // A decode that gives nothing drops the held text.
    const FrameMsgTextDecoded none = {0, nullptr};
    FrameDispatch(FrameRequire(frame), FRAME_MSG_TEXT_DECODED, (void*)&none, nullptr);
    // Null rather than an empty string tells that no decoded text is held; the model built from
    // the last good text goes on being drawn.
    EXPECT_EQ(nullptr, text->Decoded());
    EXPECT_TRUE(text->m_model) << "the model stays";
}

} // namespace AtModelFloatTestLocal
