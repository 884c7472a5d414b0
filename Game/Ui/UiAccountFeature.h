// UiAccountFeature: the five kinds of account features the windows show as a limit and
// a remaining count, over the account client's features.
#pragma once

#include <cstdint>

constexpr uint32_t UI_ACCOUNT_FEATURE_KINDS = 5; // kinds 0..4; 5 is no kind

// The kind's limit: the account feature table's entry of its limit feature.
uint32_t UiAccountFeatureGetLimit(uint32_t kind);
// The kind's remaining count: the sum over its features as the account client reports them.
uint32_t UiAccountFeatureGetCount(uint32_t kind);
// The kind a feature counts toward, or UI_ACCOUNT_FEATURE_KINDS for none.
uint32_t UiAccountFeatureKindOf(uint32_t feature);
