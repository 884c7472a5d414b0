// Model: the model layer's services to the application core.
//
// STAND-IN: until the model layer exists, ModelStandIn.cpp serves these calls. It
// keeps the client flag and the two push/pop counters as the layer will, logs every call ("Model: ...") and records it
// for tests. The real module replaces ModelStandIn.cpp and the seam section of this header.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

HANDLE_TYPE(HModel);

// Stores the model layer's client flag (the main context sets it to 1).
void ModelSetClientFlag(uint32_t value);
// Push (+1) or pop (-1): while the count is nonzero, animated models re-apply their
// material set instead of animating it.
void ModelSetStaticMaterials(int delta);
// Push (+1) or pop (-1): while the count is nonzero, every model animates every frame.
void ModelSetFullAnimRate(int delta);
// Releases every model and the model textures.
void ModelShutdown();
// Expands a downloaded model file (chunk container types 2 and 5). With a context the
// work may span several calls: the file is done when *context is 0 again. False when
// the file cannot be expanded.
bool ModelBloatFile(uint32_t fileId, uint32_t bytes, const void* data, uintptr_t* context);

// ---- model files: preloading and the effects file's layers --------------------------------
// Creates a model of the file at the position (flags 0, no blit textures).
HModel ModelCreateFromFile(const char16_t* fileName, const MathVec3& position);
// Starts reading a model file ahead; 1 when its model can be created at once (or the
// name is no archive file), else 0.
int ModelPreload(const char16_t* name);
// Completes preloads whose file has arrived; keeps at most 32 completed ones.
void ModelPreloadUpdate();
// Destroys every preload entry.
void ModelPreloadShutdown();
// Converts the layer tables of a model effects file in place (texture operations,
// layer flags, coordinate sets). The caller has checked every offset of the file.
void ModelEffectsConvertLayers(void* effectsData);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct ModelStandInState {
    uint32_t clientFlag;
    unsigned clientFlagCalls;
    int staticMaterials; // pushes minus pops
    int fullAnimRate;    // pushes minus pops
    unsigned shutdowns;
    unsigned bloatCalls;
    uint32_t bloatFileId; // of the last call
    uint32_t bloatBytes;  // of the last call
    bool bloatHadContext; // the last call was given an expansion context
    unsigned bloatsDone;  // expansions finished (the context empty again)
};
const ModelStandInState* ModelStandInGetState();
void ModelStandInReset();
// How an expansion goes: its result, and how many calls it takes when a context is
// given (1 by default; without a context every expansion is one call).
void ModelStandInSetBloat(bool succeed, unsigned callsWithContext);
