// GrStandIn: STAND-IN for the graphics core's services (see Gr.h): a fake adapter and
// a fake default device, configured by tests, until the graphics core replaces it.
#include "Engine/Gr/Gr.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

namespace {

GrStandInAdapter s_adapter;
GrStandInDevice s_device;
GrStandInCalls s_calls;
constexpr HGrDevice GR_STANDIN_DEVICE = 1;

} // namespace

HGrDevice GrDeviceGetDefault() {
    return s_device.exists ? GR_STANDIN_DEVICE : 0;
}

unsigned GrDeviceGetMode(HGrDevice) {
    return s_device.exists ? s_device.mode : 0;
}

uint32_t GrDeviceGetMetric(HGrDevice, unsigned metric) {
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    ++s_calls.metricReads;
    if (metric >= GR_METRICS || !s_device.exists)
        return 0;
    return s_device.metrics[metric];
}

bool GrGetAdapterCaps(unsigned iface, unsigned adapter, uint32_t, const void*, uint32_t* capabilityFlags,
                      uint64_t* videoMemoryBytes) {
    *capabilityFlags = 0;
    *videoMemoryBytes = 0;
    ++s_calls.adapterQueries;
    if (!s_adapter.present || iface != 0 || adapter != 0)
        return false;
    *capabilityFlags = s_adapter.capabilityFlags;
    *videoMemoryBytes = s_adapter.videoMemoryBytes;
    return true;
}

void GrStandInSetAdapter(const GrStandInAdapter* adapter) {
    s_adapter = adapter ? *adapter : GrStandInAdapter{};
}

void GrStandInSetDevice(const GrStandInDevice* device) {
    s_device = device ? *device : GrStandInDevice{};
}

const GrStandInCalls* GrStandInGetCalls() {
    return &s_calls;
}

void GrStandInReset() {
    s_adapter = GrStandInAdapter{};
    s_device = GrStandInDevice{};
    s_calls = GrStandInCalls{};
}
