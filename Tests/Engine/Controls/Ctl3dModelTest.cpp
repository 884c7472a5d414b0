// The 3-D model control in the preview window: what one draw sends and leaves behind,
// its messages, its binding, what it holds and releases, and a model file that gives
// nothing to draw.
#include "Tests/Engine/Controls/CtlPreviewFixture.h"

#include "Engine/Controls/Ctl3dModelLocal.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Model/MdlModelLocal.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace Ctl3dModelTestLocal {

namespace {

// The state around one draw, as the class above the control saw it.
struct DrawWitness {
    unsigned draws = 0;
    bool transformsRestored = true; // the tops of 0 and 1 after each draw are those before
    bool lightOffAfter = true;      // the control's light was off after each draw
};

class Ctl3dModelTest : public CtlPreviewTest {
protected:
    void SetUp() override {
        CtlPreviewTest::SetUp();
        s_witness = &m_witness;
        // A class above the control watches its draws: the transform tops and the
        // light's state before and after the control handles message 49.
        Class(3).base = Ctl3dModelProc;
        Class(3).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId != FRAME_MSG_VIEWPORT)
                return FrameDefProc(hdr, msg, result);
            const GrMatrix* tops[2] = {GrTransformGetTop(GR_TRANSFORM_PROJECTION),
                                       GrTransformGetTop(GR_TRANSFORM_VIEW)};
            const GrMatrix before[2] = {*tops[0], *tops[1]};
            const int32_t answer = FrameDefProc(hdr, msg, result);
            for (int t = 0; t < 2; ++t)
                s_witness->transformsRestored &=
                    GrTransformGetTop(t) == tops[t] && !memcmp(tops[t], &before[t], sizeof(GrMatrix));
            if (const CCtl3dModel* object = Controller())
                if (CIGrLight* light = object->m_light ? IGrLightDeref(object->m_light) : nullptr)
                    s_witness->lightOffAfter &= !light->m_enabled;
            ++s_witness->draws;
            return answer;
        };
    }
    void TearDown() override {
        s_witness = nullptr;
        CtlPreviewTest::TearDown();
    }
    // The control's controller, from its class's instance slot.
    CCtl3dModel* Controller() const {
        Frame* frame = m_control ? FrameRequire(m_control) : nullptr;
        if (!frame)
            return nullptr;
        for (const FrameClass& c : frame->msg.m_classes)
            if (c.proc == Ctl3dModelProc)
                return static_cast<CCtl3dModel*>(static_cast<CCtlInstance*>(c.param));
        return nullptr;
    }
    void** Slot() const {
        for (FrameClass& c : FrameRequire(m_control)->msg.m_classes)
            if (c.proc == Ctl3dModelProc)
                return &c.param;
        return nullptr;
    }
    // The draws of the frame, decoded; only the control's part: from its depth clear to
    // the viewport the frame system sets after it.
    std::string ControlPart(const std::string& frame) {
        std::istringstream lines(frame);
        std::string line, part;
        bool in = false;
        while (std::getline(lines, line)) {
            in = in ? line.rfind("viewport", 0) != 0 : line == "clear flags=0x2 color=0x0";
            if (in)
                part += line + "\n";
        }
        return Canonical(part, {});
    }
    void Preview() {
        BuildPreview(FrClassProc<3>);
        Step();
    }
    static inline DrawWitness* s_witness = nullptr;
    DrawWitness m_witness;
};

// The view as a look-at from eye to target with up (0, 0, -1): rows right, up and
// forward, each with its translation.
GrMatrix LookAt(const float eye[3], const float target[3]) {
    const float up[3] = {0, 0, -1};
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    auto normalize = [](float v[3]) {
        const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i)
            v[i] /= n;
    };
    auto cross = [](float out[3], const float a[3], const float b[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    normalize(f);
    float r[3], u[3];
    cross(r, up, f);
    normalize(r);
    cross(u, f, r);
    GrMatrix m = {};
    const float* rows[3] = {r, u, f};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = rows[i][j];
        m.m[i][3] = -(rows[i][0] * eye[0] + rows[i][1] * eye[1] + rows[i][2] * eye[2]);
    }
    return m;
}

void ExpectRowsNear(const GrMatrix& actual, const GrMatrix& expected, const char* what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], 1e-4f) << what << " [" << i << "][" << j << "]";
}

// ---- the draw ---------------------------------------------------------------------------------

TEST_F(Ctl3dModelTest, ADrawClearsDepthLightsTheModelsWithoutHazeAndRestoresWhatItChanged) {
    // A haze and haze height of the scene's own, which the control's draw must give back.
    GrDeviceSetHaze(nullptr, 0xFF112233, 10, 20);
    GrDeviceSetHazeHeight(nullptr, 5, 6);
    Preview();
    const std::string part = ControlPart(RecordFrame());
    EXPECT_EQ(part, "clear flags=0x2 color=0x0\n"
                    "haze color=0x0 near=0 far=0 in-frame=1\n"
                    "haze-height low=0 high=0 in-frame=1\n"
                    "light slot=0 kind=0 values=(1 1 1 0.12549 0.12549 0.12549 0 0 1 inf inf)\n"
                    "draw-batch ambient=0x0 length=152\n"
                    "  state shader=#1 shader-flags=0x80004\n"
                    "  second-key key=#1 min-depth=0.0635734\n"
                    "  draw-geoset model=#1 submodel=0 geoset=#1 view=#1 material-flags=0x0 color=0xff66667f "
                    "section=1 lights=0x1 keyed=null keyed-count=0\n"
                    "  draw-geoset model=#1 submodel=1 geoset=#2 view=#1 material-flags=0x0 color=0xff66667f "
                    "section=2 lights=0x1 keyed=null keyed-count=0\n"
                    "haze color=0xff112233 near=10 far=20 in-frame=1\n"
                    "haze-height low=5 high=6 in-frame=1\n")
        << "depth clear, haze off, the lit render, then the scene's haze back";
    EXPECT_EQ(m_witness.draws, 2u);
    EXPECT_TRUE(m_witness.transformsRestored) << "projection and view popped";
    EXPECT_TRUE(m_witness.lightOffAfter) << "the light is on only while the models render";
}

TEST_F(Ctl3dModelTest, TheModelsCarryTheLookAtThePerspectiveAndTheControlsLightZone) {
    Preview();
    const CCtl3dModel* object = Controller();
    ASSERT_TRUE(object);
    ASSERT_EQ(object->m_models.Count(), 1u);
    CIGrModel* model = IGrModelDeref(object->m_models.Data()[0]);
    ASSERT_TRUE(model->m_frustum) << "the engine model got the view";
    ExpectRowsNear(model->m_frustum->m_view, LookAt(kPreviewEye, kPreviewTarget), "view");
    // Thirty degrees across the diagonal of the square client area, 1000 deep: the
    // half height at the far plane is tan(15 degrees) x 1000 / sqrt(2).
    const float half = std::tan(0.5235988f / 2) * 1000 / std::sqrt(2.0f);
    const GrMatrix projection = {{{1 / half, 0, 0, 0}, {0, 1 / half, 0, 0}, {0, 0, 1.0f / 1000, 0}}, 0};
    ExpectRowsNear(model->m_frustum->m_projection, projection, "projection");
    EXPECT_EQ(model->m_lightZone, IGrLightZoneDeref(object->m_lightZone));
}

// ---- the decision: nothing to draw with ---------------------------------------------------------

TEST_F(Ctl3dModelTest, ADrawWithoutAModelOrALightIsReportedAndDrawsNothing) {
    const Ctl3dModelLight dark = {0xFF404040, 0, {0, 0, 1}, 0xFFFFFFFF, 0};
    const struct {
        const char* name;
        bool model;
        const Ctl3dModelLight* light;
        const char* report;
    } cases[] = {
        {"no model", false, &kPreviewLight, "m_model"},
        {"no light", true, nullptr, "m_light"},
        {"a light of no intensity", true, &dark, "m_light"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildWindow(FrClassProc<3>);
        Ctl3dModelSetEye(m_control, kPreviewEye);
        if (c.light)
            Ctl3dModelSetLight(m_control, *c.light);
        if (c.model)
            Ctl3dModelSetModel(m_control, StoreFigure().c_str());
        AssertCapture reports;
        const std::string frame = RecordFrame();
        EXPECT_TRUE(reports.Saw(c.report));
        EXPECT_EQ(ControlPart(frame), "") << "no clear, light, haze or render";
        EXPECT_TRUE(m_witness.transformsRestored) << "no transform pushed and left";
        EXPECT_EQ(Controller()->m_light == nullptr, c.light != &kPreviewLight);
        FrameDestroy(m_window);
    }
}

TEST_F(Ctl3dModelTest, ALightWithEitherIntensityIsALight) {
    Preview();
    const Ctl3dModelLight records[] = {
        {0xFF404040, 0.5f, {0, 0, 1}, 0xFFFFFFFF, 0},
        {0xFF404040, 0, {0, 0, 1}, 0xFFFFFFFF, 1},
    };
    for (const Ctl3dModelLight& record : records) {
        Ctl3dModelSetLight(m_control, record);
        AssertCapture reports;
        EXPECT_NE(ControlPart(RecordFrame()), "");
        EXPECT_TRUE(reports.Reports().empty());
    }
}

// ---- messages -------------------------------------------------------------------------------------

TEST_F(Ctl3dModelTest, ANewModelKeepsTheEyeTheTargetAndTheLight) {
    Preview();
    CCtl3dModel* object = Controller();
    const HModel first = object->m_model;
    const HGrLight light = object->m_light;
    Ctl3dModelSetModel(m_control, StoreFigure(kPreviewFileId + 2).c_str());
    EXPECT_NE(object->m_model, first);
    EXPECT_EQ(object->m_light, light);
    EXPECT_EQ(std::vector<float>(object->m_eye, object->m_eye + 3), std::vector<float>(kPreviewEye, kPreviewEye + 3));
    EXPECT_EQ(std::vector<float>(object->m_target, object->m_target + 3),
              std::vector<float>(kPreviewTarget, kPreviewTarget + 3));
    EXPECT_NE(ControlPart(RecordFrame()), "") << "the new model draws";
    ExpectRowsNear(IGrModelDeref(object->m_models.Data()[0])->m_frustum->m_view, LookAt(kPreviewEye, kPreviewTarget),
                   "view");
}

TEST_F(Ctl3dModelTest, PlayingASequencePlaysTheOneOfThatIdWithThePlayFlags) {
    Preview();
    const struct {
        uint32_t id, flags;
    } plays[] = {{kPreviewBow, MODEL_PLAY_ONCE}, {kPreviewWave, 0}, {kPreviewBow, MODEL_PLAY_PAUSED}};
    for (const auto& play : plays) {
        Ctl3dModelPlaySequence(m_control, play.id, play.flags);
        const CModel* model = (const CModel*)HandleGetObject(Controller()->m_model, MODEL_HANDLE_KEY);
        ASSERT_TRUE(model->m_primary.sequence);
        EXPECT_EQ(model->m_primary.sequence->id, play.id);
        EXPECT_EQ(model->m_primary.playFlags & (MODEL_PLAY_ONCE | MODEL_PLAY_PAUSED), play.flags) << play.id;
    }
}

TEST_F(Ctl3dModelTest, ASecondCreateIsReportedAndKeepsTheBoundController) {
    Preview();
    CCtl3dModel* object = Controller();
    const FrameMsgHdr hdr = {m_control, FRAME_MSG_CREATE, Slot(), 0, 0, 0};
    void* createParam = nullptr;
    AssertCapture reports;
    Ctl3dModelProc(&hdr, &createParam, nullptr);
    EXPECT_TRUE(reports.Saw("!*hdr.param"));
    EXPECT_EQ(Controller(), object);
    EXPECT_NE(ControlPart(RecordFrame()), "") << "the control goes on as it was";
}

TEST_F(Ctl3dModelTest, TheBoundLayoutPlacesAndMeasuresTheChildren) {
    Preview();
    const uint32_t child = Make<4>("child", m_control, 0, nullptr, 7);
    Ui::CLayout& layout = Controller()->m_layout;
    layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, 0);
    layout.AddFrame(7, Ui::CLayout::PLACE_START, Ui::CLayout::PLACE_START, 1)
        ->SetDims({40, 30}, Ui::CLayout::DIMS_EXACT);
    layout.End();
    FrameSetSize(m_control, FrameVec2{200, 100});
    FrameLayoutPass();
    const FrameRect client = FrameGetClientRect(m_control), placed = FrameGetFrameRect(child);
    EXPECT_EQ(placed.left, client.left);
    EXPECT_EQ(placed.top, client.top);
    EXPECT_EQ(placed.right - placed.left, 40);
    EXPECT_EQ(placed.top - placed.bottom, 30);
    const FrameVec2 natural = FrameCalcSize(m_control);
    EXPECT_EQ(natural.x, 40);
    EXPECT_EQ(natural.y, 30);
}

TEST_F(Ctl3dModelTest, DestroyingTheControlReleasesItsLightZoneAndModel) {
    Preview();
    const CCtl3dModel* object = Controller();
    // A handle of the test's own to each, so each object outlives the control.
    const std::pair<void*, uint32_t> held[] = {{HandleDuplicate(object->m_light), GR_KEY_LIGHT},
                                               {HandleDuplicate(object->m_lightZone), GR_KEY_LIGHT_ZONE},
                                               {HandleDuplicate(object->m_model), MODEL_HANDLE_KEY}};
    std::vector<int32_t> before;
    for (const auto& [handle, key] : held)
        before.push_back(HandleGetObject(handle, key)->m_refCount);
    FrameDestroy(m_control);
    m_control = 0;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(HandleGetObject(held[i].first, held[i].second)->m_refCount, before[i] - 1) << i;
    for (const auto& [handle, key] : held)
        HandleClose(handle); // the light's close lets go of its zone too
    ModelTestState state;
    ModelGetTestState(&state);
    EXPECT_EQ(state.liveModels, 0u);
}

// ---- models that give nothing or only a placeholder -------------------------------------------

// Model files come from the archive: one that is missing or bad is logged and gives the
// model layer's placeholder, which the control shows without a report; a good file
// afterwards shows the figure, and is not logged.
TEST_F(Ctl3dModelTest, AModelFileThatIsMissingOrBadShowsThePlaceholderUntilAGoodOne) {
    const struct {
        const char* name;
        uint32_t fileId;
        std::string bytes; // empty: the archive lacks the file
    } cases[] = {
        {"missing", 0x6B01, ""},
        {"bad", 0x6B02, "not a model file at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildWindow(FrClassProc<3>);
        Ctl3dModelSetEye(m_control, kPreviewEye);
        FrameSendMessage(m_control, 75, (void*)kPreviewTarget, nullptr);
        Ctl3dModelSetLight(m_control, kPreviewLight);
        char16_t path[4];
        FileIdToPath(path, c.fileId);
        if (!c.bytes.empty())
            m_archive->Write(c.fileId, c.bytes);
        FrLogCapture log;
        AssertCapture reports;
        Ctl3dModelSetModel(m_control, path);
        char shown[80];
        snprintf(shown, sizeof(shown), "Ctl3dModel: model '%#08x' could not be loaded", c.fileId);
        EXPECT_TRUE(log.Saw(shown)) << "logged with the module's name and the file id";
        EXPECT_NE(ControlPart(RecordFrame()).find("color=0xffffffff"), std::string::npos) << "the white placeholder";
        FrLogCapture::Lines().clear();
        Ctl3dModelSetModel(m_control, StoreFigure().c_str());
        EXPECT_FALSE(log.Saw("Ctl3dModel"));
        EXPECT_NE(ControlPart(RecordFrame()).find("color=0xff66667f section=2 lights=0x1"), std::string::npos)
            << "the figure shows";
        EXPECT_TRUE(reports.Reports().empty()) << reports.Reports().front().expression;
        FrameDestroy(m_window);
    }
}

// A model that gives no engine models (here: faded out) leaves the control's list
// empty: the draw renders nothing, pushes nothing and reports nothing.
TEST_F(Ctl3dModelTest, AModelThatGivesNothingToDrawDrawsNothing) {
    Preview();
    const HModel model = Controller()->m_model;
    ModelSetAlpha(model, 0);
    ModelSetCurrentAlphaForTests(model, 0);
    AssertCapture reports;
    EXPECT_EQ(ControlPart(RecordFrame()), "");
    EXPECT_EQ(Controller()->m_models.Count(), 0u);
    EXPECT_TRUE(m_witness.transformsRestored);
    EXPECT_TRUE(reports.Reports().empty()) << reports.Reports().front().expression;
}

} // namespace

} // namespace Ctl3dModelTestLocal
