// FrTimer: one-shot timers of frames, counted in raw frame time.
//
// Each frame keeps its timers in the order they were set; the frames that have any
// are in one global list. Once per render the pass advances every such frame once and
// sends message 55 for each timer that has run out, in the order set. Handlers may
// set, kill and destroy freely while the pass runs: markers keep the pass's place in
// both lists, so a frame or timer that dies meanwhile is simply no longer met.
//
// A timer set while a pass runs starts counting in the next pass, and a frame is
// advanced at most once per pass even when it sets a timer (which moves it to the
// tail of the global list, behind the marker). Otherwise a handler that re-arms a
// 0-second timer would fire again in the same pass without end, and a frame that sets
// a timer from a handler would have all its timers advanced twice.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Pool.h"

#include <cmath>

struct FrTimerNode {
    uint32_t code;
    float seconds; // +infinity marks a pass's place holder, which is never freed
    float elapsed;
    uint32_t pass; // the pass that was running when it was set (0: none)
    TLink link;
};

namespace {

TPool s_pool;
TList<FrTimerPart> s_frames{LIST_OFFSET(FrTimerPart, m_globalLink)};
uint32_t s_passCount; // passes begun so far (the number of the current or last one)
bool s_passRunning;

bool IsPlaceHolder(const FrTimerNode* node) {
    return std::isinf(node->seconds);
}

// Unlinks and frees a timer; a frame left without timers leaves the global list.
void RemoveNode(FrTimerPart* part, FrTimerNode* node) {
    part->m_nodes.Unlink(node);
    if (!IsPlaceHolder(node)) {
        node->link.~TLink();
        PoolFree(&s_pool, node);
    }
    if (!part->m_nodes.Head())
        s_frames.Unlink(part);
}

void SetTimer(FrTimerPart* part, uint32_t code, float seconds) {
    ASSERTMSG(seconds >= 0, "seconds >= 0");
    ASSERTMSG(seconds < (float)HUGE_VAL, "seconds < (float)HUGE_VAL");
    if (!(seconds >= 0) || !(seconds < (float)HUGE_VAL))
        return;
    FrTimerNode* node = new (PoolAlloc(&s_pool, sizeof(FrTimerNode), "FrTimerNode")) FrTimerNode;
    node->code = code;
    node->seconds = seconds;
    node->elapsed = 0;
    node->pass = s_passRunning ? s_passCount : 0;
    part->m_nodes.LinkBefore(node);
    s_frames.LinkBefore(part);
}

// Advances one frame's timers; stops when a handler destroyed the frame.
void AdvanceFrame(FrTimerPart* part, float elapsed) {
    part->m_pass = s_passCount;
    FrTimerNode marker;
    marker.code = 0;
    marker.seconds = INFINITY;
    marker.elapsed = 0;
    marker.pass = 0;
    part->m_nodes.LinkAfter(&marker);
    Frame* frame = part->Owner();
    while (FrTimerNode* node = part->m_nodes.Next(&marker)) {
        part->m_nodes.LinkAfter(&marker, node);
        if (IsPlaceHolder(node) || node->pass == s_passCount)
            continue; // another pass's place, or set during this one
        node->elapsed += elapsed;
        if (node->elapsed < node->seconds)
            continue;
        FrameMsgTimer msg = {node->code, node->elapsed};
        RemoveNode(part, node);
        FrameDispatch(frame, FRAME_MSG_TIMER, &msg, nullptr);
        if (!marker.link.IsLinked())
            return; // the frame died, and its part with it
    }
    RemoveNode(part, &marker);
}

} // namespace

FrTimerPart::FrTimerPart() : m_nodes(LIST_OFFSET(FrTimerNode, link)) {}

void FrTimerPart::Destroy() {
    // A running pass's place holder is unlinked, not freed; its pass sees that and stops.
    while (FrTimerNode* node = m_nodes.Head())
        RemoveNode(this, node);
    s_frames.Unlink(this);
}

void FrameTimersAdvance(float rawElapsed) {
    const bool outer = !s_passRunning;
    s_passRunning = true;
    ++s_passCount;
    if (!s_passCount)
        ++s_passCount; // 0 means "set outside any pass"
    const uint32_t pass = s_passCount;
    FrTimerPart marker;
    marker.m_marker = true;
    s_frames.LinkAfter(&marker);
    while (FrTimerPart* part = s_frames.Next(&marker)) {
        s_frames.LinkAfter(&marker, part);
        if (part->m_marker || part->m_pass == pass)
            continue;
        AdvanceFrame(part, rawElapsed);
        s_passCount = pass; // a nested pass from a handler has its own number
    }
    s_frames.Unlink(&marker);
    if (outer)
        s_passRunning = false;
}

void FrameSetTimer(uint32_t frameId, uint32_t code, float seconds) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    ASSERTMSG(seconds >= 0, "seconds >= 0");
    ASSERTMSG(seconds < (float)((double)((float)(1e+300 * 1e+300))),
              "seconds < (float)((double)((float)(1e+300 * 1e+300)))");
    if (!(seconds >= 0) || !(seconds < (float)HUGE_VAL))
        return;
    SetTimer(&frame->timer, code, seconds);
}

void FrameKillTimer(uint32_t frameId, uint32_t code) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    FrTimerPart* part = &frame->timer;
    for (FrTimerNode* node = part->m_nodes.Head(); node;) {
        FrTimerNode* next = part->m_nodes.Next(node);
        if (!IsPlaceHolder(node) && node->code == code)
            RemoveNode(part, node);
        node = next;
    }
}
