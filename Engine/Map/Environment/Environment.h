// Environment: a map's atmosphere. One global setting record covers the whole map and
// local regions (circles, or polygons with a fade width) override groups of settings
// near their place. Every frame the regions around the focus point are weighed, their
// settings blended with the global ones and the result handed on: bloom and tint to
// post-processing, haze to the graphics device, a wind vector to the models, and the
// cloud layers, sun light, sky and water their shares.
//
// Guarantees: a chunk that does not import leaves nothing behind (no region, tag or
// interned name); the names the settings hold are counted references into one
// process-wide table, balanced by every copy and release, so the table is empty once
// every environment is destroyed. Everything runs on the game thread; the process-wide
// state (haze scale, wind clock, candidate array, name table) is not locked.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

template <class T>
class TArray;
HANDLE_TYPE(HGrModel);
HANDLE_TYPE(HGrTexture);

struct Environment;

// ---- creation ----------------------------------------------------------------------------------------
// mapRect is the map's world rectangle {x0, y0, x1, y1}. The terrain (read by the
// clouds) and the water (given the global water textures) may be null.
Environment* EnvCreate(const float mapRect[4]);
// Imports an Environment chunk; names is its dependency name block (NUL-terminated
// names ended by an empty one) or null. Null (logged) when the chunk does not import.
Environment* EnvCreateFromData(const float mapRect[4], uint32_t bytes, const void* data, const char16_t* names,
                               void* terrain, void* water);
// Also clears the device haze and resets post-processing. Null does nothing.
void EnvDestroy(Environment* environment);

// ---- per frame -----------------------------------------------------------------------------------------
void EnvUpdate(Environment* environment, void* water, float elapsed, const float focusPoint[3],
               const float viewDirection[3]);
// Appends the cloud layers, the sky and, while a show runs, the fireworks.
void EnvRender(Environment* environment, const float cameraPosition[3], TArray<HGrModel>* models);
void EnvSelectLightZone(Environment* environment, unsigned zone); // 0 default, 1 view, 2 sun

// ---- queries (the settings applied by the last update) -----------------------------------------------
float EnvGetWaterLevel(const Environment* environment);
uint32_t EnvGetWaterType(const Environment* environment);
uint32_t EnvGetWaterFlags(const Environment* environment);
int EnvNeedsWaterReflection(const Environment* environment);
float EnvGetFogDistance(const Environment* environment);
uint32_t EnvGetHazeColor(const Environment* environment); // 0x00RRGGBB
// Five words: ambient colour, ambient intensity, sun colour, sun intensity, sun angle.
void EnvGetAppliedLight(const Environment* environment, uint32_t light[5]);
void EnvGetGlobalLight(const Environment* environment, uint32_t light[5]);
void EnvGetLightDirection(const Environment* environment, float direction[3]);
float EnvGetWindSway(const Environment* environment);
// Every environment applies it at its next update; at least 0.1.
void EnvSetHazeScale(float scale);

// ---- the game layer's requests --------------------------------------------------------------------------
// Copies the settings of the environment tagged tagB onto the one tagged tagA (the
// global one when tagA is unknown or names it). Immediate; seconds is not used.
void EnvFade(Environment* environment, uint32_t tagA, uint32_t tagB, float seconds);
// Starts a fireworks show with the global settings switched to night: 1, or 0 when a
// show already runs.
int EnvFireworksStart(Environment* environment, const HGrTexture textures[4], HGrTexture nightSky,
                      const char16_t* soundName, uint32_t colorSet);
// Ends the show and restores the global settings saved at its start.
void EnvFireworksStop(Environment* environment);
