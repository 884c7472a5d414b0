// GmMissionStatus: the clocks of timed states over the game view (the mission clock, the
// party's redirect countdown or the wait for the party leader, and the tournament wait)
// and the match score box, laid out as a row or a column by the score box's shape.
//
// Guarantees: each clock is rebuilt from scratch for every message of its source, so a
// clock never keeps buttons, caption or timer of an earlier message; the score box is
// shown exactly while neither the redirect nor the party-wait clock exists; a countdown
// never goes below 0 and every time is rounded inside the rounding's range, whatever the
// server sent. Three clocks at once (their sources are independent) are logged and laid
// out side by side without overlapping. Values our own senders build are assertions.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Programmer/ConstTime.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Game/GmOwnerSeams.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kChildStyles = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE; // 0x300
constexpr uint32_t kButtonStyles = 0x20000 | kChildStyles;
constexpr uint32_t kTimeStyles = CTL_TEXT_STYLE_SINGLE_LINE | kChildStyles;
constexpr uint32_t kCaptionStyles = CTL_TEXT_STYLE_CENTER | kChildStyles;
constexpr int32_t kTextStyle = 8;
constexpr uint32_t kFontFlags = 8;
constexpr uint32_t kClockTimer = 0;
constexpr float kClockPeriod = 0.25f;
constexpr float kFlashPeriod = 0.5f;
constexpr uint32_t kFlashSeconds = 30;
constexpr uint32_t kUrgentColor = 0x40ff0000;
constexpr uint32_t kPlacement = FRAME_MARGINS_CONSUME_V | FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER; // 0x112
// The caption width is an upper limit and the button width a lower one. The clock gap separates
// the parts inside one clock, the status gap the clocks from each other and from the score box.
constexpr float kCaptionWidth = 300, kButtonWidth = 100, kClockGap = 4, kStatusGap = 10;
constexpr uint32_t kRoundLimit = 4194303; // MathRoundToUnsigned's largest argument

enum : uint32_t {
    STR_BUTTON_0 = 1210,
    STR_BUTTON_1 = 24,
    STR_BUTTON_2 = 63139,
    STR_LEADER_WAIT = 59834,
    STR_NO_NAME = 3,
};
// Indexed by button code, as is the table of texts below: entry n belongs to the button created as
// child n.
const uint32_t s_buttonFlags[3] = {CLOCK_FLAG_BUTTON_0, CLOCK_FLAG_BUTTON_1, CLOCK_FLAG_BUTTON_2};
const uint32_t s_buttonTexts[3] = {STR_BUTTON_0, STR_BUTTON_1, STR_BUTTON_2};
// The layout's order of the buttons from the top.
const int32_t s_buttonOrder[3] = {2, 0, 1};

// The plain border of a clock without the tip style.
int32_t GmMissionStatusClockBorderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_BORDER) {
        if (result)
            *(FrameRect*)result = FrameRect{7, 9, 7, 9};
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Records of the sources, as they broadcast them.
struct ClockSetRecord {
    // A set flag0 chooses the tip panel as background and a set flag1 leaves out the running time;
    // see SetGameClock.
    uint32_t flag0, flag1;
    const char16_t* text;
};
struct RedirectRecord {
    const char16_t* text;
    uint32_t flag, seconds;
};
struct TournamentWaitRecord {
    const char16_t* text;
    uint32_t flags, value, seconds;
};

bool HasText(const char16_t* coded) {
    return coded && coded[0];
}

// ---- a clock -------------------------------------------------------------------------------
class CGmStatusClock final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        CGmStatusClock* self = hdr->param && *hdr->param ? static_cast<CGmStatusClock*>((CUiFrame*)*hdr->param)
                                                         : nullptr;
        // The message is read only during the call: Apply keeps the flags, value, timer type and
        // seconds, not the pointer. The sender may therefore build it on its stack, as SetClock's
        // callers do.
        if (hdr->msgId == GM_CLOCK_MSG_SET) {
            if (self && msg)
                self->Apply(*(const GmMissionStatusClockMsg*)msg);
            *answer = 0;
            return true;
        }
        // A null msg enables button 2 and any other value disables it. A button made after such a
        // message missed it, so BuildButtons asks for the state itself.
        if (hdr->msgId == GM_UI_MSG_AUTO_TOURNAMENT) {
            if (self)
                if (const uint32_t button = FrameGetChild(self->m_frameId, 2))
                    FrameEnable(button, msg == nullptr);
            *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
            return true;
        }
        return false;
    }

    void OnCreate(void*) override { FrameSubscribe(m_frameId, GM_UI_MSG_AUTO_TOURNAMENT); }

    void OnTimer(void* record) override {
        const FrameMsgTimer* timer = (const FrameMsgTimer*)record;
        if (timer && timer->code == kClockTimer)
            Update(timer->elapsed, false);
    }

    void OnNotify(void* record) override {
        const FrameMsgNotify* n = (const FrameMsgNotify*)record;
        if (!n || n->notifyId != FRAME_NOTIFY_EX)
            return;
        // The receivers get the address of this copy, so nothing they write can change the clock's
        // own value.
        uint32_t value = m_value;
        switch (n->childCode) {
            case 0:
                FrameBroadcastMessage(GM_UI_MSG_CLOCK_BUTTON_0, &value, nullptr);
                break;
            case 1:
                // The button is disabled before the request goes out, so further clicks on it send
                // nothing. Nothing in this class enables it again; only a rebuild of the buttons
                // brings a fresh one.
                FrameEnable(n->childId, 0);
                PartyCliRequest162();
                break;
            case 2:
                FrameBroadcastMessage(GM_UI_MSG_CLOCK_BUTTON_2, &value, nullptr);
                break;
            default:
                break;
        }
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        // Measuring and placing go through the same Place, so the size asked for here matches what
        // OnSize later lays out.
        FrameRect margins = {0, 0, calc->maxDims.x, calc->maxDims.y};
        FrameVec2 used = {0, 0};
        Place(&margins, &used, false);
        *calc->answer = used;
    }

    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (!size)
            return;
        FrameRect margins = {0, 0, size->width, size->height};
        Place(&margins, nullptr, true);
    }

private:
    // The caption, the time and the buttons from the top, centred.
    void Place(FrameRect* margins, FrameVec2* used, bool apply) {
        // One helper for both passes: the placing pass moves the child, the measuring pass only
        // adds to used. Both shrink margins, so each child starts below the one before.
        auto one = [&](uint32_t child, uint32_t mask, float width) {
            FrameMarginsParams params = {mask, width, 0, 0, 0, 0, 0};
            if (apply)
                FrameSetMargins(child, kPlacement, margins, &params);
            else
                FrameCalcMargins(child, kPlacement, margins, used, &params);
        };
        auto gap = [&] {
            if (used)
                FrameMarginsConsume(kClockGap, FRAME_MARGINS_TOP, margins, used);
            else
                FrameMarginsInset(kClockGap, FRAME_MARGINS_TOP, margins);
        };
        // The rectangle is used up from the top, so the order of these blocks is the order on
        // screen. The gap belongs to the part above it and is counted even when nothing follows. A
        // caption 20 high, a time 16 high and one button 24 high need 20 + 4 + 16 + 4 + 24 = 68.
        if (const uint32_t caption = FrameGetChild(m_frameId, GM_CLOCK_CHILD_CAPTION)) {
            one(caption, FrameMarginsParams::INPUT_WIDTH_MAX, kCaptionWidth);
            gap();
        }
        if (const uint32_t time = FrameGetChild(m_frameId, GM_CLOCK_CHILD_TIME)) {
            one(time, 0, 0);
            gap();
        }
        // No gap is added between buttons; each is at least 100 wide and follows the one before
        // directly.
        for (const int32_t code : s_buttonOrder)
            if (const uint32_t button = FrameGetChild(m_frameId, code))
                one(button, FrameMarginsParams::INPUT_WIDTH_MIN, kButtonWidth);
    }

    void Apply(const GmMissionStatusClockMsg& msg) {
        // The flags and value come first, since Update and BuildButtons below work from the
        // members and not from the message.
        m_flags = msg.flags;
        m_value = msg.value;
        // The background.
        if (m_flags & CLOCK_FLAG_TIP_STYLE) {
            SetBackground(UiCtlTipProc, true);
            // A clock told again without the urgency loses the tint of an earlier message.
            uint32_t color = (m_flags & CLOCK_FLAG_URGENT) ? kUrgentColor : 0;
            FrameSendMessage(m_frameId, UI_CTL_MSG_SET_COLOR, &color, nullptr);
        } else {
            SetBackground(GmMissionStatusClockBorderProc, false);
        }
        FrameInvalidateLayout(m_frameId);
        // A timer of an earlier message must not run into the new state. With TIMER_TYPE_NONE,
        // Update is not called below and nothing would stop it otherwise.
        FrameKillTimer(m_frameId, kClockTimer);
        // The timer.
        ASSERTMSG(msg.clockSeconds == 0 || msg.timerType != TIMER_TYPE_NONE,
                  "msg.clockSeconds == 0 || msg.timerType != TIMER_TYPE_NONE");
        m_timerType = msg.timerType;
        // Only a countdown starts from the message's seconds, and it needs more than 0. The
        // senders in CGmMissionStatus choose TIMER_TYPE_NONE for 0 seconds, which keeps this rule.
        // A count up starts at 0, and the game clock is read in Update.
        if (m_timerType == TIMER_TYPE_COUNTDOWN) {
            m_timeSec = msg.clockSeconds;
            ASSERTMSG(m_timeSec > 0, "m_timeSec > 0");
        } else {
            m_timeSec = 0;
        }
        if (m_timerType != TIMER_TYPE_NONE) {
            // The text must exist before Update, which writes into it. The forced update writes
            // even when the rounded second is unchanged, as the new text is still empty, and it
            // also starts the timer.
            if (!FrameGetChild(m_frameId, GM_CLOCK_CHILD_TIME))
                MakeText(GM_CLOCK_CHILD_TIME, kTimeStyles);
            Update(0, true);
        } else if (const uint32_t time = FrameGetChild(m_frameId, GM_CLOCK_CHILD_TIME)) {
            FrameDestroy(time);
        }
        // The caption.
        if (HasText(msg.codedText)) {
            uint32_t caption = FrameGetChild(m_frameId, GM_CLOCK_CHILD_CAPTION);
            if (!caption)
                caption = MakeText(GM_CLOCK_CHILD_CAPTION, kCaptionStyles);
            CtlTextSetCodedText(caption, msg.codedText);
        } else if (const uint32_t caption = FrameGetChild(m_frameId, GM_CLOCK_CHILD_CAPTION)) {
            FrameDestroy(caption);
        }
        // This comes after Update, which may switch the flash flag. Update may already have built
        // the buttons, but BuildButtons destroys the old ones first, so none is doubled.
        BuildButtons();
        FrameRequestResize(m_frameId);
    }

    // One background class at a time: the tip panel or the plain border.
    void SetBackground(FrameProc proc, bool tip) {
        // The check includes FrameHasClass, so the remembered state alone is not enough to skip
        // the work.
        if (m_classIndex && m_tipInstalled == tip && FrameHasClass(m_frameId, proc))
            return;
        // An index of 0 means that no background was installed yet. The first one is added as a
        // subclass and later ones replace it in the same slot, so backgrounds do not pile up on
        // the frame.
        if (m_classIndex) {
            FrameSetClassProc(m_frameId, m_classIndex, proc, 0);
        } else {
            m_classIndex = FrameSubclass(m_frameId, proc, 0);
        }
        m_tipInstalled = tip;
        FrameInvalidateLayout(m_frameId);
    }

    uint32_t MakeText(int32_t code, uint32_t styles) {
        const uint32_t text = FrameCreate(m_frameId, styles, code, CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(text, kTextStyle);
        CtlSendMsg75Value(text, kFontFlags);
        return text;
    }

    void BuildButtons() {
        // Child codes 0 to 2 belong to the buttons. The codes of the caption and the time must lie
        // outside this range, or they would be destroyed here.
        for (int32_t code = 0; code < 3; ++code)
            if (const uint32_t button = FrameGetChild(m_frameId, code))
                FrameDestroy(button);
        if (m_flags & CLOCK_FLAG_BUTTON_2) {
            const uint32_t button = MakeButton(2);
            // The query is answered through shown. It starts at 0, so the button is enabled when
            // no receiver writes an answer.
            uint32_t shown = 0;
            FrameBroadcastMessage(GM_UI_MSG_AUTO_TOURNAMENT_QUERY, nullptr, &shown);
            FrameEnable(button, shown == 0);
        }
        if (m_flags & CLOCK_FLAG_BUTTON_0) {
            const uint32_t button = MakeButton(0);
            // The flash is set only when the button is made. Update therefore switches it by
            // changing the flag and building the buttons anew.
            if (m_flags & CLOCK_FLAG_BUTTON_0_FLASH) {
                float period = kFlashPeriod;
                FrameSendMessage(button, 77, &period, nullptr);
            }
        }
        if (m_flags & CLOCK_FLAG_BUTTON_1)
            MakeButton(1);
    }

    uint32_t MakeButton(int32_t code) {
        return FrameCreate(m_frameId, kButtonStyles, code, UiCtlBtnProc,
                           (void*)TextMakeCoded(s_buttonTexts[code]), nullptr);
    }

    // Moves the clock on by the elapsed seconds, writes the text when the rounded second changes,
    // and sets the timer again. The forced form is for a clock just set up, where nothing has
    // elapsed but the text has to be written.
    void Update(float elapsed, bool forced) {
        double time = m_timeSec;
        switch (m_timerType) {
            case TIMER_TYPE_COUNTDOWN:
                time = std::max(0.0, m_timeSec - elapsed);
                break;
            case TIMER_TYPE_COUNTUP:
                time = m_timeSec + elapsed;
                break;
            // The game clock takes its time from the mission client on each call and ignores the
            // elapsed time, so late timers add no error: 1500 milliseconds give 1.5. The 0 set
            // beforehand stands if the call writes nothing.
            case TIMER_TYPE_GAME_CLOCK: {
                uint32_t ms = 0;
                MissionCliClockGet(&ms);
                time = ms / 1000.0;
                break;
            }
            default:
                break;
        }
        // The old second must be taken before m_timeSec is overwritten at the end. The timer runs
        // four times a second, but the text is set only when the rounded value moves: from 10.0 to
        // 9.75 it stays 10, and at 9.25 it becomes 9.
        const uint32_t before = GmMissionStatusRoundSeconds(m_timeSec);
        const uint32_t now = GmMissionStatusRoundSeconds(time);
        if (before != now || forced) {
            if (m_timerType == TIMER_TYPE_COUNTDOWN && (m_flags & CLOCK_FLAG_BUTTON_0)) {
                // Button 0 of a countdown flashes for the last 30 seconds, whatever the message's
                // flash flag said. The buttons are rebuilt only when the flag differs from that:
                // once on the step from 31 to 30, or at once for a clock set with 30 seconds or
                // less.
                const bool flash = now <= kFlashSeconds;
                if (flash != ((m_flags & CLOCK_FLAG_BUTTON_0_FLASH) != 0)) {
                    m_flags ^= CLOCK_FLAG_BUTTON_0_FLASH;
                    BuildButtons();
                }
            }
            if (const uint32_t text = FrameGetChild(m_frameId, GM_CLOCK_CHILD_TIME))
                CtlTextSetCodedText(text, ConstTimeFormatDuration(now));
        }
        m_timeSec = time;
        // Each update sets the timer for the next one. A countdown at 0 keeps updating, but its
        // text is left alone since the second no longer changes.
        if (m_timerType != TIMER_TYPE_NONE)
            FrameSetTimer(m_frameId, kClockTimer, kClockPeriod);
    }

    unsigned m_classIndex = 0;
    uint32_t m_value = 0;
    uint32_t m_flags = 0;
    bool m_tipInstalled = false;
    uint32_t m_timerType = TIMER_TYPE_GAME_CLOCK;
    double m_timeSec = 0;
};

// ---- the status frame ---------------------------------------------------------------------
const uint32_t s_statusMessages[] = {
    UI_MSG_MISSION_CLOCK, UI_MSG_MISSION_CLOCK_REMOVED, UI_MSG_PARTY_NOTICE,
    UI_MSG_PARTY_QUEUED,  UI_MSG_PARTY_READY,           UI_MSG_MISSION_TOURN_NOTICE,
};

class CGmMissionStatus final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        // Ids below this bound are left to the frame's other handling, such as creation and size.
        // Those from it upwards all end here: OnUiMessage picks out the ones it knows, and then
        // the message is passed on.
        if (hdr->msgId < 0x10000000)
            return false;
        if (hdr->param && *hdr->param)
            static_cast<CGmMissionStatus*>((CUiFrame*)*hdr->param)->OnUiMessage(hdr->msgId, msg);
        *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        return true;
    }

    void OnCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        // The score box is created once and afterwards only shown or hidden by Changed, while the
        // clocks are destroyed and made anew.
        FrameCreate(m_frameId, kChildStyles, GM_STATUS_CHILD_SCORE, ScoreBoxProc, nullptr, nullptr);
        for (const uint32_t id : s_statusMessages)
            FrameSubscribe(m_frameId, id);
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (calc && calc->answer)
            *calc->answer = Layout(calc->maxDims, false);
    }

    void OnSize(void* record) override {
        if (const FrameMsgSize* size = (const FrameMsgSize*)record)
            Layout(FrameVec2{size->width, size->height}, true);
    }

private:
    void OnUiMessage(uint32_t id, const void* msg) {
        switch (id) {
            case UI_MSG_MISSION_CLOCK:
                if (const ClockSetRecord* r = (const ClockSetRecord*)msg)
                    SetGameClock(*r);
                break;
            case UI_MSG_MISSION_CLOCK_REMOVED:
                RemoveClock(GM_STATUS_CHILD_GAME_CLOCK);
                break;
            case UI_MSG_PARTY_NOTICE:
                if (const RedirectRecord* r = (const RedirectRecord*)msg) {
                    // An empty text is the source's way to end its clock, while a null record
                    // changes nothing. With 0 seconds the notice is shown without a time, which
                    // also keeps to the clock's rule that a countdown starts above 0.
                    if (HasText(r->text)) {
                        const GmMissionStatusClockMsg clock = {
                            r->seconds, 0, CLOCK_FLAG_TIP_STYLE | (r->flag ? CLOCK_FLAG_BUTTON_1 : 0u), r->text,
                            r->seconds > 0 ? TIMER_TYPE_COUNTDOWN : TIMER_TYPE_NONE, 0};
                        SetClock(GM_STATUS_CHILD_REDIRECT, clock);
                    } else {
                        RemoveClock(GM_STATUS_CHILD_REDIRECT);
                    }
                }
                break;
            case UI_MSG_PARTY_QUEUED:
                if (msg)
                    SetLeaderWait(*(const uint32_t*)msg);
                break;
            case UI_MSG_PARTY_READY:
                // Only a value of 0 acts. It ends the redirect clock and, if flag 6 of the party
                // is set, puts the leader wait in the same place.
                if (msg && !*(const uint32_t*)msg) {
                    RemoveClock(GM_STATUS_CHILD_REDIRECT);
                    if (PartyCliIsFlag6())
                        SetLeaderWait(1);
                }
                break;
            case UI_MSG_MISSION_TOURN_NOTICE:
                if (const TournamentWaitRecord* r = (const TournamentWaitRecord*)msg) {
                    if (HasText(r->text)) {
                        uint32_t flags = CLOCK_FLAG_TIP_STYLE;
                        // The bits combine freely: flags of 5 give the urgent tint with button 0,
                        // and button 2 as well. The record's value goes into the clock and comes
                        // back with the broadcasts of buttons 0 and 2.
                        if (r->flags & 1)
                            flags |= CLOCK_FLAG_URGENT | CLOCK_FLAG_BUTTON_0;
                        if (r->flags & 2)
                            flags |= CLOCK_FLAG_BUTTON_1;
                        if (r->flags & 4)
                            flags |= CLOCK_FLAG_BUTTON_2;
                        const GmMissionStatusClockMsg clock = {
                            r->seconds, 0, flags, r->text, r->seconds > 0 ? TIMER_TYPE_COUNTDOWN : TIMER_TYPE_NONE,
                            r->value};
                        SetClock(GM_STATUS_CHILD_PARTY_WAIT, clock);
                    } else {
                        RemoveClock(GM_STATUS_CHILD_PARTY_WAIT);
                    }
                }
                break;
            default:
                break;
        }
    }

    void SetGameClock(const ClockSetRecord& r) {
        uint32_t flags = r.flag0 ? CLOCK_FLAG_TIP_STYLE : 0u;
        // Button 1 needs all of these conditions, among them flag0, so it appears only on a clock
        // with the tip background.
        if (r.flag0 && MissionCliGetMap() == MISSION_MAP_OUTPOST && MissionCliGetMapType() != 4 &&
            PartyCliHasAuxParty() && PartyCliTestFlag7())
            flags |= CLOCK_FLAG_BUTTON_1;
        // The seconds stay 0 because a game clock reads its time from the mission client. A set
        // flag1 shows the text alone.
        const GmMissionStatusClockMsg clock = {0, 0, flags, r.text,
                                               r.flag1 ? TIMER_TYPE_NONE : TIMER_TYPE_GAME_CLOCK, 0};
        SetClock(GM_STATUS_CHILD_GAME_CLOCK, clock);
    }

    // The leader wait shows in the redirect clock's place.
    void SetLeaderWait(uint32_t active) {
        // With flag 7 set the method leaves early for both values, so it neither shows nor removes
        // anything.
        if (PartyCliTestFlag7())
            return;
        if (!active) {
            RemoveClock(GM_STATUS_CHILD_REDIRECT);
            return;
        }
        // The leader is the first member of the first party. Without that entry there is no name
        // to show, and whatever stands in the redirect place stays.
        const PartyPlayer* leader = PartyCliGetMember(0, 0);
        if (!leader) {
            LogMsg(LOG_ERROR, u"GmMissionStatus: the party is waiting but has no leader entry (leaderMember)");
            return;
        }
        const char16_t* name = CharCliPlayerGetCodedName(leader->playerId);
        // A player without a name still gets a full caption, with the text STR_NO_NAME in the
        // name's place.
        const char16_t* caption =
            TextMakeCodedParams(STR_LEADER_WAIT, {TextParamCoded(10, name ? name : TextMakeCoded(STR_NO_NAME))});
        const GmMissionStatusClockMsg clock = {0, 0, CLOCK_FLAG_TIP_STYLE, caption, TIMER_TYPE_NONE, 0};
        SetClock(GM_STATUS_CHILD_REDIRECT, clock);
    }

    void SetClock(int32_t code, const GmMissionStatusClockMsg& msg) {
        // The old clock is removed without calling Changed, which then runs once, when the new
        // clock is in place. Otherwise the score box would be shown in between, as for a moment
        // neither clock exists.
        RemoveClock(code, false);
        const uint32_t clock = FrameCreate(m_frameId, kChildStyles, code, GmMissionStatusClockProc, nullptr, nullptr);
        FrameSendMessage(clock, GM_CLOCK_MSG_SET, const_cast<GmMissionStatusClockMsg*>(&msg), nullptr);
        Changed();
    }

    void RemoveClock(int32_t code, bool changed = true) {
        if (const uint32_t clock = FrameGetChild(m_frameId, code))
            FrameDestroy(clock);
        if (changed)
            Changed();
    }

    void Changed() {
        // The game clock has no say here: the score box stays visible beside it. This must run
        // after every change of a clock, since nothing else shows or hides the box.
        const bool score = !Clock(GM_STATUS_CHILD_REDIRECT) && !Clock(GM_STATUS_CHILD_PARTY_WAIT);
        if (const uint32_t box = FrameGetChild(m_frameId, GM_STATUS_CHILD_SCORE))
            FrameShow(box, score);
        FrameRequestResize(m_frameId);
    }

    // A clock being destroyed can still be found under its code. Counting it as absent lets
    // Changed and Layout give the right result directly after a removal.
    uint32_t Clock(int32_t code) const {
        const uint32_t clock = FrameGetChild(m_frameId, code);
        return clock && !FrameIsDestroying(clock) ? clock : 0;
    }

    // The clocks as a row or a column, the score box below them; the needed size.
    FrameVec2 Layout(FrameVec2 dims, bool apply) {
        const uint32_t redirect = Clock(GM_STATUS_CHILD_REDIRECT);
        const uint32_t partyWait = Clock(GM_STATUS_CHILD_PARTY_WAIT);
        const uint32_t game = Clock(GM_STATUS_CHILD_GAME_CLOCK);
        if (redirect && game && partyWait)
            LogMsg(LOG_ERROR, u"GmMissionStatus: three clocks at once (!(redirectFrame && gameClock && partyWait))");
        const uint32_t box = FrameGetChild(m_frameId, GM_STATUS_CHILD_SCORE);
        // The box is measured even while hidden, so the choice between row and column does not
        // flip when it is shown or hidden. A box as high as it is wide, or no box at all, gives a
        // column.
        const FrameVec2 boxSize = box ? FrameCalcFitDims(box, FrameVec2{0, 0}) : FrameVec2{0, 0};
        const bool row = boxSize.y < boxSize.x;
        const float W = dims.x, H = dims.y;
        FrameVec2 need = {0, 0};
        // The order from left to right, or from top to bottom in a column. The row code below
        // relies on these indices: 0 redirect, 1 game, 2 party wait.
        const uint32_t order[3] = {redirect, game, partyWait};
        if (row) {
            FrameVec2 size[3] = {};
            unsigned count = 0;
            for (unsigned i = 0; i < 3; ++i)
                if (order[i]) {
                    size[i] = FrameCalcFitDims(order[i], FrameVec2{0, 0});
                    // The gap is added before each clock but the first: widths of 100, 120 and 80
                    // need 100 + 10 + 120 + 10 + 80 = 320. The height is that of the tallest
                    // clock.
                    need.x += size[i].x + (count ? kStatusGap : 0);
                    need.y = std::max(need.y, size[i].y);
                    ++count;
                }
            if (apply) {
                const float centre = W / 2, half = kStatusGap / 2;
                float x[3] = {};
                // With three clocks the middle one is centred and the others stand beside it. For
                // the widths 100, 120 and 80 in a frame 600 wide, x[1] is 300 - 60 = 240, x[0] is
                // 240 - 10 - 100 = 130 and x[2] is 240 + 120 + 10 = 370.
                if (count == 3) {
                    x[1] = centre - size[1].x / 2;
                    x[0] = x[1] - kStatusGap - size[0].x;
                    x[2] = x[1] + size[1].x + kStatusGap;
                } else if (count == 1) {
                    for (unsigned i = 0; i < 3; ++i)
                        x[i] = centre - size[i].x / 2;
                } else {
                    // Two clocks leave their gap around the centre, 5 on each side. The redirect
                    // stands on the left and the game clock on the right; the party wait takes the
                    // side that is free. With no clock the values are computed but not used.
                    x[0] = centre - half - size[0].x;
                    x[1] = centre + half;
                    x[2] = redirect ? centre + half : centre - half - size[2].x;
                }
                for (unsigned i = 0; i < 3; ++i)
                    if (order[i])
                        FrameMove(order[i], FrameVec2{x[i], H - size[i].y}, size[i]);
            }
        } else {
            FrameRect margins = {0, 0, W, H};
            unsigned count = 0;
            for (const uint32_t clock : order) {
                if (!clock)
                    continue;
                FrameMarginsParams params = {};
                if (apply)
                    FrameSetMargins(clock, kPlacement, &margins, &params);
                else
                    FrameCalcMargins(clock, kPlacement, &margins, nullptr, &params);
                // The space below each clock is taken off the margins so that the next one starts
                // under it. It is taken after the last clock too, but need.y counts gaps only
                // between clocks: heights of 30 and 40 give 30 + 10 + 40 = 80.
                FrameMarginsInset(kStatusGap, FRAME_MARGINS_TOP, &margins);
                need.x = std::max(need.x, params.placedWidth);
                need.y += params.placedHeight + (count ? kStatusGap : 0);
                ++count;
            }
        }
        if (box && FrameIsShown(box)) {
            // The box hangs below the clocks, measured from the top edge. In a frame 300 high with
            // clocks needing 30, block is 40, and a box 40 high is moved to y = 300 - 40 - 40 =
            // 220. Without clocks block is 0 and the box touches the top.
            const float block = need.y > 0 ? need.y + kStatusGap : 0;
            if (apply)
                FrameMove(box, FrameVec2{(W - boxSize.x) / 2, H - block - boxSize.y}, boxSize);
            need.y += boxSize.y + kStatusGap;
            need.x = std::max(need.x, boxSize.x);
        }
        // The answer is never smaller than the frame's own minimum. Only OnCalcSize uses it;
        // OnSize calls Layout for the moves alone.
        const FrameVec2 least = FrameGetMinSize(m_frameId);
        return FrameVec2{std::max(need.x, least.x), std::max(need.y, least.y)};
    }
};

} // namespace

uint32_t GmMissionStatusRoundSeconds(double seconds) {
    // Written as a negated comparison so that NaN also gives 0, along with negative values.
    if (!(seconds > 0))
        return 0;
    // The limit is applied in double, before the narrowing to float, which holds 4194303 exactly.
    // A time of 1e9 seconds therefore gives 4194303.
    return MathRoundToUnsigned((float)std::min(seconds, (double)kRoundLimit));
}

int32_t GmMissionStatusProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CGmMissionStatus>(hdr, msg, result);
}

int32_t GmMissionStatusClockProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // SetClock creates its clocks with this proc and follows up with GM_CLOCK_MSG_SET; until that
    // message a clock has no text, no buttons and no running timer.
    return UiCtlInstance<CGmStatusClock>(hdr, msg, result);
}
