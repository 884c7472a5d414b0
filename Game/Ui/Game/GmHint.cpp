// GmHint: the hint popup the game view queues on UiMsgHint: a box (the shell's hint
// look) with an icon (an archive picture, or the skill of the skill-bar slot a skill-slot
// hint names) beside its text. It waits hidden until its queue makes it active, fades in,
// stays for its time plus one second, fades out and tells the queue it is done.
//
// Guarantees: the time is the hint's own (milliseconds) or, for duration 0, the reading
// time of its decoded text; a hint starts once, when both the time is known and the queue
// has made it active. An icon file that gives no texture or material is logged and the
// hint shows its text alone; the hint box never takes the pointer.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Game/GmPopupLocal.h"

#include <map>

namespace {

constexpr float kPictureSize = 96, kSkillIconSize = 64, kIconGap = 4;
constexpr int32_t kTextStyle = 7;
constexpr uint32_t kTextStyles = 768;
constexpr uint32_t kPictureStyles = 0x8000;
constexpr uint32_t kSkillIconMsg = 87;

// Where the skill icon control goes until the skill windows bring theirs: it keeps the
// skill it was given.
int32_t SkillIconPlaceholderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Messages can arrive with no frame behind them. These are answered with 0 before anything
    // touches user data or the default procedure.
    if (!hdr->frameId)
        return 0;
    // The skill id travels in the message pointer itself, so msg is converted to a number here and
    // must not be dereferenced.
    if (hdr->msgId == kSkillIconMsg) {
        FrameSetUserValue(hdr->frameId, (uint32_t)(uintptr_t)msg);
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

class CGmHint;
// The hint of each frame: the public calls take frame ids.
std::map<uint32_t, CGmHint*>& Hints() {
    // The map is allocated once on first use and never deleted, so a hint destroyed during program
    // exit can still erase its entry.
    static std::map<uint32_t, CGmHint*>* s_hints = new std::map<uint32_t, CGmHint*>();
    return *s_hints;
}

// One object exists per hint frame. The public functions reach it through Hints(), so its entry
// must exist from the start of OnCreate until the destructor.
class CGmHint final : public CUiFrame {
public:
    ~CGmHint() {
        Release();
        Hints().erase(m_frameId);
    }

    void OnCreate(void* record) override {
        // Registration comes before the build because GmHintBuild finds this object by frame id
        // and returns without doing anything if the entry is missing.
        Hints()[m_frameId] = this;
        // The record points to a pointer to the hint, hence the double indirection. With no record
        // or a null hint the frame exists but gets no children and no time.
        const CharCliHint* hint = record ? *(const CharCliHint* const*)record : nullptr;
        FrameSetTextStyle(m_frameId, kTextStyle);
        FrameSetOpacity(m_frameId, 0);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        if (hint)
            GmHintBuild(m_frameId, hint);
    }
    void OnDestroy() override { Release(); }
    void OnNotify(void* record) override {
        const FrameMsgNotify* n = (const FrameMsgNotify*)record;
        // Only a hint whose time is still 0 reacts to its text child. A hint with its own duration
        // ignores this, and so does one whose reading time has already been set.
        if (n && n->childCode == GM_HINT_CHILD_TEXT && n->notifyId == 9 && m_seconds == 0)
            GmHintOnTextReady(m_frameId);
    }
    void OnTimer(void* record) override {
        const FrameMsgTimer* t = (const FrameMsgTimer*)record;
        if (t && t->code == GM_POPUP_TIMER)
            GmPopupTimeUp(m_frameId);
    }
    void OnPlaced(void* record) override {
        const FrameRect r = FrameGetFrameRect(m_frameId);
        const FrameVec2 screen = FrameGetScreenDims();
        // The hint's centre is compared with the middle of the screen. On a screen 1000 wide, a
        // hint from 600 to 800 has its centre at 700, so m_left becomes false.
        const bool left = (r.left + r.right) / 2 < screen.x / 2;
        // Layout is invalidated only when the side changes, so repeated placements on the same
        // half cause no extra layout.
        if (left != m_left) {
            m_left = left;
            FrameInvalidateLayout(m_frameId);
        }
    }
    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (!size)
            return;
        FrameRect margins = {0, 0, size->width, size->height};
        const uint32_t text = FrameGetChild(m_frameId, GM_HINT_CHILD_TEXT);
        // The icon is placed first, then the gap is inset on the icon's side, and the text is
        // placed last from the same margins. Changing this order would change the space the text
        // is given.
        if (const uint32_t icon = Icon()) {
            const float s = IconSize();
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, s, s, 0, 0, 0, 0};
            FrameSetMargins(icon, m_left ? GM_HINT_ICON_LEFT : GM_HINT_ICON_RIGHT, &margins, &params);
            FrameMarginsInset(kIconGap, m_left ? 0x84 : 0x88, &margins);
        }
        if (text)
            FrameSetMargins(text, 0x30, &margins, nullptr);
    }
    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        // The sizes used here must agree with those in OnSize. With a picture and a maximum width
        // of 400, the text is fitted to 400 - 96 - 4 = 300; if it comes back 200 by 40, the answer
        // is 300 by 96, since the icon is taller.
        const float icon = Icon() ? IconSize() : 0;
        const float gap = icon > 0 ? kIconGap : 0;
        FrameVec2 text = {0, 0};
        if (const uint32_t t = FrameGetChild(m_frameId, GM_HINT_CHILD_TEXT))
            text = FrameCalcFitDims(t, FrameVec2{calc->maxDims.x - icon - gap, 10000});
        *calc->answer = FrameVec2{icon + gap + text.x, text.y > icon ? text.y : icon};
    }

    // Sees class-level messages and returns true when it has put a reply in answer; false leaves
    // the message to other handling. The class query is answered first because it needs no hint
    // object.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId == FRAME_MSG_GET_CLASS) {
            FrameMsgGetClass* get = (FrameMsgGetClass*)msg;
            *get->baseProc = UiCtlHintProc;
            *get->baseFlags = UI_HINT_FLAG_CLOSE;
            if (get->styles)
                *get->styles |= FRAME_STYLE_POPUP;
            *answer = 0;
            return true;
        }
        // The remaining cases need the object stored behind param, so a message without a frame or
        // without that object is declined.
        if (!hdr->frameId || !hdr->param || !*hdr->param)
            return false;
        CGmHint* hint = static_cast<CGmHint*>((CUiFrame*)*hdr->param);
        switch (hdr->msgId) {
            case UI_FRAME_QUEUE_CHILD_SHOWN:
                // A time of 0 means the text has not yet given one. The start is then left to
                // GmHintOnTextReady, which checks whether the popup is active.
                if (hint->m_seconds > 0)
                    GmHintStart(hdr->frameId);
                break;
            case UI_FRAME_QUEUE_CHILD_ASK_HIDE:
                GmPopupWithdrawn(hdr->frameId, result);
                break;
            default:
                return false;
        }
        *answer = 1;
        return true;
    }

    // Gives the picture child if there is one, otherwise the skill icon child, or 0 when the hint
    // shows text alone. GmHintBuild creates at most one of them.
    uint32_t Icon() const {
        if (const uint32_t picture = FrameGetChild(m_frameId, GM_HINT_CHILD_PICTURE))
            return picture;
        return FrameGetChild(m_frameId, GM_HINT_CHILD_SKILL);
    }
    // Meaningful only when Icon() is not 0: without a picture it returns the skill icon size even
    // if there is no icon at all.
    float IconSize() const {
        return FrameGetChild(m_frameId, GM_HINT_CHILD_PICTURE) ? kPictureSize : kSkillIconSize;
    }
    // Runs from both OnDestroy and the destructor. Clearing the handles keeps the second call from
    // closing them again.
    void Release() {
        HandleCloseSafe(m_material);
        HandleCloseSafe(m_texture);
        m_material = nullptr;
        m_texture = nullptr;
    }

    // Display time in seconds, without the extra second added at start; 0 means not known yet.
    float m_seconds = 0;
    uint32_t m_kind = 0;
    bool m_started = false;
    bool m_left = true;
    HGrTexture m_texture = nullptr;
    HGrMaterial m_material = nullptr;
};

// Returns null for a frame that has no registered hint, which each caller checks.
CGmHint* HintOf(uint32_t frameId) {
    auto it = Hints().find(frameId);
    return it == Hints().end() ? nullptr : it->second;
}

} // namespace

int32_t GmHintProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CGmHint>(hdr, msg, result);
}

void GmHintBuild(uint32_t frameId, const CharCliHint* hint) {
    CGmHint* h = HintOf(frameId);
    if (!h || !hint)
        return;
    // Set before the text child is created, so a text notification already sees the hint's own
    // duration. 2500 ms becomes 2.5, while 0 leaves the time to be taken from the text.
    h->m_seconds = (float)hint->durationMs / 1000.0f;
    h->m_kind = hint->b;
    const uint32_t iconFile = hint->a;
    if (iconFile) {
        char16_t path[8];
        FileIdToPath(path, iconFile);
        // A file the archive lacks would stay a blank placeholder for good.
        h->m_texture = FileArchiveExists(nullptr, iconFile, 0) ? GrTextureCreateFromFile(path, 16) : nullptr;
        if (!h->m_texture) {
            LogMsgAnsi(LOG_ERROR, "GmHint: texture: icon file %u gives no texture; the hint shows its text alone",
                       iconFile);
        } else {
            const uint32_t op = GR_TEXOP_LOAD;
            h->m_material = GrMaterialCreate(1, &h->m_texture, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT);
            if (!h->m_material)
                LogMsgAnsi(LOG_ERROR, "GmHint: material: icon file %u gives no material; the hint shows its text alone",
                           iconFile);
        }
        // The picture child is created only with a material, so after a failure Icon() finds
        // nothing and the layout reserves no room for it.
        if (h->m_material) {
            const uint32_t picture =
                FrameCreate(frameId, kPictureStyles, GM_HINT_CHILD_PICTURE, CtlImgProc, nullptr, u"Picture");
            CtlImgSetImage(picture, h->m_material, FrameVec2{kPictureSize, kPictureSize}, FrameVec2{1, 1},
                           FrameVec2{0, 0});
            FrameSetMouseFlags(picture, 0, 0xFFFFFFFF);
        }
    } else if (hint->b >= HINT_KIND_SKILL_SLOT_FIRST && hint->b <= HINT_KIND_SKILL_SLOT_LAST) {
        uint32_t skill = 0, copy = 0;
        const uint32_t agent = AvGetControlledAgent(); // none before the map's join: no skill
        // An empty slot, a failed lookup or a missing agent all leave the hint without an icon.
        if (agent && CharCliSkillGetHotKey(agent, hint->b - HINT_KIND_SKILL_SLOT_FIRST, &skill, &copy) && skill) {
            const uint32_t icon =
                FrameCreate(frameId, 0, GM_HINT_CHILD_SKILL, SkillIconPlaceholderProc, nullptr, u"SkillIcon");
            FrameSendMessage(icon, kSkillIconMsg, (void*)(uintptr_t)skill, nullptr);
            FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
        }
    }
    const uint32_t text =
        FrameCreate(frameId, kTextStyles, GM_HINT_CHILD_TEXT, CtlTextMlProc, (void*)hint->data, u"Text");
    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
}

void GmHintOnTextReady(uint32_t frameId) {
    CGmHint* h = HintOf(frameId);
    const uint32_t text = FrameGetChild(frameId, GM_HINT_CHILD_TEXT);
    if (!h || !text)
        return;
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(text, &decoded);
    // Empty text is passed as an empty string, so the function gets a valid pointer even when the
    // array holds nothing.
    h->m_seconds = GmApiTextGetDisplaySeconds(decoded.Count() ? decoded.Data() : u"");
    // If the queue has not made the popup active yet, only the time is stored, and the later
    // child-shown message starts the hint.
    if (GmPopupIsActive(frameId))
        GmHintStart(frameId);
}

void GmHintStart(uint32_t frameId) {
    CGmHint* h = HintOf(frameId);
    if (!h || h->m_started)
        return;
    // Set before the calls below, so a message they trigger cannot start the hint a second time.
    h->m_started = true;
    // A hint of 2.5 seconds is shown with a time of 3.5.
    GmPopupShow(frameId, h->m_seconds + 1);
    // The hint's kind is carried in the pointer value, so receivers must read it as a number.
    FrameBroadcastMessage(GM_UI_MSG_HINT_SHOWN, (const void*)(uintptr_t)h->m_kind, nullptr);
    FrameActivate(frameId);
}

// Returns -1 for a frame with no hint, which keeps that case apart from 0, a time not known yet.
float GmHintGetSecondsForTests(uint32_t frameId) {
    const CGmHint* h = HintOf(frameId);
    return h ? h->m_seconds : -1;
}

bool GmHintIsLeftForTests(uint32_t frameId) {
    const CGmHint* h = HintOf(frameId);
    return h && h->m_left;
}


