// MdlCloth: expansion of the model file's compact cloth records and the check of a
// reduced cloth level. Used by the geometry expansion.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Expands the cloth section (`header`: {u32 bytes; u32 cloth count}, then `data`
// holding those bytes) onto `output`. 1 on success; 0 (logged, with the record's
// index) when a record does not fit the section or contradicts its own counts, so
// the geometry chunk fails. Output of a failed call is to be discarded.
int ModelBloatCloth(const void* header, const void* data, TArray<uint8_t>* output);

// 1 when every edge of the triangle list connects through the mesh to one of the
// first lockCount vertices, each of which must occur in the list; else 0.
int MdlClothValidate(unsigned vertexCount, const uint16_t* indices, unsigned indexCount, unsigned lockCount);
