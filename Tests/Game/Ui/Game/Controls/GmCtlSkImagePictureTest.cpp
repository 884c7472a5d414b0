// Pictures of the skill icon itself: its art fetched through the shared icon texture
// cache, inside the border cell its skill's type chooses, on a black back buffer drawn by
// the Direct3D 9 stand-in's rasteriser, over the labelled art of GmSkArt.h, so a picture
// tells which cell, which part of the icon and which orientation were drawn.
#include "Game/Ui/Game/Controls/GmCtlSkImage.h"

#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Ui/Game/Controls/GmCtlSkIconCache.h"
#include "Game/Ui/Game/GmSkHelpers.h"
#include "Tests/Fixtures/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Game/GmSkArt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GmCtlSkImagePictureTestLocal {

constexpr uint32_t kIconArt = 910001, kEliteArt = 910002;
// The two ids must stay consecutive, because TestRow uses the distance from kPlainSkill as the
// index into s_rows.
constexpr uint32_t kPlainSkill = 200, kEliteSkill = 201;
ConstSkillData s_rows[2];

const ConstSkillData* TestRow(uint32_t skill) {
    // Any other skill, including 0, has no row and gives null.
    return skill == kPlainSkill || skill == kEliteSkill ? &s_rows[skill - kPlainSkill] : nullptr;
}

class GmCtlSkImagePictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        // A fatal assertion in the base SetUp only leaves that function, so the failure is tested
        // here before the archive is used.
        if (HasFatalFailure())
            return;
        const struct {
            uint32_t file;
            std::string bytes;
        } art[] = {{GM_CTL_SK_FRAMES_FILE, GmSkBorderSheetDds()},
                   {GM_CTL_SK_EMPTY_ICON_FILE, UiTestArtDds(64, 64, [](uint32_t, uint32_t) { return 0xFF404040u; })},
                   {kIconArt, GmSkIconArtDds(0xFF2060C0, 0xFFC06020)},
                   {kEliteArt, GmSkIconArtDds(0xFF20A040, 0xFFA02080)}};
        for (const auto& a : art) {
            m_archive->Write(a.file, a.bytes);
            m_art.push_back(a.file);
        }
        s_rows[0] = ConstSkillData{};
        s_rows[0].skillId = kPlainSkill;
        s_rows[0].type = 14;
        s_rows[0].profession = 1;
        s_rows[0].icon = kIconArt;
        // The elite row starts as a copy of the plain one, so the two differ only in the fields
        // set below.
        s_rows[1] = s_rows[0];
        s_rows[1].skillId = kEliteSkill;
        s_rows[1].type = 6;
        s_rows[1].profession = 10;
        s_rows[1].flags = SKILLFLAG_ELITE;
        s_rows[1].icon = kEliteArt;
        // The real sources are copied and three entries replaced: rows come from the table above,
        // there is no controlled agent, and every archive file counts as present. The icon code is
        // given the address of this member, so TearDown must take it back before the fixture goes
        // away.
        m_sources = GmCtlSkImageRealSources();
        m_sources.skillRow = TestRow;
        m_sources.controlledAgent = [] { return 0u; };
        m_sources.archiveHas = [](uint32_t) { return true; };
        GmCtlSkImageSetSourcesForTests(&m_sources);
    }
    void TearDown() override {
        for (uint32_t icon : m_icons)
            if (FrameIsValid(icon))
                FrameDestroy(icon);
        Step();
        GmCtlSkImageSetSourcesForTests(nullptr);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    uint32_t Icon(uint32_t styles, uint32_t skill) {
        const uint32_t icon = FrameCreate(0, styles, 1, GmCtlSkImageProc, nullptr, nullptr);
        const FrameVec2 screen = FrameGetScreenDims();
        // The icon is centred on the screen: on one 800 units wide its left edge would be at (800
        // - 112) / 2 = 344.
        FrameMove(icon, FrameVec2{(screen.x - kSide) / 2, (screen.y - kSide) / 2}, FrameVec2{kSide, kSide});
        FrameSendMessage(icon, GM_CTL_SK_IMAGE_MSG_SKILL, &skill, nullptr);
        m_icons.push_back(icon);
        return icon;
    }
    std::vector<uint8_t> Picture(uint32_t icon) {
        // Settling the art alternates with drawing frames, so art first requested while one frame
        // is drawn can be ready for a later one. The picture is taken only after three such
        // rounds.
        for (int round = 0; round < 3; ++round) {
            CtlPicture::SettleArt(m_art);
            Step();
        }
        CtlPicture::CropTo(icon);
        return CtlPicture::Next([&] { Step(); });
    }
    std::string Golden(const std::string& name, const std::vector<uint8_t>& picture) {
        return D3dCompareGolden("Tests/Game/Ui/Game/Controls/Golden/" + name + ".png", picture, CtlPicture::width,
                                CtlPicture::height, false);
    }

    static constexpr float kSide = 112;
    GmCtlSkImageSources m_sources = {};
    std::vector<uint32_t> m_art;
    std::vector<uint32_t> m_icons;
};

TEST_F(GmCtlSkImagePictureTest, IconArtInsideItsBorderCell) {
    // Rows one and two show the same skill and differ only in the border style, and row four
    // repeats row three with desaturation, so a difference within a pair comes from that one
    // setting. The last row uses skill 0, which has no row. Each name is also the file name of the
    // golden picture.
    const struct {
        uint32_t styles, skill;
        bool desaturated;
        const char* name;
    } cases[] = {
        {0, kPlainSkill, false, "SkImageUntypedGeoset8Cell0"},
        {GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER, kPlainSkill, false, "SkImageTypedGeoset6Cell2"},
        {GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER, kEliteSkill, false, "SkImageEliteProfession10Geoset11"},
        {GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER, kEliteSkill, true, "SkImageEliteDesaturated"},
        {GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER, 0, false, "SkImageEmptySkillGeoset8"},
    };
    for (const auto& c : cases) {
        const uint32_t icon = Icon(c.styles, c.skill);
        if (c.desaturated)
            FrameSendMessage(icon, GM_CTL_SK_IMAGE_MSG_DESATURATED, (void*)(uintptr_t)1, nullptr);
        const std::vector<uint8_t> picture = Picture(icon);
        ASSERT_FALSE(picture.empty()) << c.name;
        EXPECT_EQ("", Golden(c.name, picture)) << c.name;
        // All icons sit at the same place, so the old one is removed and a frame is run before the
        // next is created; otherwise both would be in the picture.
        FrameDestroy(icon);
        Step();
    }
}

} // namespace GmCtlSkImagePictureTestLocal
