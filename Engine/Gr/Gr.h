// Gr: the graphics core's services to the application core and the user interface.
//
// STAND-IN: until the graphics core exists, GrStandIn.cpp answers these calls from a
// fake adapter and a fake default device that tests configure, and records the calls.
// The real module replaces GrStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

typedef uintptr_t HGrDevice;

enum : unsigned {
    GR_METRIC_VSYNC = 15,
    GR_METRIC_CAPS = 19,
    GR_METRIC_SHADER_P = 20,
    GR_METRIC_SHADER_V = 21,
    GR_METRIC_DISPLAY_REFRESH = 22,
    GR_METRIC_VIDEO_MEMORY = 25,
    GR_METRICS = 26,
};

// The default device, or 0 when none exists.
HGrDevice GrDeviceGetDefault();
// The current mode index (0 to 2); a null device means the current device.
unsigned GrDeviceGetMode(HGrDevice device);
// One metric of the device's current mode; a null device means the default device.
uint32_t GrDeviceGetMetric(HGrDevice device, unsigned metric);
// Queries an adapter without a device; both outputs are zeroed first.
bool GrGetAdapterCaps(unsigned iface, unsigned adapter, uint32_t zero, const void* null, uint32_t* capabilityFlags,
                      uint64_t* videoMemoryBytes);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct GrStandInAdapter {
    bool present; // false: the query fails
    uint32_t capabilityFlags;
    uint64_t videoMemoryBytes;
};
struct GrStandInDevice {
    bool exists;
    unsigned mode;
    uint32_t metrics[GR_METRICS];
};
void GrStandInSetAdapter(const GrStandInAdapter* adapter); // null: no adapter
void GrStandInSetDevice(const GrStandInDevice* device);    // null: no device
struct GrStandInCalls {
    unsigned adapterQueries;
    unsigned metricReads;
};
const GrStandInCalls* GrStandInGetCalls();
void GrStandInReset();
