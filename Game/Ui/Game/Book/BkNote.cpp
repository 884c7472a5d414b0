// BkNote: the note, the book kind of a single sheet. It always shows the text of page 1,
// whatever number of page entries its row has (a row without entries shows an empty
// sheet), and answers the book protocol with nothing but its close button.
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Game/Ui/Game/Book/BkLocal.h"

namespace {

// Shows a one-sheet book with two nested frames: BkNoteProc is the kind frame with the close
// button, and BkNotePageProc paints the sheet and holds the text view. Open and refresh take the
// same path: a show message goes to the page, which looks up its text, shows or hides the view and
// asks for a new layout. The close button's click is passed up to the book window, which does the
// closing. The view starts hidden and gets its place only while shown, so showing must come before
// the layout.
constexpr int32_t NOTE_CLOSE = 0, NOTE_PAGE = 1;
constexpr int32_t PAGE_VIEW = 1;
constexpr uint32_t NOTE_PAGE_MSG_SHOW = 72;
constexpr uint32_t ART_NOTE = 7;
constexpr int32_t NOTE_PAGE_INDEX = 1;
constexpr float NOTE_WIDTH = 400, NOTE_HEIGHT = 500;

class CNote final : public CCtlInstance {};
class CNotePage final : public CCtlInstance {
public:
    int32_t m_page = -1;
};

void NoteShowPage(uint32_t frameId) {
    if (const uint32_t page = FrameGetChild(frameId, NOTE_PAGE))
        FrameSendMessage(page, NOTE_PAGE_MSG_SHOW, (void*)(intptr_t)NOTE_PAGE_INDEX, nullptr);
}

void NotePageShow(uint32_t frameId, CNotePage* page, int32_t pageIndex) {
    page->m_page = pageIndex;
    const uint32_t view = FrameGetChild(frameId, PAGE_VIEW);
    if (!view)
        return;
    const BookPageInfo info = BkUtilGetPageInfo(pageIndex);
    // Without text the view keeps its old content but is hidden, so the sheet looks empty.
    if (info.text)
        CtlTextMlSetCodedText(view, info.text);
    FrameShow(view, info.text != nullptr);
    // The size handler skips a hidden view, so one that has just been shown has no place yet and
    // needs another layout pass.
    FrameInvalidateLayout(frameId);
}

} // namespace

int32_t BkNotePageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    // During create the instance does not exist yet, so it is not looked up.
    CNotePage* page = hdr->msgId == FRAME_MSG_CREATE ? nullptr : (CNotePage*)CtlInstanceFind(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CNotePage>(hdr)) {
                CtlViewFrameRecord text = {0, BkTextMlProc, nullptr};
                const uint32_t view = FrameCreate(frameId, 0, PAGE_VIEW, BkViewProc, &text, nullptr);
                FrameSetMouseFlags(view, 0, 0xFFFFFFFF);
                FrameShow(view, 0);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CNotePage>(hdr);
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            // The sheet is drawn in the layer of bit 1. Other layers go straight to the default
            // procedure.
            if (!paint || !(paint->layers & 1))
                break;
            HGrMaterial material = BkArtGetMaterial(ART_NOTE);
            if (!material)
                break;
            const FrameRect& r = paint->clientRect;
            const float rect[4] = {r.left, r.bottom, r.right, r.top};
            // The sheet fills 400 by 500 of a 512 square texture, so the fractions are 0.78125 and
            // 0.9765625. Changing the note's size changes which part of the art is seen.
            FrameSetContentMaterial(frameId, rect, material, FrameVec2{NOTE_WIDTH / 512, NOTE_HEIGHT / 512},
                                    FrameVec2{0, 0}, 0, nullptr);
            // Gives back the handle from BkArtGetMaterial. The early exits above come before a
            // handle is held, so they have nothing to close.
            HandleClose(material);
            break;
        }
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg) {
                FrameRect margins = {0, 0, size->width, size->height};
                // On a 400 by 500 sheet the four insets leave the text 340 by 340.
                FrameMarginsInset(80, FRAME_MARGINS_TOP, &margins);
                FrameMarginsInset(30, FRAME_MARGINS_LEFT, &margins);
                FrameMarginsInset(30, FRAME_MARGINS_RIGHT, &margins);
                FrameMarginsInset(80, FRAME_MARGINS_BOTTOM, &margins);
                const uint32_t view = FrameGetChild(frameId, PAGE_VIEW);
                if (view && FrameIsShown(view)) {
                    FrameMarginsParams none = {};
                    FrameSetMargins(view, 0x30, &margins, &none);
                }
            }
            return 0;
        case NOTE_PAGE_MSG_SHOW:
            // The instance is absent if its creation failed, and the message is then swallowed.
            if (page)
                NotePageShow(frameId, page, (int32_t)(intptr_t)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t BkNoteProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CNote>(hdr)) {
                // Matches the note's index in the kind table. It comes before the page is created,
                // whose paint needs this art.
                BkArtLoad(3);
                const uint32_t close =
                    FrameCreate(frameId, BK_CORNER_STYLE_CLOSE, NOTE_CLOSE, BkCornerButtonProc, nullptr, nullptr);
                // The page covers the whole sheet, the button's area included, so the two are put
                // in different depth layers.
                FrameSetDepthLayer(close, 0);
                const uint32_t page = FrameCreate(frameId, 0, NOTE_PAGE, BkNotePageProc, nullptr, nullptr);
                FrameSetDepthLayer(page, 1);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CNote>(hdr);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Notification 6 is the button's click. Everything else from the children stops here.
            if (n && n->childCode == NOTE_CLOSE && n->notifyId == 6)
                FrameNotifyParent(frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg) {
                if (const uint32_t page = FrameGetChild(frameId, NOTE_PAGE))
                    FrameMove(page, FrameVec2{0, 0}, FrameVec2{size->width, size->height});
                if (const uint32_t close = FrameGetChild(frameId, NOTE_CLOSE))
                    FrameMove(close, FrameVec2{391, 450}, FrameVec2{64, 36});
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            // When the caller gives nowhere to write the size, BkAnswerSize returns 0 and the
            // default procedure takes over.
            if (BkAnswerSize(msg, FrameVec2{NOTE_WIDTH, NOTE_HEIGHT}))
                return 1;
            break;
        case BK_MSG_OPEN:
        case BK_MSG_REFRESH:
            NoteShowPage(frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
