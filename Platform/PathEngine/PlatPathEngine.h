// PlatPathEngine: the test face of our stand-in for the outside path-finding library
// ("PathEngine.dll"). Tests open the same file the bridge loads and steer it through
// PathEngineTestControl: failures to inject, an error to report, and counts of calls,
// releases and live objects.
//
// The stand-in's "tok" mesh is our own text: one polygon a line, "h x0 y0 x1 y1 ...", a
// height and a convex polygon's integer corners counter-clockwise; two polygons that list
// the same edge (in opposite order) are joined there, every other edge is a wall.
#pragma once

#include <cstdint>

struct PathEngineTestState {
    // Injected failures (reset by the test).
    int failFactory, failShape, failMesh;
    // When set, the mesh load reports this error through the program's handler.
    int reportOnLoad;
    int errorResult; // what the handler answered last
    // Counts.
    unsigned factories, shapes, meshes, collisionPreps, pathPreps, positions, heights, collisions, lines, paths,
        curved, releases, liveObjects;
};

extern "C" PathEngineTestState* PathEngineTestControl();
