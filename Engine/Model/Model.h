// Model: the model layer's services to the application core.
//
// STAND-IN: until the model layer exists, ModelStandIn.cpp serves these calls. It
// keeps the client flag and the two push/pop counters as the layer will, logs every call ("Model: ...") and records it
// for tests. The real module replaces ModelStandIn.cpp and the seam section of this header.
#pragma once

#include <cstdint>

// Stores the model layer's client flag (the main context sets it to 1).
void ModelSetClientFlag(uint32_t value);
// Push (+1) or pop (-1): while the count is nonzero, animated models re-apply their
// material set instead of animating it.
void ModelSetStaticMaterials(int delta);
// Push (+1) or pop (-1): while the count is nonzero, every model animates every frame.
void ModelSetFullAnimRate(int delta);
// Releases every model and the model textures.
void ModelShutdown();

// ---- stand-in seam (tests) --------------------------------------------------------------
struct ModelStandInState {
    uint32_t clientFlag;
    unsigned clientFlagCalls;
    int staticMaterials; // pushes minus pops
    int fullAnimRate;    // pushes minus pops
    unsigned shutdowns;
};
const ModelStandInState* ModelStandInGetState();
void ModelStandInReset();
