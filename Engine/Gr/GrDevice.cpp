// GrDevice: the graphics device: display settings of three modes, the haze stack,
// the frame state, the shader constants and the title, recorded as commands for
// the device's back end.
//
// Guarantees: display settings changed outside a frame are marked pending and sent
// again (command 17) when the next sub-frame begins; the pending word is cleared
// only by a successful flush, so a failed apply is retried. Operations that must
// run between sub-frames refuse to run inside one. A device whose back end cannot
// create its context is destroyed at once and never handed out.
#include "Engine/Gr/GrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/GrRedraw.h"
#include "Engine/Gr/Img/Img.h"

#include <initializer_list>

namespace {

// The device a null handle stands for. The pointer holds no reference: the first successful
// GrDeviceCreate or GrDeviceMakeDefault sets it, and the destructor clears it when that very
// device goes away.
CIGrDevice* s_default;
unsigned s_deviceCount;
uint32_t s_defaultInterface; // 0 = not probed yet
// These two belong to the graph, not to a device, so with several devices every EndFrame moves the
// same pair.
float s_smoothed;            // frame time graph: smoothed seconds
float s_carry;               // and the error carried into the next point
// A duplicate owned by this file, made in EvtGrSetDevice and closed in ReleaseEventDevice.
HGrDevice s_grDevice;        // the event layer's handle

// Change bit of each metric of the current mode (metrics 17 to 25 are the back end's).
constexpr uint32_t s_metricChangeBit[GR_METRICS] = {
    0x1,    0x4,     0x8,   0x10,    0x20, 0x100, 0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000, 0x4000,
    0x8000, 0x20000, 0x800, 0x82400, 0,    0,     0,     0,     0,     0,      0,      0,      0,
};

// The test stands apart from the ASSERT, so the caller is still told to refuse when the assert
// does not stop the program.
bool RefuseInSubFrame(const CIGrDevice* ptr) {
    if (!ptr->InSubFrame())
        return false;
    ASSERT(!ptr->InSubFrame());
    return true;
}

// Makes the slot hold one reference to the new texture and drops the one it held. The new
// reference is taken first: if the slot already holds this texture, releasing first could destroy
// it. A null texture just empties the slot.
void HoldTexture(CIGrTexture** slot, CIGrTexture* texture) {
    if (texture)
        HandleObjectAddRef(texture);
    if (*slot)
        HandleObjectRelease(*slot);
    *slot = texture;
}

// Callers must have checked mode and metric, since both index arrays here. The present bit tells a
// metric that was set from one that never was. A change bit is raised just for the current mode:
// setting metric 1 there adds 0x4 to m_pending, while the same call for another mode stores the
// value and waits for a mode switch. Metrics whose table entry is 0 are stored but never pend
// anything.
void SetMetric(CIGrDevice* device, unsigned mode, unsigned metric, uint32_t value, int notify) {
    device->m_metrics[mode][metric] = value;
    device->m_present[mode] |= 1u << metric;
    if (notify && mode == device->m_mode)
        device->m_pending |= s_metricChangeBit[metric];
}

// The getters call this first, so outside a frame they read values the back end has already been
// given. Inside a frame nothing is sent, and a getter may return a setting that is still waiting
// for the next sub-frame.
void ApplyPendingOutsideFrame(CIGrDevice* device) {
    if (!device->InFrame() && device->m_pending)
        GrDeviceApplyPending(device);
}

// Gives the flag that the haze, clip plane and viewport commands carry. In a frame it is 1 and no
// bit is raised. Outside it is 0, and the bit makes the next apply cover this state. The callers
// queue their command in both cases.
uint32_t InFrameOrPending(CIGrDevice* device, uint32_t pendingBit) {
    if (device->InFrame())
        return 1;
    device->m_pending |= pendingBit;
    return 0;
}

// Sends what it is given and leaves the stack alone, so a caller must already have made these
// values the top entry.
void SendHaze(CIGrDevice* device, const GrHaze& haze) {
    uint32_t inFrame = InFrameOrPending(device, GR_PENDING_HAZE);
    if (uint8_t* cmd = GrDeviceQueueCmd(device, 2, DDI_CMD_HAZE, DdiHaze::SIZE)) {
        DdiPutU32(cmd, DdiHaze::COLOR, haze.color);
        DdiPutF32(cmd, DdiHaze::NEAR, haze.nearDist);
        DdiPutF32(cmd, DdiHaze::FAR, haze.farDist);
        DdiPutU32(cmd, DdiHaze::IN_FRAME, inFrame);
    }
}

void SendHazeHeight(CIGrDevice* device, float a, float b) {
    uint32_t inFrame = InFrameOrPending(device, GR_PENDING_HAZE);
    if (uint8_t* cmd = GrDeviceQueueCmd(device, 2, DDI_CMD_HAZE_HEIGHT, DdiHazeHeight::SIZE)) {
        DdiPutF32(cmd, DdiHazeHeight::LOW, a);
        DdiPutF32(cmd, DdiHazeHeight::HIGH, b);
        DdiPutU32(cmd, DdiHazeHeight::IN_FRAME, inFrame);
    }
}

// For commands that are a header plus at most one word. The header fills bytes 0 to 7, so the word
// goes at offset 8 and needs a command of at least 12 bytes; a shorter one is sent without it. The
// result is that of the flush.
int SendAndFlush(CIGrDevice* device, uint32_t type, unsigned bytes, uint32_t word) {
    uint8_t* cmd = GrDeviceQueueCmd(device, 2, type, bytes);
    if (cmd && bytes >= 12)
        DdiPutU32(cmd, 8, word);
    return GrDeviceQueueFlush(device);
}

// Runs as the event layer's end callback. Clearing the handle lets EvtGrSetDevice accept a device
// again afterwards.
void ReleaseEventDevice() {
    ASSERT(s_grDevice);
    if (!s_grDevice)
        return;
    HandleClose(s_grDevice);
    s_grDevice = nullptr;
}

} // namespace

// ---- construction and destruction ---------------------------------------------------------

CIGrDevice::CIGrDevice() {
    GrIdAssign(this, DDI_KIND_DEVICE);
    // The haze stack starts with one default entry, and GrDevicePopHaze refuses to remove the last
    // one, so there is a top entry for GrDeviceSetHaze to write to.
    ArrayAdd(&m_haze, GrHaze{});
    for (unsigned mode = 0; mode < GR_MODES; ++mode) {
        // Shader detail is the one metric a new device has in every mode. The others read as 0
        // until somebody sets them or a template device is copied.
        m_metrics[mode][GR_METRIC_SHADER_DETAIL] = 3;
        m_present[mode] = 1u << GR_METRIC_SHADER_DETAIL;
    }
    for (TArray<uint8_t>& queue : m_queues)
        queue.m_chunkSize = 65536;
    static const char16_t* const names[] = {u"Time", u"Smooth time"};
    static const uint32_t colors[] = {0xFF4040FF, 0xFFFFFF00};
    static const float range[] = {0.0f, 100.0f};
    // The order of the two series must match the point built in EndFrame: the raw time first, the
    // smoothed one second.
    m_frameGraph = GrPerfGraphNew(u"Frame Time (ms)", 2, names, colors, range, 0, nullptr);
    ++s_deviceCount;
}

// Also runs for a device whose context could not be created, since GrDeviceCreate deletes it. The
// order matters: the hooks let go of render data while the device is whole, the destroy command is
// flushed while the id is still valid, and the id is torn down after that. Textures and the title
// are released last.
CIGrDevice::~CIGrDevice() {
    g_grHooks.modelsReleaseRender(this);
    g_grHooks.fontEndFrame();
    GrDeviceQueueCmd(this, 2, DDI_CMD_DESTROY_CONTEXT, DDI_HEADER);
    GrDeviceQueueFlush(this);
    GrIdDeviceTeardown(m_id);
    if (m_debugObject)
        g_grHooks.debugRelease(m_debugObject);
    m_debugObject = nullptr;
    HoldTexture(&m_cursor, nullptr);
    HoldTexture(&m_renderTarget, nullptr);
    MemFree(m_title);
    m_title = nullptr;
    if (m_frameGraph)
        HandleObjectRelease(m_frameGraph);
    m_frameGraph = nullptr;
    // No other device takes over. Until one is created or made default, a null handle leads
    // nowhere.
    if (s_default == this)
        s_default = nullptr;
    ASSERT(s_deviceCount);
    // The first half of the test keeps the count from wrapping below zero. When the last device
    // goes, the state that all devices share is shut down as well; with two devices, deleting one
    // leaves it alone.
    if (s_deviceCount && !--s_deviceCount) {
        g_grHooks.viewShutdown();
        g_grHooks.glyphColorRelease();
        g_grHooks.lightResetSlots();
    }
}

unsigned GrDeviceCount() {
    return s_deviceCount;
}

// ---- dereferencing ----------------------------------------------------------------------------

CIGrDevice* GrDeviceDeref(HGrDevice device) {
    CIGrDevice* ptr;
    if (device) {
        CIGrIdObject* object = GrIdDerefHandle(device, GR_KEY_DEVICE, DDI_KIND_DEVICE);
        // The type is checked again before the cast, so a handle that leads to some other kind of
        // object gives null.
        ptr = object && object->m_type == DDI_KIND_DEVICE ? (CIGrDevice*)object : nullptr;
    } else {
        // A null handle means the default device. Having none asserts here, which is why
        // GrDeviceGetInterface and GrDeviceGetMode test for that case before they call.
        ptr = s_default;
        ASSERT(ptr);
    }
    return ptr;
}

// For the back end's notices, which name a device by id. Unlike a null handle, an id never falls
// back to the default device.
CIGrDevice* GrDeviceDerefId(uint32_t deviceId) {
    return (CIGrDevice*)GrIdDerefId(DDI_KIND_DEVICE, deviceId);
}

CIGrDevice* GrDeviceGetDefaultPtr() {
    return s_default;
}

// ---- frame state ---------------------------------------------------------------------------------

uint32_t GrDeviceMetricChangeBit(unsigned metric) {
    return metric < GR_METRICS ? s_metricChangeBit[metric] : 0;
}

// Tells the back end which groups of settings changed and flushes at once. The result is that of
// the flush, nonzero for success; after a failure the bits stay set and the next caller sends the
// same word again.
int GrDeviceApplyPending(CIGrDevice* device) {
    if (uint8_t* cmd = GrDeviceQueueCmd(device, 2, DDI_CMD_APPLY_CHANGES, DdiApplyChanges::SIZE))
        DdiPutU32(cmd, DdiApplyChanges::BITS, device->m_pending);
    int result = GrDeviceQueueFlush(device);
    if (result)
        device->m_pending = 0;
    return result;
}

void GrDeviceBeginSubFrame(CIGrDevice* device) {
    // Set before the early return and before the apply, so from here until EndFrame the state
    // setters count as inside a frame, even between two sub-frames.
    device->m_inFrame = 1;
    if (device->m_inSubFrame)
        return;
    if (device->m_pending)
        GrDeviceApplyPending(device);
    // Reached even when the apply above failed: the sub-frame opens with the bits still pending,
    // and the next one to begin tries again.
    device->m_inSubFrame = 1;
}

// Closes the sub-frame but not the frame: m_inFrame stays 1, so a frame can hold several
// sub-frames. The flush comes before the render data is released, so that queued commands are
// carried out while that data still exists.
int GrDeviceEndSubFrame(CIGrDevice* device) {
    int result = GrDeviceQueueFlush(device);
    g_grHooks.modelsReleaseRender(device);
    g_grHooks.lightForgetSlots();
    device->m_inSubFrame = 0;
    return result;
}

// ---- creation and the default device ---------------------------------------------------------

unsigned GrDeviceGetDefaultInterface() {
    // The probe runs once, and its answer is kept until GrDeviceResetDefaultInterface sets it back
    // to 0.
    if (s_defaultInterface)
        return s_defaultInterface;
    uint32_t chosen = DDI_INTERFACE_DX9;
    // The order is the preference: the null interface is asked first, then DX9. One is taken if it
    // answers and its flags lack bit 0x40000. If the first fails and the second reports that bit,
    // neither passes and the preset DX9 stands.
    for (uint32_t interfaceId : {DDI_INTERFACE_NULL, DDI_INTERFACE_DX9}) {
        uint32_t flags = 0;
        uint8_t cmd[DdiAdapterQuery::SIZE] = {};
        DdiPutU32(cmd, 0, DdiAdapterQuery::SIZE);
        DdiPutU32(cmd, 4, DDI_CMD_ADAPTER_QUERY);
        DdiPutPtr(cmd, DdiAdapterQuery::FLAGS_PTR, &flags);
        if (GrDdiCall(interfaceId, 0, sizeof(cmd), cmd) == DDI_OK && !(flags & 0x40000)) {
            chosen = interfaceId;
            break;
        }
    }
    s_defaultInterface = chosen;
    return chosen;
}

// Affects later lookups alone; a device that exists keeps the interface it was created with.
void GrDeviceResetDefaultInterface() {
    s_defaultInterface = 0;
}

HGrDevice GrDeviceCreate(unsigned interfaceId, unsigned adapter, HGrDevice templateDevice) {
    CIGrDevice* source = nullptr;
    if (templateDevice) {
        // Resolved before anything is allocated, so a template handle that leads nowhere leaves
        // nothing to undo.
        source = GrDeviceDeref(templateDevice);
        if (!source)
            return nullptr;
    }
    CIGrDevice* device = new CIGrDevice;
    device->m_interfaceId = interfaceId ? interfaceId : GrDeviceGetDefaultInterface();
    if (source) {
        // The template gives its metrics, present bits, mode and title. Its haze, shader
        // constants, cursor and render target are not carried over.
        MemCopy(device->m_metrics, source->m_metrics, sizeof(device->m_metrics));
        MemCopy(device->m_present, source->m_present, sizeof(device->m_present));
        device->m_mode = source->m_mode;
        ASSERTMSG(!device->m_title, "!m_title");
        if (source->m_title && !device->m_title)
            device->m_title = StrDupAnsi(source->m_title);
    }
    if (uint8_t* cmd = GrDeviceQueueCmd(device, 2, DDI_CMD_CREATE_CONTEXT, DdiCreateContext::SIZE)) {
        DdiPutU32(cmd, DdiCreateContext::ADAPTER, adapter);
        DdiPutPtr(cmd, DdiCreateContext::TABLE_PTR, GrDdiGetCallbacks());
    }
    // The context command must have run before anyone can see the device. At this point it is
    // neither the default nor behind a handle, so deleting it leaves no pointer to it.
    if (!GrDeviceQueueFlush(device)) {
        delete device;
        return nullptr;
    }
    if (!s_default)
        s_default = device;
    HGrDevice handle = (HGrDevice)GrHandleCreate(device, "HGrDevice", GR_KEY_DEVICE);
    // Kept so that GrDeviceGetDefault can return a handle. Device code that needs no handle works
    // with the pointer or the id.
    device->m_handle = handle;
    // Constants that hand-written programs take as given: zero, a half, one and two;
    // ones; halves.
    static const struct {
        const char* name;
        float value[4];
    } kFixed[] = {{"grZhot", {0, 0.5f, 1, 2}}, {"grOne", {1, 1, 1, 1}}, {"grHalf", {0.5f, 0.5f, 0.5f, 0.5f}}};
    for (const auto& f : kFixed)
        GrDeviceSetShaderConstant(handle, GrMatConstGetId(f.name), f.value);
    return handle;
}

void GrDeviceMakeDefault(HGrDevice device) {
    ASSERT(device);
    if (!device)
        return;
    // A handle that leads nowhere leaves the present default in place. No reference is taken, so
    // being the default does not keep a device alive.
    if (CIGrDevice* ptr = GrDeviceDeref(device))
        s_default = ptr;
}

HGrDevice GrDeviceGetDefault() {
    if (!s_default)
        return nullptr;
    // The creation handle, or the event layer's, while it still leads to the device.
    for (void* handle : {s_default->m_handle, (void*)s_grDevice})
        if (handle && ((const HandleRec*)handle)->object == s_default)
            return (HGrDevice)handle;
    // Null here does not prove that there is no device: the default may exist while neither handle
    // leads to it. GrDeviceIsCreated answers that question.
    return nullptr;
}

int GrDeviceIsCreated() {
    return s_default ? 1 : 0;
}

uint32_t GrDeviceGetDefaultId() {
    return s_default ? s_default->m_id : DDI_INVALID_ID;
}

unsigned GrDeviceGetInterface(HGrDevice device) {
    if (!device && !s_default)
        return 3; // no device yet: a question callers may ask at any time
    CIGrDevice* ptr = GrDeviceDeref(device);
    return ptr ? ptr->m_interfaceId : 3;
}

// ---- metrics and modes ---------------------------------------------------------------------------

uint32_t GrDeviceGetMetric(HGrDevice device, unsigned metric) {
    ASSERT(metric < GR_METRICS);
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || metric >= GR_METRICS)
        return 0;
    ApplyPendingOutsideFrame(ptr);
    // The mode is read after the apply, because the back end can change it through
    // GrDeviceSetModeById. The range test keeps a mode outside the table from being used as an
    // index. A metric that was never set gives 0, the same as one set to 0.
    if (ptr->m_mode >= GR_MODES || !(ptr->m_present[ptr->m_mode] & (1u << metric)))
        return 0;
    return ptr->m_metrics[ptr->m_mode][metric];
}

uint32_t GrDeviceGetModeMetric(HGrDevice device, unsigned mode, unsigned metric) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || mode >= GR_MODES || metric >= GR_METRICS)
        return 0;
    ApplyPendingOutsideFrame(ptr);
    return ptr->m_present[mode] & (1u << metric) ? ptr->m_metrics[mode][metric] : 0;
}

void GrDeviceSetModeMetric(HGrDevice device, unsigned mode, unsigned metric, uint32_t value) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CX);
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CY);
    // The two texture size limits cannot be set from this side; GrDeviceSetMetricById, the back
    // end's way in, accepts them.
    if (mode >= GR_MODES || metric >= GR_METRICS || metric == GR_METRIC_TEXTURE_MAX_CX ||
        metric == GR_METRIC_TEXTURE_MAX_CY)
        return;
    if (CIGrDevice* ptr = GrDeviceDeref(device))
        SetMetric(ptr, mode, metric, value, 1);
}

unsigned GrDeviceGetMode(HGrDevice device) {
    if (!device && !s_default)
        return GR_MODE_NONE; // no device yet: a question callers may ask at any time
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return GR_MODE_NONE;
    ApplyPendingOutsideFrame(ptr);
    return ptr->m_mode;
}

void GrDeviceSetMode(HGrDevice device, unsigned mode) {
    ASSERT(mode < GR_MODES);
    CIGrDevice* ptr = GrDeviceDeref(device);
    // Setting the mode that is already current does nothing, so it causes no second apply.
    if (!ptr || mode >= GR_MODES || ptr->m_mode == mode)
        return;
    ptr->m_mode = mode;
    // Each mode has its own metrics, so a switch marks everything as changed. The word is
    // replaced, not added to, since the full set covers whatever was pending.
    ptr->m_pending = GR_PENDING_ALL;
}

int GrDeviceValidate(HGrDevice device) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || RefuseInSubFrame(ptr))
        return 0;
    // With nothing pending this succeeds without asking the back end. It may be called during a
    // frame, as long as no sub-frame is open.
    if (!ptr->m_pending)
        return 1;
    return GrDeviceApplyPending(ptr);
}

// ---- drawing state -------------------------------------------------------------------------------

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t& color) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    // Opening the sub-frame first sends pending settings ahead of the clear, so the clear runs
    // under the new settings.
    GrDeviceBeginSubFrame(ptr);
    // The debug hook gets pointers to the flags and the color and may change both; the copy keeps
    // the caller's color as it was.
    uint32_t clearColor = color;
    if (ptr->m_debugObject)
        g_grHooks.debugClear(ptr->m_debugObject, &flags, &clearColor);
    if (uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_CLEAR, DdiClear::SIZE)) {
        DdiPutU32(cmd, DdiClear::FLAGS, flags);
        DdiPutU32(cmd, DdiClear::COLOR, clearColor);
    }
}

void GrDeviceSetClipPlanes(HGrDevice device, unsigned count, const float* planes) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    ASSERT(!count || planes);
    // No planes at all is a valid call: it sends a command with count 0. A count without planes is
    // refused.
    if (count && !planes)
        return;
    uint32_t applyNow = InFrameOrPending(ptr, GR_PENDING_CLIP_PLANES);
    const unsigned bytes = DdiClipPlanes::SIZE + DdiClipPlanes::PLANE_BYTES * count;
    if (uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_CLIP_PLANES, bytes)) {
        DdiPutU32(cmd, DdiClipPlanes::APPLY_NOW, applyNow);
        DdiPutU32(cmd, DdiClipPlanes::COUNT, count);
        // Four floats for each plane, packed without gaps: two planes give i from 0 to 7, at byte
        // offsets 0 to 28 from PLANES.
        for (unsigned i = 0; i < 4 * count; ++i)
            DdiPutF32(cmd, DdiClipPlanes::PLANES + 4 * i, planes[i]);
    }
}

int GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture texture) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || RefuseInSubFrame(ptr))
        return 0;
    CIGrTexture* texturePtr = GrTextureDeref(texture);
    if (!texturePtr)
        return 0;
    return SendAndFlush(ptr, DDI_CMD_COPY_BACK_BUFFER, DdiCopyBackBuffer::SIZE, GrTextureGetDdiId(texturePtr));
}

uint32_t GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const GrPoint& hotSpot) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return DDI_INVALID_ID;
    CIGrTexture* texturePtr = nullptr;
    if (texture) {
        texturePtr = GrTextureDeref(texture);
        // Refused in a sub-frame just when there is a texture, since that path applies and
        // flushes. Taking the cursor away with a null texture is allowed at any time.
        if (!texturePtr || RefuseInSubFrame(ptr))
            return DDI_INVALID_ID;
        if (ptr->m_pending)
            GrDeviceApplyPending(ptr);
        GrDeviceQueueFlush(ptr);
        // Runs after the flush and before the cursor command, so the texture is complete when the
        // back end is told to use it.
        GrTextureComplete(texturePtr);
    }
    HoldTexture(&ptr->m_cursor, texturePtr);
    const uint32_t id = texturePtr ? GrTextureGetDdiId(texturePtr) : DDI_INVALID_ID;
    if (uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_CURSOR, DdiCursor::SIZE)) {
        DdiPutU32(cmd, DdiCursor::TEXTURE, id);
        DdiPutU32(cmd, DdiCursor::HOT_X, (uint32_t)hotSpot.x);
        DdiPutU32(cmd, DdiCursor::HOT_Y, (uint32_t)hotSpot.y);
    }
    // The invalid id comes back both for a refusal and for a cursor that was taken away, so it is
    // no sign of failure when the texture was null.
    return id;
}

int GrDeviceDisableCaps(HGrDevice device, uint32_t caps) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return 0;
    return SendAndFlush(ptr, DDI_CMD_DISABLE_CAPS, DdiDisableCaps::SIZE, caps);
}

uintptr_t GrDeviceGetWindow(HGrDevice device) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || RefuseInSubFrame(ptr))
        return 0;
    if (ptr->m_pending)
        GrDeviceApplyPending(ptr);
    // The back end writes a pointer-sized handle.
    uintptr_t window = 0;
    if (uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_WINDOW_HANDLE, DdiWindowHandle::SIZE))
        DdiPutPtr(cmd, DdiWindowHandle::RESULT_PTR, &window);
    // The command holds the address of a local variable, so it must be carried out before this
    // function returns. If nothing is written, the caller gets 0.
    GrDeviceQueueFlush(ptr);
    return window;
}

void GrDevicePushHaze(HGrDevice device) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    ASSERTMSG(ptr->m_haze.Count(), "m_count");
    if (!ptr->m_haze.Count())
        return;
    // Copied out first, because adding an entry may move the array that a reference would point
    // into. Nothing is sent: the new top equals the old one, so the haze in force does not change.
    GrHaze top = ptr->m_haze.Data()[ptr->m_haze.Count() - 1];
    ArrayAdd(&ptr->m_haze, top);
}

void GrDevicePopHaze(HGrDevice device) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    ASSERTMSG(ptr->m_haze.Count(), "this->m_count");
    // With one entry left the pop is refused. With two, the count drops to 1 and the first entry
    // is sent again, height included, since the removed one may have changed either part.
    if (ptr->m_haze.Count() <= 1) {
        ASSERTMSG(ptr->m_haze.Count() > 1, "m_count");
        return;
    }
    ArrayResize(&ptr->m_haze, 0, ptr->m_haze.Count() - 1);
    const GrHaze top = ptr->m_haze.Data()[ptr->m_haze.Count() - 1];
    SendHaze(ptr, top);
    SendHazeHeight(ptr, top.heightA, top.heightB);
}

void GrDeviceSetHaze(HGrDevice device, const uint32_t& color, float nearDist, float farDist) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || !ptr->m_haze.Count())
        return;
    // Changes the top entry alone; those below keep their values and return when this one is
    // popped.
    GrHaze& top = ptr->m_haze.Data()[ptr->m_haze.Count() - 1];
    top.color = color;
    top.nearDist = nearDist;
    top.farDist = farDist;
    SendHaze(ptr, top);
}

void GrDeviceSetHazeHeight(HGrDevice device, float a, float b) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || !ptr->m_haze.Count())
        return;
    GrHaze& top = ptr->m_haze.Data()[ptr->m_haze.Count() - 1];
    top.heightA = a;
    top.heightB = b;
    SendHazeHeight(ptr, a, b);
}

int GrDeviceWindowOp(HGrDevice device, unsigned operation, uint32_t first, uint32_t second) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || RefuseInSubFrame(ptr))
        return 0;
    if (uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_WINDOW_OP, DdiWindowOp::SIZE)) {
        DdiPutU32(cmd, DdiWindowOp::OPERATION, operation);
        DdiPutU32(cmd, DdiWindowOp::FIRST, first);
        DdiPutU32(cmd, DdiWindowOp::SECOND, second);
    }
    return GrDeviceQueueFlush(ptr);
}

void GrDeviceRestore(HGrDevice device) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    // The restore call goes straight to the back end and not through the queue, so commands
    // recorded earlier are flushed first to keep their order.
    GrDeviceQueueFlush(ptr);
    uint8_t cmd[DDI_HEADER];
    DdiPutU32(cmd, 0, DDI_HEADER);
    DdiPutU32(cmd, 4, DDI_CMD_RESTORE);
    GrDdiCall(ptr->m_interfaceId, ptr->m_id, sizeof(cmd), cmd);
    // Counts up whatever the call returned. m_resetFlag is not raised, unlike in
    // GrDeviceNoteReset, so the next present is not skipped because of this.
    ++ptr->m_resetCount;
}

void GrDevicePreloadTextures(HGrDevice device, unsigned count, const HGrTexture* textures) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    TArray<uint32_t> ids;
    for (unsigned i = 0; i < count; ++i) {
        CIGrTexture* texturePtr = GrTextureDeref(textures[i]);
        // The first handle that leads nowhere ends the list, but the textures before it are still
        // marked: of five handles with a bad third, two go through.
        if (!texturePtr)
            break;
        ArrayAdd(&ids, GrTextureGetDdiId(texturePtr));
    }
    GrIdMarkResident(ptr->m_id, ids.Count(), ids.Data(), 0xFFFFFFFF, 0);
    GrDeviceQueueFlush(ptr);
}

int GrDeviceFlush(HGrDevice device) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return 0;
    // Opens a sub-frame if there is none, so pending settings are sent as well. Afterwards the
    // sub-frame is closed, but the device still counts as in a frame until EndFrame.
    GrDeviceBeginSubFrame(ptr);
    return GrDeviceEndSubFrame(ptr);
}

void GrDeviceGetFrameSmoothing(float* smoothed, float* carry) {
    *smoothed = s_smoothed;
    *carry = s_carry;
}

void GrDeviceSetFrameSmoothing(float smoothed, float carry) {
    s_smoothed = smoothed;
    s_carry = carry;
}

namespace {

// drawn: false for a frame that drew nothing, whose present command only does the
// back end's end-of-frame upkeep.
void EndFrame(HGrDevice device, bool drawn) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    // Done even for a frame that drew nothing, so its pending settings are applied and the present
    // command below has an open sub-frame to close.
    GrDeviceBeginSubFrame(ptr);
    ASSERT(ptr->InFrame());
    if (ptr->m_frameGraph) {
        const uint64_t now = ExeTimeGetFileTime();
        // The clock counts units of 100 ns: 166,667 of them make about 16.67 ms. The difference is
        // made signed before the conversion, so a clock that was set back gives a negative time
        // and not a huge one.
        const float ms = (float)(int64_t)(now - ptr->m_lastFrameTime) / 10000.0f;
        const float s = ms / 1000.0f;
        float v;
        // An average that moves an eighth of the way each frame, with the part not yet shown
        // carried on. From smoothed 0.016 and carry 0, a frame of 0.024 s moves the average to
        // 0.017, plots 0.017 and carries 0.007. Another such frame plots 0.01875, an eighth of
        // that carry being paid back.
        if (s < 0.25f) {
            s_smoothed += (s - s_smoothed) * 0.125f;
            v = s_smoothed + s_carry * 0.125f;
            s_carry += s - v;
        } else {
            // A frame of a quarter second or more is plotted in full with all of the carry.
            // s_smoothed is left alone, so one long stall does not raise the average of the frames
            // after it.
            v = s + s_carry;
            s_carry = 0;
        }
        ptr->m_lastFrameTime = now;
        const float point[2] = {ms, v * 1000.0f};
        GrPerfGraphAddPointObject(ptr->m_frameGraph, point);
    }
    // A drawn frame passes the reset flag, so the first present after a reset noted by the back
    // end is skipped. An undrawn frame always passes 1.
    if (uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_PRESENT, DdiPresent::SIZE))
        DdiPutU32(cmd, DdiPresent::SKIP, drawn ? ptr->m_resetFlag : 1);
    // Cleared before the flush below, not after it: a reset that the back end notes while it
    // carries out the present stays set for the next frame.
    ptr->m_resetFlag = 0;
    if (ptr->InSubFrame())
        GrDeviceEndSubFrame(ptr);
    // From here on the state setters raise pending bits again.
    ptr->m_inFrame = 0;

    // The other modules do their end-of-frame work after the flush, when this frame's commands
    // have been handed over.
    g_grHooks.fontEndFrame();
    g_grHooks.lightsEndFrame();
    g_grHooks.perfFrameEnd();
    g_grHooks.texModResetCost();
    g_grHooks.materialFileLoad();
    g_grHooks.textureEndFrame();
    g_grHooks.cubeEndFrame();
    g_grHooks.glyphRampAge();
}

} // namespace

void GrDeviceEndFrame(HGrDevice device) {
    EndFrame(device, true);
}

void GrDeviceEndFrameUndrawn(HGrDevice device) {
    EndFrame(device, false);
}

void GrDeviceCapture(HGrDevice device, unsigned format, const uint32_t dims[2], void* bits) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    ASSERT(bits);
    const uint32_t flags = ImgFmtClassify(format);
    ASSERT(!(flags & IMG_FMT_COMPRESSED));
    if (!bits || format >= GR_FORMATS || (flags & IMG_FMT_COMPRESSED))
        return;
    // An open sub-frame is closed so that what was drawn in it reaches the back end before the
    // capture. It is not opened again here; the next call that begins one does that.
    if (ptr->InSubFrame())
        GrDeviceEndSubFrame(ptr);
    if (uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_CAPTURE, DdiCapture::SIZE)) {
        DdiPutPtr(cmd, DdiCapture::FILL_PTR, (const void*)&GrDdiCaptureFill);
        DdiPutU32(cmd, DdiCapture::FORMAT, format);
        DdiPutU32(cmd, DdiCapture::WIDTH, dims[0]);
        DdiPutU32(cmd, DdiCapture::HEIGHT, dims[1]);
        DdiPutPtr(cmd, DdiCapture::BITS_PTR, bits);
    }
    // The command points into the caller's buffer, so it is not left in the queue past this call.
    // The flush result is dropped, so a failed capture is not reported.
    GrDeviceQueueFlush(ptr);
}

uint32_t GrDeviceGetResetCount(HGrDevice device) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    return ptr ? ptr->m_resetCount : 0;
}

unsigned GrDeviceGetDebugMode(HGrDevice device) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    return ptr ? ptr->m_debugMode : 0;
}

void GrDeviceSetDebugMode(HGrDevice device, unsigned debugMode) {
    ASSERT(debugMode < GR_DEBUGS);
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || debugMode >= GR_DEBUGS)
        return;
    // The old object goes before the hook makes the new one, so the device holds one at most. The
    // other users of m_debugObject test it for null.
    if (ptr->m_debugObject)
        g_grHooks.debugRelease(ptr->m_debugObject);
    ptr->m_debugObject = g_grHooks.debugCreate(ptr, debugMode);
    ptr->m_debugMode = debugMode;
}

void GrDeviceSetShaderConstant(HGrDevice device, unsigned id, const float value[4]) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    TArray<GrConstant>& table = ptr->m_constants;
    // The table is indexed by constant id and grows on demand. With 3 entries and id 7 it grows to
    // 8, entries 3 to 7 are zeroed and the last of them is then written, so ids that were skipped
    // read as zero.
    if (id >= table.Count()) {
        unsigned old = table.Count();
        ArrayResize(&table, id + 1, id + 1);
        MemZero(table.Data() + old, (size_t)(id + 1 - old) * sizeof(GrConstant));
    }
    // The value is kept on the device and no command is queued. The size is that of the whole
    // GrConstant, so that type must stay exactly four floats, or this would read past the caller's
    // array.
    MemCopy(table.Data()[id].value, value, sizeof(GrConstant));
}

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, int useDepthBuffer) {
    ASSERT(texture || useDepthBuffer);
    CIGrDevice* ptr = GrDeviceDeref(device);
    // A null texture takes the target away, and that is accepted only together with the depth
    // buffer.
    if (!ptr || (!texture && !useDepthBuffer))
        return;
    CIGrTexture* texturePtr = nullptr;
    if (texture) {
        texturePtr = GrTextureDeref(texture);
        if (!texturePtr || RefuseInSubFrame(ptr))
            return;
        if (ptr->m_pending)
            GrDeviceApplyPending(ptr);
    }
    // Commands recorded so far belong to the old target, so they are flushed before it is released
    // and the new one is set.
    GrDeviceQueueFlush(ptr);
    HoldTexture(&ptr->m_renderTarget, texturePtr);
    if (uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_RENDER_TARGET, DdiRenderTarget::SIZE)) {
        DdiPutU32(cmd, DdiRenderTarget::TEXTURE, texturePtr ? GrTextureGetDdiId(texturePtr) : DDI_INVALID_ID);
        DdiPutU32(cmd, DdiRenderTarget::USE_DEPTH, useDepthBuffer ? 1 : 0);
    }
    // With a texture the sub-frame stays open for drawing, and setting another texture is refused
    // until it ends. A null texture is not refused there: it closes the sub-frame at once, which
    // also flushes the command above.
    GrDeviceBeginSubFrame(ptr);
    if (!texturePtr)
        GrDeviceEndSubFrame(ptr);
}

void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    ASSERT(title);
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || !title)
        return;
    // Room for four bytes for each UTF-16 unit and the terminator: a title of 5 units gets 21
    // bytes.
    const unsigned bytes = 4 * StrLen(title) + 1;
    char* narrow = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    OsStrToNarrow(narrow, title, bytes);
    MemFree(ptr->m_title);
    ptr->m_title = narrow;
    // No command is queued here. The text waits on the device, and the bit has the next apply
    // announce it.
    ptr->m_pending |= GR_PENDING_TITLE;
}

void GrDeviceSetViewport(HGrDevice device, const GrViewport& viewport) {
    ASSERT(viewport.x0 >= 0);
    ASSERT(viewport.y0 >= 0);
    ASSERT(viewport.x1 >= viewport.x0);
    ASSERT(viewport.y1 >= viewport.y0);
    ASSERT(viewport.x1 <= 1);
    ASSERT(viewport.y1 <= 1);
    // The same conditions as the asserts, tested again so that a bad rectangle is refused when
    // asserts do not stop the program. Edges are fractions from 0 to 1; an empty rectangle passes,
    // and a NaN edge fails, as every comparison with it is false.
    const bool sound = viewport.x0 >= 0 && viewport.y0 >= 0 && viewport.x1 >= viewport.x0 &&
                       viewport.y1 >= viewport.y0 && viewport.x1 <= 1 && viewport.y1 <= 1;
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr || !sound)
        return;
    uint32_t applyNow = InFrameOrPending(ptr, GR_PENDING_VIEWPORT);
    if (uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_VIEWPORT, DdiViewport::SIZE)) {
        DdiPutF32(cmd, DdiViewport::X0, viewport.x0);
        DdiPutF32(cmd, DdiViewport::Y0, viewport.y0);
        DdiPutF32(cmd, DdiViewport::X1, viewport.x1);
        DdiPutF32(cmd, DdiViewport::Y1, viewport.y1);
        DdiPutU32(cmd, DdiViewport::APPLY_NOW, applyNow);
    }
}

int GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    CIGrDevice* devicePtr = GrDeviceDeref(device);
    ASSERT(devicePtr);
    ASSERTMSG(material, "materialPtr");
    if (!devicePtr || !material)
        return 0;
    ASSERT(!devicePtr->InSubFrame());
    if (devicePtr->InSubFrame())
        return 0;
    uint32_t shaderId = DDI_INVALID_ID;
    // The back end knows shaders by id, not materials, so a material for which the hook finds no
    // shader fails before anything is queued.
    if (!g_grHooks.materialShader(material, &shaderId))
        return 0;
    return SendAndFlush(devicePtr, DDI_CMD_VALIDATE_SHADER, DdiValidateShader::SIZE, shaderId);
}

// ---- queries without a device ----------------------------------------------------------------

namespace {

// Command 26 with the outputs the caller wants (each may be null), zeroed first.
int QueryAdapter(unsigned interfaceId, unsigned adapter, unsigned nameChars, char16_t* name, uint32_t* compatFlags,
                 uint32_t* videoMemory, uint32_t* caps) {
    if (name && nameChars)
        name[0] = 0;
    for (uint32_t* out : {compatFlags, videoMemory, caps})
        if (out)
            *out = 0;
    // Interface 0 stands for the default one, as in GrDeviceCreate.
    if (!interfaceId)
        interfaceId = GrDeviceGetDefaultInterface();
    uint8_t cmd[DdiAdapterQuery::SIZE] = {};
    DdiPutU32(cmd, 0, DdiAdapterQuery::SIZE);
    DdiPutU32(cmd, 4, DDI_CMD_ADAPTER_QUERY);
    DdiPutU32(cmd, DdiAdapterQuery::ADAPTER, adapter);
    DdiPutU32(cmd, DdiAdapterQuery::NAME_CHARS, name ? nameChars : 0);
    DdiPutPtr(cmd, DdiAdapterQuery::NAME_PTR, name);
    DdiPutPtr(cmd, DdiAdapterQuery::FLAGS_PTR, compatFlags);
    DdiPutPtr(cmd, DdiAdapterQuery::MEMORY_PTR, videoMemory);
    DdiPutPtr(cmd, DdiAdapterQuery::CAPS_PTR, caps);
    // Called directly with device id 0 and a command on the stack, since a query needs no device
    // and so has no queue. The answers are in the caller's variables when the call returns.
    if (GrDdiCall(interfaceId, 0, sizeof(cmd), cmd) == DDI_OK)
        return 1;
    // A back end that failed may have written part of the answer.
    for (uint32_t* out : {compatFlags, videoMemory, caps})
        if (out)
            *out = 0;
    return 0;
}

} // namespace

int GrDeviceQueryAdapter(unsigned interfaceId, unsigned adapter, unsigned nameChars, char16_t* name,
                         uint32_t* compatFlags, uint32_t* videoMemory) {
    // Passes the fifth output as the compatibility flags, while GrGetAdapterCaps passes it as the
    // capability flags. The signatures look alike, but the two words come from different fields of
    // the same command.
    return QueryAdapter(interfaceId, adapter, nameChars, name, compatFlags, videoMemory, nullptr);
}

int GrGetAdapterCaps(unsigned interfaceId, unsigned adapter, unsigned nameChars, char16_t* name,
                     uint32_t* capabilityFlags, uint32_t* videoMemory) {
    return QueryAdapter(interfaceId, adapter, nameChars, name, nullptr, videoMemory, capabilityFlags);
}

int GrDeviceQueryMode(unsigned interfaceId, unsigned adapter, unsigned modeIndex, uint32_t* width, uint32_t* height,
                      uint32_t* colorBits, uint32_t* refreshRate) {
    ASSERT(width);
    ASSERT(height);
    ASSERT(refreshRate);
    ASSERT(colorBits);
    // All four outputs are required here, while the adapter query lets a caller leave some out.
    if (!width || !height || !refreshRate || !colorBits)
        return 0;
    *width = *height = *colorBits = *refreshRate = 0;
    if (!interfaceId)
        interfaceId = GrDeviceGetDefaultInterface();
    uint8_t cmd[DdiModeQuery::SIZE] = {};
    DdiPutU32(cmd, 0, DdiModeQuery::SIZE);
    DdiPutU32(cmd, 4, DDI_CMD_MODE_QUERY);
    DdiPutU32(cmd, DdiModeQuery::ADAPTER, adapter);
    DdiPutU32(cmd, DdiModeQuery::MODE, modeIndex);
    DdiPutPtr(cmd, DdiModeQuery::WIDTH_PTR, width);
    DdiPutPtr(cmd, DdiModeQuery::HEIGHT_PTR, height);
    DdiPutPtr(cmd, DdiModeQuery::COLOR_BITS_PTR, colorBits);
    DdiPutPtr(cmd, DdiModeQuery::REFRESH_PTR, refreshRate);
    return GrDdiCall(interfaceId, 0, sizeof(cmd), cmd) == DDI_OK ? 1 : 0;
}

// ---- back-end notices ------------------------------------------------------------------------

void GrDeviceSetMetricById(uint32_t deviceId, unsigned mode, unsigned metric, uint32_t value, int notify) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    CIGrDevice* ptr = GrDeviceDerefId(deviceId);
    if (ptr && mode < GR_MODES && metric < GR_METRICS)
        SetMetric(ptr, mode, metric, value, notify);
}

void GrDeviceSetModeById(uint32_t deviceId, unsigned mode, int notify) {
    ASSERT(mode < GR_MODES);
    CIGrDevice* ptr = GrDeviceDerefId(deviceId);
    if (!ptr || mode >= GR_MODES)
        return;
    ptr->m_mode = mode;
    // There is no test for the same mode here, unlike in GrDeviceSetMode: a notice for the current
    // mode still marks everything as changed.
    if (notify)
        ptr->m_pending = GR_PENDING_ALL;
}

void GrDeviceNoteReset(uint32_t deviceId) {
    if (CIGrDevice* ptr = GrDeviceDerefId(deviceId)) {
        // Two resets before one present add 2 to the count but cause a single skipped present, as
        // the flag is just set to 1.
        ++ptr->m_resetCount;
        ptr->m_resetFlag = 1;
    }
}

// ---- the event layer's device ----------------------------------------------------------------

void EvtGrSetDevice(HGrDevice device) {
    ASSERT(device);
    ASSERT(!s_grDevice);
    // A second device is refused until ReleaseEventDevice has run for the first.
    if (!device || s_grDevice)
        return;
    // The duplicate is the event layer's own, so the caller remains responsible for closing the
    // handle it passed in.
    s_grDevice = (HGrDevice)HandleDuplicate(device);
    EventSetEndCallback(ReleaseEventDevice);
    // Sends pending settings now, before the first frame. A failure is reported, but the device
    // stays registered.
    if (!GrDeviceValidate(device))
        ASSERT_UNREACHABLE("Failed to validate Gr device");
}
