// GmUnlockBlurb: the popup that announces an unlocked hero: the hero in a character doll
// beside a title, the hero's name and its description. It waits hidden in the view's
// "UnlockBlurb" queue, shows for the description's reading time (at least six seconds)
// plus one, writes a chat line naming the hero, fades out and tells the queue it is done;
// a left click ends it at once.
//
// Guarantees: the record is copied at creation (the message that queued it is gone by
// then). Only hero unlocks (type 0) have a blurb: another type, and a hero without a
// client-data row, are logged and the blurb reports done as soon as the queue makes it
// active, so the queue moves on.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Comm/CommCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstHero.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/GmPopupLocal.h"

#include <map>

namespace {

constexpr uint32_t kDollStyles = 0xd000;
constexpr uint32_t kTitleStyles = 0x80300, kDescriptionStyles = 768;
constexpr int32_t kTitleTextStyle = 9, kNameTextStyle = 8, kDescriptionTextStyle = 0;
constexpr uint32_t kNameColor = 0xffffeab8;
constexpr uint32_t kTextColorMsg = 78;
constexpr uint32_t kTitleText = 55785, kChatText = 55786;
constexpr uint32_t kChatChannel = 10;
constexpr float kIconSize = 64, kIconGap = 8, kTitleGap = 2, kMinDescriptionWidth = 200;
// Lower bound for the reading time. Start adds one second, so even a one-word description is shown
// for seven.
constexpr float kMinSeconds = 6.0f;
constexpr unsigned kNameWords = 128;

// Per-frame state of a blurb. Showing needs two events that may come in either order: the queue
// makes the frame active, and the description's text is ready to be timed. The fields record which
// of them has happened.
class CGmUnlockBlurb final : public CCtlInstance {
public:
    // 0 means the description has not been timed yet; once timed it is at least kMinSeconds.
    float m_seconds = 0;
    // Set when the build finds nothing to show; the queue handler then ends the blurb instead of
    // starting it.
    bool m_failed = false;
    // Makes GmUnlockBlurbStart take effect once.
    bool m_started = false;
    // Own copy of the hero data, made while the creation message is still being handled.
    GmUnlockHero m_hero = {};
};

// Maps frame ids to instances without owning them: entries are added on FRAME_MSG_CREATE and
// erased on FRAME_MSG_DESTROY. The map is allocated on first use and not deleted, so it stays
// usable during static destruction at exit.
std::map<uint32_t, CGmUnlockBlurb*>& Blurbs() {
    static std::map<uint32_t, CGmUnlockBlurb*>* s_blurbs = new std::map<uint32_t, CGmUnlockBlurb*>();
    return *s_blurbs;
}

// Null for a frame that has no instance or whose instance is already gone; the callers treat that
// as nothing to do.
CGmUnlockBlurb* BlurbOf(uint32_t frameId) {
    auto it = Blurbs().find(frameId);
    return it == Blurbs().end() ? nullptr : it->second;
}

uint32_t BlurbText(uint32_t blurb, int32_t code, uint32_t styles, int32_t textStyle, uint32_t stringId, const char16_t* name) {
    const uint32_t child =
        FrameCreate(blurb, styles, code, CtlTextMlProc, (void*)TextMakeCoded(stringId), name);
    FrameSetTextStyle(child, textStyle);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    return child;
}

// Places the children one after another against a single margins rectangle: the icon at the left,
// then title and name from the top, and the description last in what remains. Changing the order
// changes who gets which space.
void BlurbLayout(uint32_t frameId, float width, float height) {
    FrameRect margins = {0, 0, width, height};
    const uint32_t icon = GmUnlockBlurbGetIcon(frameId);
    if (icon) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT,
                                     kIconSize, kIconSize, 0, 0, 0, 0};
        FrameSetMargins(icon, 0x94, &margins, &params);
        FrameMarginsInset(kIconGap, FRAME_MARGINS_LEFT, &margins);
    }
    if (const uint32_t title = FrameGetChild(frameId, GM_UNLOCK_CHILD_TITLE)) {
        FrameSetMargins(title, 0x130, &margins, nullptr);
        FrameMarginsInset(kTitleGap, FRAME_MARGINS_TOP, &margins);
    }
    if (const uint32_t name = FrameGetChild(frameId, GM_UNLOCK_CHILD_NAME)) {
        FrameSetMargins(name, 0x130, &margins, nullptr);
        // Leaves one line of the frame's font between name and description; GmUnlockBlurbCalcSize
        // adds the same font height.
        FrameMarginsInset(FrameGetFontHeight(frameId), FRAME_MARGINS_TOP, &margins);
    }
    if (const uint32_t description = FrameGetChild(frameId, GM_UNLOCK_CHILD_DESCRIPTION))
        FrameSetMargins(description, 0x60, &margins, nullptr);
}

// Times the decoded text, since the reading time depends on the words the player sees and not on
// the coded string.
void BlurbOnDescriptionReady(uint32_t frameId, CGmUnlockBlurb* b) {
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(FrameGetChild(frameId, GM_UNLOCK_CHILD_DESCRIPTION), &decoded);
    const float seconds = GmApiTextGetDisplaySeconds(decoded.Count() ? decoded.Data() : u"");
    // A text timed at 4 seconds is stored as 6, one at 10 stays 10. The result is above zero,
    // which also marks the description as timed.
    b->m_seconds = seconds > kMinSeconds ? seconds : kMinSeconds;
    // If the queue has already made the blurb active, its shown message found no reading time and
    // did nothing, so the start happens here. Otherwise that message will start it.
    if (GmPopupIsActive(frameId))
        GmUnlockBlurbStart(frameId);
}

} // namespace

int32_t GmUnlockBlurbProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* get = (FrameMsgGetClass*)msg;
        *get->baseProc = UiCtlTipProc;
        *get->baseFlags = 1;
        if (get->styles)
            *get->styles |= FRAME_STYLE_POPUP;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (CGmUnlockBlurb* b = CtlInstanceCreate<CGmUnlockBlurb>(hdr)) {
            // Registered before the build, because GmUnlockBlurbBuild finds its instance through
            // BlurbOf and would return without doing anything.
            Blurbs()[hdr->frameId] = b;
            // Must precede the build, which hands the frame's current opacity to the doll.
            FrameSetOpacity(hdr->frameId, 0);
            const GmUnlockRecord* record = msg ? *(const GmUnlockRecord* const*)msg : nullptr;
            GmUnlockBlurbBuild(hdr->frameId, record);
            FrameInvalidateLayout(hdr->frameId);
        }
        return FrameDefProc(hdr, msg, result);
    }
    CGmUnlockBlurb* b = BlurbOf(hdr->frameId);
    // Covers a frame whose instance could not be created as well as messages that arrive after its
    // destruction.
    if (!b)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // Erased before the instance is destroyed, so the map holds no dangling pointer.
            Blurbs().erase(hdr->frameId);
            CtlInstanceDestroy<CGmUnlockBlurb>(hdr);
            break;
        case UI_FRAME_QUEUE_CHILD_SHOWN:
            // Three cases: a failed build ends the blurb unshown, a timed description starts it,
            // and an untimed one waits for BlurbOnDescriptionReady.
            if (b->m_failed)
                GmPopupEndUnshown(hdr->frameId);
            else if (b->m_seconds > 0)
                GmUnlockBlurbStart(hdr->frameId);
            return 1;
        case UI_FRAME_QUEUE_CHILD_ASK_HIDE:
            GmPopupWithdrawn(hdr->frameId, result);
            return 1;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            if (m && m->button == 0 && m->inside) {
                // Returns straight afterwards, so neither the instance nor FrameDefProc is used
                // for the destroyed frame.
                FrameDestroy(hdr->frameId); // at once, without the fade
                return 1;
            }
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Only the first such notification counts: once m_seconds is set, later ones neither
            // time the text again nor restart the popup.
            if (n && n->childCode == GM_UNLOCK_CHILD_DESCRIPTION && n->notifyId == 9 && b->m_seconds == 0)
                BlurbOnDescriptionReady(hdr->frameId, b);
            break;
        }
        case FRAME_MSG_TIMER:
            if (msg && ((const FrameMsgTimer*)msg)->code == GM_POPUP_TIMER)
                GmPopupTimeUp(hdr->frameId);
            break;
        case FRAME_MSG_TICK:
            // Passes the frame's opacity on to the doll every tick, so the model fades together
            // with the rest of the popup.
            if (const uint32_t doll = FrameGetChild(hdr->frameId, GM_UNLOCK_CHILD_DOLL)) {
                float opacity = FrameGetOpacity(hdr->frameId);
                FrameSendMessage(doll, GM_DOLL_MSG_ALPHA, &opacity, nullptr);
            }
            break;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                BlurbLayout(hdr->frameId, size->width, size->height);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // A failed blurb has no children to measure and leaves the answer to the base class.
            if (calc && calc->answer && !b->m_failed) {
                GmUnlockBlurbCalcSize(hdr->frameId, calc->maxDims.x, &calc->answer->x, &calc->answer->y);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// A failure here only sets m_failed. The frame stays in the queue and is ended when its turn
// comes, which lets the queue move on in order.
void GmUnlockBlurbBuild(uint32_t frameId, const GmUnlockRecord* record) {
    CGmUnlockBlurb* b = BlurbOf(frameId);
    if (!b)
        return;
    ASSERTMSG(record && record->data, "unlock.data");
    if (!record || !record->data) {
        b->m_failed = true;
        return;
    }
    // Tested before data is cast, because the cast below holds only for a hero record.
    if (record->type != GM_UNLOCK_HERO) {
        LogMsgAnsi(LOG_ERROR, "GmUnlockBlurb: No valid case for switch variable 'unlock.type' (%u)", record->type);
        b->m_failed = true;
        return;
    }
    b->m_hero = *(const GmUnlockHero*)record->data;
    if (!GmUnlockBlurbBuildHero(frameId, &b->m_hero))
        b->m_failed = true;
}

// Creates the child frames and dresses the doll. The client data is checked first, so a false
// return leaves no half-built blurb behind.
bool GmUnlockBlurbBuildHero(uint32_t frameId, const GmUnlockHero* hero) {
    // Id 0 and ids from HEROES upwards are rejected before the table is asked.
    const ConstHeroClientData* data =
        hero && hero->heroId && hero->heroId < HEROES ? ConstHeroGetClientData(hero->heroId) : nullptr;
    if (!data) {
        LogMsgAnsi(LOG_ERROR, "GmUnlockBlurb: hero %u has no client data; no blurb", hero ? hero->heroId : 0);
        return false;
    }
    BlurbText(frameId, GM_UNLOCK_CHILD_TITLE, kTitleStyles, kTitleTextStyle, kTitleText, u"Title");
    const uint32_t name = BlurbText(frameId, GM_UNLOCK_CHILD_NAME, kTitleStyles, kNameTextStyle, data->text[0], u"Name");
    // The colour travels in the pointer value itself, not as an address.
    FrameSendMessage(name, kTextColorMsg, (void*)(uintptr_t)kNameColor, nullptr);
    FrameSetUserValue(name, GM_UNLOCK_HERO);
    BlurbText(frameId, GM_UNLOCK_CHILD_DESCRIPTION, kDescriptionStyles, kDescriptionTextStyle, data->text[1],
         u"Description");

    const uint32_t doll = FrameCreate(frameId, kDollStyles, GM_UNLOCK_CHILD_DOLL, GmDollProc, nullptr, u"Doll");
    FrameSubclass(doll, UiCtlBorderProc, 1);
    FrameSetMouseFlags(doll, 0, 0xFFFFFFFF);
    HModel model = nullptr;
    const float origin[3] = {0, 0, 0};
    // The hero wears what its appearance words say.
    HCompositePlayer composite = CpsCreatePlayerComposite(6, 0, hero->appearanceA, origin, &model, nullptr);
    if (composite)
        FrameSendMessage(doll, GM_DOLL_MSG_COMPOSITE, composite, nullptr);
    // The local handles are closed only after the composite has been handed to the doll, and also
    // when no composite was made.
    HandleCloseSafe(model);
    HandleCloseSafe(composite);
    // During creation this is 0, so the doll starts as invisible as its frame; the tick handler
    // updates it from then on.
    float opacity = FrameGetOpacity(frameId);
    FrameSendMessage(doll, GM_DOLL_MSG_ALPHA, &opacity, nullptr);
    const GmDollBackgroundColor white = {0xFF, 0xFF, 0xFF, 0xFF, 1};
    FrameSendMessage(doll, GM_DOLL_MSG_BACKGROUND, (void*)&white, nullptr);
    const GmDollMouse mouse = {0, 0, GM_DOLL_PRESET_NONE};
    FrameSendMessage(doll, GM_DOLL_MSG_MOUSE, (void*)&mouse, nullptr);
    const GmDollView view = {3, 1};
    FrameSendMessage(doll, GM_DOLL_MSG_VIEW, (void*)&view, nullptr);
    FrameSetMouseFlags(doll, 0, 0xFFFFFFFF);
    // Subscribed only after a successful build, since the tick handler does nothing but update the
    // doll.
    FrameSubscribe(frameId, FRAME_MSG_TICK);
    return true;
}

// Called from the queue's shown message and from BlurbOnDescriptionReady, in each case once the
// blurb is active and m_seconds is set.
void GmUnlockBlurbStart(uint32_t frameId) {
    CGmUnlockBlurb* b = BlurbOf(frameId);
    if (!b || b->m_started)
        return;
    // Without this guard a second call would show the popup again and repeat the chat line.
    b->m_started = true;
    GmPopupShow(frameId, b->m_seconds + 1);
    TArray<char16_t> name;
    CtlTextMlGetCodedText(FrameGetChild(frameId, GM_UNLOCK_CHILD_NAME), &name);
    // A name of at most one word or of more than 128 words gets no chat line; the popup is shown
    // regardless.
    if (name.Count() > 1 && name.Count() <= kNameWords)
        CommCliPostChat(kChatChannel,
                        TextMakeCodedParams(kChatText, {TextParamCoded(PARAM_SEG1, name.Data())}));
    FrameActivate(frameId);
}

uint32_t GmUnlockBlurbGetIcon(uint32_t frameId) {
    const uint32_t icon = FrameGetChild(frameId, GM_UNLOCK_CHILD_DOLL);
    ASSERTMSG(icon, "iconFrame");
    return icon;
}

// Takes a title of 150 by 20, a name of 100 by 16, a font height of 14 and a description of 190 by
// 42. The width is 190 + 64 + 8 = 262, the height 20 + 16 + 4 + 14 + 42 = 96.
void GmUnlockBlurbCalcSize(uint32_t frameId, float offered, float* outWidth, float* outHeight) {
    const uint32_t title = FrameGetChild(frameId, GM_UNLOCK_CHILD_TITLE);
    const uint32_t name = FrameGetChild(frameId, GM_UNLOCK_CHILD_NAME);
    const uint32_t description = FrameGetChild(frameId, GM_UNLOCK_CHILD_DESCRIPTION);
    const FrameVec2 big = {offered, 10000};
    const FrameVec2 t = title ? FrameCalcFitDims(title, big) : FrameVec2{0, 0};
    const FrameVec2 n = name ? FrameCalcFitDims(name, big) : FrameVec2{0, 0};
    float width = t.x > n.x ? t.x : n.x;
    float height = t.y + n.y + 4;
    // The description may use at least 200 even under a short title, but the popup widens only by
    // what the text really takes up.
    const float descriptionWidth = width > kMinDescriptionWidth ? width : kMinDescriptionWidth;
    const FrameVec2 d = description ? FrameCalcFitDims(description, FrameVec2{descriptionWidth, 10000}) : FrameVec2{0, 0};
    width = width > d.x ? width : d.x;
    height += FrameGetFontHeight(frameId) + d.y;
    // The icon column is added last, so the result can be wider than the offered width that
    // limited title and name.
    width += kIconSize + kIconGap;
    // Short texts still leave room for the full height of the icon.
    height = height > kIconSize ? height : kIconSize;
    *outWidth = width;
    *outHeight = height;
}

// Returns -1 for a frame without a blurb and 0 while the description has not been timed.
float GmUnlockBlurbGetSecondsForTests(uint32_t frameId) {
    const CGmUnlockBlurb* b = BlurbOf(frameId);
    return b ? b->m_seconds : -1;
}
