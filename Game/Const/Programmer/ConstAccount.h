// ConstAccount: texts of account features, and the names, texts and images of
// account promotions and offers.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned ACCOUNT_FEATURES = 132;
constexpr unsigned ACCOUNT_PROMOTIONS = 10;

uint32_t ConstAccountGetFeature(unsigned accountFeature);                 // string id
uint32_t ConstAccountGetPromotion(unsigned promotion);                    // archive file id
uint32_t ConstAccountGetPromotionName(unsigned promotion, unsigned code); // string id
uint32_t ConstAccountGetPromotionText(unsigned promotion, unsigned code); // string id
uint32_t ConstAccountGetOfferTitle(unsigned code);                        // string id
uint32_t ConstAccountGetOfferText1(unsigned code);                        // string id
uint32_t ConstAccountGetOfferText2(unsigned code);                        // string id
uint32_t ConstAccountGetOfferBanner(unsigned code);                       // archive file id or 0
