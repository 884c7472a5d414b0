// FrCache: the render cache of the frame tree.
//
// Two results are kept between renders. The draw order is the visible frames, each
// with a number: frames of one number never overlap in depth, and every frame of
// number n is drawn before any of n + 1 (the main tree, then the popups in the order
// they were activated, then the overlays by depth). The draw list is the commands that
// draw the order: viewport changes, batches of models and the calls of frames that
// draw a 3-D view of their own. A change of the tree or of visibility drops the order;
// a change of any content drops the list, and with it the cache counts of its models,
// before any of those models is closed.
//
// Guarantees: the draw never touches a freed command, model or frame. A frame's
// viewport handler may change the tree or content while the draw runs; when that drops
// the list, the draw stops after that command and the next render draws the list
// built anew.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>
#include <vector>

namespace {

enum : uint32_t {
    CMD_DRAW = 0,   // models a .. a + b - 1 of the model list
    CMD_VIEW = 1,   // message 49 to frame a
    CMD_CLIENT = 2, // the viewport to frame a's client rectangle
    CMD_FRAME = 3,  // the viewport to frame a's frame rectangle
};

struct DrawCommand {
    uint32_t kind;
    uint32_t a;
    uint32_t b;
};
static_assert(sizeof(DrawCommand) == 12);

// A frame's three passes: the layers drawn, and in which of its rectangles.
struct Pass {
    uint32_t firstLayer, lastLayer;
    bool client;
};
constexpr Pass PASSES[] = {{0, 3, false}, {4, 8, true}, {9, 9, false}};

unsigned s_cacheCount; // frames alive
int s_drawAll;         // below 0 (the interface hidden): only frames without FRAME_STATE_DRAWN draw their own content
TArray<Frame*> s_order;
bool s_orderValid;
uint32_t s_highest; // the highest number of the walk so far

bool s_listValid;
uint32_t s_listGeneration;      // goes up each time the list is dropped
std::vector<HGrModel> s_models; // one cache count each while the list is valid
std::vector<DrawCommand> s_commands;
std::vector<uint32_t> s_commandFrames; // the ids commands name by index
std::vector<std::vector<HGrModel>> s_slots;
bool s_drawing; // the draw list is running

bool Visible(const Frame* frame) {
    for (; frame; frame = frame->relation.GetParent())
        if (frame->state.Test(FRAME_STATE_HIDDEN_MASK))
            return false;
    return true;
}

// ---- the draw order -----------------------------------------------------------------------------

void Walk(Frame* frame, uint32_t number) {
    if (frame->state.Test(FRAME_STATE_HIDDEN_MASK))
        return;
    frame->cache.m_number = number;
    // Every frame is born part of the interface (the flag set); the world's views and the
    // backgrounds under them clear it. Hiding the interface keeps only those.
    if (s_drawAll >= 0 || !frame->state.Test(FRAME_STATE_DRAWN))
        ArrayAdd(&s_order, frame);
    s_highest = std::max(s_highest, number);
    bool first = true;
    uint32_t previousNumber = 0;
    int32_t previousDepth = 0;
    for (Frame* child = FrameRelationGet(frame, FRAME_REL_FIRST_DEPTH, nullptr); child;
         child = FrameRelationGet(frame, FRAME_REL_NEXT_DEPTH, child)) {
        if (child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            continue;
        const int32_t depth = child->relation.m_depth;
        const uint32_t childNumber = first ? number + 1 : depth == previousDepth ? previousNumber : s_highest + 1;
        Walk(child, childNumber);
        first = false;
        previousNumber = childNumber;
        previousDepth = depth;
    }
}

void BuildOrder() {
    ArraySetCount(&s_order, 0);
    s_highest = 0;
    TArray<Frame*> popups, overlays;
    FrameCollectPopups(&popups);
    FrameCollectOverlays(&overlays);
    Frame* root = FrameGetRoot();
    if (!root)
        return;
    Walk(root, 0);
    for (unsigned i = 0; i < popups.Count(); ++i)
        if (Visible(popups.Data()[i]))
            Walk(popups.Data()[i], s_highest + 1);
    std::stable_sort(overlays.Data(), overlays.Data() + overlays.Count(),
                     [](const Frame* a, const Frame* b) { return a->relation.m_depth < b->relation.m_depth; });
    for (unsigned i = 0; i < overlays.Count(); ++i)
        if (Visible(overlays.Data()[i]))
            Walk(overlays.Data()[i], s_highest + 1);
    // Equal numbers keep the walk's order, so hit tests and drawing never depend on the sort.
    std::stable_sort(s_order.Data(), s_order.Data() + s_order.Count(),
                     [](const Frame* a, const Frame* b) { return a->cache.m_number < b->cache.m_number; });
    s_orderValid = true;
}

void EnsureOrder() {
    if (!s_orderValid)
        BuildOrder();
}

// ---- the draw list ------------------------------------------------------------------------------

bool SameRect(const FrameRect& a, const FrameRect& b) {
    return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}

FrameRect ClipToScreen(const FrameRect& r) {
    const FrameVec2 screen = FrameGetScreenDims();
    return FrameRect{std::max(r.left, 0.0f), std::max(r.bottom, 0.0f), std::min(r.right, screen.x),
                     std::min(r.top, screen.y)};
}

bool RectVisible(const FrameRect& r) {
    const FrameRect c = ClipToScreen(r);
    return c.left < c.right && c.bottom < c.top;
}

uint32_t CommandFrame(const Frame* frame) {
    s_commandFrames.push_back(frame->msg.m_id);
    return (uint32_t)s_commandFrames.size() - 1;
}

// Every non-empty slot becomes one batch, in slot order.
void Flush() {
    for (std::vector<HGrModel>& slot : s_slots) {
        if (slot.empty())
            continue;
        const uint32_t first = (uint32_t)s_models.size();
        s_models.insert(s_models.end(), slot.begin(), slot.end());
        GrModelsCacheAddRef((unsigned)slot.size(), slot.data());
        s_commands.push_back(DrawCommand{CMD_DRAW, first, (uint32_t)slot.size()});
        slot.clear();
    }
}

void AddToSlot(unsigned slot, const std::vector<HGrModel>& models) {
    if (s_slots.size() <= slot)
        s_slots.resize(slot + 1);
    s_slots[slot].insert(s_slots[slot].end(), models.begin(), models.end());
}

struct Viewport {
    bool set = false;
    FrameRect rect = {};
    bool visible = false;
};

// Makes the rectangle the builder's viewport; false when the pass adds nothing.
bool UseViewport(Viewport* current, const FrameRect& rect, uint32_t kind, const Frame* frame) {
    if (current->set && SameRect(rect, current->rect))
        return current->visible;
    current->set = true;
    current->rect = rect;
    current->visible = RectVisible(rect);
    if (!current->visible)
        return false;
    Flush();
    s_commands.push_back(DrawCommand{kind, CommandFrame(frame), 0});
    return true;
}

// A modal frame dims the whole screen behind it, so its backdrop is a batch of its own
// in the screen's viewport rather than clipped to the frame.
void AddBackdrop(Viewport* current, const Frame* frame) {
    HGrModel backdrop = FrameContentBackdropModel(frame);
    const Frame* root = FrameGetRoot();
    if (!backdrop || !root)
        return;
    if (!UseViewport(current, root->rect.m_frame, CMD_FRAME, root))
        return;
    Flush();
    AddToSlot(0, std::vector<HGrModel>{backdrop});
    Flush();
}

void AddFrame(Viewport* current, const Frame* frame) {
    AddBackdrop(current, frame);
    unsigned slot = 0;
    bool owesView = (frame->styles & FRAME_STYLE_MOUSE_NORMALIZED) != 0;
    for (const Pass& pass : PASSES) {
        const FrameRect& rect = pass.client ? frame->rect.m_client : frame->rect.m_frame;
        if (!UseViewport(current, rect, pass.client ? CMD_CLIENT : CMD_FRAME, frame))
            continue;
        if (pass.client && owesView) {
            // What is batched so far lies under the 3-D view: it draws first.
            Flush();
            s_commands.push_back(DrawCommand{CMD_VIEW, CommandFrame(frame), 0});
            owesView = false;
        }
        bool stop = false;
        for (uint32_t layer = pass.firstLayer; layer <= pass.lastLayer; ++layer) {
            const std::vector<HGrModel>* models = FrameContentLayer(frame, layer);
            if (!models) {
                stop = true; // the later layers are missing too
                break;
            }
            if (models->empty())
                continue;
            AddToSlot(slot, *models);
            ++slot;
        }
        if (stop && !owesView)
            return;
    }
}

void BuildList() {
    EnsureOrder();
    s_models.clear();
    s_commands.clear();
    s_commandFrames.clear();
    Viewport current;
    bool first = true;
    uint32_t previousNumber = 0;
    for (unsigned i = 0; i < s_order.Count(); ++i) {
        const Frame* frame = s_order.Data()[i];
        if (!first && frame->cache.m_number != previousNumber)
            Flush();
        first = false;
        previousNumber = frame->cache.m_number;
        AddFrame(&current, frame);
    }
    Flush();
    s_listValid = true;
}

// ---- drawing ------------------------------------------------------------------------------------

// The device viewport (fractions of the screen) and the same rectangle in UI units.
void SetViewport(HGrDevice device, const FrameRect& rect, const char* which, FrameRect* current,
                 GrViewport* fractions) {
    if (rect.left > rect.right || rect.bottom > rect.top) {
        LogMsgAnsi(LOG_ERROR, "FrCache: ignored invalid %s viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)", which,
                   (double)rect.left, (double)rect.bottom, (double)rect.right, (double)rect.top);
        return;
    }
    const FrameVec2 screen = FrameGetScreenDims();
    if (screen.x <= 0 || screen.y <= 0)
        return;
    const GrViewport viewport = {
        std::clamp(rect.left / screen.x, 0.0f, 1.0f), std::clamp(rect.bottom / screen.y, 0.0f, 1.0f),
        std::clamp(rect.right / screen.x, 0.0f, 1.0f), std::clamp(rect.top / screen.y, 0.0f, 1.0f)};
    GrDeviceSetViewport(device, viewport);
    *current = ClipToScreen(rect);
    *fractions = viewport;
}

void DrawModels(HGrDevice device, const FrameRect& viewport, const DrawCommand& cmd) {
    if (viewport.left >= viewport.right || viewport.bottom >= viewport.top)
        return;
    const float rect[4] = {viewport.left, viewport.bottom, viewport.right, viewport.top};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const HGrModel* models = s_models.data() + cmd.a;
    GrModelsSetView(cmd.b, models);
    GrDeviceRender(device, cmd.b, models, 0);
}

Frame* CommandTarget(const DrawCommand& cmd) {
    if (cmd.a >= s_commandFrames.size())
        return nullptr;
    const uint32_t id = s_commandFrames[cmd.a];
    return FrameIsValid(id) ? g_frameIds.GetRef(id) : nullptr;
}

} // namespace

// ---- the part ----------------------------------------------------------------------------------------

void FrCachePart::Init() {
    m_number = 0;
    ++s_cacheCount;
    FrameCacheDiscardOrder();
}

void FrCachePart::Destroy() {
    FrameCacheDiscardOrder();
    FrameCacheDiscardList();
    if (s_cacheCount && !--s_cacheCount)
        FrameCacheShutdown();
}

void FrCachePart::StateChanged(uint32_t now, uint32_t changed) {
    if (FrameStateVisibilityChanged(now, changed) || ((changed & FRAME_STATE_DRAWN) && s_drawAll < 0))
        FrameCacheDiscardOrder();
}

// ---- internal entries --------------------------------------------------------------------------------

void FrameCacheDiscardOrder() {
    ArraySetCount(&s_order, 0);
    s_orderValid = false;
    FrameCacheDiscardList();
    FrameMouseMarkHoverDirty();
}

void FrameCacheDiscardList() {
    if (!s_listValid)
        return;
    s_listValid = false;
    ++s_listGeneration;
    std::vector<HGrModel> models;
    models.swap(s_models);
    if (!models.empty())
        GrModelsCacheRelease((unsigned)models.size(), models.data());
    s_commands.clear();
    s_commandFrames.clear();
}

const TArray<Frame*>* FrameCacheDrawOrder() {
    EnsureOrder();
    return &s_order;
}

uint32_t FrameCacheDrawOrderNumber(const Frame* frame) {
    EnsureOrder();
    return frame ? frame->cache.m_number : 0;
}

void FrameCacheBuild() {
    if (!s_listValid)
        BuildList();
}

void FrameCacheDraw(float elapsed) {
    HGrDevice device = FrameGetDevice();
    if (!device)
        return;
    FrameCacheBuild();
    const uint32_t generation = s_listGeneration;
    s_drawing = true;
    const FrameVec2 screen = FrameGetScreenDims();
    FrameRect viewport = {0, 0, screen.x, screen.y};
    GrViewport fractions = {0, 0, 1, 1};
    for (size_t i = 0; i < s_commands.size(); ++i) {
        const DrawCommand cmd = s_commands[i];
        switch (cmd.kind) {
            case CMD_DRAW:
                DrawModels(device, viewport, cmd);
                break;
            case CMD_CLIENT:
            case CMD_FRAME:
                if (Frame* frame = CommandTarget(cmd))
                    SetViewport(device, cmd.kind == CMD_CLIENT ? frame->rect.m_client : frame->rect.m_frame,
                                cmd.kind == CMD_CLIENT ? "client" : "frame", &viewport, &fractions);
                break;
            case CMD_VIEW:
                if (Frame* frame = CommandTarget(cmd); frame && !frame->state.Test(FRAME_STATE_NO_VIEWPORT)) {
                    FrameMsgViewport msg = {elapsed, {fractions.x0, fractions.y0, fractions.x1, fractions.y1}};
                    FrameDispatch(frame, FRAME_MSG_VIEWPORT, &msg, nullptr);
                }
                break;
            default:
                break;
        }
        // A handler dropped the list (and its cache counts) under the draw.
        if (generation != s_listGeneration)
            break;
    }
    s_drawing = false;
    GrDeviceSetViewport(device, GrViewport{0, 0, 1, 1});
}

bool FrameCacheListSteady(uint32_t* generation) {
    FrameCacheBuild();
    const bool same = s_listValid && *generation == s_listGeneration;
    *generation = s_listGeneration;
    if (!same)
        return false;
    for (const DrawCommand& cmd : s_commands)
        if (cmd.kind == CMD_VIEW)
            return false;
    return true;
}

bool FrameCacheIsDrawing() {
    return s_drawing;
}

std::vector<FrameDrawCommandInfo> FrameCacheDrawList() {
    if (!s_listValid)
        BuildList();
    std::vector<FrameDrawCommandInfo> list;
    for (const DrawCommand& cmd : s_commands) {
        FrameDrawCommandInfo info = {cmd.kind, 0, {}};
        if (cmd.kind == CMD_DRAW)
            info.models.assign(s_models.begin() + cmd.a, s_models.begin() + cmd.a + cmd.b);
        else if (cmd.a < s_commandFrames.size())
            info.frameId = s_commandFrames[cmd.a];
        list.push_back(std::move(info));
    }
    return list;
}

void FrameCacheShutdown() {
    FrameCacheDiscardList();
    FrameContentCloseReleased();
    FrameModelFreeArt();
    ArrayClear(&s_order);
    s_orderValid = false;
    s_models = {};
    s_commands = {};
    s_commandFrames = {};
    s_slots = {};
    // A hidden interface (its pushes never popped, as with -noui) ends with the frame
    // system: the next start shows it.
    s_drawAll = 0;
}

// ---- the frame API -----------------------------------------------------------------------------------

bool FrameDrawAllPush(int on) {
    const int before = s_drawAll;
    s_drawAll += on ? 1 : -1;
    if ((before < 0) != (s_drawAll < 0))
        FrameCacheDiscardOrder();
    return s_drawAll >= 0;
}

bool FrameIsDrawAll() {
    return s_drawAll >= 0;
}

void FrameFreeModels() {
    FrameCacheDiscardList();
    FrameModelFreeArt();
}
