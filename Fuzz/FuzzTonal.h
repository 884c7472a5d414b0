// FuzzTonal: the sound engine's system for fuzz targets that drive the engine
// directly: one for the process, made at first use, on the silent output that is
// not driven in real time. A system that cannot start aborts the run.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <cstdlib>

inline Tonal::SystemI* FuzzTonalSystem() {
    static Tonal::SystemI* s_system = nullptr;
    if (!s_system) {
        if (TONAL_System_Create(&s_system) != Tonal::TONAL_OK ||
            TONAL_System_SetOutput(s_system, Tonal::TONAL_OUTPUTTYPE_NOSOUND_NRT) != Tonal::TONAL_OK ||
            TONAL_System_Init(s_system, 8, 0, nullptr) != Tonal::TONAL_OK)
            abort();
    }
    return s_system;
}
