// PlatDialog: scripted message boxes for a machine without a desktop.
#include "Platform/Dialog/PlatDialog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {
// Answers message boxes from an environment variable instead of a user. A call logs and stores the
// texts, walks the script to the first unused entry and turns that word into a button id, or falls
// back to a default chosen by the button set. One mutex covers the counter and the stored texts,
// so concurrent boxes do not share an entry.
std::mutex s_lock;
unsigned s_used;
std::string s_lastTitle;
std::string s_lastText;

// Matches the whole word, case included; 0, which is no button's id, makes the caller use the
// default.
int ParseAnswer(const char* word, size_t len) {
    struct Name {
        const char* name;
        int id;
    };
    static const Name s_names[] = {{"ok", PLAT_ID_OK},       {"cancel", PLAT_ID_CANCEL}, {"abort", PLAT_ID_ABORT},
                                   {"retry", PLAT_ID_RETRY}, {"ignore", PLAT_ID_IGNORE}, {"yes", PLAT_ID_YES},
                                   {"no", PLAT_ID_NO}};
    for (const Name& n : s_names)
        if (strlen(n.name) == len && !strncmp(n.name, word, len))
            return n.id;
    return 0;
}

int DefaultAnswer(uint32_t flags) {
    // The low four bits hold the button set: 0x24 (question icon, Yes/No) gives 4, so No.
    switch (flags & 0xF) {
        case PLAT_MB_OK:
            return PLAT_ID_OK;
        case PLAT_MB_YESNO:
            return PLAT_ID_NO;
        case PLAT_MB_ABORTRETRYIGNORE:
            return PLAT_ID_ABORT;
        default:
            return PLAT_ID_CANCEL;
    }
}
} // namespace

void PlatDialogResetScript() {
    std::lock_guard<std::mutex> guard(s_lock);
    s_used = 0;
}

int PlatDialogMessageBox(const char* title, const char* text, uint32_t flags) {
    std::lock_guard<std::mutex> guard(s_lock);
    fprintf(stderr, "[message box] %s: %s\n", title ? title : "", text ? text : "");
    s_lastTitle = title ? title : "";
    s_lastText = text ? text : "";
    const char* script = getenv("QV_DIALOG_SCRIPT");
    int answer = 0;
    if (script) {
        const char* p = script;
        // An empty or unknown entry is still used up: with "ok,,no" the second box gets its
        // default and the third No.
        for (unsigned i = 0; *p && i <= s_used; ++i) {
            const char* end = strchr(p, ',');
            size_t len = end ? (size_t)(end - p) : strlen(p);
            if (i == s_used) {
                answer = ParseAnswer(p, len);
                ++s_used;
                break;
            }
            p = end ? end + 1 : p + len;
        }
    }
    if (!answer)
        answer = DefaultAnswer(flags);
    fprintf(stderr, "[message box] answer %d\n", answer);
    return answer;
}

const char* PlatDialogGetLastTitle() {
    std::lock_guard<std::mutex> guard(s_lock);
    // The pointer holds only until the next message box rewrites the string.
    return s_lastTitle.c_str();
}

const char* PlatDialogGetLastText() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_lastText.c_str();
}
