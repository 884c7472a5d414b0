// The performance frame and the animation monitor drawn on the Direct3D 9 stand-in's
// rasteriser: the counters' line after its first refresh above the monitor listing two
// agents with their sequences and animations.
#include "Tests/Fixtures/CtlPicture.h"

#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Game/GmDiagTestSupport.h"
#include "Tests/Game/Ui/Game/GmDollFixture.h"

#include <string>
#include <vector>

namespace GmDiagPictureTestLocal {

class GmDiagPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        std::map<uint32_t, std::u16string> texts = GmDiagTestSupport::BaseTexts();
        texts[GM_PERF_TEXT] = u"Tris %num1%  Fps %num2%  Net %num3%";
        texts[kRanger] = u"Ranger Vel";
        texts[kWalk] = u"Walk";
        texts[kWalkAnim] = u"walk_02";
        texts[kGuard] = u"Guard Orin";
        texts[kIdle] = u"Idle";
        texts[kIdleAnim] = u"idle_breathe";
        GmDiagTestSupport::UseTexts(m_archive.get(), texts);
        GmPerfSources* src = GmPerfGetSources();
        src->grCounter = [](unsigned counter, unsigned) -> uint32_t {
            return counter == GR_COUNTER_TRIANGLES ? 412 : 30;
        };
        src->msgCounter = [](uint32_t counter) -> uint32_t { return counter == 0 ? 96 : 64; };
        src->sndStat = [](unsigned) -> uint32_t { return 0; };
        // The window's art in flat colours: the title strip, the body of a window resizable
        // both ways, the close button and the separator line.
        for (const auto& [file, colour] : kArt)
            m_archive->Write(file, GmDollContent::Texture([colour = colour](unsigned, unsigned) { return colour; }));
        m_host = FrameCreate(0, 0, 1, FrameDefProc, nullptr, u"Host");
        FrameMove(m_host, FrameVec2{20, 500}, FrameVec2{460, 240});
    }
    void TearDown() override {
        if (m_host)
            FrameDestroy(m_host);
        GmPerfSetSources(nullptr);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    static constexpr uint32_t kSeparatorArt = 143760;
    static constexpr std::pair<uint32_t, uint32_t> kArt[] = {{UI_DLG_ART_TITLE, 0xFF283C64},
                                                             {UI_DLG_ART_BODY_BOTH, 0xFF202428},
                                                             {UI_DLG_ART_CLOSE, 0xFF803028},
                                                             {kSeparatorArt, 0xFF808080}};
    static constexpr uint32_t kRanger = 40, kWalk = 41, kWalkAnim = 42, kGuard = 43, kIdle = 44, kIdleAnim = 45;
    uint32_t m_host = 0;
};

TEST_F(GmDiagPictureTest, PerfLineAboveTheAnimationMonitorWithTwoAgents) {
    const uint32_t perf = FrameCreate(m_host, 0, GM_CONTROL_PERF, GmPerfProc, nullptr, u"Perf");
    FrameMove(perf, FrameVec2{0, 210}, FrameVec2{460, 30});
    const uint32_t monitor = FrameCreate(m_host, 0, 0, GmAnimMonitorProc, nullptr, u"AnimMonitor");
    FrameMove(monitor, FrameVec2{0, 0}, FrameVec2{460, 200});
    const GmAnimRecord ranger = {4294967, Coded(kRanger), Coded(kWalk), Coded(kWalkAnim)};
    FrameBroadcastMessage(UI_MSG_MONITOR_SEQUENCE, &ranger, nullptr);
    const GmAnimRecord guard = {123456, Coded(kGuard), Coded(kIdle), Coded(kIdleAnim)};
    FrameBroadcastMessage(UI_MSG_MONITOR_SEQUENCE, &guard, nullptr);
    ASSERT_TRUE(FrameIsShown(monitor));
    Step(); // the first refresh is due at once
    ASSERT_TRUE(PumpIdle());
    ASSERT_EQ(GmDiagTestSupport::Narrow(GmPerfGetText(perf)), "Tris 412  Fps 30  Net 96");
    // The art and the glyphs the texts drew are uploaded before the capture: the outlined
    // glyphs are made while the first frames draw them.
    for (int round = 0; round < 2; ++round) {
        CtlPicture::SettleArt({UI_DLG_ART_TITLE, UI_DLG_ART_BODY_BOTH, UI_DLG_ART_CLOSE, kSeparatorArt});
        for (int i = 0; i < 3; ++i)
            Step();
    }
    FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    CtlPicture::CropTo(m_host);
    const std::vector<uint8_t> picture = CtlPicture::Next([&] { Step(); });
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Game/Golden/GmDiagPerfAnimMonitor.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace GmDiagPictureTestLocal
