// UiGameDrawn: what the Game frame's drawn end-to-end runs share: a real device behind
// the recording entry (commands recorded and passed on to the Direct3D 9 stand-in) at the
// window's size, made the default, and the wait of frames until a condition holds.
#pragma once

#include "Engine/Gr/Gr.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

// The device, or null (reported) when it cannot be made at that size.
inline HGrDevice UiGameDrawnDevice(uint32_t width, uint32_t height) {
    GrRecordingInstall();
    GrRecordingSetPassThrough(true);
    HGrDevice device = GrDeviceCreate(1, 0, nullptr);
    EXPECT_TRUE(device);
    if (!device)
        return nullptr;
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    EXPECT_TRUE(GrDeviceValidate(device));
    GrDeviceMakeDefault(device);
    return device;
}

// Steps frames until done (asked in the game's context through onGame) holds, at most
// `limit` of them; the real time between them lets the loopback peers answer.
inline bool UiGameFramesUntil(const std::function<void()>& frame,
                              const std::function<void(const std::function<void()>&)>& onGame,
                              const std::function<bool()>& done, unsigned limit) {
    for (unsigned i = 0; i < limit; ++i) {
        frame();
        bool met = false;
        onGame([&] { met = done(); });
        if (met)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
