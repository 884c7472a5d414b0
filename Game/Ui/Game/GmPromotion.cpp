// GmPromotion: the account promotion popup: an offer for the account, with the time left
// where the offer has one, counting down once a second, and a link the player may follow
// (a retailer's page, or the interface's own offer dialog).
//
// Guarantees: the message is read once, at creation (its words are the sender's, gone
// afterwards). A promotion the constant tables do not have and a message type the popup
// does not know come from the server: they are logged and the popup goes away at its
// first timer without having shown anything. The countdown never goes below zero and
// stops updating there.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Account/Cli/AccountCli.h"
#include "Game/Const/Programmer/ConstAccount.h"
#include "Game/Const/Programmer/ConstTime.h"
#include "Game/Net/Cli/GcCli.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace GmPromotionLocal {

constexpr uint32_t TEXT_STYLES = 0x280;
constexpr uint32_t MSG_TYPE_NONE = 3;
constexpr uint32_t TIMER_COUNTDOWN = 0, TIMER_GONE = 1;
constexpr float COUNTDOWN_SECONDS = 1.0f;
constexpr float SECONDS_SHOWN_UNDER = 60.0f; // below a minute the time left is in seconds
constexpr uint32_t NOTIFY_LINK = 7;
constexpr uint32_t FEATURE_CORE = 78, FEATURE_TWO_PAGES = 79, FEATURE_ONE_PAGE = 81;
// Texts beyond the constant tables: the own offer, the name line of timed offers, and the
// closing lines of features 79 and 81 and of the others.
constexpr uint32_t STR_OWN_OFFER = 83571, STR_OFFER_NAME = 82406, STR_CLOSE_TWO_PAGES = 82767,
                   STR_CLOSE_ONE_PAGE = 91505, STR_CLOSE_OTHER = 82765;

// The retailers' pages: two for feature 79, one for feature 81.
const char* const s_pagesTwo[] = {"https://offers.retailer-one.invalid/veldrun",
                                  "https://offers.retailer-two.invalid/veldrun"};
const char* const s_pagesOne[] = {"https://offers.retailer-three.invalid/veldrun"};

class CGmPromotion final : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        layout->BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, 1);
        layout->AddFrame(GM_PROMOTION_CHILD_TEXT, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, 1);
        layout->End();
    }
    float remaining = 0;
    uint32_t date = 0;
    uint32_t feature = GM_PROMOTION_NO_FEATURE;
    uint32_t promotion = ACCOUNT_PROMOTIONS;
    uint32_t msgType = MSG_TYPE_NONE;
    bool ownOffer = false;
    bool failed = false;
};

std::map<uint32_t, CGmPromotion*>& Popups() {
    static std::map<uint32_t, CGmPromotion*>* s_popups = new std::map<uint32_t, CGmPromotion*>();
    return *s_popups;
}
CGmPromotion* PopupOf(uint32_t frameId) {
    auto it = Popups().find(frameId);
    return it == Popups().end() ? nullptr : it->second;
}

const GmPromotionSources s_defaults = {GcGetAccountUnlockCount, AccountCliPromotionGetFirst};
GmPromotionSources s_sources = s_defaults;

// The texts of the offer by feature F and promotion P.
const char16_t* OfferName(const CGmPromotion& p) {
    return TextMakeCoded(ConstAccountGetPromotionText(p.promotion, p.feature));
}
const char16_t* ProductText(const CGmPromotion& p) {
    return TextMakeCoded(ConstAccountGetPromotionName(p.promotion, p.feature));
}
uint32_t Value(const CGmPromotion& p) {
    return ConstAccountGetPromotion(p.promotion);
}
uint32_t Number(uint32_t feature) {
    return ConstAccountGetOfferBanner(feature);
}

uint32_t WholeSeconds(float seconds) {
    return seconds > 0 ? (uint32_t)std::floor(seconds) : 0;
}

// Features 79 and 81 close with their number; the others of the timed offers with a line
// of their own.
void AppendClosing(TArray<char16_t>* text, uint32_t feature, bool otherLine) {
    if (feature == FEATURE_TWO_PAGES)
        TextAppendCodedIntoParams(text, STR_CLOSE_TWO_PAGES, {TextParamNumber(PARAM_NUM1, Number(feature))});
    else if (feature == FEATURE_ONE_PAGE)
        TextAppendCodedIntoParams(text, STR_CLOSE_ONE_PAGE, {TextParamNumber(PARAM_NUM1, Number(feature))});
    else if (otherLine)
        TextAppendCodedInto(text, STR_CLOSE_OTHER);
}

void AppendTimedTail(TArray<char16_t>* text, const CGmPromotion& p) {
    if (p.feature == FEATURE_CORE)
        return;
    TextAppendCodedIntoParams(text, STR_OFFER_NAME, {TextParamCoded(PARAM_SEG1, OfferName(p))});
    AppendClosing(text, p.feature, true);
}

void BuildText(TArray<char16_t>* text, const CGmPromotion& p) {
    switch (p.msgType) {
        case 0:
            TextMakeCodedIntoParams(text, ConstAccountGetOfferTitle(p.feature),
                                    {TextParamNumber(PARAM_NUM1, Value(p)), TextParamCoded(PARAM_SEG1, ProductText(p)),
                                     TextParamCoded(PARAM_SEG2, OfferName(p))});
            AppendClosing(text, p.feature, false);
            break;
        case 1:
            TextMakeCodedIntoParams(
                text, ConstAccountGetOfferText1(p.feature),
                {TextParamNumber(PARAM_NUM1, Value(p)), TextParamCoded(PARAM_SEG1, ProductText(p)),
                 TextParamCoded(PARAM_SEG2, ConstTimeFormatDate(TimeFromSeconds(p.date))),
                 TextParamCoded(PARAM_SEG3, ConstTimeFormatHoursMinutes(WholeSeconds(p.remaining)))});
            AppendTimedTail(text, p);
            break;
        default:
            if (p.ownOffer) {
                TextMakeCodedIntoParams(text, STR_OWN_OFFER,
                                        {TextParamNumber(PARAM_NUM1, Value(p)),
                                         TextParamCoded(PARAM_SEG1, ProductText(p)),
                                         TextParamCoded(PARAM_SEG2, OfferName(p))});
                break;
            }
            const uint32_t seconds = WholeSeconds(p.remaining);
            const char16_t* left = p.remaining < SECONDS_SHOWN_UNDER
                                       ? ConstTimeFormatElapsed({TIME_UNIT_SECONDS, seconds})
                                       : ConstTimeFormatHoursMinutes(seconds);
            TextMakeCodedIntoParams(text, ConstAccountGetOfferText2(p.feature),
                                    {TextParamNumber(PARAM_NUM1, Value(p)), TextParamCoded(PARAM_SEG1, ProductText(p)),
                                     TextParamCoded(PARAM_SEG2, left)});
            AppendTimedTail(text, p);
            break;
    }
}

// A message the popup cannot show: it hides now and goes at its first timer (not inside
// its own creation, whose creator still holds it).
void Fail(uint32_t frameId, CGmPromotion* p) {
    p->failed = true;
    FrameShow(frameId, 0);
    FrameSetTimer(frameId, TIMER_GONE, 0);
}

void FollowOffer(uint32_t frameId, const CGmPromotion& p) {
    const char* const* pages = nullptr;
    const unsigned count = GmPromotionGetPages(p.feature, &pages);
    if (count) {
        for (unsigned i = 0; i < count; ++i)
            UrlOpenAnsi(pages[i]);
        return;
    }
    // The root reads the message's first word: the word goes as a record, never as the
    // pointer's own value, which the root would read through.
    static const uint32_t s_open = 1;
    FrameBroadcastMessage(GM_UI_MSG_OPEN_OFFER, &s_open, nullptr);
    FrameDestroy(frameId);
}

} // namespace GmPromotionLocal

uint32_t GmPromotionChooseFeature() {
    using namespace GmPromotionLocal;
    for (uint32_t feature = GM_PROMOTION_FEATURE_FIRST; feature <= GM_PROMOTION_FEATURE_LAST; ++feature)
        if (s_sources.unlockCount((uint16_t)(feature - GM_PROMOTION_UNLOCK_OFFSET)))
            return feature;
    return GM_PROMOTION_NO_FEATURE;
}

unsigned GmPromotionGetPages(uint32_t feature, const char* const** pages) {
    using namespace GmPromotionLocal;
    if (feature == FEATURE_TWO_PAGES) {
        *pages = s_pagesTwo;
        return (unsigned)std::size(s_pagesTwo);
    }
    if (feature == FEATURE_ONE_PAGE) {
        *pages = s_pagesOne;
        return (unsigned)std::size(s_pagesOne);
    }
    *pages = nullptr;
    return 0;
}

void GmPromotionBuild(uint32_t frameId, const GmPromotionMsg* msg) {
    using namespace GmPromotionLocal;
    CGmPromotion* p = PopupOf(frameId);
    if (!p)
        return;
    p->feature = GmPromotionChooseFeature();
    const uint32_t type = msg ? msg->msgType : MSG_TYPE_NONE;
    if (!msg || !msg->data || type > 2) {
        LogMsgAnsi(LOG_ERROR, "GmPromotion: Invalid promotion msg type (%u)", type);
        Fail(frameId, p);
        return;
    }
    p->msgType = type;
    p->promotion = msg->data[0];
    if (type == 1) {
        p->remaining = (float)msg->data[1];
        p->date = msg->data[3];
    } else if (type == 2) {
        p->remaining = (float)msg->data[1];
        p->ownOffer = msg->data[2] != 0;
        if (p->ownOffer) {
            const uint32_t override = s_sources.promotionOverride();
            if (override != ACCOUNT_PROMOTIONS)
                p->promotion = override;
        }
    }
    if (p->promotion >= ACCOUNT_PROMOTIONS) {
        LogMsgAnsi(LOG_ERROR, "GmPromotion: promotion %u is past the table; not shown", p->promotion);
        Fail(frameId, p);
        return;
    }
    FrameCreate(frameId, TEXT_STYLES, GM_PROMOTION_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
    GmPromotionUpdate(frameId, 0);
}

void GmPromotionUpdate(uint32_t frameId, float elapsed) {
    using namespace GmPromotionLocal;
    CGmPromotion* p = PopupOf(frameId);
    if (!p || p->failed)
        return;
    p->remaining = std::max(0.0f, p->remaining - elapsed);
    TArray<char16_t> text;
    BuildText(&text, *p);
    if (const uint32_t child = FrameGetChild(frameId, GM_PROMOTION_CHILD_TEXT))
        CtlTextMlSetCodedText(child, text.Count() ? text.Data() : u"");
    if ((p->msgType == 1 || p->msgType == 2) && p->remaining > 0) {
        FrameKillTimer(frameId, TIMER_COUNTDOWN);
        FrameSetTimer(frameId, TIMER_COUNTDOWN, COUNTDOWN_SECONDS);
    }
}

bool GmPromotionGetState(uint32_t frameId, GmPromotionState* out) {
    const GmPromotionLocal::CGmPromotion* p = GmPromotionLocal::PopupOf(frameId);
    if (!p || !out)
        return false;
    *out = {p->feature, p->promotion, p->msgType, p->remaining, p->ownOffer};
    return true;
}

void GmPromotionSetSources(const GmPromotionSources* sources) {
    GmPromotionLocal::s_sources = sources ? *sources : GmPromotionLocal::s_defaults;
}

GmPromotionSources* GmPromotionGetSources() {
    return &GmPromotionLocal::s_sources;
}

int32_t GmPromotionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmPromotionLocal;
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (CGmPromotion* p = CtlInstanceCreate<CGmPromotion>(hdr)) {
            Popups()[frameId] = p;
            p->OnLayout(&p->m_layout);
            GmPromotionBuild(frameId, msg ? *(const GmPromotionMsg* const*)msg : nullptr);
        }
        return FrameDefProc(hdr, msg, result);
    }
    CGmPromotion* p = PopupOf(frameId);
    if (!p)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            Popups().erase(frameId);
            CtlInstanceDestroy<CGmPromotion>(hdr);
            break;
        case FRAME_MSG_TIMER: {
            const FrameMsgTimer* timer = (const FrameMsgTimer*)msg;
            if (timer && timer->code == TIMER_GONE && p->failed) {
                FrameDestroy(frameId);
                return 0;
            }
            if (timer && timer->code == TIMER_COUNTDOWN)
                GmPromotionUpdate(frameId, timer->elapsed);
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n && n->childCode == GM_PROMOTION_CHILD_TEXT && n->notifyId == NOTIFY_LINK) {
                FollowOffer(frameId, *p);
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE:
            CtlInstanceApplyLayout(hdr, msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer && !p->failed) {
                *calc->answer = p->m_layout.Measure(FrameVec2{GM_PROMOTION_WIDTH, calc->maxDims.y});
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
