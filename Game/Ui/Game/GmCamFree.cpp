// GmCamFree: the developers' free camera: it flies its focus by its own keys, speeding up
// while a key is held and slowing down after, looks with its own turn keys, and prints
// where it stands into the chat once per press of the print key. It ignores the terrain
// and obstruction while it is up and gives the terrain its ordinary work level back when
// it goes.
#include "Game/Ui/Game/GmCamLocal.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

namespace {

constexpr float kFreeFov = 1.3089970f; // 75 degrees, whatever the player set
// Radians for each unit of turn speed a second. At the slowest speed of 50 a held turn key asks
// for about 0.044 radians (2.5 degrees) a second, at 5000 for about 4.4 (250 degrees).
constexpr float kFreeTurnStep = 0.0008726647f;
constexpr float kFreeClimbShare = 0.2f;
constexpr float kFreeSpeedMin = 50.0f;
constexpr float kFreeSpeedMax = 5000.0f;
// With a speed factor of 1, a held key takes (5000 - 50) / 1750, about 2.8 seconds, to reach full
// speed, and the slowdown at twice the rate takes about 1.4.
constexpr float kFreeAccel = 1750.0f;
constexpr float kFreeDecel = 3500.0f;
constexpr float kFreeSpeedKey = 0.75f;
constexpr float kFreeRadToDeg = 57.29578f;
constexpr uint32_t kFreeKeyFlags = 4;
constexpr uint32_t kFreeChatChannel = 10;
constexpr uint32_t kFreeLiteralText = 8; // shows its literal parameter alone
constexpr unsigned kFreeLiteralParam = 7;
constexpr unsigned kFreePrintChars = 256;

enum : uint32_t {
    FREE_FORWARD = 0x1,
    FREE_BACK = 0x2,
    FREE_LEFT = 0x4,
    FREE_RIGHT = 0x8,
    FREE_UP = 0x10,
    FREE_DOWN = 0x20,
    FREE_PRINT = 0x40,
    FREE_YAW_UP = 0x80,
    FREE_YAW_DOWN = 0x100,
    FREE_PITCH_UP = 0x200,
    FREE_PITCH_DOWN = 0x400,
    // The moving and turning masks don't overlap, so the two speeds build up separately; the print
    // bit belongs to neither.
    FREE_MOVING = 0x3F & ~FREE_PRINT,
    FREE_TURNING = 0x780,
};

// A key's bits: set on the press with its opposite cleared, cleared on the release.
struct FreeKey {
    uint32_t key;
    uint32_t bit;
    uint32_t opposite;
};
// One row for each bit. FindKey returns the first match, so key values must stay unique. The print
// row has no opposite, and its 0 clears nothing on a press.
constexpr FreeKey kFreeKeys[] = {
    {87, FREE_FORWARD, FREE_BACK},
    {83, FREE_BACK, FREE_FORWARD},
    {65, FREE_LEFT, FREE_RIGHT},
    {68, FREE_RIGHT, FREE_LEFT},
    {27, FREE_UP, FREE_DOWN},
    {26, FREE_DOWN, FREE_UP},
    {81, FREE_YAW_UP, FREE_YAW_DOWN},
    {69, FREE_YAW_DOWN, FREE_YAW_UP},
    {50, FREE_PITCH_UP, FREE_PITCH_DOWN},
    {90, FREE_PITCH_DOWN, FREE_PITCH_UP},
    {0, FREE_PRINT, 0},
};
constexpr uint32_t kFreeKeySlower = 7;
constexpr uint32_t kFreeKeyFaster = 8;

// The key handlers at the end of the file write these two and Update reads them. They live outside
// the controller, so neither creating nor deleting one clears them; GmCamFreeResetKeys does.
uint32_t s_freeKeys;
float s_freeSpeedFactor = 1.0f;

const FreeKey* FindKey(uint32_t key) {
    for (const FreeKey& row : kFreeKeys)
        if (row.key == key)
            return &row;
    return nullptr;
}

// The factor scales the rates and the bounds alike, so the ramp takes the same time at any factor.
// At 0.75 the range is 37.5 to 3750. A speed left outside the range by a changed factor may jump
// to the bound on the next call. It never falls to 0, so a new press moves at once.
float Accelerate(float speed, bool held, float dt) {
    const float k = s_freeSpeedFactor;
    return held ? std::min(speed + kFreeAccel * k * dt, kFreeSpeedMax * k)
                : std::max(speed - kFreeDecel * k * dt, kFreeSpeedMin * k);
}

bool IsFinite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

class CGmCamFree : public CGmCamController {
public:
    // The flight starts from the eye as it stands, which may not be finite yet; Update replaces
    // such a focus once it has a valid agent. The two flags and the terrain budget set here are
    // undone in OnDeactivate.
    explicit CGmCamFree(GmCamRig* rig) {
        for (int i = 0; i < 3; ++i)
            m_focus[i] = rig->eye.current[i];
        rig->flags |= GM_CAM_FLAG_PERSIST;
        rig->goalHeight = 0.0f;
        rig->goalYaw = rig->m_persistentAngle;
        rig->goalDistance = rig->persistentDistance;
        GmCamRigUnwrapYaw(rig);
        rig->flags |= GM_CAM_FLAG_NO_OBSTRUCTION | GM_CAM_FLAG_NO_TERRAIN;
        GmCamGetScene().setTerrainBudget(1);
    }
    // Turns first, then moves the focus along the view left by the previous frame, and only then
    // adjusts the speeds, so a step uses the speed reached a frame earlier. GmCamRigUpdate comes
    // last because it takes the new focus and goals.
    bool Update(GmCamRig* rig, float dt, uint32_t agent) override {
        const GmCamWorld& world = GmCamGetWorld();
        if (!agent || !world.validate(agent))
            return false;
        // A rig that never had a view has no eye to start from: start at the agent.
        if (!IsFinite3(m_focus))
            world.position(m_focus, agent);
        const uint32_t keys = s_freeKeys;

        const float turn = m_turnSpeed * kFreeTurnStep * dt;
        if (keys & FREE_YAW_UP)
            GmCamRigRotateYaw(rig, turn, true);
        if (keys & FREE_YAW_DOWN)
            GmCamRigRotateYaw(rig, -turn, true);
        if (keys & FREE_PITCH_UP)
            GmCamRigRotatePitch(rig, turn, true);
        if (keys & FREE_PITCH_DOWN)
            GmCamRigRotatePitch(rig, -turn, true);

        float f[3];
        for (int i = 0; i < 3; ++i)
            f[i] = rig->target.current[i] - rig->eye.current[i];
        const float length = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        // Without a view to look along there is no forward to move by.
        if (length > 0.0f && std::isfinite(length)) {
            for (float& v : f)
                v /= length;
            const float s = m_moveSpeed * dt;
            // The view's horizontal part turned a quarter: looking along (1, 0, 0), left is (0,
            // 1). It isn't normalised again, so a view pitched by 60 degrees moves sideways at
            // half speed.
            const float side[2] = {-f[1], f[0]};
            for (int i = 0; i < 3; ++i) {
                if (keys & FREE_FORWARD)
                    m_focus[i] += f[i] * s;
                if (keys & FREE_BACK)
                    m_focus[i] -= f[i] * s;
            }
            for (int i = 0; i < 2; ++i) {
                if (keys & FREE_LEFT)
                    m_focus[i] += side[i] * s;
                if (keys & FREE_RIGHT)
                    m_focus[i] -= side[i] * s;
            }
            // Up is towards smaller z. Climbing ignores the pitch and runs at a fifth of the
            // speed: a step of 100 units changes the height by 20.
            if (keys & FREE_UP)
                m_focus[2] -= kFreeClimbShare * s;
            if (keys & FREE_DOWN)
                m_focus[2] += kFreeClimbShare * s;
        }

        m_moveSpeed = Accelerate(m_moveSpeed, (keys & FREE_MOVING) != 0, dt);
        m_turnSpeed = Accelerate(m_turnSpeed, (keys & FREE_TURNING) != 0, dt);
        rig->goalDistanceMin = 25.0f;
        rig->goalDistanceMax = 900.0f;

        // The latch opens only in a frame that sees the print bit clear, so holding the key prints
        // once.
        if (!(keys & FREE_PRINT)) {
            m_printed = false;
        } else if (!m_printed) {
            Print(rig);
            m_printed = true;
        }

        const float facing[2] = {1.0f, 0.0f};
        GmCamRigUpdate(rig, dt, 6.0f, m_focus, facing, kFreeFov);
        return true;
    }
    void Rotate(GmCamRig* rig, uint32_t kind, const float v[2]) override {
        // The base call goes first, as the character is turned to the goal yaw it leaves behind.
        CGmCamController::Rotate(rig, kind, v);
        if (!(rig->flags & GM_CAM_FLAG_FREE_LOOK))
            TurnCharacterToGoal(rig);
    }
    void Zoom(GmCamRig* rig, int notches) override {
        CGmCamController::Zoom(rig, notches);
        TurnCharacterToGoal(rig);
    }
    void OnDeactivate(GmCamRig* rig) override {
        GmCamGetScene().setTerrainBudget(0);
        rig->flags &= ~(GM_CAM_FLAG_NO_OBSTRUCTION | GM_CAM_FLAG_NO_TERRAIN);
    }

private:
    static void TurnCharacterToGoal(const GmCamRig* rig) {
        const float direction[2] = {cosf(rig->goalYaw), sinf(rig->goalYaw)};
        GmCamGetWorld().controlledSetFacing(direction);
    }
    static void Print(const GmCamRig* rig) {
        const float* t = rig->target.current;
        const float* e = rig->eye.current;
        const float d[3] = {t[0] - e[0], t[1] - e[1], t[2] - e[2]};
        const float distance = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Taking off half a turn gives the direction from the target back to the eye, brought into
        // 0 to 360. A view along +y has 90 degrees, becomes -90 and prints as 270.
        float heading = atan2f(d[1], d[0]) * kFreeRadToDeg - 180.0f;
        while (heading < 0.0f)
            heading += 360.0f;
        while (heading >= 360.0f)
            heading -= 360.0f;
        // The clamp keeps a quotient rounded just past 1 from making asinf return NaN.
        const float elevation =
            distance > 0.0f ? asinf(std::max(-1.0f, std::min(d[2] / distance, 1.0f))) * kFreeRadToDeg : 0.0f;
        char16_t text[kFreePrintChars];
        StrPrintf(text, kFreePrintChars,
                  u"TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                  u"ViewDistance: (%.0f)    Fov: (%.0f)",
                  (double)t[0], (double)t[1], (double)t[2], (double)e[0], (double)e[1], (double)e[2], (double)heading,
                  (double)elevation, (double)distance, (double)(rig->fov.current * kFreeRadToDeg));
        GmCamGetScene().postChat(kFreeChatChannel,
                                 TextMakeCodedParams(kFreeLiteralText, {TextParamText(kFreeLiteralParam, text)}));
    }

    float m_focus[3];
    float m_moveSpeed = kFreeSpeedMin;
    float m_turnSpeed = kFreeSpeedMin;
    bool m_printed = false;
};

} // namespace

// The constructor already changes the rig and the terrain budget, so creating the controller is
// enough to start the mode.
CGmCamController* GmCamCreateFree(GmCamRig* rig) {
    return new CGmCamFree(rig);
}

void GmCamFreeRegisterKeys(uint32_t view) {
    for (const FreeKey& row : kFreeKeys)
        FrameRegisterKey(view, row.key, kFreeKeyFlags);
    FrameRegisterKey(view, kFreeKeySlower, kFreeKeyFlags);
    FrameRegisterKey(view, kFreeKeyFaster, kFreeKeyFlags);
}

// True means the key is used up here. The speed keys have no bit and act on each call: two presses
// of the slower one give 0.5625, and a faster one undoes a slower one.
bool GmCamFreeKeyDown(uint32_t key) {
    if (key == kFreeKeySlower) {
        s_freeSpeedFactor *= kFreeSpeedKey;
        return true;
    }
    if (key == kFreeKeyFaster) {
        s_freeSpeedFactor /= kFreeSpeedKey;
        return true;
    }
    const FreeKey* row = FindKey(key);
    if (!row)
        return false;
    // The later press wins: with left (0x4) held, pressing right gives (0x4 | 0x8) & ~0x4 = 0x8.
    s_freeKeys = (s_freeKeys | row->bit) & ~row->opposite;
    // The print key is left for the view's own handling too.
    return row->bit != FREE_PRINT;
}

// Clears the key's own bit alone. An opposite that its press cancelled doesn't come back until
// that key's next down call.
void GmCamFreeKeyUp(uint32_t key) {
    if (const FreeKey* row = FindKey(key))
        s_freeKeys &= ~row->bit;
}

uint32_t GmCamFreeGetKeys() {
    return s_freeKeys;
}

float GmCamFreeGetSpeedFactor() {
    return s_freeSpeedFactor;
}

// Drops bits whose release may never arrive, which would otherwise keep the camera moving. A live
// controller keeps its current speeds, and its next Update fits them to the factor of 1.
void GmCamFreeResetKeys() {
    s_freeKeys = 0;
    s_freeSpeedFactor = 1.0f;
}
