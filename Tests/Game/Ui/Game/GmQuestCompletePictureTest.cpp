// The completion screen's trophy drawn on the Direct3D 9 stand-in's rasteriser: the
// frame renders its model in its own 3-D view, lit by its own light, over whatever the
// interface drew behind it (only depth is cleared), at the animation's time, so that
// two moments of the sequence are two pictures.
#include "Tests/Fixtures/CtlPicture.h"

#include "Engine/Model/MdlRecordLocal.h"
#include "Engine/Model/Model.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/AgentView/AvTestSupport.h"
#include "Tests/Game/Ui/Game/GmTrophyModel.h"

#include <string>
#include <vector>

namespace GmQuestCompletePictureTestLocal {

constexpr uint32_t kMissionTrophy = 293044, kMissionSequence = 0xd08981e2; // the trophy of 0x10000154
constexpr uint32_t kTexture = 0x7E60;
constexpr float kSeconds = 2.0f;
constexpr uint32_t kBackdrop = 0xFF203050;

class GmQuestCompletePictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        s_hud = *GmHudGetSources();
        s_hud.altMode = [] { return false; };
        GmHudSetSources(&s_hud);
        ModelSetNoTextureWait(1);
        char16_t path[8];
        FileIdToPath(path, kTexture);
        const ImgFileBytes gold = GmTrophyTexture(0xFFE0C030);
        m_archive->Write(kTexture, std::string(gold.begin(), gold.end()));
        ASSERT_NO_FATAL_FAILURE(
            AvWriteModel(kMissionTrophy, GmTrophyDesc(path, kMissionSequence, kSeconds, 15, 90, 0.7)));
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    }
    void TearDown() override {
        if (m_backdrop && FrameIsValid(m_backdrop))
            FrameDestroy(m_backdrop);
        Step();
        ModelSetNoTextureWait(0);
        // The trophy's file records and their texture go too: the next suites count textures.
        ModelPurgeUnused();
        ModelFileCacheReset();
        GmHudSetSources(nullptr);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    // The picture of the frame after the next step, cropped to the backdrop.
    std::vector<uint8_t> Picture() {
        CtlPicture::CropTo(m_backdrop);
        return CtlPicture::Next([&] { Step(); });
    }
    void ExpectGolden(const char* name) {
        const std::vector<uint8_t> picture = Picture();
        ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
        EXPECT_EQ("", D3dCompareGolden(std::string("Tests/Game/Ui/Game/Golden/") + name, picture, CtlPicture::width,
                                       CtlPicture::height, false));
    }
    // Steps of the fixture's frame time until the frame clock has run the seconds.
    void Run(float seconds) {
        for (float run = 0; run + 0.0085f < seconds; run += 0.017f)
            Step();
    }

    static inline GmHudSources s_hud;
    uint32_t m_backdrop = 0;
};

TEST_F(GmQuestCompletePictureTest, TheTrophyPlaysItsSequenceLitOverWhatTheInterfaceDrewBehindIt) {
    // A square of the interface painted dark blue, the completion screen over it.
    const GmOverlayCreate colour = {kBackdrop, 1};
    m_backdrop = FrameCreate(0, FRAME_STYLE_POPUP, GM_CONTROL_OVERLAY, GmOverlayProc, (void*)&colour, nullptr);
    const FrameVec2 screen = FrameGetScreenDims();
    constexpr float kSide = 240;
    FrameMove(m_backdrop, FrameVec2{(screen.x - kSide) / 2, (screen.y - kSide) / 2}, FrameVec2{kSide, kSide});
    const uint32_t complete = FrameCreate(m_backdrop, FRAME_STYLE_FILL_PARENT, GM_CONTROL_QUEST_COMPLETE,
                                          GmQuestCompleteProc, nullptr, nullptr);
    Step();
    const CharCliRewardList none = {0, 0, nullptr, 0, 0};
    FrameBroadcastMessage(0x10000154, &none, nullptr);
    CtlPicture::SettleArt({kTexture});

    Run(0.5f);
    ASSERT_NO_FATAL_FAILURE(ExpectGolden("GmQuestCompleteTrophy-0.5.png")); // nearly upright
    Run(1.0f);
    ASSERT_NO_FATAL_FAILURE(ExpectGolden("GmQuestCompleteTrophy-1.5.png")); // leaning
    EXPECT_TRUE(FrameIsValid(complete)) << "the animation has not ended";
}

} // namespace GmQuestCompletePictureTestLocal
