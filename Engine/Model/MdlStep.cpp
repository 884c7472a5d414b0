// MdlStep: the animation step of a model, once per frame: the level of detail, the
// sequences, the fade-in of late textures, the queueing of its graphics-core models,
// the bone pass, the effects and its linked children.
//
// A model at rest costs only its level of detail and its queueing. The world transform
// (transform 2) is pushed and popped around every model and every child, so the step
// leaves it as it found it. A one-shot child that has finished is unlinked during the
// walk of its action point's list; the walk then visits the same index again, since the
// unlink moved the last child into it.
#include "Engine/Model/MdlAnimLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint32_t kFadeTicks = 40000;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr uint32_t kMovingFlags = 0xFC000000; // dirty .. binary materials: something to step
constexpr float kDetail2 = 250000.0f, kDetail4 = 1562500.0f;
constexpr uint32_t kClassAnimateDisabled = 0x4, kClassAtParent = 0x40, kClassParentBasis = 0x80, kClassNoQueue = 0xF2;

void Queue(TArray<HGrModel>* queue, const CModel* model) {
    if (model->m_currentAlpha && model->m_grModel)
        ArrayAdd(queue, model->m_grModel);
    if (model->m_grEffectModel)
        ArrayAdd(queue, model->m_grEffectModel);
}

void QueueAtRest(TArray<HGrModel>* queue, const CModel* model) {
    Queue(queue, model);
    if (!(model->m_flags & MODEL_FLAG_LOADED) || !model->m_linkCount || !model->m_actionPoints)
        return;
    for (unsigned a = 0; a < model->m_actionPointCount; ++a) {
        const ModelActionSlot& slot = model->m_actionPoints[a];
        if (!slot.enabled || !slot.links)
            continue;
        for (unsigned i = 0; i < slot.links->Count(); ++i)
            QueueAtRest(queue, slot.links->Data()[i]);
    }
}

void SetVisible(CModel* model, unsigned first, unsigned count, uint32_t visible) {
    if (!model->m_grModel)
        return;
    for (unsigned i = 0; i < count; ++i)
        GrModelSetSubmodelVisible(model->m_grModel, first + i, visible);
}

void ChooseDetail(CModel* model, uint32_t flags) {
    if (!(model->m_flags & MODEL_FLAG_LOADED))
        return;
    const CModelGeometryRecord* geom = model->m_geom;
    if (!(flags & MODEL_ANIMATE_NO_DETAIL)) {
        const ModelViewEntry* view = ModelViewTop();
        const float dx = model->m_position.x - view->eye[0], dy = model->m_position.y - view->eye[1],
                    dz = model->m_position.z - view->eye[2];
        const float* cylinder = model->m_skel->m_s.m_cylinders[0];
        const float size = std::max(2 * cylinder[0], cylinder[1] - cylinder[2]);
        const float measure = (dx * dx + dy * dy + dz * dz) * (size > 0 ? 72.0f / size : 1.0f);
        uint32_t level = measure < kDetail2 ? 1 : measure < kDetail4 ? 2 : 4;
        if (ModelState()->fullDetail || (model->m_flags & MODEL_FLAG_FULL_DETAIL))
            level = 1;
        if (!(model->m_state & level)) {
            for (unsigned i = 0; i < geom->m_geoCount; ++i) {
                if (geom->m_geosets[i].header.detailMark == 1 && model->m_grModel)
                    GrModelSetSubmodelVisible(model->m_grModel, i, level != 4);
            }
            const unsigned set = level == 1 ? 0 : level == 2 ? 1 : 2;
            if (model->m_grModel && geom->m_geoHandles && geom->m_geoCount)
                GrModelSetGeosets(model->m_grModel, geom->m_geoCount,
                                  (const void* const*)&geom->m_geoHandles[set * geom->m_geoCount]);
            model->m_flags |= MODEL_FLAG_DIRTY;
            model->m_state = (model->m_state & ~MODEL_STATE_LOD_MASK) | level;
        }
    }
    if (flags & MODEL_ANIMATE_HIDE_CLOUDS) {
        SetVisible(model, geom->m_geoCount, model->m_cloudCount, 0);
        model->m_state |= MODEL_STATE_CLOUDS_HIDDEN;
    } else if (model->m_state & MODEL_STATE_CLOUDS_HIDDEN) {
        SetVisible(model, geom->m_geoCount, model->m_cloudCount, 1);
        model->m_state &= ~MODEL_STATE_CLOUDS_HIDDEN;
    }
    if ((model->m_flags & MODEL_FLAG_STOPPING) || (flags & MODEL_ANIMATE_HIDE_GEOSETS)) {
        SetVisible(model, 0, geom->m_geoCount, 0);
        model->m_state |= MODEL_STATE_GEOSETS_HIDDEN;
    } else if (model->m_state & MODEL_STATE_GEOSETS_HIDDEN) {
        SetVisible(model, 0, geom->m_geoCount, 1);
        model->m_state &= ~MODEL_STATE_GEOSETS_HIDDEN;
    }
}

float EffectLife(CModel* model, int stop) {
    if (stop)
        model->m_flags |= MODEL_FLAG_STOPPING;
    float life = 0;
    for (unsigned i = 0; model->m_clouds && i < model->m_cloudCount; ++i) {
        if (model->m_clouds[i].cloud)
            life = std::max(life, GrCloudGetLife(model->m_clouds[i].cloud));
    }
    for (unsigned a = 0; model->m_actionPoints && a < model->m_actionPointCount; ++a) {
        const ModelActionSlot& slot = model->m_actionPoints[a];
        for (unsigned i = 0; slot.links && i < slot.links->Count(); ++i)
            life = std::max(life, EffectLife(slot.links->Data()[i], stop));
    }
    return life;
}

// The impostor decision: true when the impostor's quad stands for the model this frame
// (queued, when there is a queue) and the model itself is not stepped.
bool DrawImpostor(CModel* model, TArray<HGrModel>* queue, uint32_t flags) {
    const ModelViewEntry* view = ModelViewTop();
    // The horizontal direction from the eye to the model, for the quad to face.
    float direction[2] = {model->m_position.x - view->eye[0], model->m_position.y - view->eye[1]};
    float scale = direction[0] * direction[0] + direction[1] * direction[1];
    if (scale > 0) {
        MathFastRecipSqrt(&scale);
        direction[0] *= scale;
        direction[1] *= scale;
    }
    int handled = 0;
    const int select =
        ImpostorSelect(model->m_impostor, view->eye, model->m_impostorDistSq, ModelState()->modelTime, flags, &handled);
    if (handled && ImpostorGetFade(model->m_impostor) == 0) {
        // The quad has faded out: the model is drawn whole again.
        if (model->m_targetAlpha != model->m_currentAlpha)
            ModelSetCurrentAlpha(model, model->m_targetAlpha);
        return false;
    }
    if (!select)
        return false;
    if (!(model->m_state & MODEL_STATE_MATERIALS_READY) && !ModelMaterialsReady(model))
        return false;
    if (!queue)
        return true;
    HGrModel quad = ImpostorGetModel(model->m_impostor);
    ASSERTMSG(quad, "impostor");
    if (!quad)
        return false; // nothing to stand for the model: draw the model itself
    ArrayAdd(queue, quad);
    ImpostorSetTransform(model->m_impostor, view->view, direction, model->m_scale);
    if (flags & MODEL_ANIMATE_NO_IMPOSTOR_FADE)
        return true;
    uint8_t remaining = 0;
    if (ImpostorApplyFade(model->m_impostor, model->m_targetAlpha, &remaining))
        return true;
    // Model and quad are both drawn while they cross-fade.
    if (remaining != model->m_currentAlpha)
        ModelSetCurrentAlpha(model, remaining);
    return false;
}

uint32_t Step(CModel* model, uint32_t ticks, TArray<HGrModel>* queue, uint32_t flags);

// Places and steps the linked children; true when any comes back with something to step.
bool StepChildren(CModel* model, uint32_t ticks, TArray<HGrModel>* queue, uint32_t flags) {
    bool moving = false;
    for (unsigned a = 0; model->m_actionPoints && a < model->m_actionPointCount; ++a) {
        ModelActionSlot* slot = &model->m_actionPoints[a];
        for (unsigned i = 0; slot->links && i < slot->links->Count();) {
            CModel* child = slot->links->Data()[i];
            const uint32_t classFlags = child->m_skel->m_s.m_classFlags;
            if ((!slot->enabled && !(child->m_flags & MODEL_FLAG_ANIMATE_DISABLED) &&
                 !(classFlags & kClassAnimateDisabled)) ||
                (child->m_flags & MODEL_FLAG_WORLD_PLACED)) {
                ++i;
                continue;
            }
            uint32_t childFlags = flags;
            if ((flags & MODEL_ANIMATE_HIDE_CLOUDS) && (classFlags & kClassNoQueue))
                childFlags |= MODEL_ANIMATE_NO_QUEUE;
            GrTransformPush(GR_TRANSFORM_WORLD);
            if (child->m_grModel)
                GrModelGetTransform(child->m_grModel, 0);
            if (child->m_scale != 1.0f)
                GrTransformScale(GR_TRANSFORM_WORLD, child->m_scale);
            child->m_position = model->m_position;
            if (classFlags & (kClassAtParent | kClassParentBasis)) {
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                if (classFlags & kClassAtParent) {
                    const float p[3] = {model->m_position.x, model->m_position.y, model->m_position.z};
                    GrTransformTranslate(GR_TRANSFORM_WORLD, p);
                } else {
                    float rows[3][4];
                    ModelMakeBasis(model->m_position, model->m_forward, model->m_up, 1.0f, rows[0], rows[1], rows[2]);
                    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
                }
                if (child->m_grModel)
                    GrModelSetTransform(child->m_grModel, 0);
            }
            ChooseDetail(child, childFlags);
            const unsigned oldQueueCount = queue ? queue->Count() : 0;
            const uint32_t result = Step(child, ticks, queue, childFlags);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            if (result & kMovingFlags)
                moving = true;
            if ((child->m_flags & MODEL_FLAG_ONE_SHOT) && !(result & MODEL_FLAG_DIRTY)) {
                ASSERTMSG(!queue || oldQueueCount == queue->Count(), "oldQueueCount==grModels->Count()");
                ModelUnlinkAt(model, slot, i);
                continue; // the last child moved into this index: visit it too
            }
            ++i;
        }
    }
    return moving;
}

uint32_t Step(CModel* model, uint32_t ticks, TArray<HGrModel>* queue, uint32_t flags) {
    if (model->m_flags & MODEL_FLAG_LIVE_SOUNDS)
        ModelEffectsMoveSounds(model);
    if (!(model->m_flags & MODEL_FLAG_LOADED) || !(model->m_flags & (MODEL_FLAG_DIRTY | MODEL_FLAG_ANIMATED))) {
        if (queue) {
            if (model->m_grModel)
                GrModelSetTransform(model->m_grModel, 0);
            Queue(queue, model);
        }
        return model->m_flags;
    }
    if (queue)
        model->m_flags &= ~MODEL_FLAG_DIRTY;
    const float w = ModelSequenceStep(model, ticks);
    if ((model->m_flags & MODEL_FLAG_ONE_SHOT) && !(model->m_flags & MODEL_FLAG_DIRTY)) {
        if (EffectLife(model, 1) == 0)
            return model->m_flags;
        model->m_flags |= MODEL_FLAG_DIRTY;
    }
    if (!queue)
        return model->m_flags;
    if (!(model->m_state & MODEL_STATE_MATERIALS_READY)) {
        const bool ready = ModelMaterialsReady(model);
        // Once asked, later material lists of this model need not wait for textures, and a rebuild shows it at
        // once; the composite rebuild takes the flag back while a fade-in still runs.
        model->m_flags |= MODEL_FLAG_MATERIALS_AT_ONCE;
        if (ready) {
            model->m_fadeStart = ModelState()->modelTime;
            model->m_state |= MODEL_STATE_MATERIALS_READY;
        } else {
            model->m_state |= MODEL_STATE_FADING_IN;
        }
    }
    if ((model->m_state & MODEL_STATE_MATERIALS_READY) && (model->m_state & MODEL_STATE_FADING_IN)) {
        const uint32_t elapsed = ModelState()->modelTime - model->m_fadeStart;
        uint8_t alpha = model->m_targetAlpha;
        if (elapsed < kFadeTicks) {
            alpha = (uint8_t)((uint64_t)model->m_targetAlpha * elapsed / kFadeTicks);
            model->m_flags |= MODEL_FLAG_DIRTY; // still fading
        } else {
            model->m_state &= ~MODEL_STATE_FADING_IN;
        }
        if (alpha != model->m_currentAlpha)
            ModelSetCurrentAlpha(model, alpha);
    } else if (model->m_targetAlpha != model->m_currentAlpha && !(model->m_flags & MODEL_FLAG_IMPOSTOR)) {
        ModelSetCurrentAlpha(model, model->m_targetAlpha);
    }
    if (!(flags & MODEL_ANIMATE_NO_QUEUE) && (model->m_state & MODEL_STATE_MATERIALS_READY))
        Queue(queue, model);
    ModelEvaluateBones(model, w);
    model->m_flags |= MODEL_FLAG_PLACED;
    ModelEffectsStep(model, ticks, flags);
    if (StepChildren(model, ticks, queue, flags))
        model->m_flags |= MODEL_FLAG_DIRTY;
    return model->m_flags;
}

} // namespace

void ModelAnimate(HModel handle, float seconds, TArray<HGrModel>* queue, uint32_t flags) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return;
    const float scaled = seconds * (float)MODEL_TICKS_PER_SECOND;
    const uint32_t ticks = scaled > 0 ? (uint32_t)scaled : 0;
    if (queue && model->m_drawDistance > 0 && model->m_drawDistance < kInfinity) {
        // Out of reach: stepped like a model evaluated without a queue, drawn nowhere.
        const float* eye = ModelViewTop()->eye;
        const float dx = model->m_position.x - eye[0], dy = model->m_position.y - eye[1],
                    dz = model->m_position.z - eye[2];
        if (dx * dx + dy * dy + dz * dz > model->m_drawDistance * model->m_drawDistance)
            queue = nullptr;
    }
    if ((model->m_flags & MODEL_FLAG_IMPOSTOR) && model->m_impostor && ImpostorsAvailable()) {
        if (!ModelState()->impostorsDisabled) {
            if (DrawImpostor(model, queue, flags))
                return;
        } else if (model->m_targetAlpha != model->m_currentAlpha) {
            ModelSetCurrentAlpha(model, model->m_targetAlpha);
        }
    }
    ChooseDetail(model, flags);
    if (!(model->m_flags & kMovingFlags)) {
        if (queue)
            QueueAtRest(queue, model);
        return;
    }
    GrTransformPush(GR_TRANSFORM_WORLD);
    if (queue) {
        ModelLoadWorldTransform(model);
        if (model->m_grModel)
            GrModelSetTransform(model->m_grModel, 0);
        if (model->m_grEffectModel)
            GrModelSetTransform(model->m_grEffectModel, 0);
    }
    Step(model, ticks, queue, flags);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

float ModelGetEffectLife(HModel handle, int stop) {
    CModel* model = ModelResolve(handle, "iModel");
    return model ? EffectLife(model, stop) : 0;
}
