// The store's backdrop: which model, colour and music each page and announced product
// asks for, the models' alpha, and how the colour and the fades glide from one category
// page to the other.
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Store/StoreLocal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace StoreBackdropTestLocal {

// The members line up with indices 0, 1 and 2 of the colour arrays under test. They are floats
// because the glide table needs fractions such as 89.77, while the page colours are whole numbers.
struct Rgb {
    float r, g, b;
};

// Each row feeds a page and a product to StoreBackdropChoose. A product that belongs to a group
// overrides the page's own row: STORE_STATE_STORE_LAST gives model 4 with product 100 but model 1
// with product 7. The start page is the exception and keeps its own row even for products 8 and
// 16.
TEST(StoreBackdrop, PagesAndProductsChooseModelColourAndMusic) {
    // Doubles as the "no music" marker in the table, so a row that expects music must carry a
    // nonzero id.
    constexpr uint32_t kNone = 0;
    const struct {
        int32_t state;
        // 100 stands for no product. 18, 30, 42 and 49 are products just outside a group, so they
        // must fall back to the page's row; 49, for instance, follows 48, the last of its run.
        uint32_t product;
        uint32_t model;
        Rgb colour;
        uint32_t music; // 0: the music is left alone
    } cases[] = {
        // No product (100) or one of no group: the page's own row.
        {STORE_STATE_CHECKOUT, 100, 0, {4, 16, 97}, kNone},
        {STORE_STATE_CONFIRM, 100, 4, {95, 66, 22}, kNone},
        {STORE_STATE_CREATE_LOGIN, 100, 0, {42, 41, 71}, kNone},
        {STORE_STATE_CREATE_NEW, 18, 0, {4, 16, 97}, kNone},
        {STORE_STATE_LINK, 30, 0, {0, 51, 153}, kNone},
        {STORE_STATE_LINK_LOGIN, 100, 0, {37, 75, 43}, kNone},
        {STORE_STATE_PHONE_PAY, 42, 0, {0, 51, 153}, kNone},
        {STORE_STATE_PROMO, 100, 2, {60, 25, 39}, kNone},
        {STORE_STATE_START_PAGE, 100, 0, {77, 37, 26}, kNone},
        {STORE_STATE_STORE_START, 100, 1, {95, 66, 22}, kNone},
        {STORE_STATE_STORE_LAST, 100, 4, {37, 75, 43}, kNone},
        {STORE_STATE_STORE_LAST, 49, 4, {37, 75, 43}, kNone},
        // The start page ignores an announced product.
        {STORE_STATE_START_PAGE, 8, 0, {77, 37, 26}, kNone},
        {STORE_STATE_START_PAGE, 16, 0, {77, 37, 26}, kNone},
        // Product groups, at their edges, on any other page.
        {STORE_STATE_STORE_START, 0, 0, {4, 16, 97}, 0xa916deda},
        {STORE_STATE_STORE_START, 6, 0, {4, 16, 97}, 0xa916deda},
        {STORE_STATE_CHECKOUT, 27, 0, {4, 16, 97}, 0xa916deda},
        {STORE_STATE_STORE_LAST, 31, 0, {4, 16, 97}, 0xa916deda},
        {STORE_STATE_STORE_LAST, 36, 0, {4, 16, 97}, 0xa916deda},
        {STORE_STATE_STORE_LAST, 43, 0, {4, 16, 97}, 0xa916deda},
        {STORE_STATE_STORE_LAST, 48, 0, {4, 16, 97}, 0xa916deda},
        {STORE_STATE_STORE_LAST, 7, 1, {95, 66, 22}, 0x41bdbc26},
        {STORE_STATE_STORE_START, 13, 1, {95, 66, 22}, 0x41bdbc26},
        {STORE_STATE_PROMO, 28, 1, {95, 66, 22}, 0x41bdbc26},
        {STORE_STATE_STORE_START, 14, 3, {113, 63, 106}, 0x6838b489},
        {STORE_STATE_STORE_START, 15, 3, {113, 63, 106}, 0x6838b489},
        {STORE_STATE_CONFIRM, 29, 3, {113, 63, 106}, 0x6838b489},
        {STORE_STATE_STORE_START, 16, 2, {60, 25, 39}, 0xf1145736},
        {STORE_STATE_STORE_LAST, 17, 2, {60, 25, 39}, 0xf1145736},
    };
    for (const auto& c : cases) {
        const StoreBackdropTarget t = StoreBackdropChoose(c.state, c.product);
        EXPECT_EQ(c.model, t.model) << "state " << c.state << " product " << c.product;
        // Exact comparison works here because the expected channels are small whole numbers, which
        // a float holds without rounding.
        EXPECT_EQ(c.colour.r, t.colour[0]) << "state " << c.state << " product " << c.product;
        EXPECT_EQ(c.colour.g, t.colour[1]) << "state " << c.state << " product " << c.product;
        EXPECT_EQ(c.colour.b, t.colour[2]) << "state " << c.state << " product " << c.product;
        EXPECT_EQ(c.music != kNone, t.music) << "state " << c.state << " product " << c.product;
        // The id is compared only when the target asks for music; otherwise the flag check above
        // is the whole expectation.
        if (t.music) {
            EXPECT_EQ(c.music, t.musicId) << "state " << c.state << " product " << c.product;
        }
    }
}

// Full fade gives 0.4 * 255 = 102. The result is cut, not rounded: 0.999 gives 101.898 and so 101.
// A fade slightly below zero must stop at 0 instead of wrapping in the uint8_t, while one slightly
// above 1 is not capped: 1.05 gives 107.
TEST(StoreBackdrop, ModelsDrawAtFortyPercentOfTheirFade) {
    const struct {
        float fade;
        uint8_t alpha;
    } cases[] = {{0, 0}, {1, 102}, {0.5f, 51}, {0.999f, 101}, {-0.01f, 0}, {1.05f, 107}};
    for (const auto& c : cases)
        EXPECT_EQ(c.alpha, StoreBackdropAlpha(c.fade)) << c.fade;
}

// On the category pages the quad stops 105 units short of the height, and vTop is the share left
// out: 600 gives 495 and 105 / 600 = 0.175. At height 105 nothing remains, so there is no quad.
TEST(StoreBackdrop, TheOverlayLeavesTheCategoryBandAndIsAbsentOnPromotionAndStartPage) {
    const struct {
        int32_t state;
        float height;
        bool present;
        float top, vTop;
    } cases[] = {
        {STORE_STATE_CHECKOUT, 600, true, 600, 0},   {STORE_STATE_PHONE_PAY, 600, true, 600, 0},
        {STORE_STATE_PROMO, 600, false, 0, 0},       {STORE_STATE_START_PAGE, 600, false, 0, 0},
        {STORE_STATE_STORE_START, 600, true, 495, 0.175f}, {STORE_STATE_STORE_LAST, 420, true, 315, 0.25f},
        {STORE_STATE_STORE_START, 105, false, 0, 0}, {STORE_STATE_CONFIRM, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 exposes an output that was never written, since 0 is a valid expected
        // value for rect[0], rect[1] and vTop.
        float rect[4] = {-1, -1, -1, -1}, vTop = -1;
        // A wrong result ends the whole test here, so the coordinates below are read only when a
        // quad was both expected and reported.
        ASSERT_EQ(c.present, StoreBackdropOverlayQuad(c.state, 800, c.height, rect, &vTop))
            << "state " << c.state << " height " << c.height;
        if (!c.present)
            continue;
        EXPECT_EQ(0, rect[0]);
        EXPECT_EQ(0, rect[1]);
        EXPECT_EQ(800, rect[2]);
        EXPECT_EQ(c.top, rect[3]) << "state " << c.state;
        EXPECT_FLOAT_EQ(c.vTop, vTop) << "state " << c.state;
    }
}

// From category 0 to category 1 at 60 frames a second: the colour and both fades against
// the critically damped approach from rest, x(t) = target + (x0 - target)(1 + wt)e^(-wt)
// with w = 2 / smooth time (1 s for the colour, 0.25 s for the fades).
TEST(StoreBackdrop, SwitchingCategoryGlidesColourAndModel) {
    // Product 100 is in no group, so both targets come from the pages' own rows.
    const StoreBackdropTarget from = StoreBackdropChoose(STORE_STATE_STORE_START, 100);
    const StoreBackdropTarget to = StoreBackdropChoose(STORE_STATE_STORE_LAST, 100);
    ASSERT_EQ(1u, from.model);
    ASSERT_EQ(4u, to.model);
    // The initialisers run smooth time, current value, target, then zero for the start from rest.
    // The two fades mirror each other, 1 to 0 and 0 to 1, with the same smooth time.
    MathSmoothDampState3 colour = {1.0f, {95, 66, 22}, {37, 75, 43}, {0, 0, 0}};
    MathSmoothDampState fadeOut = {0.25f, 1, 0, 0}, fadeIn = {0.25f, 0, 1, 0};
    // Ties the target typed in above to the colour the page really chooses, so the table cannot go
    // on testing an outdated colour.
    for (unsigned c = 0; c < 3; ++c)
        ASSERT_EQ(to.colour[c], colour.target[c]);
    // At 0.25 s the fades have wt = 8 * 0.25 = 2, so 3e^-2 = 0.406 is left and 0.594 is shown. The
    // colour has wt = 0.5, so 0.910 of the distance is left and red is 37 + 58 * 0.910 = 89.77.
    const struct {
        float seconds;
        Rgb colour;
        float shown; // the fade of model 4 (model 1's is 1 minus it)
    } table[] = {
        {0.25f, {89.77f, 66.81f, 23.89f}, 0.5940f},
        {1.25f, {53.66f, 72.41f, 36.97f}, 0.9995f},
        {3.00f, {38.01f, 74.84f, 42.64f}, 1.0000f},
    };
    // Runs on across the rows, as do the three states, so the checks fall after 15, 75 and 180
    // frames in total.
    unsigned frames = 0;
    for (const auto& row : table) {
        // The small margin, far below one frame, keeps float rounding in the division from adding
        // an extra step when a row's time is reached.
        for (; (float)frames / 60 < row.seconds - 1e-4f; ++frames) {
            MathSmoothDamp3(&colour, 1.0f / 60);
            MathSmoothDamp(&fadeOut, 1.0f / 60);
            MathSmoothDamp(&fadeIn, 1.0f / 60);
        }
        EXPECT_NEAR(row.colour.r, colour.value[0], 0.05f) << row.seconds << " s";
        EXPECT_NEAR(row.colour.g, colour.value[1], 0.05f) << row.seconds << " s";
        EXPECT_NEAR(row.colour.b, colour.value[2], 0.05f) << row.seconds << " s";
        EXPECT_NEAR(row.shown, fadeIn.value, 0.002f) << row.seconds << " s";
        // Equal smooth times and mirrored ends make the two fades add up to 1 throughout, so one
        // column serves both.
        EXPECT_NEAR(1 - row.shown, fadeOut.value, 0.002f) << row.seconds << " s";
    }
}

} // namespace StoreBackdropTestLocal
