// TradeCli: the trade client's reset at the end of a game connection.
//
// SEAM: until the trade client exists, TradeCliSeams.cpp has nothing to reset.
#pragma once

void TradeCliReset();
