// CtlInstance: the engine's plain binding of a controller object to a frame.
//
// A class that keeps one C++ object per frame stores it in its instance slot (the
// header's param word) on the create message and finds it again from every later
// header. The class's frame procedure handles its messages itself, a case per
// message, so the object needs no table of handlers: it carries the frame id, a
// layout bound to the frame, and one hook the class may override to describe that
// layout once, right after creation.
//
// Misuse is reported by the texts below and never acted on: a second create leaves
// the bound object in place (nothing leaks, nothing is replaced), and a lookup that
// finds no object answers null, so the class drops the message.
#pragma once

#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

class CCtlInstance {
public:
    // Called once after creation, with the object's layout; empty unless overridden.
    virtual void OnLayout(Ui::CLayout* layout) {}

    uint32_t m_frameId = 0;
    Ui::CLayout m_layout; // places the frame's children (bound to the frame at creation)

protected:
    CCtlInstance() = default;
    ~CCtlInstance() = default; // only CtlInstanceDestroy deletes, through the concrete class
    CCtlInstance(const CCtlInstance&) = delete;
    CCtlInstance& operator=(const CCtlInstance&) = delete;
};

// The object bound to the header's frame. Reports "hdr.param" when the class has no
// instance slot and "*hdr.param" when the slot is empty; null then.
CCtlInstance* CtlInstanceFromHdr(const FrameMsgHdr* hdr);
// For messages a bound object may miss (the class's own messages): reports "hdr.param
// == NULL || *hdr.param != NULL" when the class has a slot that holds nothing. The
// object, or null.
CCtlInstance* CtlInstanceFind(const FrameMsgHdr* hdr);
// Stores a new object in the slot and binds it (frame id, layout). Reports "!*hdr.param"
// and answers null when the slot already holds one (the old object stays bound).
CCtlInstance* CtlInstanceBind(const FrameMsgHdr* hdr, CCtlInstance* object);

// Message 9: a new T (default-constructed) bound to the frame, or null after a report.
// The class then does its own creation and calls OnLayout.
template <class T>
T* CtlInstanceCreate(const FrameMsgHdr* hdr) {
    T* object = new T();
    if (!CtlInstanceBind(hdr, object)) {
        delete object;
        return nullptr;
    }
    return object;
}

// The bound T (null after the report of CtlInstanceFromHdr).
template <class T>
T* CtlInstanceGet(const FrameMsgHdr* hdr) {
    return static_cast<T*>(CtlInstanceFromHdr(hdr));
}

// The game's classes whose layout places their children, on their size messages:
// Message 51 (msg: its FrameMsgSize): the bound object's layout applied to the frame's
// new client area.
void CtlInstanceApplyLayout(const FrameMsgHdr* hdr, const void* msg);
// Message 52: FrameDefProc computes the size first; then the layout measures within the
// maximum, and a non-zero measure replaces the computed size. FrameDefProc's answer.
int32_t CtlInstanceCalcSize(const FrameMsgHdr* hdr, void* msg, void* result);

// Message 11: the slot is cleared and the object destroyed (its destructor releases
// what it holds). Nothing after the report when no object is bound.
template <class T>
void CtlInstanceDestroy(const FrameMsgHdr* hdr) {
    T* object = CtlInstanceGet<T>(hdr);
    if (!object)
        return;
    *hdr->param = nullptr; // cleared first: a release below may send messages to the frame
    delete object;
}
