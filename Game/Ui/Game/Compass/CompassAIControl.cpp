// CompassAIControl: the arc of hero-flag buttons over the compass disc. Four buttons pick
// up flag 0 (every hero and henchman) and flags 1 to 3 (the first three activated
// heroes); the fifth clears every placed flag. The ring draws each button in its state,
// says which button lies under a point, tracks the hovered one and shows its tooltip.
// Flags 4 to 7 have no button: keys reach them.
//
// Guarantees: a point between two sectors, on the ring's inner or outer edge or in the
// lower half is no button; an unavailable button is never hovered, and the clear button
// is hovered or clicked only while a flag is placed.
#include "Game/Ui/Game/Compass/CompassLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/UiTip.h"

#include <algorithm>
#include <cmath>

namespace {

// The ring lies between these squared radii of the panel, in its upper half.
constexpr float kRingInner2 = 0.12915039f, kRingOuter2 = 0.23461914f;
// The sectors by the sine of the angle from straight up, each an open interval: the
// four flag buttons, then the clear button.
constexpr uint32_t kClearSector = 4;
// Six bounds make five sectors: sector i lies between entries i and i + 1. They must stay in
// ascending order for the search in CompassRingAt.
const float s_sectors[6] = {-0.520667f, -0.251113f, 0.0528229f, 0.337979f, 0.619561f, 0.887481f};

constexpr uint32_t kBackdropTexture = 256680;
constexpr uint32_t kLayerBackdrop = 4, kLayerButtons = 5, kLayerClear = 2;
constexpr uint32_t kButtons = 4;
// These follow the 24 flag images, which are six states of four buttons each.
enum : uint32_t { IMAGE_CLEAR = 24, IMAGE_CLEAR_HOVERED = 25, IMAGE_CLEAR_NONE = 26 };

// The tooltip kinds and their texts.
enum : uint32_t {
    TIP_CLEAR = 0,
    TIP_PLACED = 1,
    TIP_PARTY = 2,
    TIP_PARTY_FLAG7 = 3,
    TIP_HERO1 = 4, // 4..6 for buttons 1..3
};
// Indexed by tooltip kind. The three hero entries share one text, which takes the hero's name as
// its parameter.
const uint32_t s_tipTexts[7] = {24, 51741, 50495, 51766, 50496, 50496, 50496};
constexpr unsigned kNameParam = 10;

// Asks the compass frame by message instead of keeping a copy here. With no answer the flag counts
// as not placed.
bool Placed(uint32_t frame, uint32_t flag) {
    uint32_t placed = 0;
    FrameSendMessage(frame, COMPASS_MSG_IS_FLAG_PLACED, &flag, &placed);
    return placed != 0;
}

// Goes through all eight flags, so one placed by key for heroes 4 to 7 also enables the clear
// button.
bool AnyPlaced(uint32_t frame) {
    for (uint32_t f = 0; f < AI_COMMAND_FLAGS; ++f)
        if (Placed(frame, f))
            return true;
    return false;
}

} // namespace

CompassRingHit CompassRingAt(float w, float h, FrameVec2 point) {
    CompassRingHit hit = {AI_COMMAND_FLAGS, false};
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(w > 0) || !(h > 0))
        return hit;
    // Measured from the panel's centre in fractions of its size. In a panel of 200 by 200 the
    // point (100, 15) gives nx 0, ny -0.425 and r2 0.1806, which is inside the ring; its sine is
    // 0, so it falls in sector 1.
    const float nx = point.x / w - 0.5f, ny = point.y / h - 0.5f, r2 = nx * nx + ny * ny;
    if (!(r2 > kRingInner2 && r2 < kRingOuter2 && ny < 0))
        return hit;
    // The division is sound because the ring test above has already ruled out a radius near zero.
    const float t = nx / std::sqrt(r2);
    for (uint32_t sector = 0; sector <= kClearSector; ++sector)
        if (t > s_sectors[sector] && t < s_sectors[sector + 1]) {
            if (sector == kClearSector)
                hit.clear = true;
            else
                hit.button = sector;
            break;
        }
    return hit;
}

uint32_t CompassIntGetHeroAgent(uint32_t commandFlag) {
    ASSERTMSG(commandFlag < AI_COMMAND_FLAGS, "commandFlag < AI_COMMAND_FLAGS");
    // Flag 0 commands the whole party and has no single agent, so it answers 0 just as a missing
    // hero does.
    if (!commandFlag || commandFlag >= AI_COMMAND_FLAGS)
        return 0;
    uint32_t agent = 0;
    CharCliPoint flag;
    if (!CompassGetSources()->hero(commandFlag - 1, &agent, &flag))
        return 0;
    return agent;
}

// ---- life --------------------------------------------------------------------------------------------------------
CompassAIControl::CompassAIControl(float w, float h, HFrameImageList buttons) : m_w(w), m_h(h) {
    // The ring holds its own duplicate of the list, so its destructor can close it independently
    // of the compass record.
    m_buttons = buttons ? (HFrameImageList)HandleDuplicate(buttons) : nullptr;
    char16_t path[16];
    FileIdToPath(path, kBackdropTexture);
    HGrTexture texture = GrTextureCreateFromFile(path, 0x10);
    const uint32_t op = 7, layerFlags = 0x980;
    const int32_t transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, &transform, 0x3E0, 15);
    HandleCloseSafe(texture);
    if (material) {
        const float unit[4] = {0, 0, 1, 1};
        // The backdrop is built as a unit rectangle and scaled while painting, so a new size needs
        // no new model.
        m_backdrop = GrBuildRectModel(unit, 0, 0, material);
        HandleClose(material);
    }
    if (m_backdrop) {
        GrModelSetCategory(m_backdrop, 6);
        // The rectangle's -1..1 texture coordinates onto the texture once, upright.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        const float row0[4] = {1, 0, 0, 0.5f}, row1[4] = {0, -1, 0, 0.5f}, row2[4] = {0, 0, 1, 0};
        GrTransformMultiplyBasis(GR_TRANSFORM_TEXTURE, row0, row1, row2);
        GrTransformScale(GR_TRANSFORM_TEXTURE, 0.5f);
        GrModelSetTextureTransform(m_backdrop, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

CompassAIControl::~CompassAIControl() {
    HandleCloseSafe(m_backdrop);
    HandleCloseSafe(m_buttons);
}

void CompassAIControl::Resize(float w, float h) {
    // Storing the size is enough, since the rectangles and hit tests are worked out from it each
    // time.
    m_w = w;
    m_h = h;
}

// ---- availability and images ----------------------------------------------------------------------------------------
bool CompassAIControl::IsAvailable(uint32_t flag) {
    const CompassSources* s = CompassGetSources();
    if (flag >= AI_COMMAND_FLAGS || !s->missionMap())
        return false;
    const uint32_t heroes = s->heroCount();
    // A hero flag needs that many heroes: with two in the party flags 1 and 2 are available and 3
    // is not. Flag 0 needs one hero, or helpers under the partyFlag7 condition.
    if (flag)
        return heroes >= flag;
    return heroes >= 1 || (s->partyFlag7() && s->partyHelpers() != 0);
}

uint32_t CompassAIControl::ButtonImage(uint32_t button, bool unavailable, bool hovered, bool carried, bool placed) {
    // Images come in groups of four, one per button: 0 idle, 4 hovered, 8 placed, 12 hovered while
    // placed or carried, 16 carried, 20 unavailable. The tests run by priority, so button 2
    // hovered and carried gives 14.
    if (unavailable)
        return 20 + button;
    if (hovered)
        return (placed || carried ? 12 : 4) + button;
    if (carried)
        return 16 + button;
    return (placed ? 8 : 0) + button;
}

void CompassAIControl::ButtonRect(uint32_t button, float w, float out[4]) {
    // Laid out in 256ths of the width. At a width of 256 button 1 gets {85, -1, 149, 63}; the
    // images are 64 wide but 32 apart, so neighbours overlap and hits are decided by
    // CompassRingAt, not by these rectangles.
    const float u = w / 256.0f, x = 53 * u + 32 * u * (float)button;
    out[0] = x;
    out[1] = -u;
    out[2] = x + 64 * u;
    out[3] = 63 * u;
}

void CompassAIControl::ClearRect(float w, float out[4]) {
    // The same 64-unit cell as a flag button, moved down along the arc; at a width of 512 it is
    // {330, 28, 458, 156}.
    const float u = w / 256.0f;
    out[0] = 165 * u;
    out[1] = 14 * u;
    out[2] = 229 * u;
    out[3] = 78 * u;
}

// ---- paint ---------------------------------------------------------------------------------------------------------------
void CompassAIControl::Paint(uint32_t frame) {
    const float side = std::min(m_w, m_h);
    if (m_backdrop) {
        FrameSetContentModels(frame, 1, &m_backdrop, kLayerBackdrop);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformScale(GR_TRANSFORM_WORLD, side);
        FrameSetContentModelTransform(frame, m_backdrop);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    uint32_t carried = AI_COMMAND_FLAGS;
    // The held flag belongs to the compass record and is read afresh for each paint; the default
    // stands if nothing answers.
    FrameSendMessage(frame, COMPASS_MSG_GET_HELD_FLAG, nullptr, &carried);
    bool anyPlaced = false;
    for (uint32_t i = 0; i < kButtons; ++i) {
        const bool placed = Placed(frame, i);
        anyPlaced = anyPlaced || placed;
        const uint32_t image = ButtonImage(i, !IsAvailable(i), m_hovered == i, carried == i, placed);
        float rect[4];
        ButtonRect(i, m_w, rect);
        if (m_buttons)
            FrameSetContentImage(frame, rect, m_buttons, image, kLayerButtons, nullptr);
    }
    const uint32_t clear = !anyPlaced ? IMAGE_CLEAR_NONE : m_clearHovered ? IMAGE_CLEAR_HOVERED : IMAGE_CLEAR;
    float rect[4];
    ClearRect(m_w, rect);
    if (m_buttons)
        FrameSetContentImage(frame, rect, m_buttons, clear, kLayerClear, nullptr);
    // Track and Leave change only the hover and ask for a repaint, so the tooltip catches up here.
    UpdateTip(frame);
}

// ---- hit tests and hover -------------------------------------------------------------------------------------------------
bool CompassAIControl::HitTest(FrameVec2 point) const {
    // While something is hovered any point counts as a hit, until Track or Leave ends the hover.
    if (m_hovered < AI_COMMAND_FLAGS || m_clearHovered)
        return true;
    if (!(m_w > 0) || !(m_h > 0))
        return false;
    // Tests the whole arc, including the gaps between sectors that CompassRingAt reports as no
    // button.
    const float nx = point.x / m_w - 0.5f, ny = point.y / m_h - 0.5f, r2 = nx * nx + ny * ny;
    return r2 > kRingInner2 && r2 < kRingOuter2 && ny < 0;
}

CompassAIControl::Click CompassAIControl::ClickAt(uint32_t frame, FrameVec2 point) const {
    const CompassRingHit hit = CompassRingAt(m_w, m_h, point);
    // Off the buttons this stays at AI_COMMAND_FLAGS with both marks false, which callers read as
    // a click elsewhere.
    Click click = {hit.button, hit.clear, false};
    if (hit.button < AI_COMMAND_FLAGS)
        click.unavailable = !IsAvailable(hit.button);
    else if (hit.clear)
        click.unavailable = !AnyPlaced(frame);
    return click;
}

void CompassAIControl::Track(uint32_t frame, FrameVec2 point) {
    const CompassRingHit hit = CompassRingAt(m_w, m_h, point);
    // Over an unavailable button the hover is left as it was instead of moving there.
    if (hit.button < AI_COMMAND_FLAGS && !IsAvailable(hit.button))
        return;
    if (hit.clear && !AnyPlaced(frame))
        return;
    // Repaints are asked for only on a change; otherwise each mouse move would redraw the ring.
    if (hit.button == m_hovered && hit.clear == m_clearHovered)
        return;
    m_hovered = hit.button;
    m_clearHovered = hit.clear;
    FrameInvalidateContent(frame);
}

void CompassAIControl::Leave(uint32_t frame) {
    m_hovered = AI_COMMAND_FLAGS;
    m_clearHovered = false;
    FrameInvalidateContent(frame);
}

// ---- the tooltip -------------------------------------------------------------------------------------------------------------
void CompassAIControl::UpdateTip(uint32_t frame) {
    // Beside the compass, on the side where the screen has room.
    FrameVec2 corner = {0, 0};
    FrameVec2 dims = {0, 0};
    FrameGetRectInfo(frame, nullptr, &dims, nullptr, nullptr);
    FrameMapPoint(&corner, frame, FrameVec2{0, dims.y}, 0);
    const FrameVec2 screen = FrameGetScreenDims();
    // Past the first quarter of the screen's width the tip uses anchor 12 and a positive shift;
    // nearer the left edge both are mirrored.
    if (corner.x > screen.x / 4)
        FrameSetTooltipPlacement(frame, 12, 3, FrameVec2{m_w / 4, m_h * 0.1f});
    else
        FrameSetTooltipPlacement(frame, 10, 5, FrameVec2{-m_w / 4, m_h * 0.1f});

    uint32_t kind;
    // The clear button comes first because m_hovered holds AI_COMMAND_FLAGS while it is hovered,
    // and the next test would remove the tip.
    if (m_clearHovered)
        kind = TIP_CLEAR;
    else if (m_hovered >= AI_COMMAND_FLAGS) {
        FrameClearTooltip(frame);
        return;
    } else if (Placed(frame, m_hovered))
        kind = TIP_PLACED;
    else if (m_hovered == 0)
        kind = CompassGetSources()->partyFlag7() ? TIP_PARTY_FLAG7 : TIP_PARTY;
    else
        kind = TIP_HERO1 + m_hovered - 1;
    // The kind alone is not enough: clearing the tooltip leaves m_tipKind set, so returning to the
    // same button must find the tip missing and build it again.
    if (kind == m_tipKind && FrameHasTooltip(frame))
        return;
    m_tipKind = kind;
    const char16_t* text;
    if (kind >= TIP_HERO1) {
        const uint32_t agent = CompassIntGetHeroAgent(m_hovered);
        // Both the agent and its name can be missing; the text is then made with an empty plain
        // parameter in place of the coded name.
        const char16_t* name = agent ? CompassGetSources()->agentName(agent) : nullptr;
        text = name ? TextMakeCodedParams(s_tipTexts[kind], {TextParamCoded(kNameParam, name), TEXT_PARAM_END})
                    : TextMakeCodedParams(s_tipTexts[kind], {TextParamText(kNameParam - 3, u""), TEXT_PARAM_END});
    } else
        text = TextMakeCoded(s_tipTexts[kind]);
    m_tipText = text;
    FrameSetTooltip(frame, 0, UiTipProc, (void*)text, (uint32_t)((StrLen(text) + 1) * sizeof(char16_t)));
}
