// GmCinematicEffects: the game view's cinematic dress (child 1 of the view): letterbox
// bars, the skip button with its vote count, captions and titles, and the colour fades
// to and from a colour, all driven by the cinematic client's UI messages.
//
// Guarantees: the bars are never thinner than an eighth of the screen's height between
// them (H / 16 each) nor thicker than half of it (H / 4 each); a start replaces the skip
// controls of a start that never ended, and an end without a start still removes the
// bars, the caption and the fade. The server's order of starts and ends is logged when
// it is wrong, never trusted; our own children are asserted.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlBtn.h"

#include <algorithm>

// Turns the cinematic client's UI messages into child frames of one view frame and keeps them
// placed. GmCinematicEffectsProc allocates the CineEffects on create, subscribes to s_messages and
// hands what it does not handle itself to OnUiMessage, which picks the helper. Almost all state
// lives in the children themselves: helpers look a child up by its code, and its presence says
// whether the bars, fade or caption are on. What changes a child's size or text ends in
// GmCinematicEffectsLayout, which skips absent children, so starts, captions and counts may come
// in any order.
HGrMaterial GmHudSolidMaterial(uint32_t color, uint32_t texOp); // GmOverlay.cpp

namespace GmCineLocal {

// One per view frame, held in *hdr->param from create to destroy. The record is kept just for its
// null test in End and is not dereferenced here, so it may outlive what it points to.
struct CineEffects {
    uintptr_t startRecord; // the last start's record (0: a start without one)
};

enum : uint32_t {
    MSG_SKIP_COUNT = 0x10000074,
    MSG_START = 0x10000075,
    MSG_CAPTION = 0x10000076,
    MSG_TITLE = 0x10000077,
    MSG_BARS = 0x10000078,
    MSG_END = 0x10000079,
    MSG_SKIP_DISABLE = 0x1000007a,
    MSG_FADE_OUT = 0x1000007b,
    MSG_FADE = 0x1000007c,
    MSG_KEYS = 0x1000008a,
};
// The create message subscribes to exactly these ids. A new message needs its enum value, an entry
// here and a case in OnUiMessage; without the entry it is not subscribed to.
const uint32_t s_messages[] = {MSG_SKIP_COUNT, MSG_START, MSG_CAPTION,      MSG_TITLE,    MSG_BARS,
                               MSG_END,        MSG_FADE,  MSG_SKIP_DISABLE, MSG_FADE_OUT, MSG_KEYS};

constexpr uint32_t KEY_BARS = 66, KEY_BARS_FLAGS = 41, KEY_BARS_MODIFIERS = 6;
constexpr uint32_t TIMER_CAPTION = 0;
constexpr uint32_t TEXT_SKIP = 755, TEXT_SKIP_COUNT = 756, TEXT_TITLE = 47340, TEXT_SUB_TITLE = 47341;
constexpr uint32_t BLACK = 0xff000000, WHITE = 0xffffffff, BLACK_LAYER_VALUE = 7;
constexpr float UNTIL_END_SECONDS = 5000.0f, END_FADE_SECONDS = 0.5f;
constexpr float CAPTION_WIDTH = 0.8f;
constexpr uint32_t SOLID_MATERIAL_FLAGS = 992;

struct ChildSpec {
    uint32_t styles;
    int32_t depth;
};
// The depths keep the parts in a fixed order: fade -1, title 0 (TITLE_DEPTH), bars 1, then the
// skip controls and the caption 2, which share the bars' area.
const ChildSpec SKIP_BUTTON = {0x222100, 2}, BAR = {256, 1}, FADE = {128, -1}, SKIP_COUNT = {257, 2},
                CAPTION = {256, 2};
constexpr int32_t TITLE_DEPTH = 0, CAPTION_TEXT_STYLE = 11;
constexpr uintptr_t CAPTION_FONT_FLAGS = 16;

uint32_t Create(uint32_t frame, const ChildSpec& spec, int32_t code, FrameProc proc, const void* param) {
    const uint32_t child = FrameCreate(frame, spec.styles, code, proc, const_cast<void*>(param), nullptr);
    FrameSetDepthLayer(child, spec.depth);
    return child;
}

// Does nothing when no child has the code, so callers need not check first.
void Destroy(uint32_t frame, int32_t code) {
    if (const uint32_t child = FrameGetChild(frame, code))
        FrameDestroy(child);
}

void Title(uint32_t frame, const char16_t* text, const char16_t* subText, float seconds) {
    const GmLabelRequest request = {text, subText, 0, seconds, WHITE};
    FrameSetDepthLayer(GmLabelShow(frame, GM_CINE_CHILD_TITLE, &request), TITLE_DEPTH);
}

// Serves both the timer's expiry and End. The timer goes with the caption, so it cannot fire later
// against a caption that has since been replaced.
void RemoveCaption(uint32_t frame) {
    Destroy(frame, GM_CINE_CHILD_CAPTION);
    FrameKillTimer(frame, TIMER_CAPTION);
}

// Registers the key that toggles the bars, and only while the mission client's flag is set.
// MSG_KEYS clears the registrations and calls this again, so that the key follows a changed flag.
void RegisterKeys(uint32_t frame) {
    if (MissionCliIsClientFlag2())
        FrameRegisterKey(frame, KEY_BARS, KEY_BARS_FLAGS);
}

// A null record selects the built-in opening: an opaque black fade at once and a coded title that
// stays until End. With a record, fades and titles are left to their own messages.
void Start(uint32_t frame, CineEffects* effects, uintptr_t record) {
    // Either control may be left over alone, and Destroy tolerates the missing one. Clearing both
    // first keeps two children from sharing one code, which would make later lookups ambiguous.
    if (FrameGetChild(frame, GM_CINE_CHILD_BUTTON_SKIP) || FrameGetChild(frame, GM_CINE_CHILD_SKIP_COUNT)) {
        LogMsg(LOG_ERROR, u"GmCinematicEffects: !skipFrameId && !skipCountFrameId (a start before the last one ended)");
        Destroy(frame, GM_CINE_CHILD_BUTTON_SKIP);
        Destroy(frame, GM_CINE_CHILD_SKIP_COUNT);
    }
    Create(frame, SKIP_BUTTON, GM_CINE_CHILD_BUTTON_SKIP, UiCtlBtnProc, TextMakeCoded(TEXT_SKIP));
    Create(frame, SKIP_COUNT, GM_CINE_CHILD_SKIP_COUNT, CtlTextProc, nullptr);
    GmCinematicEffectsSetBars(frame, true);
    if (!record) {
        GmCinematicEffectsFade(frame, BLACK, BLACK_LAYER_VALUE, 0.0f);
        TArray<char16_t> text, subText;
        Title(frame, TextMakeCodedInto(&text, TEXT_TITLE), TextMakeCodedInto(&subText, TEXT_SUB_TITLE),
              UNTIL_END_SECONDS);
    }
    effects->startRecord = record;
    // GmCinematicEffectsSetBars returns without a layout when the bars are already up, so the new
    // skip controls need this call to be placed.
    GmCinematicEffectsLayout(frame);
}

// Works with whichever children exist, and logs the missing skip controls. The bars and caption go
// at once, while the fade runs out over half a second and is destroyed by its own fade flag.
void End(uint32_t frame, const CineEffects* effects) {
    const uint32_t skip = FrameGetChild(frame, GM_CINE_CHILD_BUTTON_SKIP);
    const uint32_t count = FrameGetChild(frame, GM_CINE_CHILD_SKIP_COUNT);
    if (!skip)
        LogMsg(LOG_ERROR, u"GmCinematicEffects: skipFrameId (an end without a start)");
    if (!count)
        LogMsg(LOG_ERROR, u"GmCinematicEffects: skipCountFrameId (an end without a start)");
    if (skip)
        FrameDestroy(skip);
    if (count)
        FrameDestroy(count);
    GmCinematicEffectsSetBars(frame, false);
    RemoveCaption(frame);
    if (const uint32_t fade = FrameGetChild(frame, GM_CINE_CHILD_FADE))
        FrameFadeOpacity(fade, 1.0f, 0.0f, END_FADE_SECONDS, FRAME_FADE_DESTROY);
    // Only a start without a record showed the built-in title. After a start with one, a title
    // from MSG_TITLE is left to run out its own time. The state starts at 0, so an end before any
    // start also takes this branch.
    if (!effects->startRecord)
        Destroy(frame, GM_CINE_CHILD_TITLE);
}

void Caption(uint32_t frame, const char16_t* text, uint32_t ms) {
    Destroy(frame, GM_CINE_CHILD_CAPTION);
    const uint32_t caption = Create(frame, CAPTION, GM_CINE_CHILD_CAPTION, CtlTextMlProc, text);
    FrameSetTextStyle(caption, CAPTION_TEXT_STYLE);
    CtlSendMsg80Value(caption, CAPTION_FONT_FLAGS);
    // The old timer uses the same code; left running, it would remove the new caption early.
    FrameKillTimer(frame, TIMER_CAPTION);
    FrameSetTimer(frame, TIMER_CAPTION, (float)ms / 1000.0f);
    GmCinematicEffectsLayout(frame);
}

// The record must hold two numbers, both of which go into the text. A first number of 0 hides the
// count but keeps the child, so a later message can show it again. The layout follows because new
// text changes the fitted width and the count is centred.
void SkipCount(uint32_t frame, const uint32_t* record) {
    const uint32_t count = FrameGetChild(frame, GM_CINE_CHILD_SKIP_COUNT);
    if (!count)
        return;
    const TextParam params[] = {TextParamNumber(1, record[0]), TextParamNumber(2, record[1]), TEXT_PARAM_END};
    TArray<char16_t> text;
    CtlTextSetCodedText(count, TextMakeCodedIntoParams(&text, TEXT_SKIP_COUNT, params));
    FrameShow(count, record[0] != 0);
    GmCinematicEffectsLayout(frame);
}

// The UI messages; false for the others.
bool OnUiMessage(uint32_t frame, CineEffects* effects, uint32_t msgId, void* msg) {
    switch (msgId) {
        case MSG_SKIP_COUNT:
            if (msg)
                SkipCount(frame, (const uint32_t*)msg);
            return true;
        case MSG_START:
            Start(frame, effects, (uintptr_t)msg);
            return true;
        case MSG_CAPTION: {
            // The local Record structs in this switch are laid over the sender's data, so field
            // order and types must match it. A null message is still reported as handled and
            // changes nothing.
            struct Record {
                const char16_t* text;
                uint32_t ms;
            };
            if (const Record* r = (const Record*)msg)
                Caption(frame, r->text, r->ms);
            return true;
        }
        case MSG_TITLE: {
            struct Record {
                const char16_t* text;
                const char16_t* subText;
                uint32_t ms;
            };
            if (const Record* r = (const Record*)msg)
                Title(frame, r->text, r->subText, (float)r->ms / 1000.0f);
            return true;
        }
        case MSG_BARS:
            if (msg)
                GmCinematicEffectsSetBars(frame, *(const uint32_t*)msg != 0);
            return true;
        case MSG_END:
            End(frame, effects);
            return true;
        case MSG_SKIP_DISABLE:
            // The button stays in place but disabled; the next Start makes a new one.
            if (const uint32_t skip = FrameGetChild(frame, GM_CINE_CHILD_BUTTON_SKIP))
                FrameEnable(skip, 0);
            return true;
        case MSG_FADE_OUT:
            // Needs both a fade to act on and a duration. The fade child is destroyed when it
            // reaches zero, so the next MSG_FADE creates a new one.
            if (const uint32_t fade = FrameGetChild(frame, GM_CINE_CHILD_FADE); fade && msg)
                FrameFadeOpacity(fade, 1.0f, 0.0f, *(const float*)msg, FRAME_FADE_DESTROY);
            return true;
        case MSG_FADE: {
            struct Record {
                float seconds;
                uint32_t color, layerValue;
            };
            if (const Record* r = (const Record*)msg)
                GmCinematicEffectsFade(frame, r->color, r->layerValue, r->seconds);
            return true;
        }
        case MSG_KEYS:
            FrameUnregisterKeys(frame);
            RegisterKeys(frame);
            return true;
        default:
            return false;
    }
}

} // namespace GmCineLocal

// The bars leave a 1.85:1 picture, within limits, and the result is one bar's share. At 1280 x
// 1024 the picture is about 692 high, leaving 332, so each bar is about 166. At 1920 x 1080 only
// 42 would be left, so the lower limit of 135 applies and each bar is 67.5.
float GmCinematicEffectsBarHeight(float width, float height) {
    using namespace GmCineLocal;
    return std::max(height / 8, std::min(height - width / 1.85f, height / 2)) / 2;
}

// Uses the screen's size and not a frame's, so the answer needs no view and is the same whether or
// not the bars are showing.
GmInsets GmCinematicEffectsGetBars() {
    using namespace GmCineLocal;
    const FrameVec2 root = FrameGetScreenDims();
    const float b = GmCinematicEffectsBarHeight(root.x, root.y);
    return GmInsets{0, b, 0, b};
}

// Repeating the current state does nothing. The bottom bar stands for the pair in that test, so
// both must be created and destroyed together.
void GmCinematicEffectsSetBars(uint32_t frame, bool on) {
    using namespace GmCineLocal;
    const uint32_t bottom = FrameGetChild(frame, GM_CINE_CHILD_BAR_BOTTOM);
    if (!on) {
        if (!bottom)
            return; // off already (the key may have taken them away)
        FrameDestroy(bottom);
        const uint32_t top = FrameGetChild(frame, GM_CINE_CHILD_BAR_TOP);
        ASSERTMSG(top, "barTopFrameId");
        if (top)
            FrameDestroy(top);
        return;
    }
    if (bottom)
        return;
    ASSERTMSG(!FrameGetChild(frame, GM_CINE_CHILD_BAR_TOP), "!FrameGetChild(m_frameId, CHILD_IMAGE_BAR_TOP)");
    // One material serves both bars, so its handle is closed after the loop and not inside it.
    HGrMaterial black = GrBuildSolidMaterial(BLACK, SOLID_MATERIAL_FLAGS, 0);
    for (int32_t code : {GM_CINE_CHILD_BAR_BOTTOM, GM_CINE_CHILD_BAR_TOP}) {
        const uint32_t bar = Create(frame, BAR, code, CtlImgProc, nullptr);
        CtlImgSetImage(bar, black, FrameVec2{0, 0}, FrameVec2{1, 1}, FrameVec2{0, 0});
    }
    if (black)
        HandleClose(black);
    GmCinematicEffectsLayout(frame);
}

// Reuses a fade child that is already there, changing its colour at once. A timed fade starts from
// the current opacity: 0 for a new child, or wherever a reused one stands, so there is no jump.
// Zero or negative seconds make it opaque immediately.
void GmCinematicEffectsFade(uint32_t frame, uint32_t color, uint32_t layerValue, float seconds) {
    using namespace GmCineLocal;
    uint32_t fade = FrameGetChild(frame, GM_CINE_CHILD_FADE);
    if (!fade) {
        fade = Create(frame, FADE, GM_CINE_CHILD_FADE, CtlImgProc, nullptr);
        FrameSetOpacity(fade, 0.0f);
    }
    HGrMaterial material = GmHudSolidMaterial(color, layerValue);
    CtlImgSetImage(fade, material, FrameVec2{0, 0}, FrameVec2{1, 1}, FrameVec2{0, 0});
    if (material)
        HandleClose(material);
    if (seconds > 0)
        FrameFadeOpacity(fade, FrameGetOpacity(fade), 1.0f, seconds, 0);
    else
        FrameSetOpacity(fade, 1.0f);
}

// y grows upwards: the bottom bar sits at 0 and the top one at h - b. The skip button goes to the
// right end of the bottom bar, the caption to its middle and the count to the middle of the top
// bar. For example, with h = 1000, b = 100 and a count 20 high, its y is 1000 - 50 - 10 = 940,
// centred in 900 to 1000. Bar height comes from the screen, the rest from the frame.
void GmCinematicEffectsLayout(uint32_t frame) {
    using namespace GmCineLocal;
    FrameVec2 dims = {};
    FrameGetRectInfo(frame, nullptr, &dims, nullptr, nullptr);
    const float w = dims.x, h = dims.y, b = GmCinematicEffectsGetBars().bottom;
    if (const uint32_t bar = FrameGetChild(frame, GM_CINE_CHILD_BAR_BOTTOM))
        FrameMove(bar, FrameVec2{0, 0}, FrameVec2{w, b});
    if (const uint32_t bar = FrameGetChild(frame, GM_CINE_CHILD_BAR_TOP))
        FrameMove(bar, FrameVec2{0, h - b}, FrameVec2{w, b});
    if (const uint32_t skip = FrameGetChild(frame, GM_CINE_CHILD_BUTTON_SKIP)) {
        const FrameVec2 fit = FrameCalcFitDims(skip, FrameVec2{w, b});
        FrameMove(skip, FrameVec2{w - fit.x, 0}, fit);
    }
    if (const uint32_t count = FrameGetChild(frame, GM_CINE_CHILD_SKIP_COUNT)) {
        const FrameVec2 fit = FrameCalcFitDims(count, FrameVec2{w, b});
        FrameMove(count, FrameVec2{(w - fit.x) / 2, h - b / 2 - fit.y / 2}, fit);
    }
    if (const uint32_t caption = FrameGetChild(frame, GM_CINE_CHILD_CAPTION)) {
        const FrameVec2 fit = FrameCalcFitDims(caption, FrameVec2{CAPTION_WIDTH * w, b});
        FrameMove(caption, FrameVec2{(w - fit.x) / 2, b / 2 - fit.y / 2}, fit);
    }
}

int32_t GmCinematicEffectsProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmCineLocal;
    const uint32_t frame = hdr->frameId;
    CineEffects* effects = hdr->param ? (CineEffects*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            effects = new CineEffects{};
            *hdr->param = effects;
            FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
            RegisterKeys(frame);
            // Covers the view in opaque black before any cinematic message arrives. A later Start
            // or MSG_FADE reuses this same child.
            if (hdr->styles & GM_CINE_STYLE_COVERED)
                GmCinematicEffectsFade(frame, BLACK, BLACK_LAYER_VALUE, 0.0f);
            for (uint32_t id : s_messages)
                FrameSubscribe(frame, id);
            break;
        case FRAME_MSG_DESTROY:
            // The slot is cleared after the delete, so a message arriving later finds no state and
            // skips OnUiMessage.
            delete effects;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_KEY_COMMAND: {
            const FrameMsgKey* key = (const FrameMsgKey*)msg;
            // The flag is tested again because it may have changed since the key was registered.
            // The bottom bar's presence gives the current state to invert.
            if (key->key == KEY_BARS && key->modifiers == KEY_BARS_MODIFIERS && MissionCliIsClientFlag2())
                GmCinematicEffectsSetBars(frame, !FrameGetChild(frame, GM_CINE_CHILD_BAR_BOTTOM));
            return 1;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (notify->childCode == GM_CINE_CHILD_BUTTON_SKIP && notify->notifyId == FRAME_NOTIFY_EX) {
                // Disabled before the request is sent, so a second click cannot ask again.
                FrameEnable(notify->childId, 0);
                CinematicCliRequestSkip();
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE:
            // The default handling runs first, then the children are placed from the frame's
            // dimensions. Returning here keeps it from running twice.
            FrameDefProc(hdr, msg, result);
            GmCinematicEffectsLayout(frame);
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            // Takes all the room offered, since the bars must span the whole view.
            if (size->answer)
                *size->answer = size->maxDims;
            return 0;
        }
        case FRAME_MSG_TIMER:
            if (((const FrameMsgTimer*)msg)->code == TIMER_CAPTION)
                RemoveCaption(frame);
            return 0;
        default:
            if (effects && OnUiMessage(frame, effects, hdr->msgId, msg))
                return 0;
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
