// TradeCliSeams: SEAM for the trade client's reset (see TradeCli.h), until the trade
// client replaces this file.
#include "Game/Trade/Cli/TradeCli.h"

void TradeCliReset() {}
