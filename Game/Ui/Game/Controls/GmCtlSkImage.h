// GmCtlSkImage: one skill icon, the skill's art inside a border whose shape and colour
// tell the skill's type, with the overlay children of GmCtlSkImageEffect over it. Its
// owner tells it what to show with frame messages 70..87; by itself it reads only what
// decides the requirement overlay (the agent's weapon, the current target's state).
//
// Guarantees: overlays exist only while their state holds; a skill id past the skill
// table is logged and shows the empty icon; the border and the empty-skill materials
// are shared by every icon from the class's first use to the frame system's end.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct ConstSkillData;

constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER = 0x1000;
constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000;

enum : uint32_t {
    GM_CTL_SK_IMAGE_MSG_CAPTURE = 70,
    GM_CTL_SK_IMAGE_MSG_DRAG_MODEL = 71, // GmCtlSkImageDragModel* (out)
    GM_CTL_SK_IMAGE_MSG_AGENT = 72,      // uint32_t agent
    GM_CTL_SK_IMAGE_MSG_ADRENALINE = 73, // const GmCtlSkImageCharge* or null
    GM_CTL_SK_IMAGE_MSG_ADRENALINE_TIMER = 74,
    GM_CTL_SK_IMAGE_MSG_DISABLED = 75,
    GM_CTL_SK_IMAGE_MSG_DESATURATED = 76,
    GM_CTL_SK_IMAGE_MSG_DURATION = 77, // const GmCtlSkTimeMsg* or null
    GM_CTL_SK_IMAGE_MSG_UNAVAILABLE = 78,
    GM_CTL_SK_IMAGE_MSG_MARK = 79,
    GM_CTL_SK_IMAGE_MSG_KEY = 80,
    GM_CTL_SK_IMAGE_MSG_HOVER = 81,
    GM_CTL_SK_IMAGE_MSG_ACTIVE = 82,
    GM_CTL_SK_IMAGE_MSG_IN_USE = 83,
    GM_CTL_SK_IMAGE_MSG_RECHARGE = 84, // const GmCtlSkTimeMsg* or null
    GM_CTL_SK_IMAGE_MSG_DROP_TARGET = 85,
    GM_CTL_SK_IMAGE_MSG_READY_GLOW = 86,
    GM_CTL_SK_IMAGE_MSG_SKILL = 87, // const uint32_t* skill (null: none), as the effects bar sends it
};
struct GmCtlSkImageCharge {
    uint32_t charge, cost;
};
struct GmCtlSkImageDragModel {
    HGrModel model;
    float offsetX, offsetY, scaleX, scaleY;
};

// The icon class.
int32_t GmCtlSkImageProc(const FrameMsgHdr* hdr, void* msg, void* result);

// A model of one quad of the material over the texture rectangle (u0, v0, u1, v1), placed
// at pos with size (a new handle; null without a material).
HGrModel GmCtlSkImageCreateQuadModel(const float texRect[4], HGrMaterial material, FrameVec2 pos, FrameVec2 size);
// Loads icon art into the shared cache without taking references.
void GmCtlSkImagePreloadIcons(uint32_t count, const uint32_t* iconFileIdFirst);
// Trims the shared cache to 100 textures (the game view's end).
void GmCtlSkImageTrimIconCache();

// ---- the rules (open to tests) ------------------------------------------------------------------
constexpr uint32_t GM_CTL_SK_GEOSETS = 12;
constexpr uint32_t GM_CTL_SK_FRAMES_FILE = 265556;
constexpr uint32_t GM_CTL_SK_EMPTY_ICON_FILE = 265559;
// The border geoset of a skill row (null: no skill) under the icon's styles.
uint32_t GmCtlSkImageGeoset(const ConstSkillData* row, uint32_t styles);
// The border cell of a geoset (0..11, four columns by three rows of 56 x 56 on 256 x 256).
uint32_t GmCtlSkImageGeosetCell(uint32_t geoset);
// The duration bar's colour.
uint32_t GmCtlSkImageTypeColour(const ConstSkillData* row, uint32_t styles);

// Which overlays the precedence shows, from which of children 1, 4, 9, 12, 13 exist.
struct GmCtlSkPrecedenceIn {
    bool adrenaline, unavailable, active, recharge, requirements;
    bool requirementsFailed; // child 13's answer
    bool readyGlowWanted;
};
struct GmCtlSkPrecedenceOut {
    bool showAdrenaline, showUnavailable, showActive, showRecharge;
    bool readyGlow; // child 11 exists
};
GmCtlSkPrecedenceOut GmCtlSkImagePrecedence(const GmCtlSkPrecedenceIn& in);

// The provided combo link image of a skill row (6: none).
uint32_t GmCtlSkImageProvidedLink(const ConstSkillData& row);
// The bits of the required conditions a target satisfies.
uint32_t GmCtlSkImageSatisfiedConditions(uint32_t comboState, uint32_t agentFlags);
// The image of a set of required conditions (6: none).
uint32_t GmCtlSkImageRequiredLink(uint32_t required);
// The weapon image of attackCompat (9: none) and the compat bit of a weapon item type (0: none).
uint32_t GmCtlSkImageWeaponImage(uint32_t attackCompat);
uint32_t GmCtlSkImageWeaponBit(uint32_t itemType);

// ---- what the requirement overlay reads (tests replace it) --------------------------------------
struct GmCtlSkImageSources {
    const ConstSkillData* (*skillRow)(uint32_t skill);
    uint32_t (*controlledAgent)();
    uint32_t (*target)();
    bool (*agentValid)(uint32_t agent);
    uint32_t (*allegiance)(uint32_t agent);
    uint32_t (*comboState)(uint32_t agent);
    uint32_t (*agentFlags)(uint32_t agent);
    bool (*isObserver)();
    bool (*useAltAssets)();
    // The item type of the agent's equipped weapon; false when it cannot be told.
    bool (*weaponType)(uint32_t agent, uint32_t* itemType);
    uint32_t (*inventoryOfAgent)(uint32_t agent);
    bool (*archiveHas)(uint32_t fileId);
};
void GmCtlSkImageSetSourcesForTests(const GmCtlSkImageSources* sources); // null: the real ones
const GmCtlSkImageSources& GmCtlSkImageRealSources();
