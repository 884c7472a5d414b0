// CrPagesLocal: what the card pages of character creation share: a card of an art file
// on a carousel, and the click sound of their buttons.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

typedef struct HGrMaterialTag* HGrMaterial;

// A material of one layer from an art file (texture and material flags as the page gives
// them); null when the texture cannot be had.
HGrMaterial CrPageArtMaterial(uint32_t fileId, uint32_t textureFlags, uint32_t materialFlags);
// Appends an enabled card (the carousel's card index) showing the art over uv {u min,
// v min, u max, v max} and captioned with the coded text (null: none); the carousel
// keeps references of its own.
void CrPageAddArtCard(uint32_t carousel, unsigned index, uint32_t fileId, uint32_t textureFlags,
                      uint32_t materialFlags, const float uv[4], const char16_t* codedCaption);
// A new carousel under the page at the code (styles 128, text style 9), replacing one
// that stands there.
uint32_t CrPageCreateCarousel(uint32_t page, int32_t code, float cardWidth, float cardHeight, float depthEnds,
                              float depthMiddle, float labelScale, uint32_t visibleCards);
void CrPageClickSound();
