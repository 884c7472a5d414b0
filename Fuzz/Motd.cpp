// Fuzz target for the message-of-the-day panel: the input's bytes after a short header
// are stored as the server's file (archive file 10) and the panel fills from it, then
// the language and region notices fill it again. The file is outside data: truncated,
// odd-length, BOM-less, huge sections and unknown tokens must neither read past the
// text (ASan, UBSan) nor fire an assertion.
//
// Input: language, region (signed byte), then the file's bytes.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Game/Ui/Account/Account.h"
#include "Game/Ui/Account/ActMotd.h"

#include <cstdlib>

namespace {

FuzzFrames s_frames;
FuzzScratch s_scratch;
int32_t s_fuzzRegion;

void StoreFile(const uint8_t* data, size_t size) {
    char16_t path[8];
    FileIdToPath(path, 10);
    uint32_t error = 0;
    if (HFile file = FileOpen(path, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, data, (uint32_t)size);
        HandleClose(file);
    }
}

void Notice(uint32_t code) {
    const uint32_t word = 0;
    FrameMsgServer server = {code, 0, 4, &word};
    FrameBroadcastInternal(FRAME_MSG_SERVER, &server, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&s_scratch, "Motd", "Qv.dat"))
            abort();
        atexit(StartupShutdown);
        if (!FuzzArchiveDefaultOpen(&s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 2)
        return 0;
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&s_frames);
    TextSetLanguage(data[0] % 11);
    s_fuzzRegion = (int8_t)data[1];
    ActMotdSetRegionSource([](int32_t* region) {
        *region = s_fuzzRegion;
        return true;
    });
    StoreFile(data + 2, size - 2);
    const uint32_t parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FrameDefProc, nullptr, nullptr);
    const uint32_t panel = FrameCreate(parent, 0, ACT_FR_CHILD_MOTD, ActMotdProc, nullptr, u"Motd");
    FrameMove(panel, FrameVec2{0, 0}, FrameVec2{360, 400});
    FrameLayoutPass();
    Notice(ACT_NOTICE_REGION);
    Notice(ACT_NOTICE_MOTD_STORED);
    FrameLayoutPass();
    FrameDestroy(parent);
    ActMotdSetRegionSource(nullptr);
    TextSetLanguage(0);
    FrameFontFlush();
    FuzzFramesEnd(&s_frames);
    return 0;
}
