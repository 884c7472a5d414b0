// FrInit: the frame system's start-up and shut-down, and the per-frame passes driven
// by the application core's events: the frame time with its smoothing, the render
// pass in its fixed order, the screen size, the input mode, the relays of gamepad
// words and posted messages, and the optional screen capture while a record replays.
//
// Guarantees: the sum of the smoothed times follows the sum of the raw times (the
// carry holds the difference); nothing is laid out or drawn while the screen has no
// valid size; event records of the wrong size are logged and dropped, and a posted
// message whose byte count exceeds what follows its head never reaches a subscriber.
#include "Engine/Frame/FrLocal.h"
#include "Engine/Frame/FrameRedraw.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrRedraw.h"
#include "Engine/Gr/Img/Img.h"

namespace {

constexpr float FRAME_AVERAGE_START = 0.03f;
constexpr float FRAME_LONG = 0.25f;       // a longer frame passes unsmoothed
constexpr float FRAME_SMOOTHING = 0.125f; // share of a difference taken each frame
constexpr uint32_t CAPTURE_WIDTH = 640;
constexpr uint32_t CAPTURE_HEIGHT = 480;
constexpr unsigned CAPTURE_MODE = 1;
constexpr uint32_t DEFAULT_WIDTH = 1024;
constexpr uint32_t DEFAULT_HEIGHT = 768;
constexpr unsigned INPUT_MODE_IME = 3;

bool s_initialized;
HGrDevice s_device;
float s_smoothedElapsed;
float s_rawElapsed;
float s_average = FRAME_AVERAGE_START;
float s_carry;
bool s_sizeKnown;
float s_pendingRenderTime;
bool s_clearPending;
void** s_captureBits;
void** s_bufferBits;
uint32_t s_captureCount;
int32_t s_textScale;
int s_gamepadMode;
uint32_t s_inputMode;

// Drawing only the frames that change (FrameSetDrawOnlyChanged): what the last drawn
// frame was drawn from, and whether anything has come since that may change the next.
bool s_drawOnlyChanged;
bool s_haveDrawn;        // a frame was drawn since the setting or the last start-up
bool s_unseen;           // the last render drew nothing since nobody can see the window
bool s_changedSince;     // input, a size, a message from outside since the last drawn frame
uint32_t s_drawnList;    // the draw list's generation the last frame drew
uint32_t s_drawnStamp;   // the graphics core's change stamp after the last drawn frame
uint32_t s_drawnRepaint; // the window's repaint count then

// ---- hooks -------------------------------------------------------------------------------------

const FrameHooks s_defaultHooks = {
    FrameTimersAdvance,        // timerAdvance
    FrameLayoutPass,           // layoutPass
    FrameMouseHoverUpdate,     // hoverUpdate
    FrameContentAdvance,       // contentAdvance
    FrameCursorUpdate,         // cursorUpdate
    FrameCacheDraw,            // drawTree
    FrameCursorDraw,           // cursorDraw
    FrameScaleRecompute,       // scaleRecompute
    FrameLayoutMarkAll,        // layoutMarkAll
    FrameCursorScreenSize,     // cursorScreenSize
    FrameCursorShowHardware,   // cursorShowHardware
    FrameMouseHoverEnable,     // hoverEnable
    FrameTipClose,             // tipClose
    FrameGamepadDropFocus,     // gamepadDropFocus
    FrameGamepadShutdown,      // gamepadShutdown
    FrameCacheShutdown,        // cacheShutdown
    FrameTextShutdown,         // fontShutdown
    FrameFontSelectSet,        // fontSelectSet
    FrameFontSelectScale,      // fontSelectScale
    FrameNonclientRetitle,     // nonclientRetitle
    FrameKeyInputMode,         // keyInputMode
    FrameInputRoute,           // inputEvent
    FrameGetTextScaleFactor,   // fontScaleFactor
    FrameCacheDiscardOrder,    // drawOrderDirty
    FrameContentRectsChanged,  // contentRectsChanged
    FrameCursorIsDragFrame,    // isDragFrame
    FormCalcSize,              // formCalcSize
    FormCalcPosition,          // formCalcPosition
    FormGetDefSize,            // formGetDefSize
    FormGetMinSize,            // formGetMinSize
    FrameLayoutRulesArrange,   // layoutRulesArrange
    FrameLayoutRulesMeasure,   // layoutRulesMeasure
    FrameMouseKeyCancel,       // keyCancel
    FrameCacheDrawOrder,       // drawOrder
    FrameCacheDrawOrderNumber, // drawOrderNumber
};
FrameHooks s_hooks = s_defaultHooks;

// Events 1 and 37 have fixed sizes in the record format, so only a direct dispatch
// gives another; it is logged and dropped.
bool SizeIs(const EventDispatch* d, uint32_t bytes) {
    if (d->bytes == bytes)
        return true;
    LogMsgAnsi(LOG_ERROR, "Frame: event %u: hdr.bytes == sizeof(*data) failed (%u bytes)", d->id, d->bytes);
    return false;
}

// ---- frame time --------------------------------------------------------------------------------
void OnFrameTime(EventDispatch* d, const void* data) {
    if (!s_initialized || !SizeIs(d, sizeof(uint32_t)))
        return;
    uint32_t ms;
    MemCopy(&ms, data, sizeof(ms));
    const float raw = (float)ms / 1000.0f;
    float smoothed;
    if (raw < FRAME_LONG) {
        s_average += (raw - s_average) * FRAME_SMOOTHING;
        smoothed = s_average + s_carry * FRAME_SMOOTHING;
        s_carry += raw - smoothed;
    } else {
        smoothed = raw + s_carry;
        s_carry = 0;
    }
    s_rawElapsed = raw;
    s_smoothedElapsed = smoothed;
    if (smoothed <= 0)
        return;
    FrameReleaseIds();
    FrameMsgTick tick = {smoothed, raw};
    FrameBroadcastInternal(FRAME_MSG_TICK, &tick, nullptr);
}

// ---- render ------------------------------------------------------------------------------------

// True when this frame's picture would be the last drawn one again: nothing came from
// outside (input, a size, a message), the draw list is the same and no frame in it
// draws a 3-D view of its own, nobody draws or reads back at the render's end, no
// model, geometry, texture or device setting changed since that frame's drawing, and
// the window has not lost its pixels. Only the standard draw can be judged.
bool PictureUnchanged() {
    if (!s_drawOnlyChanged || !s_haveDrawn || s_changedSince || s_clearPending || s_captureBits)
        return false;
    if (s_hooks.drawTree != s_defaultHooks.drawTree || s_hooks.cursorDraw != s_defaultHooks.cursorDraw)
        return false;
    if (FrameHasSubscribers(FRAME_MSG_RENDERED) || FrameHasSubscribers(FRAME_MSG_FRAME_END))
        return false;
    if (OsWindowRepaintCount() != s_drawnRepaint)
        return false;
    // Last: building a stale list may itself change the stamp.
    if (!FrameCacheListSteady(&s_drawnList))
        return false;
    return GrChangeStamp() == s_drawnStamp;
}

// True when nobody can see this frame's picture: the program draws for its window only
// (drawing only changed frames), no desktop shows the window and no copy or frame file
// of it is kept (a headless run), and nothing reads this frame back (a capture, a
// listener at the render's end such as a screenshot, a draw of someone else's). The
// frame is then left undrawn as a minimised window's is; the first one seen is drawn.
bool PictureUnseen() {
    if (!s_drawOnlyChanged || s_captureBits)
        return false;
    if (s_hooks.drawTree != s_defaultHooks.drawTree || s_hooks.cursorDraw != s_defaultHooks.cursorDraw)
        return false;
    if (FrameHasSubscribers(FRAME_MSG_FRAME_END))
        return false;
    return !OsWindowPicturesSeen();
}

// The back buffer keeps what the last presented frame left; where no frame of this one
// draws (no scene under the interface, a window closed since) it would show that old
// picture. A frame drawn for the window starts from black instead. The clear is sent at
// once: a handler of message 67 may then draw into a texture of its own (a character's
// portrait), and the device takes another target only outside a batch of drawing.
void ClearPicture() {
    const uint32_t black = 0xFF000000;
    GrDeviceClear(s_device, GR_CLEAR_COLOR, black);
    GrDeviceFlush(s_device);
}

void NoteDrawn() {
    s_haveDrawn = true;
    s_changedSince = false;
    s_drawnStamp = GrChangeStamp();
    s_drawnRepaint = OsWindowRepaintCount();
}

void Capture() {
    char16_t name[MAX_PATH];
    char16_t path[MAX_PATH];
    StrPrintf(name, MAX_PATH, u"%08u.bmp", s_captureCount++);
    PathJoin(path, u"Capture", name, MAX_PATH);
    const uint32_t dims[2] = {CAPTURE_WIDTH, CAPTURE_HEIGHT};
    // A back end that cannot read back leaves black, not an older frame or stale memory.
    MemZero(s_captureBits[0], CAPTURE_WIDTH * CAPTURE_HEIGHT * sizeof(uint32_t));
    GrDeviceCapture(s_device, GR_FORMAT_ARGB8888, dims, s_captureBits[0]);
    ASSERTMSG(s_bufferBits, "s_bufferBits");
    if (!s_bufferBits)
        return;
    const ImgDims size = {CAPTURE_WIDTH, CAPTURE_HEIGHT};
    GrImageBlt(s_bufferBits, nullptr, GR_FORMAT_RGB888, s_captureBits, nullptr, GR_FORMAT_ARGB8888, size, 1, 0);
    if (!GrImageSaveFile(path, s_bufferBits, nullptr, GR_FORMAT_RGB888, size, 1)) {
        char16_t shown[OS_PATH_SHOWN_CHARS];
        LogMsg(LOG_ERROR, u"Frame: the capture %s could not be written",
               OsPathForMessage(path, shown, OS_PATH_SHOWN_CHARS));
    }
}

void OnRender(EventDispatch* d, const void*) {
    if (!s_initialized)
        return;
    if (!d->out) {
        LogMsgAnsi(LOG_ERROR, "Frame: event %u: param failed (no render parameter)", d->id);
        return;
    }
    if (s_smoothedElapsed <= 0)
        return;
    FrameMsgUpdate update = {s_smoothedElapsed, s_rawElapsed, d->out};
    FrameBroadcastInternal(FRAME_MSG_UPDATE, &update, nullptr);
    s_hooks.timerAdvance(s_rawElapsed);
    if (!s_sizeKnown) {
        s_pendingRenderTime += s_smoothedElapsed;
        return;
    }
    float renderElapsed = s_smoothedElapsed;
    if (s_pendingRenderTime != 0) {
        renderElapsed = s_pendingRenderTime;
        s_pendingRenderTime = 0;
    }
    ASSERTMSG(renderElapsed >= 0, "renderElapsed >= 0");
    if (renderElapsed > 1)
        renderElapsed = 1;
    s_hooks.layoutPass();
    s_hooks.hoverUpdate();
    // The device takes a cursor only before the frame's first drawing command, which a
    // handler of message 42 may already send.
    s_hooks.cursorUpdate();
    GrDeviceValidate(s_device);
    const bool unseen = PictureUnseen();
    s_unseen = unseen;
    // Handlers of message 67 may draw: a frame they draw in starts cleared now.
    bool cleared = false;
    if (s_drawOnlyChanged && !unseen && FrameHasSubscribers(FRAME_MSG_RENDERED)) {
        ClearPicture();
        cleared = true;
    }
    FrameMsgRendered rendered = {renderElapsed};
    FrameBroadcastInternal(FRAME_MSG_RENDERED, &rendered, nullptr);
    s_hooks.contentAdvance(renderElapsed);
    if (unseen) {
        s_haveDrawn = false;
        GrDeviceEndFrameUndrawn(s_device);
        return;
    }
    if (PictureUnchanged()) {
        GrDeviceEndFrameUndrawn(s_device);
        return;
    }
    if (s_drawOnlyChanged && !cleared)
        ClearPicture();
    if (s_clearPending) {
        GrDeviceClear(s_device, GR_CLEAR_DEPTH, 0);
        s_clearPending = false;
    }
    s_hooks.drawTree(renderElapsed);
    s_hooks.cursorDraw();
    if (s_captureBits)
        Capture();
    FrameBroadcastInternal(FRAME_MSG_FRAME_END, nullptr, nullptr);
    GrDeviceEndFrame(s_device);
    NoteDrawn();
}

// ---- screen size -------------------------------------------------------------------------------
void OnSize(EventDispatch* d, const void* data) {
    if (!s_initialized || !SizeIs(d, sizeof(EventOsSize)))
        return;
    s_changedSince = true;
    EventOsSize size;
    MemCopy(&size, data, sizeof(size));
    // Both dimensions of one sign and neither 0; a ratio of integers would call a
    // portrait window invalid.
    const bool valid = size.width && size.height && (float)size.width / (float)size.height > 0;
    if (!s_sizeKnown || valid) {
        s_sizeKnown = valid;
        if (valid) {
            s_hooks.scaleRecompute((uint32_t)size.width, (uint32_t)size.height);
            s_hooks.layoutMarkAll();
            s_hooks.cursorScreenSize((uint32_t)size.width, (uint32_t)size.height);
            s_clearPending = true;
        }
    } else {
        // A known size became invalid (the window was minimised).
        s_pendingRenderTime = 0;
        s_sizeKnown = false;
    }
}

// ---- input mode --------------------------------------------------------------------------------
void OnInputMode(EventDispatch* d, const void* data) {
    if (!s_initialized || !SizeIs(d, sizeof(EventImeValue)))
        return;
    s_changedSince = true;
    EventImeValue event;
    MemCopy(&event, data, sizeof(event));
    const uint32_t value = (uint32_t)event.x;
    const uint32_t mode = event.flags;
    if (mode == INPUT_MODE_IME && value == 0 &&
        GrDeviceGetModeMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE) == 0) {
        GrDeviceSetModeMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE, 1);
        GrDeviceSetModeMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 0);
    }
    const uint32_t old = s_inputMode;
    s_hooks.keyInputMode(data);
    s_inputMode = mode;
    if (old != mode) {
        FrameMsgInputMode change = {old, mode};
        FrameBroadcastInternal(FRAME_MSG_INPUT_MODE, &change, nullptr);
    }
}

// ---- relays --------------------------------------------------------------------------------------
void OnGamepadWord(EventDispatch* d, const void* data) {
    if (!s_initialized || !SizeIs(d, sizeof(uint32_t)))
        return;
    s_changedSince = true;
    uint32_t word;
    MemCopy(&word, data, sizeof(word));
    const uint32_t msgId = d->id == EVENT_PAD_CONNECTED ? FRAME_MSG_GAMEPAD_EVENT_A : FRAME_MSG_GAMEPAD_EVENT_B;
    FrameBroadcastInternal(msgId, (const void*)(uintptr_t)word, nullptr);
}

// The head's byte count comes from whoever posted the message: it must fit in what
// follows the head, or subscribers would read past the event.
void OnPosted(EventDispatch* d, const void* data) {
    if (!s_initialized)
        return;
    s_changedSince = true;
    if (d->bytes < sizeof(EventPostMsg)) {
        LogMsgAnsi(LOG_ERROR, "Frame: posted message of %u bytes is shorter than its head", d->bytes);
        return;
    }
    EventPostMsg head;
    const void* payload = EventPostRead(data, &head);
    if (head.bytes > d->bytes - sizeof(EventPostMsg)) {
        LogMsgAnsi(LOG_ERROR, "Frame: posted message %u claims %u bytes, %u follow its head", head.messageId,
                   head.bytes, (unsigned)(d->bytes - sizeof(EventPostMsg)));
        return;
    }
    FrameMsgServer server = {head.messageId, head.target, head.bytes, payload};
    FrameBroadcastInternal(FRAME_MSG_SERVER, &server, nullptr);
}

// Input the key, mouse and gamepad parts route; mouse events leave gamepad mode and
// gamepad events enter it first.
void OnInput(EventDispatch* d, const void* data) {
    if (!s_initialized)
        return;
    s_changedSince = true;
    if (d->id >= EVENT_MOUSE_LOOK_MOVE && d->id <= EVENT_MOUSE_WHEEL)
        FrameSetGamepadMode(0);
    else if (d->id >= EVENT_PAD_AXES && d->id <= EVENT_PAD_BUTTON_UP)
        FrameSetGamepadMode(1);
    s_hooks.inputEvent(d->id, d->bytes, data);
}

struct HandlerEntry {
    unsigned id;
    EventHandler handler;
};
const HandlerEntry s_handlers[] = {
    {1, OnFrameTime},    {2, OnRender}, {3, OnInput},      {5, OnInput},   {16, OnInput}, {15, OnInput},
    {17, OnInput},       {18, OnInput}, {19, OnInputMode}, {20, OnInput},  {21, OnInput}, {22, OnInput},
    {23, OnInput},       {25, OnInput}, {26, OnInput},     {29, OnInput},  {30, OnInput}, {31, OnInput},
    {28, OnInput},       {32, OnInput}, {33, OnInput},     {35, OnPosted}, {37, OnSize},  {10, OnGamepadWord},
    {11, OnGamepadWord}, {12, OnInput}, {13, OnInput},     {14, OnInput},
};

// The UI scale from the screen size the event layer knows, or from 1024 x 768 while
// it knows none; true when it knew one.
bool RecomputeScale() {
    EventOsSize size;
    EventOsGetClientSize(&size);
    if (size.width && size.height) {
        s_hooks.scaleRecompute((uint32_t)size.width, (uint32_t)size.height);
        return true;
    }
    s_hooks.scaleRecompute(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    return false;
}

void FreeCapture() {
    if (s_captureBits) {
        ASSERTMSG(s_bufferBits, "s_bufferBits");
        GrImageFree(s_captureBits);
        GrImageFree(s_bufferBits);
    }
    s_captureBits = nullptr;
    s_bufferBits = nullptr;
}

} // namespace

// ---- hooks ---------------------------------------------------------------------------------------

HGrDevice FrameGetDevice() {
    return s_initialized ? s_device : nullptr;
}

FrameHooks* FrameGetHooks() {
    return &s_hooks;
}

void FrameResetHooks() {
    s_hooks = s_defaultHooks;
}

// ---- start-up and shut-down ------------------------------------------------------------------------

void FrameTestResetElapsed() {
    s_smoothedElapsed = 0;
    s_rawElapsed = 0;
    s_average = FRAME_AVERAGE_START;
    s_carry = 0;
}

void FrameInit(HGrDevice device) {
    ASSERTMSG(!s_initialized, "!s_initialized");
    ASSERTMSG(device, "device");
    if (s_initialized || !device)
        return;
    s_device = device;
    s_smoothedElapsed = 0;
    s_rawElapsed = 0;
    s_average = FRAME_AVERAGE_START;
    s_carry = 0;
    s_pendingRenderTime = 0;
    s_clearPending = false;
    s_captureCount = 0;
    s_gamepadMode = 0;
    s_inputMode = 0;
    s_haveDrawn = false;
    s_unseen = false;

    // A replay with a "Capture" directory writes every rendered frame there.
    if (EventContextIsPlayback()) {
        s_hooks.cursorShowHardware(0);
        TArray<PathFindEntry> found;
        PathFindFiles(&found, u"Capture", PATH_FIND_DIRS);
        if (found.Count()) {
            GrDeviceSetModeMetric(device, CAPTURE_MODE, GR_METRIC_WIDTH, CAPTURE_WIDTH);
            GrDeviceSetModeMetric(device, CAPTURE_MODE, GR_METRIC_HEIGHT, CAPTURE_HEIGHT);
            GrDeviceSetMode(device, CAPTURE_MODE);
            ASSERTMSG(!s_captureBits, "!s_captureBits");
            ASSERTMSG(!s_bufferBits, "!s_bufferBits");
            FreeCapture();
            const ImgDims dims = {CAPTURE_WIDTH, CAPTURE_HEIGHT};
            s_captureBits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
            s_bufferBits = GrImageAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
        }
    }
    EvtGrSetDevice(device);
    for (const HandlerEntry& entry : s_handlers)
        EventRegisterHandler(entry.id, entry.handler, 0);

    s_sizeKnown = RecomputeScale();
    FrameCreateRoot();
    s_initialized = true;
}

void FrameShutdown() {
    if (!s_initialized)
        return;
    if (Frame* root = FrameGetRoot())
        FrameDestroyInternal(root);
    FreeCapture();
    FrameKeyShutdown();
    FrameMouseShutdown();
    s_hooks.gamepadShutdown();
    s_hooks.cacheShutdown();
    s_hooks.fontShutdown();
    DlgMsgReleaseImageList(); // the message dialogs' list lives as long as the user interface
    // No frame is left to hold an id: the next start-up's root is id 1 again.
    FrameReleaseIds();
    s_device = nullptr;
    s_initialized = false;
}

// ---- settings ----------------------------------------------------------------------------------------

void FrameSetGamepadMode(int on) {
    on = on ? 1 : 0;
    if (on == s_gamepadMode)
        return;
    s_gamepadMode = on;
    if (on) {
        s_hooks.cursorShowHardware(0);
        s_hooks.hoverEnable(0);
        s_hooks.tipClose();
    } else {
        s_hooks.cursorShowHardware(1);
        s_hooks.gamepadDropFocus();
        s_hooks.hoverEnable(1);
    }
}

void FrameSetLanguage(uint32_t fontSet, uint32_t flags) {
    if (!(flags & 1)) {
        s_hooks.fontSelectSet(fontSet);
        RecomputeScale();
        s_hooks.layoutMarkAll();
    }
    s_hooks.nonclientRetitle();
    FrameMsgLanguage language = {fontSet, (flags >> 1) & 1};
    FrameBroadcastInternal(FRAME_MSG_LANGUAGE, &language, nullptr);
}

void FrameSetTextScale(int32_t scale) {
    s_textScale = scale;
    s_hooks.fontSelectScale(scale);
    RecomputeScale();
    s_hooks.layoutMarkAll();
}

int32_t FrameGetTextScale() {
    return s_textScale;
}

void FrameSetDrawOnlyChanged(bool on) {
    s_drawOnlyChanged = on;
    s_haveDrawn = false;
    s_unseen = false;
}

bool FrameIsUnseen() {
    return s_initialized && s_unseen;
}

bool FrameGamepadModeIsOn() {
    return s_gamepadMode != 0;
}

bool FrameIsAutoTextScale() {
    return false;
}
