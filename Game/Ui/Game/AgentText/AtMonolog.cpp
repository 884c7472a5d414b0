// AtMonolog: a speech bubble over an agent's head, a white bubble whose tail points down
// at the speaker and holds the spoken text, cleaned of tag arguments and paragraph tags
// and passed through the chat filter. It stays for a time that grows with the text (or
// the time its request gave), then fades out in a second and destroys its frame.
//
// Guarantees: the text as decoded is kept beside the shown one, so a new filter level
// filters the words as spoken, never the already censored ones; clean-up never lengthens
// the text; the tail stays 4 units inside the bubble however far aside the speaker is.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Game/Chat/Chat.h"
#include "Game/Ui/Game/AgentText/AtPlateLocal.h"
#include "Game/Ui/Game/GmApi.h"

#include <algorithm>

namespace {

constexpr uint32_t AT_MSG_FILTER_LEVEL = 0x1000013d;
constexpr uint32_t AT_MONOLOG_CLASS_STYLES = 0x1;
constexpr uint32_t AT_MONOLOG_TIMER = 0;
constexpr float AT_MONOLOG_FADE_SECONDS = 1;
constexpr FrameRect AT_MONOLOG_BORDER = {4, 10, 4, 4}; // the bottom leaves room for the tail
constexpr float AT_MONOLOG_EDGE = 4;
// The bottom of AT_MONOLOG_BORDER is the same 10 units, so the two have to change together;
// otherwise the text area and the tail band overlap or drift apart.
constexpr float AT_MONOLOG_TAIL_BAND = 10;
constexpr float AT_MONOLOG_TAIL_WIDTH = 8;
constexpr uint32_t AT_MONOLOG_TEXTURE_FLAGS = 48;
constexpr uint32_t AT_MONOLOG_TEXTURE_OP = 7;
constexpr uint32_t AT_MONOLOG_LAYER_OPTION = 402;
constexpr uint32_t AT_MONOLOG_MATERIAL_FLAGS = 992;
constexpr uint32_t AT_MONOLOG_FVF = 0x101; // position and one texture set
constexpr uint32_t AT_MONOLOG_TEXT_LAYER = 6;
constexpr uint32_t AT_ALL_CHARACTERS = 0xFFFFFFFF;
constexpr float AT_UNBOUNDED = 100000;

// The downcast is unchecked; it holds because the create branch of AtMonologProc puts an
// AtMonolog, and no other type, into the frame's parameter.
AtMonolog* Controller(const FrameMsgHdr* hdr) {
    return static_cast<AtMonolog*>(AtAvoidController(hdr));
}

// The count includes the terminator, so "" has a count of 1. A count of 0, as before the text has
// arrived, fails the first test and the element is not read.
bool HasText(const TArray<char16_t>& text) {
    return text.Count() > 1 && text[0];
}

// Stops at the first zero or at the end of the array, so a text that lacks its terminator can be
// measured too. The terminator is not counted.
unsigned Length(const TArray<char16_t>* text) {
    unsigned n = 0;
    while (n < text->Count() && (*text)[n])
        ++n;
    return n;
}

// Replaces the text by the cleaned one, which can only be as long or shorter.
void Replace(TArray<char16_t>* text, const TArray<char16_t>& newText) {
    // The strippers add one terminator to at most Length characters. That fits the old count as
    // long as the old text had a terminator as well, which is why AtMonologFormatText adds a
    // lacking one first.
    ASSERTMSG(text->Count() >= newText.Count(), "text->Count() >= newText.Count()");
    ArrayAssign(text, newText.Data(), newText.Count());
}

// "[name;argument]" becomes "[name]" from the start up to the first "[" that opens no
// such tag; from there on the text stays as it is.
void StripTagArguments(TArray<char16_t>* text) {
    const unsigned n = Length(text);
    const char16_t* s = text->Data();
    TArray<char16_t> out;
    unsigned i = 0;
    while (i < n) {
        if (s[i] != u'[') {
            ArrayAdd(&out, s[i++]);
            continue;
        }
        // Traced on "[ab;xy]": semi is 3 and close is 6, so "[ab" is copied and the scan goes on
        // at the "]".
        unsigned semi = i + 1;
        while (semi < n && s[semi] != u';')
            ++semi;
        unsigned close = semi + 1;
        while (close < n && s[close] != u']')
            ++close;
        // Both parts need at least one character: "[;x]" fails on semi < i + 2 and "[a;]" on close
        // < semi + 2. An unclosed tag fails on the length tests.
        if (semi >= n || semi < i + 2 || close >= n || close < semi + 2)
            break;
        ArrayAppend(&out, s + i, semi - i);
        // The closing bracket is not skipped; the next round copies it as an ordinary character.
        i = close;
    }
    // Copies the untouched rest after a break, starting with the "[" that stopped the loop. After
    // a full pass i equals n and nothing is added.
    ArrayAppend(&out, s + i, n - i);
    ArrayAdd(&out, u'\0');
    Replace(text, out);
}

} // namespace

// Removes "<p>" up to the first "<" that opens anything else, and keeps the rest as it is:
// "<p>Hi<p>you" becomes "Hiyou", while "a<b><p>c" stays whole. The text must have its terminator,
// or a text without tags comes out one longer and trips the assertion in Replace.
void AtMonologStripParagraphs(TArray<char16_t>* text) {
    const unsigned n = Length(text);
    const char16_t* s = text->Data();
    TArray<char16_t> out;
    unsigned i = 0;
    while (i < n) {
        if (s[i] != u'<') {
            ArrayAdd(&out, s[i++]);
            continue;
        }
        // The length test comes first, so a text ending in "<" or "<p" is not read past its last
        // character.
        if (i + 2 >= n || s[i + 1] != u'p' || s[i + 2] != u'>')
            break;
        i += 3;
    }
    ArrayAppend(&out, s + i, n - i);
    ArrayAdd(&out, u'\0');
    Replace(text, out);
}

// The order matters. Tags go first, so the filter sees the words without them, and the cut comes
// last, so a word is filtered whole before the end of the text is dropped. The array is changed in
// place and ends with exactly one terminator.
void AtMonologFormatText(TArray<char16_t>* text, unsigned level, bool truncate) {
    ASSERTMSG(text, "text");
    if (!text || !text->Count())
        return;
    // The terminator may be missing from a text a caller built by hand.
    if ((*text)[text->Count() - 1])
        ArrayAdd(text, u'\0');
    StripTagArguments(text);
    AtMonologStripParagraphs(text);
    // The filter gets a bare pointer without a count, so it depends on the terminator written
    // above. The length is measured again afterwards.
    ChatFilterApply(text->Data(), level);
    const unsigned n = Length(text);
    // A text of exactly AT_MONOLOG_TRUNCATE_AT characters is left whole. A longer one keeps
    // AT_MONOLOG_TRUNCATE_KEEP characters and gains three dots, so its count ends at
    // AT_MONOLOG_TRUNCATE_KEEP + 4.
    if (truncate && n > AT_MONOLOG_TRUNCATE_AT) {
        ArraySetCount(text, AT_MONOLOG_TRUNCATE_KEEP);
        for (char16_t c : {u'.', u'.', u'.', u'\0'})
            ArrayAdd(text, c);
    } else {
        // Drops whatever lies behind the terminator, so that the count is again the length plus
        // one.
        ArraySetCount(text, n + 1);
    }
}

// Gives the left edge of the tail, measured from the bubble's left edge. For a bubble 120 wide at
// 100 and a speaker at 150, t is 50 and the result 46, so the 8 wide tail is centred on 50. A
// speaker at 500 gives t = 120 and the result 108, which ends the tail at 116; one at 0 gives 4.
float AtMonologTailOffset(float anchorX, float left, float rectWidth, float width) {
    // A negative width is raised to 0 first, because std::clamp needs its low bound not to exceed
    // its high one.
    const float t = std::clamp(anchorX - left, 0.0f, std::max(rectWidth, 0.0f));
    // The low bound wins for a bubble too narrow to hold the tail inside both edges.
    return std::max(std::min(t - AT_MONOLOG_EDGE, width - AT_MONOLOG_EDGE - AT_MONOLOG_TAIL_WIDTH), AT_MONOLOG_EDGE);
}

// Cuts the bubble into a grid so that the corners and the tail keep their size while the cells
// between them stretch. The tail lies in the cell between the third and fourth column and the last
// two rows, and moves with m. y0 is the bottom and y1 the top.
void AtMonologBuildGrid(float x0, float y0, float x1, float y1, float m, AtMonologVertex vertices[AT_MONOLOG_VERTICES],
                        uint16_t indices[AT_MONOLOG_INDICES]) {
    // With x0 = 0, x1 = 120 and m = 46 the columns stand at 0, 4, 46, 54, 116 and 120. They stay
    // in order because AtMonologTailOffset keeps m between 4 and the width less 12 when the bubble
    // is wide enough.
    const float xs[AT_MONOLOG_COLUMNS] = {x0,     x0 + AT_MONOLOG_EDGE, x0 + m, x0 + m + AT_MONOLOG_TAIL_WIDTH,
                                          x1 - AT_MONOLOG_EDGE, x1};
    const float us[AT_MONOLOG_COLUMNS] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    // The rows run from the top down, in step with vs, whose 0 belongs to the top edge of the
    // texture.
    const float ys[AT_MONOLOG_ROWS] = {y1, y1 - AT_MONOLOG_EDGE, y0 + AT_MONOLOG_TAIL_BAND, y0};
    const float vs[AT_MONOLOG_ROWS] = {0, 0.0625f, 0.84375f, 1};
    // Vertices are stored column by column, so the vertex below is the next one and the vertex to
    // the right is AT_MONOLOG_ROWS further on. The index loop relies on this.
    for (unsigned c = 0; c < AT_MONOLOG_COLUMNS; ++c)
        for (unsigned r = 0; r < AT_MONOLOG_ROWS; ++r)
            vertices[c * AT_MONOLOG_ROWS + r] = AtMonologVertex{xs[c], ys[r], 0, us[c], vs[r]};
    unsigned k = 0;
    for (unsigned c = 0; c + 1 < AT_MONOLOG_COLUMNS; ++c)
        for (unsigned r = 0; r + 1 < AT_MONOLOG_ROWS; ++r) {
            // a and b are the upper corners of a cell. With four rows the first cell has a = 0 and
            // b = 4, giving the triangles 0, 4, 5 and 0, 5, 1.
            const uint16_t a = (uint16_t)(c * AT_MONOLOG_ROWS + r), b = (uint16_t)((c + 1) * AT_MONOLOG_ROWS + r);
            for (uint16_t index : {a, b, (uint16_t)(b + 1), a, (uint16_t)(b + 1), (uint16_t)(a + 1)})
                indices[k++] = index;
        }
}

AtMonolog::AtMonolog(uint32_t frameId) : AtAvoid(frameId) {
    // A paint may come before the first placement.
    m_anchor = FrameVec2{0, 0};
}

// Sets up the bubble but shows nothing yet: the text goes to a child control, and OnTextReady
// takes over once that child reports back.
void AtMonolog::Create(const AtMonologRequest* request) {
    ASSERTMSG(request, "msg.createParam");
    // Where the assertion lets a missing request pass, a default one stands in, so the rest needs
    // no null tests.
    const AtMonologRequest r = request ? *request : AtMonologRequest{};
    m_agent = r.agentId;
    if (r.truncate)
        m_flags |= AT_FLAG_TRUNCATE;
    // A time in the request, such as 2500 ms for 2.5 seconds, starts counting here. AT_FLAG_TIMED
    // then keeps OnTextReady from replacing it with the time derived from the text.
    if (r.displayMs) {
        FrameSetTimer(m_frameId, AT_MONOLOG_TIMER, (float)r.displayMs / 1000.0f);
        m_flags |= AT_FLAG_TIMED;
    }
    // The child serves to decode the text. The bubble reads the result back from it and paints
    // m_display itself.
    const uint32_t text =
        FrameCreate(m_frameId, AT_MONOLOG_TEXT_STYLES, AT_MONOLOG_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
    if (r.codedText)
        CtlSendMsg76Value(text, (uintptr_t)r.codedText);
    CtlSendMsg73Value(text, 0xFFFFFFFF);
    FrameSubscribe(m_frameId, AT_MSG_FILTER_LEVEL);
    FrameEnable(m_frameId, 0);
    m_flags |= AT_FLAG_HEAD;
}

void AtMonolog::OnTextReady() {
    CtlTextGetText(FrameGetChild(m_frameId, AT_MONOLOG_CHILD_TEXT), &m_display);
    // The copy has to be taken before formatting, since OnFilterLevel starts again from it.
    m_raw = m_display;
    AtMonologFormatText(&m_display, AtPlateGetSources()->chatFilterLevel(), (m_flags & AT_FLAG_TRUNCATE) != 0);
    // The time is derived from the formatted text, so a truncated bubble is timed by what it shows
    // and not by what was said.
    if (!(m_flags & AT_FLAG_TIMED))
        FrameSetTimer(m_frameId, AT_MONOLOG_TIMER, GmApiTextGetDisplaySeconds(m_display.Data()));
    Show();
    FrameInvalidateContent(m_frameId);
}

// A level that arrives before the text can be ignored, because OnTextReady asks for the current
// level itself. The running timer is left alone, so a new level does not extend the bubble's life.
void AtMonolog::OnFilterLevel(unsigned level) {
    if (!HasText(m_display) || !HasText(m_raw))
        return;
    // Formatting works in place, so it needs a fresh copy of the raw text; tags and truncation are
    // therefore applied again as well.
    m_display = m_raw;
    AtMonologFormatText(&m_display, level, (m_flags & AT_FLAG_TRUNCATE) != 0);
    FrameInvalidateContent(m_frameId);
}

// A bound of 0 or less counts as no bound: the width then falls back to AT_MONOLOG_MAX_WIDTH and
// the height to AT_UNBOUNDED. Without text the answer is 2 by 2.
FrameVec2 AtMonolog::CalcSize(FrameVec2 maxDims) {
    FrameVec2 dims = {0, 0};
    if (HasText(m_display)) {
        const float width = maxDims.x > 0 ? std::min(maxDims.x, AT_MONOLOG_MAX_WIDTH) : AT_MONOLOG_MAX_WIDTH;
        const float height = maxDims.y > 0 ? maxDims.y : AT_UNBOUNDED;
        FrameMeasureText(&dims, m_frameId, m_display.Data(), AT_ALL_CHARACTERS, FrameRect{0, 0, width, height}, 0, 0);
    }
    return FrameVec2{dims.x + 2, dims.y + 2};
}

void AtMonolog::Paint(const FrameMsgPaint* paint) {
    if (!paint || !(paint->layers & 1u))
        return;
    const FrameRect& r = paint->frameRect;
    // m_anchor and m_position share one coordinate space, so their difference is the speaker's
    // place within the bubble, whatever the origin of the rectangle being painted.
    const float m = AtMonologTailOffset(m_anchor.x, m_position.x, m_rect.right - m_rect.left, r.right - r.left);
    AtMonologVertex vertices[AT_MONOLOG_VERTICES];
    uint16_t indices[AT_MONOLOG_INDICES];
    AtMonologBuildGrid(r.left, r.bottom, r.right, r.top, m, vertices, indices);

    char16_t path[8];
    FileIdToPath(path, AT_MONOLOG_TEXTURE);
    HGrTexture texture = GrTextureCreateFromFile(path, AT_MONOLOG_TEXTURE_FLAGS);
    const uint32_t op = AT_MONOLOG_TEXTURE_OP, option = AT_MONOLOG_LAYER_OPTION;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &option, nullptr, nullptr, AT_MONOLOG_MATERIAL_FLAGS, 0);
    HGrGeoset geoset = GrGeosetCreate(AT_MONOLOG_VERTICES, AT_MONOLOG_FVF, vertices, AT_MONOLOG_INDICES, indices, 0);
    HGrModel model = nullptr;
    if (material && geoset) {
        const void* geometry[1] = {geoset};
        // The opacity as it is now: a fading bubble paints fainter every time it is rebuilt.
        const uint32_t colour = (uint32_t)(FrameGetOpacity(m_frameId) * 255.0f) << 24 | 0x00FFFFFFu;
        // An opacity of 0.5 gives 127.5, cut to 127 or 0x7F, so the colour is 0x7FFFFFFF: plain
        // white with half its alpha.
        model = GrModelCreate(1, geometry, &material, nullptr, &colour);
    }
    if (model) {
        // The model takes its transform from the world matrix, so that is set to identity for the
        // call and then restored for whoever draws next.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameSetContentModels(m_frameId, 1, &model, 0);
    }
    // These handles are closed whether or not a model came about; nothing is cached between
    // paints.
    HandleCloseSafe(model);
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);

    if (HasText(m_display)) {
        const FrameRect& c = paint->clientRect;
        FrameSetContentText(m_frameId, m_display.Data(), AT_ALL_CHARACTERS, FrameRect{0, 0, c.right - c.left, c.top - c.bottom},
                            0, FRAME_TEXT_STYLE_DEFAULT, 0, 0xFFFFFFFF, nullptr, nullptr, AT_MONOLOG_TEXT_LAYER);
    }
}

// ---- the procedure ------------------------------------------------------------------------------
int32_t AtMonologProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame id is looked at. The bit is added to the styles already there,
    // which stay set.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        if (query && query->styles)
            *query->styles |= AT_MONOLOG_CLASS_STYLES;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, msg, result);
    AtMonolog* bubble = Controller(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The controller is stored before Create runs, so messages sent to this frame during
            // Create already find it. It is stored as AtBase because a void pointer has to be read
            // back as the type it was written from.
            bubble = new AtMonolog(hdr->frameId);
            *hdr->param = (AtBase*)bubble;
            // On create msg points to the request pointer, not to the request, hence the double
            // indirection.
            bubble->Create(msg ? *(const AtMonologRequest* const*)msg : nullptr);
            return FrameDefProc(hdr, msg, result);
        // The parameter is cleared before the delete, so a message raised by the destructor finds
        // no controller instead of a half destroyed one.
        case FRAME_MSG_DESTROY:
            *hdr->param = nullptr;
            delete bubble;
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_PAINT:
            if (bubble)
                bubble->Paint((const FrameMsgPaint*)msg);
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = AT_MONOLOG_BORDER;
            return 0;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            // Notifications from another child, or with another id, go on to AtBaseProc.
            if (bubble && notify && notify->childCode == AT_MONOLOG_CHILD_TEXT && notify->notifyId == 6) {
                bubble->OnTextReady();
                return 1;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (bubble && calc && calc->answer) {
                *calc->answer = bubble->CalcSize(calc->maxDims);
                return 1;
            }
            break;
        }
        // The timer id is not looked at, so a second timer on this frame would start the fade as
        // well.
        case FRAME_MSG_TIMER:
            FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, AT_MONOLOG_FADE_SECONDS, FRAME_FADE_DESTROY);
            return 0;
        case AT_MSG_FILTER_LEVEL:
            if (bubble && msg)
                bubble->OnFilterLevel(*(const uint32_t*)msg);
            return 1;
        default:
            break;
    }
    // Reached by the cases that break. Create, destroy and paint return through FrameDefProc and
    // so bypass AtBaseProc.
    return AtBaseProc(hdr, msg, result);
}
