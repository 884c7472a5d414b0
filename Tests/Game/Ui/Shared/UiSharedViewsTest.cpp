// The shared views: the re-login prompt (its button opens the account host once and is
// enabled again when the host closes; its layout by fractions of its size), the mission
// thumbnail (the picture file of a mission, the magenta square for none and for ids the
// table does not hold, the square measure, the children its styles ask for) and the tabard
// view (shared records by the 36 bytes, ids handed out again last freed first, the drawn
// rectangle and the measure, the own guild's view refreshing on the cape message).
#include "Game/Ui/UiMissionThumb.h"
#include "Game/Ui/UiReauth.h"
#include "Game/Ui/UiTabard.h"

#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Download/Download.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/UiError.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Game/Guild/Cli/GuildCliLocal.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace UiSharedViewsTestLocal {

// Fixture for the shared views: a frame context on an 800 by 600 window, with an archive into
// which a test can write the art files its views load. The archive is made before the base set-up
// and let go after the base tear-down, so it outlasts every frame and material the base still has
// to clean up.
class UiSharedViewsTest : public FrameTest {
protected:
    void SetUp() override {
        m_archive = std::make_unique<FrTestArchive>();
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_context->property->flags = 0; // graphics objects are made in the game's context
        Size(800, 600);
    }
    void TearDown() override {
        FrameTest::TearDown();
        m_archive.reset();
    }
    std::unique_ptr<FrTestArchive> m_archive;
};

// ---- the re-login prompt ------------------------------------------------------------------------

TEST_F(UiSharedViewsTest, TheReloginButtonOpensOneLoginHostAtATime) {
    // The prompt makes its button and text itself. The login host does not exist yet: it appears
    // as a further child once the button is clicked.
    const uint32_t prompt = FrameCreate(0, 0, 7, UiReauthProc, nullptr, nullptr);
    const uint32_t button = FrameGetChild(prompt, UI_REAUTH_CHILD_BUTTON);
    ASSERT_TRUE(button && FrameGetChild(prompt, UI_REAUTH_CHILD_TEXT));
    EXPECT_TRUE(FrameIsEnabled(button));
    // The notification is sent in the button's name, so the prompt reacts as to a real click
    // without any pointer input or layout.
    FrameNotifyParent(button, 6, nullptr, nullptr); // clicked
    const uint32_t host = FrameGetChild(prompt, UI_REAUTH_CHILD_HOST);
    ASSERT_TRUE(host) << "the login dialog's host";
    EXPECT_TRUE(FrameHasClass(host, UiErrorAccountDialogProc));
    EXPECT_FALSE(FrameIsEnabled(button));
    // A 7 from the same host is the counter-check: the prompt must tell the host's notifications
    // apart, not enable the button on whatever comes from it.
    FrameNotifyParent(host, 7, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(button)) << "only the host's 6 enables it";
    FrameNotifyParent(host, 6, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(button));
}

TEST_F(UiSharedViewsTest, TheReloginLayoutFollowsItsSize) {
    const uint32_t prompt = FrameCreate(0, 0, 7, UiReauthProc, nullptr, nullptr);
    FrameMove(prompt, FrameVec2{0, 0}, FrameVec2{400, 200});
    // The children's rectangles are read only after passes have run, since moving the prompt does
    // not by itself promise that its children are placed.
    for (int i = 0; i < 3; ++i)
        Pass();
    FrameVec2 at = {}, dims = {};
    FrameGetRectInfo(FrameGetChild(prompt, UI_REAUTH_CHILD_TEXT), &at, &dims, nullptr, nullptr);
    // Position and size are turned into edges. With 400 by 200 the text is 300 wide and 100 high
    // at (50, 90), so it ends at 350 and 190.
    EXPECT_EQ(FrameRectText(FrameRect{at.x, at.y, at.x + dims.x, at.y + dims.y}), "{50, 90, 350, 190}")
        << "0.75 w by 0.5 h at (0.125 w, 0.45 h)";
    FrameGetRectInfo(FrameGetChild(prompt, UI_REAUTH_CHILD_BUTTON), &at, &dims, nullptr, nullptr);
    EXPECT_EQ(at.y, 50) << "at a quarter of the height";
    // The button's width is not pinned, only its middle at 400 / 2 = 200. The check after it rules
    // out an empty button, which would pass as centred too.
    EXPECT_FLOAT_EQ(at.x + dims.x / 2, 200) << "centred";
    EXPECT_GT(dims.x, 0);
}

// ---- the mission thumbnail -----------------------------------------------------------------------

TEST_F(UiSharedViewsTest, TheMissionPictureFile) {
    unsigned with = MISSIONS, without = MISSIONS;
    // MISSIONS, one past the last valid id, means "not found yet" in both variables. The search
    // starts at 1 because mission 0 has a fixed file of its own, and it ends once it has one
    // mission with a picture and one without. Only the first is required: a table in which every
    // mission has a picture still passes.
    for (unsigned m = 1; m < MISSIONS && (with == MISSIONS || without == MISSIONS); ++m)
        (ConstMissionGetClientData(m)->fileId ? with : without) = m;
    ASSERT_LT(with, MISSIONS);
    FrLogCapture log;
    EXPECT_EQ(UiMissionThumbFileOf(0), UI_MISSION_THUMB_OUTPOST_FILE);
    EXPECT_EQ(UiMissionThumbFileOf(with), ConstMissionGetClientData(with)->fileId);
    if (without < MISSIONS) {
        EXPECT_EQ(UiMissionThumbFileOf(without), 0u) << "no thumbnail: the magenta square";
    }
    EXPECT_EQ(UiMissionThumbFileOf(UI_MISSION_THUMB_NONE), 0u);
    // This has to be checked before mission 900 is asked for: the line logged for 900 contains the
    // same text, and the capture would then hold it.
    EXPECT_FALSE(log.Saw("UiMissionThumb")) << "877 is none, not a fault";
    EXPECT_EQ(UiMissionThumbFileOf(900), 0u);
    EXPECT_TRUE(log.Saw("UiMissionThumb: mission 900 is not in the mission table"));
}

// The styles only take parts away: with none set the view has both border and caption. The picture
// child is there in each case, and the border shows as a class on the view itself, not as a child.
TEST_F(UiSharedViewsTest, TheThumbnailIsSquareAndMadeByItsStyles) {
    struct Case {
        uint32_t styles;
        bool border, caption;
    };
    for (const Case& c : {Case{0, true, true}, Case{UI_MISSION_THUMB_STYLE_NO_BORDER, false, true},
                          Case{UI_MISSION_THUMB_STYLE_NO_CAPTION, true, false}}) {
        SCOPED_TRACE(c.styles);
        UiMissionThumbCreate create = {900}; // logs, shows the magenta square, no assertion
        const uint32_t view = FrameCreate(0, c.styles, 3, UiMissionThumbProc, &create, nullptr);
        EXPECT_TRUE(FrameGetChild(view, UI_MISSION_THUMB_CHILD_PICTURE));
        EXPECT_EQ(FrameGetChild(view, UI_MISSION_THUMB_CHILD_CAPTION) != 0, c.caption);
        EXPECT_EQ(FrameHasClass(view, UiCtlBorderProc), c.border);
        // The room is wider than high, so the height limits the square: both sides must be equal
        // and no more than 80.
        const FrameVec2 size = FrameCalcFitDims(view, FrameVec2{120, 80});
        EXPECT_EQ(size.x, size.y) << "square";
        EXPECT_LE(size.x, 80);
        // Changes the mission through the raw message, from the unknown 900 to mission 0, whose
        // picture is a real file id. The view has to take this under each style before it is
        // destroyed.
        FrameSendMessage(view, UI_MISSION_THUMB_MSG_SET, (void*)(uintptr_t)0, nullptr);
        FrameDestroy(view);
    }
}

// A picture file is asked of the downloader (flags 0x10) as the view shows it; the magenta
// square asks for nothing.
TEST_F(UiSharedViewsTest, TheThumbnailAsksTheDownloaderForItsFile) {
    // The downloader's state outlives a single frame, so it is reset here for the counts to start
    // at zero, and again at the end so that the gathering mode does not carry over into other
    // tests.
    DownloadResetForTests();
    DownloadSetMode(1); // requests gather in the batch, where the test reads them
    UiMissionThumbCreate none = {UI_MISSION_THUMB_NONE};
    const uint32_t view = FrameCreate(0, 0, 3, UiMissionThumbProc, &none, nullptr);
    DownloadTestState state = {};
    DownloadGetTestState(&state);
    EXPECT_EQ(state.pendingIds, 0u) << "none shows nothing";
    UiMissionThumbSetMission(view, 900);
    DownloadGetTestState(&state);
    EXPECT_EQ(state.pendingIds, 0u);
    // Mission 0 maps to the outpost file, the first real file id this view shows, so the batch
    // goes from 0 to exactly 1.
    UiMissionThumbSetMission(view, 0);
    DownloadGetTestState(&state);
    EXPECT_EQ(state.pendingIds, 1u);
    // Masked, so the batch may carry further flags as long as all of the thumbnail's are among
    // them.
    EXPECT_EQ(state.pendingFlags & UI_MISSION_THUMB_DOWNLOAD_FLAGS, UI_MISSION_THUMB_DOWNLOAD_FLAGS);
    FrameDestroy(view);
    DownloadResetForTests();
}

// ---- the tabard view --------------------------------------------------------------------------------

uint8_t kDesign[UI_TABARD_DESIGN_BYTES] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};

// Follows two ids through the free list. The first is freed before the second, so the next new
// record takes the second and the one after it the first. Record a gets its old id back because of
// that order, not because its bytes are the same as before.
TEST_F(UiSharedViewsTest, TabardRecordsAreSharedAndTheirIdsReused) {
    UiTabardData a = {5, 0, {}}, b = {6, 0, {}}, c = {7, UI_TABARD_FLAG_NO_DESIGN, {}};
    memcpy(a.design, kDesign, sizeof(kDesign));
    EXPECT_EQ(UiTabardHash(a), HashKeyBytes(&a, 36));
    const uint32_t ida = UiTabardAcquire(a), idb = UiTabardAcquire(b);
    EXPECT_NE(ida, 0u);
    EXPECT_NE(ida, idb);
    EXPECT_EQ(UiTabardAcquire(a), ida) << "the same 36 bytes share the record";
    EXPECT_EQ(UiTabardGetRefCount(ida), 2u);
    // Two acquires of the same bytes need two releases. The count can still be read by id after
    // the last one, and is then 0.
    UiTabardRelease(ida);
    UiTabardRelease(ida);
    EXPECT_EQ(UiTabardGetRefCount(ida), 0u);
    UiTabardRelease(idb);
    EXPECT_EQ(UiTabardAcquire(c), idb) << "the last freed id first";
    EXPECT_EQ(UiTabardAcquire(a), ida);
    UiTabardRelease(ida);
    UiTabardRelease(idb);
    // Both records stand at zero here, so one release more than was acquired has to stop on the
    // count's assertion.
    EXPECT_ASSERT_DEATH(UiTabardRelease(ida), "m_refCount");
}

TEST_F(UiSharedViewsTest, TwoViewsOfOneGuildShareARecordAndItsMaterial) {
    UiTabardSetRecord set = {5, kDesign};
    const uint32_t one = FrameCreate(0, 0, 1, UiTabardProc, &set, nullptr);
    const uint32_t two = FrameCreate(0, 0, 2, UiTabardProc, &set, nullptr);
    // Same guild and design, but the low resolution style gives it a record of its own. It
    // therefore adds nothing to the count of the shared one, which is why destroying the first
    // view leaves exactly 1.
    const uint32_t other = FrameCreate(0, UI_TABARD_STYLE_LOW_RES, 3, UiTabardProc, &set, nullptr);
    const uint32_t id = UiTabardGetId(one);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(UiTabardGetId(two), id);
    EXPECT_NE(UiTabardGetId(other), id) << "another look is another record";
    HGrMaterial material = UiTabardGetMaterial(id);
    ASSERT_TRUE(material);
    FrameDestroy(one);
    EXPECT_EQ(UiTabardGetRefCount(id), 1u);
    EXPECT_EQ(UiTabardGetMaterial(id), material) << "the other view keeps its picture";
    UiTabardSet(two, 6, nullptr);
    // The last freed id is handed out first, so a zero here also shows that the view, now on guild
    // 6, did not end up on the id it just gave up.
    EXPECT_EQ(UiTabardGetRefCount(id), 0u) << "the record went with its last view";
    FrameDestroy(two);
    FrameDestroy(other);
}

// Both functions keep the width at half the height. The drawn rectangle fills the room and is
// centred: 100 by 100 gives 50 by 100 from x = 25, and 100 by 300 gives 100 by 200 from y = 50.
// The measure is also capped at 64 by 128, so a room of 200 by 300 gives just that, while 40 by
// 300 is bound by its width (40 by 80) and 200 by 64 by its height (32 by 64).
TEST_F(UiSharedViewsTest, TheTabardIsDrawnAndMeasuredOneToTwo) {
    EXPECT_EQ(FrameRectText(UiTabardDrawRect(FrameRect{0, 0, 100, 100})), "{25, 0, 75, 100}");
    EXPECT_EQ(FrameRectText(UiTabardDrawRect(FrameRect{0, 0, 100, 300})), "{0, 50, 100, 250}");
    struct Case {
        FrameVec2 room, size;
    };
    for (const Case& c : {Case{{200, 300}, {64, 128}}, Case{{40, 300}, {40, 80}}, Case{{200, 64}, {32, 64}},
                          Case{{20, 20}, {10, 20}}}) {
        const FrameVec2 size = UiTabardCalcSize(c.room);
        EXPECT_EQ(size.x, c.size.x) << c.room.x << " x " << c.room.y;
        EXPECT_EQ(size.y, c.size.y) << c.room.x << " x " << c.room.y;
    }
}

// The own guild's view shows the guild client's cape and follows it when the client
// reports a change.
TEST_F(UiSharedViewsTest, TheOwnGuildsViewRefreshesOnTheCapeMessage) {
    ASSERT_TRUE(GuildCliGetContext()) << "the event context made the guild client";
    const uint8_t guid[16] = {3};
    GuildCliInfo info = {3, guid, u"Own", u"OWN", GUILD_STATUS_CAPE, 0, {1, 2, 3, 4, 5, 6, 0}, 0, 0, 0, 0, 0, 0};
    // The guild's info goes in before the client is told that guild 3 is its own; the cape read
    // below depends on both.
    GuildCliOnInfo(info, true);
    GuildCliOnOwnGuild(3, guid, 1);
    ASSERT_TRUE(GuildCliGetCape(0));
    const uint32_t own = FrameCreate(0, UI_TABARD_STYLE_OWN_GUILD, 1, UiTabardProc, nullptr, nullptr);
    const uint32_t shared = FrameCreate(0, 0, 2, UiTabardProc, nullptr, nullptr);
    // Gives the plain view the same design under guild number 0. Equal ids then prove that the own
    // guild's view files its record under 0, not under the guild's number 3.
    UiTabardSet(shared, 0, GuildCliGetCape(0));
    EXPECT_EQ(UiTabardGetId(own), UiTabardGetId(shared)) << "the own guild's cape, word 0 = 0";
    const uint32_t before = UiTabardGetId(own);

    info.cape[0] = 9;
    GuildCliOnInfo(info, true);
    EXPECT_EQ(UiTabardGetId(own), before) << "nothing until the client says the cape changed";
    // The broadcast goes out to both views, but only the one with the own guild style reads the
    // cape again.
    FrameBroadcastMessage(UI_MSG_GUILD_CAPE_CHANGED, nullptr, nullptr);
    const uint32_t after = UiTabardGetId(own);
    EXPECT_NE(after, before);
    EXPECT_EQ(UiTabardGetId(shared), before) << "a view of a given guild stays";
    UiTabardData expected = {0, 0, {}};
    memcpy(expected.design, GuildCliGetCape(0), UI_TABARD_DESIGN_BYTES);
    // Acquiring equal bytes serves as a lookup: it returns the id of the record the view already
    // holds. It also adds a reference, which the release after it gives back.
    EXPECT_EQ(UiTabardAcquire(expected), after);
    UiTabardRelease(after);
    FrameDestroy(own);
    FrameDestroy(shared);
}

// With the overlay style the cape and the overlay art blend in one two-stage pass when the
// device accepts it, else in the layered material.
TEST_F(UiSharedViewsTest, ADeviceRefusingTheTwoStageMaterialGetsTheLayeredOne) {
    m_archive->Write(UI_TABARD_OVERLAY_FILE, UiTestFlatFace(0x80FFFFFF));
    HGrTexture a = GrBuildSolidTexture(0xFF102030), b = GrBuildSolidTexture(0xFF405060);
    const HGrTexture both[2] = {a, b};
    const uint32_t ops[2] = {7, 13}, flags[2] = {0x800, 0x800};
    const int32_t transforms[2] = {0, -1};
    // Built only to learn which shader the layered form uses. The views' materials have other
    // textures, so they are compared by shader address, not as whole materials.
    HGrMaterial layered = GrMaterialCreate(2, both, ops, flags, nullptr, transforms, 0x3E0, 0);
    ASSERT_TRUE(layered);
    const CIGrMatShader* layeredShader = GrMaterialDeref(layered)->m_shader;
    struct Case {
        uint32_t validate; // the back end's result
        bool layeredExpected;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}}) { // 0: the device accepts
        SCOPED_TRACE(c.validate);
        GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, c.validate);
        // The guild number differs per case (41, then 40), so the second view cannot be given the
        // record, and with it the material, made under the other device answer.
        UiTabardSetRecord set = {40 + c.validate, kDesign};
        const uint32_t view = FrameCreate(0, UI_TABARD_STYLE_OVERLAY, 1, UiTabardProc, &set, nullptr);
        HGrMaterial material = UiTabardGetMaterial(UiTabardGetId(view));
        ASSERT_TRUE(material);
        EXPECT_EQ(GrMaterialDeref(material)->m_shader == layeredShader, c.layeredExpected);
        FrameDestroy(view);
    }
    // Leaves the back end accepting shaders again, whatever the order of the cases above.
    GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, 0);
    // The layered material is held until the loop is over, so that the shader address compared
    // there stays valid.
    HandleClose(layered);
    HandleClose(a);
    HandleClose(b);
}

} // namespace UiSharedViewsTestLocal
