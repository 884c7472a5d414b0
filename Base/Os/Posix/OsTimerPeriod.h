// OsTimerPeriod: the timer period the process entry asks for around the program.
//
// The entry asks the timer for its capabilities and requests the finest period it
// offers, but never 0 (a reported minimum of 0 means 1 ms) and never beyond the
// reported maximum. Linux timers need no such request; the choice is kept so the entry
// reads the same and the rule stays tested.
#pragma once

#include <cstdint>

// The period to request from the capabilities' minimum and maximum periods (ms): the
// smaller of (the minimum, at least 1) and the maximum.
uint32_t OsTimerChoosePeriod(uint32_t minPeriod, uint32_t maxPeriod);
