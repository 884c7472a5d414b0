// EndToEndPicture: the frame the main context draws next, read from the back buffer and
// compared with a golden, for the options window's end-to-end runs.
#pragma once

#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/D3dScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The frame system's cursor hook runs after the frame tree is drawn: the back buffer is
// read there, box-filtered down by shrink (kShrink unless the run asks for another),
// before the cursor is drawn over it.
struct EndToEndPicture {
    static constexpr uint32_t kShrink = 2;
    static inline uint32_t shrink = kShrink;
    static inline std::vector<uint8_t>* pixels = nullptr; // blue, green, red; null: none
    static inline uint32_t width = 0, height = 0;
    static inline void (*drawCursor)() = nullptr;    // the hook in place before
    static inline void (*drawTree)(float) = nullptr; // the tree's hook in place before
    // The frame system clears only depth: the captured frame starts from opaque black,
    // so nothing an earlier frame drew shows where the windows leave it uncovered.
    static void ClearThenDraw(float renderElapsed) {
        GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR, 0xFF000000);
        if (drawTree)
            drawTree(renderElapsed);
    }
    static void Capture() {
        if (pixels && pixels->empty()) {
            const HGrDevice device = FrameGetDevice();
            const unsigned mode = GrDeviceGetMode(device);
            const uint32_t dims[2] = {GrDeviceGetModeMetric(device, mode, GR_METRIC_WIDTH),
                                      GrDeviceGetModeMetric(device, mode, GR_METRIC_HEIGHT)};
            if (dims[0] % shrink == 0 && dims[1] % shrink == 0) {
                std::vector<uint32_t> canvas((size_t)dims[0] * dims[1], 0);
                GrDeviceCapture(device, GR_FORMAT_ARGB8888, dims, canvas.data());
                width = dims[0] / shrink;
                height = dims[1] / shrink;
                for (uint32_t y = 0; y < height; ++y)
                    for (uint32_t x = 0; x < width; ++x)
                        for (uint32_t shift = 0; shift < 24; shift += 8) {
                            uint32_t sum = 0;
                            for (uint32_t v = 0; v < shrink; ++v)
                                for (uint32_t u = 0; u < shrink; ++u)
                                    sum +=
                                        canvas[(size_t)(y * shrink + v) * dims[0] + x * shrink + u] >> shift & 0xFF;
                            pixels->push_back((uint8_t)((sum + shrink * shrink / 2) / (shrink * shrink)));
                        }
            }
        }
        if (drawCursor)
            drawCursor();
    }
    // The next frame drawn within three steps, each pixel the mean of `by` x `by` of the
    // back buffer's; with clearFirst it starts from opaque black, else from whatever the
    // frame system starts it from. Empty when none was drawn at a size the picture divides.
    template <class Step>
    static std::vector<uint8_t> Next(Step step, bool clearFirst, uint32_t by = kShrink) {
        std::vector<uint8_t> picture;
        pixels = &picture;
        shrink = by;
        drawCursor = FrameGetHooks()->cursorDraw;
        drawTree = FrameGetHooks()->drawTree;
        FrameGetHooks()->cursorDraw = Capture;
        if (clearFirst)
            FrameGetHooks()->drawTree = ClearThenDraw;
        // A run that leaves the frames nobody reads unfilled fills the one read here.
        const bool fill = PlatD3d9SetBackBufferFillForTests(true);
        for (int i = 0; i < 3 && picture.empty(); ++i)
            step();
        PlatD3d9SetBackBufferFillForTests(fill);
        FrameGetHooks()->cursorDraw = drawCursor;
        FrameGetHooks()->drawTree = drawTree;
        pixels = nullptr;
        shrink = kShrink;
        return picture;
    }
    // The next frame drawn within three steps against the golden at the path relative to
    // the source folder.
    template <class Step>
    static void Expect(const std::string& golden, Step step) {
        const std::vector<uint8_t> picture = Next(step, true);
        ASSERT_FALSE(picture.empty()) << golden << ": a frame was drawn at a size the picture divides";
        EXPECT_EQ("", D3dCompareGolden(golden, picture, width, height, false));
    }
};
