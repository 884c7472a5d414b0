// AccountCliContext: the account client's state record in property slot 10, the
// account features and the promotions on offer.
//
// Features and promotions describe one game connection and go with AccountCliReset;
// the templates and the committed unlocks belong to the account and outlive it.
// Remaining times are unsigned seconds on TimeGetSeconds and never wrap: a time at or
// past an end leaves 0.
#include "Game/Account/Cli/AccountCliLocal.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Game/Net/Cli/GcCli.h"

namespace {

// Must stay in descending order: the loops in AccountCliPromotionAdd and AccountCliPromotionUpdate
// walk it from the front and stop at the first threshold not yet reached. An entry's index is also
// its bit in warned, so 600 at index 2 is bit 2.
const uint32_t s_promotionThreshold[ACCOUNT_CLI_PROMOTION_THRESHOLDS] = {2700, 1800, 600, 300, 60, 30};

// Seconds from now until end, 0 at or past it.
uint32_t AccountSecondsUntil(uint32_t end, uint32_t now) {
    return now < end ? end - now : 0;
}

// The remaining time of the record at index (the first record is bounded by its show
// end, the others by their show seconds).
uint32_t AccountPromotionRemaining(const AccountCliPromotion& p, unsigned index, uint32_t now) {
    // Index 0 is the promotion on show, so the earlier of showEnd and end counts. With now 1000,
    // showEnd 1600 and end 1300 the answer is 300.
    if (!index)
        return AccountSecondsUntil(p.showEnd < p.end ? p.showEnd : p.end, now);
    uint32_t left = AccountSecondsUntil(p.end, now);
    // The show time of a waiting promotion has not begun, so it has all its showSeconds unless it
    // ends sooner: 900 to show with 400 left to the end gives 400.
    return left < p.showSeconds ? left : p.showSeconds;
}

// The array is in arrival order, not sorted by id, hence the linear search.
int AccountPromotionFind(const AccountCliContext* c, uint32_t promotion) {
    for (unsigned i = 0; i < c->promotions.Count(); ++i)
        if (c->promotions[i].id == promotion)
            return (int)i;
    return -1;
}

void AccountBroadcastFirst(const AccountCliPromotion& p, uint32_t now) {
    const uint32_t msg[4] = {p.id, p.showSeconds, AccountSecondsUntil(p.end, now), p.end};
    FrameBroadcastMessage(UI_MSG_ACCOUNT_PROMOTION_FIRST, msg, nullptr);
}

} // namespace

AcctCliTemplate::AcctCliTemplate()
    : m_state{0, 0}, m_dirHash(HASH_OFFSET(AccountTemplateDirRecord, link)),
      m_templateHash(HASH_OFFSET(AccountTemplateRecord, link)) {
    // Id 0 stands for none in both managers.
    ArrayAdd(&m_templateDirIdManager.m_refArray, (void*)nullptr);
    ArrayAdd(&m_templateIdManager.m_refArray, (void*)nullptr);
}

// Record names are separate allocations released by AccountCliTemplateClear, so that has to run
// before this destructor, as it does in AccountCliContextDestroy.
AcctCliTemplate::~AcctCliTemplate() {
    HashDestroy(&m_dirHash);
    HashDestroy(&m_templateHash);
}

AccountCliContext* AccountCliGetContext() {
    return (AccountCliContext*)PropContextGetSlot(PROP_SLOT_ACCOUNT);
}

void* AccountCliContextCreate() {
    AccountCliContext* c = new AccountCliContext();
    c->features.m_chunkSize = 21;
    c->promotions.m_chunkSize = 12;
    AccountCliUnlocksInit(&c->unlocks);
    // Works on the store it is given, not on the slot, which does not hold this context until it
    // has been returned. With no records yet, it just sets both load states to 0.
    AccountCliTemplateClear(&c->templates);
    return c;
}

void AccountCliContextDestroy(void* context) {
    AccountCliContext* c = (AccountCliContext*)context;
    if (!c)
        return;
    ArrayClear(&c->features);
    ArrayClear(&c->promotions);
    // Broadcasts the removal of each template, so it comes before the delete.
    AccountCliTemplateClear(&c->templates);
    AccountCliUnlocksFree(&c->unlocks);
    delete c;
}

void AccountCliReset() {
    AccountCliContext* c = AccountCliGetContext();
    if (!c)
        return;
    ArrayClear(&c->features);
    ArrayClear(&c->promotions);
    AccountCliUnlocksResetStaged(&c->unlocks);
}

void AccountCliRegister() {
    PropSetCreateProc(PROP_SLOT_ACCOUNT, AccountCliContextCreate);
    PropSetDestroyProc(PROP_SLOT_ACCOUNT, AccountCliContextDestroy);
}

void AccountCliStartup() {
    // The slot's procedures go in before the rows, since the feature and promotion operations
    // behind those rows use the slot's context without a null check.
    AccountCliRegister();
    GcGameModuleAdd(AccountCliGetRows());
}

// ---- features ------------------------------------------------------------------------------
void AccountCliFeatureUpdate(uint32_t feature, uint32_t total, uint32_t used) {
    AccountCliContext* c = AccountCliGetContext();
    unsigned index = 0;
    // For a missing id, index receives the place where it belongs; inserting there keeps the order
    // the next search depends on. With ids 3 and 9 stored, id 5 goes in at index 1.
    AccountCliFeature* record = ArrayFindSorted(&c->features, feature, &index);
    if (!record)
        record = ArrayInsertAt(&c->features, feature, index);
    *record = {feature, total, used};
    const uint32_t msg[3] = {feature, total, used};
    FrameBroadcastMessage(UI_MSG_ACCOUNT_FEATURE, msg, nullptr);
}

uint32_t AccountCliFeatureGetRemaining(uint32_t feature) {
    unsigned index = 0;
    const AccountCliFeature* record = ArrayFindSorted(&AccountCliGetContext()->features, feature, &index);
    // The comparison comes first because the subtraction is unsigned: total 5 with used 7 must
    // give 0, not a huge number.
    return record && record->used < record->total ? record->total - record->used : 0;
}

uint32_t AccountCliFeatureGetTotal(uint32_t feature) {
    unsigned index = 0;
    const AccountCliFeature* record = ArrayFindSorted(&AccountCliGetContext()->features, feature, &index);
    return record ? record->total : 0;
}

// ---- promotions ----------------------------------------------------------------------------
uint32_t AccountCliPromotionGetFirst() {
    const AccountCliContext* c = AccountCliGetContext();
    return c->promotions.Count() ? c->promotions[0].id : ACCOUNT_CLI_PROMOTION_NONE;
}

void AccountCliPromotionAdd(uint32_t promotion, uint32_t showSeconds, uint32_t secondsLeft) {
    AccountCliContext* c = AccountCliGetContext();
    const uint32_t now = TimeGetSeconds();
    // A known promotion is overwritten in place, so it keeps its position but loses its warned
    // bits; a new one goes to the end.
    int found = AccountPromotionFind(c, promotion);
    unsigned index = found >= 0 ? (unsigned)found : c->promotions.Count();
    if (found < 0)
        ArrayAdd(&c->promotions, AccountCliPromotion{});
    AccountCliPromotion& p = c->promotions[index];
    p = {promotion, showSeconds, now + showSeconds, now + secondsLeft, 0};
    // With 500 seconds remaining, bits 0 to 2 (2700, 1800 and 600) are set below and the loop
    // stops at 300, the next warning still to come.
    const uint32_t remaining = AccountPromotionRemaining(p, index, now);
    // Thresholds already passed count as warned: they are never announced.
    for (unsigned j = 0; j < ACCOUNT_CLI_PROMOTION_THRESHOLDS && remaining < s_promotionThreshold[j]; ++j)
        p.warned |= 1u << j;
    if (!index) {
        const uint32_t msg[4] = {promotion, remaining, secondsLeft, now + secondsLeft};
        FrameBroadcastMessage(UI_MSG_ACCOUNT_PROMOTION_FIRST, msg, nullptr);
    }
}

void AccountCliPromotionUpdate(uint32_t promotion, uint32_t showSeconds) {
    AccountCliContext* c = AccountCliGetContext();
    int found = AccountPromotionFind(c, promotion);
    if (found < 0)
        return;
    const uint32_t now = TimeGetSeconds();
    AccountCliPromotion& p = c->promotions[(unsigned)found];
    // An update only ever shortens the showing.
    if (now + showSeconds < p.showEnd) {
        p.showSeconds = showSeconds;
        p.showEnd = now + showSeconds;
    }
    const uint32_t remaining = AccountPromotionRemaining(p, (unsigned)found, now);
    // One update can cross several thresholds: with no bit set and 1000 seconds remaining, the
    // 2700 and 1800 warnings both go out, each carrying 1000, and 600 ends the loop.
    for (unsigned j = 0; j < ACCOUNT_CLI_PROMOTION_THRESHOLDS; ++j) {
        if (p.warned & (1u << j))
            continue;
        if (remaining >= s_promotionThreshold[j])
            break;
        p.warned |= 1u << j;
        const uint32_t msg[3] = {promotion, remaining, 0};
        FrameBroadcastMessage(UI_MSG_ACCOUNT_PROMOTION_WARNING, msg, nullptr);
    }
}

void AccountCliPromotionRemove(uint32_t promotion) {
    AccountCliContext* c = AccountCliGetContext();
    int found = AccountPromotionFind(c, promotion);
    if (found < 0)
        return;
    const unsigned count = c->promotions.Count();
    AccountCliPromotion* data = c->promotions.Data();
    // Shifting down, rather than moving the last entry into the gap, keeps arrival order, which
    // decides who is shown next.
    for (unsigned i = (unsigned)found; i + 1 < count; ++i)
        data[i] = data[i + 1];
    ArraySetCount(&c->promotions, count - 1);
    const uint32_t msg[1] = {promotion};
    FrameBroadcastMessage(UI_MSG_ACCOUNT_PROMOTION_REMOVED, msg, nullptr);
    if (!c->promotions.Count())
        return;
    // The first one is shown afresh, whichever was removed.
    const uint32_t now = TimeGetSeconds();
    // Its showEnd was fixed on arrival and may have run down while it waited, so the show period
    // restarts from now; end stays as it was.
    AccountCliPromotion& first = c->promotions[0];
    first.showEnd = now + first.showSeconds;
    AccountBroadcastFirst(first, now);
}

void AccountCliText(const char16_t* text) {
    // The payload is the caller's own pointer, so a listener that needs the text after the call
    // has to copy it.
    FrameBroadcastMessage(UI_MSG_ACCOUNT_TEXT, text, nullptr);
}
