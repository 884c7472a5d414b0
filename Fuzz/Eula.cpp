// Fuzz target for the licence agreement dialog: the input's bytes after a short header
// are stored as the agreement file of the chosen territory and language, and the
// dialog loads, measures and lists it, then reloads it on a language change. The file
// is outside data: odd lengths, missing or doubled byte-order marks, control characters
// and long lines must neither read past the text (ASan, UBSan) nor fire an assertion.
//
// Input: territory (mod 7), language (mod 12), view width, then the file's bytes.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Game/Const/ConstText.h"
#include "Game/Ui/Account/ActDlgEula.h"

#include <cstdlib>

namespace {

FuzzFrames s_frames;
FuzzScratch s_scratch;

void StoreFile(const char16_t* path, const uint8_t* data, size_t size) {
    uint32_t error = 0;
    if (HFile file = FileOpen(path, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, data, (uint32_t)size);
        HandleClose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&s_scratch, "Eula", "Qv.dat"))
            abort();
        atexit(StartupShutdown);
        if (!FuzzArchiveDefaultOpen(&s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 3)
        return 0;
    const unsigned territory = data[0] % ACT_EULA_TERRITORIES;
    const unsigned language = data[1] % 12;
    const float width = 20.0f + (float)data[2] * 4;
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&s_frames);
    TextSetLanguage(language);
    StoreFile(ConstEulaGet(territory)->file[language < 11 ? language : 0], data + 3, size - 3);
    const uint32_t parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FrameDefProc, nullptr, nullptr);
    const uint32_t dialog = FrameCreate(parent, 0, 0, ActDlgEulaProc, (void*)(uintptr_t)territory, nullptr);
    FrameMove(dialog, FrameVec2{0, 0}, FrameVec2{width + 40, 300});
    FrameMove(FrameGetChild(dialog, ACT_EULA_CHILD_TEXT), FrameVec2{10, 40}, FrameVec2{width, 200});
    FrameLayoutPass();
    TextSetLanguage(0);
    FrameSetLanguage(0, 0);
    FrameLayoutPass();
    FrameDestroy(parent);
    FrameFontFlush();
    FuzzFramesEnd(&s_frames);
    return 0;
}
