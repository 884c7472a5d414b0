// The fuzz targets the replay program holds, by name.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzReplayTarget {
    const char* name;
    int (*testOneInput)(const uint8_t* data, size_t size);
    int (*initialize)(int* argc, char*** argv);  // null when the target has none
};

extern const FuzzReplayTarget g_fuzzReplayTargets[];
extern const unsigned g_fuzzReplayTargetCount;
