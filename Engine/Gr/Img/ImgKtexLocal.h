// ImgKtexLocal: the compressed texture writer's insides shared with its tests.
#pragma once

#include <cstdint>

// Rounds of settling the colour-run head: the solid block built for a colour may show
// another colour, which is tried in turn; the writer stops at the last colour after
// this many rounds, since the reader rebuilds blocks from whatever head is stored.
constexpr unsigned KTEX_SETTLE_ROUNDS = 4;

// The colour (0xRRGGBB) that the solid colour block built for `color` shows; tests
// replace it to force a head that never settles. Null restores the real one. Returns
// the previous hook (null for the real one).
typedef uint32_t (*ImgKtexShownColorProc)(uint32_t color, bool threeColorAllowed);
ImgKtexShownColorProc ImgKtexSetShownColorHook(ImgKtexShownColorProc hook);
