// Composite: the composite character models' services to the application core.
//
// STAND-IN: until the composite models exist, CompositeStandIn.cpp serves these calls:
// there is no data file to read yet, so it keeps whether the module is initialised,
// logs every call ("Composite: ...") and records it for tests. The real module
// replaces CompositeStandIn.cpp and the seam section.
#pragma once

// Initialises the composite character models (reads their data file).
void CompositeInitialize();
// Releases the composite character models.
void CompositeShutdown();

// ---- stand-in seam (tests) --------------------------------------------------------------
struct CompositeStandInState {
    bool initialized;
    unsigned initializes;
    unsigned shutdowns;
};
const CompositeStandInState* CompositeStandInGetState();
void CompositeStandInReset();
