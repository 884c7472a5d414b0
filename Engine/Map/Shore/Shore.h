// Shore: animated foam strips along the water's edge. The map's Shore chunk holds chains
// of 2-D points drawn along coasts; for the terrain chunks around the camera the shore
// builds textured strips along them, two copies half a wave apart that slide their
// texture across the strip and fade, lit like the terrain and floated at the water.
//
// A shore either imports whole or not at all: a malformed chunk (bad header, a field
// past the end, an opacity outside 0..1, a chain of fewer than 2 points, a texture
// index outside the name list, no end marker) is logged and gives no shore.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_TYPE(HGrModel);

struct Shore;

// rect: the map rectangle {x0, y0, x1, y1}.
Shore* ShoreCreate(const float rect[4]);
// names: the chunk's dependency names (NUL-terminated, ending with an empty name), or null.
Shore* ShoreCreateFromData(const float rect[4], uint32_t bytes, const void* data, const char16_t* names);
void ShoreDestroy(Shore* shore); // null is ignored
// Moves the window of built chunks with the camera and animates the strips.
void ShoreUpdate(Shore* shore, float elapsed, float waterHeight, const float eye[3]);
// The environment's light group {ambient colour, ambient intensity, sun colour, sun
// intensity, sun angle} and the light's direction.
void ShoreSetLight(Shore* shore, const uint32_t light[5], const float direction[3]);
// Appends the models of the chunks the visibility grid sees.
void ShoreCollectModels(Shore* shore, TArray<HGrModel>* models);
