// CtlInstance: finding, binding and checking a frame's controller object.
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

// For callers that need an object: a missing slot and an empty one both raise an assertion and
// give null.
CCtlInstance* CtlInstanceFromHdr(const FrameMsgHdr* hdr) {
    if (!hdr->param) {
        ErrAssertFailed("hdr.param", __FILE__, __LINE__);
        return nullptr;
    }
    if (!*hdr->param) {
        ErrAssertFailed("*hdr.param", __FILE__, __LINE__);
        return nullptr;
    }
    return static_cast<CCtlInstance*>(*hdr->param);
}

// Unlike CtlInstanceFromHdr, accepts a header without a slot and quietly gives null; only an empty
// slot is asserted.
CCtlInstance* CtlInstanceFind(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    if (!*hdr->param) {
        ErrAssertFailed("hdr.param == NULL || *hdr.param != NULL", __FILE__, __LINE__);
        return nullptr;
    }
    return static_cast<CCtlInstance*>(*hdr->param);
}

// Stores the object in the frame's slot, then gives it and its layout the frame id. On null the
// object has not been touched or stored, so the slot does not refer to it.
CCtlInstance* CtlInstanceBind(const FrameMsgHdr* hdr, CCtlInstance* object) {
    if (!hdr->param) {
        ErrAssertFailed("hdr.param", __FILE__, __LINE__);
        return nullptr;
    }
    if (!CtlRecordSlotFree(hdr, "!*hdr.param"))
        return nullptr;
    *hdr->param = object;
    ASSERTMSG(CtlInstanceFromHdr(hdr) == object, "Ptr(hdr) == ptr");
    object->m_frameId = hdr->frameId;
    object->m_layout.SetFrame(hdr->frameId);
    return object;
}

void CtlInstanceApplyLayout(const FrameMsgHdr* hdr, const void* msg) {
    const FrameMsgSize* size = (const FrameMsgSize*)msg;
    CCtlInstance* object = CtlInstanceFromHdr(hdr);
    // The layout works from the frame's own origin, so only width and height are passed.
    if (size && object)
        object->m_layout.Apply(FrameRect{0, 0, size->width, size->height});
}

int32_t CtlInstanceCalcSize(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The class's adjustment comes after the computed size, so FrameDefProc goes first.
    const int32_t answer = FrameDefProc(hdr, msg, result);
    FrameMsgCalcSize* calc = (FrameMsgCalcSize*)msg;
    CCtlInstance* object = CtlInstanceFromHdr(hdr);
    if (!calc || !calc->answer || !object)
        return answer;
    const FrameVec2 measured = object->m_layout.Measure(calc->maxDims);
    // A measure of 0 by 0 keeps the answer from FrameDefProc. One nonzero side replaces both: 0 by
    // 30 overwrites 100 by 20.
    if (measured.x != 0 || measured.y != 0)
        *calc->answer = measured;
    return answer;
}
