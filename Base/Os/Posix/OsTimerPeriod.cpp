// OsTimerPeriod: the process entry's timer period choice (see OsTimerPeriod.h).
#include "Base/Os/Posix/OsTimerPeriod.h"

uint32_t OsTimerChoosePeriod(uint32_t minPeriod, uint32_t maxPeriod) {
    uint32_t period = minPeriod ? minPeriod : 1;
    return period < maxPeriod ? period : maxPeriod;
}
