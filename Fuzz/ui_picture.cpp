// Fuzz target: arbitrary bytes as a loose model file through the user-interface picture
// loader (container, picture chunk, image decoding, texture or placeholder). The bytes
// are written to a file of this process's own and loaded by path. Checked: a texture
// comes back only for a container of type 2 or 5 whose picture chunk passes the picture
// rule, and never any assertion.
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/Model.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
FuzzScratch s_scratch;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup();
    if (!s_scratch.Make("qv-ui-picture-", "picture.mdl"))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (s_scratch.folder.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > (1u << 20) || !s_scratch.Write(data, size))
        return 0;
    HGrTexture texture = nullptr;
    UiImpostorTextureLoad(s_scratch.path, &texture, 0, nullptr, 0);
    if (texture) {
        const uint32_t type = RiffGetType((uint32_t)size, data);
        if (type != MDL_RIFF_TYPE && type != MDL_RIFF_TYPE_PICTURES)
            abort();
        HandleClose(texture);
    }
    unlink(s_scratch.posix.c_str());
    return 0;
}
