// ConstAccount: feature texts, promotions and the special offer codes.
#include "Game/Const/Programmer/ConstAccount.h"

#include "Game/Const/ConstLocal.h"

namespace {

// One promotion's ids sit together, so a single index selects a matching name, file and text.
struct Promotion {
    uint32_t name;   // string id
    uint32_t fileId; // archive file id
    uint32_t text;   // string id
};
// Rows may repeat: 0, 3 and 4 are identical, so the ids cannot be turned back into a promotion
// number.
const Promotion s_promotion[] = {
    {91, 164429, 73491}, {92, 164431, 73491},    {51763, 205456, 73491}, {91, 164429, 73491},    {91, 164429, 73491},
    {92, 164431, 73491}, {51763, 205456, 73491}, {57877, 326477, 73491}, {82798, 257830, 73491}, {82798, 257830, 73491},
};
static_assert(arrsize(s_promotion) == ACCOUNT_PROMOTIONS);

} // namespace

// The known features are sparse and some share a text, such as 2 and 44. The others, including 0,
// have none and return TEXT_STRING_NONE.
uint32_t ConstAccountGetFeature(unsigned accountFeature) {
    ASSERT(accountFeature < ACCOUNT_FEATURES);
    switch (accountFeature) {
        case 1:
            return 2073;
        case 2:
        case 44:
            return 2074;
        case 3:
        case 45:
            return 2075;
        case 4:
            return 2077;
        case 5:
            return 2076;
        case 36:
            return 78987;
        default:
            return TEXT_STRING_NONE;
    }
}

uint32_t ConstAccountGetPromotion(unsigned promotion) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    return promotion < ACCOUNT_PROMOTIONS ? s_promotion[promotion].fileId : 0;
}

uint32_t ConstAccountGetPromotionName(unsigned promotion, unsigned code) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    // The code is looked at before the promotion, so 79 decides the name even when the promotion
    // is out of range.
    if (code == 79)
        return 82764;
    return promotion < ACCOUNT_PROMOTIONS ? s_promotion[promotion].name : TEXT_STRING_NONE;
}

// Codes 79, 81 and 82 replace the promotion's own text. Promotion 7 gives 88083 with code 81, but
// its row's 73491 with code 80.
uint32_t ConstAccountGetPromotionText(unsigned promotion, unsigned code) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    switch (code) {
        case 79:
            return 82766;
        case 81:
            return 88083;
        case 82:
            return 88082;
        default:
            return promotion < ACCOUNT_PROMOTIONS ? s_promotion[promotion].text : TEXT_STRING_NONE;
    }
}

uint32_t ConstAccountGetOfferTitle(unsigned code) {
    if (code == 78)
        return 82404;
    // The range is inclusive; 98 already gets the general title below.
    if (code >= 79 && code <= 97)
        return 82405;
    return 81955;
}

uint32_t ConstAccountGetOfferText1(unsigned code) {
    return code == 78 ? 82799 : 81953;
}

uint32_t ConstAccountGetOfferText2(unsigned code) {
    return code == 78 ? 82800 : 81954;
}

// Fewer codes have a banner than share the offer title: 83 has the title but returns 0 here.
uint32_t ConstAccountGetOfferBanner(unsigned code) {
    switch (code) {
        case 79:
            return 345011;
        case 80:
            return 344388;
        case 81:
            return 359267;
        case 82:
            return 359265;
        default:
            return 0;
    }
}
