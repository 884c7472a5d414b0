// Fuzz target: the chat filter's phrase files and the texts it cleans. The input's
// file part is written, as UTF-16 little-endian profile bytes behind a byte-order
// mark, to a scratch file and read with ChatFilterLoad into a censor and a suppress
// list; the lists are closed as the filter closes them and applied to the input's text
// (suppress half first, as ChatFilterApply runs them), which lies in a block of its
// exact size. The text must stay terminated within it, and a censored text keeps its
// length.
//
// Input: u16 file length (bytes), the file's bytes, then the text as UTF-16 units.
#include "Base/Rtl/Startup.h"
#include "Base/Rtl/Str.h"
#include "Game/Chat/Chat.h"
#include "Fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

FuzzScratch s_scratch;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    StartupRun(g_startupBase, g_startupBaseCount);
    if (!s_scratch.Make("qv-fuzz-chatfilter-", "ChatFilter.ini"))
        __builtin_trap();
    atexit(StartupShutdown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 2 || size > 32768)
        return 0;
    const size_t fileBytes = std::min<size_t>(data[0] | (size_t)data[1] << 8, size - 2);
    std::string file = "\xFF\xFE";
    file.append((const char*)data + 2, fileBytes);
    if (!s_scratch.Write(file.data(), file.size()))
        return 0;
    TArray<char16_t> censor, suppress;
    ChatFilterLoad(s_scratch.path, &censor, &suppress, 0);
    ArrayAdd(&censor, (char16_t)0);
    ArrayAdd(&suppress, (char16_t)0);

    const uint8_t* textBytes = data + 2 + fileBytes;
    const size_t units = (size - 2 - fileBytes) / 2;
    std::unique_ptr<char16_t[]> text(new char16_t[units + 1]);
    for (size_t i = 0; i < units; ++i)
        text[i] = (char16_t)(textBytes[2 * i] | textBytes[2 * i + 1] << 8);
    text[units] = 0;
    const unsigned before = StrLen(text.get());
    if (!ChatFilterMatch(text.get(), &suppress, 0)) {
        ChatFilterMatch(text.get(), &censor, 1);
        if (StrLen(text.get()) != before)
            __builtin_trap(); // censoring overwrites, never shortens
    } else if (text[0]) {
        __builtin_trap(); // a suppressed text is empty
    }
    return 0;
}
