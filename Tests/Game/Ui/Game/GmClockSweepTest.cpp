// The recharge sweep drawn over a skill icon: a test icon of its own stands in for the
// skill icons that own clocks. It draws its art, a blue square with a lighter border,
// and over it, while its clock runs, the sweep scaled to its rectangle. The clock starts
// at 2 s of 8 and the icon advances it 0.2 s a tick; at tick 30 the time has run out and
// the icon lets the sweep go. At ticks 0, 10 and 30 the decoded commands of a frame
// equal a golden text (the recording device) and the picture, drawn by the Direct3D 9
// stand-in's rasteriser, a golden PNG: a quarter of the icon uncovered clockwise from
// twelve o'clock at tick 0, half of it at tick 10, at tick 30 the whole icon (the thirty
// additions of 0.2 in single precision leave the clock 3e-6 s short of its total: a
// wedge far thinner than a pixel, still drawn); at tick 31 the time has run out and the
// commands draw the icon's art alone.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Game/Ui/Game/GmClock.h"

#include "Base/Rtl/Handle.h"
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Support/GoldenFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace GmClockSweepTestLocal {

constexpr const char* kGolden = "Tests/Game/Ui/Game/Golden/";
constexpr float kIconSize = 128;
constexpr float kTick = 0.2f;
constexpr unsigned kCapturedTicks[] = {0, 10, 30, 31};

// The icon: its art in layer 0 and, while its clock runs, the sweep over it.
struct SweepIcon {
    static inline CGmClock* clock = nullptr;
    static inline HGrModel sweep = nullptr;
    static inline HGrMaterial border = nullptr, face = nullptr;
    static inline uint32_t frame = 0;

    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_PAINT && msg) {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            const FrameRect& r = paint->clientRect;
            if (paint->layers & 1) {
                const float outer[4] = {r.left, r.bottom, r.right, r.top};
                const float inner[4] = {r.left + 6, r.bottom + 6, r.right - 6, r.top - 6};
                FrameSetContentMaterial(hdr->frameId, outer, border, FrameVec2{1, 1}, FrameVec2{0, 0}, 0, nullptr);
                FrameSetContentMaterial(hdr->frameId, inner, face, FrameVec2{1, 1}, FrameVec2{0, 0}, 0, nullptr);
                if (sweep) {
                    FrameSetContentModels(hdr->frameId, 1, &sweep, 0);
                    // The unit square's sweep stretched over the icon.
                    const float scale[3] = {r.right - r.left, r.top - r.bottom, 1};
                    const float offset[3] = {r.left, r.bottom, 0};
                    GrTransformPush(GR_TRANSFORM_WORLD);
                    GrTransformIdentity(GR_TRANSFORM_WORLD);
                    GrTransformScaleOffset(GR_TRANSFORM_WORLD, scale, offset);
                    FrameSetContentModelTransform(hdr->frameId, sweep);
                    GrTransformPop(GR_TRANSFORM_WORLD, 1);
                }
            }
        }
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
    static void Start(float elapsed, float total) {
        clock = new CGmClock(0);
        sweep = clock->CreateModel(MathRect{0, 0, 1, 1});
        clock->SetTime(elapsed, total);
    }
    // One tick; the sweep goes once the time has run out.
    static void Tick() {
        if (sweep && !clock->Advance(kTick)) {
            HandleClose(sweep);
            sweep = nullptr;
            FrameInvalidateContent(frame);
        }
    }
    static void Stop() {
        HandleCloseSafe(sweep);
        sweep = nullptr;
        delete clock;
        clock = nullptr;
        frame = 0;
    }
};

template <class Base>
class SweepTest : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        SweepIcon::border = GrBuildSolidMaterial(0xFF90B0E0, 0x3E0, 0);
        SweepIcon::face = GrBuildSolidMaterial(0xFF2050A0, 0x3E0, 0);
        const FrameVec2 screen = FrameGetScreenDims();
        SweepIcon::frame = FrameCreate(0, FRAME_STYLE_POPUP, 1, SweepIcon::Proc, nullptr, nullptr);
        FrameMove(SweepIcon::frame, FrameVec2{(screen.x - kIconSize) / 2, (screen.y - kIconSize) / 2},
                  FrameVec2{kIconSize, kIconSize});
        SweepIcon::Start(2, 8);
        this->Step();
    }
    void TearDown() override {
        if (SweepIcon::frame && FrameIsValid(SweepIcon::frame))
            FrameDestroy(SweepIcon::frame);
        SweepIcon::Stop();
        HandleCloseSafe(SweepIcon::border);
        HandleCloseSafe(SweepIcon::face);
        SweepIcon::border = SweepIcon::face = nullptr;
        Base::TearDown();
    }
    // Runs the ticks up to `tick` (one frame each) and calls `at` at each captured one.
    template <class At>
    void Run(At at) {
        unsigned tick = 0;
        for (unsigned captured : kCapturedTicks) {
            for (; tick < captured; ++tick) {
                SweepIcon::Tick();
                this->Step();
            }
            at(captured);
        }
    }
};

class GmClockSweepCommandsTest : public SweepTest<CtlEndToEndTest> {};

TEST_F(GmClockSweepCommandsTest, TheSweepsCommandsAtTicks0_10And30) {
    std::string text;
    Run([&](unsigned tick) {
        text += "== tick " + std::to_string(tick) + (SweepIcon::sweep ? ", the clock runs" : ", run out") + "\n";
        // Without the residency records: their words name the resource slots the
        // process's earlier suites left taken.
        std::istringstream frame(RecordFrame());
        for (std::string line; std::getline(frame, line);)
            if (line.rfind("residency ", 0) != 0)
                text += line + "\n";
    });
    ExpectSourceFile(std::string(kGolden) + "ClockSweepCommands.txt", text);
}

class GmClockSweepPictureTest : public SweepTest<CtlPictureOf<CtlEndToEndTest>> {
protected:
    void SetUp() override {
        SweepTest<CtlPictureOf<CtlEndToEndTest>>::SetUp();
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    }
};

TEST_F(GmClockSweepPictureTest, TheSweepUncoversTheIconClockwiseAndGoesWhenTheTimeHasRunOut) {
    Run([&](unsigned tick) {
        if (tick == 31)
            return; // the same picture as tick 30
        CtlPicture::CropTo(SweepIcon::frame, 8);
        std::vector<uint8_t> picture = CtlPicture::Next([&] { Step(); });
        ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
        EXPECT_EQ("", D3dCompareGolden(std::string(kGolden) + "ClockSweep-" + std::to_string(tick) + ".png", picture,
                                       CtlPicture::width, CtlPicture::height, false));
    });
}

} // namespace GmClockSweepTestLocal
