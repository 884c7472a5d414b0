// UiCtlInstance: the game's binding of a controller object to a frame.
//
// Almost every window of the game is a controller object bound to its frame: a class
// derived from CUiFrame whose virtual slots receive the frame's system messages. The
// UiCtlInstance template turns such a class into a frame procedure (it creates the object
// on the create message 9, answers the class's own messages through its static handler
// and deletes the object after the destroy message 11); UiCtlInstanceDispatch, shared by
// every class, maps a system message to its slot through one table and then always hands
// the message on to FrameDefProc, so an override never calls a base.
//
// Guarantees: the object lives exactly from the frame's create message to its destroy
// message and is destroyed as its most derived class; a message that arrives while no
// object is bound (before create, after destroy) is dropped without reaching a slot or
// FrameDefProc; a second create on a bound slot is reported ("!*hdr.param") and leaves
// the bound object in place.
#pragma once

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>
#include <new>

class CUiFrame {
public:
    // Slots in dispatch order (slot number: frame message); every default does nothing.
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
    virtual void OnNotifySelf(void* record, void* result) {} // 22: 47 (a nonzero word: handled)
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

// The slot table: which slot a frame message reaches and with which arguments.
enum : uint32_t {
    UI_CTL_SLOT_NONE = 0xFFFFFFFF, // the message reaches no slot
};
enum UiCtlArgs : uint32_t {
    UI_CTL_ARGS_NONE = 0,
    UI_CTL_ARGS_RECORD = 1, // the message argument as received
    UI_CTL_ARGS_RESULT = 2, // the result pointer
    UI_CTL_ARGS_BOTH = 3,   // record, then result
};
// The slot of msgId (UI_CTL_SLOT_NONE for none) and its argument shape.
uint32_t UiCtlInstanceSlotOf(uint32_t msgId, UiCtlArgs* args);

// The object bound to the header's class; reports "hdr.param" for a class without a
// parameter word and "ptr" when nothing is bound, and answers null then.
CUiFrame* UiCtlInstanceFromHdr(const FrameMsgHdr* hdr);

// The static handler a class may declare:
//   static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);
// true when it took the message (its answer in *answer). It sees the class query 4 (a
// class with a base stores the base there), the application messages from 70 and the
// UI messages the class subscribed to. Classes without one declare nothing and inherit
// this default.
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
            void* block = MemAlloc(sizeof(T), 0, __FILE__, __LINE__);
            T* object = new (block) T();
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
        if (T* bound = static_cast<T*>(UiCtlInstanceFromHdr(hdr))) {
            *hdr->param = nullptr; // cleared first: a destructor may still send to the frame
            bound->~T();
            MemFree(bound);
        }
    }
    return answer;
}
