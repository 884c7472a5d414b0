// CtlDragModel: the drag-a-model control: one graphics model shown in content layer 4.
//
// It is the class of the frame that follows the pointer during drag and drop: the game
// passes the address of the dragged thing's model handle as createParam and starts the
// drag. The control holds a reference of its own to the model from creation (or from
// message 70) until it is destroyed or given another model, so the caller keeps and
// releases its own reference as it pleases. The frame takes no pointer input at all:
// what lies beneath it keeps receiving the mouse, and so the drag target sees the drag.
//
// A root class that passes nothing on: it answers no class query, draws no background
// and ignores every message but its own.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"

namespace {

constexpr uint32_t MODEL_LAYER = 4;
constexpr uint32_t MODEL_LAYER_MASK = 1u << MODEL_LAYER;

// Allocated zero-filled: a frame created without a model holds none.
struct CtlDragModelRecord {
    HGrModel model = nullptr; // the control's own reference, or null

    ~CtlDragModelRecord() { HandleCloseSafe(model); }
};

// Holds a further reference to the model behind *handle (none for a null handle or a
// null address) in place of the one held. The new reference is taken before the old
// one goes, so a model that is already held never drops to no reference in between.
void SetModel(CtlDragModelRecord* record, const HGrModel* handle) {
    HGrModel model = handle && *handle ? (HGrModel)HandleDuplicate(*handle) : nullptr;
    HGrModel old = record->model;
    record->model = model;
    HandleCloseSafe(old);
}

} // namespace

int32_t CtlDragModelProc(const FrameMsgHdr* hdr, void* msg, void*) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0; // the class messages: a root class names no base
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CtlDragModelRecord* record = new CtlDragModelRecord();
            *hdr->param = record;
            FrameSetMouseFlags(frameId, 0, MOUSE_FLAGS_ALL);
            if (const HGrModel* handle = *(const HGrModel* const*)msg) {
                SetModel(record, handle);
                FrameInvalidateContent(frameId);
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CtlDragModelRecord>(hdr, "prop");
            return 0;
        case FRAME_MSG_PAINT: {
            CtlDragModelRecord* record = CtlRecord<CtlDragModelRecord>(hdr, "prop");
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (record && record->model && (paint->layers & MODEL_LAYER_MASK))
                FrameSetContentModels(frameId, 1, &record->model, MODEL_LAYER); // the layer takes its own reference
            return 0;
        }
        case 70: {
            CtlDragModelRecord* record = CtlRecord<CtlDragModelRecord>(hdr, "prop");
            if (!record)
                return 0;
            SetModel(record, (const HGrModel*)msg);
            FrameInvalidateContent(frameId);
            return 0;
        }
        default:
            return 0;
    }
}
