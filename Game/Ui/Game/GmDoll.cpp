// GmDoll: the character doll: a frame that renders one composite character with its own
// camera, two lights and an optional scrolling background, turned by dragging and zoomed
// by the wheel toward one of fourteen framings (view presets). Its owners (the appearance
// pickers, the agent doll, the unlock blurb, the windows that show a hero or a dye) drive
// it with the doll messages 70 to 83 (GmApi.h).
//
// Guarantees: the composites, the model, the lights and the background live exactly as
// long as the frame; every message that needs the player composite makes it first, and
// when it still cannot be made the message has no effect. An item the item client does
// not know is shown as an empty slot. The render leaves the graphics state as it found
// it (view, projection and haze pushed and popped). Misuse by our own windows (message 72
// without a background, equipment without a model) is an assertion.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMathRotate.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Model/Model.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Ui/UiCharModel.h"

#include <cmath>
#include <cstring>
#include <map>
#include <new>

namespace {

constexpr float kPi = 3.14159265f;
// The smoothing time shared by the camera's target, field of view, zoom and yaw and by the
// background's colours.
constexpr float kSmoothTime = 0.25f;
constexpr float kFarFov = GM_DOLL_FOV_DEFAULT;
constexpr float kFarPlane = 250.0f;
constexpr float kEyeDistance = 110.0f;
constexpr float kFarEyeCos = 0.99254614f; // cos 7 degrees
constexpr float kFarEyeRise = -13.405627f; // 110 sin 7 degrees, up being -z
// Radians for each pixel dragged: 100 pixels turn the doll by 0.2, about 11 degrees.
constexpr float kTurnPerPixel = 0.002f;
// DollZoom doubles this and the wheel's factor, so a drag of 100 pixels changes the zoom by 0.2 of
// its range from 0 to 1.
constexpr float kZoomPerPixel = 0.001f;
constexpr float kZoomPerWheel = 0.001f;
constexpr uint32_t kCompositeKind = 6, kCompositeKindAlt = 7;
constexpr uint32_t kSexSlot = 5, kBodySlot = 3; // the encoding's fields that change the body
constexpr uint32_t kBodyChangeSequence = 4;
constexpr uint32_t kCursorArt = 122693;
constexpr uint32_t kBackgroundArt[2] = {122669, 122670};
constexpr float kBackgroundScroll[2] = {0.4f, 0.6f};
constexpr float kBackgroundScale[2] = {6.141414f, 3.878788f};
constexpr float kBackgroundEyeDistance = 220.22021f;
constexpr float kBackgroundFarPlane = 48000.0f;
constexpr float kBackgroundHalf = 256.0f; // the quad spans the background camera's view at any aspect
// The scroll angle grows by 0.1 a second and so wraps after 40960 seconds. Keeping it bounded
// keeps the fractions of a float fine enough for a smooth scroll.
constexpr float kAngleWrap = 4096.0f;
// The background lies behind whatever the doll shows: it neither tests nor writes depth
// (its quad is nearer its own camera than the model is to the doll's) and sorts first
// where both share a pass.
constexpr uint32_t kMaterialNoDepthTest = 0x20, kMaterialNoDepthWrites = 0x40;
constexpr uint32_t kBackgroundMaterialFlags = GR_MATERIAL_DISABLE_CULLING | kMaterialNoDepthTest | kMaterialNoDepthWrites;
constexpr unsigned kBackgroundSortOrder = 1; // drawn first of its pass

// A preset's number is its index here, so the order is fixed. Rows 3 and 6 are also tested by
// number, in DollRender and in GmDollZoomGoalOnSelect. A row gives the attachment point, the
// offset upwards from it, the field of view, the eye's height offset and whether the doll turns to
// the attachment's heading.
const GmDollPreset s_presets[GM_DOLL_PRESETS] = {
    {36543, 8.7f, 0.22f, 0, false},          {36543, -13.5f, 0.51f, 0, true},
    {39456, -9.5f, 0.53f, 0, false},         {39456, 0.1f, GM_DOLL_FOV_FIT, 0, false},
    {39456, 0.0f, 0.09f, 0, false},          {39456, 0.1f, 0.18f, -27.7f, false},
    {2393036, 34.0f, 0.90757126f, 0, false}, {1595533979, 3.7f, 0.42f, 0, false},
    {154318968, 3.7f, 0.42f, 0, false},      {36543, 0.0f, 0.33f, 0, false},
    {36543, -20.0f, 0.5f, 0, false},         {39456, 0.0f, 0.22f, 0, false},
    {154313745, 12.0f, 0.4f, 0, false},      {154318968, 0.0f, 0.25f, 0, false},
};

// A light has two colours with an intensity each, and two angles in radians by which
// GmDollLightDirection swings it away from the line of sight.
struct DollLightRow {
    uint8_t first[3];
    float firstIntensity;
    uint8_t second[3];
    float secondIntensity;
    float turn, tilt;
};
// The first light stands about 14.5 degrees to the side and 29 degrees tilted. The second has no
// angles and shines straight along the view.
const DollLightRow s_lights[2] = {
    {{134, 164, 209}, 0.347f, {112, 98, 98}, 1.0f, 0.25386599f, 0.50773197f},
    {{255, 205, 125}, 0.323232f, {0, 0, 0}, 0.0f, 0.0f, 0.0f},
};

// The background owns its textures and its model. The model stays null when a texture or the
// material could not be made; the colours and the scroll then still advance but nothing is drawn.
struct DollBackground {
    MathSmoothDampState color[4];
    HGrTexture textures[2] = {};
    HGrModel model = nullptr;
    float alpha = 1.0f;
    float angle = 0;
    bool onBlack = false;
    ~DollBackground() {
        HandleCloseSafe(model);
        for (HGrTexture t : textures)
            HandleCloseSafe(t);
    }
};

// All the state of one doll, kept behind the frame's parameter from create to destroy. The
// smoothed values have a current value, which the render uses, and a target, which selecting a
// framing sets; DollJump makes the two equal.
struct DollRecord {
    // 0 means that DollBuild takes the appearance of the controlled agent.
    uint32_t appearance = 0;
    DollBackground* background = nullptr;
    MathSmoothDampState3 target = {kSmoothTime, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    void* compositeBasic = nullptr; // a reference to what is shown (any composite)
    uint32_t partMask = 0;
    // Set only for a doll that built its own composite; compositeBasic is then a second reference
    // to the same one. While a composite given by message is shown this is null, and the code
    // tells the two cases apart by that.
    HCompositePlayer compositePlayer = nullptr;
    float width = 0, height = 0;
    MathSmoothDampState fov = {kSmoothTime, kFarFov, kFarFov, 0};
    uint32_t frameId = 0;
    uint32_t items[GM_DOLL_SLOTS] = {};
    uint32_t dyes[GM_DOLL_SLOTS] = {};
    HModel model = nullptr;
    // False until the first render that finds the model loaded, which is when a waiting framing is
    // tried again. Dropping the composites clears it for the next model.
    bool posed = false;
    uint32_t rotatable = 1;
    // 0 is the far view around the centre point, 1 the full framing of the preset. A new doll
    // starts halfway.
    MathSmoothDampState zoom = {kSmoothTime, 0.5f, 0.5f, 0};
    // The framing in effect. lastRequested below can differ from it while a request waits for the
    // model to load.
    uint32_t preset = GM_DOLL_PRESET_NONE;
    MathSmoothDampState yaw = {kSmoothTime, kPi / 2, kPi / 2, 0};
    // Seconds for which the model's animation still stands still; the camera goes on moving
    // meanwhile.
    float pause = 0;
    // A copy owned by the doll, replaced by the team colour message and deleted with the record.
    CpsTabard* teamColor = nullptr;
    uint32_t teamColorId = 0;
    uint32_t flags = 0;
    float heightOffset = 0;
    uint32_t lastRequested = GM_DOLL_PRESET_NONE;
    // A framing that could not be resolved yet, with its animate word beside it; DollRender
    // selects it once the model is there.
    uint32_t pending = GM_DOLL_PRESET_NONE;
    uint32_t pendingAnimate = 0;
    HGrLightZone lightZone = nullptr;
    HGrLight lights[2] = {};
    // Ours beside the record: the narrow framing of message 75, the cursor word, and what
    // the tests read.
    bool narrow = false;
    uint32_t cursor = 0;
    unsigned appearances = 0;
    float alpha = 1.0f;
    TArray<HGrModel> drawList{64};
};

// The doll of each frame, for the tests' getter.
std::map<uint32_t, DollRecord*>& Dolls() {
    // Allocated once and not deleted, so it is still there during the exit. The records belong to
    // their frames, not to this map.
    static std::map<uint32_t, DollRecord*>* s_dolls = new std::map<uint32_t, DollRecord*>();
    return *s_dolls;
}

float DollClamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Clears the velocity along with setting both ends; a velocity left over would carry the value
// past its goal on the next step.
void DollJump(MathSmoothDampState* s, float value) {
    s->value = s->target = value;
    s->velocity = 0;
}

void DollJump3(MathSmoothDampState3* s, const MathVec3& v) {
    const float p[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        s->value[i] = s->target[i] = p[i];
        s->velocity[i] = 0;
    }
}

MathVec3 DollCurrent(const MathSmoothDampState3& s) {
    return MathVec3{s.value[0], s.value[1], s.value[2]};
}

// Packs to opaque ARGB: {134, 164, 209} becomes 0xFF86A4D1.
uint32_t DollPackColor(const uint8_t c[3]) {
    return 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
}

// ---- the background -------------------------------------------------------------------
DollBackground* DollBackgroundCreate(bool onBlack) {
    DollBackground* b = new DollBackground();
    for (MathSmoothDampState& c : b->color)
        c = MathSmoothDampState{kSmoothTime, 1, 1, 0};
    b->onBlack = onBlack;
    for (unsigned k = 0; k < 2; ++k) {
        char16_t path[8];
        FileIdToPath(path, kBackgroundArt[k]);
        b->textures[k] = GrTextureCreateFromFile(path, 0);
    }
    // Layer 0 is modulated by the tint (the model's constant colour; a bottom layer's
    // modulate op would blend with the frame buffer instead), layer 1 is added on top;
    // each layer scrolls by a texture transform of its own.
    struct Vertex {
        float p[3];
        float uv[2];
    };
    // The quad lies in the plane y = 0, which the background's camera looks at along the y axis.
    const float h = kBackgroundHalf;
    const Vertex vertices[4] = {{{-h, 0, h}, {0, 1}}, {{h, 0, h}, {1, 1}}, {{h, 0, -h}, {1, 0}}, {{-h, 0, -h}, {0, 0}}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    const uint32_t ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_ADD};
    const uint32_t texFlags[2] = {GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_CONSTANT_COLOR,
                                  GR_TEXFLAG_TRANSFORM};
    const int32_t slots[2] = {0, 1};
    // Both textures are needed. If one is missing there is no material, and the branch below logs
    // it and leaves the model null.
    HGrMaterial material = b->textures[0] && b->textures[1]
                               ? GrMaterialCreate(2, b->textures, ops, texFlags, nullptr, slots,
                                                  kBackgroundMaterialFlags, kBackgroundSortOrder)
                               : nullptr;
    if (geoset && material) {
        const void* geometry[1] = {geoset};
        b->model = GrModelCreate(1, geometry, &material, nullptr, nullptr);
        // The quad stands at the origin of the background's camera: without a world
        // transform of its own the model is drawn nowhere.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(b->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    } else {
        LogMsgAnsi(LOG_ERROR, "GmDoll: the background's textures %u and %u gave no material", kBackgroundArt[0],
                   kBackgroundArt[1]);
    }
    // The model was built from both, so our own references end here; either may be null after a
    // failure.
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    return b;
}

void DollBackgroundPrepare(DollBackground* b, float elapsed) {
    for (MathSmoothDampState& c : b->color)
        MathSmoothDamp(&c, elapsed);
    // The angle gains 0.1 a second. After 10 seconds it is 1, and the two layers have moved by 0.4
    // and 0.6 of their texture, at different speeds.
    b->angle = std::fmod(b->angle + elapsed / 10.0f, kAngleWrap);
    if (!b->model)
        return;
    for (unsigned k = 0; k < 2; ++k) {
        // The scale stands on the diagonal and the scroll in the last column, the same amount for
        // both directions, so a layer drifts diagonally.
        GrMatrix m = {{{kBackgroundScale[k], 0, 0, b->angle * kBackgroundScroll[k]},
                       {0, kBackgroundScale[k], 0, b->angle * kBackgroundScroll[k]},
                       {0, 0, 1, 0}},
                      0};
        // The model takes over the matrix on top of the texture stack, so it is loaded for this
        // one call and popped again to leave the stack as it was.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoad(GR_TRANSFORM_TEXTURE, m);
        GrModelSetTextureTransform(b->model, k);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    // The alpha byte comes from the doll's alpha, which the alpha message sets: 0.5 gives 128. The
    // three colour bytes follow below at shifts 16, 8 and 0.
    uint32_t argb = (uint32_t)std::lround(DollClamp01(b->alpha) * 255.0f) << 24;
    for (unsigned k = 0; k < 3; ++k) {
        const float v = b->color[k].value < 0 ? 0 : b->color[k].value > 1 ? 1 : b->color[k].value;
        argb |= (uint32_t)std::lround(v * 255.0f) << (16 - 8 * k);
    }
    GrModelSetColor(b->model, &argb);
}

// ---- composites -----------------------------------------------------------------------
uint32_t DollCompositeFlags(const DollRecord& d) {
    // Translates the doll's own flag bits into those of the character model; DollSendSlot adds
    // them to every call, so hidden parts stay hidden when something else changes.
    uint32_t flags = 0;
    if (d.flags & GM_DOLL_FLAG_HIDE_HEAD)
        flags |= UI_CHAR_MODEL_HIDE_HEAD;
    if (d.flags & GM_DOLL_FLAG_HIDE_SLOT_7)
        flags |= UI_CHAR_MODEL_HIDE_SLOT_7;
    if (d.flags & GM_DOLL_FLAG_HIDE_SLOT_8)
        flags |= UI_CHAR_MODEL_HIDE_SLOT_8;
    return flags;
}

// The first case that applies wins: the flag that forbids team colours, then a full emblem with
// its id, then a plain colour id, and otherwise nothing. It is called after a build and whenever
// one of these inputs changes.
void DollApplyTeamColor(DollRecord& d) {
    if (!d.compositePlayer)
        return;
    if (d.flags & GM_DOLL_FLAG_NO_TEAM_COLOR)
        CpsClearEmblem(d.compositePlayer);
    else if (d.teamColor)
        CpsSetEmblem(d.compositePlayer, d.teamColor, d.teamColorId);
    else if (d.teamColorId)
        CpsSetTeamColor(d.compositePlayer, d.teamColorId);
    else
        CpsClearEmblem(d.compositePlayer);
}

void DollApplyPartMask(DollRecord& d) {
    // The mask and its complement are passed twice, cut to 16 bits: a mask of 0x0003 gives 0xFFFC
    // and 0x0003.
    if (d.compositePlayer)
        CpsSetVisibility(d.compositePlayer, (uint16_t)~d.partMask, (uint16_t)d.partMask, (uint16_t)~d.partMask,
                         (uint16_t)d.partMask);
}

// Passes the whole equipment and names the one slot that changed. A doll that shows nothing yet is
// left alone; its items and dyes are kept and DollBuild sends them all.
void DollSendSlot(DollRecord& d, unsigned slot, uint32_t extraFlags) {
    if (!d.compositeBasic)
        return;
    ASSERTMSG(d.model, "m_model");
    if (!d.model)
        return;
    uint32_t items[GM_DOLL_SLOTS];
    for (unsigned i = 0; i < GM_DOLL_SLOTS; ++i)
        items[i] = d.compositePlayer || i < 2 ? d.items[i] : 0; // a given composite wears its own armour
    UiCharModelSetEquipment((HCompositePlayer)d.compositeBasic, d.model, items, d.dyes, slot,
                            DollCompositeFlags(d) | extraFlags);
}

// Forgets what is shown but keeps items, dyes, flags, part mask and team colour, so the next build
// dresses the new composite the same way. The fields are nulled because the other functions decide
// by them whether a doll exists.
void DollDropComposites(DollRecord& d) {
    HandleCloseSafe(d.model);
    HandleCloseSafe(d.compositeBasic);
    HandleCloseSafe(d.compositePlayer);
    d.model = nullptr;
    d.compositeBasic = nullptr;
    d.compositePlayer = nullptr;
    d.posed = false;
}

// Makes the doll's own composite from the remembered state. It must start from nothing: building
// over existing handles would lose them, so it asserts and returns.
void DollBuild(DollRecord& d, uint32_t styles) {
    ASSERTMSG(!d.compositeBasic, "!m_compositeBasic");
    ASSERTMSG(!d.compositePlayer, "!m_compositePlayer");
    ASSERTMSG(!d.model, "!m_model");
    if (d.compositeBasic || d.compositePlayer || d.model)
        return;
    const uint32_t kind = styles & GM_DOLL_STYLE_COMPOSITE_ALT ? kCompositeKindAlt : kCompositeKind;
    const uint32_t flag = styles & GM_DOLL_STYLE_COMPOSITE_FLAG ? 1 : 0;
    const uint32_t appearance = d.appearance ? d.appearance : CharCliAgentGetAppearance(AvGetControlledAgent());
    const float origin[3] = {0, 0, 0};
    HModel model = nullptr;
    d.compositePlayer = CpsCreatePlayerComposite(kind, flag, appearance, origin, &model, nullptr);
    if (!d.compositePlayer) {
        // A model may have been handed out even though the composite failed; it is closed so that
        // the record stays entirely empty.
        HandleCloseSafe(model);
        return;
    }
    d.model = model;
    DollApplyTeamColor(d);
    DollApplyPartMask(d);
    // A reference of its own, so that DollDropComposites can close both fields without regard to
    // each other.
    d.compositeBasic = HandleDuplicate(d.compositePlayer);
    for (unsigned slot = 0; slot < GM_DOLL_SLOTS; ++slot) {
        // The items were stored earlier and are checked again now; one the item client does not
        // know is forgotten for good.
        if (d.items[slot] && !ItemCliValidate(d.items[slot]))
            d.items[slot] = 0;
        DollSendSlot(d, slot, 0);
    }
    // The stance is restarted once, after every slot is dressed, and not for each slot.
    DollSendSlot(d, 0, UI_CHAR_MODEL_RESTART_STANCE);
}

// Builds only when nothing is shown. A given composite counts as shown: it is kept, and the answer
// is false after the assertion.
bool DollEnsurePlayer(DollRecord& d, uint32_t styles) {
    if (!d.compositeBasic)
        DollBuild(d, styles);
    ASSERTMSG(d.compositePlayer, "m_compositePlayer");
    return d.compositePlayer != nullptr;
}

// ---- framing --------------------------------------------------------------------------
MathVec3 DollCentrePoint(uint32_t styles) {
    // Up is -z, so the point above the feet has a negative z.
    return MathVec3{0, 0, styles & GM_DOLL_STYLE_CLOSE_UP ? -GM_DOLL_CENTRE_CLOSE_UP : -GM_DOLL_CENTRE_DEFAULT};
}

// Uses the first bound scaled by the model's scale. If that has no height it takes 0.7 of the
// second bound, unscaled: 100 gives 70.
float DollModelHeight(HModel model) {
    float a = 0, top = 0, bottom = 0;
    ModelGetBoundCylinder(model, 0, &a, &top, &bottom);
    const float animated = std::fabs(top - bottom);
    if (animated > 0)
        return animated * ModelGetScale(model);
    ModelGetBoundCylinder(model, 1, &a, &top, &bottom);
    return 0.7f * std::fabs(top - bottom);
}

// A preset worked out for the current model. heading has a meaning only when hasHeading is true.
struct DollResolved {
    MathVec3 target;
    float fov;
    bool hasHeading;
    float heading;
};

// Turns a preset into a target point and field of view for the model as it stands now. It fails,
// leaving out untouched, for a number outside the table and for a model that is missing or still
// loading; callers treat that as "not yet".
bool DollResolve(const DollRecord& d, uint32_t preset, DollResolved* out) {
    if (preset >= GM_DOLL_PRESETS || !d.model || !ModelIsLoaded(d.model))
        return false;
    const GmDollPreset& p = s_presets[preset];
    // A step of zero time without a draw list: it brings the pose up to date for the points read
    // below and queues nothing to draw.
    ModelAnimate(d.model, 0, nullptr, MODEL_ANIMATE_NO_QUEUE);
    TArray<MathVec3> positions, directions;
    ModelGetActionPoints(d.model, p.attachment, &positions, &directions);
    const MathVec3 at = positions.Count() ? positions[0] : MathVec3{0, 0, 0};
    // Because up is -z, subtracting raises the target: the 8.7 of preset 0 looks 8.7 above the
    // attachment. A model without that attachment is measured from the origin.
    out->target = MathVec3{at.x, at.y, at.z - p.offset};
    // The narrow framing overrides every preset; otherwise a preset marked GM_DOLL_FOV_FIT gets
    // its angle from the model's height.
    out->fov = d.narrow ? GM_DOLL_FOV_NARROW : p.fov == GM_DOLL_FOV_FIT ? GmDollFitFieldOfView(DollModelHeight(d.model)) : p.fov;
    out->hasHeading = p.heading && directions.Count();
    out->heading = out->hasHeading ? std::atan2(directions[0].y, directions[0].x) : 0;
    return true;
}

// Jumps instead of setting goals, because the zoom these values follow is already smoothed;
// smoothing them again would make the view lag behind it.
void DollApplyZoomedView(DollRecord& d, uint32_t styles, const DollResolved& r) {
    float fov;
    MathVec3 target;
    GmDollZoomedView(r.fov, r.target, DollCentrePoint(styles), d.zoom.value, &fov, &target);
    DollJump(&d.fov, fov);
    DollJump3(&d.target, target);
}

// Goes to a framing, gliding if animate is set and at once if not. A number outside the table
// means no framing, and the zoom returns to 0. If the model is not ready, the request is stored
// and the present framing stays.
void DollSelect(DollRecord& d, uint32_t styles, uint32_t preset, uint32_t animate) {
    // Noted before anything can fail, so that a repeated mouse message with the same preset is
    // recognised even while the request waits.
    d.lastRequested = preset;
    if (preset >= GM_DOLL_PRESETS) {
        d.preset = GM_DOLL_PRESET_NONE;
        d.zoom.target = 0;
        if (!animate)
            DollJump(&d.zoom, 0);
        return;
    }
    DollResolved r;
    if (!DollResolve(d, preset, &r)) {
        d.pending = preset;
        d.pendingAnimate = animate;
        return;
    }
    d.pending = GM_DOLL_PRESET_NONE;
    d.target.target[0] = r.target.x;
    d.target.target[1] = r.target.y;
    d.target.target[2] = r.target.z;
    d.fov.target = r.fov;
    // Must run before d.preset is overwritten below, as it compares the framing shown with the one
    // requested.
    d.zoom.target = GmDollZoomGoalOnSelect(d.preset, preset, d.zoom.target);
    // The goal may lie outside one full turn: it is chosen as the nearest way round from the
    // present yaw.
    if (r.hasHeading)
        d.yaw.target = GmDollTurnToward(d.yaw.value, r.heading);
    d.preset = preset;
    d.heightOffset = s_presets[preset].heightOffset;
    // The goals are all set by now, so jumping to them gives the final view without a glide.
    if (!animate) {
        DollJump(&d.zoom, d.zoom.target);
        DollJump(&d.yaw, d.yaw.target);
        DollApplyZoomedView(d, styles, r);
    }
}

void DollZoom(DollRecord& d, uint32_t styles, float delta) {
    // A wheel step of 120 arrives as 0.12 and counts double: a zoom of 0.5 becomes 0.74. The clamp
    // holds it between the far view and the full framing.
    DollJump(&d.zoom, DollClamp01(d.zoom.value + 2 * delta));
    DollResolved r;
    if (DollResolve(d, d.preset, &r))
        DollApplyZoomedView(d, styles, r);
}

// A drag turns at once (goal and current alike) unless the middle button is held, and
// zooms while a framing is shown.
void DollDrag(DollRecord& d, uint32_t styles, float dx, float dy, uint32_t buttonState) {
    // The yaw falls as the pointer moves right: 100 pixels take 0.2 off it. Jumping also cancels a
    // turn still under way from a selected framing.
    if (!(buttonState & GM_DOLL_DRAG_ZOOM_ONLY))
        DollJump(&d.yaw, d.yaw.value - dx * kTurnPerPixel);
    if (d.preset != GM_DOLL_PRESET_NONE)
        DollZoom(d, styles, dy * kZoomPerPixel);
}

void DollSetMouse(const DollRecord& d, uint32_t preset) {
    // Sets exactly the flags for this state and clears the rest. The preset is the requested one,
    // which may still be waiting for the model.
    const uint32_t flags = GmDollMouseFlags(d.rotatable, preset);
    FrameSetMouseFlags(d.frameId, flags, ~flags);
}

// ---- the render -------------------------------------------------------------------------
void DollSetLights(DollRecord& d) {
    // Worked out on each render, since the directions follow the yaw: the lights turn with the
    // camera and the visible side stays lit alike.
    const float b = GmDollLightBrightness();
    for (unsigned i = 0; i < 2; ++i) {
        if (!d.lights[i])
            continue;
        const DollLightRow& row = s_lights[i];
        // At full brightness the first light gets 1.5 * 0.347 = 0.5205, at half brightness 0.26.
        GrLightSetColor(d.lights[i], DollPackColor(row.first), 1.5f * row.firstIntensity * b);
        GrLightSetSecondaryColor(d.lights[i], DollPackColor(row.second), row.secondIntensity * b);
        const MathVec3 dir = GmDollLightDirection(d.yaw.value, row.turn, row.tilt);
        const float v[3] = {dir.x, dir.y, dir.z};
        GrLightSetDirection(d.lights[i], v, 0);
    }
}

// Overwrites the top of the view and projection stacks, so the caller must have pushed both. Up is
// -z here as everywhere in the doll.
void DollLoadCamera(uint32_t frameId, const float eye[3], const float target[3], float fov, float farPlane) {
    static const float up[3] = {0, 0, -1};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    FrameSetPerspective(frameId, fov, farPlane, 0);
}

// One frame: the smoothed values advance, the framing is worked out from them, then eye and
// lights, then the model is animated and everything is drawn. The order matters, as each step
// reads what the one before it wrote.
void DollRender(DollRecord& d, uint32_t styles, float elapsed) {
    MathSmoothDamp3(&d.target, elapsed);
    MathSmoothDamp(&d.fov, elapsed);
    MathSmoothDamp(&d.zoom, elapsed);
    MathSmoothDamp(&d.yaw, elapsed);
    if (d.background)
        DollBackgroundPrepare(d.background, elapsed);
    if (d.model && ModelIsLoaded(d.model)) {
        // Once for each model, as soon as it is loaded: a framing requested too early is selected
        // now, with the animate word it came with.
        if (!d.posed) {
            d.posed = true;
            if (d.pending != GM_DOLL_PRESET_NONE)
                DollSelect(d, styles, d.pending, d.pendingAnimate);
        }
        // The framing is resolved again on every frame because the attachment moves with the
        // animation. If none is in effect but preset 3 was the last one asked for, only the target
        // follows that preset's point.
        DollResolved r;
        if (d.preset != GM_DOLL_PRESET_NONE && DollResolve(d, d.preset, &r))
            DollApplyZoomedView(d, styles, r);
        else if (d.preset == GM_DOLL_PRESET_NONE && d.lastRequested == 3 && DollResolve(d, 3, &r))
            DollJump3(&d.target, r.target);
    }
    float eye[3];
    const MathVec3 target = DollCurrent(d.target);
    GmDollEyePoint(target, d.yaw.value, d.zoom.value, d.heightOffset, eye);
    const float t[3] = {target.x, target.y, target.z};
    DollSetLights(d);

    // While paused the model advances by no time. A frame longer than the remainder ends the pause
    // without carrying the rest over: with 0.01 left and 0.016 elapsed, the animation moves again
    // on the next frame.
    float frameTime = elapsed;
    if (d.pause > 0) {
        d.pause = elapsed < d.pause ? d.pause - elapsed : 0;
        frameTime = 0;
    }
    // Emptied first because it still holds the last frame's models, possibly the background's
    // among them.
    ArrayClear(&d.drawList);
    if (d.model)
        ModelAnimate(d.model, frameTime, &d.drawList, 0);

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrDevicePushHaze(nullptr);
    // The doll is drawn without haze; the push above and the pop at the end keep the scene's own
    // settings.
    GrDeviceSetHaze(nullptr, 0, 0, 0);
    GrDeviceSetHazeHeight(nullptr, 0, 0);
    const bool background = d.background && d.background->model && GrDeviceGetDebugMode(nullptr) == 0;
    if (background) {
        // The background looks at its quad from its own fixed camera.
        const float bgEye[3] = {0, kBackgroundEyeDistance, 0}, origin[3] = {0, 0, 0};
        // The background model takes its view while its own camera is loaded. The doll's camera
        // replaces it right after, so these two steps cannot change places.
        DollLoadCamera(d.frameId, bgEye, origin, kFarFov, kBackgroundFarPlane);
        GrModelSetView(d.background->model);
    }
    DollLoadCamera(d.frameId, eye, t, d.fov.value, kFarPlane);
    if (d.drawList.Count()) {
        // Gives the doll's models the camera loaded just above and the doll's own light zone.
        GrModelsSetView(d.drawList.Count(), d.drawList.Data());
        GrModelsSetLightZone(d.drawList.Count(), d.drawList.Data(), d.lightZone);
    }
    // This style draws the background in a call of its own before the doll. The other branch draws
    // both in one call and relies on the background's sort order to put it first.
    if (styles & GM_DOLL_STYLE_BLACK) {
        GrDeviceClear(nullptr, GR_CLEAR_DEPTH, 0);
        if (background)
            GrDeviceRender(nullptr, 1, &d.background->model, 0);
        if (d.drawList.Count())
            GrDeviceRender(nullptr, d.drawList.Count(), d.drawList.Data(), 0);
    } else {
        // Added only now, after the view and the light zone were set for the list, so the
        // background keeps its own camera and is not given the doll's lights.
        if (background)
            ArrayAdd(&d.drawList, d.background->model);
        GrDeviceClear(nullptr, GR_CLEAR_DEPTH, 0);
        if (d.drawList.Count())
            GrDeviceRender(nullptr, d.drawList.Count(), d.drawList.Data(), 0);
    }
    GrDevicePopHaze(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// ---- messages ---------------------------------------------------------------------------
void DollOnCreate(const FrameMsgHdr* hdr) {
    // The record owns all that is made here, and DollOnDestroy frees it. No composite is made yet;
    // the first message that needs one builds it.
    DollRecord* d = new DollRecord();
    *hdr->param = d;
    d->frameId = hdr->frameId;
    Dolls()[hdr->frameId] = d;
    d->lightZone = GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE);
    for (HGrLight& light : d->lights) {
        // A light that cannot be made stays null, and DollSetLights passes over it.
        light = GrLightCreateInZone(d->lightZone, GR_LIGHT_DIRECTIONAL, 0, 0);
        if (light)
            GrLightEnable(light);
    }
    // Whether there is a background is decided here by the style; no later message creates one.
    if (hdr->styles & DOLL_STYLE_BACKGROUND)
        d->background = DollBackgroundCreate((hdr->styles & GM_DOLL_STYLE_BLACK) != 0);
    // The same flags GmDollMouseFlags gives a rotatable doll without a framing, which is the state
    // a new record starts in.
    FrameSetMouseFlags(hdr->frameId, GM_DOLL_MOUSE_ROTATE, ~GM_DOLL_MOUSE_ROTATE);
}

void DollOnDestroy(const FrameMsgHdr* hdr, DollRecord* d) {
    // The lights go before the zone they were created in.
    for (HGrLight light : d->lights)
        HandleCloseSafe(light);
    HandleCloseSafe(d->lightZone);
    DollDropComposites(*d);
    delete d->background;
    delete d->teamColor;
    // Must come before the delete, as it reads the frame id from the record. The frame's parameter
    // is then cleared, so that later messages find no doll.
    Dolls().erase(d->frameId);
    delete d;
    *hdr->param = nullptr;
}

// Takes one of three ways: a doll without its own composite builds one, which also replaces a
// given composite; one whose composite refuses the new word is rebuilt; otherwise the composite is
// changed in place.
void DollOnAppearance(DollRecord& d, uint32_t styles, uint32_t word) {
    const uint32_t old = d.appearance;
    d.appearance = word;
    ++d.appearances;
    if (!d.compositePlayer) {
        DollDropComposites(d);
        DollBuild(d, styles);
        return;
    }
    if (!CpsSetAppearance(d.compositePlayer, word, nullptr)) {
        DollDropComposites(d);
        DollBuild(d, styles);
        return;
    }
    // Only these two fields change the body's shape. The old word was saved above, because
    // d.appearance already holds the new one.
    const bool bodyChanged = CharCliAppearanceDecode(kSexSlot, old) != CharCliAppearanceDecode(kSexSlot, word) ||
                             CharCliAppearanceDecode(kBodySlot, old) != CharCliAppearanceDecode(kBodySlot, word);
    if (bodyChanged && d.model && ModelIsLoaded(d.model)) {
        // The new body starts its sequence without a fade, and the camera then jumps to where the
        // framing lies on that body instead of gliding there from the old one.
        ModelPlaySequenceById(d.model, kBodyChangeSequence, MODEL_PLAY_NO_FADE);
        DollResolved r;
        if (DollResolve(d, d.preset, &r)) {
            d.target.target[0] = r.target.x;
            d.target.target[1] = r.target.y;
            d.target.target[2] = r.target.z;
            d.fov.target = r.fov;
        }
        // Also runs when no framing could be resolved; it then ends any glide at its present goal.
        DollJump3(&d.target, MathVec3{d.target.target[0], d.target.target[1], d.target.target[2]});
        DollJump(&d.fov, d.fov.target);
    }
}

void DollOnComposite(DollRecord& d, uint32_t styles, void* handle) {
    // Read before the drop, which clears the field.
    const bool hadPlayer = d.compositePlayer != nullptr;
    DollDropComposites(d);
    // A handle is shown in place of whatever was there. Null rebuilds the doll's own composite if
    // it had one; a doll that was showing a given composite becomes empty.
    if (handle) {
        d.compositeBasic = HandleDuplicate(handle);
        d.model = CpsGetModel(handle);
        for (unsigned slot = 0; slot < GM_DOLL_SLOTS; ++slot)
            if (d.model)
                DollSendSlot(d, slot, 0);
    } else if (hadPlayer) {
        DollBuild(d, styles);
    }
}

void DollOnFlags(DollRecord& d, uint32_t styles, const GmDollFlagsChange* change) {
    // Clearing comes first, so a bit in both words ends up set. Flags 3 with clear 1 and set 4
    // become 6, and changed is 5.
    const uint32_t flags = (d.flags & ~change->clear) | change->set;
    const uint32_t changed = flags ^ d.flags;
    d.flags = flags;
    // The flags are stored in any case, so a composite built later starts out with them.
    if (!changed || !DollEnsurePlayer(d, styles))
        return;
    if (changed & GM_DOLL_FLAG_NO_TEAM_COLOR)
        DollApplyTeamColor(d);
    // Which slot to send again for each hiding flag; only slots whose flag changed are sent.
    static const struct {
        uint32_t flag;
        unsigned slot;
    } s_slots[] = {{GM_DOLL_FLAG_HIDE_HEAD, 4}, {GM_DOLL_FLAG_HIDE_SLOT_7, 7}, {GM_DOLL_FLAG_HIDE_SLOT_8, 8}};
    for (const auto& s : s_slots)
        if (changed & s.flag)
            DollSendSlot(d, s.slot, 0);
}

// Answers 1 for a message it knows, even when bad input made it do nothing, and 0 for any other.
// GmDollProc returns that answer without calling the default handler.
int32_t DollOnMessage(const FrameMsgHdr* hdr, DollRecord& d, void* msg) {
    const uint32_t styles = hdr->styles;
    switch (hdr->msgId) {
        case GM_DOLL_MSG_PAUSE:
            if (msg)
                d.pause = *(const float*)msg > 0 ? *(const float*)msg : 0;
            return 1;
        case GM_DOLL_MSG_APPEARANCE:
            DollOnAppearance(d, styles, (uint32_t)(uintptr_t)msg);
            return 1;
        case GM_DOLL_MSG_BACKGROUND: {
            ASSERTMSG(styles & DOLL_STYLE_BACKGROUND, "DOLL_STYLE_BACKGROUND");
            const GmDollBackgroundColor* c = (const GmDollBackgroundColor*)msg;
            if (!d.background || !c)
                return 1;
            const uint8_t bytes[4] = {c->r, c->g, c->b, c->a};
            for (unsigned k = 0; k < 4; ++k) {
                // Bytes become shares of 1, so 255 is 1.0 and 51 is 0.2. The colour glides there
                // unless the message asks for it at once.
                d.background->color[k].target = (float)bytes[k] / 255.0f;
                if (c->atOnce)
                    DollJump(&d.background->color[k], d.background->color[k].target);
            }
            return 1;
        }
        case GM_DOLL_MSG_PART_MASK: {
            const uint32_t mask = (uint32_t)(uintptr_t)msg;
            // The same mask is skipped only if something is shown; an empty doll still goes on and
            // gets built.
            if (mask == d.partMask && d.compositeBasic)
                return 1;
            d.partMask = mask;
            if (DollEnsurePlayer(d, styles))
                DollApplyPartMask(d);
            return 1;
        }
        case GM_DOLL_MSG_COMPOSITE_NARROW:
            // Set before the composite is taken, so each framing resolved for it already uses the
            // narrow angle.
            d.narrow = true;
            [[fallthrough]];
        case GM_DOLL_MSG_COMPOSITE:
            DollOnComposite(d, styles, msg);
            return 1;
        case GM_DOLL_MSG_EQUIP: {
            const GmDollEquip* e = (const GmDollEquip*)msg;
            if ((styles & GM_DOLL_STYLE_NO_EQUIPMENT) || !e || e->slot >= GM_DOLL_SLOTS)
                return 1;
            // The item and dye are remembered even if nothing can be shown now; the next build
            // uses them.
            d.items[e->slot] = e->item && ItemCliValidate(e->item) ? e->item : 0;
            d.dyes[e->slot] = e->dye;
            // Emptying a slot of a doll that shows nothing yet builds nothing.
            if (!d.compositeBasic && d.items[e->slot])
                DollBuild(d, styles);
            if (d.compositeBasic)
                DollSendSlot(d, e->slot, 0);
            return 1;
        }
        case GM_DOLL_MSG_MOUSE: {
            const GmDollMouse* m = (const GmDollMouse*)msg;
            if (!m)
                return 1;
            d.rotatable = m->rotatable;
            d.cursor = m->cursor;
            // Selecting a framing that is already shown zooms it in, so a message that only
            // changes the cursor or the rotation must not select again.
            if (m->preset != d.lastRequested)
                DollSelect(d, styles, m->preset, 0);
            DollSetMouse(d, m->preset);
            if (m->cursor) {
                char16_t path[8];
                FileIdToPath(path, kCursorArt);
                FrameSetCursorFile(d.frameId, path);
            } else {
                FrameClearCursor(d.frameId);
            }
            return 1;
        }
        case GM_DOLL_MSG_ALPHA: {
            // No value means fully opaque.
            const float alpha = msg ? DollClamp01(*(const float*)msg) : 1.0f;
            d.alpha = alpha;
            if (d.model)
                ModelSetAlpha(d.model, (uint8_t)(alpha * 255.0f));
            if (d.background)
                d.background->alpha = alpha;
            return 1;
        }
        case GM_DOLL_MSG_TEAM_COLOR:
            delete d.teamColor;
            // A copy is kept, so the sender's emblem need not outlive the message; null removes it
            // and leaves the colour id to decide.
            d.teamColor = msg ? new CpsTabard(*(const CpsTabard*)msg) : nullptr;
            if (DollEnsurePlayer(d, styles))
                DollApplyTeamColor(d);
            return 1;
        case GM_DOLL_MSG_TEAM_COLOR_ID: {
            const uint32_t id = (uint32_t)(uintptr_t)msg;
            if (id == d.teamColorId)
                return 1;
            d.teamColorId = id;
            if (DollEnsurePlayer(d, styles))
                DollApplyTeamColor(d);
            return 1;
        }
        case GM_DOLL_MSG_FLAGS:
            if (msg)
                DollOnFlags(d, styles, (const GmDollFlagsChange*)msg);
            return 1;
        case GM_DOLL_MSG_VIEW:
            if (const GmDollView* v = (const GmDollView*)msg)
                DollSelect(d, styles, v->preset, v->animate);
            return 1;
        case GM_DOLL_MSG_COMPONENT: {
            const GmDollComponent* c = (const GmDollComponent*)msg;
            // The composite is asked for last, so an id that is 0 or out of range does not cause a
            // doll to be built.
            if (!c || c->id >= GM_DOLL_COMPONENT_IDS || !c->id || !DollEnsurePlayer(d, styles))
                return 1;
            // The flag word asks for the component's own colour.
            CpsSetItemComposite(d.compositePlayer, c->id, (uint16_t)c->value, c->flag ? 1 : 0);
            return 1;
        }
        default:
            return 0;
    }
}

} // namespace

// Twice the angle whose tangent is height / 110, so a height of 110 gives about 1.57. Small models
// get GM_DOLL_FOV_NARROW as the least angle.
float GmDollFitFieldOfView(float height) {
    const float fov = 2.0f * std::atan2(height, kEyeDistance);
    return fov < GM_DOLL_FOV_NARROW ? GM_DOLL_FOV_NARROW : fov;
}

// A straight blend: zoom 0 gives the default angle and the centre point, zoom 1 the preset's own.
// With x at 0 in the centre and 10 in the preset, a zoom of 0.25 looks at 2.5.
void GmDollZoomedView(float presetFov, const MathVec3& presetTarget, const MathVec3& centre, float zoom, float* fov,
                      MathVec3* target) {
    *fov = (presetFov - kFarFov) * zoom + kFarFov;
    target->x = centre.x + (presetTarget.x - centre.x) * zoom;
    target->y = centre.y + (presetTarget.y - centre.y) * zoom;
    target->z = centre.z + (presetTarget.z - centre.z) * zoom;
}

float GmDollZoomGoalOnSelect(uint32_t shown, uint32_t requested, float goal) {
    if (requested == shown)
        return 1.0f;
    if (requested == 6 && shown != GM_DOLL_PRESET_NONE)
        return goal > 0.9f ? 0.0f : goal;
    return 0.0f;
}

// Brings the difference within half a turn, so the doll takes the short way. From 3 to -3 the
// difference -6 becomes 0.283 and the goal 3.283, not -3.
float GmDollTurnToward(float yaw, float heading) {
    float diff = heading - yaw;
    while (diff > kPi)
        diff -= 2 * kPi;
    while (diff < -kPi)
        diff += 2 * kPi;
    return yaw + diff;
}

// Blends two eyes at the same yaw: the far one 110 away and 7 degrees above the target, the near
// one 110 away on the target's level plus heightOffset. A negative offset, such as preset 5's
// -27.7, lifts the near eye.
void GmDollEyePoint(const MathVec3& target, float yaw, float zoom, float heightOffset, float eye[3]) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float far[3] = {target.x + kEyeDistance * kFarEyeCos * c, target.y + kEyeDistance * kFarEyeCos * s,
                          target.z + kFarEyeRise};
    const float near[3] = {target.x + kEyeDistance * c, target.y + kEyeDistance * s, target.z + heightOffset};
    for (int i = 0; i < 3; ++i)
        eye[i] = far[i] + (near[i] - far[i]) * zoom;
}

MathVec3 GmDollLightDirection(float yaw, float turn, float tilt) {
    // The level direction from the eye to the target. It is turned about the vertical first and
    // tilted afterwards; with both angles 0 it comes out unchanged.
    const MathVec3 view = {-std::cos(yaw), -std::sin(yaw), 0};
    MathVec3 v;
    MathVec3RotateAxis(&v, view, MathVec3{0, 0, -1}, turn);
    // (-y, x) is level and at right angles to the turned direction, so the rotation about it
    // raises or lowers the light without turning it sideways.
    float ax = -v.y, ay = v.x;
    const float length = std::sqrt(ax * ax + ay * ay);
    if (length > 0) {
        ax /= length;
        ay /= length;
    }
    MathVec3 out;
    MathVec3RotateAxis(&out, v, MathVec3{ax, ay, 0}, tilt);
    return out;
}

// Zooming is offered only with a framing, turning only if the doll is rotatable; the four results
// cover the combinations.
uint32_t GmDollMouseFlags(uint32_t rotatable, uint32_t preset) {
    const bool framed = preset != GM_DOLL_PRESET_NONE;
    if (framed)
        return rotatable ? GM_DOLL_MOUSE_ROTATE_ZOOM : GM_DOLL_MOUSE_ZOOM;
    return rotatable ? GM_DOLL_MOUSE_ROTATE : GM_DOLL_MOUSE_FIXED;
}

const GmDollPreset* GmDollGetPreset(uint32_t preset) {
    return preset < GM_DOLL_PRESETS ? &s_presets[preset] : nullptr;
}

// Halves the lights when the model texture level is not 0.
float GmDollLightBrightness() {
    return ModelGetTextureLevel() ? 0.5f : 1.0f;
}

// The doll's message handler. Lifetime, input and drawing are dealt with here, and the numbered
// doll messages go to DollOnMessage. The class question comes before the frame check, so it is
// answered without a frame or a record.
int32_t GmDollProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        // Asks for mouse positions as shares of the window; the motion case below relies on that
        // when it converts to pixels.
        if (const FrameMsgGetClass* get = (const FrameMsgGetClass*)msg; get && get->styles)
            *get->styles |= FRAME_STYLE_MOUSE_NORMALIZED;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // A frame that already has a record keeps it.
        if (!*hdr->param)
            DollOnCreate(hdr);
        return FrameDefProc(hdr, msg, result);
    }
    DollRecord* d = (DollRecord*)*hdr->param;
    if (!d)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handler runs while the record still exists. The case returns instead of
            // breaking, since d is gone afterwards.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            DollOnDestroy(hdr, d);
            return answer;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            // Mouse look starts for buttons 0 to 2 and only on a rotatable doll; the parent hears
            // of the press either way.
            if (m && m->button <= 2 && d->rotatable)
                EventBeginMouseLook(m->button);
            FrameNotifyParent(hdr->frameId, GM_DOLL_NOTIFY_MOUSE_DOWN, msg, nullptr);
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            FrameNotifyParent(hdr->frameId, GM_DOLL_NOTIFY_HOVER, msg, nullptr);
            break;
        case FRAME_MSG_MOUSE_MOTION:
            if (const FrameMsgMouse* m = (const FrameMsgMouse*)msg) {
                // The movement arrives as a share of the window; the turn counts pixels.
                const FrameVec2 screen = FrameGetScreenDims();
                const float pixel = FramePixelSize() > 0 ? FramePixelSize() : 1.0f;
                // A movement of 0.05 on a screen 1920 wide with a pixel size of 1 is 96 pixels,
                // which turns the doll by 0.192. The vertical share is negated, which sets the
                // direction in which a drag zooms.
                DollDrag(*d, hdr->styles, m->point.x * screen.x / pixel, -m->point.y * screen.y / pixel, m->buttonState);
            }
            break;
        case FRAME_MSG_MOUSE_WHEEL:
            // For the wheel the button field carries the signed amount, and the cast restores its
            // sign. Without a framing there is nothing to zoom toward.
            if (const FrameMsgMouse* m = (const FrameMsgMouse*)msg; m && d->preset != GM_DOLL_PRESET_NONE)
                DollZoom(*d, hdr->styles, (float)(int32_t)m->button * kZoomPerWheel);
            break;
        case FRAME_MSG_VIEWPORT:
            DollRender(*d, hdr->styles, msg ? ((const FrameMsgViewport*)msg)->elapsed : 0);
            break;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* s = (const FrameMsgSize*)msg) {
                d->width = s->width;
                d->height = s->height;
            }
            break;
        default:
            // The upper bound is exclusive: DOLL_MSG_EX and above go to the default handler.
            if (hdr->msgId >= GM_DOLL_MSG_PAUSE && hdr->msgId < DOLL_MSG_EX)
                return DollOnMessage(hdr, *d, msg);
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

namespace {
DollRecord* DollOf(uint32_t frameId) {
    auto it = Dolls().find(frameId);
    return it == Dolls().end() ? nullptr : it->second;
}
} // namespace

// Fills out from the live record, false for a frame without a doll. The handles are passed without
// new references, so they hold only as long as the doll keeps them. Both the current values and
// their goals are given, which tells a glide under way from a finished one.
bool GmDollGetStateForTests(uint32_t frameId, GmDollState* out) {
    const DollRecord* d = DollOf(frameId);
    if (!d || !out)
        return false;
    out->appearance = d->appearance;
    out->appearances = d->appearances;
    out->pause = d->pause;
    out->partMask = d->partMask;
    out->preset = d->preset;
    out->rotatable = d->rotatable;
    out->cursor = d->cursor;
    out->flags = d->flags;
    out->zoom = d->zoom.value;
    out->zoomGoal = d->zoom.target;
    out->fov = d->fov.value;
    out->fovGoal = d->fov.target;
    out->yaw = d->yaw.value;
    out->yawGoal = d->yaw.target;
    out->target = DollCurrent(d->target);
    out->pending = d->pending;
    for (unsigned i = 0; i < GM_DOLL_SLOTS; ++i)
        out->items[i] = d->items[i];
    out->composite = d->compositeBasic;
    out->playerComposite = d->compositePlayer;
    out->model = d->model;
    out->teamColorId = d->teamColorId;
    out->hasTeamColor = d->teamColor != nullptr;
    out->alpha = d->alpha;
    out->background = d->background ? d->background->model : nullptr;
    for (unsigned k = 0; k < 4; ++k)
        out->backgroundColor[k] = d->background ? d->background->color[k].value : 0;
    for (unsigned k = 0; k < 2; ++k)
        out->lights[k] = d->lights[k];
    return true;
}
