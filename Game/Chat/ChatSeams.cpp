// ChatSeams: STAND-IN for the chat edit line's whisper partners and the chat filter
// (see Chat.h): the partners are recorded, the filter leaves texts unchanged unless a
// test installs one, and the log's stops are counted.
#include "Game/Chat/Chat.h"

#include <string>
#include <vector>

namespace {
unsigned s_chatStops;
std::vector<std::u16string>* s_whisperNames;
int (*s_filter)(char16_t*, unsigned);

std::vector<std::u16string>& Names() {
    if (!s_whisperNames)
        s_whisperNames = new std::vector<std::u16string>();
    return *s_whisperNames;
}
} // namespace

void ChatSeamCountStop() {
    ++s_chatStops;
}

unsigned ChatStandInGetStops() {
    return s_chatStops;
}

void ChatStandInReset() {
    s_chatStops = 0;
    delete s_whisperNames;
    s_whisperNames = nullptr;
}

void ChatEditAddWhisperName(const char16_t* name) {
    Names().push_back(name ? std::u16string(name) : std::u16string());
}

unsigned ChatSeamWhisperNameCount() {
    return (unsigned)Names().size();
}

const char16_t* ChatSeamWhisperName(unsigned index) {
    return index < Names().size() ? Names()[index].c_str() : nullptr;
}

int ChatFilterApply(char16_t* text, unsigned level) {
    if (!text)
        return 0;
    return s_filter ? s_filter(text, level) : 0;
}

void ChatSeamSetFilter(int (*filter)(char16_t*, unsigned)) {
    s_filter = filter;
}
