// GmNotifyText: the one-line notification the game view queues on UI message 0x100000a0
// (a quest text, a server notice). It waits hidden until its queue makes it active,
// fades in, stays for its reading time plus one second but at least four seconds, fades
// out and tells the queue it is done.
//
// Guarantees: the text comes from the game layer and is validated before the text
// control sees it; an empty or invalid text is logged and the popup reports done as soon
// as the queue makes it active, so the queue moves on.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Game/GmPopupLocal.h"

#include <map>

namespace {

constexpr uint32_t kTextStyles = 0x24300;
constexpr int32_t kTextStyle = 8;
constexpr uint32_t kFontFlags = 8;
constexpr uint32_t kColor = 0xfff0f0f0;
constexpr float kMinSeconds = 4.0f;
// The buffer includes the terminator, so at most 127 characters count towards the reading time.
constexpr unsigned kReadChars = 128;

class CGmNotifyText final : public CCtlInstance {
public:
    // Zero means the text has not been measured yet. It first holds the plain reading time, then
    // the full display time once GmNotifyTextStart has run.
    float m_seconds = 0;
    // Set when the text was refused. Such a notice has no text child, so no text notification
    // would start it.
    bool m_failed = false;
    // Two paths lead to GmNotifyTextStart. This flag lets only the first one through, so the extra
    // second is added once.
    bool m_started = false;
};

// Maps a frame id to its notice, from create to destroy. The map is allocated once and not freed,
// so it stays usable while other statics are torn down at exit.
std::map<uint32_t, CGmNotifyText*>& Notices() {
    static std::map<uint32_t, CGmNotifyText*>* s_notices = new std::map<uint32_t, CGmNotifyText*>();
    return *s_notices;
}

CGmNotifyText* NoticeOf(uint32_t frameId) {
    auto it = Notices().find(frameId);
    return it == Notices().end() ? nullptr : it->second;
}

// Null and empty texts are turned away before TextCodedLen reads them. The length passed on
// includes the terminator.
bool NoticeValidText(const char16_t* text) {
    return text && text[0] && TextValidateCoded(text, TextCodedLen(text) + 1);
}

void NoticeCreate(const FrameMsgHdr* hdr, const GmNotifyTextRecord* record) {
    CGmNotifyText* n = CtlInstanceCreate<CGmNotifyText>(hdr);
    if (!n)
        return;
    // Registered before the text is checked, because a failed notice must still be found when the
    // queue makes it active.
    Notices()[hdr->frameId] = n;
    FrameSetOpacity(hdr->frameId, 0);
    FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
    const char16_t* text = record ? record->codedText : nullptr;
    if (!NoticeValidText(text)) {
        LogMsgAnsi(LOG_ERROR, "GmNotifyText: notifyText.codedText && notifyText.codedText[0]: an empty or invalid "
                              "text; the notice ends at once");
        n->m_failed = true;
        return;
    }
    const uint32_t child = FrameCreate(hdr->frameId, kTextStyles, GM_NOTIFY_TEXT_CHILD_TEXT, CtlTextProc,
                                       (void*)text, u"Text");
    FrameSetTextStyle(child, kTextStyle);
    CtlSendMsg75Value(child, kFontFlags);
    CtlSendMsg74Value(child, kColor);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
}

void NoticeOnTextReady(uint32_t frameId, CGmNotifyText* n) {
    TArray<char16_t> text;
    CtlTextGetText(FrameGetChild(frameId, GM_NOTIFY_TEXT_CHILD_TEXT), &text);
    char16_t read[kReadChars] = {};
    // Stopping one short of the buffer size leaves the last element at its initial zero, so a
    // longer text is cut but still terminated.
    for (unsigned i = 0; i + 1 < kReadChars && i < text.Count() && text[i]; ++i)
        read[i] = text[i];
    n->m_seconds = GmApiTextGetDisplaySeconds(read);
    // If the queue activated the notice before its text was ready, UI_FRAME_QUEUE_CHILD_SHOWN
    // found zero seconds and did nothing, so the start happens here. Otherwise that message starts
    // it later.
    if (GmPopupIsActive(frameId))
        GmNotifyTextStart(frameId);
}

} // namespace

int32_t GmNotifyTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    // Handled before the lookup, since the instance does not exist until NoticeCreate has made it.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        NoticeCreate(hdr, msg ? *(const GmNotifyTextRecord* const*)msg : nullptr);
        return FrameDefProc(hdr, msg, result);
    }
    CGmNotifyText* n = NoticeOf(hdr->frameId);
    if (!n)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The entry goes first, so the map does not keep a pointer to a destroyed instance.
            Notices().erase(hdr->frameId);
            CtlInstanceDestroy<CGmNotifyText>(hdr);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            // The zero test keeps a repeated notification from overwriting a reading time already
            // measured or a display time already running.
            if (notify && notify->childCode == GM_NOTIFY_TEXT_CHILD_TEXT && notify->notifyId == 6 && n->m_seconds == 0)
                NoticeOnTextReady(hdr->frameId, n);
            break;
        }
        case FRAME_MSG_TIMER:
            if (msg && ((const FrameMsgTimer*)msg)->code == GM_POPUP_TIMER)
                GmPopupTimeUp(hdr->frameId);
            break;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg) {
                FrameRect margins = {0, 0, size->width, size->height};
                if (const uint32_t text = FrameGetChild(hdr->frameId, GM_NOTIFY_TEXT_CHILD_TEXT))
                    FrameSetMargins(text, 0x60, &margins, nullptr);
            }
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            const uint32_t text = FrameGetChild(hdr->frameId, GM_NOTIFY_TEXT_CHILD_TEXT);
            // The text may use the offered width and up to 10000 in height, so the height follows
            // from how it wraps. A failed notice has no child and gets the default answer.
            if (calc && calc->answer && text) {
                *calc->answer = FrameCalcFitDims(text, FrameVec2{calc->maxDims.x, 10000});
                return 1;
            }
            break;
        }
        // With neither a failure nor a measured time, nothing happens yet: NoticeOnTextReady
        // starts the notice when the text arrives.
        case UI_FRAME_QUEUE_CHILD_SHOWN:
            if (n->m_failed)
                GmPopupEndUnshown(hdr->frameId);
            else if (n->m_seconds > 0)
                GmNotifyTextStart(hdr->frameId);
            return 1;
        case UI_FRAME_QUEUE_CHILD_ASK_HIDE:
            GmPopupWithdrawn(hdr->frameId, result);
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

void GmNotifyTextStart(uint32_t frameId) {
    CGmNotifyText* n = NoticeOf(frameId);
    if (!n || n->m_started)
        return;
    n->m_started = true;
    // A reading time of 2.5 gives 3.5 and is raised to 4; a reading time of 6 gives 7.
    n->m_seconds = n->m_seconds + 1 > kMinSeconds ? n->m_seconds + 1 : kMinSeconds;
    GmPopupShow(frameId, n->m_seconds);
}

// Gives -1 for a frame without a notice, 0 until the text is measured, then the reading time, and
// the display time after the start.
float GmNotifyTextGetSecondsForTests(uint32_t frameId) {
    const CGmNotifyText* n = NoticeOf(frameId);
    return n ? n->m_seconds : -1;
}
