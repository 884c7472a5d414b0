// GmCtlSkImage: the skill icon and the rules that choose its border, its colour and its
// overlays (see GmCtlSkImage.h).
#include "Game/Ui/Game/Controls/GmCtlSkImage.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Game/Controls/GmCtlSkIconCache.h"
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Engine/Gr/GrStage.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmSkHelpers.h"

#include <new>

namespace GmCtlSkImageLocal {

// Values of a skill row's type that choose the border, the tint and the provided link.
// GmCtlSkImageProvidedLink compares with 4 and 6 as literals, so a change to the first two has to
// be made there as well.
constexpr uint32_t TYPE_SPELL_LIKE = 4, TYPE_SIX = 6, TYPE_EIGHT = 8, TYPE_COMBO_FINISH = 25;
constexpr uint32_t PROFESSION_TEN = 10;
// One past the link indexes 0 to 5 that the link rules return, so it can't collide with a real
// link. It means there is no link to show.
constexpr uint32_t LINK_NONE = 6;
// The same bit as CONTENT_LAYER_MASK (0x20 is 32): the layer that SetSkill and the desaturation
// switch invalidate is the one Paint tests for.
constexpr uint32_t PAINT_MODEL_LAYER = 0x20;
constexpr uint32_t CONTENT_LAYER_MASK = 32;
constexpr uint32_t ICON_CACHE_TRIM = 100;

// UI messages the requirement overlay follows with the warning style.
enum : uint32_t {
    UI_MSG_AGENT_FLAGS = 0x10000009,
    UI_MSG_TARGET = 0x1000000a,
    UI_MSG_COMBO = 0x10000020,
    UI_MSG_EQUIP_A = 0x100000ed,
    UI_MSG_EQUIP_B = 0x100000f0,
};
// Subscribed one by one at creation, and each has its case in OnMessage. An id added here without
// a case there would fall through to the default frame procedure.
const uint32_t kUiMessages[] = {UI_MSG_AGENT_FLAGS, UI_MSG_TARGET, UI_MSG_COMBO, UI_MSG_EQUIP_A, UI_MSG_EQUIP_B};

// State of one icon, made on FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY. The overlays are not
// recorded here: they are child frames found by their code, and whether a child exists is itself
// the state that RunPrecedence reads.
struct Record {
    uint32_t frameId;
    uint32_t desaturated;
    // Owned handle, null until a model is first wanted. It depends on the icon file and on
    // desaturated, not on the frame's size, so a resize keeps it.
    HGrMaterial material;
    // Owned handle with the frame's width and height baked into its vertices, which is why
    // FRAME_MSG_SIZE drops it.
    HGrModel model;
    uint32_t skillId;
    // The file whose cache reference this icon gives back in ReleaseIcon; 0 when the icon has no
    // art.
    uint32_t m_skillIconFileId;
    // The wish for a glow, not its presence: RunPrecedence makes the glow overlay only while
    // nothing else stands in its way.
    uint32_t readyGlow;
    // 0 means no agent, and then neither the combo nor the weapon requirement is judged.
    uint32_t agentId;
};

// Border cells of the twelve geosets.
const uint32_t kGeosetCell[GM_CTL_SK_GEOSETS] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};

// ---- sources ----------------------------------------------------------------------------------------
const ConstSkillData* RealSkillRow(uint32_t skill) {
    // The bound keeps an id at or past SKILLS out of the table lookup. Such an id gives null,
    // which the rules treat like an empty icon.
    return skill < SKILLS ? ConstSkillGet(skill) : nullptr;
}
uint32_t RealControlled() {
    return GmSkRealSources().controlledAgent();
}
uint32_t RealTarget() {
    return AvSelectGetTarget();
}
bool RealAgentValid(uint32_t agent) {
    return GmSkRealSources().agentValid(agent);
}
uint32_t RealAllegiance(uint32_t agent) {
    return GmSkRealSources().allegiance(agent);
}
uint32_t RealComboState(uint32_t agent) {
    return AvCharGetComboState(agent);
}
uint32_t RealAgentFlags(uint32_t agent) {
    return AvCharGetFlags(agent);
}
bool RealObserver() {
    return MissionCliIsObserver();
}
bool RealAltAssets() {
    return MissionCliUseAltAssets();
}
// The agent's weapon is the item module's to tell once it names an agent's inventory;
// until then the weapon requirement is not judged.
bool RealWeaponType(uint32_t, uint32_t*) {
    return false;
}
uint32_t RealInventoryOfAgent(uint32_t) {
    return 0;
}
bool RealArchiveHas(uint32_t fileId) {
    return FileArchiveExists(nullptr, fileId, 0);
}

// Filled by position, so the order here has to follow the member order of GmCtlSkImageSources.
const GmCtlSkImageSources kReal = {RealSkillRow,   RealControlled, RealTarget,           RealAgentValid,
                                   RealAllegiance, RealComboState, RealAgentFlags,       RealObserver,
                                   RealAltAssets,  RealWeaponType, RealInventoryOfAgent, RealArchiveHas};
const GmCtlSkImageSources* s_sources = &kReal;

// Skill 0 is the empty icon and is answered here without asking the source. Callers have to expect
// null.
const ConstSkillData* Row(uint32_t skill) {
    return skill ? s_sources->skillRow(skill) : nullptr;
}

// ---- children ---------------------------------------------------------------------------------------
uint32_t Child(const Record* r, int32_t code) {
    return FrameGetChild(r->frameId, code);
}
void Remove(const Record* r, int32_t code) {
    if (const uint32_t child = Child(r, code))
        FrameDestroy(child);
}
// Returns the child already there or makes it. createParam reaches a new child only; an existing
// one keeps what it was made with.
uint32_t Ensure(const Record* r, int32_t code, void* createParam = nullptr) {
    if (const uint32_t child = Child(r, code))
        return child;
    return GmCtlSkOverlayCreate(r->frameId, code, createParam);
}
// The message pointer is itself the flag, not an address: any value with a non-zero low 32 bits
// makes the overlay, null removes it. Repeating the same flag changes nothing.
void Flag(const Record* r, int32_t code, const void* msg) {
    if ((uint32_t)(uintptr_t)msg)
        Ensure(r, code);
    else
        Remove(r, code);
}

// Reads which overlays exist, lets GmCtlSkImagePrecedence decide, then shows or hides them. Losing
// overlays are hidden and not destroyed, so a recharge covered by the unavailable overlay comes
// back with its state when that one goes. It has to run after one of these overlays appears or
// disappears, after the requirement result changes and after readyGlow changes.
void RunPrecedence(Record* r) {
    GmCtlSkPrecedenceIn in = {};
    in.adrenaline = Child(r, GM_CTL_SK_OVERLAY_ADRENALINE) != 0;
    in.unavailable = Child(r, GM_CTL_SK_OVERLAY_UNAVAILABLE) != 0;
    in.active = Child(r, GM_CTL_SK_OVERLAY_ACTIVE) != 0;
    in.recharge = Child(r, GM_CTL_SK_OVERLAY_RECHARGE) != 0;
    in.requirements = Child(r, GM_CTL_SK_OVERLAY_REQUIREMENTS) != 0;
    if (in.requirements) {
        // The overlay writes its failed state through this pointer. Starting from 0 means an
        // overlay that leaves it alone counts as not failed.
        uint32_t failed = 0;
        FrameSendMessage(Child(r, GM_CTL_SK_OVERLAY_REQUIREMENTS), GM_CTL_SK_MSG_SET, &failed, nullptr);
        in.requirementsFailed = failed != 0;
    }
    in.readyGlowWanted = r->readyGlow != 0;
    const GmCtlSkPrecedenceOut out = GmCtlSkImagePrecedence(in);
    if (in.unavailable)
        FrameShow(Child(r, GM_CTL_SK_OVERLAY_UNAVAILABLE), out.showUnavailable);
    if (in.recharge)
        FrameShow(Child(r, GM_CTL_SK_OVERLAY_RECHARGE), out.showRecharge);
    if (in.active)
        FrameShow(Child(r, GM_CTL_SK_OVERLAY_ACTIVE), out.showActive);
    if (in.adrenaline)
        FrameShow(Child(r, GM_CTL_SK_OVERLAY_ADRENALINE), out.showAdrenaline);
    // The glow follows entirely from the other overlays and the stored wish, so it is made and
    // destroyed here instead of being hidden.
    if (out.readyGlow)
        Ensure(r, GM_CTL_SK_OVERLAY_READY);
    else
        Remove(r, GM_CTL_SK_OVERLAY_READY);
}

// The requirement overlay's record for the icon as it stands.
GmCtlSkRequirementsMsg EvaluateRequirements(const Record* r, uint32_t styles) {
    // Starts as nothing to show: both links and the weapon at their none values.
    // UpdateRequirements takes the overlay away when all three are still so at the end.
    GmCtlSkRequirementsMsg m = {LINK_NONE, LINK_NONE, SKILL_STIPULATIONS_WEAPON_TYPES, 0, 0};
    const ConstSkillData* row = Row(r->skillId);
    if (!row)
        return m;
    m.providedComboLink = GmCtlSkImageProvidedLink(*row);
    bool comboFailed = false, weaponFailed = false;
    const uint32_t required = GmSkRowRequiredConditions(*row);
    // Combo conditions are judged only for the controlled agent, since they are checked against
    // that player's current target.
    if (required && r->agentId && r->agentId == s_sources->controlledAgent()) {
        uint32_t satisfied = 0;
        const uint32_t target = s_sources->target();
        // With no valid target, or one whose allegiance is neither 2 nor 3, satisfied stays 0 and
        // every required condition counts as missing.
        if (target && s_sources->agentValid(target)) {
            const uint32_t allegiance = s_sources->allegiance(target);
            if (allegiance == 2 || allegiance == 3)
                satisfied =
                    GmCtlSkImageSatisfiedConditions(s_sources->comboState(target), s_sources->agentFlags(target));
        }
        m.requiredComboLink = GmCtlSkImageRequiredLink(required);
        // Fails when a required bit is left unsatisfied. With required 0x2, a target in combo
        // state 1 gives satisfied 0x2 and nothing is left; in state 3 it gives 0x1, so 0x2 remains
        // and the requirement fails.
        comboFailed = (required & ~satisfied) != 0;
    }
    const uint32_t compat = GmSkRowAttackCompat(*row);
    // A compat mask of 0 sets no weapon requirement. The weapon is judged for whichever agent the
    // icon has, unlike the combo, but not for an observer and not when the source can't name the
    // item type. Item type 5 gives bit 0x2, which fails a mask of 0xB9; item type 15 gives 0x10
    // and passes.
    if (r->agentId && compat) {
        m.requiredWeaponType = GmCtlSkImageWeaponImage(compat);
        uint32_t itemType = 0;
        if (m.requiredWeaponType != SKILL_STIPULATIONS_WEAPON_TYPES && !s_sources->isObserver() &&
            s_sources->weaponType(r->agentId, &itemType))
            weaponFailed = (GmCtlSkImageWeaponBit(itemType) & compat) == 0;
    }
    // With the warning style a requirement is shown only while it fails, so a met one is reset to
    // its none value. Without the style the required link is shown as plain information, the
    // weapon is left out and nothing is reported as failed.
    if (styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS) {
        if (!comboFailed)
            m.requiredComboLink = LINK_NONE;
        if (!weaponFailed)
            m.requiredWeaponType = SKILL_STIPULATIONS_WEAPON_TYPES;
        m.failed = comboFailed || weaponFailed;
    } else {
        m.requiredWeaponType = SKILL_STIPULATIONS_WEAPON_TYPES;
    }
    return m;
}

// Re-judges the icon and brings the requirement overlay in line. It is called when the skill, the
// agent, the target or the equipment may have changed, and may be repeated freely.
void UpdateRequirements(Record* r) {
    const uint32_t styles = FrameTestStyles(r->frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    GmCtlSkRequirementsMsg m = EvaluateRequirements(r, styles);
    if (m.providedComboLink == LINK_NONE && m.requiredComboLink == LINK_NONE &&
        m.requiredWeaponType == SKILL_STIPULATIONS_WEAPON_TYPES) {
        // Precedence is run only if an overlay was really there, because its failure may have been
        // what held back the ready glow.
        if (Child(r, GM_CTL_SK_OVERLAY_REQUIREMENTS)) {
            Remove(r, GM_CTL_SK_OVERLAY_REQUIREMENTS);
            RunPrecedence(r);
        }
        return;
    }
    const uint32_t child = Ensure(r, GM_CTL_SK_OVERLAY_REQUIREMENTS);
    if (!child)
        return;
    // The message goes both ways: the overlay takes the new links and reports through m.changed,
    // which starts at 0, whether precedence has to be worked out again.
    FrameSendMessage(child, GM_CTL_SK_MSG_TIMER, &m, nullptr);
    if (m.changed)
        RunPrecedence(r);
}

// Closes what the next Paint rebuilds. Nulling both handles matters: BuildMaterial and
// BuildGraphics keep whatever handle they find.
void DropGraphics(Record* r) {
    HandleCloseSafe(r->model);
    r->model = nullptr;
    HandleCloseSafe(r->material);
    r->material = nullptr;
}

// Gives back the reference SetSkill took. Clearing the id makes a second call do nothing, and when
// the cache is already gone only the id is cleared.
void ReleaseIcon(Record* r) {
    if (r->m_skillIconFileId && GmCtlSkIconCache())
        GmCtlSkIconCache()->Release(r->m_skillIconFileId);
    r->m_skillIconFileId = 0;
}

void SetSkill(Record* r, uint32_t skill) {
    if (skill >= SKILLS) {
        // Ids reach icons from server messages; past the table the icon shows nothing.
        LogMsgAnsi(LOG_ERROR, "GmCtlSkImage: skill %u is past the skill table; the icon is emptied.", skill);
        skill = 0;
    }
    // A repeated announcement of the same skill stops here and keeps the texture, the model and
    // the download overlay.
    if (skill == r->skillId)
        return;
    DropGraphics(r);
    FrameInvalidateContentLayers(r->frameId, CONTENT_LAYER_MASK);
    // The download overlay was made for the old file. Left in place, it would stop Paint from
    // making one for the new file.
    Remove(r, GM_CTL_SK_OVERLAY_DOWNLOAD);
    // Has to come before m_skillIconFileId is overwritten below, or the old file's reference could
    // no longer be given back.
    ReleaseIcon(r);
    r->skillId = skill;
    if (const ConstSkillData* row = Row(skill)) {
        // image2 replaces the usual icon when the row has one and alternative assets are in use.
        // The choice is made when the skill is set; a later switch shows only once a different
        // skill id arrives.
        uint32_t file = row->icon;
        if (row->image2 && s_sources->useAltAssets())
            file = row->image2;
        r->m_skillIconFileId = file;
        if (file && GmCtlSkIconCache())
            GmCtlSkIconCache()->AddReference(file);
    }
    // The duration message sends the colour only when it creates the overlay, so an overlay that
    // outlives a change of skill gets its new tint here.
    if (const uint32_t duration = Child(r, GM_CTL_SK_OVERLAY_DURATION)) {
        const uint32_t colour =
            GmCtlSkImageTypeColour(Row(skill), FrameTestStyles(r->frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER));
        FrameSendMessage(duration, GM_CTL_SK_MSG_SET, (void*)&colour, nullptr);
    }
    // Comes last because it reads the new skillId. For skill 0 there is no row, so it removes the
    // requirement overlay.
    UpdateRequirements(r);
}

// ---- class-wide art ----------------------------------------------------------------------------------
constexpr uint32_t MATERIAL_FLAGS = 994;
constexpr uint32_t FRAMES_TEXTURE_FLAGS = 16;
constexpr uint32_t DESATURATION_COLOUR = 0xC0404040;
constexpr uint32_t MODEL_CATEGORY = 6;
constexpr uint32_t CONTENT_LAYER = 1;
// Four 56-texel cells fill 224 of the sheet's 256 texels across, hence the division and remainder
// by 4 in BuildGeosets.
constexpr float SHEET = 256, CELL = 56;
constexpr uint32_t CAPS_CONVERT_MASK = 0x8200, CAPS_CONVERT_KEEP = 0x8000;
constexpr unsigned CONVERTED_FORMAT = 15;

// Made once in ClassStart, shared by all icons and closed in ClassEnd. An icon that uses an empty
// material holds its own duplicate handle.
HGrTexture sm_desaturationFallbackTexture;
HGrTexture sm_framesTexture;
HGrTexture s_emptyIconTexture;
HGrMaterial sm_emptySkillMaterial;
HGrMaterial sm_emptySkillDesaturatedMaterial;

// One corner of an icon quad: position in the unit square, the icon's coordinates and the
// border cell's.
struct IconVertex {
    float x, y, z;
    float iconU, iconV;
    float cellU, cellV;
};
// Has to describe IconVertex exactly: three position floats, then two coordinate pairs. Set 0 is
// the icon's, set 1 the border cell's, and BuildIconMaterial picks them by those numbers.
constexpr uint32_t ICON_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
IconVertex sm_iconGeosets[GM_CTL_SK_GEOSETS][4];

void BuildGeosets() {
    // The outer sixteenth of the icon art is cut; the cell keeps half a texel off its edges.
    const float in0 = 0.0625f, in1 = 0.9375f, edge = 1.0f / 512;
    for (uint32_t k = 0; k < GM_CTL_SK_GEOSETS; ++k) {
        // The cell number gives column cell % 4 and row cell / 4. Geoset 0 uses cell 4, column 0
        // and row 1, so before the half-texel inset u runs from 0 to 56/256 and v from 56/256 to
        // 112/256.
        const uint32_t cell = kGeosetCell[k];
        const float u0 = CELL * (float)(cell % 4) / SHEET + edge, u1 = (CELL * (float)(cell % 4) + CELL) / SHEET - edge;
        const float v0 = CELL * (float)(cell / 4) / SHEET + edge, v1 = (CELL * (float)(cell / 4) + CELL) / SHEET - edge;
        // The frame's y grows upward, the art's v downward.
        sm_iconGeosets[k][0] = IconVertex{0, 0, 0, in0, in1, u0, v1};
        sm_iconGeosets[k][1] = IconVertex{0, 1, 0, in0, in0, u0, v0};
        sm_iconGeosets[k][2] = IconVertex{1, 0, 0, in1, in1, u1, v1};
        sm_iconGeosets[k][3] = IconVertex{1, 1, 0, in1, in0, u1, v0};
    }
}

// The icon modulated by its border cell; the desaturated one blends towards grey on top.
HGrMaterial BuildIconMaterial(HGrTexture icon, bool desaturated) {
    // Without one of its textures no material is made, and callers take null as nothing to draw.
    // The grey texture is needed for the desaturated form alone.
    if (!icon || !sm_framesTexture || (desaturated && !sm_desaturationFallbackTexture))
        return nullptr;
    const HGrTexture textures[3] = {icon, sm_framesTexture, sm_desaturationFallbackTexture};
    // The icon layer blends by its alpha times the model's, so an icon fades and dims with
    // its frame's opacity (the effects bar dims an ended countdown).
    const uint32_t ops[3] = {GR_TEXOP_BLEND_TEXTURE_ALPHA, GR_TEXOP_MODULATE, GR_TEXOP_BLEND_TEXTURE_ALPHA};
    const uint32_t flags[3] = {GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_CONSTANT_ALPHA, 0, 0};
    // The border layer reads coordinate set 1; the icon and the grey layer share set 0.
    const int32_t sets[3] = {0, 1, 0};
    // The plain material passes a count of 2, so the third entry of each array, which may hold a
    // null texture, is not part of it.
    return GrMaterialCreate(desaturated ? 3 : 2, textures, ops, flags, sets, nullptr, MATERIAL_FLAGS, GR_SORT_DEFAULT);
}

// The order matters. The cache is acquired first because the empty icon comes from it, the grey
// and border textures come before the materials that need them, and the conversion is set before
// the empty icon is requested so that it applies to that one too.
void ClassStart() {
    ASSERTMSG(!sm_desaturationFallbackTexture, "!sm_desaturationFallbackTexture");
    ASSERTMSG(!sm_framesTexture, "!sm_framesTexture");
    ASSERTMSG(!sm_emptySkillMaterial, "!sm_emptySkillMaterial");
    // The class holds the shared icon cache from its first icon to the frame system's end,
    // beside the game view's own hold, so icons outside the game view find their art too.
    GmApiSkillIconCacheAcquire();
    if (!sm_desaturationFallbackTexture)
        sm_desaturationFallbackTexture = GrBuildSolidTexture(DESATURATION_COLOUR);
    char16_t path[16];
    if (!sm_framesTexture) {
        FileIdToPath(path, GM_CTL_SK_FRAMES_FILE);
        sm_framesTexture = GrTextureCreateFromFile(path, FRAMES_TEXTURE_FLAGS);
    }
    // Devices that cannot take the art's own format get every icon converted to 64 x 64.
    if (GmCtlSkIconCache() && GrDeviceIsCreated()) {
        const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
        // Converts when bit 0x0200 is set, alone or together with 0x8000. Caps with only 0x8000 of
        // the two, or with neither, leave the art as it is.
        if ((caps & CAPS_CONVERT_MASK) && (caps & CAPS_CONVERT_MASK) != CAPS_CONVERT_KEEP) {
            const GmCtlTextureConversion conversion = {CONVERTED_FORMAT, 64, 64};
            GmCtlSkIconCache()->SetConversion(&conversion);
        }
    }
    if (!sm_emptySkillMaterial) {
        // The cache hands the texture back through the second argument. Without a cache it stays
        // null, both empty materials are null and an icon without a skill draws nothing.
        if (GmCtlSkIconCache())
            GmCtlSkIconCache()->AddReference(GM_CTL_SK_EMPTY_ICON_FILE, &s_emptyIconTexture);
        sm_emptySkillMaterial = BuildIconMaterial(s_emptyIconTexture, false);
        sm_emptySkillDesaturatedMaterial = BuildIconMaterial(s_emptyIconTexture, true);
    }
    BuildGeosets();
}

// Takes void** so that one routine serves textures and materials. A handle that failed to be made
// is logged and skipped, letting the rest of the teardown go on.
void CloseStatic(void** handle, const char* name) {
    if (!*handle) {
        LogMsgAnsi(LOG_ERROR, "GmCtlSkImage: %s was never made.", name);
        return;
    }
    HandleClose(*handle);
    *handle = nullptr;
}

// Undoes ClassStart in reverse: materials before their textures, and the hold on the cache last,
// because the empty icon's reference has to go back to a cache that still exists.
void ClassEnd() {
    CloseStatic((void**)&sm_emptySkillDesaturatedMaterial, "sm_emptySkillDesaturatedMaterial");
    CloseStatic((void**)&sm_emptySkillMaterial, "sm_emptySkillMaterial");
    CloseStatic((void**)&s_emptyIconTexture, "the empty skill icon");
    // The count is checked first so that a reference which was not taken is not given back.
    if (GmCtlSkIconCache() && GmCtlSkIconCache()->ReferenceCount(GM_CTL_SK_EMPTY_ICON_FILE))
        GmCtlSkIconCache()->Release(GM_CTL_SK_EMPTY_ICON_FILE);
    CloseStatic((void**)&sm_framesTexture, "sm_framesTexture");
    CloseStatic((void**)&sm_desaturationFallbackTexture, "sm_desaturationFallbackTexture");
    GmApiSkillIconCacheRelease();
}

// Makes the material once; it stays until DropGraphics, even when it is the empty one used because
// the cache had no texture to give.
void BuildMaterial(Record* r) {
    if (r->material)
        return;
    HGrTexture icon = nullptr;
    if (r->m_skillIconFileId && GmCtlSkIconCache())
        GmCtlSkIconCache()->Get(r->m_skillIconFileId, &icon);
    if (icon) {
        r->material = BuildIconMaterial(icon, r->desaturated != 0);
        // Get hands over a handle of its own, which is closed here once the material has been
        // made.
        HandleClose(icon);
    } else if (HGrMaterial empty = r->desaturated ? sm_emptySkillDesaturatedMaterial : sm_emptySkillMaterial) {
        // A duplicate, so that DropGraphics can close it like any other material without closing
        // the class's shared one.
        r->material = (HGrMaterial)HandleDuplicate(empty);
    }
}

// The icon's quad in its border geoset, width x height (a new handle).
HGrModel MakeModel(Record* r, float width, float height) {
    BuildMaterial(r);
    if (!r->material)
        return nullptr;
    // GmCtlSkImageGeoset returns 0 to 11, which is what keeps the index inside sm_iconGeosets.
    const uint32_t geoset =
        GmCtlSkImageGeoset(Row(r->skillId), FrameTestStyles(r->frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER));
    // A scaled copy, since the shared geosets have to stay in the unit square for the other icons.
    IconVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        quad[i] = sm_iconGeosets[geoset][i];
        quad[i].x *= width;
        quad[i].y *= height;
    }
    // Two triangles over bottom left, top left, bottom right and top right, sharing the edge from
    // corner 1 to corner 2.
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset built = GrGeosetCreate(4, ICON_FVF, quad, 6, kIndices, 0);
    if (!built)
        return nullptr;
    const void* geometry[1] = {built};
    HGrModel model = GrModelCreate(1, geometry, &r->material, nullptr, nullptr);
    // Closed whether or not the model was made; a failed model is returned as null.
    HandleClose(built);
    if (model)
        GrModelSetCategory(model, MODEL_CATEGORY);
    return model;
}

// The size counts only when there is no model yet. A new size therefore takes effect only after
// the old model has been dropped.
void BuildGraphics(Record* r, float width, float height) {
    if (!r->model)
        r->model = MakeModel(r, width, height);
}

void Paint(Record* r, const FrameMsgPaint* paint) {
    if (!paint || !(paint->layers & PAINT_MODEL_LAYER))
        return;
    BuildGraphics(r, paint->width, paint->height);
    if (r->model)
        FrameSetContentModels(r->frameId, 1, &r->model, CONTENT_LAYER);
    // Checked at each paint that reaches here, so the test for an existing child keeps it to one
    // download overlay. The file id travels in the create parameter itself.
    if (r->m_skillIconFileId && !s_sources->archiveHas(r->m_skillIconFileId) && !Child(r, GM_CTL_SK_OVERLAY_DOWNLOAD))
        GmCtlSkOverlayCreate(r->frameId, GM_CTL_SK_OVERLAY_DOWNLOAD, (void*)(uintptr_t)r->m_skillIconFileId);
}

// Returns 0 for a message it handled and -1 for one it doesn't know, which GmCtlSkImageProc then
// passes to the default procedure. Depending on the message, msg is a pointer to data or a plain
// number cast to a pointer.
int32_t OnMessage(Record* r, const FrameMsgHdr* hdr, void* msg) {
    switch (hdr->msgId) {
        case GM_CTL_SK_IMAGE_MSG_CAPTURE:
            // Removed first because Ensure would return the overlay already there; this way each
            // capture message starts a new one.
            Remove(r, GM_CTL_SK_OVERLAY_CAPTURE);
            Ensure(r, GM_CTL_SK_OVERLAY_CAPTURE);
            return 0;
        case GM_CTL_SK_IMAGE_MSG_DRAG_MODEL: {
            GmCtlSkImageDragModel* out = (GmCtlSkImageDragModel*)msg;
            ASSERTMSG(out, "iconModel");
            if (!out)
                return 0;
            // Asked before the first paint (an effect's arrival, a drag at once), the icon
            // makes the model at the size it has, or of one unit square before it has one.
            HGrModel model = r->model ? GrModelClone(r->model) : nullptr;
            if (!r->model) {
                const FrameRect rect = FrameGetFrameRect(r->frameId);
                const bool sized = rect.right > rect.left && rect.top > rect.bottom;
                // This model goes to the asker and is not kept in the record, so the next Paint
                // still builds the icon's own at the painted size.
                model = MakeModel(r, sized ? rect.right - rect.left : 1.0f, sized ? rect.top - rect.bottom : 1.0f);
            }
            *out = GmCtlSkImageDragModel{model, 0, 0, 1.0f, 1.0f};
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_AGENT: {
            const uint32_t agent = (uint32_t)(uintptr_t)msg;
            if (agent != r->agentId) {
                r->agentId = agent;
                UpdateRequirements(r);
            }
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_ADRENALINE: {
            const GmCtlSkImageCharge* c = (const GmCtlSkImageCharge*)msg;
            // Charge 50 of cost 200 gives a fill of 0.25. A full charge, or a cost and charge both
            // 0, goes to the other branch, which also keeps that zero cost out of the division.
            if (c && c->charge < c->cost) {
                const float fill = (float)c->charge / (float)c->cost;
                const bool created = !Child(r, GM_CTL_SK_OVERLAY_ADRENALINE);
                const uint32_t child = Ensure(r, GM_CTL_SK_OVERLAY_ADRENALINE);
                FrameSendMessage(child, GM_CTL_SK_MSG_SET, (void*)&fill, nullptr);
                // A changed fill alone can't alter which overlays win, so precedence is run only
                // when the overlay is new.
                if (created)
                    RunPrecedence(r);
            } else if (Child(r, GM_CTL_SK_OVERLAY_ADRENALINE)) {
                Remove(r, GM_CTL_SK_OVERLAY_ADRENALINE);
                RunPrecedence(r);
            }
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_ADRENALINE_TIMER:
            ASSERTMSG(msg, "Clearing the adrenaline timer on a skill image is currently not supported.");
            // The timer acts on an overlay that an adrenaline message has already made; without
            // one it is dropped.
            if (msg)
                if (const uint32_t child = Child(r, GM_CTL_SK_OVERLAY_ADRENALINE))
                    FrameSendMessage(child, GM_CTL_SK_MSG_TIMER, msg, nullptr);
            return 0;
        case GM_CTL_SK_IMAGE_MSG_DISABLED:
            Flag(r, GM_CTL_SK_OVERLAY_DISABLED, msg);
            return 0;
        case GM_CTL_SK_IMAGE_MSG_DESATURATED: {
            // Reduced to 0 or 1 so that different non-zero values compare as equal and don't
            // rebuild the graphics.
            const uint32_t flag = (uint32_t)(uintptr_t)msg ? 1 : 0;
            if (flag != r->desaturated) {
                r->desaturated = flag;
                // The two forms differ in their layers, and the model was created with the old
                // material, so both go.
                DropGraphics(r);
                FrameInvalidateContentLayers(r->frameId, CONTENT_LAYER_MASK);
            }
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_DURATION: {
            const GmCtlSkTimeMsg* t = (const GmCtlSkTimeMsg*)msg;
            // No time left, or no data, ends the countdown. Precedence is not run because the
            // duration overlay has no part in it.
            if (!t || t->remaining <= 0) {
                Remove(r, GM_CTL_SK_OVERLAY_DURATION);
                return 0;
            }
            const bool created = !Child(r, GM_CTL_SK_OVERLAY_DURATION);
            const uint32_t child = Ensure(r, GM_CTL_SK_OVERLAY_DURATION);
            if (created) {
                const uint32_t colour = GmCtlSkImageTypeColour(
                    Row(r->skillId), FrameTestStyles(r->frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER));
                FrameSendMessage(child, GM_CTL_SK_MSG_SET, (void*)&colour, nullptr);
            }
            FrameSendMessage(child, GM_CTL_SK_MSG_TIMER, (void*)t, nullptr);
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_UNAVAILABLE: {
            const bool had = Child(r, GM_CTL_SK_OVERLAY_UNAVAILABLE) != 0;
            Flag(r, GM_CTL_SK_OVERLAY_UNAVAILABLE, msg);
            // Compares the children before and after instead of trusting the message, so a
            // repeated flag or an overlay that could not be made doesn't trigger precedence.
            if (had != (Child(r, GM_CTL_SK_OVERLAY_UNAVAILABLE) != 0))
                RunPrecedence(r);
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_MARK:
            Flag(r, GM_CTL_SK_OVERLAY_MARK, msg);
            return 0;
        case GM_CTL_SK_IMAGE_MSG_KEY: {
            const uint32_t key = (uint32_t)(uintptr_t)msg;
            ASSERTMSG(key <= GM_CTL_SK_KEY_NONE, "key <= KEYS");
            // GM_CTL_SK_KEY_NONE removes the label. A larger value fails the assertion above and
            // is then treated as no key as well.
            if (key >= GM_CTL_SK_KEY_NONE) {
                Remove(r, GM_CTL_SK_OVERLAY_KEY);
                return 0;
            }
            const uint32_t child = Ensure(r, GM_CTL_SK_OVERLAY_KEY);
            FrameSendMessage(child, GM_CTL_SK_MSG_SET, (void*)(uintptr_t)key, nullptr);
            GmCtlSkKeyLabelPlace(child);
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_HOVER:
            Flag(r, GM_CTL_SK_OVERLAY_HOVER, msg);
            return 0;
        case GM_CTL_SK_IMAGE_MSG_ACTIVE: {
            const bool had = Child(r, GM_CTL_SK_OVERLAY_ACTIVE) != 0;
            Flag(r, GM_CTL_SK_OVERLAY_ACTIVE, msg);
            if (had != (Child(r, GM_CTL_SK_OVERLAY_ACTIVE) != 0))
                RunPrecedence(r);
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_IN_USE:
            Flag(r, GM_CTL_SK_OVERLAY_IN_USE, msg);
            return 0;
        case GM_CTL_SK_IMAGE_MSG_RECHARGE: {
            const GmCtlSkTimeMsg* t = (const GmCtlSkTimeMsg*)msg;
            const bool had = Child(r, GM_CTL_SK_OVERLAY_RECHARGE) != 0;
            // New times go to an existing overlay as they come; precedence is run only when the
            // overlay appears or disappears.
            if (t && t->remaining > 0) {
                const uint32_t child = Ensure(r, GM_CTL_SK_OVERLAY_RECHARGE);
                FrameSendMessage(child, GM_CTL_SK_MSG_SET, (void*)t, nullptr);
            } else {
                Remove(r, GM_CTL_SK_OVERLAY_RECHARGE);
            }
            if (had != (Child(r, GM_CTL_SK_OVERLAY_RECHARGE) != 0))
                RunPrecedence(r);
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_DROP_TARGET:
            Flag(r, GM_CTL_SK_OVERLAY_DROP, msg);
            return 0;
        case GM_CTL_SK_IMAGE_MSG_READY_GLOW: {
            const uint32_t flag = (uint32_t)(uintptr_t)msg ? 1 : 0;
            if (flag != r->readyGlow) {
                r->readyGlow = flag;
                RunPrecedence(r);
            }
            return 0;
        }
        case GM_CTL_SK_IMAGE_MSG_SKILL:
            // Here msg points to the id, unlike the flag messages. Null empties the icon.
            SetSkill(r, msg ? *(const uint32_t*)msg : 0);
            return 0;
        case UI_MSG_AGENT_FLAGS:
            // Only the target's flags enter the combo conditions, so news about another agent is
            // ignored.
            if (msg && *(const uint32_t*)msg == s_sources->target())
                UpdateRequirements(r);
            return 0;
        case UI_MSG_TARGET:
        case UI_MSG_COMBO:
            UpdateRequirements(r);
            return 0;
        case UI_MSG_EQUIP_A:
        case UI_MSG_EQUIP_B: {
            const uint32_t* m = (const uint32_t*)msg;
            // Reads words 0 and 2, so the payload has to hold at least three. The requirement is
            // judged again only when word 0 is the inventory of this icon's agent and word 2 is 0.
            if (m && r->agentId && m[0] == s_sources->inventoryOfAgent(r->agentId) && m[2] == 0)
                UpdateRequirements(r);
            return 0;
        }
        default:
            return -1;
    }
}

} // namespace GmCtlSkImageLocal

using namespace GmCtlSkImageLocal;

// ---- rules --------------------------------------------------------------------------------------------
uint32_t GmCtlSkImageGeoset(const ConstSkillData* row, uint32_t styles) {
    if (!row)
        return 8;
    // Geosets come in pairs, plain then elite, so elite adds 1 to an even base. An elite skill of
    // type 6 and profession 10 gives 10 + 1 = 11; without the typed-border style it would give 9.
    const uint32_t elite = (row->flags & SKILLFLAG_ELITE) ? 1 : 0;
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER))
        return 8 + elite;
    switch (row->type) {
        case TYPE_EIGHT:
            return 0 + elite;
        case TYPE_SIX:
            return (row->profession == PROFESSION_TEN ? 10 : 2) + elite;
        case TYPE_SPELL_LIKE:
            return 4 + elite;
        default:
            return 6 + elite;
    }
}

uint32_t GmCtlSkImageGeosetCell(uint32_t geoset) {
    // An index out of range gets the plain, untyped border, geoset 8, which is cell 0.
    return geoset < GM_CTL_SK_GEOSETS ? kGeosetCell[geoset] : kGeosetCell[8];
}

// Splits the types as GmCtlSkImageGeoset does, so the countdown's tint goes with the border, but
// elite makes no difference here. A type given its own border needs its case in both.
uint32_t GmCtlSkImageTypeColour(const ConstSkillData* row, uint32_t styles) {
    if (!row)
        return 0xFFFFFFFF;
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER))
        return 0xFFC3C1BB;
    switch (row->type) {
        case TYPE_SPELL_LIKE:
            return 0xFFE93DB5;
        case TYPE_SIX:
            return row->profession == PROFESSION_TEN ? 0xFFBE9F49 : 0xFFA8D438;
        case TYPE_EIGHT:
            return 0xFFDFB13E;
        default:
            return 0xFF4E9C49;
    }
}

// Works on its input alone. Unavailable beats recharge and recharge beats active, while adrenaline
// yields to unavailable and active but may stand beside recharge. With recharge, active and
// adrenaline all present, recharge and adrenaline show and active is hidden.
GmCtlSkPrecedenceOut GmCtlSkImagePrecedence(const GmCtlSkPrecedenceIn& in) {
    GmCtlSkPrecedenceOut out = {};
    out.showUnavailable = in.unavailable;
    out.showRecharge = in.recharge && !in.unavailable;
    out.showActive = in.active && !in.unavailable && !in.recharge;
    out.showAdrenaline = in.adrenaline && !out.showUnavailable && !out.showActive;
    const bool anyShown = out.showUnavailable || out.showRecharge || out.showActive || out.showAdrenaline ||
                          (in.requirements && in.requirementsFailed);
    // A requirement overlay that only informs doesn't hold back the glow; a failed one does, as
    // does any overlay shown above.
    out.readyGlow = in.readyGlowWanted && !anyShown;
    return out;
}

// What the skill provides for a combo comes first, and its type counts only when that gives no
// link. The numbers match GmCtlSkImageRequiredLink: providing 3 gives link 0, and combo state 3
// satisfies bit 0x1, whose required link is also 0.
uint32_t GmCtlSkImageProvidedLink(const ConstSkillData& row) {
    switch (GmSkRowComboProvided(row)) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 0;
        default:
            break;
    }
    switch (row.type) {
        case 4:
            return 4;
        case 6:
            return 3;
        case TYPE_COMBO_FINISH:
            return 5;
        default:
            return LINK_NONE;
    }
}

// The combo state sets at most one of the three low bits, and the two flag bits add to it
// independently. State 1 with flag 128 gives 0x2 | 0x8 = 0xA.
uint32_t GmCtlSkImageSatisfiedConditions(uint32_t comboState, uint32_t agentFlags) {
    uint32_t bits = 0;
    if (comboState == 3)
        bits |= 0x1;
    else if (comboState == 1)
        bits |= 0x2;
    else if (comboState == 2)
        bits |= 0x4;
    if (agentFlags & 128)
        bits |= 0x8;
    if (agentFlags & 2048)
        bits |= 0x10;
    return bits;
}

// One link is shown even when several conditions are required, and the order of the tests decides
// which: 0x6 gives link 1, 0x9 gives link 0.
uint32_t GmCtlSkImageRequiredLink(uint32_t required) {
    if (required & 0x2)
        return 1;
    if (required & 0x4)
        return 2;
    if (required & 0x1)
        return 0;
    if (required & 0x8)
        return 3;
    if (required & 0x10)
        return 4;
    return LINK_NONE;
}

uint32_t GmCtlSkImageWeaponImage(uint32_t compat) {
    // The two whole groups are tested before the single bits; otherwise 0xB9, which contains 0x1,
    // would come out as image 0. A mask holding both groups, such as 0xFF, gives 4.
    if ((compat & 0xB9) == 0xB9)
        return 4;
    if ((compat & 0x46) == 0x46)
        return 5;
    // The first matching entry wins, so 0x18 gives image 2. Bit 0x4 has no entry: a mask of 0x4
    // alone falls through to the none value, and EvaluateRequirements then doesn't judge the
    // weapon.
    const struct {
        uint32_t bit, image;
    } kSingle[] = {{0x1, 0}, {0x2, 1}, {0x8, 2}, {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8}};
    for (const auto& s : kSingle)
        if (compat & s.bit)
            return s.image;
    return SKILL_STIPULATIONS_WEAPON_TYPES;
}

// Gives the item's bit in the numbering of the compat mask. An unlisted type gives 0, which
// matches no mask and so fails a weapon requirement.
uint32_t GmCtlSkImageWeaponBit(uint32_t itemType) {
    switch (itemType) {
        case 2:
            return 0x1;
        case 5:
            return 0x2;
        case 15:
            return 0x10;
        case 22:
        case 26:
            return 0x4;
        case 27:
            return 0x80;
        case 32:
            return 0x8;
        case 35:
            return 0x20;
        case 36:
            return 0x40;
        default:
            return 0;
    }
}

void GmCtlSkImageSetSourcesForTests(const GmCtlSkImageSources* sources) {
    // The pointer is kept, not the contents, so the table passed in has to live until another call
    // replaces it. Null brings the real sources back.
    s_sources = sources ? sources : &kReal;
}
const GmCtlSkImageSources& GmCtlSkImageRealSources() {
    return kReal;
}

// ---- class ------------------------------------------------------------------------------------------
int32_t GmCtlSkImageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Null for messages without a parameter slot and before FRAME_MSG_CREATE has stored a record,
    // hence the tests of r below.
    Record* r = hdr->param ? (Record*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            ClassStart();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            ClassEnd();
            return 0;
        case FRAME_MSG_CREATE: {
            // The braces zero the record: no skill, no agent, null handles. If memory runs out the
            // creation is answered with -1 and nothing is stored.
            r = new (std::nothrow) Record{};
            if (!r)
                return -1;
            r->frameId = hdr->frameId;
            *hdr->param = r;
            UpdateRequirements(r);
            // Subscription is decided once, from the style at creation, whereas UpdateRequirements
            // reads the style each time it runs.
            if (FrameTestStyles(hdr->frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS))
                for (uint32_t id : kUiMessages)
                    FrameSubscribe(hdr->frameId, id);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (r) {
                // The graphics and the cache reference have to go before the record, which holds
                // the only note of them.
                DropGraphics(r);
                ReleaseIcon(r);
                delete r;
                *hdr->param = nullptr;
            }
            break;
        case FRAME_MSG_PAINT:
            if (r)
                Paint(r, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_SIZE:
            if (r) {
                // The material doesn't depend on the size, so only the model is dropped; the next
                // Paint builds it at the new size.
                HandleCloseSafe(r->model);
                r->model = nullptr;
            }
            if (r)
                if (const uint32_t key = Child(r, GM_CTL_SK_OVERLAY_KEY))
                    GmCtlSkKeyLabelPlace(key);
            break;
        default:
            if (r && hdr->msgId >= FRAME_MSG_EX) {
                // An unknown message returns -1 and goes on to the default procedure below.
                const int32_t handled = OnMessage(r, hdr, msg);
                if (handled >= 0)
                    return handled;
            }
            break;
    }
    // Without a frame id there is no frame for the default procedure to act on, so the answer is
    // 0.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Zero ids in the list are skipped. A null list is valid only with a count of 0, and without a
// cache the call does nothing.
void GmCtlSkImagePreloadIcons(uint32_t count, const uint32_t* iconFileIdFirst) {
    ASSERTMSG(!count || iconFileIdFirst, "iconFileIdFirst");
    if (!iconFileIdFirst || !GmCtlSkIconCache())
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (iconFileIdFirst[i])
            GmCtlSkIconCache()->Preload(iconFileIdFirst[i]);
}

void GmCtlSkImageTrimIconCache() {
    if (GmCtlSkIconCache())
        GmCtlSkIconCache()->Trim(ICON_CACHE_TRIM);
}

// Builds a quad from pos to pos + size that shows the texRect part of the material. The caller
// owns the returned model and keeps its material; null means no material was given or a step
// failed.
HGrModel GmCtlSkImageCreateQuadModel(const float texRect[4], HGrMaterial material, FrameVec2 pos, FrameVec2 size) {
    if (!material)
        return nullptr;
    const float rect[4] = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    HGrGeoset geoset = GrBuildRectGeoset(rect, 0, 1);
    if (!geoset)
        return nullptr;
    static const float s_x[4] = {1, 0, 0, 0}, s_y[4] = {0, 1, 0, 0}, s_z[4] = {0, 0, 1, 0};
    // A scale and an offset for each texture axis. With texRect running from 0.25 to 0.75 across,
    // tx is {0.5, 0, 0.25}, so 0 maps to 0.25 and 1 to 0.75.
    const float tx[3] = {texRect[2] - texRect[0], 0, texRect[0]};
    const float ty[3] = {0, texRect[3] - texRect[1], texRect[1]};
    HGrModel model = GrModelCreateEx(1, &geoset, material, &s_x, &s_y, &s_z, &tx, &ty, 0);
    HandleClose(geoset);
    return model;
}
