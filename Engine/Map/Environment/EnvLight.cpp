// EnvLight: the environment's light group turned into the graphics core's lights: the
// sun for everything, a copy of it in a zone of its own and a dimmer white light that
// shines from near the viewer. Only what changed between two groups is sent again;
// the viewer light follows the view every frame and always keeps a unit direction.
#include "Engine/Map/Environment/EnvLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMathRotate.h"
#include "Engine/Gr/Gr.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr float kViewLightShare = 0.35f;
constexpr float kViewLightTurn = 1.0471976f; // π/3 away from looking back at the viewer
constexpr uint32_t kTilesPerCell = 32;

float Float(uint32_t word) {
    float value;
    memcpy(&value, &word, 4);
    return value;
}

void SunDirection(const uint32_t group[5], float out[3]) {
    const float angle = Float(group[4]);
    out[0] = cosf(angle);
    out[1] = 0;
    out[2] = sinf(angle);
}

} // namespace

void EnvLightAttach(EnvLight* light, const float mapRect[4], const uint32_t group[5]) {
    SunDirection(group, light->sunDirection);
    // A context that replays or verifies has no graphics: the sun direction is all
    // it reads of the light.
    if (!PropIsInteractive())
        return;
    light->sunLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, group[2], Float(group[3]));
    GrLightSetDirection(light->sunLight, light->sunDirection, 0);
    GrLightSetSecondaryColor(light->sunLight, group[0], Float(group[1]));

    light->viewZone = GrLightZoneCreate(0);
    light->viewLight =
        GrLightCreateInZone(light->viewZone, GR_LIGHT_DIRECTIONAL, kWhite, Float(group[3]) * kViewLightShare);

    light->sunZone = GrLightZoneCreate(1);
    light->zoneSunLight = GrLightCreateInZone(light->sunZone, GR_LIGHT_DIRECTIONAL, group[2], Float(group[3]));
    GrLightSetDirection(light->zoneSunLight, light->sunDirection, 0);
    GrLightSetSecondaryColor(light->zoneSunLight, group[0], Float(group[1]));

    GrLightZoneSetBounds(nullptr, mapRect, kTilesPerCell);
}

void EnvLightUpdate(EnvLight* light, const float viewDirection[3], const uint32_t previous[5],
                    const uint32_t group[5]) {
    SunDirection(group, light->sunDirection);
    if (!light->sunLight)
        return;
    if (((group[2] ^ previous[2]) & 0xFFFFFF) || group[3] != previous[3]) {
        GrLightSetColor(light->sunLight, group[2], Float(group[3]));
        GrLightSetColor(light->zoneSunLight, group[2], Float(group[3]));
        GrLightSetColor(light->viewLight, kWhite, Float(group[3]) * kViewLightShare);
    }
    if (((group[0] ^ previous[0]) & 0xFFFFFF) || group[1] != previous[1]) {
        GrLightSetSecondaryColor(light->sunLight, group[0], Float(group[1]));
        GrLightSetSecondaryColor(light->zoneSunLight, group[0], Float(group[1]));
    }
    if (group[4] != previous[4]) {
        GrLightSetDirection(light->sunLight, light->sunDirection, 0);
        GrLightSetDirection(light->zoneSunLight, light->sunDirection, 0);
    }

    // The axis lies in the ground plane, across the view; looking straight up or down
    // leaves none, and any horizontal axis then keeps the light at π/3 from the view.
    const MathVec3 back = {-viewDirection[0], -viewDirection[1], -viewDirection[2]};
    MathVec3 axis = {viewDirection[1], -viewDirection[0], 0};
    const float length = sqrtf(axis.x * axis.x + axis.y * axis.y);
    if (length > 0 && std::isfinite(length))
        axis = {axis.x / length, axis.y / length, 0};
    else
        axis = {1, 0, 0};
    MathVec3 direction;
    MathVec3RotateAxis(&direction, back, axis, kViewLightTurn);
    const float out[3] = {direction.x, direction.y, direction.z};
    GrLightSetDirection(light->viewLight, out, 0);
}

void EnvLightSelectZone(EnvLight* light, unsigned zone) {
    if (!light->sunLight && zone <= 2)
        return;
    switch (zone) {
        case 0:
            GrLightZoneSelectGlobal();
            return;
        case 1:
            GrLightZoneSelect(light->viewZone);
            return;
        case 2:
            GrLightZoneSelect(light->sunZone);
            return;
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'zone'");
            GrLightZoneSelect(light->sunZone);
            return;
    }
}

const float* EnvLightGetDirection(EnvLight* light) {
    return light->sunDirection;
}

void EnvLightFree(EnvLight* light) {
    HandleCloseSafe(light->sunLight);
    HandleCloseSafe(light->viewZone);
    HandleCloseSafe(light->viewLight);
    HandleCloseSafe(light->sunZone);
    HandleCloseSafe(light->zoneSunLight);
    light->sunLight = nullptr;
    light->viewZone = nullptr;
    light->viewLight = nullptr;
    light->sunZone = nullptr;
    light->zoneSunLight = nullptr;
}
