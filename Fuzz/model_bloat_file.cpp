// Fuzz target: arbitrary bytes as a delivered model file (stream 0) through the whole
// expansion driver, in one call or in the download's steps, over a data archive that
// holds an animation file the model's own list (chunk 3005) may name.
//
// Input: byte 0 holds options (bit 0: expand with a state pointer, repeating the call
// until the state is released, as the download does); bytes 1-4 the length L of the
// animation file (clamped to what follows); the next L bytes are that file's stream 0,
// expanded first into its stream 2 so the merge finds it; the rest is the model's
// stream 0. Both files are deleted from the archive after each input.
//
// Checked: no read or write outside the data (ASan), no assertion, no unbounded
// recursion through files that list each other, the stepped mode ends within two
// calls, and a file that is no model container writes nothing.
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlDecompLocal.h"
#include "Engine/Model/Model.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzLoader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The ids the seeds' name lists use.
constexpr uint32_t kModelId = 0x4321;
constexpr uint32_t kAnimId = 0x4322;

FuzzScratch s_scratch; // the archive file

void WriteStream(uint32_t fileId, uint8_t stream, const uint8_t* data, uint32_t bytes) {
    char16_t path[4];
    FileIdToPathStream(path, fileId, stream);
    uint32_t error = 0;
    if (HFile file = FileOpen(path, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, data, bytes);
        HandleClose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    // The frames' start-up tables are the ones the expansion's vertex formats and pictures need.
    if (FuzzLoaderStart(&s_scratch, "ModelBloatFile", "Qv.dat") && !FuzzArchiveDefaultOpen(&s_scratch))
        s_scratch.Remove();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (!FuzzArchiveDefaultHandle() || size < 5 || size > (1u << 20))
        return 0;
    const bool stepped = data[0] & 1;
    const size_t rest = size - 5;
    const size_t animBytes = std::min<size_t>(MdlLoadU32(data + 1), rest);
    // Exact-sized heap copies, so a read beyond either file is caught.
    std::vector<uint8_t> anim(data + 5, data + 5 + animBytes);
    std::vector<uint8_t> model(data + 5 + animBytes, data + size);

    if (!anim.empty()) {
        WriteStream(kAnimId, MDL_STREAM_PACKED, anim.data(), (uint32_t)anim.size());
        ModelBloatFile(kAnimId, (uint32_t)anim.size(), anim.data(), nullptr);
    }
    WriteStream(kModelId, MDL_STREAM_PACKED, model.data(), (uint32_t)model.size());
    const uint32_t type = RiffGetType((uint32_t)model.size(), model.data());
    if (stepped) {
        uintptr_t state = 0;
        int calls = 0;
        do {
            ModelBloatFile(kModelId, (uint32_t)model.size(), model.data(), &state);
            ++calls;
        } while (state && calls < 3);
        if (state || calls > (type == MDL_RIFF_TYPE_PICTURES ? 2 : 1))
            __builtin_trap();
    } else {
        ModelBloatFile(kModelId, (uint32_t)model.size(), model.data(), nullptr);
    }
    if (type != MDL_RIFF_TYPE && type != MDL_RIFF_TYPE_PICTURES &&
        FileArchiveExists(nullptr, kModelId, MDL_STREAM_EXPANDED))
        __builtin_trap();
    FileArchiveDelete(nullptr, kModelId);
    FileArchiveDelete(nullptr, kAnimId);
    return 0;
}
