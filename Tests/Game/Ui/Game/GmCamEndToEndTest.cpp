// End to end: the game peer adds the controlled character over loopback and walks it
// along a curve for twenty seconds; its view follows the agent, and every frame of 1/60 s
// the camera follows the view, with mouse-look deltas and wheel notches arriving at fixed
// frames (a zoom into first person and three quick notches out among them). The trace of
// eye, target, fov and the opacity the camera gives the character's view equals the
// golden text. The camera runs over the real agent views and agents; the map's ground and
// obstruction steps of the rig are off (no map is loaded).
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Tests/Game/AgentView/AvLoopback.h"

#include "Game/Ui/Game/GmCamLocal.h"
#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Support/GoldenFile.h"

namespace GmCamEndToEndTestLocal {

constexpr unsigned kFrames = 1200;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kCentre = 5000.0f;

// The agents' clock, the character standing west of the centre facing north, then a
// point every second on a circle of 1,500 around the centre, 0.2 rad apart: at 300 units
// a second the character walks the curve.
std::string Script() {
    std::string text = "0 31 time=1000\n";
    text += "0 32 agent=1 creationValue=10 def=1 flags=0 position=3500,5000 facing=0,1 facingMode=1 maxSpeed=300 "
            "moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf segmentPoint=inf,inf\n";
    for (uint32_t t = 100; t <= kFrames * 1000 / 60; t += 100) {
        text += AgentMinute::Format("%u 30 time=100\n", t);
        if (t % 1000 == 500) {
            const float angle = 3.1415927f - 0.2f * (float)(t / 1000 + 1);
            text += AgentMinute::Format("%u 41 agent=1 point=%.0f,%.0f\n", t, kCentre + 1500.0f * std::cos(angle),
                                        kCentre + 1500.0f * std::sin(angle));
        }
    }
    return text;
}

// The player's input at fixed frames.
void Input(unsigned frame) {
    if (frame >= 300 && frame < 330) {
        const float look[2] = {25.0f, 0.0f}; // a turn to the right by mouse look
        GmCamRotate(GM_CAM_ROTATE_LOOK, look);
    }
    if (frame >= 450 && frame < 460) {
        const float look[2] = {0.0f, -20.0f}; // the eye lowered
        GmCamRotate(GM_CAM_ROTATE_LOOK, look);
    }
    switch (frame) {
        case 600:
        case 620:
        case 640:
            GmCamZoom(1);
            break;
        case 700:
            GmCamZoom(2); // all the way in: first person
            break;
        case 850:
        case 860:
        case 870:
            GmCamZoom(-1); // three quick notches out leave it
            break;
        case 1000:
            GmCamZoom(-3);
            break;
        default:
            break;
    }
}

class GmCamEndToEndTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        GmCamSetWorld(nullptr);
        GmCamSetControllerFactory(nullptr);
        GmCamSetSensitivity(1.0f);
        GmCamSetFovDegrees(75.0f);
        GmCamReset();
        GmCamRig& rig = GmCamGet()->m_rig;
        rig.flags = GM_CAM_FLAG_NO_TERRAIN | GM_CAM_FLAG_NO_OBSTRUCTION;
        rig.pitchKind = GM_CAM_PITCH_CURVE;
        rig.persistentDistance = rig.goalDistance = rig.distance = 400.0f;
        s_firstPerson = false;
        s_firstPersonOut = 0.0f;
    }
    void TearDown() override {
        GmCamReset();
        AvTest::TearDown();
    }
    static void OnNote(const AgentNotifyRecord* note) { CreateViewOnAdd(note, s_models); }
    static inline std::vector<HModel>* s_models;
};

TEST_F(GmCamEndToEndTest, TheCameraFollowsACharacterTheServerWalksAndThePlayersInput) {
    std::vector<AgentTraceStep> steps;
    std::string error;
    ASSERT_TRUE(AgentTraceParse(Script(), &steps, &error)) << error;
    MapSeamSetWalkable(true);
    s_models = &m_models;
    g_agentNoteHook = OnNote;

    AvLoopbackFeed feed;
    ASSERT_TRUE(feed.Start(steps, 157)) << feed.Error();
    std::string text;
    size_t next = 0;
    bool delivered = true, sawHidden = false;
    float eye[3] = {kCentre, kCentre - 400, -400}, target[3] = {kCentre, kCentre, 0}, fov = 0.0f;
    for (unsigned frame = 0; frame < kFrames && delivered; ++frame) {
        const uint32_t now = frame * 1000 / 60;
        while (delivered && next < steps.size() && steps[next].atMs <= now)
            delivered = feed.Deliver(next++);
        if (frame == 1) {
            // What the game view does when the views report their controlled agent.
            AvSetControlledAgent(1);
            GmCamSetAgent(1);
        }
        Input(frame);
        AvSetEye(eye, target);
        AvUpdate(kDt);
        GmCamUpdate(kDt, eye, target, &fov);
        const IAgentView::CAgentView* view = ManagerFindAgent(1);
        const unsigned alpha = view ? view->m_maxAlpha : 999;
        sawHidden = sawHidden || alpha == 0;
        if (frame % 10 == 0 || (frame >= 700 && frame < 720) || (frame >= 860 && frame < 880))
            text += GoldenLine("%4u eye %.3f %.3f %.3f target %.3f %.3f %.3f fov %.5f alpha %u first %d", frame, eye[0],
                               eye[1], eye[2], target[0], target[1], target[2], fov, alpha, s_firstPerson ? 1 : 0);
    }
    EXPECT_TRUE(delivered) << "step " << next << ": " << feed.Error();
    feed.Stop();
    g_agentNoteHook = nullptr;
    MapSeamSetWalkable(false);
    EXPECT_TRUE(sawHidden) << "first person hid the character's own model";
    EXPECT_FALSE(s_firstPerson) << "and it was left again";
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CamFollowTrace.txt", text);
}

} // namespace GmCamEndToEndTestLocal
