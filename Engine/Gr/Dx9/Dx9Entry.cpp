// Dx9Entry: the back end's entry and its record dispatcher.
//
// The entry binds the first thread that calls it (any other is reported and still
// served), runs each buffer in single precision, walks the records in order and
// answers the last record's result with "lost" and "must restore" counted as done.
// The walk never reads past the buffer: a record whose size cannot be right (below
// its header or its fields, or beyond the bytes left) is not executed, answers 9
// with a report and ends the buffer, while the records before it keep their effect.
#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrLocal.h"

#include <cstring>
#include <vector>

namespace {

std::vector<DxContext*> s_contexts;
uint32_t s_threadId;
DdiCallback s_callbacks[DDI_CALLBACKS];
DxCmdHandler s_handlers[DDI_CMD_TYPES];
DxFreeHandler s_freeHandlers[DDI_IDS];

void CopyCallbacks(DdiCallback* table, const void* address) {
    memcpy(table, address, sizeof(DdiCallback) * DDI_CALLBACKS);
}
DxCallbackReader s_callbackReader = CopyCallbacks;

// The bytes a record of each type must have for the fields its type carries; types
// without fields (and unknown ones) need only their header.
constexpr unsigned kMinimumSize[DDI_CMD_TYPES] = {
    DdiClear::SIZE,
    DdiClipPlanes::SIZE,
    DDI_HEADER,
    DdiCopyBackBuffer::SIZE,
    DdiCursor::SIZE,
    DDI_HEADER,
    DdiDisableCaps::SIZE,
    DdiDriverInfo::SIZE,
    DdiWindowHandle::SIZE,
    DdiHaze::SIZE,
    DdiHazeHeight::SIZE,
    DdiWindowOp::SIZE,
    DdiCreateContext::SIZE,
    DDI_HEADER,
    DdiPerfOverlay::SIZE,
    DdiPresent::SIZE,
    DdiCapture::SIZE,
    DdiApplyChanges::SIZE,
    DdiRenderTarget::SIZE,
    DDI_HEADER,
    DdiViewport::SIZE,
    DdiDrawBatch::SIZE,
    DdiSecondKey::SIZE,
    DdiDraw::SIZE,
    DdiDraw::SIZE,
    DdiState::SIZE,
    DdiAdapterQuery::SIZE,
    DdiModeQuery::SIZE,
    DdiFree::SIZE,
    DdiLight::SIZE,
    DdiPerfValues::SIZE,
    DDI_HEADER,
    DdiValidateShader::SIZE,
    DdiResidency::SIZE,
    DdiTextureUpdate::SIZE,
};
static_assert(kMinimumSize[DDI_CMD_VIEWPORT] == DdiViewport::SIZE && kMinimumSize[DDI_CMD_LIGHT] == DdiLight::SIZE &&
              kMinimumSize[DDI_CMD_TEXTURE_UPDATE] == DdiTextureUpdate::SIZE);

constexpr unsigned MinimumSize(uint32_t type) {
    return type < DDI_CMD_TYPES ? kMinimumSize[type] : DDI_HEADER;
}

// The bytes a record needs once its count word is known (clip planes, residency).
uint64_t NeededSize(uint32_t type, const uint8_t* record) {
    if (type == DDI_CMD_CLIP_PLANES)
        return DdiClipPlanes::SIZE + (uint64_t)DdiGetU32(record, DdiClipPlanes::COUNT) * DdiClipPlanes::PLANE_BYTES;
    if (type == DDI_CMD_RESIDENCY)
        return DdiResidency::SIZE + (uint64_t)DdiGetU32(record, DdiResidency::COUNT) * 4;
    return MinimumSize(type);
}

// Removes trailing empty entries; an empty table frees the thread binding.
void TrimTable() {
    while (!s_contexts.empty() && !s_contexts.back())
        s_contexts.pop_back();
    if (s_contexts.empty())
        s_threadId = 0;
}

// The table is grown at every entry call, but a destroy or an adapter query earlier
// in the same buffer may have shed the entry since.
void GrowTable(uint32_t contextIndex) {
    if (s_contexts.size() <= contextIndex)
        s_contexts.resize((size_t)contextIndex + 1, nullptr);
}

DxContext* TakeContext(uint32_t contextIndex) {
    if (contextIndex >= s_contexts.size())
        return nullptr;
    DxContext* context = s_contexts[contextIndex];
    s_contexts[contextIndex] = nullptr;
    return context;
}

uint32_t Run(uint32_t type, DxContext* context, const uint8_t* record) {
    DxCmdHandler handler = s_handlers[type];
    return handler ? handler(context, record) : DDI_UNKNOWN;
}

// Commands that act on a context answer "no device" without one; the core sends
// them only to devices it created, so a missing context is reported.
bool HaveContext(const DxContext* context) {
    ASSERTMSG(context, "context");
    return context != nullptr;
}

void Free(DxContext* context, uint32_t kind, uint32_t id) {
    if (DxFreeHandler handler = s_freeHandlers[kind])
        handler(context, id);
}

void StoreLight(DxContext* context, const uint8_t* record) {
    uint32_t slot = DdiGetU32(record, DdiLight::SLOT);
    ASSERTMSG(slot < DX_LIGHT_SLOTS, "slot < DX_LIGHT_SLOTS");
    if (slot >= DX_LIGHT_SLOTS)
        return;
    float v[DdiLight::VALUE_COUNT];
    for (unsigned i = 0; i < DdiLight::VALUE_COUNT; ++i)
        v[i] = DdiGetF32(record, DdiLight::VALUES + 4 * i);
    DxLight& light = context->lights[slot];
    light.kind = DdiGetU32(record, DdiLight::KIND);
    light.position[0] = v[6];
    light.position[1] = v[7];
    light.position[2] = v[8];
    // The record carries blue, green, red; the draw code wants red, green, blue.
    const float color[4] = {v[2], v[1], v[0], 0.0f};
    const float secondary[4] = {v[5], v[4], v[3], 0.0f};
    memcpy(light.color, color, sizeof(color));
    memcpy(light.secondary, secondary, sizeof(secondary));
    light.invFar = 32.0f / v[10];
    light.range = v[10] > 1e19f ? 1e19f : v[10];
}

uint32_t Create(uint32_t contextIndex, const uint8_t* record) {
    const void* table = DdiGetPtr(record, DdiCreateContext::TABLE_PTR);
    ASSERTMSG(table, "callback table");
    if (!table)
        return DDI_UNKNOWN;
    s_callbackReader(s_callbacks, table);
    // A context already at this index is one the core forgot to destroy: it goes
    // first, so the new one does not leak it.
    if (DxContext* old = TakeContext(contextIndex)) {
        ASSERTMSG(false, "!context");
        Run(DDI_CMD_DESTROY_CONTEXT, old, record);
        delete old;
    }
    DxContext* context = new DxContext;
    context->ddiIndex = contextIndex;
    GrowTable(contextIndex);
    s_contexts[contextIndex] = context;
    uint32_t result = Run(DDI_CMD_CREATE_CONTEXT, context, record);
    // The core forgets a device whose creation failed and never destroys it, so its
    // context cannot stay behind (nor keep the thread bound).
    if (result != DDI_OK) {
        delete TakeContext(contextIndex);
        TrimTable();
    }
    return result;
}

} // namespace

// ---- handler tables ------------------------------------------------------------------------

DxCmdHandler Dx9SetCmdHandler(uint32_t type, DxCmdHandler handler) {
    ASSERT(type < DDI_CMD_TYPES);
    if (type >= DDI_CMD_TYPES)
        return nullptr;
    DxCmdHandler previous = s_handlers[type];
    s_handlers[type] = handler;
    return previous;
}

DxFreeHandler Dx9SetFreeHandler(uint32_t kind, DxFreeHandler handler) {
    ASSERT(kind < DDI_IDS);
    if (kind >= DDI_IDS)
        return nullptr;
    DxFreeHandler previous = s_freeHandlers[kind];
    s_freeHandlers[kind] = handler;
    return previous;
}

void Dx9SetCallbackReader(DxCallbackReader reader) {
    s_callbackReader = reader ? reader : CopyCallbacks;
}

void Dx9ClearHandlers() {
    memset(s_handlers, 0, sizeof(s_handlers));
    memset(s_freeHandlers, 0, sizeof(s_freeHandlers));
    s_callbackReader = CopyCallbacks;
}

// ---- dispatch ------------------------------------------------------------------------------

uint32_t Dx9DdiDispatch(uint32_t contextIndex, DxContext* context, const uint8_t* record, uint32_t byteCount,
                        uint32_t* consumed) {
    *consumed = byteCount;
    if (byteCount < DDI_HEADER) {
        ASSERTMSG(false, "record header within the buffer");
        return DDI_UNKNOWN;
    }
    const uint32_t size = DdiGetU32(record, 0);
    const uint32_t type = DdiGetU32(record, 4);
    if (size > byteCount) {
        ASSERTMSG(false, "record within the buffer");
        return DDI_UNKNOWN;
    }
    if (size < MinimumSize(type) || size < NeededSize(type, record)) {
        ASSERTMSG(false, "record size covers its fields");
        return DDI_UNKNOWN;
    }
    *consumed = size;

    switch (type) {
        case DDI_CMD_CLEAR:
        case DDI_CMD_CLIP_PLANES:
        case DDI_CMD_DESTROY_WINDOW:
        case DDI_CMD_COPY_BACK_BUFFER:
        case DDI_CMD_CURSOR:
        case DDI_CMD_DISABLE_CAPS:
        case DDI_CMD_DRIVER_INFO:
        case DDI_CMD_WINDOW_HANDLE:
        case DDI_CMD_HAZE:
        case DDI_CMD_HAZE_HEIGHT:
        case DDI_CMD_WINDOW_OP:
        case DDI_CMD_RESTORE:
        case DDI_CMD_PERF_OVERLAY:
        case DDI_CMD_PRESENT:
        case DDI_CMD_CAPTURE:
        case DDI_CMD_APPLY_CHANGES:
        case DDI_CMD_RENDER_TARGET:
        case DDI_CMD_VIEWPORT:
        case DDI_CMD_PERF_VALUES:
            if (!HaveContext(context))
                return DDI_NO_DEVICE;
            return Run(type, context, record);

        case DDI_CMD_DESTROY_CONTEXT:
            if (HaveContext(context)) {
                Run(type, context, record);
                delete TakeContext(contextIndex);
            }
            TrimTable();
            return context ? DDI_OK : DDI_NO_DEVICE;

        case DDI_CMD_CREATE_CONTEXT:
            return Create(contextIndex, record);

        case DDI_CMD_DRAW_BATCH: {
            const uint32_t length = DdiGetU32(record, DdiDrawBatch::LENGTH);
            if (length < DdiDrawBatch::SIZE || length < size || length > byteCount) {
                *consumed = byteCount;
                ASSERTMSG(false, "batch length within the buffer");
                return DDI_UNKNOWN;
            }
            *consumed = length;
            if (!HaveContext(context))
                return DDI_NO_DEVICE;
            if (context->inScene && (context->devLost || context->needsRestore))
                return DDI_OK;
            return Run(type, context, record);
        }

        case DDI_ITEM_SECOND_KEY:
        case DDI_ITEM_DRAW_DYNASET:
        case DDI_ITEM_DRAW_GEOSET:
            LogMsgAnsi(LOG_ERROR, "Encountered draw command outside of draw batch");
            return DDI_OK;

        case DDI_CMD_ADAPTER_QUERY: {
            uint32_t result = Run(type, context, record);
            TrimTable();
            return result;
        }

        case DDI_CMD_MODE_QUERY:
            return Run(type, context, record);

        case DDI_CMD_FREE: {
            if (!HaveContext(context))
                return DDI_NO_DEVICE;
            const uint32_t kind = DdiGetU32(record, DdiFree::KIND);
            switch (kind) {
                case DDI_KIND_GEOSET:
                case DDI_KIND_PERF_GRAPH:
                case DDI_KIND_SHADER:
                case DDI_KIND_TEXTURE:
                    Free(context, kind, DdiGetU32(record, DdiFree::ID));
                    break;
                default:
                    ASSERT_UNREACHABLE("No valid case for switch variable 'cmd.type'");
                    break;
            }
            return DDI_OK;
        }

        case DDI_CMD_LIGHT:
            if (!HaveContext(context))
                return DDI_NO_DEVICE;
            StoreLight(context, record);
            return DDI_OK;

        case DDI_CMD_VALIDATE_SHADER:
            if (!context || !context->device)
                return DDI_NO_DEVICE;
            if (context->devLost)
                return DDI_DEVICE_LOST;
            return Run(type, context, record);

        case DDI_CMD_RESIDENCY:
            if (context && context->device && !context->devLost)
                Run(type, context, record);
            return DDI_OK;

        case DDI_CMD_TEXTURE_UPDATE:
            if (!HaveContext(context))
                return DDI_NO_DEVICE;
            if (context->devLost)
                Free(context, DDI_KIND_TEXTURE, DdiGetU32(record, DdiTextureUpdate::TEXTURE));
            else
                Run(type, context, record);
            return DDI_OK;

        default: // 19, 25 outside a batch, 31 and anything unknown
            return DDI_UNKNOWN;
    }
}

// ---- the entry -----------------------------------------------------------------------------

uint32_t Dx9DdiExecute(uint32_t contextIndex, uint32_t byteCount, const void* buffer) {
    // Device ids are small; an index far beyond them (DDI_INVALID_ID, say) would only
    // make the table grow without use.
    if (contextIndex >= DX_MAX_CONTEXTS) {
        ASSERTMSG(false, "contextIndex < DX_MAX_CONTEXTS");
        return DDI_UNKNOWN;
    }
    const uint32_t threadId = ExeThreadCurrentSystemId();
    if (!s_threadId)
        s_threadId = threadId;
    ASSERTMSG(s_threadId == threadId, "s_threadId == threadId");

    GrowTable(contextIndex);

    const uint32_t precision = OsSetFpuPrecision(OS_FPU_PRECISION_24);
    uint32_t result = DDI_OK;
    const uint8_t* record = (const uint8_t*)buffer;
    uint32_t left = buffer ? byteCount : 0;
    while (left) {
        // Re-read every time: commands 5 and 12 change the table under the walk.
        DxContext* context = contextIndex < s_contexts.size() ? s_contexts[contextIndex] : nullptr;
        uint32_t consumed = 0;
        result = Dx9DdiDispatch(contextIndex, context, record, left, &consumed);
        if (result == DDI_DEVICE_LOST || result == DDI_NEEDS_RESTORE)
            result = DDI_OK;
        if (left <= consumed)
            break;
        record += consumed;
        left -= consumed;
    }
    OsSetFpuPrecision(precision);
    return result;
}

// ---- inspection ----------------------------------------------------------------------------

DxContext* Dx9GetContext(uint32_t contextIndex) {
    return contextIndex < s_contexts.size() ? s_contexts[contextIndex] : nullptr;
}

uint32_t Dx9GetContextTableSize() {
    return (uint32_t)s_contexts.size();
}

uint32_t Dx9GetBoundThread() {
    return s_threadId;
}

const DdiCallback* Dx9GetCallbacks() {
    return s_callbacks;
}

void Dx9DropContexts() {
    // A context the core never destroyed still owns its buffers and vertex declarations,
    // which only its destruction frees: without this they outlive it unreachable.
    for (DxContext* context : s_contexts) {
        if (!context)
            continue;
        context->drawInBatch = 0;
        DxBufferDestroyAll(context);
        DxDeclCacheDestroy(context);
        delete context;
    }
    s_contexts.clear();
    s_contexts.shrink_to_fit();
    s_threadId = 0;
}

// ---- start-up ------------------------------------------------------------------------------

void Dx9Startup() {
    GrDdiSetEntry(DDI_INTERFACE_DX9, Dx9DdiExecute);
    DxEnumRegister();
    DxDeviceRegister();
    DxBufferRegister();
    IDxTexRegister();
    DxTargetRegister();
    DxDrawRegister();
    DxStateRegister();
    DxShaderRegister();
    DxPerfHudRegister();
}

void Dx9Shutdown() {
    if (GrDdiGetEntry(DDI_INTERFACE_DX9) == Dx9DdiExecute)
        GrDdiSetEntry(DDI_INTERFACE_DX9, nullptr);
    Dx9DropContexts();
    // The libraries go at exit even when contexts were left behind.
    DxBindUnload();
}
