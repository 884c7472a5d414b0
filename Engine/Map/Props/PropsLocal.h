// PropsLocal: the props' records, for the props' own files and their tests.
//
// A prop lives in the props' pool from its creation to PropsDestroy; propArray holds it at
// its index. Each model file's data is one PropModelData in the model-data hash, shared
// by every prop of the file. The partition tags a prop (through its PartitionObject) into
// the cells its circle covers; the partition also keeps the gather stamp, the view
// radius in cells and the visibility level (3) of the props' queries.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Services/Partition/Partition.h"

#include <cstdint>

// The data of one model file, read from the first model of the file made.
class PropModelData {
public:
    virtual ~PropModelData();
    const char16_t* GetName() const { return name; }

    char16_t* name = nullptr; // owned
    float radius = 0, top = 0, bottom = 0;
    uint32_t flags = 0; // PROP_MODEL_DATA_*
    THashLink link;
};
enum : uint32_t {
    PROP_MODEL_DATA_BOUND_READ = 0x1, // radius, top and bottom read from a model of the file
    PROP_MODEL_DATA_NO_FADE = 0x2,    // the file's flag word has 0x40: never faded as an occluder
};

struct PropIdRecord {
    uint32_t id; // first: the id hash finds records by their first word
    uint32_t propIndex;
    THashLink link;
};

namespace IProps {
struct Prop {
    uint16_t colorIndex;     // into the colour table, 0 none
    uint16_t textureFnIndex; // into the texture-callback table, 0 none
    PartitionObject partition;
    uint32_t visibleStamp;
    uint32_t reflectStamp;
    uint32_t index;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    PropModelData* modelData;
    HModel model;
    uint32_t lastTick;
    uint32_t animFrame;
    uint32_t grIndex;
    uint32_t grCount;
    uint32_t sequenceId;
    uint32_t sequenceFlags;
    uint32_t flags;
    float opacity;
    float fadeDelay;
    uint32_t outlineCount;
    uint32_t outlineFirst;
    PropIdRecord* idRecord;
    char16_t* textureName; // owned, or null
};
} // namespace IProps

struct PropColor {
    uint32_t key; // the exclusive-or of the five floats' bit patterns
    float value[5];
};
struct PropTextureFn {
    uint32_t key;
    MapPropTextureProc callback;
};
struct PropRange {
    uint32_t start, count;
};

constexpr float PROP_MAX_DISTANCE = 36864.0f;    // 24 partition cells
constexpr float PROP_DETAIL_DISTANCE = 21504.0f; // per detail step
constexpr uint32_t PROP_PARTITION_TILES = 16;    // 1,536 units a cell
constexpr float PROP_DEFAULT_RADIUS = 200.0f;
constexpr uint32_t PROP_VIS_MODES = 7;
constexpr uint32_t PROP_VIS_MODE_NORMAL = 6;
constexpr uint32_t PROP_MODEL_CATEGORY = 3;
constexpr unsigned PROP_POST_TEXTURE = 3; // the post-processing target flag-0x40 props show

struct Props {
    Props();
    ~Props();

    // The id records, made once (their hash links must never move), and their hash.
    PropIdRecord* idRecords = nullptr;
    unsigned idRecordCount = 0;
    THash<PropIdRecord> idHash;
    THash<PropModelData> modelData;
    TArray<PropColor> colors;
    TArray<PropTextureFn> textureFns;
    // The frame's view: camera to focus.
    float dist = 0;
    float camera[3] = {};
    float toFocus[3] = {};
    float unit[3] = {};
    TArray<PropPortalPoint> m_vertexArray; // outline vertices {x, y}
    TArray<PropRange> m_freeRanges;
    uint32_t m_rover = 0;
    float maxDistance = 0;
    uint32_t fadeDisabled = 0;
    uint32_t visMode = PROP_VIS_MODE_NORMAL;
    TArray<IProps::Prop*> globals;
    Partition partition;
    TArray<IProps::Prop*> propArray;
    TPool pool;
    TArray<HGrModel> grModels;
    TArray<IProps::Prop*> reflectList;
    TArray<IProps::Prop*> visibleList;
    uint32_t animFrame = 1;
    TArray<PropCollisionPoint> collisionPoints;
    TArray<uint16_t> layerProps;
    TArray<PropPortalPoint> portalPoints;
    HGrTexture currentPostTexture = nullptr;

    // One visible prop's occlusion test against the frame's view and its fade step by dt
    // seconds (PropsAnim.cpp); the main pass calls it for every prop it animates.
    void UpdateOpacity(float dt, IProps::Prop* prop);
};

// The global detail factor (PropsSetDetail).
unsigned PropsGetDetail();
// Closes the prop's model, frees its texture name and takes it out of the partition.
void PropsDestroyProp(Props* props, IProps::Prop* prop);
PropModelData* PropsGetModelData(Props* props, const char16_t* modelName);
// Tags the new prop into the partition by its radius, or lists it as global.
void PropsPlaceProp(Props* props, IProps::Prop* prop, const char16_t* modelName, const PropRecord& record);
// The animation passes (PropsAnim.cpp): each gathered prop's model made when missing,
// animated by the elapsed time (0 when it was animated in this tick already; in the main
// pass scaled by the prop's jitter factor) and its graphics models appended; the main pass
// also runs each prop's fade step.
void PropsMainPass(Props* props, float elapsed, uint32_t tick, TArray<HGrModel>* models, TArray<HGrModel>* second);
void PropsReflectionPass(Props* props, float elapsed, uint32_t tick, TArray<HGrModel>* models);

// Test seam: a trace that sees each call the props make on a prop's model
// ("ModelSetScale(2)", ...) in order (null: none).
typedef void (*PropsTraceProc)(const char* call);
void PropsSeamSetTrace(PropsTraceProc trace);
// Emits a trace line (printf-style) when a trace is set.
void PropsTrace(const char* format, ...);

// ---- the collision build (PropsCollision.cpp) ------------------------------------------------------
// What a bloat hands the path builder: the collision points (the ground points, then the
// points of the props' walkable layers), the table from layer id to prop index (entry 0
// the ground) and the portal points, two per portal.
struct PropCollisionOutput {
    TArray<PropCollisionPoint> points{65536};
    TArray<uint16_t> layerProps{65536};
    TArray<PropPortalPoint> portals{65536};
};
// Builds the collision data of count Bloated records (records: byteCount writable bytes)
// and writes each record's partition radius (its scale times its model's collision
// radius). Layer ids and portal numbers run map-wide in the order of the records. 0 when
// a record runs past the bytes or names a model beyond the names, or when there are
// records and no names.
int PropsBuildCollision(uint32_t count, uint32_t byteCount, uint8_t* records, const char16_t* names,
                        MsProgress* progress, PropCollisionOutput* out);
// The character offsets of the names of a dependency name block (none for null).
void PropsIndexNames(const char16_t* names, TArray<uint32_t>* index);
