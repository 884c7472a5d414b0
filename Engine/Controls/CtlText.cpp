// CtlText: the text label: one coded string (or a plain string), decoded in the
// background, laid out in the client rectangle with the frame's text style and drawn in
// content layer 6.
//
// A label sizes itself to its text and decodes its coded text again when the language
// changes. Only the latest decode it started is ever shown (see CtlTextStore), so text
// set later always wins over a decode that lands late. The model kind keeps the text
// models of its last paint, so its colour can change without building the text again.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"

namespace {

constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t TEXT_LAYER_MASK = 1u << TEXT_LAYER;
constexpr uint32_t NOTIFY_DECODED = FRAME_NOTIFY_EX;

// The layout flags follow the style word on every use, so a style change needs no record.
uint32_t LayoutFlags(uint32_t styles) {
    static const struct {
        uint32_t style, flag;
    } s_map[] = {
        {CTL_TEXT_STYLE_CENTER, FRAME_TEXT_CENTER_H},         {CTL_TEXT_STYLE_RIGHT, FRAME_TEXT_RIGHT},
        {CTL_TEXT_STYLE_VCENTER, FRAME_TEXT_CENTER_V},        {CTL_TEXT_STYLE_BOTTOM, FRAME_TEXT_BOTTOM},
        {CTL_TEXT_STYLE_SINGLE_LINE, FRAME_TEXT_SINGLE_LINE},
    };
    uint32_t flags = 0;
    for (const auto& m : s_map)
        if (styles & m.style)
            flags |= m.flag;
    return flags;
}

// The record of the plain kind; the model kind adds the models of its last paint.
class CCtlTextPlain {
public:
    CCtlTextPlain() = default;
    CCtlTextPlain(const CCtlTextPlain&) = delete;
    CCtlTextPlain& operator=(const CCtlTextPlain&) = delete;

    // Frees the record and everything it holds.
    virtual void Destroy() { delete this; }
    virtual void Draw(uint32_t frameId, uint32_t styles, const FrameMsgPaint* paint) {
        if (const char16_t* decoded = Drawable(paint))
            FrameSetContentText(frameId, decoded, 0xFFFFFFFF, FrameRect{0, 0, paint->width, paint->height},
                                LayoutFlags(styles), FrameGetTextStyle(frameId), m_fontFlags, m_color, nullptr, nullptr,
                                TEXT_LAYER);
    }
    virtual bool SetModelColor(uint32_t) { return false; }

    CtlTextStore m_text;
    uint32_t m_color = 0; // alpha 0: the text style's colour
    uint32_t m_fontFlags = 0;

protected:
    virtual ~CCtlTextPlain() = default;
    const char16_t* Drawable(const FrameMsgPaint* paint) const {
        return (paint->layers & TEXT_LAYER_MASK) ? m_text.Decoded() : nullptr;
    }
};

class CCtlTextModel : public CCtlTextPlain {
public:
    void Destroy() override {
        Release();
        delete this;
    }
    void Draw(uint32_t frameId, uint32_t styles, const FrameMsgPaint* paint) override {
        // Other layers rebuilt alone leave the text models in place, and ours with them,
        // so a later colour change still reaches the text that is shown.
        if (!(paint->layers & TEXT_LAYER_MASK))
            return;
        Release();
        const char16_t* decoded = Drawable(paint);
        if (!decoded)
            return;
        FrameSetContentText(frameId, decoded, 0xFFFFFFFF, FrameRect{0, 0, paint->width, paint->height},
                            LayoutFlags(styles), FrameGetTextStyle(frameId), m_fontFlags, m_color, nullptr, &m_models,
                            TEXT_LAYER);
        for (HGrModel model : m_models)
            GrModelSetColor(model, &m_modelColor);
    }
    bool SetModelColor(uint32_t color) override {
        if (color != m_modelColor) {
            m_modelColor = color;
            for (HGrModel model : m_models)
                GrModelSetColor(model, &m_modelColor);
        }
        return true;
    }

private:
    void Release() {
        for (HGrModel model : m_models)
            HandleClose(model);
        ArrayClear(&m_models);
    }
    TArray<HGrModel> m_models{64};
    uint32_t m_modelColor = 0xFFFFFFFF;
};

void Changed(uint32_t frameId, bool resize) {
    FrameInvalidateContentLayers(frameId, TEXT_LAYER_MASK);
    if (resize)
        FrameRequestResize(frameId);
}

} // namespace

int32_t CtlTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            CCtlTextPlain* record = (hdr->styles & CTLTEXT_STYLE_MODEL) ? new CCtlTextModel() : new CCtlTextPlain();
            *hdr->param = record;
            record->m_text.SetCoded(frameId, *(const char16_t* const*)msg, 0);
            FrameSetMouseFlags(frameId, 0, MOUSE_FLAGS_ALL); // a label takes no mouse input
            FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (CCtlTextPlain* record = CtlRecordTake<CCtlTextPlain>(hdr, "obj")) {
                record->Destroy();
            }
            return 0;
        default:
            break;
    }
    // Messages of the text's own find the record or are reported; others pass by.
    const bool ours = (hdr->msgId >= 70 && hdr->msgId <= 77) || hdr->msgId == FRAME_MSG_PAINT ||
                      hdr->msgId == FRAME_MSG_CALC_SIZE || hdr->msgId == FRAME_MSG_TEXT_STYLE ||
                      hdr->msgId == FRAME_MSG_TEXT_DECODED || hdr->msgId == FRAME_MSG_LANGUAGE;
    CCtlTextPlain* record = ours ? CtlRecord<CCtlTextPlain>(hdr, "obj") : nullptr;
    if (!record)
        return FrameDefProc(hdr, msg, result);

    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            record->Draw(frameId, hdr->styles, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            FrameVec2 answer = {0, 0};
            if (const char16_t* decoded = record->m_text.Decoded())
                FrameMeasureText(&answer, frameId, decoded, 0xFFFFFFFF,
                                 FrameRect{0, 0, size->maxDims.x, size->maxDims.y}, LayoutFlags(hdr->styles),
                                 record->m_fontFlags);
            else if (hdr->styles & CTL_TEXT_STYLE_SINGLE_LINE)
                answer.y = FrameGetFontHeight(frameId); // one line is coming
            if (size->answer)
                *size->answer = answer;
            break;
        }
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidateContent(frameId);
            FrameRequestResize(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)msg;
            if (!record->m_text.Accept(decoded))
                break;
            Changed(frameId, true);
            FrameNotifyParent(frameId, NOTIFY_DECODED, (void*)(uintptr_t)decoded->slot, nullptr);
            break;
        }
        case FRAME_MSG_LANGUAGE:
            record->m_text.Redecode(frameId, ((const FrameMsgLanguage*)msg)->flag);
            break;
        case 70:
            ASSERTMSG(result, "codedText");
            if (result)
                record->m_text.CopyCoded((TArray<char16_t>*)result);
            break;
        case 71:
            ASSERTMSG(result, "color");
            if (result)
                *(uint32_t*)result = record->m_color;
            break;
        case 72:
            ASSERTMSG(result, "decodedText");
            if (result)
                record->m_text.CopyDecoded((TArray<char16_t>*)result);
            break;
        case 73:
            if (!(hdr->styles & CTLTEXT_STYLE_MODEL) || !record->SetModelColor((uint32_t)(uintptr_t)msg))
                ErrAssertFailed("FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)", __FILE__, __LINE__);
            break;
        case 74:
            if ((uint32_t)(uintptr_t)msg != record->m_color) {
                record->m_color = (uint32_t)(uintptr_t)msg;
                Changed(frameId, false);
            }
            break;
        case 75:
            if ((uint32_t)(uintptr_t)msg != record->m_fontFlags) {
                record->m_fontFlags = (uint32_t)(uintptr_t)msg;
                Changed(frameId, true);
            }
            break;
        case 76:
            record->m_text.SetCoded(frameId, (const char16_t*)msg, 0);
            break;
        case 77:
            record->m_text.SetPlain((const char16_t*)msg);
            Changed(frameId, true);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

namespace {

// The array is emptied to a lone terminator first, so a frame that does not answer
// leaves an empty string.
void GetInto(uint32_t frameId, uint32_t msgId, TArray<char16_t>* text) {
    ArrayClear(text);
    ArrayAdd(text, u'\0');
    FrameSendMessage(frameId, msgId, nullptr, text);
}

} // namespace

void CtlTextGetText(uint32_t frameId, TArray<char16_t>* decodedText) {
    ASSERTMSG(decodedText, "decodedText");
    if (decodedText)
        GetInto(frameId, 72, decodedText);
}

void CtlTextGetCodedText(uint32_t frameId, TArray<char16_t>* codedText) {
    ASSERTMSG(codedText, "codedText");
    if (codedText)
        GetInto(frameId, 70, codedText);
}

void CtlTextSetCodedText(uint32_t frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    if (codedText)
        FrameSendMessage(frameId, 76, (void*)codedText, nullptr);
}

void CtlTextSetText(uint32_t frameId, const char16_t* text) {
    ASSERTMSG(text, "text");
    if (text)
        FrameSendMessage(frameId, 77, (void*)text, nullptr);
}
