// TradeCliSeams: SEAM for the trade client's reset and partner name (see TradeCli.h),
// until the trade client replaces this file.
#include "Game/Trade/Cli/TradeCli.h"

void TradeCliReset() {}

bool TradeCliIsPartnerName(const char16_t*) {
    return false;
}
