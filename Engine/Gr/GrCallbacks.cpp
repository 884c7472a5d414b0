// GrCallbacks: the 44-slot table through which a back end reads the core's objects,
// and the upkeep hooks through which the device calls the core's later modules.
//
// Every slot holds a routine from the start: the device's own, or, for a module
// that has not registered yet, one that reports the missing routine and answers
// 0. Modules fill their slots and hooks from the graphics start-up table.
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/GrFontLocal.h"
#include "Engine/Gr/GrGeoLocal.h"

#include "Engine/Gr/Dx9/Dx9.h"

#include "Engine/Gr/GrClothLocal.h"
#include "Engine/Gr/GrImageLocal.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Startup.h"

namespace {

// ---- device slots ----------------------------------------------------------------------------

void DdiEmpty() {}

// Answers the number of entries and points values at the first one's floats inside the device's
// own array, so the caller owns nothing. A stale id and an empty array both give 0 with a null
// pointer.
uint32_t DdiDeviceGetConstants(uint32_t deviceId, const float** values) {
    *values = nullptr;
    CIGrDevice* ptr = GrDeviceDerefId(deviceId);
    if (!ptr)
        return 0;
    *values = ptr->m_constants.Count() ? ptr->m_constants.Data()->value : nullptr;
    return ptr->m_constants.Count();
}

// Answers 1 with the value, or 0 with *value at 0, so a caller that ignores the answer still reads
// a defined number. The metric is looked up under the device's current mode.
int GrDeviceGetMetricById(uint32_t deviceId, unsigned metric, uint32_t* value) {
    *value = 0;
    CIGrDevice* ptr = GrDeviceDerefId(deviceId);
    if (!ptr)
        return 0;
    const unsigned mode = ptr->m_mode;
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    // The ranges are tested again after the asserts because mode and metric index m_present and
    // m_metrics. Bit number metric of the mode's word tells whether that metric exists: metric 3
    // needs bit 0x8.
    if (mode >= GR_MODES || metric >= GR_METRICS || !(ptr->m_present[mode] & (1u << metric)))
        return 0;
    *value = ptr->m_metrics[mode][metric];
    return 1;
}

// A device without a valid mode is an ordinary case here and answers 0, without the assert that
// GrDeviceGetMetricById raises for it.
int DdiDeviceGetMode(uint32_t deviceId, unsigned* mode) {
    *mode = GR_MODE_NONE;
    CIGrDevice* ptr = GrDeviceDerefId(deviceId);
    if (!ptr || ptr->m_mode >= GR_MODES)
        return 0;
    *mode = ptr->m_mode;
    return 1;
}

uintptr_t DdiDeviceParentWindow(uint32_t deviceId) {
    CIGrDevice* ptr = GrDeviceDerefId(deviceId);
    return ptr ? ptr->m_parentWindow : 0;
}

// Covers a stale id and a device without a title alike, so the result is never null.
const char* DdiDeviceTitle(uint32_t deviceId) {
    CIGrDevice* ptr = GrDeviceDerefId(deviceId);
    return ptr && ptr->m_title ? ptr->m_title : "Untitled";
}

// ---- texture slots ----------------------------------------------------------------------------

CIGrTextureData* TextureById(uint32_t id) {
    // Null when the id does not resolve to a texture; the slots that call this test for it and
    // fall back to a neutral answer.
    return (CIGrTextureData*)GrIdDerefId(DDI_KIND_TEXTURE, id);
}

void DdiTextureReleaseBits(uint32_t id) {
    if (CIGrTextureData* data = TextureById(id))
        data->ReleaseBits();
}

void DdiTextureGetInfo(uint32_t id, uint32_t dims[2], uint32_t* levels, uint32_t* flags) {
    dims[0] = dims[1] = 0;
    *levels = 0;
    *flags = 0;
    if (CIGrTextureData* data = TextureById(id))
        data->GetDdiInfo(dims, levels, flags);
}

uint32_t DdiTextureGetType(uint32_t id) {
    CIGrTextureData* data = TextureById(id);
    // An unknown id is reported as a 2-D texture, so this answer cannot tell whether the id is
    // live; DdiTextureIsValid does that.
    return data ? data->GetType() : DDI_TEXTURE_2D;
}

int DdiTextureIsValid(uint32_t id) {
    return GrIdMgrIsValid(DDI_KIND_TEXTURE, id);
}

// ---- slots of modules that have not registered ----------------------------------------------

uintptr_t DdiSlotMissing() {
    ASSERT_UNREACHABLE("Must be handled by a subclass.");
    // Stands in for routines of many kinds, so its 0 is read as a null pointer, a zero count or a
    // failure, as the slot has it.
    return 0;
}

// Zero until GrCallbacksStartup runs; from then on each slot holds a routine, since
// GrDdiSetCallback replaces null by DdiSlotMissing.
DdiCallback s_callbacks[DDI_CALLBACKS];

} // namespace

const DdiCallback* GrDdiGetCallbacks() {
    return s_callbacks;
}

// Returns the routine it replaces, so the caller can put it back later; passing null empties the
// slot again. An out-of-range slot changes nothing and answers null.
DdiCallback GrDdiSetCallback(unsigned slot, DdiCallback routine) {
    ASSERT(slot < DDI_CALLBACKS);
    if (slot >= DDI_CALLBACKS)
        return nullptr;
    DdiCallback previous = s_callbacks[slot];
    s_callbacks[slot] = routine ? routine : (DdiCallback)DdiSlotMissing;
    return previous;
}

// The whole table is filled with DdiSlotMissing first and the routines known here are laid over
// it. A second run would drop what modules have set since, so this entry must come before theirs
// in g_startupGr.
static void GrCallbacksStartup() {
    for (DdiCallback& slot : s_callbacks)
        slot = (DdiCallback)DdiSlotMissing;
    s_callbacks[DDI_CB_EMPTY] = (DdiCallback)DdiEmpty;
    s_callbacks[DDI_CB_DEVICE_CONSTANTS] = (DdiCallback)DdiDeviceGetConstants;
    s_callbacks[DDI_CB_DEVICE_GET_METRIC] = (DdiCallback)GrDeviceGetMetricById;
    s_callbacks[DDI_CB_DEVICE_GET_MODE] = (DdiCallback)DdiDeviceGetMode;
    s_callbacks[DDI_CB_DEVICE_PARENT_WINDOW] = (DdiCallback)DdiDeviceParentWindow;
    s_callbacks[DDI_CB_DEVICE_TITLE] = (DdiCallback)DdiDeviceTitle;
    s_callbacks[DDI_CB_DEVICE_SET_METRIC] = (DdiCallback)GrDeviceSetMetricById;
    s_callbacks[DDI_CB_DEVICE_SET_MODE] = (DdiCallback)GrDeviceSetModeById;
    s_callbacks[DDI_CB_DEVICE_NOTE_RESET] = (DdiCallback)GrDeviceNoteReset;
    s_callbacks[DDI_CB_ID_MARK] = (DdiCallback)GrIdMarkDdiId;
    s_callbacks[DDI_CB_TEXTURE_RELEASE_BITS] = (DdiCallback)DdiTextureReleaseBits;
    s_callbacks[DDI_CB_TEXTURE_GET_INFO] = (DdiCallback)DdiTextureGetInfo;
    s_callbacks[DDI_CB_TEXTURE_FALLBACK_FORMAT] = (DdiCallback)GrTextureGetFallbackFormat;
    s_callbacks[DDI_CB_TEXTURE_GET_TYPE] = (DdiCallback)DdiTextureGetType;
    s_callbacks[DDI_CB_TEXTURE_IS_VALID] = (DdiCallback)DdiTextureIsValid;
    s_callbacks[DDI_CB_VIEW_DEVICE_MATRICES] = (DdiCallback)GrViewGetDeviceMatrices;
}

// ---- upkeep hooks ----------------------------------------------------------------------------

// The counters, the lights, the models, the views, the textures (2-D and cube), the materials and their files, the
// fonts, the glyph ramps and the debug modes are here from the start; the other hooks wait for their modules.
constexpr GrHooks s_noHooks = {
    .fontEndFrame = GrFontEndFrame,
    .lightsEndFrame = GrLightEndFrame,
    .perfFrameEnd = GrPerfFrameEnd,
    .texModResetCost = GrTextureResetModifyCost,
    .materialFileLoad = GrMaterialFileUpdate,
    .textureEndFrame = GrTextureEndFrame,
    .cubeEndFrame = GrTextureCubeEndFrame,
    .glyphRampAge = FntColorAgeFrame,
    .modelsReleaseRender = GrModelsReleaseRenderHook,
    .lightForgetSlots = GrLightForgetSlots,
    .viewShutdown = GrViewShutdown,
    .glyphColorRelease = FntColorReleaseAll,
    .lightResetSlots = GrLightResetSlots,
    .textureFlushUpdates = GrTextureFlushUpdates,
    .debugCreate = GrDebugCreate,
    .debugRelease = GrDebugRelease,
    .debugClear = GrDebugClear,
    .materialShader = GrMaterialHookShader,
};

// Starts as a copy of the constant table, so the hooks listed there are in place even before
// GrHooksReset has run.
GrHooks g_grHooks = s_noHooks;

// Overwrites the whole table, including hooks that modules have set, and therefore stands first in
// g_startupGr.
void GrHooksReset() {
    g_grHooks = s_noHooks;
}

// ---- the graphics core's start-up table ------------------------------------------------------

static void GrInterfacesStartup() {
    GrDdiSetEntry(DDI_INTERFACE_NULL, NullDdiExecute);
}

// Clears the DX9 entry as well, which GrInterfacesStartup does not set, so neither entry outlives
// the shutdown.
static void GrInterfacesShutdown() {
    GrDdiSetEntry(DDI_INTERFACE_NULL, nullptr);
    GrDdiSetEntry(DDI_INTERFACE_DX9, nullptr);
}

// Later modules of the core register here, after these entries.
const StartupEntry g_startupGr[] = {
    {"gr hooks", GrHooksReset, nullptr},
    {"gr transforms", GrTransformStartup, nullptr},
    {"gr callbacks", GrCallbacksStartup, nullptr},
    {"gr interfaces", GrInterfacesStartup, GrInterfacesShutdown},
    {"gr dx9", Dx9Startup, Dx9Shutdown},
    {"gr views", nullptr, GrViewShutdown},
    {"gr vertex converters", GrFvfStartup, GrFvfShutdown},
    {"gr geometry", GrGeometryStartup, nullptr},
    {"gr counters", GrPerfStartup, GrPerfShutdown},
    {"gr images", GrImageStartup, nullptr},
    {"gr textures", GrTextureStartup, GrTextureShutdown},
    {"gr cube textures", GrTextureCubeStartup, nullptr},
    {"gr lights", GrLightStartup, GrLightShutdown},
    {"gr materials", GrMaterialStartup, GrMaterialShutdown},
    {"gr models", GrModelStartup, nullptr},
    {"gr glyph converters", FntConvertStartup, FntConvertShutdown},
    {"gr fonts", GrFontStartup, GrFontShutdown},
    {"gr cloth outputs", GrClothStartup, GrClothShutdown},
};
// Counted here, where the array's size is known; an entry added above is picked up without another
// change.
const unsigned g_startupGrCount = sizeof(g_startupGr) / sizeof(g_startupGr[0]);
