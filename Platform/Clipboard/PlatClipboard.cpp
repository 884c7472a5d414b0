// PlatClipboard: the desktop's clipboard while the window presenter runs, else one
// text buffer under a mutex.
#include "Platform/Clipboard/PlatClipboard.h"

#include "Platform/Window/PlatWindow.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Offers each read and write to the desktop first and falls back to the process's own buffer when
// the presenter answers with a negative number. The lock guards only that buffer and its flag, and
// is taken after the desktop call has returned.
std::mutex s_lock;
std::vector<char16_t> s_text; // without terminator
// Tells an empty text from no text: setting zero characters still makes this true.
bool s_hasText;
std::atomic<bool> s_refuse{false};

} // namespace

bool PlatClipboardHasText() {
    const int desktop = PlatWindowGetDesktopText(nullptr, 0);
    if (desktop >= 0)
        return desktop > 0;
    std::lock_guard<std::mutex> lock(s_lock);
    return s_hasText;
}

unsigned PlatClipboardGetLength() {
    const int desktop = PlatWindowGetDesktopText(nullptr, 0);
    if (desktop >= 0)
        return (unsigned)desktop;
    std::lock_guard<std::mutex> lock(s_lock);
    return s_hasText ? (unsigned)s_text.size() : 0;
}

unsigned PlatClipboardGetText(char16_t* dst, unsigned maxChars) {
    if (s_refuse.load())
        return 0;
    const int desktop = PlatWindowGetDesktopText(dst, maxChars);
    // The answer is capped at the room given, so a desktop text of 10 characters with maxChars 4
    // returns 4.
    if (desktop >= 0)
        return (unsigned)desktop < maxChars ? (unsigned)desktop : maxChars;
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
    const int desktop = PlatWindowSetDesktopText(text, count);
    // Any answer from the desktop is final; a failed set does not fall back to the buffer.
    if (desktop >= 0)
        return desktop == 1;
    std::lock_guard<std::mutex> lock(s_lock);
    s_text.assign(text, text + count);
    s_hasText = true;
    return true;
}

void PlatClipboardClear() {
    // Both places are emptied, so old buffered text cannot reappear once the desktop is gone.
    PlatWindowSetDesktopText(u"", 0);
    std::lock_guard<std::mutex> lock(s_lock);
    s_text.clear();
    s_text.shrink_to_fit();
    s_hasText = false;
}

void PlatClipboardSetRefuseOpen(bool refuse) {
    s_refuse.store(refuse);
}
