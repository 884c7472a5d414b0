// TradeCli: the trade client's reset at the end of a game connection and its partner
// name.
//
// SEAM: until the trade client exists, TradeCliSeams.cpp has nothing to reset and knows
// no partner.
#pragma once

void TradeCliReset();
// True when a partner name is stored and name equals it.
bool TradeCliIsPartnerName(const char16_t* name);
