// CtlPicture: golden pictures of frames: the frame system drawn on the Direct3D 9
// stand-in at half the window's size, and the part of its back buffer under one frame
// captured after the frame tree is drawn, before the frame ends. The controls' suites
// and the game's screens share it; compare with D3dCompareGolden (D3dScene.h).
//
// The end-to-end fixture (CtlPictureOf) fills the back buffer only in the frames it
// captures: a frame is filled when it starts with CtlPicture::pixels set; the other
// frames are drawn, checked and counted as ever but fill no pixel of the back buffer,
// which is nearly all a frame's cost on the rasteriser. A captured frame must therefore
// clear what it shows before drawing it (a screen's background or scene clear, a
// test's clear on message 42, or ClearThenDraw), since the frames before it left the
// back buffer as it was.
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kCanvas = kSize / 2;

struct CtlPicture {
    // The captured rectangle in pixels of the canvas, top down.
    static inline uint32_t left = 0, top = 0, width = 0, height = 0;
    static inline std::vector<uint8_t>* pixels = nullptr; // blue, green, red; null: nothing is captured

    // Crops the capture to the frame's rectangle, grown by margin UI units on every side.
    static void CropTo(uint32_t frameId, float margin = 0) {
        FrameRect r = FrameGetFrameRect(frameId);
        r = FrameRect{r.left - margin, r.bottom - margin, r.right + margin, r.top + margin};
        const FrameVec2 screen = FrameGetScreenDims();
        left = (uint32_t)(r.left / screen.x * kCanvas);
        width = (uint32_t)(r.right / screen.x * kCanvas) - left;
        top = kCanvas - (uint32_t)(r.top / screen.y * kCanvas);
        height = kCanvas - (uint32_t)(r.bottom / screen.y * kCanvas) - top;
    }
    // The frame system's cursor hook: it runs after the tree is drawn.
    static void Capture() {
        if (!pixels)
            return;
        std::vector<uint32_t> canvas((size_t)kCanvas * kCanvas, 0);
        const uint32_t dims[2] = {kCanvas, kCanvas};
        GrDeviceCapture(FrameGetDevice(), GR_FORMAT_ARGB8888, dims, canvas.data());
        pixels->clear();
        for (uint32_t y = top; y < top + height; ++y)
            for (uint32_t x = left; x < left + width; ++x) {
                const uint32_t pixel = canvas[(size_t)y * kCanvas + x]; // no alpha kept
                pixels->insert(pixels->end(), {(uint8_t)pixel, (uint8_t)(pixel >> 8), (uint8_t)(pixel >> 16)});
            }
    }
    // The capture of the next frame drawn within three calls of step (empty when none
    // was), cropped as set; the capture is installed as the frame system's cursor hook.
    template <class Step>
    static std::vector<uint8_t> Next(Step step) {
        std::vector<uint8_t> picture;
        pixels = &picture;
        FrameGetHooks()->cursorDraw = Capture;
        for (int i = 0; i < 3 && picture.empty(); ++i)
            step();
        pixels = nullptr;
        return picture;
    }
    // The frame system's tree drawing after a black fill of the back buffer. The frame
    // system clears only depth (the game's world or a screen's background covers every
    // pixel), so without it a picture keeps whatever a frame destroyed since drew where
    // nothing covers it. Install it as FrameGetHooks()->drawTree.
    static void ClearThenDraw(float renderElapsed) {
        GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR, 0xFF000000);
        FrameCacheDraw(renderElapsed);
    }
    // The frame system's time hook, the first of a frame's hooks, before anything of the
    // frame is drawn: the frame fills the back buffer when it is to be captured.
    // A test that reads the back buffer otherwise (a snapshot the screen copies of the
    // frame before) sets fill for the frames it reads.
    static inline bool fill = false;
    static inline void (*timerAdvance)(float rawElapsed) = nullptr;
    static void FillWhenCaptured(float rawElapsed) {
        PlatD3d9SetBackBufferFillForTests(pixels != nullptr || fill);
        timerAdvance(rawElapsed);
    }
    // The art files read in full and every texture upload done, before a capture: frames
    // made late would otherwise draw before their texture has arrived. A file loaded as a
    // single level (the skill icons' cache does) is a read of its own beside the one with
    // the full chain.
    static void SettleArt(const std::vector<uint32_t>& fileIds) {
        for (uint32_t id : fileIds) {
            char16_t path[8];
            FileIdToPath(path, id);
            for (uint32_t mip : {1u, 0u})
                if (CIGrTextureFile* file = GrTextureFindFile(path, mip))
                    GrTextureFileCompleteRead(file);
        }
        for (unsigned i = 0; i < 3000; ++i) {
            GrTextureResetModifyCost();
            GrTextureEndFrame();
            CIGrTexture2dData* pending[1];
            if (!GrTextureListPendingMods(pending, 1))
                break;
            ExeSleep(1);
        }
    }
    // Switches the test's real device to the canvas size.
    static bool UseCanvas(HGrDevice device) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kCanvas);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kCanvas);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        return GrDeviceValidate(device);
    }
};

// An end-to-end fixture drawn on the real device at the canvas size; nothing is captured
// until a test points CtlPicture::pixels at its picture, and only the frames that start
// with it set fill the back buffer.
template <class EndToEnd>
class CtlPictureOf : public EndToEnd {
protected:
    void SetUp() override {
        this->m_realDevice = true;
        EndToEnd::SetUp();
        ASSERT_TRUE(CtlPicture::UseCanvas(this->m_device));
        FrameHooks* hooks = FrameGetHooks();
        CtlPicture::timerAdvance = hooks->timerAdvance;
        hooks->timerAdvance = CtlPicture::FillWhenCaptured;
    }
    void TearDown() override {
        CtlPicture::pixels = nullptr;
        CtlPicture::fill = false;
        FrameResetHooks(); // the capture or clearing hooks a test installed
        PlatD3d9SetBackBufferFillForTests(true);
        EndToEnd::TearDown();
    }
};

} // namespace
