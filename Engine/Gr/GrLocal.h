// GrLocal: the graphics core's insides, shared by its own files and its tests.
//
// Id objects: every object the back end must know about carries a DDI kind and a
// DDI id drawn from the kind's locked id manager; commands name objects by (kind,
// id), never by pointer. The device id record table remembers which ids each
// device has realised, so a free command goes only to the devices that need it.
//
// Later parts of the core plug into the device through the upkeep hooks (empty by
// default) and the callback table (slots report until they are filled), so the
// device and its command stream stand on their own.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/IdMgr.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDdi.h"

#include <cstdint>

// ---- handle tags -------------------------------------------------------------------------
constexpr uint32_t GR_KEY_DEVICE = HandleKey('g', 'r', 'd', 'v');
constexpr uint32_t GR_KEY_GEOMETRY = HandleKey('g', 'r', 'g', 'm');
constexpr uint32_t GR_KEY_MODEL = HandleKey('g', 'r', 'm', 'd');
constexpr uint32_t GR_KEY_TEXTURE = HandleKey('g', 'r', 't', 'x');
constexpr uint32_t GR_KEY_TEXTURE_SHEET = HandleKey('g', 'r', 't', 's');
constexpr uint32_t GR_KEY_MATERIAL = HandleKey('g', 'r', 'm', 't');
constexpr uint32_t GR_KEY_MATERIAL_PROGRAM = HandleKey('g', 'r', 'm', 'p');
constexpr uint32_t GR_KEY_LIGHT = HandleKey('g', 'r', 'l', 't');
constexpr uint32_t GR_KEY_LIGHT_ZONE = HandleKey('g', 'r', 'l', 'z');
constexpr uint32_t GR_KEY_FONT = HandleKey('g', 'r', 'f', 'o');
constexpr uint32_t GR_KEY_PERF_GRAPH = HandleKey('g', 'r', 'p', 'g');
static_assert(GR_KEY_DEVICE == 0x67726476);

// A new handle of the core: asserts that the current context is interactive.
void* GrHandleCreate(CHandleObject* object, const char* typeName, uint32_t key);

// ---- developer traces --------------------------------------------------------------------
// Traces of the core (refused transfers, missing fast paths, ...) write nothing; a
// test may hook them.
typedef void (*GrTraceHook)(const char* text);
void GrTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
GrTraceHook GrTraceSetHook(GrTraceHook hook);

// ---- id objects ----------------------------------------------------------------------------
class CIGrIdObject : public CHandleObject {
public:
    CIGrIdObject() = default;
    ~CIGrIdObject() override;

    uint32_t m_id = DDI_INVALID_ID;
    uint32_t m_type = DDI_IDS;
};

typedef TIdMgrLocked<CIGrIdObject> GrIdMgr;
// Frees the object's id (on every device that realised it) and leaves the object without one.
void GrIdRelease(CIGrIdObject* object);
GrIdMgr* GrIdMgrGet(uint32_t kind); // null for a kind of DDI_IDS or above

// Gives an object its DDI id of a kind.
void GrIdAssign(CIGrIdObject* object, uint32_t kind);
// The id object behind a handle of a tag, checked against the expected kind. The
// object is returned as found (null, or of the wrong kind after the report).
CIGrIdObject* GrIdDerefHandle(const void* handle, uint32_t key, uint32_t kind);
// The id object of a DDI id (back-end callbacks).
CIGrIdObject* GrIdDerefId(uint32_t kind, uint32_t id);
int GrIdMgrIsValid(uint32_t kind, uint32_t id);

// Device id record table: which ids each device realised, and its residency set.
void GrIdMarkDdiId(uint32_t deviceId, uint32_t kind, uint32_t id);
void GrIdFreeDdiId(uint32_t kind, uint32_t id);
unsigned GrIdMarkResident(uint32_t deviceId, unsigned count, const uint32_t* ids, uint32_t layerMask, int depth);
void GrIdQueueResidency(uint32_t deviceId);
void GrIdClearResidency(uint32_t deviceId);
void GrIdQueueTextureUpdate(uint32_t id, const uint32_t rect[4]);
void GrIdDeviceTeardown(uint32_t deviceId);
// Tests: empties the table and the kind-used flags.
void GrIdResetTable();

// ---- textures ------------------------------------------------------------------------------
class CIGrTexture;

// The texture data object shared by texture handle objects (2-D and cube). The
// texture modules implement the operations; the base reports any that is missing.
class CIGrTextureData : public CIGrIdObject {
public:
    virtual void AddOwner(CIGrTexture* owner, int readOnly);
    virtual void RemoveOwner(CIGrTexture* owner);
    virtual void ReleaseBits();
    virtual CIGrTextureData* Clone(uint32_t flags);
    virtual void Complete();
    virtual void GetDdiInfo(uint32_t dims[2], uint32_t* levels, uint32_t* flags);
    virtual uint32_t GetFlags();
    virtual uint32_t GetFormat();
    virtual uint32_t GetType();
    virtual int IsReady();
    virtual int PrepareModify();
    virtual int Save(const char16_t* filename);
};

typedef void (*GrTextureDestroyProc)(uintptr_t userValue);

// What an HGrTexture or HGrTextureCube handle points to.
class CIGrTexture : public CHandleObject {
public:
    ~CIGrTexture() override;

    CIGrTextureData* m_data = nullptr;
    GrTextureDestroyProc m_destroyProc = nullptr;
    uintptr_t m_userValue = 0;
};

CIGrTexture* GrTextureObjectCreate(CIGrTextureData* data, int readOnly);
CIGrTexture* GrTextureDeref(HGrTexture texture); // reports "texturePtr" for a non-texture
uint32_t GrTextureGetDdiId(const CIGrTexture* texture);
void GrTextureComplete(CIGrTexture* texture);
void GrTextureSetDestroyProc(CIGrTexture* texture, GrTextureDestroyProc proc, uintptr_t userValue);
void GrTextureMakePrivate(CIGrTexture* texture);
uint32_t GrTextureGetPrivateCopyCount();
// Slot 35: the attempt-th format the back end should try for a texture; 0 at the end.
int GrTextureGetFallbackFormat(uint32_t textureId, unsigned attempt, uint32_t* format, uint32_t* bits);
// The same for a format, without a texture.
int GrTextureFallbackForFormat(uint32_t format, unsigned attempt, uint32_t* outFormat, uint32_t* bits);

// ---- performance counters and graphs -------------------------------------------------
// Counters raised by the core's own modules (no check of which counter).
void GrPerfRaise(unsigned counter, uint32_t amount);
// Start-up and tests: live counters zeroed and the history restarted with one zero
// snapshot stamped with the current time.
void GrPerfReset();
void GrPerfStartup();
void GrPerfShutdown();

class CIGrPerfGraph : public CIGrIdObject {
public:
    ~CIGrPerfGraph() override;

    char16_t* m_title = nullptr;
    char16_t** m_seriesNames = nullptr;
    unsigned m_seriesCount = 0;
    uint32_t* m_seriesColors = nullptr;
    float m_min = 0, m_max = 0;
    char16_t** m_toggleNames = nullptr;
    unsigned m_toggleCount = 0;
    uint32_t m_toggleState = 0; // written by the back end
    float* m_values = nullptr;  // the current point, one value per series
};
// A graph without a handle, holding one reference (the device's frame time graph).
CIGrPerfGraph* GrPerfGraphNew(const char16_t* title, unsigned seriesCount, const char16_t* const* seriesNames,
                              const uint32_t* seriesColors, const float range[2], unsigned toggleCount,
                              const char16_t* const* toggleNames);
void GrPerfGraphAddPointObject(CIGrPerfGraph* graph, const float* values);
// Callback slots 21 and 22.
int GrPerfGraphGetInfo(uint32_t graphId, DdiPerfGraphInfo* info);
void GrPerfGraphSetToggles(uint32_t graphId, uint32_t toggleState);

// ---- devices -------------------------------------------------------------------------------
constexpr unsigned GR_QUEUES = 3;
constexpr uint32_t GR_PENDING_ALL = 0xFFF7FFFF;
constexpr unsigned GR_TRIANGLE_CATEGORIES = 9;

enum : uint32_t {
    GR_PENDING_CLIP_PLANES = 0x2,
    GR_PENDING_HAZE = 0x40,
    GR_PENDING_TITLE = 0x10000,
    GR_PENDING_VIEWPORT = 0x40000,
};

struct GrHaze {
    uint32_t color;
    float nearDist;
    float farDist;
    float heightB;
    float heightA;
};

struct GrConstant {
    float value[4];
};

class CIGrDebugObject; // a debug display mode's drawing object

class CIGrDevice : public CIGrIdObject {
public:
    CIGrDevice();
    ~CIGrDevice() override;

    bool InFrame() const { return m_inFrame != 0; }
    bool InSubFrame() const { return m_inSubFrame != 0; }

    CIGrDebugObject* m_debugObject = nullptr;
    uint32_t m_debugMode = 0;
    uint32_t m_resetFlag = 0;
    TArray<GrHaze> m_haze{12};
    uint32_t m_inFrame = 0;
    uint32_t m_inSubFrame = 0;
    uint32_t m_interfaceId = 0xFFFFFFFF;
    TArray<GrConstant> m_constants{16};
    uint32_t m_metrics[GR_MODES][GR_METRICS] = {};
    uint32_t m_present[GR_MODES] = {};
    uint32_t m_mode = GR_MODE_NONE;
    uintptr_t m_parentWindow = 0;
    TArray<uint8_t> m_queues[GR_QUEUES];
    uint32_t m_queueFlushing = GR_QUEUES;
    CIGrTexture* m_cursor = nullptr;
    CIGrTexture* m_renderTarget = nullptr;
    uint32_t m_resetCount = 0;
    char* m_title = nullptr;
    uint32_t m_pending = GR_PENDING_ALL;
    uint64_t m_lastFrameTime = 0;
    CIGrPerfGraph* m_frameGraph = nullptr;
    float m_triangles[GR_TRIANGLE_CATEGORIES] = {};
    void* m_handle = nullptr; // the handle GrDeviceCreate returned
};

// The device behind a handle, or the default device for null; reports "ptr" when
// there is none.
CIGrDevice* GrDeviceDeref(HGrDevice device);
unsigned GrDeviceCount(); // devices alive
CIGrDevice* GrDeviceDerefId(uint32_t deviceId);
CIGrDevice* GrDeviceGetDefaultPtr();

// The address of a new record of `bytes` bytes in a queue (the next queue while that
// one is being handed over); the size field is written, the caller writes the rest.
uint8_t* GrDeviceQueueAlloc(CIGrDevice* device, unsigned queue, unsigned bytes);
uint8_t* GrDeviceQueueAllocById(uint32_t deviceId, unsigned queue, unsigned bytes);
// Appends a record of a type with its size field and type written.
uint8_t* GrDeviceQueueCmd(CIGrDevice* device, unsigned queue, uint32_t type, unsigned bytes);
int GrDeviceQueueFlush(CIGrDevice* device);

// Begins a sub-frame (applies pending changes first) and ends it.
void GrDeviceBeginSubFrame(CIGrDevice* device);
int GrDeviceEndSubFrame(CIGrDevice* device); // the flush result
// Sends command 17 with the pending word; a successful flush clears the word.
int GrDeviceApplyPending(CIGrDevice* device);
// The change bit of a metric (0 for the metrics the back end writes).
uint32_t GrDeviceMetricChangeBit(unsigned metric);

// Back-end notices (callback slots 7, 8 and 9).
void GrDeviceSetMetricById(uint32_t deviceId, unsigned mode, unsigned metric, uint32_t value, int notify);
void GrDeviceSetModeById(uint32_t deviceId, unsigned mode, int notify);
void GrDeviceNoteReset(uint32_t deviceId);

// Tests: forgets the cached default interface.
void GrDeviceResetDefaultInterface();
// The frame time graph's smoothing state {smoothed seconds, carried error}.
void GrDeviceGetFrameSmoothing(float* smoothed, float* carry);
void GrDeviceSetFrameSmoothing(float smoothed, float carry);

// ---- interfaces and the callback table ---------------------------------------------------
// Installs the entry of interface 1 or 2; returns the previous one.
DdiEntryProc GrDdiSetEntry(uint32_t interfaceId, DdiEntryProc entry);
DdiEntryProc GrDdiGetEntry(uint32_t interfaceId);
// Hands a buffer straight to an interface's entry (queries, restore). An interface
// other than 1 and 2 is reported and answers DDI_UNKNOWN.
uint32_t GrDdiCall(uint32_t interfaceId, uint32_t contextIndex, uint32_t byteCount, const void* buffer);
uint32_t NullDdiExecute(uint32_t contextIndex, uint32_t byteCount, const void* buffer);

// The table handed over with command 12; later parts fill their slots at start-up.
const DdiCallback* GrDdiGetCallbacks();
DdiCallback GrDdiSetCallback(unsigned slot, DdiCallback routine);
// The capture fill routine of command 16.
void GrDdiCaptureFill(void* destBits, uint32_t destFormat, const uint32_t destDims[2], const void* sourceBits,
                      uint32_t sourceFormat, const uint32_t sourceDims[2], uint32_t sourcePitch);

// ---- upkeep hooks --------------------------------------------------------------------------
// Routines of later parts that the device calls; each starts as an empty routine.
struct GrHooks {
    // End of frame, in this order.
    void (*fontEndFrame)();
    void (*lightsEndFrame)();
    void (*perfFrameEnd)();
    void (*texModResetCost)();
    void (*materialFileLoad)();
    void (*textureEndFrame)();
    void (*cubeEndFrame)();
    void (*glyphRampAge)();
    // Sub-frame end and device destruction.
    void (*modelsReleaseRender)(CIGrDevice* device);
    void (*lightForgetSlots)();
    // The last device went away.
    void (*viewShutdown)();
    void (*glyphColorRelease)();
    void (*lightResetSlots)();
    // Flush: appends command 34 for every changed texture.
    void (*textureFlushUpdates)();
    // Debug modes: a new drawing object for a mode (null for none), its release, and
    // its chance to rewrite a clear.
    CIGrDebugObject* (*debugCreate)(CIGrDevice* device, unsigned mode);
    void (*debugRelease)(CIGrDebugObject* object);
    void (*debugClear)(CIGrDebugObject* object, uint32_t* flags, uint32_t* color);
    // The shader DDI id of a material ready to be validated; 0 when it is not ready.
    int (*materialShader)(HGrMaterial material, uint32_t* shaderId);
};
extern GrHooks g_grHooks;

// Moves the change stamp (GrChangeStamp): something a picture depends on changed.
void GrNoteChange();

// ---- debug display modes (GrDebug.cpp) ----------------------------------------------------
// The debug hooks' routines: the object of modes 2 to 5 (one reference; null for the
// others), which also switches the overlay with command 14; its release; the clear
// override.
CIGrDebugObject* GrDebugCreate(CIGrDevice* device, unsigned mode);
void GrDebugRelease(CIGrDebugObject* object);
void GrDebugClear(CIGrDebugObject* object, uint32_t* flags, uint32_t* color);
// The material look-up: replaces a draw's four material values with those of the
// entry the mode picks for them.
void GrDebugLookupMaterial(CIGrDebugObject* object, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* texSetId,
                           uint32_t* materialFlags);
// Tests: the entries' materials.
unsigned GrDebugGetEntryCount(const CIGrDebugObject* object);
class CIGrMaterial;
CIGrMaterial* GrDebugGetEntryMaterial(const CIGrDebugObject* object, unsigned entry);
// Puts every hook back to its empty routine (start-up and tests).
void GrHooksReset();

// ---- transforms --------------------------------------------------------------------------
void GrTransformStartup();                  // the six stacks in their initial state
const GrMatrix* GrTransformGetInverseTop(); // the kept inverse of the projection's top

// ---- view snapshots ------------------------------------------------------------------------
// The projection and view frozen with what culling needs of them (DDI kind 3). The
// cache holds one reference to the current snapshot, each model given it one more;
// the last release recycles the snapshot into the spare list with its id returned.
class GrViewSnapshot : public CIGrIdObject {
public:
    ~GrViewSnapshot() override;

    float m_depth = 0;
    GrMatrix m_view = {};
    GrMatrix m_projection = {};
    float m_planes[5][4] = {};         // x = -1, y = -1, x = +1, y = +1, far; outward normals
    float m_corners[5][3] = {};        // apex, then the far corners at clip (-1,-1) (1,-1) (1,1) (-1,1)
    TArray<float> m_occluders{16 * 4}; // five planes of four floats per occluder quad
    GrViewSnapshot* m_nextSpare = nullptr;
};

GrViewSnapshot* GrViewGetCurrent();
void GrViewRelease(GrViewSnapshot* snapshot);
void GrViewInvalidate();
void GrViewGetFrustum(GrViewSnapshot* snapshot, const float (**planes)[4], const float (**corners)[3]);
void GrViewGetCullData(GrViewSnapshot* snapshot, uint32_t* id, const float (**planes)[4], float* depth,
                       unsigned* occluderPlaneCount, const float** occluderPlanes);
int GrViewGetDeviceMatrices(uint32_t snapshotId, float view[4][4], float projection[4][4], float eye[3]);
void GrViewShutdown();
// Tests: the spare list's head and length.
GrViewSnapshot* GrViewGetSpareHead();
unsigned GrViewGetSpareCount();
