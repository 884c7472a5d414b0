// AtLocal: the agent-text classes and the lists they live in, for this folder's files
// and their tests only.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Gr.h"
#include "Game/Ui/Game/AgentText/AgentText.h"

#include <cstdint>

// What the items read of the world: the agents (valid, position, height), the game
// view's size and the projection of a world point (the view transform then transform
// 0). Tests replace them with a fake camera; the defaults ask the agent views, the game
// view and the graphics core.
struct AtSources {
    bool (*agentValid)(uint32_t agent);
    void (*agentPosition)(uint32_t agent, float out[3]);
    float (*agentHeight)(uint32_t agent);
    void (*viewSize)(float out[2]);
    // The point through the view and projection transforms: x, y and the third coordinate.
    void (*project)(const float world[3], float out[3]);
};
AtSources* AtGetSources();
void AtResetSources();

struct AtRect {
    float left, bottom, right, top;
};
// Two rectangles overlap when they share some area; touching edges do not count.
inline bool AtRectsOverlap(const AtRect& a, const AtRect& b) {
    return (a.right < b.right ? a.right : b.right) > (a.left > b.left ? a.left : b.left) &&
           (a.top < b.top ? a.top : b.top) > (a.bottom > b.bottom ? a.bottom : b.bottom);
}

class AtBase {
public:
    AtBase(uint32_t frameId);
    virtual void Update();
    virtual ~AtBase() = default;

    bool UpdateAnchor();
    void SetRect(float width, float height);
    void ApplyPosition();
    void Hide();
    void Show();
    void PaintBackground(const FrameMsgPaint* paint);

    uint32_t m_agent = 0;
    FrameVec2 m_position = {0, 0}; // lower-left corner in the view
    AtRect m_rect = {0, 0, 0, 0};
    FrameVec2 m_anchor;
    uint32_t m_flags = 0;
    uint32_t m_frameId;
    FrameVec2 m_offset = {0, 0};
    float m_scale = 1.0f;
    uint32_t m_kind = 2;
    int32_t m_value = 0;
    // The frame's own height as placed (its rectangle's, or more when child 0 has
    // something hanging under it), which the frame is given when it is moved.
    float m_frameHeight = 0;
};

// The controller of an item's frame (its class slot), null before creation.
AtBase* AtBaseFromFrame(uint32_t frameId);

// ---- overlap avoidance --------------------------------------------------------------------------
class AtAvoid;
// The links of an avoiding item (a plain record, so the intrusive lists can reach them).
struct AtAvoidNode {
    uint32_t key; // the item's frame id (the registry's first word)
    THashLink hashLink;
    TLink sortedLink;
    AtAvoid* item;
};

class AtAvoid : public AtBase {
public:
    explicit AtAvoid(uint32_t frameId);
    ~AtAvoid() override;
    AtAvoidNode m_node;
};

void AtAvoidInitialize();
void AtAvoidShutdown();
unsigned AtAvoidGetCount();
AtAvoid* AtAvoidFind(uint32_t frameId);
// The visible items of the last update, lowest centre first (null past the end).
AtAvoid* AtAvoidSortedHead();
AtAvoid* AtAvoidSortedNext(const AtAvoid* item);

// ---- floating lines -----------------------------------------------------------------------------
class AtFloat;
struct AtFloatNode {
    TLink link;
    AtFloat* item;
};

struct AtFloatMotionRow {
    float distance;
    float speed; // per second
    float fadeInEnd;
    float fadeOutStart;
};
extern const AtFloatMotionRow AtFloatMotion[2];
constexpr uint32_t AT_FLOAT_TEXT_CODE = 2;
constexpr uint32_t AT_FLOAT_TEXT_STYLES = 0x184280;
constexpr float AT_FLOAT_START = -15.0f; // below the head anchor

class AtFloat : public AtBase {
public:
    explicit AtFloat(uint32_t frameId);
    ~AtFloat() override;
    virtual void Tick(float seconds);
    virtual void Create(const void* request);
    virtual FrameVec2 CalcSize(FrameVec2 maxDims);

    void AvoidFloats(float gap);
    void Shift(bool left, float distance);
    // Appends the floater to the float list.
    void LinkFloat();

    uint32_t m_colour = 0;
    uint32_t m_motion = 0;
    AtFloatNode m_node;
};

void AtFloatInitialize();
// The live floaters in creation order.
AtFloat* AtFloatHead();
AtFloat* AtFloatNext(const AtFloat* item);
// The alpha of a line's colour at a fraction of its distance.
uint32_t AtFloatAlpha(const AtFloatMotionRow& row, float fraction);

// The background materials (light, dark); null outside AtInitialize..AtShutdown.
HGrMaterial AtGetBackgroundMaterial(unsigned index);
