// AtModelText: a short text floating over an agent in the numbers' style, drawn as the
// text model of its decoded string. The coded text is decoded for the current language
// first; until the decoded text arrives the floater has no model, does not move and is
// not in the float list.
//
// Guarantees: a floater starts its motion once, at its first decoded text; a later
// decode (the language changed) only rebuilds the model from the new text, so its
// motion and its place among the floaters go on. A first decoded text that lays out to
// nothing ends the floater at once rather than leaving it waiting for ever.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Ui/Game/AgentText/AtModelLocal.h"

namespace {

constexpr uint32_t AT_TEXT_SLOT = 0;
constexpr float AT_TEXT_CELL = 32.0f; // the measuring room per character
constexpr uint32_t AT_TEXT_FONT_FLAGS = 64;
constexpr uint32_t AT_MODEL_LAYER = 8;

// The agent views' model-text record: kind, the text's string id, colour, text style,
// three reserved words, the source agent.
enum : unsigned {
    REQ_KIND = 0,
    REQ_STRING = 1,
    REQ_COLOUR = 2,
    REQ_STYLE = 3,
    REQ_SOURCE = 7,
};

AtModelText* Controller(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<AtModelText*>((AtFloat*)*hdr->param) : nullptr;
}

} // namespace

void AtModelTextInitialize() {
    AtModelFloatInitialize();
}

AtModelText::AtModelText(uint32_t frameId) : AtModelFloat(frameId) {}

const char16_t* AtModelText::Decoded() const {
    return m_decoded != (uint32_t)-1 && m_decoded < m_text.Count() ? m_text.Data() + m_decoded : nullptr;
}

void AtModelText::Create(const void* request) {
    const AvFloatModelTextMsg* msg = (const AvFloatModelTextMsg*)request;
    ASSERTMSG(msg, "msg.createParam");
    if (msg) {
        m_agent = msg->agent;
        m_kind = msg->w[REQ_KIND];
        m_textColour = msg->w[REQ_COLOUR];
        m_sourceAgentId = msg->w[REQ_SOURCE];
        m_textStyle = msg->w[REQ_STYLE];
        FrameSetTextStyle(m_frameId, (int32_t)m_textStyle);
    }
    m_value = 0;
    m_time = 0;
    m_spline = AT_SPLINE_TEXT;
    m_decoded = (uint32_t)-1;
    ArrayClear(&m_text);
    // The record carries the text as a string id (a 32-bit word holds no pointer); the
    // coded text is made from it here, so it is always the program's own.
    const char16_t* coded = msg && msg->w[REQ_STRING] ? TextMakeCoded(msg->w[REQ_STRING]) : nullptr;
    if (!coded)
        return;
    ArrayAppend(&m_text, coded, StrLen(coded) + 1);
    // May report before it returns.
    FrameTextDecode(m_frameId, m_text.Data(), AT_TEXT_SLOT);
}

void AtModelText::OnTextDecoded(const char16_t* text) {
    if (text) {
        m_decoded = m_text.Count();
        ArrayAppend(&m_text, text, StrLen(text) + 1);
    } else if (m_decoded != (uint32_t)-1) {
        ArraySetCount(&m_text, m_decoded);
        m_decoded = (uint32_t)-1;
    }
    const char16_t* decoded = Decoded();
    if (!decoded)
        return;
    const uint32_t n = StrLen(decoded);
    FrameVec2 size = {0, 0};
    FrameMeasureText(&size, m_frameId, decoded, 0xFFFFFFFF, FrameRect{0, 0, AT_TEXT_CELL * (float)n, AT_TEXT_CELL},
                     FRAME_TEXT_CENTER_H, 0);
    m_width = size.x;
    m_height = size.y;
    m_modelCentre = size.x / 2;
    TArray<HGrModel> models;
    FrameLayoutText(m_frameId, decoded, 0xFFFFFFFF, FrameRect{0, 0, size.x, size.y}, FRAME_TEXT_CENTER_H,
                    AT_TEXT_FONT_FLAGS, m_textColour, nullptr, &models);
    HGrModel model = models.Count() ? models[0] : nullptr;
    for (unsigned i = 1; i < models.Count(); ++i)
        HandleCloseSafe(models[i]);
    ArrayClear(&models);

    HandleCloseSafe(m_model);
    m_model = model;
    if (!m_started) {
        // Without a model nothing would ever tick it away.
        if (!m_model) {
            FrameDestroy(m_frameId);
            return;
        }
        Start();
        return;
    }
    // Already moving: the new model takes the old one's place and its scale.
    SetModelScale(m_scale);
    FrameInvalidateContentLayers(m_frameId, 1u << AT_MODEL_LAYER);
}

int32_t AtModelTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return AtModelFloatProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            AtModelText* text = new AtModelText(hdr->frameId);
            *hdr->param = (AtFloat*)text;
            text->Create(msg ? *(void* const*)msg : nullptr);
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_TEXT_DECODED: {
            AtModelText* text = Controller(hdr);
            const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)msg;
            if (text && decoded && decoded->slot == AT_TEXT_SLOT)
                text->OnTextDecoded(decoded->text);
            return 1;
        }
        default:
            break;
    }
    // Paint, destruction (out of the float list), the size query and the tick.
    return AtModelFloatProc(hdr, msg, result);
}
