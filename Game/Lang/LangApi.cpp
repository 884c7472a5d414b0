// LangApi: language table, display order and flag keywords.
//
// The display order depends on the user's locale, which is only known at run
// time; it is built under a constant-initialised lock the first time anyone asks,
// so the module needs no start-up entry and no global constructor.
#include "Game/Lang/LangApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Services/TokenTable.h"

#include <atomic>
#include <pthread.h>

namespace {

// Entries are found by code, not by position: the last one has code 17 but sits at index 11.
struct LangInfo {
    int code;
    uint32_t nameId;
    uint32_t altNameId;
};

// The client's languages in table order.
constexpr LangInfo s_lang[LANG_COUNT] = {
    {0, 2563, 57796}, {1, 2564, 57797}, {2, 2565, 57798},  {3, 2566, 57799},  {4, 2567, 57800},   {5, 2568, 57801},
    {6, 2569, 57802}, {7, 2570, 57803}, {8, 57795, 57804}, {9, 44179, 57805}, {10, 58781, 58782}, {17, 2572, 57806},
};

constexpr TokenTableEntry s_flagKeywords[] = {
    {u"LangEnglish", 0x1},   {u"LangKorean", 0x2},   {u"LangFrench", 0x4},    {u"LangGerman", 0x8},
    {u"LangItalian", 0x10},  {u"LangSpanish", 0x20}, {u"LangCHS", 0x80},      {u"LangCHT", 0x40},
    {u"LangJPN", 0x100},     {u"LangPolish", 0x200}, {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocEurope", 0x40000}, {u"LocKorea", 0x20000}, {u"LocCHS", 0x200000},   {u"LocCHN", 0x400000},
    {u"LocCHT", 0x80000},    {u"LocJPN", 0x100000},
};

pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
// Set only after the language, both lookup arrays and the keyword table are filled, so a true
// value means they can be read without the lock.
std::atomic<bool> s_built{false};
int s_userLanguage;
int s_langEnumLUT[LANG_COUNT];
uint32_t s_langNameLUT[LANG_COUNT];
TokenTable s_flagTable;

// Returns null for a code that has no row, such as 11, so callers that take outside codes must
// test the result.
const LangInfo* FindLang(int code) {
    for (const LangInfo& info : s_lang)
        if (info.code == code)
            return &info;
    return nullptr;
}

// Double-checked: the acquire load pairs with the release store below, so a thread that sees true
// also sees the filled tables. The second test, under the lock, stops a thread that waited there
// from building again.
void Build() {
    if (s_built.load(std::memory_order_acquire))
        return;
    pthread_mutex_lock(&s_lock);
    if (!s_built.load(std::memory_order_relaxed)) {
        s_userLanguage = OsGetUserLanguage();
        // A user language without a row puts code 0 first, while s_userLanguage keeps the system's
        // value.
        int first = FindLang(s_userLanguage) ? s_userLanguage : 0;
        unsigned n = 0;
        s_langEnumLUT[n++] = first;
        // Skipping the first code keeps it from appearing twice, and as the codes in s_lang are
        // distinct, exactly LANG_COUNT slots get filled. For user language 3 the order is 3, 0, 1,
        // 2, 4 and so on up to 17.
        for (const LangInfo& info : s_lang)
            if (info.code != first)
                s_langEnumLUT[n++] = info.code;
        // Every code here came from s_lang, so FindLang cannot return null.
        for (unsigned i = 0; i < LANG_COUNT; ++i)
            s_langNameLUT[i] = FindLang(s_langEnumLUT[i])->nameId;
        TokenTableCreate(&s_flagTable, sizeof(s_flagKeywords) / sizeof(s_flagKeywords[0]), s_flagKeywords);
        s_built.store(true, std::memory_order_release);
    }
    pthread_mutex_unlock(&s_lock);
}

} // namespace

unsigned LangGetCount() {
    return LANG_COUNT;
}

int LangGetEnumByIndex(unsigned index) {
    ASSERTMSG(index < LANG_COUNT, "index < arrsize(s_langEnumLUT)");
    if (index >= LANG_COUNT)
        return 0;
    Build();
    return s_langEnumLUT[index];
}

uint32_t LangGetEnumNameByIndex(unsigned index) {
    ASSERTMSG(index < LANG_COUNT, "index < arrsize(s_langEnumLUT)");
    if (index >= LANG_COUNT)
        return LANG_NO_TEXT;
    Build();
    return s_langNameLUT[index];
}

bool LangHasOwnText(int code) {
    return (code >= 0 && code <= 5) || code == 7;
}

// A code without its own text falls back to the user's language, then to 0. Code 9 gives 2 for a
// user language of 2, but 0 for a user language of 8.
int LangGetTextLanguage(int code) {
    if (LangHasOwnText(code))
        return code;
    Build();
    return LangHasOwnText(s_userLanguage) ? s_userLanguage : 0;
}

uint32_t LangGetNameTextId(int code) {
    const LangInfo* info = FindLang(code);
    return info ? info->nameId : LANG_NO_TEXT;
}

uint32_t LangGetAltNameId(int code) {
    const LangInfo* info = FindLang(code);
    return info ? info->altNameId : LANG_NO_TEXT;
}

// An unknown keyword returns false and sets the flag to 0.
bool LangLookupFlagKeyword(const char16_t* text, uint32_t* flag) {
    Build();
    int32_t id = -1;
    bool found = TokenTableLookup(&s_flagTable, text, &id);
    *flag = found ? (uint32_t)id : 0;
    return found;
}

bool LangFindFlagKeyword(const char16_t** cursor, uint32_t* flag) {
    Build();
    int32_t id = -1;
    bool found = TokenTableFind(&s_flagTable, cursor, &id);
    *flag = found ? (uint32_t)id : 0;
    return found;
}

// Clears only the mark; the next Build asks for the user language again and refills the tables in
// place.
void LangReset() {
    pthread_mutex_lock(&s_lock);
    s_built.store(false, std::memory_order_release);
    pthread_mutex_unlock(&s_lock);
}

bool LangSupportsAlternate(int language) {
    // Language 7 has no alternate text data.
    return language != 7;
}
