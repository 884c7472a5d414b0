// Fuzz target: arbitrary bytes as a compiled sound script. The bytes are loaded as a
// script file and a context runs them until the script ends (every run stops after
// 499 instructions, and at most 64 runs are made), with sound off so children are
// requested but never play. Nothing may read outside the code, the strings, the stack
// or the locals, hit undefined behaviour or trip an assertion, whatever the bytes.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/Sound.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    HSndScriptCode code = SndScriptCodeLoad(u"C:\\sounds\\fuzz.snd", data, (uint32_t)size);
    if (!code)
        return 0;
    const float at[3] = {1.0f, 2.0f, 3.0f};
    HSndScriptContext context = SndScriptContextCreate(code, at, 10.0f, 0);
    for (int run = 0; run < 64 && SndScriptRun(context); ++run) {
    }
    SndScriptContextClose(context);
    SndScriptCodeClose(code);
    // Globals and categories the script named are forgotten between inputs.
    SndResetForTests();
    return 0;
}
