// PlatD3d9Gl: the OpenGL executor.
#include "Platform/D3d9/PlatD3d9Local.h"

PlatD3dExecutor* PlatD3dOpenGlExecutor(const char** why) {
    *why = "not built";
    return nullptr;
}
