// PropsAnim: the per-frame animation of the gathered props, the fade of props that stand
// between the camera and the point it looks at, and the props' ray tests.
//
// Guarantees: a prop's model is animated at most once per map tick (a second pass in the
// same tick steps it by 0) while its fade still advances on every main pass; a prop's
// graphics models are known (grIndex, grCount) only for the main pass that drew them, so
// the fine ray test answers only for props drawn in the current pass. The fade costs a
// constant amount per visible prop: per-prop timers, no search.
#include "Engine/Map/Props/PropsLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

#include <cmath>

namespace {

// Props that animate by the same clock would sway in step; each gets one of seven factors
// of the elapsed time, taken in turn from the tick's place in the table.
constexpr float kJitter[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

constexpr float kFadeOutRate = 2.0f;   // opacity per second
constexpr float kFadeInRate = 4.0f;    // opacity per second
constexpr float kLowestOpacity = 0.2f;
constexpr float kFadeDelay = 1.5f;     // seconds of occlusion before fading, from full opacity
constexpr float kClearDelay = 0.5f;    // seconds of clear view before fading in
constexpr float kOccluderHeight = 36.0f;
constexpr float kMinRayDistance = 0.1f;

IProps::Prop* PropAt(Props* props, uint32_t index) {
    ASSERTMSG(index < props->propArray.Count(), "propIndex < props->propArray.Count()");
    return index < props->propArray.Count() ? props->propArray[index] : nullptr;
}

} // namespace

void Props::UpdateOpacity(float dt, IProps::Prop* prop) {
    bool occluding = false;
    const PropModelData* data = prop->modelData;
    if (!fadeDisabled && data && !(data->flags & PROP_MODEL_DATA_NO_FADE) && data->top > kOccluderHeight) {
        const float uu = unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2];
        // The frame view came from outside this module; a bad one is worth a line and must
        // not stop the frame. The graphics models' ray test would end the process on a
        // direction that is not of unit length, so such a frame counts as a clear view.
        const bool unitView = uu >= 0.8f && uu <= 1.2f;
        if (!unitView)
            LogMsgAnsi(LOG_ERROR, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", unit[0], unit[1], unit[2],
                       camera[0], camera[1], camera[2], dist);
        const MathCircle circle = {prop->position[0], prop->position[1], data->radius};
        float t0, t1;
        if (unitView && MathIntersectSegmentCircle2(circle, MathVec2{camera[0], camera[1]}, MathVec2{toFocus[0], toFocus[1]}, &t0,
                                        &t1)) {
            for (uint32_t i = 0; i < prop->grCount && !occluding; ++i) {
                float reach = dist;
                occluding = GrModelIntersectRay(grModels[prop->grIndex + i], camera, unit, 0.0f, &reach, 0) != 0;
            }
        }
    }

    float a = prop->opacity;
    float d = prop->fadeDelay;
    const float before = a;
    if (occluding && d != 0.0f) {
        d = std::fmax(d - dt, 0.0f);
    } else if (occluding) {
        a -= kFadeOutRate * dt;
        if (a <= kLowestOpacity)
            a = kLowestOpacity;
    } else if (d < kClearDelay) {
        d = std::fmin(d + dt, kClearDelay);
    } else {
        a += kFadeInRate * dt;
        if (a >= 1.0f) {
            a = 1.0f;
            d = kFadeDelay;
        }
    }
    prop->opacity = a;
    prop->fadeDelay = d;
    if (a != before && prop->model) {
        const uint8_t level = (uint8_t)std::lround(a * 255.0f);
        PropsTrace("ModelSetAlpha(%u, %u)", prop->index, (unsigned)level);
        ModelSetAlpha(prop->model, level);
    }
}

void PropsMainPass(Props* props, float elapsed, uint32_t tick, TArray<HGrModel>* models, TArray<HGrModel>* second) {
    ASSERTMSG(props, "props");
    ASSERTMSG(models, "models");
    if (!props || !models)
        return;
    ++props->animFrame;
    ArraySetCount(&props->grModels, 0);
    unsigned k = tick % 7;
    for (IProps::Prop* prop : props->visibleList) {
        if (!prop->model)
            PropsCreatePropModel(props, prop);
        prop->grIndex = props->grModels.Count();
        const float dt = prop->lastTick == tick ? 0.0f : elapsed * kJitter[k];
        if (prop->model) {
            PropsTrace("ModelAnimate(%u, %g, 0)", prop->index, dt);
            ModelAnimate(prop->model, dt, &props->grModels, 0);
        }
        k = k == 6 ? 0 : k + 1;
        prop->grCount = props->grModels.Count() - prop->grIndex;
        prop->lastTick = tick;
        prop->animFrame = props->animFrame;
        props->UpdateOpacity(elapsed, prop);
        if (!prop->grCount)
            continue;
        const HGrModel* drawn = props->grModels.Data() + prop->grIndex;
        ArrayAppend(models, drawn, prop->grCount);
        if (second && (prop->flags & PROP_FLAG_POST_TEXTURE))
            ArrayAppend(second, drawn, prop->grCount);
    }
}

void PropsReflectionPass(Props* props, float elapsed, uint32_t tick, TArray<HGrModel>* models) {
    ASSERTMSG(props, "props");
    ASSERTMSG(models, "models");
    if (!props || !models)
        return;
    for (IProps::Prop* prop : props->reflectList) {
        if (!prop->model)
            PropsCreatePropModel(props, prop);
        if (prop->model) {
            const float dt = prop->lastTick == tick ? 0.0f : elapsed;
            PropsTrace("ModelAnimate(%u, %g, 2)", prop->index, dt);
            ModelAnimate(prop->model, dt, models, MODEL_ANIMATE_NO_DETAIL);
        }
        prop->lastTick = tick;
    }
}

// ---- ray tests ----------------------------------------------------------------------------------------
int PropsIntersectBounds(Props* props, uint32_t propIndex, const float origin[3], const float direction[3],
                         float* dist) {
    ASSERTMSG(props, "props");
    ASSERTMSG(dist, "dist");
    if (!props || !dist)
        return 0;
    const IProps::Prop* prop = PropAt(props, propIndex);
    if (!prop || !prop->modelData || *dist < kMinRayDistance)
        return 0;
    const PropModelData* data = prop->modelData;
    const float length = *dist;
    // z grows downward: the top lies at the smaller z.
    const float top = prop->position[2] - prop->scale * data->top;
    const float bottom = prop->position[2] - prop->scale * data->bottom;
    const MathCircle circle = {prop->position[0], prop->position[1], data->radius * prop->scale};
    float t0, t1;
    if (!MathIntersectSegmentCircle2(circle, MathVec2{origin[0], origin[1]},
                                     MathVec2{direction[0] * length, direction[1] * length}, &t0, &t1))
        return 0;
    const float zEnter = origin[2] + t0 * length * direction[2];
    const float zExit = origin[2] + t1 * length * direction[2];
    if (!((zEnter > top || zExit > top) && (zEnter < bottom || zExit < bottom)))
        return 0;
    *dist = t0 * length * std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
    return 1;
}

int PropsIntersectModel(Props* props, uint32_t propIndex, const float origin[3], const float direction[3],
                        float* dist) {
    ASSERTMSG(props, "props");
    ASSERTMSG(dist, "dist");
    if (!props || !dist)
        return 0;
    const IProps::Prop* prop = PropAt(props, propIndex);
    if (!prop || !prop->model || !prop->grCount || prop->animFrame != props->animFrame)
        return 0;
    ASSERTMSG(prop->grIndex + prop->grCount <= props->grModels.Count(),
              "prop->grIndex + prop->grCount <= props->grModels.Count()");
    if (prop->grIndex + prop->grCount > props->grModels.Count())
        return 0;
    int hit = 0;
    for (uint32_t i = 0; i < prop->grCount; ++i)
        hit |= GrModelIntersectRay(props->grModels[prop->grIndex + i], origin, direction, 0.0f, dist, 0);
    return hit;
}

int PropsIntersectVisible(Props* props, const float origin[3], const float direction[3], float* dist,
                          uint32_t* propIndex, uint32_t* propLayer) {
    ASSERTMSG(props, "props");
    ASSERTMSG(propIndex, "propIndex");
    ASSERTMSG(propLayer, "propLayer");
    if (!props || !propIndex || !propLayer || !dist)
        return 0;
    *propIndex = 0;
    *propLayer = 0;
    int result = 0;
    const MathVec3 from = {origin[0], origin[1], origin[2]};
    const MathVec3 along = {direction[0], direction[1], direction[2]};
    // Each hit shortens the distance, so a later hit is a nearer one.
    for (const IProps::Prop* prop : props->visibleList) {
        unsigned layer = 0;
        if (prop->model && ModelIntersectRay(prop->model, from, along, 0.0f, dist, &layer)) {
            *propIndex = prop->index;
            *propLayer = layer;
            result = 1;
        }
    }
    return result;
}
