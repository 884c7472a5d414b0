// The recommended graphics settings over the Direct3D 9 back end on its stand-in:
// the adapter's capability word and the device's capability metric carry the bits
// the settings test (hardware transform, pixel and vertex shaders), for the full and
// the minimal profile at four sizes of video memory.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Game/Pref/Pref.h"
#include "Platform/Dxgi/PlatDxgi.h"

#include <string>

namespace PrefGraphicsBackEndTestLocal {

namespace {

using namespace dx9frame;

class PrefGraphicsBackEndTest : public Dx9FrameFixture {
protected:
    // The stand-in's adapter from now on: the profile, with this much video memory.
    void UseAdapter(const char* profile, uint64_t mib) {
        m_profile = profile;
        PlatD3d9UseProfile(profile);
        DXGI_ADAPTER_DESC desc = {};
        desc.DedicatedVideoMemory = mib << 20;
        PlatDxgiSetAdapterDesc(&desc);
        DxBindResetForTests(); // the next binding lists the adapter again
        GrDeviceResetDefaultInterface();
    }
    void TearDown() override {
        Dx9FrameFixture::TearDown();
        PlatDxgiSetAdapterDesc(nullptr);
    }
};

// Fields in the order {capable, reflections, terrain, shadow, post-process, texture}.
std::string Fields(const PrefGraphicsDefaults& d) {
    return std::to_string(d.postProcessCapable) + " " + std::to_string(d.reflections) + " " +
           std::to_string(d.terrainQuality) + " " + std::to_string(d.shadowQuality) + " " +
           std::to_string(d.postProcess) + " " + std::to_string(d.textureDetail);
}

// Both profiles have hardware transform and lighting; "full" adds pixel shaders 2.0
// and vertex shaders, "minimal" has neither. The adapter counts both shader figures
// as 1; a device of the stand-in (an unknown family) reports 2 and 2.
TEST_F(PrefGraphicsBackEndTest, RecommendedSettingsFollowTheProfileAndTheVideoMemory) {
    struct Case {
        const char* profile;
        uint64_t mib;
        const char* adapter;
        const char* device;
    } cases[] = {
        {"full", 8, "0 0 1 1 0 2", "1 0 1 1 0 2"},      {"full", 16, "0 0 2 1 0 1", "1 0 2 1 0 1"},
        {"full", 32, "0 2 2 1 0 0", "1 3 2 1 0 0"},     {"full", 64, "0 2 3 2 1 0", "1 3 3 2 1 0"},
        {"minimal", 8, "0 0 1 1 0 2", "0 0 1 1 0 2"},   {"minimal", 16, "0 0 2 1 0 1", "0 0 2 1 0 1"},
        {"minimal", 32, "0 2 2 1 0 0", "0 3 2 1 0 0"},  {"minimal", 64, "0 2 2 2 0 0", "0 3 2 2 0 0"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.profile) + " at " + std::to_string(c.mib) + " MiB";
        UseAdapter(c.profile, c.mib);
        PrefGraphicsDefaults fromAdapter = {};
        PrefGetGraphicsDefaults(false, &fromAdapter);
        EXPECT_EQ(Fields(fromAdapter), c.adapter) << what << ", from the adapter";

        ASSERT_NE(OpenDevice(), nullptr) << what;
        PrefGraphicsDefaults fromDevice = {};
        PrefGetGraphicsDefaults(true, &fromDevice);
        EXPECT_EQ(Fields(fromDevice), c.device) << what << ", from the device";
        HandleClose(m_device);
        m_device = nullptr;
        Dx9DropContexts();
    }
}

} // namespace

} // namespace PrefGraphicsBackEndTestLocal
