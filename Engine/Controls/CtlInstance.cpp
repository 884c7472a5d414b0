// CtlInstance: finding, binding and checking a frame's controller object.
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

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

CCtlInstance* CtlInstanceFind(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    if (!*hdr->param) {
        ErrAssertFailed("hdr.param == NULL || *hdr.param != NULL", __FILE__, __LINE__);
        return nullptr;
    }
    return static_cast<CCtlInstance*>(*hdr->param);
}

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
