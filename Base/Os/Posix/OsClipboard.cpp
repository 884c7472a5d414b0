// OsClipboard: over the process clipboard of Platform/Clipboard.
#include "Base/Os/Posix/OsClipboard.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Platform/Clipboard/PlatClipboard.h"

// The returned pointer is the caller's array's own storage, so it holds only while that array
// lives unchanged.
const char16_t* ClipboardGetText(unsigned maxChars, TArray<char16_t>* text) {
    ASSERTMSG(maxChars, "maxChars");
    ASSERTMSG(text, "text");
    if (!text)
        return nullptr;
    ASSERTMSG(!text->Count(), "!text->Count()");
    ArrayClear(text);
    unsigned length = PlatClipboardGetLength();
    // One place is kept for the terminator: maxChars 10 copies at most 9 characters, and 0 or 1
    // gives an empty string.
    unsigned room = maxChars > 1 ? maxChars - 1 : 0;
    unsigned want = length < room ? length : room;
    if (want) {
        ArraySetCount(text, want);
        unsigned got = PlatClipboardGetText(text->Data(), want);
        // Cut to the count actually copied, so the terminator lands right behind the text.
        ArraySetCount(text, got);
    }
    ArrayAdd(text, (char16_t)0);
    return text->Data();
}

void ClipboardSetText(const char16_t* text) {
    ASSERTMSG(text, "text");
    if (!text)
        return;
    // The length passed on excludes the terminator.
    unsigned count = 0;
    while (text[count])
        ++count;
    PlatClipboardSetText(text, count);
}
