// UiListName: the order of named list items that the map, quest, vendor and book windows
// share with the account screens.
//
// STAND-IN: until those windows exist, UiListNameSeams.cpp holds the comparer alone.
#pragma once

#include <cstdint>

// The order of two list items by their names (control message 72, answered with a
// const char16_t*): the names compared case-sensitively over the length of the shorter
// one. Negative, 0 or positive as item A comes before, with or after item B; an item
// without a name counts as empty.
int UiListNameCompare(uint32_t itemA, uint32_t itemB);
