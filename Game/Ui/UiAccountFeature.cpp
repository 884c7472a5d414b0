// UiAccountFeature: account-feature kinds (see UiAccountFeature.h).
#include "Game/Ui/UiAccountFeature.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/Account/Cli/AccountCli.h"
#include "Game/Const/Programmer/ConstAccount.h"

namespace {

// Maps a small kind index to account feature numbers through one constant table, which serves the
// lookups in both directions. A limit comes from one feature, while a remaining count adds up to
// two.
struct Kind {
    uint32_t limitFeature;
    uint32_t remaining[2]; // 0: none
};
// Kinds 3 and 4 count a second feature beside their own.
constexpr Kind kKinds[UI_ACCOUNT_FEATURE_KINDS] = {
    {5, {5, 0}}, {36, {36, 0}}, {4, {4, 0}}, {2, {44, 2}}, {3, {45, 3}},
};

} // namespace

uint32_t UiAccountFeatureGetLimit(uint32_t kind) {
    ASSERTMSG(kind < UI_ACCOUNT_FEATURE_KINDS, "kind < UI_ACCOUNT_FEATURE_KINDS");
    return ConstAccountGetFeature(kKinds[kind].limitFeature);
}

uint32_t UiAccountFeatureGetCount(uint32_t kind) {
    ASSERTMSG(kind < UI_ACCOUNT_FEATURE_KINDS, "kind < UI_ACCOUNT_FEATURE_KINDS");
    // Kind 3 adds what remains of features 44 and 2, though its limit is read from feature 2
    // alone.
    uint32_t count = 0;
    for (uint32_t feature : kKinds[kind].remaining)
        if (feature)
            count += AccountCliFeatureGetRemaining(feature);
    return count;
}

// Searches the kinds in order and skips zero entries, so feature 0 belongs to no kind.
uint32_t UiAccountFeatureKindOf(uint32_t feature) {
    for (uint32_t kind = 0; kind < UI_ACCOUNT_FEATURE_KINDS; ++kind)
        for (uint32_t own : kKinds[kind].remaining)
            if (own && own == feature)
                return kind;
    return UI_ACCOUNT_FEATURE_KINDS;
}
