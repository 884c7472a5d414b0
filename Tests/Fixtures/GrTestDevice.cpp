// GrTestDevice: devices and adapters for suites above the graphics core.
#include "Tests/Fixtures/GrTestDevice.h"

#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <vector>

namespace {

std::vector<HGrDevice> s_devices;

} // namespace

void GrTestSetAdapter(bool present, uint32_t caps, uint32_t videoMemory) {
    GrRecordingInstall();
    GrDeviceResetDefaultInterface();
    GrRecordingAdapter adapter;
    adapter.caps = caps;
    adapter.videoMemory = videoMemory;
    adapter.name = u"Test adapter";
    GrRecordingSetAdapter(adapter);
    if (!present)
        GrRecordingSetResult(DDI_CMD_ADAPTER_QUERY, DDI_NO_DEVICE);
}

HGrDevice GrTestCreateDevice(unsigned mode, const GrTestMetric* metrics, unsigned count) {
    GrRecordingInstall();
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    if (!device)
        return nullptr;
    s_devices.push_back(device);
    GrDeviceMakeDefault(device);
    GrDeviceSetMode(device, mode);
    CIGrDevice* ptr = GrDeviceDeref(device);
    for (unsigned i = 0; i < count; ++i)
        GrDeviceSetMetricById(ptr->m_id, mode, metrics[i].metric, metrics[i].value, 0);
    return device;
}

void GrTestReset() {
    for (HGrDevice device : s_devices)
        HandleClose(device);
    s_devices.clear();
    GrRecordingUninstall();
    GrDeviceResetDefaultInterface();
    // The light slots in their start-up order: freed slots are taken again first, so
    // the order the suites before left would decide which slot the next light gets.
    GrLightShutdown();
    GrLightStartup();
}
