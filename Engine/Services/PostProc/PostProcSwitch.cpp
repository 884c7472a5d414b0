// PostProcSwitch: the player's post-processing switch (see PostProc.h). It lives apart
// from the device's own capability word, which PostProcInit sets from the full pass
// requirements: the switch records the choice, and a device that cannot hold the
// targets never has it on.
#include "Engine/Services/PostProc/PostProc.h"

namespace {

constexpr uint32_t CAPS_MASK = 0x84200;
constexpr uint32_t CAPS_NEEDED = 0x84000;
constexpr uint32_t MIN_VIDEO_MEMORY = 32u * 1024 * 1024;

bool s_enabled;

} // namespace

bool PostProcCanEnable() {
    const HGrDevice device = GrDeviceGetDefault();
    if (!device)
        return false;
    return (GrDeviceGetMetric(device, GR_METRIC_CAPS) & CAPS_MASK) == CAPS_NEEDED &&
           GrDeviceGetMetric(device, GR_METRIC_VIDEO_MEMORY) > MIN_VIDEO_MEMORY;
}

bool PostProcEnable() {
    s_enabled = PostProcCanEnable();
    return s_enabled;
}

void PostProcDisable() {
    s_enabled = false;
}

bool PostProcIsEnabled() {
    return s_enabled;
}
