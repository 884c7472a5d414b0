// GmLevelProgress: the experience bar: the controlled character's experience from its
// current skill step to the next, with its level as text, and a button while attribute
// points wait to be spent.
//
// Guarantees: the button exists exactly while flag preference 49 is set, so it outlives
// a game view and comes back with the next; an experience outside the step's range shows
// a full bar (1 of 1) instead of a wrapped difference. The character client announces no
// stat with its first stats record (only changes of a known value), so a bar made before
// that record reads the stats on every tick until a level shows; otherwise it would say
// level 0 until the next level.
#include "Game/Ui/Game/GmApi.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/CharData.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/Game/GmOwnerSeams.h"

#include <algorithm>

namespace {

constexpr uint32_t kBarStyles = 0x10000 | FRAME_STYLE_FILL_PARENT;
constexpr uint32_t kButtonStyles = 0x20000 | FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_POPUP; // 0x20120
constexpr uint32_t kBarMouse = 0x11;
constexpr uint32_t kBarSkin = 4;
constexpr uint32_t kStatExperience = 0, kStatLevel = 9;
constexpr uint32_t kCallKind = 2;
constexpr float kThickness = 0.08f, kLeast = 4;
enum : uint32_t { STR_LEVEL = 821, STR_BUTTON = 822 };

// The handlers don't touch the button themselves: a level change, spent points or a click on it
// write the preference flag, and the UI_MSG_PREF_FLAG handler turns the flag's value into
// SetButton. OnCreate is the one other caller.
class CGmLevelProgress final : public CUiFrame {
public:
    // Takes four messages for OnUiMessage and fills in the answer itself; for every other message
    // it returns false and leaves the answer untouched.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId != UI_MSG_CHAR_STAT_CHANGED && hdr->msgId != UI_MSG_ATTRIB_POINTS &&
            hdr->msgId != UI_MSG_PREF_FLAG && hdr->msgId != FRAME_MSG_TICK)
            return false;
        // The frame's slot is read as a CUiFrame pointer, so the cast goes through that base
        // before going down to the class. With an empty slot the handler is skipped, but the
        // message still gets its default handling.
        if (hdr->param && *hdr->param)
            static_cast<CGmLevelProgress*>((CUiFrame*)*hdr->param)->OnUiMessage(hdr->msgId, msg);
        *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        return true;
    }

    void OnCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        const uint32_t bar = FrameCreate(m_frameId, kBarStyles, GM_LEVEL_CHILD_BAR, UiCtlProgressProc, nullptr, nullptr);
        FrameSetMouseFlags(bar, kBarMouse, 0);
        CtlSendMsg84Value(bar, kBarSkin);
        // OnUiMessage learns of the flag only from a message, so the state at creation has to be
        // read here.
        if (PrefGetFlag(GM_LEVEL_PREF_BUTTON))
            SetButton(true);
        Update(true);
        if (!CharCliStatGet(kStatLevel))
            FrameSubscribe(m_frameId, FRAME_MSG_TICK);
        FrameSubscribe(m_frameId, UI_MSG_ATTRIB_POINTS);
        FrameSubscribe(m_frameId, UI_MSG_CHAR_STAT_CHANGED);
        FrameSubscribe(m_frameId, UI_MSG_PREF_FLAG);
    }

    void OnNotify(void* record) override {
        const FrameMsgNotify* n = (const FrameMsgNotify*)record;
        if (!n)
            return;
        // The parent hears of the click before the flag is cleared, so the notice goes out first
        // whatever clearing the flag sets off.
        if (n->childCode == GM_LEVEL_CHILD_BUTTON && n->notifyId == FRAME_NOTIFY_EX) {
            FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX, nullptr, nullptr);
            PrefSetFlag(GM_LEVEL_PREF_BUTTON, 0);
        } else if (n->childCode == GM_LEVEL_CHILD_BAR && n->notifyId == FRAME_NOTIFY_CLICK && !n->notifyData) {
            // A click on the bar targets the player's own agent, and with the call key held it
            // also calls that agent. Without a valid agent the click does nothing.
            const AgentId agent = AvGetControlledAgent();
            if (!AvValidate(agent))
                return;
            AvSelectSetManualTarget(agent);
            if (GmChatIsCallKeyDown())
                CharCliSendCallAgent(kCallKind, agent);
        }
    }

    // Keeps the three facts OnSize needs to place the button and asks for a new layout only when
    // one of them changes; without the comparison every placement would request another layout.
    void OnPlaced(void*) override {
        const FrameRect r = FrameGetFrameRect(m_frameId);
        const FrameVec2 screen = FrameGetScreenDims();
        // Top minus bottom is the height, so y grows upwards here. A square bar counts as wide.
        const bool tall = r.top - r.bottom > r.right - r.left;
        // The bar's centre decides: from 20 to 60 on a screen 1000 high the centre is 40, below
        // 500, so the bar is low.
        const bool lowY = (r.bottom + r.top) / 2 < screen.y / 2;
        const bool right = (r.left + r.right) / 2 > screen.x / 2;
        if (tall == m_tall && lowY == m_lowY && right == m_right)
            return;
        m_tall = tall;
        m_lowY = lowY;
        m_right = right;
        FrameInvalidateLayout(m_frameId);
    }

    // The button sits just outside the bar, on the side towards the middle of the screen.
    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        const uint32_t button = FrameGetChild(m_frameId, GM_LEVEL_CHILD_BUTTON);
        if (!size || !button)
            return;
        const FrameVec2 fit = FrameCalcFitDims(button, FrameVec2{0, 0});
        float x, width;
        if (m_tall) {
            width = fit.x;
            x = (size->width - fit.x) / 2;
        } else {
            // The button is never narrower than its text needs. A bar 100 wide with a button
            // needing 140 gives x = -40 on the right half of the screen, so the right edges meet
            // and the excess runs left; on the left half x stays 0.
            width = std::max(size->width, fit.x);
            x = m_right ? size->width - width : 0;
        }
        // Leaves a gap of one unit. Above a low bar the button starts at height + 1; under a high
        // bar a button 20 tall sits at -21, its top edge at -1.
        const float y = m_lowY ? size->height + 1 : -1 - fit.y;
        FrameMove(button, FrameVec2{x, y}, FrameVec2{width, fit.y});
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        // The longer side is kept and the shorter becomes 8% of it, capped by the space offered
        // but at least 4. An offer of 500 by 60 gives 500 by 40; 30 by 1 gives 30 by 4, more than
        // was offered.
        const float W = calc->maxDims.x, H = calc->maxDims.y;
        *calc->answer = H <= W ? FrameVec2{W, std::max(std::min(H, kThickness * W), kLeast)}
                               : FrameVec2{std::max(std::min(W, kThickness * H), kLeast), H};
    }

private:
    void OnUiMessage(uint32_t id, const void* msg) {
        switch (id) {
            case FRAME_MSG_TICK:
                // Comparing with the shown values first avoids rebuilding the text on every tick.
                if (CharCliStatGet(kStatExperience) != m_experience || CharCliStatGet(kStatLevel) != m_level)
                    Update(true);
                if (m_level)
                    FrameUnsubscribe(m_frameId, FRAME_MSG_TICK);
                break;
            case UI_MSG_CHAR_STAT_CHANGED: {
                // The pointer itself carries the stat number, so experience, stat 0, arrives as
                // null and must not be rejected by a null check.
                const uint32_t stat = (uint32_t)(uintptr_t)msg;
                if (stat == kStatExperience) {
                    Update(false);
                } else if (stat == kStatLevel) {
                    Update(true);
                    // Only an announced level change raises the flag; the tick's first reading of
                    // the level leaves it alone.
                    PrefSetFlag(GM_LEVEL_PREF_BUTTON, 1);
                }
                break;
            }
            case UI_MSG_ATTRIB_POINTS:
                // The second word reaching zero withdraws the button; other values change nothing
                // here.
                if (msg && ((const uint32_t*)msg)[1] == 0)
                    PrefSetFlag(GM_LEVEL_PREF_BUTTON, 0);
                break;
            case UI_MSG_PREF_FLAG:
                if (msg && ((const uint32_t*)msg)[0] == GM_LEVEL_PREF_BUTTON)
                    SetButton(((const uint32_t*)msg)[1] != 0);
                break;
            default:
                break;
        }
    }

    // GmLevelProgressSetButton
    void SetButton(bool on) {
        // The child lookup makes repeated calls harmless: a second button is never made and a
        // missing one is not destroyed.
        const uint32_t button = FrameGetChild(m_frameId, GM_LEVEL_CHILD_BUTTON);
        if (on && !button) {
            FrameCreate(m_frameId, kButtonStyles, GM_LEVEL_CHILD_BUTTON, UiCtlBtnFrameProc,
                        (void*)TextMakeCoded(STR_BUTTON), nullptr);
            // A new button gets its position from OnSize, hence the layout request.
            FrameInvalidateLayout(m_frameId);
        } else if (!on && button) {
            FrameDestroy(button);
        }
    }

    // GmLevelProgressUpdate
    void Update(bool withText) {
        const uint32_t bar = FrameGetChild(m_frameId, GM_LEVEL_CHILD_BAR);
        if (!bar)
            return;
        const uint32_t experience = CharCliStatGet(kStatExperience);
        m_experience = experience;
        uint32_t step = 0, next = 0;
        CharDataExperienceGetSkillLevel(experience, &step, &next);
        uint32_t value = 1, maximum = 1;
        // With a step from 2000 to 4600, an experience of 2600 shows 600 of 2600. Both ends are
        // included, so 4600 itself shows a full bar.
        if (experience >= step && experience <= next) {
            value = experience - step;
            maximum = next - step;
        }
        CtlSendMsg74Value(bar, maximum);
        CtlSendMsg72Value(bar, value);
        if (!withText)
            return;
        // Stored only together with the text, so m_level matches the level last written on the
        // bar, which the tick's comparison relies on.
        m_level = CharCliStatGet(kStatLevel);
        FrameSendMessage(bar, 76, (void*)TextMakeCodedParams(STR_LEVEL, {TextParamNumber(1, m_level)}), nullptr);
    }

    bool m_tall = false, m_lowY = false, m_right = false;
    uint32_t m_experience = 0, m_level = 0; // what the bar shows
};

} // namespace

int32_t GmLevelProgressProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CGmLevelProgress>(hdr, msg, result);
}
