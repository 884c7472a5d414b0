// FuzzLoader: the start of a fuzz target whose input an engine loader reads from a
// file in the target's scratch folder.
#pragma once

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzScratch.h"

#include <cstdlib>

inline bool FuzzAbortOnAssert(const char*, const char*, unsigned) {
    abort();
}

// What a target needs whose input an engine loader reads from a file: the graphics
// start-up tables (the frames' own), the file layer, assertions that abort rather than
// go on, and the scratch folder with the input's file.
inline bool FuzzLoaderStart(FuzzScratch* scratch, const char* name, const char* fileName) {
    FuzzFramesStartup();
    ExeIoInitialize();
    ErrSetAssertHook(FuzzAbortOnAssert);
    return scratch->Make(name, fileName);
}
