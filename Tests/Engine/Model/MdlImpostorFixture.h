// MdlImpostorFixture: what the impostor suites share: the default device in a mode,
// the pass clock at zero, impostors started with or without render-to-texture support,
// and a model file whose skeleton allows impostors at 500 units.
#pragma once

#include "Engine/Gr/GrLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Engine/Model/MdlImpostorLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

namespace {

class MdlImpostorFixture : public MdlApiFixture {
protected:
    static constexpr uint32_t kRenderToTexture = 0x100000;
    static constexpr float kDistance = 500;

    void SetUp() override {
        MdlApiFixture::SetUp();
        ModelViewReset();
        ImpostorResetPassClock();
        if (!GrDeviceGetDefault())
            GrDeviceMakeDefault(m_device);
        if (GrDeviceGetMode(m_device) >= GR_MODES)
            GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    }
    void TearDown() override {
        ImpostorReleaseAll();
        ModelViewReset();
        MdlApiFixture::TearDown();
    }
    void Start(bool renderToTexture = true) {
        const uint32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
        GrDeviceSetMetricById(GrDeviceDeref(m_device)->m_id, GrDeviceGetMode(m_device), GR_METRIC_CAPS,
                              renderToTexture ? caps | kRenderToTexture : caps & ~kRenderToTexture, 0);
        ImpostorStartup();
    }
    // A model file whose skeleton allows impostors, with the first bounding cylinder given.
    static MdlDesc Desc(float radius = 20, float top = 80, float bottom = 0) {
        MdlDesc d = MdlTestDesc();
        d.geometry.geosets.push_back(d.geometry.geosets[0]); // enough to draw for an impostor
        d.skeleton.header.flags |= MDL_SKEL_IMPOSTOR_A;
        d.skeleton.header.impostorDistance = kDistance;
        d.skeleton.cylinders = {MdlCylinder{0, radius, top, bottom}};
        d.skeleton.rootDepth = 1;
        return d;
    }
    std::u16string File(const std::string& name, float radius = 20, float top = 80, float bottom = 0) {
        return Loose(name, Desc(radius, top, bottom));
    }
};

} // namespace
