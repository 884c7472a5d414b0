// Props: the models a map places as props, for one loaded map: their records, the data
// shared by all props of one model file, the models made the first time a prop is seen,
// a partition of the props over the map rectangle, and the lists of props visible in
// the main view and in the water's reflection, rebuilt every frame. Game thread only.
//
// Guarantees: a prop's model is made only once the prop has been gathered as visible,
// and lives until the props are destroyed; a prop stands at most once in each visible
// list per frame, a global prop (PROP_FLAG_GLOBAL) in both lists every frame; a prop
// record read from outside bytes is checked against the bytes it came in before any of
// it is used (PropsReadRecord). Index arguments are our own callers' (the map resolves
// ids through PropsFindById first); an index past the props is a fault of the caller and
// asserts.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

template <class T>
class TArray;
struct MsProgress;
struct Props;
namespace IProps {
struct Prop;
}
HANDLE_TYPE(HModel);
HANDLE_TYPE(HGrModel);
HANDLE_TYPE(HGrTexture);

// Prop flags: the record's flag byte.
enum : uint32_t {
    PROP_FLAG_NO_COLLISION = 0x01, // no collision shapes; in display modes 0 and 2 drawn without the mode's effect
    PROP_FLAG_GLOBAL = 0x02,       // in no partition cell: in both visible lists every frame, seen at every distance
    PROP_FLAG_KEEP_FLAGS = 0x04,   // named in the id table without gaining PROP_FLAG_SCRIPTED
    PROP_FLAG_BUILD40 = 0x08,      // the model is built with build flag 0x40
    PROP_FLAG_SCRIPTED = 0x10,     // named in the id table; seen at every distance
    PROP_FLAG_CUBE_MAP = 0x20,     // blit slot 4 is the map's cube-map sample nearest to the prop
    PROP_FLAG_POST_TEXTURE = 0x40, // blit slot 5 is post-processing target 3; also drawn in the second list
    PROP_FLAG_NO_MODE1 = 0x80,     // in display modes 1 and 2 drawn without the mode's effect
};

// A texture callback: given the texture of the model's blit slot 2 (blitSlotFlag 1) or,
// without one, of slot 1 (blitSlotFlag 0), after that slot was blitted again.
typedef void (*MapPropTextureProc)(HGrTexture texture, uint32_t textureKey, uint32_t blitSlotFlag);

// The Bloated prop record: 48 bytes, then 8 bytes per outline vertex {f32 x, f32 y}.
constexpr unsigned PROP_RECORD_BYTES = 48;
constexpr unsigned PROP_OUTLINE_VERTEX_BYTES = 8;
struct PropRecord {
    uint16_t nameIndex; // into the chunk's dependency names
    float position[3];
    float up[3];
    float forward[3];
    float scale;
    float radius; // partition radius; 0: from the model
    uint8_t flags;
    uint8_t outlineCount;
    const uint8_t* outline; // outlineCount x {f32 x, f32 y}, little-endian, inside the bytes read
};
// Reads one record at the start of bytes: 1 with the record and *used = its byte count
// (outline included), or 0 when the bytes end inside it (nothing written to record).
int PropsReadRecord(const void* bytes, uint32_t byteCount, PropRecord* record, uint32_t* used);

// A 24-byte collision point of the props' path data.
struct PropCollisionPoint {
    float x, y, z;
    uint32_t layer;
    uint32_t flags;
    uint16_t portalId;
    uint16_t portalTarget;
};
static_assert(sizeof(PropCollisionPoint) == 24);
struct PropPortalPoint {
    float x, y;
};
// What the sight builder reads of each prop.
struct PropPlacement {
    const char16_t* modelName;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    uint32_t id; // 0xFFFFFFFF: not in the id table
    uint32_t flags;
    uint32_t index;
};

// ---- the Props chunk ---------------------------------------------------------------------------
// Both forms open with {u32 signature, u8 version}; a Stripped body of version 0x11 or
// 0x12 bloats to version 0x11, and the import takes either.
constexpr uint32_t PROPS_SIGNATURE = 0x39583392;
constexpr uint8_t PROPS_VERSION = 0x11;
constexpr uint8_t PROPS_VERSION_ALT = 0x12;
constexpr unsigned PROPS_HEADER_BYTES = 5;
enum : unsigned {
    PROPS_TAG_PROPS = 0,
    PROPS_TAG_COLLISION = 1, // Bloated only
    PROPS_TAG_LAYERS = 2,    // Bloated only
    PROPS_TAG_PORTALS = 3,   // Bloated only
    PROPS_TAG_IDS = 4,
    PROPS_TAG_TEXTURES = 6, // optional
    PROPS_TAG_END = 0xFF,
};
// The Stripped prop record: 20 bytes, then 4 bytes per outline offset {i16 dx, i16 dy}.
constexpr unsigned PROP_STRIPPED_RECORD_BYTES = 20;
constexpr unsigned PROP_STRIPPED_OUTLINE_BYTES = 4;
constexpr unsigned PROP_COLLISION_POINT_BYTES = 24;

// The forward and up vectors of a Stripped record's three angle bytes (steps of 2pi/256).
void PropsAnglesToVectors(uint8_t a0, uint8_t a1, uint8_t a2, float forward[3], float up[3]);
// The scale of a Stripped record's scale code: 0.0078125 to about 1.9922.
float PropsScaleFromCode(uint8_t code);
// Appends the Bloated body of a Stripped one (with the props' collision data built from
// their models' collision files) to buffer: 1, or 0 (logged) with buffer as it was.
// names: the chunk's dependency name block, or null.
int PropsBloatData(uint32_t dataBytes, const void* data, const char16_t* names, MsProgress* progress,
                   TArray<uint8_t>* buffer);
// The props of a Bloated body over the map rectangle, or null (logged). keepPathData 0
// checks the collision, layer and portal fields and keeps none of them.
Props* PropsCreateFromData(const float rect[4], uint32_t dataBytes, const void* data, const char16_t* names,
                           unsigned keepPathData);

// ---- the object ---------------------------------------------------------------------------------
// Empty props over the map rectangle {x0, y0, x1, y1}, with the detail factor of the moment.
Props* PropsCreate(const float rect[4]);
void PropsDestroy(Props* props);
// The detail factor of props made afterwards (0 counts as 1): the view reaches
// min(detail x 21,504, 36,864) units.
void PropsSetDetail(unsigned detail);
// 0 while the map is paused: no prop starts to fade.
void PropsSetFadeEnabled(Props* props, unsigned enabled);

// ---- props ---------------------------------------------------------------------------------------
// Makes the prop of index from a record (the index its place in propArray) and places it;
// the caller appends it to the props (PropsAddProp) in index order.
IProps::Prop* PropsCreateProp(Props* props, uint32_t index, const char16_t* modelName, const PropRecord& record);
void PropsAddProp(Props* props, IProps::Prop* prop);
// The id table: count pairs {id, prop index}; each prop named gets its record and, unless
// it has PROP_FLAG_KEEP_FLAGS, PROP_FLAG_SCRIPTED. Pairs naming no prop are skipped. Once.
void PropsSetIdTable(Props* props, unsigned count, const uint16_t (*pairs)[2]);
// A copy of the texture file name the prop's model gets in blit slot 3.
void PropsSetTextureName(Props* props, uint32_t index, const char16_t* textureName);

uint32_t PropsGetCount(Props* props);
// Null when the slot is empty or the prop has no model yet.
const char16_t* PropsGetModelName(Props* props, uint32_t index);
HModel PropsGetModel(Props* props, uint32_t index); // a new reference, or null
// ModelQueryHeight on the prop's model for the 0-based layer; 0 without a model.
int PropsQueryAltitude(Props* props, uint32_t index, uint32_t layer, const float point[3], float value,
                       float* altitude);
void PropsGetPlacements(Props* props, TArray<PropPlacement>* placements);
const uint16_t* PropsGetLayerProps(Props* props, uint32_t* count);
void PropsGetCollisionData(Props* props, TArray<PropCollisionPoint>* collisionPoints,
                           TArray<PropPortalPoint>* portalPoints);
int32_t PropsFindById(Props* props, uint32_t id); // -1: no such prop

// By prop index; an empty slot does nothing.
void PropsUpdateTextureBlit(Props* props, uint32_t index, uint32_t blitSlot);
void PropsPlaySequence(Props* props, uint32_t index, uint32_t sequenceId, uint32_t sequenceFlags);
// Brightness, contrast, hue, saturation, value.
void PropsSetColor(Props* props, uint32_t index, const float color[5]);
void PropsSetTextureFunction(Props* props, uint32_t index, uint32_t textureKey, MapPropTextureProc callback);

// The display modes 0 to 6 (6, normal drawing, at first), in turn.
void PropsCycleVisMode(Props* props);

// ---- one frame -------------------------------------------------------------------------------------
// Gathers the props visible from the camera (within far distance) in the main view and
// in the reflection, by the visibility grid's level-3 masks.
void PropsUpdateVisible(Props* props, const float camera[3], const float focus[3], float farDistance);
// Animates the gathered props of the pass (reflectionPass 0: the main view) and appends
// their graphics models to models, and those of PROP_FLAG_POST_TEXTURE props also to
// second (may be null).
void PropsRender(Props* props, int reflectionPass, float elapsed, uint32_t tick, TArray<HGrModel>* models,
                 TArray<HGrModel>* second);

// ---- ray tests (a direction of unit length; dist in and out) -------------------------------------------
// The coarse test against the prop's bounding cylinder (its file's radius, top and bottom
// times its scale) along the segment origin -> origin + direction x dist: 1 on a hit, with
// dist the horizontal distance to the entry point; 0 for a dist below 0.1.
int PropsIntersectBounds(Props* props, uint32_t propIndex, const float origin[3], const float direction[3],
                         float* dist);
// The fine test against the graphics models the prop was drawn with in the current main
// pass (0 for a prop not drawn in it): non-zero on a hit, dist shortened to the nearest.
int PropsIntersectModel(Props* props, uint32_t propIndex, const float origin[3], const float direction[3],
                        float* dist);
// The collision layers of the visible props: 1 with the nearest hit's prop index and layer
// (from 1) and dist shortened to it; 0 with both outputs 0.
int PropsIntersectVisible(Props* props, const float origin[3], const float direction[3], float* dist,
                          uint32_t* propIndex, uint32_t* propLayer);

// ---- the model of a prop ------------------------------------------------------------------------------
// Made for a visible prop that has none (the animation passes); a model that cannot be
// made is tried again the next time.
void PropsCreatePropModel(Props* props, IProps::Prop* prop);
void PropsApplyColor(Props* props, IProps::Prop* prop);
void PropsApplyTextureFunction(Props* props, IProps::Prop* prop);
// oldMode 5 first resets the model's material mode.
void PropsApplyVisMode(IProps::Prop* prop, uint32_t mode, uint32_t oldMode);
// The effect value of a display mode for a prop's flags.
uint32_t PropsVisModeEffect(uint32_t mode, uint32_t flags);
