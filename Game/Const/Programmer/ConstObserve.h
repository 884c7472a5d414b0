// ConstObserve: the names of observer mode's match categories and match types.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned OBSERVE_CATEGORIES = 10;

// String id of an observer category's name.
uint32_t ConstObserveGetCategoryName(unsigned category);
// String id of an observable match type's name; TEXT_STRING_NONE for unknown types.
uint32_t ConstObserveGetTypeName(unsigned type);
