// PlatClipboard: one text buffer under a mutex.
#include "Platform/Clipboard/PlatClipboard.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::mutex s_lock;
std::vector<char16_t> s_text; // without terminator
bool s_hasText;
std::atomic<bool> s_refuse{false};

} // namespace

bool PlatClipboardHasText() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_hasText;
}

unsigned PlatClipboardGetLength() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_hasText ? (unsigned)s_text.size() : 0;
}

unsigned PlatClipboardGetText(char16_t* dst, unsigned maxChars) {
    if (s_refuse.load())
        return 0;
    std::lock_guard<std::mutex> lock(s_lock);
    if (!s_hasText)
        return 0;
    unsigned n = s_text.size() < maxChars ? (unsigned)s_text.size() : maxChars;
    for (unsigned i = 0; i < n; ++i)
        dst[i] = s_text[i];
    return n;
}

bool PlatClipboardSetText(const char16_t* text, unsigned count) {
    if (s_refuse.load())
        return false;
    std::lock_guard<std::mutex> lock(s_lock);
    s_text.assign(text, text + count);
    s_hasText = true;
    return true;
}

void PlatClipboardClear() {
    std::lock_guard<std::mutex> lock(s_lock);
    s_text.clear();
    s_text.shrink_to_fit();
    s_hasText = false;
}

void PlatClipboardSetRefuseOpen(bool refuse) {
    s_refuse.store(refuse);
}
