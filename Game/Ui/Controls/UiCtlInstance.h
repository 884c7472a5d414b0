// UiCtlInstance: the game's binding of a controller object to a frame.
//
// STAND-IN: the smallest form of the window-controller binding that the game's own
// controls need until the UI shell's controls land: the 31-slot CUiFrame in dispatch
// order, the shared dispatcher and the template that turns a CUiFrame subclass into a
// frame procedure. The controls module replaces this folder.
//
// The object lives exactly from the frame's create message (9) to its destroy message
// (11). A class answers its own messages (the class query 4, application messages from
// 70) through a static handler and every system message through its slots; the
// dispatcher always passes a system message on to FrameDefProc after the slot, so an
// override never calls a base. Messages that arrive while no object is bound are
// dropped.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

class CUiFrame {
public:
    // Slots in dispatch order; every default does nothing.
    virtual void OnUpdate(void* record) {}                   // 0: 60
    virtual void OnTick(void* record) {}                     // 1: 61
    virtual void OnContent(void* record) {}                  // 2: 1
    virtual void OnKey(void* record) {}                      // 3: 3
    virtual void OnClose(void* result) {}                    // 4: 7 (a nonzero word keeps the frame)
    virtual void OnPaint(void* record) {}                    // 5: 8
    virtual void OnCreate(void* record) {}                   // 6: 9
    virtual void Reserved7() {}                              // 7: never called
    virtual void OnDestroy() {}                              // 8: 11
    virtual void OnEnable(void* record) {}                   // 9: 12
    virtual void OnGetBorder(void* result) {}                // 10: 19
    virtual void Reserved11(void*) {}                        // 11: never called
    virtual void Reserved12(void*) {}                        // 12: never called
    virtual void OnKeyCommand(void* record) {}               // 13: 30
    virtual void OnKeyRemap() {}                             // 14: 63
    virtual void OnLanguage(void* record) {}                 // 15: 64
    virtual void OnMouseDown(void* record) {}                // 16: 34
    virtual void OnMouseHover(void* record) {}               // 17: 35
    virtual void OnMouseMove(void* record) {}                // 18: 42
    virtual void OnMouseUp(void* record) {}                  // 19: 44
    virtual void OnServerMessage(void* record) {}            // 20: 66
    virtual void OnNotify(void* record) {}                   // 21: 46
    virtual void OnNotifySelf(void* record, void* result) {} // 22: 47
    virtual void OnPlaced(void* record) {}                   // 23: 48
    virtual void OnRendered(void* record) {}                 // 24: 67
    virtual void OnViewport(void* record) {}                 // 25: 49
    virtual void OnShow(void* record) {}                     // 26: 50
    virtual void OnSize(void* record) {}                     // 27: 51
    virtual void OnCalcSize(void* record) {}                 // 28: 52
    virtual void OnTextDecoded(void* record) {}              // 29: 54
    virtual void OnTimer(void* record) {}                    // 30: 55

    // Calls the slot of the message (none for ids without one), then FrameDefProc,
    // whose answer it returns.
    int32_t UiCtlInstanceDispatch(const FrameMsgHdr* hdr, void* msg, void* result);

    uint32_t m_frameId = 0;

protected:
    CUiFrame() = default;
    ~CUiFrame() = default; // deleted as its most derived class by the template only
    CUiFrame(const CUiFrame&) = delete;
    CUiFrame& operator=(const CUiFrame&) = delete;
};

// The object bound to the header's class; reports "hdr.param" for a class without a
// parameter word and "ptr" when nothing is bound, and answers null then.
CUiFrame* UiCtlInstanceFromHdr(const FrameMsgHdr* hdr);

// The static handler a class may declare:
//   static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);
// true when it took the message (its answer in *answer). Classes without one declare
// nothing and inherit this default.
struct CUiFrameNoStatic {
    static bool OnClassMessage(const FrameMsgHdr*, void*, void*, int32_t*) { return false; }
};

// Reports a second create on a slot that is taken; false then.
bool UiCtlInstanceSlotFree(const FrameMsgHdr* hdr);

// The frame procedure of the class T (a CUiFrame with a static OnClassMessage).
template <class T>
int32_t UiCtlInstance(const FrameMsgHdr* hdr, void* msg, void* result) {
    int32_t answer = 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (!hdr->param) {
            UiCtlInstanceFromHdr(hdr); // reports "hdr.param"
            return 0;
        }
        if (UiCtlInstanceSlotFree(hdr)) {
            T* object = new T();
            *hdr->param = static_cast<CUiFrame*>(object);
            object->m_frameId = hdr->frameId;
        }
    } else if (T::OnClassMessage(hdr, msg, result, &answer)) {
        return answer;
    }
    if (!hdr->param || !*hdr->param)
        return 0; // nothing bound: dropped
    CUiFrame* object = static_cast<CUiFrame*>(*hdr->param);
    answer = object->UiCtlInstanceDispatch(hdr, msg, result);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        *hdr->param = nullptr;
        delete static_cast<T*>(object);
    }
    return answer;
}
