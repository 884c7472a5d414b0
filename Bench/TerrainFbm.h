// TerrainFbm: the terrain benchmarks' input, a square terrain of fractal Brownian motion
// over value noise, deterministic on every run.
#pragma once

#include "Engine/Map/Terrain/TerrainLocal.h"

#include <cmath>
#include <cstdint>

inline float TrnFbmNoise(int x, int y) {
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Six octaves from 1,500 units at a period of 256 samples, as heights (up is negative).
inline float TrnFbmHeight(float x, float y) {
    float sum = 0, amplitude = 1500, frequency = 1.0f / 256;
    for (int octave = 0; octave < 6; ++octave) {
        const float fx = x * frequency, fy = y * frequency;
        const int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
        const float tx = fx - (float)ix, ty = fy - (float)iy;
        const float a = TrnFbmNoise(ix, iy), b = TrnFbmNoise(ix + 1, iy);
        const float c = TrnFbmNoise(ix, iy + 1), d = TrnFbmNoise(ix + 1, iy + 1);
        sum += amplitude * ((a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty);
        amplitude *= 0.5f;
        frequency *= 2;
    }
    return -sum;
}

// A terrain of side x side samples from the origin with every sample (edges included) set.
inline TrnTerrain* TrnFbmTerrain(uint32_t side) {
    const float rect[4] = {0, 0, side * 96.0f, side * 96.0f};
    TrnTerrain* terrain = TrnCreate(rect, 0);
    const uint32_t all[4] = {0, 0, side + 1, side + 1};
    BlockGridCursor<float> cursor;
    TrnMapHeightCursor(&cursor, terrain, all);
    for (uint32_t y = 0; y <= side; ++y)
        for (uint32_t x = 0; x <= side; ++x) {
            *cursor.cell = TrnFbmHeight((float)x, (float)y);
            if (x < side || y < side)
                TrnGridCursorNext(&cursor);
        }
    return terrain;
}
