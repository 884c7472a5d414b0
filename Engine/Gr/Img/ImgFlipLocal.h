// ImgFlipLocal: the flip routine registry's records, the small-level flips and the
// registry's start-up step, for the image library's own files and its tests.
//
// One routine per (flip kind, flipX, flipY). The flip kind is the bits per pixel of a
// pixel format (8, 16, 24, 32) or the block layout of a block format (0 DXT1, 1 DXT2
// and DXT3, 2 DXT4, DXT5 and DXTL, 3 DXTA). The registry's key adds flipX and flipY,
// so (0, 1) and (1, 0) share a key; a lookup compares all three fields after the key.
//
// Routines trust the caller: they get a level's first byte, its size in pixels and
// the bytes between rows (rows of blocks for block formats) and neither allocate nor
// decode.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Img/Img.h"

constexpr uint32_t DXT_BLOCK_CX = 4;
constexpr uint32_t DXT_BLOCK_CY = 4;

// The flip kinds of the block layouts.
enum : uint32_t {
    IMG_FLIP_KIND_DXT1 = 0,
    IMG_FLIP_KIND_EXPLICIT = 1, // DXT2, DXT3
    IMG_FLIP_KIND_INTERP = 2,   // DXT4, DXT5, DXTL
    IMG_FLIP_KIND_DXTA = 3,
};

struct ImgFlipRoutine;
typedef void (*ImgFlipFn)(const ImgFlipRoutine* routine, uint8_t* bits, ImgDims dims, size_t pitch);

struct ImgFlipRoutine {
    uint32_t m_flipKind;
    uint32_t m_flipX; // 0 or 1: mirror left to right
    uint32_t m_flipY; // 0 or 1: mirror top to bottom
    ImgFlipFn m_flip;
    THashLink m_link;

    // Flips one level in place.
    void Flip(void* bits, ImgDims dims, size_t pitch) const { m_flip(this, (uint8_t*)bits, dims, pitch); }
};

// The registry's key of a triple.
uint32_t ImgFlipKey(uint32_t flipKind, uint32_t flipX, uint32_t flipY);
// Adds a routine to the registry (the start-up step adds the library's 24).
void ImgFlipRegister(ImgFlipRoutine* routine);
// The routine of a triple, or null (also before the start-up step has run).
const ImgFlipRoutine* ImgFlipRegistryFind(uint32_t flipKind, uint32_t flipX, uint32_t flipY);
// Every registered routine, in the order registered.
const ImgFlipRoutine* ImgFlipFirst();
const ImgFlipRoutine* ImgFlipNext(const ImgFlipRoutine* routine);

// The flip of a level of at most one block in each direction (dims 1 to 4 each) of a
// block format: texels inside the level move with their colour and alpha indices;
// endpoints and the indices of texels outside the level stay.
void ImgFlipSmallLevel(uint8_t* block, unsigned format, ImgDims dims, unsigned flipX, unsigned flipY);

// Start-up and exit steps of the registry, run from g_startupImg.
void ImgFlipStartup();
void ImgFlipShutdown();
