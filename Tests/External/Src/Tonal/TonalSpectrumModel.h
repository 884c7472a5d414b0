// TonalSpectrumModel: the analyser's six windows from their textbook
// formulas in double, which the spectrum tests and benchmark compare against.
#pragma once

#include <math.h>

inline double TonalWindowWeight(int type, int i, int n) {
    const double x = 2.0 * M_PI * i / n;
    switch (type) {
        case 1:
            return 1.0 - fabs(2.0 * i / n - 1.0);
        case 2:
            return 0.54 - 0.46 * cos(x);
        case 3:
            return 0.5 * (1.0 - cos(x));
        case 4:
            return 0.42 - 0.5 * cos(x) + 0.08 * cos(2 * x);
        case 5:
            return 0.35875 - 0.48829 * cos(x) + 0.14128 * cos(2 * x) - 0.01168 * cos(3 * x);
        default:
            return 1.0; // any other type is the rectangle
    }
}
