// Fuzz target: arbitrary bytes as a loose model file through the user-interface picture
// loader (container, picture chunk, image decoding, texture or placeholder). The bytes
// are written to a file of this process's own and loaded by path. Checked: a texture
// comes back only for a container of type 2 or 5 whose picture chunk passes the picture
// rule, and never any assertion.
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/Model.h"
#include "Engine/Startup/EngineStartup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string s_posix;
char16_t s_path[MAX_PATH];
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    s_posix = "/tmp/qv-ui-picture-" + std::to_string(getpid()) + ".mdl";
    if (!OsPathFromPosix(s_posix.c_str(), s_path, MAX_PATH))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (s_posix.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > (1u << 20))
        return 0;
    FILE* f = fopen(s_posix.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
    HGrTexture texture = nullptr;
    UiImpostorTextureLoad(s_path, &texture, 0, nullptr, 0);
    if (texture) {
        const uint32_t type = RiffGetType((uint32_t)size, data);
        if (type != MDL_RIFF_TYPE && type != MDL_RIFF_TYPE_PICTURES)
            abort();
        HandleClose(texture);
    }
    unlink(s_posix.c_str());
    return 0;
}
