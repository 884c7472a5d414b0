// Ctl3dModel: the 3-D model control: one animated model shown in a frame's own 3-D
// view, lit by one light in a light zone of the control's own, seen from an eye placed
// by the owner.
//
// The draw leaves the graphics state as it found it: the view and projection are
// pushed and popped around it, the haze is pushed and popped, and the light is on only
// while the models render. A draw that has nothing to show (no model, no light, or a
// model that gives nothing to draw) touches no state at all. A model file comes from
// the data archive, so a missing or bad one is outside data: it is logged, the control
// shows what the model layer makes of it (its placeholder) until a good model arrives,
// and it never ends the process.
#include "Engine/Controls/Ctl3dModelLocal.h"
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Log.h"

namespace {

constexpr float FIELD_OF_VIEW = 0.5235988f; // 30 degrees
constexpr float FAR_DISTANCE = 1000.0f;
constexpr uint32_t CREATE_FLAGS = MODEL_FLAG_NO_IMPOSTOR | MODEL_FLAG_FULL_DETAIL | MODEL_FLAG_MATERIALS_AT_ONCE;
const float UP[3] = {0, 0, -1}; // the world's up is -z

void SetLight(CCtl3dModel* object, const Ctl3dModelLight& record) {
    object->ReleaseLight();
    if (record.intensity == 0 && record.secondaryIntensity == 0)
        return;
    object->m_lightZone = GrLightZoneCreate(0);
    object->m_light = GrLightCreateInZone(object->m_lightZone, GR_LIGHT_DIRECTIONAL, record.color, record.intensity);
    GrLightSetDirection(object->m_light, record.direction, 0);
    GrLightSetSecondaryColor(object->m_light, record.secondaryColor, record.secondaryIntensity);
    GrLightDisable(object->m_light); // on only while the control draws
}

void SetModel(CCtl3dModel* object, const char16_t* fileName) {
    HandleCloseSafe(object->m_model);
    object->m_model = nullptr;
    ArrayClear(&object->m_models);
    object->m_model = ModelCreate(fileName, MathVec3{0, 0, 0}, CREATE_FLAGS, nullptr);
    if (!object->m_model)
        return;
    // A file that is missing or bad gives the model layer's placeholder, which is shown.
    if (!ModelIsLoaded(object->m_model))
        LogMsg(LOG_ERROR, u"Ctl3dModel: model '%s' could not be loaded", fileName);
    // The model stands at the origin of its own world; the world transform is the
    // process's, so it is given back as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    ModelAnimate(object->m_model, 0, &object->m_models, 0);
    if (object->m_models.Count())
        GrModelSetTransform(object->m_models.Data()[0], 0);
    else // the first draw that animates something places it
        LogMsg(LOG_ERROR, u"Ctl3dModel: model '%s' has nothing to draw", fileName);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void Draw(CCtl3dModel* object, const FrameMsgViewport* viewport) {
    // What to show after a report is open; the control shows nothing.
    if (!object->m_model) {
        ErrAssertFailed("m_model", __FILE__, __LINE__);
        return;
    }
    if (!object->m_light) {
        ErrAssertFailed("m_light", __FILE__, __LINE__);
        return;
    }
    TArray<HGrModel>& models = object->m_models;
    ArrayClear(&models);
    ModelAnimate(object->m_model, viewport->elapsed, &models, 0);
    if (!models.Count())
        return;

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, object->m_eye, object->m_target, UP);
    FrameSetPerspective(object->m_frameId, FIELD_OF_VIEW, FAR_DISTANCE, 0);
    GrModelsSetView(models.Count(), models.Data());
    GrModelsSetLightZone(models.Count(), models.Data(), object->m_lightZone);

    const uint32_t black = 0;
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, black);
    GrLightEnable(object->m_light);
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, black, 0, 0);
    GrDeviceSetHazeHeight(nullptr, 0, 0);
    GrDeviceRender(nullptr, models.Count(), models.Data(), 0);
    GrLightDisable(object->m_light);
    GrDevicePopHaze(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

void Create(const FrameMsgHdr* hdr) {
    CCtl3dModel* object = CtlInstanceCreate<CCtl3dModel>(hdr);
    if (!object)
        return;
    FrameSubscribe(hdr->frameId, FRAME_MSG_VIEWPORT);
    object->OnLayout(&object->m_layout);
}

// The control's own messages (70 and up).
void OnMessage(CCtl3dModel* object, uint32_t msgId, void* msg) {
    switch (msgId) {
        case 70:
        case 75: {
            const float* point = (const float*)msg;
            ASSERTMSG(point, "point");
            if (point) {
                float* out = msgId == 70 ? object->m_eye : object->m_target;
                for (int i = 0; i < 3; ++i)
                    out[i] = point[i];
            }
            break;
        }
        case 71: {
            const Ctl3dModelLight* light = (const Ctl3dModelLight*)msg;
            ASSERTMSG(light, "light");
            if (light)
                SetLight(object, *light);
            break;
        }
        case 73: {
            const Ctl3dModelModel* model = (const Ctl3dModelModel*)msg;
            ASSERTMSG(model && model->fileName, "fileName");
            if (model && model->fileName)
                SetModel(object, model->fileName);
            break;
        }
        case 74: {
            const Ctl3dModelSequence* sequence = (const Ctl3dModelSequence*)msg;
            ASSERTMSG(sequence, "sequence");
            if (sequence && object->m_model)
                ModelPlaySequenceById(object->m_model, sequence->sequenceId, sequence->playFlags);
            break;
        }
        default:
            break;
    }
}

} // namespace

int32_t Ctl3dModelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0; // the class messages: a root class names no base
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(hdr);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CCtl3dModel>(hdr);
            break;
        case FRAME_MSG_VIEWPORT:
            if (CCtl3dModel* object = CtlInstanceGet<CCtl3dModel>(hdr))
                Draw(object, (const FrameMsgViewport*)msg);
            break;
        case FRAME_MSG_SIZE:
            if (CCtl3dModel* object = CtlInstanceGet<CCtl3dModel>(hdr)) {
                const FrameMsgSize* size = (const FrameMsgSize*)msg;
                object->m_layout.Apply(FrameRect{0, 0, size->width, size->height});
            }
            break;
        case FRAME_MSG_CALC_SIZE: {
            // The rest of the chain answers first; a measured layout replaces its answer.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            if (CCtl3dModel* object = CtlInstanceGet<CCtl3dModel>(hdr)) {
                const FrameVec2 measured = object->m_layout.Measure(size->maxDims);
                if ((measured.x != 0 || measured.y != 0) && size->answer)
                    *size->answer = measured;
            }
            return answer;
        }
        default:
            if (hdr->msgId < FRAME_MSG_FRAME_END)
                CtlInstanceGet<CCtl3dModel>(hdr); // only the binding is checked
            else if (CCtl3dModel* object = static_cast<CCtl3dModel*>(CtlInstanceFind(hdr)))
                OnMessage(object, hdr->msgId, msg);
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

void Ctl3dModelSetEye(uint32_t frameId, const float eye[3]) {
    FrameSendMessage(frameId, 70, (void*)eye, nullptr);
}

void Ctl3dModelSetLight(uint32_t frameId, const Ctl3dModelLight& light) {
    FrameSendMessage(frameId, 71, (void*)&light, nullptr);
}

void Ctl3dModelSetModel(uint32_t frameId, const char16_t* fileName) {
    Ctl3dModelModel record = {fileName};
    FrameSendMessage(frameId, 73, &record, nullptr);
}

void Ctl3dModelPlaySequence(uint32_t frameId, uint32_t sequenceId, uint32_t playFlags) {
    Ctl3dModelSequence record = {playFlags, sequenceId};
    FrameSendMessage(frameId, 74, &record, nullptr);
}
