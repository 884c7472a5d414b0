// UiTip: the game's tooltips (see UiTip.h).
//
// Each tooltip frame keeps its instance in its class slot from create to destroy; the
// factory class owns its content object for that time and deletes it on destroy. A
// create without its argument is reported and leaves an empty tooltip.
#include "Game/Ui/UiTip.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlDlg.h"

#include <algorithm>

namespace {

// Runs two kinds of tooltip frame that share one layout: a markup text child whose fitted size
// becomes the size of the tip. On create, both procedures bind an instance to the frame's slot and
// make the text child; one fills it from a fixed string, the other from a content object made by a
// factory. After that, the factory kind offers messages it does not handle itself to the content,
// which can ask for the text to be set again. Destroy empties the slot and deletes what was bound.
constexpr uint32_t TEXT_STYLES = (uint32_t)FRAME_STYLE_FILL_PARENT | (uint32_t)FRAME_STYLE_PARENT_RESIZE;
constexpr int32_t CHILD_TEXT = 0;

struct CUiTip {
    uint32_t m_frameId = 0;
};

struct CUiTipFactory : CUiTip {
    UiTipContent* m_content = nullptr;
};

// Needs an empty slot. If one is already taken, the result is null and callers must cope with
// that.
template <class T>
T* Bind(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param && !*hdr->param, "!obj");
    if (!hdr->param || *hdr->param)
        return nullptr; // the bound instance stays
    T* object = new T();
    object->m_frameId = hdr->frameId;
    *hdr->param = object;
    return object;
}

template <class T>
T* Bound(const FrameMsgHdr* hdr) {
    return hdr->param ? (T*)*hdr->param : nullptr;
}

// Empties the slot before deleting, so that Bound finds nothing while the destructor runs.
template <class T>
void Unbind(const FrameMsgHdr* hdr) {
    if (T* object = Bound<T>(hdr)) {
        *hdr->param = nullptr;
        delete object;
    }
}

// The markup text lets the mouse through, as the tooltip does.
uint32_t MakeText(uint32_t frameId) {
    const uint32_t text = FrameCreate(frameId, TEXT_STYLES, CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
    if (text)
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    return text;
}

void SetText(uint32_t frameId, const char16_t* codedText) {
    if (const uint32_t text = FrameGetChild(frameId, CHILD_TEXT))
        CtlTextMlSetCodedText(text, codedText);
}

// Leaves the answer untouched when there is no text child to measure.
void CalcSize(const FrameMsgHdr* hdr, const FrameMsgCalcSize* calc) {
    const uint32_t text = FrameGetChild(hdr->frameId, CHILD_TEXT);
    if (!calc->answer || !text)
        return;
    const float limit = UiTipWidthLimit(hdr->styles);
    // A maximum width of 0 or less counts as no maximum. With the default limit of 400, an x of
    // 250 gives 250 and an x of 0 gives 400.
    const float width = calc->maxDims.x > 0 ? std::min(limit, calc->maxDims.x) : limit;
    FrameVec2 fit = FrameCalcFitDims(text, FrameVec2{width, calc->maxDims.y});
    fit.x = std::min(fit.x, width);
    *calc->answer = fit;
}

void CreateFactoryTip(const FrameMsgHdr* hdr, const void* msg) {
    CUiTipFactory* tip = Bind<CUiTipFactory>(hdr);
    // The message holds a pointer to the create record, hence the double indirection.
    const UiTipFactoryCreate* create = msg ? *(const UiTipFactoryCreate* const*)msg : nullptr;
    ASSERTMSG(create, "msg.createParam");
    ASSERTMSG(!create || create->factory, "createParam.factory");
    const uint32_t frameId = hdr->frameId;
    // Made before the argument is checked, so a tooltip without a factory still has an empty text
    // to measure.
    MakeText(frameId);
    if (!tip || !create || !create->factory)
        return;
    tip->m_content = create->factory(create);
    if (!tip->m_content || !FrameIsValid(frameId))
        return;
    SetText(frameId, tip->m_content->GetCodedText());
    // Subscribing is what brings these messages to UiTipFactoryProc, whose default case hands them
    // to FilterMessage. The array belongs to this function once returned.
    if (TArray<uint32_t>* ids = tip->m_content->GetMessageIds()) {
        for (const uint32_t id : *ids)
            FrameSubscribe(frameId, id);
        delete ids;
    }
}

} // namespace

// Narrow is tested first and wins if both styles are set.
float UiTipWidthLimit(uint32_t styles) {
    if (styles & UI_TIP_STYLE_NARROW)
        return 200;
    if (styles & UI_TIP_STYLE_WIDE)
        return 600;
    return 400;
}

int32_t UiTipProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE: {
            Bind<CUiTip>(hdr);
            const char16_t* codedText = msg ? *(const char16_t* const*)msg : nullptr;
            ASSERTMSG(codedText, "msg.createParam");
            MakeText(hdr->frameId);
            if (codedText)
                SetText(hdr->frameId, codedText);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            Unbind<CUiTip>(hdr);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (msg) {
                CalcSize(hdr, (const FrameMsgCalcSize*)msg);
                return 0;
            }
            break;
        default:
            break;
    }
    // A message that names no frame is answered with 0 and not passed on.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiTipFactoryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE:
            CreateFactoryTip(hdr, msg);
            return 0;
        case FRAME_MSG_DESTROY:
            if (CUiTipFactory* tip = Bound<CUiTipFactory>(hdr)) {
                UiTipContent* content = tip->m_content;
                // Cleared before the delete, so a message arriving during the content's destructor
                // finds no content to call.
                tip->m_content = nullptr;
                delete content;
            }
            Unbind<CUiTipFactory>(hdr);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (msg) {
                CalcSize(hdr, (const FrameMsgCalcSize*)msg);
                return 0;
            }
            break;
        default:
            if (!hdr->frameId)
                return 0;
            if (CUiTipFactory* tip = Bound<CUiTipFactory>(hdr); tip && tip->m_content) {
                // Copied so the frame can still be checked by id after FilterMessage, which may
                // have destroyed it.
                const uint32_t frameId = hdr->frameId;
                if (tip->m_content->FilterMessage(hdr, msg, result) && FrameIsValid(frameId))
                    SetText(frameId, tip->m_content->GetCodedText());
                // With the frame gone, the default procedure must not see the message.
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
