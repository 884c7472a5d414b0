// ImeInput: the IMM32 side of input-method support, and the routing of every
// operation to the framework side (Ctf) while the active layout is a text service.
//
// What an input method hands out (strings, clause offsets, attribute bytes,
// candidate lists) is outside data: lengths are capped, offsets are used only while
// they stay inside what was read, and a page size of 0 reads as the largest page.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Ime/ImeLocal.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/Mem.h"
#include "Platform/Ime/PlatImm.h"
#include "Platform/Window/PlatWindow.h"

#include <cstring>

namespace {

// Longest string, in characters, taken from an input method at once. The composition and reading
// buffers have exactly this size with no room for a terminator, so their lengths travel beside
// them.
constexpr unsigned MAX_STRING = 255;

// What GetImeId found out about the input method of one layout. valid says the entry was filled,
// result that the input method was recognised; a negative answer is cached as well, and its type
// stays usable.
struct ImeId {
    bool valid;
    uint32_t layout;
    uint32_t id, versionLow, type;
    bool result;
};

// The shared state of this side, reset as a whole by ImeShutdown. tsfAvailable says that the
// framework started, tsfMode that it serves the active layout at present; most operations branch
// on tsfMode. saved is the window's original context, own the one made for the program. enabled is
// remembered so that it can be applied again when a layout change switches the back end.
struct Imm {
    const PlatImmFunctions* fn; // null while IMM32 is not loaded
    const PlatImeLibrary* imeLib;
    uint32_t layout;
    uint32_t codePage;
    uint32_t vertical;
    uint32_t readingLayout;
    bool tsfAvailable, tsfMode, enabled, candOpen, barHidden;
    uint32_t barStatus;
    HIMC saved;
    bool savedValid;
    HIMC own;
    uint32_t window;
    ImeId idCache;
    ImeState* state;
};
Imm s_imm = {};
uint32_t s_imeCurLang = IME_LANG_NONE;

// Takes bits 16 to 28 and leaves out the top three: 0xE0040804 gives 4.
uint32_t LayoutType(uint32_t layout) {
    return (layout >> 16) & 0x1FFF;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
}
// Compares at most n characters, so an n shorter than the names makes this a prefix test. A string
// that ends early differs at its terminator, so nothing is read past the shorter one.
bool EqualNoCase(const char* a, const char* b, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

// ---- IME identification -----------------------------------------------------------------------

bool GetImeId(ImeId* out) {
    // The cached answer holds while the layout is the same, whether the input method was
    // recognised or not.
    if (s_imm.idCache.valid && s_imm.idCache.layout == s_imm.layout) {
        *out = s_imm.idCache;
        return out->result;
    }
    // Layout and type are filled for every language, so callers can use the type even when the
    // result is false.
    ImeId r = {true, s_imm.layout, 0, 0, LayoutType(s_imm.layout), false};
    uint32_t lang = s_imm.layout & 0xFFFF;
    char name[260] = {};
    if ((lang == 0x0404 || lang == 0x0804) && s_imm.fn && s_imm.fn->getImeFileName &&
        s_imm.fn->getImeFileName(s_imm.layout, name, sizeof(name))) {
        // Types up to 5 are kept as the layout gives them; higher ones are replaced when the file
        // name matches the table.
        if (r.type > 5) {
            static const struct {
                const char* name;
                uint32_t type;
            } kTypes[] = {
                {"winabc.ime", 16}, {"chenhu4.ime", 32}, {"pyjj4.ime", 33}, {"unispim.ime", 34}, {"unispim5.ime", 34}};
            // Five characters are compared, so unispim.ime and unispim5.ime both match the first
            // of their two entries and get 34.
            for (const auto& t : kTypes)
                if (EqualNoCase(name, t.name, 5)) {
                    r.type = t.type;
                    break;
                }
        }
        // An input method that exports its reading string counts as listed whatever its file is
        // called, and its version need not be a known one.
        bool reading = s_imm.imeLib && s_imm.imeLib->getReadingString;
        bool listed = reading;
        static const char* const kFiles[] = {"TINTLGNT.IME", "CINTLGNT.IME", "MSTCIPHA.IME",
                                             "PINTLGNT.IME", "MSSCIPYA.IME", "IMSC40W.IME"};
        for (const char* f : kFiles)
            listed = listed || EqualNoCase(name, f, 260);
        uint32_t major, minor;
        if (listed && PlatImeGetFileVersion(name, &major, &minor)) {
            // Major version, low byte of the minor version and language id in one word: 5, 1 and
            // 0x0404 give 0x05010404. kKnown and the tables in ImeFilterMessage use the same form.
            r.id = (major << 24) | ((minor & 0xFF) << 16) | lang;
            r.versionLow = minor & 0xFFFF;
            if (reading) {
                r.result = true;
            } else {
                // Without the reading export, an exact match of version and language is needed.
                static const uint32_t kKnown[] = {0x04020404, 0x04030404, 0x04040404, 0x05000404,
                                                  0x05010404, 0x05020404, 0x06000404, 0x04010804,
                                                  0x04020804, 0x05030804, 0x06000804};
                for (uint32_t k : kKnown)
                    r.result = r.result || r.id == k;
            }
        }
    }
    s_imm.idCache = r;
    *out = r;
    return r.result;
}

bool ImeGetImeId() {
    ImeId id;
    return GetImeId(&id);
}

// Swaps the library of the previous layout's input method for that of the given layout. The old
// one is freed and the pointer cleared first, so an early return leaves null and not a dangling
// pointer.
void LoadReadingFunctions(uint32_t layout) {
    if (s_imm.imeLib)
        PlatImeFreeLibrary(s_imm.imeLib);
    s_imm.imeLib = nullptr;
    char name[260] = {};
    if (!s_imm.fn || !s_imm.fn->getImeFileName || !s_imm.fn->getImeFileName(layout, name, sizeof(name)))
        return;
    s_imm.imeLib = PlatImeLoadLibrary(name);
    s_imm.idCache.valid = false; // the exports take part in the identification
}

// ---- language ---------------------------------------------------------------------------------

HIMC WindowContext() {
    // A context taken here has to go back through ReleaseWindowContext. 0 stands for no context,
    // and callers must expect it.
    return s_imm.fn && s_imm.fn->getContext ? s_imm.fn->getContext(s_imm.window) : 0;
}
// Accepts 0, so callers can release without a test of their own. A nonzero context can come only
// from a loaded function table, which is why fn is not tested again.
void ReleaseWindowContext(HIMC context) {
    if (context && s_imm.fn->releaseContext)
        s_imm.fn->releaseContext(s_imm.window, context);
}

// For Korean and both Chinese languages an input method that is open but not in native mode reads
// as closed. Japanese reads as open in either mode. No context reads as closed.
bool ReadOpen(HIMC context) {
    if (!context || !s_imm.fn->getOpenStatus)
        return false;
    bool open = s_imm.fn->getOpenStatus(context);
    uint32_t conversion = 0, sentence = 0;
    if (open && s_imm.fn->getConversionStatus && s_imm.fn->getConversionStatus(context, &conversion, &sentence) &&
        !(conversion & PLAT_IME_CMODE_NATIVE) &&
        (s_imeCurLang == IME_LANG_KOR || s_imeCurLang == IME_LANG_CHT || s_imeCurLang == IME_LANG_CHS))
        open = false;
    return open;
}

// Fills the record that reports the open state. The low half of the value is 1 when open, and the
// high half carries the Chinese indicator: traditional Chinese with layout type 3 gives
// 0x00030001. Closed is 0 in every language.
void StateRecord(bool open, OsInputRecord* record) {
    *record = OsInputRecord{};
    record->kind = OS_INPUT_IME_STATE;
    record->x = 0;
    if (!open)
        record->value = 0;
    else if (s_imeCurLang == IME_LANG_CHT)
        record->value = (int32_t)(ImeGetChtIndicator() << 16 | 1);
    else if (s_imeCurLang == IME_LANG_CHS)
        record->value = (int32_t)(ImeGetChsIndicator() << 16 | 1);
    else
        record->value = 1;
    record->flags = s_imeCurLang;
}

void TakeLayout(uint32_t layout) {
    if (layout == s_imm.layout)
        return;
    // Set before ImeGetImeId is called below, because the identification reads the layout from
    // here and keys its cache with it.
    s_imm.layout = layout;
    uint32_t lang = layout & 0xFFFF;
    s_imeCurLang = ImeLangFromLayout(lang);
    // A language that maps to none of the four keeps the setting of the layout before it.
    if (s_imeCurLang == IME_LANG_CHT || s_imeCurLang == IME_LANG_CHS || s_imeCurLang == IME_LANG_JPN)
        s_imm.vertical = 1;
    else if (s_imeCurLang == IME_LANG_KOR)
        s_imm.vertical = 0;
    // A recognised simplified Chinese input method overrides the value just set, so this test has
    // to come second.
    if (s_imeCurLang == IME_LANG_CHS && ImeGetImeId())
        s_imm.vertical = 0;
    s_imm.readingLayout = (s_imeCurLang == IME_LANG_CHT && LayoutType(layout) == 6) ? 0 : 1;
    s_imm.codePage = PlatImeCodePageOf(lang);
}

bool UpdateLanguage(OsInputRecord* record, uint32_t layout) {
    HIMC context = WindowContext();
    TakeLayout(layout);
    bool open = ReadOpen(context); // after the language: the native-mode rule depends on it
    ReleaseWindowContext(context);
    StateRecord(open, record);
    return true;
}

// ---- composition -------------------------------------------------------------------------------

// Reads a string of the context: at most MAX_STRING characters into buf.
unsigned ReadString(HIMC context, uint32_t index, char16_t* buf) {
    // The call counts in bytes, hence the doubled limit and the division below. Zero and the
    // negative error codes both read as an empty string.
    int32_t bytes = s_imm.fn->getCompositionString(context, index, buf, MAX_STRING * 2);
    if (bytes <= 0)
        return 0;
    unsigned n = (unsigned)bytes / 2;
    return n > MAX_STRING ? MAX_STRING : n;
}

// Builds the clause runs from two parallel answers: attribute bytes, one for each character, and
// clause offsets. With 5 characters and 5 attribute bytes, offsets 0, 2, 5 give the runs 0..2 and
// 2..5. Offsets 0, 4, 3 give 0..4 and then 4..5 with attribute 0, because the list stops
// increasing there.
void ReadClauses(HIMC context, unsigned compLength) {
    ImeState* st = s_imm.state;
    st->runCount = 0;
    uint8_t attrs[IME_MAX_RUNS];
    int32_t got = s_imm.fn->getCompositionString(context, PLAT_GCS_COMPATTR, attrs, sizeof(attrs));
    // The answer can be negative or larger than the buffer; it is brought into 0 to 256 before
    // start is compared with it.
    unsigned attrBytes = got > 0 ? ((unsigned)got > sizeof(attrs) ? (unsigned)sizeof(attrs) : (unsigned)got) : 0;
    // One element more than the runs, since the last offset is the end of the last clause.
    uint32_t offsets[IME_MAX_RUNS + 1];
    got = s_imm.fn->getCompositionString(context, PLAT_GCS_COMPCLAUSE, offsets, sizeof(offsets));
    unsigned count = got > 0 ? (unsigned)got / 4 : 0;
    if (count > IME_MAX_RUNS + 1)
        count = IME_MAX_RUNS + 1;
    // An offset counts only while the offsets increase and stay inside both the
    // attribute bytes and the composition.
    auto usable = [&](unsigned i, uint32_t previous, bool first) {
        return (first || offsets[i] > previous) && offsets[i] <= compLength;
    };
    for (unsigned i = 0; i < count && st->runCount < IME_MAX_RUNS; ++i) {
        uint32_t start = offsets[i];
        // An offset equal to the length only closes the clause before it. One at or beyond the
        // attribute bytes has no attribute to read.
        if (!usable(i, i ? offsets[i - 1] : 0, i == 0) || start == compLength || start >= attrBytes)
            break;
        bool next = i + 1 < count && usable(i + 1, start, false);
        ImeRun& run = st->runs[st->runCount++];
        run.start = (int32_t)start;
        if (next) {
            run.end = (int32_t)offsets[i + 1];
            run.attribute = ImeAttributeCode(attrs[start]);
        } else {
            // No usable end follows, so this run takes the rest of the composition and is the
            // last.
            run.end = (int32_t)compLength;
            run.attribute = 0;
            break;
        }
    }
    // The offsets count from the start of the composition. Adding compStart turns them into
    // positions in the edit text, so the caller must have set compStart already.
    for (unsigned i = 0; i < st->runCount; ++i) {
        st->runs[i].start += st->compStart;
        st->runs[i].end += st->compStart;
    }
}

// Where the composition goes: the start of the edit box's selection, inside the text.
int32_t SelectionStart(const ImeState* st) {
    // The two ends can arrive in either order through ImeSetSelection, so the smaller one is the
    // start.
    int32_t start = st->compStart < st->compEnd ? st->compStart : st->compEnd;
    int32_t length = (int32_t)ImeTextLength(st->text);
    return start < 0 ? 0 : start > length ? length : start;
}

// Mirrors a composition message into the edit text. When both flags are set, the finished string
// goes in first and collapses the range behind itself, so that the new composition lands after it.
// With the range at 4..6 and a result of 3 characters, both ends move to 7.
void UpdateComposition(intptr_t flags) {
    ImeState* st = s_imm.state;
    if (!st || !s_imm.fn || !s_imm.fn->getCompositionString || !(flags & (PLAT_GCS_RESULTSTR | PLAT_GCS_COMPSTR)))
        return;
    HIMC context = WindowContext();
    if (!context)
        return;
    char16_t buf[MAX_STRING];
    if (flags & PLAT_GCS_RESULTSTR) {
        unsigned n = ReadString(context, PLAT_GCS_RESULTSTR, buf);
        // Worked out before the replacement, because the clamp uses the length of the text as it
        // is now.
        int32_t start = SelectionStart(st);
        ImeTextReplace(&st->text, st->compStart, st->compEnd, buf, n);
        st->compStart = st->compEnd = start + (int32_t)n;
        st->cursor = st->compEnd;
        st->composing = 0;
        st->runCount = 0;
    }
    if (flags & PLAT_GCS_COMPSTR) {
        if (s_imeCurLang == IME_LANG_CHT && !ImeGetImeId()) {
            // An IME we cannot read the reading of: its composition is the reading.
            unsigned n = ReadString(context, PLAT_GCS_COMPSTR, buf);
            // The queued message owns the reading from here. The edit text is not touched on this
            // path.
            ImePost(IME_MSG_READING, 0, 0, ImeBuildReading(true, buf, n, -1));
        } else {
            unsigned n = ReadString(context, PLAT_GCS_COMPSTR, buf);
            // The position is the return value itself, so no buffer is passed. An error or a
            // position beyond the characters read becomes the end of the composition.
            int32_t cursor = s_imm.fn->getCompositionString(context, PLAT_GCS_CURSORPOS, nullptr, 0);
            if (cursor < 0 || (unsigned)cursor > n)
                cursor = (int32_t)n;
            int32_t start = SelectionStart(st);
            ImeTextReplace(&st->text, st->compStart, st->compEnd, buf, n);
            // The range now covers exactly what was inserted, so the next message replaces this
            // composition instead of adding to it.
            st->compStart = start;
            st->compEnd = start + (int32_t)n;
            st->cursor = start + cursor;
            st->korean = s_imeCurLang == IME_LANG_KOR;
            st->composing = 1;
            st->runCount = 0;
            // Runs after compStart is set, since ReadClauses shifts the clauses by it. Other
            // languages end up with no runs.
            if (s_imeCurLang == IME_LANG_JPN)
                ReadClauses(context, n);
        }
    }
    ReleaseWindowContext(context);
}

// ---- candidates and reading ------------------------------------------------------------------

bool ReadCandidates(OsInputMsg* msg) {
    if (!s_imm.fn || !s_imm.fn->getCandidateList)
        return false;
    HIMC context = WindowContext();
    if (!context)
        return false;
    bool result = false;
    // Asked without a buffer, the call answers the size it needs. Zero and sizes above 1 MiB are
    // refused before anything is allocated.
    uint32_t size = s_imm.fn->getCandidateList(context, 0, nullptr, 0);
    if (size && size <= (1u << 20)) {
        void* bytes = MEM_ALLOC(size, MEM_FLAG_ZERO);
        uint32_t got = s_imm.fn->getCandidateList(context, 0, bytes, size);
        ImeId id;
        ImeCandidateRules rules = {};
        rules.language = s_imeCurLang;
        // id is filled even when the answer is false, so its type can be used in the next line.
        rules.chineseKnown = GetImeId(&id);
        rules.cutByLength = s_imeCurLang == IME_LANG_CHS && (rules.chineseKnown || id.type == 4);
        rules.vertical = s_imm.vertical;
        rules.readingLayout = s_imm.readingLayout;
        ImeCandidates* out = (ImeCandidates*)MEM_ALLOC(sizeof(ImeCandidates), MEM_FLAG_ZERO);
        // The second answer may be smaller than the first. The parser is given the bytes really
        // written, so it does not read the zeroed rest as list data.
        if (got && got <= size && ImeParseCandidates(bytes, got, rules, out)) {
            // The message owns the page from here, and ImeTranslateMessage moves it into a record
            // or frees it. A payload already present would leak if it were not freed first.
            if (msg->payload)
                MemFree((void*)msg->payload);
            msg->payload = (uintptr_t)out;
            result = true;
        } else {
            MemFree(out);
        }
        MemFree(bytes);
    }
    ReleaseWindowContext(context);
    return result;
}

bool ReadReading(OsInputMsg* msg) {
    if (!s_imm.imeLib || !s_imm.imeLib->getReadingString)
        return false; // the old IMEs' private reading data cannot be read here
    HIMC context = WindowContext();
    if (!context)
        return false;
    int32_t error = -1;
    bool vertical = false;
    uint32_t maxChars = 0;
    // The first call asks for the length and the second fills the buffer. Both answers are capped,
    // because the second need not agree with the first.
    uint32_t n = s_imm.imeLib->getReadingString(context, 0, nullptr, &error, &vertical, &maxChars);
    char16_t buf[MAX_STRING];
    if (n > MAX_STRING)
        n = MAX_STRING;
    n = n ? s_imm.imeLib->getReadingString(context, n, buf, &error, &vertical, &maxChars) : 0;
    if (n > MAX_STRING)
        n = MAX_STRING;
    ReleaseWindowContext(context);
    if (msg->payload)
        MemFree((void*)msg->payload);
    // An error position outside the reading becomes -1: with 4 characters, 3 is kept and 4 is not.
    msg->payload = (uintptr_t)ImeBuildReading(!vertical, buf, n, error >= 0 && (uint32_t)error < n ? error : -1);
    return true;
}

// ---- keys the input method keeps ---------------------------------------------------------------

struct EatenKey {
    bool ctrl, shift;
    uint32_t key;
};
constexpr uint32_t VK_BACK = 0x08, VK_DELETE = 0x2E, VK_APPS = 0x5D, VK_F1 = 0x70;
// Both modifiers must match exactly. VK_F1 + 5, which is F6, is eaten with Shift alone, but not by
// itself or together with Ctrl.
const EatenKey kEaten[] = {
    {1, 0, VK_BACK},   {1, 0, 0x38},      {1, 0, 0x59},       {1, 0, PLAT_VK_SPACE}, {1, 0, VK_DELETE},
    {0, 0, VK_APPS},   {0, 0, VK_F1 + 1}, {0, 0, VK_F1 + 2},  {0, 0, VK_F1 + 3},     {0, 0, VK_F1 + 4},
    {0, 1, VK_F1 + 5}, {1, 0, VK_F1 + 6}, {0, 1, VK_F1 + 6},  {0, 1, VK_F1 + 7},     {1, 0, VK_F1 + 8},
    {1, 0, VK_F1 + 9}, {1, 1, VK_F1 + 9}, {1, 0, VK_F1 + 10}, {1, 0, VK_F1 + 11},
};

// A key the input method has taken arrives as PLAT_VK_PROCESSKEY. getVirtualKey gives back the key
// really pressed, which is looked up together with the present state of Ctrl and Shift.
bool IsEatenKey(const OsInputMsg& msg) {
    if ((msg.message != PLAT_WM_KEYDOWN && msg.message != PLAT_WM_SYSKEYDOWN) || msg.wParam != PLAT_VK_PROCESSKEY ||
        !s_imm.fn || !s_imm.fn->getVirtualKey)
        return false;
    uint32_t key = s_imm.fn->getVirtualKey(msg.window);
    bool ctrl = PlatWindowIsKeyDownAsync(PLAT_VK_CONTROL), shift = PlatWindowIsKeyDownAsync(PLAT_VK_SHIFT);
    for (const EatenKey& e : kEaten)
        if (e.ctrl == ctrl && e.shift == shift && e.key == key)
            return true;
    return false;
}

// Acts on the program's own context, and does nothing until that has been created.
void Notify(uint32_t action, uint32_t index, uint32_t value) {
    if (s_imm.fn && s_imm.fn->notifyIme && s_imm.own)
        s_imm.fn->notifyIme(s_imm.own, action, index, value);
}

// The window's own context is kept to give back; the program's own is made once.
void TakeWindowContext(uint32_t window) {
    // Associating 0 detaches the window's context and returns it. That context may itself be 0, so
    // savedValid records that it was taken. A second pass must not overwrite it with what the
    // program has attached since.
    if (s_imm.fn->associateContext && !s_imm.savedValid) {
        s_imm.saved = s_imm.fn->associateContext(window, 0);
        s_imm.savedValid = true;
    }
    if (s_imm.fn->createContext && !s_imm.own)
        s_imm.own = s_imm.fn->createContext();
}

// May be called with nothing loaded, since each step tests its own pointer. The cached
// identification goes too, because it was made with the library and functions dropped here.
void UnloadImm() {
    if (s_imm.imeLib)
        PlatImeFreeLibrary(s_imm.imeLib);
    s_imm.imeLib = nullptr;
    if (s_imm.fn)
        PlatImmUnload();
    s_imm.fn = nullptr;
    s_imm.idCache.valid = false;
}

// A message's payload belongs to its translation: what makes no record frees it.
bool NoRecord(const OsInputMsg* msg) {
    if (msg->payload)
        MemFree((void*)msg->payload);
    return false;
}

// Moves the payload into the record, whose receiver has to free it. Without a payload no record is
// made, and the record is left untouched.
bool PayloadRecord(const OsInputMsg* msg, uint32_t kind, OsInputRecord* record) {
    if (!msg->payload)
        return false;
    *record = OsInputRecord{};
    record->kind = kind;
    record->data = msg->payload;
    return true;
}

bool IsFilteredChar(uint32_t window, uint32_t c);

} // namespace

// ---- shared helpers --------------------------------------------------------------------------

unsigned ImeTextLength(const TArray<char16_t>& text) {
    // The stored text counts its terminator, which is taken off here. An array with no elements
    // reads as length 0 too.
    return text.Count() ? text.Count() - 1 : 0;
}

// Copies up to count characters or the first zero, whichever comes first. Null chars give an empty
// text, which is still one element, the terminator.
void ImeTextAssign(TArray<char16_t>* text, const char16_t* chars, unsigned count) {
    unsigned n = 0;
    while (chars && n < count && chars[n])
        ++n;
    ArraySetCount(text, n + 1);
    if (n)
        MemCopy(text->Data(), chars, n * 2);
    text->Data()[n] = 0;
}

// Replaces the characters from start to end in place, after putting the two ends in order and
// inside the text. Replacing 1..3 of a 4-character text with 3 characters leaves a tail of 2
// elements, the last character and the terminator, and the array grows from 5 to 6.
void ImeTextReplace(TArray<char16_t>* text, int32_t start, int32_t end, const char16_t* chars, unsigned n) {
    if (!text->Count())
        ImeTextAssign(text, nullptr, 0);
    int32_t length = (int32_t)ImeTextLength(*text);
    if (start > end) {
        int32_t t = start;
        start = end;
        end = t;
    }
    start = start < 0 ? 0 : start > length ? length : start;
    end = end < start ? start : end > length ? length : end;
    unsigned tail = (unsigned)(length - end) + 1; // with the terminator
    unsigned newCount = (unsigned)start + n + tail;
    unsigned oldCount = text->Count();
    // Growing comes before the move so that the tail has room. Shrinking waits until after it, or
    // the tail would be cut off before it is moved down.
    if (newCount > oldCount)
        ArraySetCount(text, newCount);
    char16_t* d = text->Data();
    // The old and new places of the tail can overlap, which memmove allows.
    memmove(d + start + n, d + end, tail * 2);
    if (n)
        MemCopy(d + start, chars, n * 2);
    if (newCount < oldCount)
        ArraySetCount(text, newCount);
}

// Packs head, text and runs into one block, so that one MemFree releases the payload. The run
// count and the two sizes in head are ignored and worked out here: 4 text elements and 2 runs take
// 32 + 8 + 24 = 64 bytes.
ImeComposition* ImeBuildComposition(const ImeComposition& head, const char16_t* text, unsigned textCount,
                                    const ImeRun* runs, unsigned runCount) {
    ImeComposition h = head;
    h.runCount = runCount;
    h.textBytes = textCount * 2;
    h.runBytes = runCount * (uint32_t)sizeof(ImeRun);
    uint8_t* p = (uint8_t*)MEM_ALLOC(sizeof(h) + h.textBytes + h.runBytes, MEM_FLAG_ZERO);
    MemCopy(p, &h, sizeof(h));
    if (h.textBytes)
        MemCopy(p + sizeof(h), text, h.textBytes);
    if (h.runBytes)
        MemCopy(p + sizeof(h) + h.textBytes, runs, h.runBytes);
    return (ImeComposition*)p;
}

// Widens each character to a 32-bit slot behind the head: 3 characters take 16 + 12 = 28 bytes.
ImeReading* ImeBuildReading(bool horizontal, const char16_t* chars, unsigned count, int32_t error) {
    ImeReading h = {horizontal ? 1u : 0u, count, error, count * 4};
    uint8_t* p = (uint8_t*)MEM_ALLOC(sizeof(h) + h.bytes, MEM_FLAG_ZERO);
    MemCopy(p, &h, sizeof(h));
    for (unsigned i = 0; i < count; ++i) {
        uint32_t slot = chars[i];
        MemCopy(p + sizeof(h) + i * 4, &slot, 4);
    }
    return (ImeReading*)p;
}

// The payload goes with the queued message, and its translation hands it on or frees it. The
// caller must not use it afterwards.
void ImePost(uint32_t message, uintptr_t wParam, intptr_t lParam, void* payload) {
    OsInputMsg msg = {s_imm.window, message, wParam, lParam, (uintptr_t)payload};
    OsInputPostMessage(&msg);
}

// dst needs room for one element more than is copied, 256 at most. A string that begins with a
// space gives an empty candidate.
unsigned ImeCopyCandidateText(char16_t* dst, const char16_t* src, unsigned srcChars) {
    unsigned n = 0;
    while (n < srcChars && n < MAX_STRING && src[n] > 0x20)
        ++n;
    if (n)
        MemCopy(dst, src, n * 2);
    dst[n] = 0;
    return n;
}

// Checks the header and the offset table, picks the first and last candidate of the page by the
// rules, then copies the strings one after another into out. It uses nothing but its arguments, so
// it can read any list given as bytes. out is cleared first, so a false return leaves an empty
// page.
bool ImeParseCandidates(const void* bytes, uint32_t size, const ImeCandidateRules& rules, ImeCandidates* out) {
    MemZero(out, sizeof(*out));
    const uint8_t* b = (const uint8_t*)bytes;
    if (!b || size < 24)
        return false;
    // Copied byte by byte because the list need not be aligned. The caller has to keep all four
    // bytes inside the list.
    auto word = [&](uint32_t at) {
        uint32_t w;
        MemCopy(&w, b + at, 4);
        return w;
    };
    uint32_t count = word(8), selection = word(12), pageStart = word(16), pageSize = word(20);
    // Divided and not multiplied, so a huge count cannot overflow: 40 bytes have room for 4
    // offsets. Passing this test also keeps every offset read below inside the list.
    if (count > (size - 24) / 4)
        return false; // the offsets do not fit in the list
    // A candidate: its characters up to the terminator or the end of the list.
    auto candidate = [&](uint32_t i, const char16_t** s) -> unsigned {
        uint32_t off = word(24 + 4 * i);
        // The first comparison keeps the subtraction from wrapping; the second demands room for
        // one character.
        if (off >= size || (size - off) < 2) {
            *s = nullptr;
            return 0;
        }
        unsigned max = (size - off) / 2, n = 0;
        *s = (const char16_t*)(b + off);
        char16_t c;
        while (n < max && (MemCopy(&c, b + off + n * 2, 2), c))
            ++n;
        return n;
    };
    if (pageSize == 0 || pageSize > IME_PAGE_MAX)
        pageSize = IME_PAGE_MAX; // 0 would divide by zero: it reads as the largest page
    uint32_t first = pageStart, end;
    // Cuts pages so that the lengths on one add up to 9 at most, unless a single candidate is
    // longer. Lengths 3, 4, 3, 5 reach 10 at index 2, so the cut lies before it: selection 1 shows
    // candidates 0 and 1, while selection 2 or 3 shows 2 and 3.
    if (rules.cutByLength) {
        uint32_t sum = 0;
        first = 0;
        end = count;
        for (uint32_t i = 0; i < count; ++i) {
            const char16_t* s;
            uint32_t len = candidate(i, &s);
            sum += len;
            if (sum > 9) {
                if (selection < i) {
                    end = i;
                    break;
                }
                first = i;
                sum = len;
            }
        }
        // Empty strings add nothing to the sum, so the number of candidates is limited as well.
        if (end - first > IME_PAGE_MAX)
            end = first + IME_PAGE_MAX;
    } else {
        // For Japanese the page is worked out from the selection: selection 13 with pages of 9
        // starts at 13 - 4 = 9.
        if (rules.language == IME_LANG_JPN && selection != pageStart)
            first = selection - selection % pageSize;
        if (first > count)
            first = count;
        // first is at most count here, so the difference cannot wrap as first + pageSize could for
        // a large first.
        end = count - first > pageSize ? first + pageSize : count;
    }
    out->vertical = rules.vertical;
    out->count = count;
    out->readingLayout = rules.readingLayout;
    // A selection that is shown counts from the start of the whole list, not of the page;
    // subtracting pageStart gives the place on the page.
    bool hide = rules.language == IME_LANG_KOR ||
                ((rules.language == IME_LANG_CHT || rules.language == IME_LANG_CHS) && !rules.chineseKnown);
    out->selection = hide ? -1 : (int32_t)selection;
    out->pageStart = first;
    out->pageCount = end - first;
    unsigned at = 0;
    for (uint32_t i = first; i < end; ++i) {
        const char16_t* s;
        unsigned n = candidate(i, &s);
        char16_t tmp[MAX_STRING + 1];
        // The strings may lie at odd offsets, so they are copied into an aligned buffer before
        // use. A candidate whose offset cannot be used becomes an empty string and keeps its
        // place, so those after it are not renumbered.
        if (s) {
            unsigned m = n < MAX_STRING ? n : MAX_STRING;
            for (unsigned k = 0; k < m; ++k)
                MemCopy(&tmp[k], (const uint8_t*)s + k * 2, 2);
            n = m;
        } else {
            n = 0;
        }
        // Room for a string of full length is demanded before each copy. Ten candidates of 256
        // elements need 2560, which is exactly the array's size.
        if (at + MAX_STRING + 1 > IME_CANDIDATE_CHARS)
            break;
        at += ImeCopyCandidateText(out->strings + at, tmp, n) + 1;
        ++out->copied;
    }
    out->bytes = at * 2;
    return true;
}

// chineseKnown is false here, so Chinese lists read this way report no selection.
bool ImeReadCandidateBytes(const void* bytes, uint32_t size, uint32_t language, bool cutByLength, ImeCandidates* out) {
    ImeCandidateRules rules = {language, false, cutByLength, s_imm.vertical, s_imm.readingLayout};
    return ImeParseCandidates(bytes, size, rules, out);
}

// ---- language --------------------------------------------------------------------------------

uint32_t ImeLangFromLayout(uint32_t languageId) {
    // The low 10 bits hold the primary language and the bits above them the sublanguage: 0x0804
    // splits into 0x04 and 2.
    uint32_t primary = languageId & 0x3FF, sub = (languageId >> 10) & 0x3F;
    switch (primary) {
        case 0x04:
            return sub == 1 ? IME_LANG_CHT : sub == 2 ? IME_LANG_CHS : IME_LANG_NONE;
        case 0x11:
            return IME_LANG_JPN;
        case 0x12:
            return IME_LANG_KOR;
        default:
            return IME_LANG_NONE;
    }
}

uint32_t ImeGetCurrentLanguage() {
    return s_imeCurLang;
}
bool ImeIsTsfMode() {
    return s_imm.tsfMode;
}

uint32_t ImeGetChtIndicator() {
    ASSERTMSG(s_imeCurLang == IME_LANG_CHT, "s_imeCurLang == IME_LANG_CHT");
    uint32_t n = LayoutType(s_imm.layout);
    if (n >= 1 && n <= 9)
        return n;
    // Types 31 and 32 become 10 and 11, which continues the direct range of 1 to 9.
    if (n == 31 || n == 32)
        return n - 21;
    return 0;
}

uint32_t ImeGetChsIndicator() {
    ASSERTMSG(s_imeCurLang == IME_LANG_CHS, "s_imeCurLang == IME_LANG_CHS");
    ImeId id;
    // The result can be ignored because the type is filled either way. Types 4 and 16 end in the
    // same indicator.
    GetImeId(&id);
    switch (id.type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            return id.type;
        case 14:
            return 6;
        case 16:
            return 4;
        case 33:
            return 7;
        case 34:
            return 8;
        default:
            return 0;
    }
}

bool ImeIsReadingHorizontal(uint32_t id) {
    // Three layouts are horizontal without a look at the id, and so is an id of 0, which means
    // that no version was identified.
    if (s_imm.layout == 0xE0040804 || s_imm.layout == 0xE0090404 || s_imm.layout == 0xE00E0804 || id == 0)
        return true;
    if ((id & 0xFFFF) != 0x0404)
        return false;
    uint32_t version = id >> 16; // major.minor
    // The version decides which registry key holds the keyboard mapping: below 0x0501 the first,
    // 0x0501 and 0x0502 the second. Later versions are answered without the registry.
    bool old = version < 0x0501;
    if (!old && version > 0x0502)
        return false;
    HKEY key = OsRegOpenKey(OS_HKEY_CURRENT_USER,
                            old ? u"software\\microsoft\\windows\\currentversion\\TINTLGNT"
                                : u"software\\microsoft\\windows\\currentversion\\MSTCIPH",
                            OS_KEY_READ);
    if (!key)
        return false;
    uint32_t mapping = 0;
    bool got = OsRegReadDword(key, u"keyboard mapping", &mapping) != 0;
    OsRegCloseKey(key);
    uint32_t low = mapping & 0xFF;
    // Only the low byte of the mapping counts, and 0x24 is accepted for the later two versions
    // alone. A value that cannot be read gives false.
    return got && (low == 0x22 || low == 0x23 || (!old && low == 0x24));
}

namespace {

bool IsFilteredChar(uint32_t window, uint32_t c) {
    ASSERT(s_imeCurLang == IME_LANG_CHS);
    // Recognised input methods, and layouts with none of the top three bits set, are not filtered.
    if (!(s_imm.layout & 0xE0000000) || ImeGetImeId())
        return false;
    ImeId id;
    GetImeId(&id);
    if (id.type == 33 || id.type == 34 || PlatWindowIsKeyDownAsync(PLAT_VK_SHIFT))
        return false;
    if (id.type == 4 || id.type == 5) {
        // Virtual keys of the numeric pad lie 0x40 above these characters and 0x30 above the
        // digits: '*' is 0x2A and its pad key 0x6A. A character whose pad key is down is thus
        // known to come from the pad and is not filtered.
        bool pad = c == '*' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/';
        if (pad && PlatWindowIsKeyDownAsync(c + 0x40))
            return false;
        if (id.type == 5 && c >= '0' && c <= '9' && PlatWindowIsKeyDownAsync(c + 0x30))
            return false;
        if (id.type == 4 && PlatWindowIsKeyToggled(PLAT_VK_CAPITAL))
            return true;
    }
    (void)window;
    HIMC context = WindowContext();
    bool filtered = false;
    if (context && s_imm.fn->getOpenStatus && s_imm.fn->getOpenStatus(context)) {
        uint32_t conversion = 0, sentence = 0;
        filtered = s_imm.fn->getConversionStatus && s_imm.fn->getConversionStatus(context, &conversion, &sentence) &&
                   conversion != 0x500;
    }
    ReleaseWindowContext(context);
    return filtered;
}

} // namespace

// ---- lifecycle -----------------------------------------------------------------------------------

bool ImeLoadImm() {
    // Repeated calls return here, so the toolbar is hidden once for each load and barStatus keeps
    // the answer from that time.
    if (s_imm.fn)
        return true;
    s_imm.fn = PlatImmLoad();
    if (!s_imm.fn)
        return false;
    if (!s_imm.tsfAvailable) {
        if (s_imm.fn->disableTextFrameService)
            s_imm.fn->disableTextFrameService(0xFFFFFFFF);
        if (s_imm.fn->hideToolbarWnd && s_imm.fn->restoreToolbarWnd) {
            // Hiding also returns the earlier status. When its bit 0 is clear the bar is put back
            // at once and barHidden stays false, so the focus handlers and ImeShutdown leave the
            // bar alone.
            s_imm.barStatus = s_imm.fn->hideToolbarWnd();
            s_imm.barHidden = (s_imm.barStatus & 1) != 0;
            if (!s_imm.barHidden)
                s_imm.fn->restoreToolbarWnd(s_imm.barStatus);
        }
    }
    return true;
}

ImeState* ImeInit() {
    if (s_imm.state)
        return s_imm.state;
    s_imm.tsfAvailable = CtfStart();
    uint32_t layout = PlatImeGetKeyboardLayout();
    s_imm.tsfMode = s_imm.tsfAvailable && layout < 0x20000000;
    // With the framework in charge IMM32 stays unloaded; ImeTranslateMessage loads it when a
    // layout change calls for it.
    if (!s_imm.tsfMode) {
        ImeLoadImm();
        LoadReadingFunctions(layout);
    }
    s_imm.state = new ImeState();
    // Gives the text its terminator from the start, so that a composition record can be made
    // before ImeSetText is called.
    ImeTextAssign(&s_imm.state->text, nullptr, 0);
    return s_imm.state;
}

void ImeAttachWindow(uint32_t window) {
    // WindowContext and ImePost use this window, so it has to be set before messages are handled.
    s_imm.window = window;
    if (s_imm.tsfAvailable)
        CtfAttachWindow(window);
    if (s_imm.tsfMode || !s_imm.fn)
        return;
    TakeWindowContext(window);
}

void ImeShutdown(uint32_t window) {
    // The window gets its old context back before the program's own is destroyed. The function
    // table is needed up to the restoring of the toolbar, so it is unloaded after that, and the
    // state is cleared last.
    if (s_imm.fn && s_imm.savedValid && s_imm.fn->associateContext)
        s_imm.fn->associateContext(window, s_imm.saved);
    s_imm.savedValid = false;
    if (s_imm.tsfAvailable)
        CtfShutdown();
    s_imm.tsfAvailable = false;
    s_imm.tsfMode = false;
    if (s_imm.fn && s_imm.own && s_imm.fn->destroyContext)
        s_imm.fn->destroyContext(s_imm.own);
    s_imm.own = 0;
    delete s_imm.state;
    s_imm.state = nullptr;
    if (s_imm.barHidden && s_imm.fn && s_imm.fn->restoreToolbarWnd)
        s_imm.fn->restoreToolbarWnd(s_imm.barStatus);
    s_imm.barHidden = false;
    UnloadImm();
    s_imm = Imm{};
    s_imeCurLang = IME_LANG_NONE;
}

void ImeEnable(uint32_t window) {
    // Remembered in both modes, because ImeTranslateMessage applies it to the other back end after
    // a layout change.
    s_imm.enabled = true;
    if (s_imm.tsfMode)
        CtfEnable();
    else if (s_imm.fn && s_imm.fn->associateContext)
        s_imm.fn->associateContext(window, s_imm.own);
}

// In IMM32 mode the window is left with no context, while the program's own stays alive for the
// next ImeEnable.
void ImeDisable(uint32_t window) {
    s_imm.enabled = false;
    if (s_imm.tsfMode)
        CtfDisable();
    else if (s_imm.fn && s_imm.fn->associateContext)
        s_imm.fn->associateContext(window, 0);
}

void ImeSetOwnUi(bool drawnByProgram) {
    if (s_imm.tsfMode)
        CtfSetOwnUi(drawnByProgram);
}

void ImeCandidateClose(uint32_t, uint32_t list) {
    if (!s_imm.tsfMode)
        Notify(PLAT_NI_CLOSECANDIDATE, list, 0);
    else
        CtfCandidateAbort();
}

void ImeCandidateSelect(uint32_t, uint32_t list, uint32_t candidate) {
    if (s_imm.tsfMode)
        CtfCandidateSelect(candidate);
    else
        Notify(PLAT_NI_SELECTCANDIDATESTR, list, candidate);
}

void ImeCandidateSelectPage(uint32_t, uint32_t list, uint32_t candidate) {
    // Has no effect while the framework serves the layout.
    if (s_imm.tsfMode)
        return;
    Notify(PLAT_NI_SELECTCANDIDATESTR, list, candidate);
    Notify(PLAT_NI_SETCANDIDATE_PAGESTART, list, candidate);
}

// Presses a key in the focused window instead of notifying a context, so it takes the same way in
// both modes.
void ImeCandidatePageDown() {
    PlatWindowInjectKey(PlatWindowGetFocus(), 0x51, true, true, false); // VK_NEXT
}

void ImeCandidatePageUp() {
    PlatWindowInjectKey(PlatWindowGetFocus(), 0x49, true, true, false); // VK_PRIOR
}

// IMM32 tells cancelling, which drops the composition, from completing, which turns it into a
// result string. In framework mode both end in the same call.
void ImeCompositionCancel(uint32_t) {
    if (s_imm.tsfMode)
        CtfCompositionEnd();
    else
        Notify(PLAT_NI_COMPOSITIONSTR, PLAT_CPS_CANCEL, 0);
}

void ImeCompositionComplete(uint32_t) {
    if (s_imm.tsfMode)
        CtfCompositionEnd();
    else
        Notify(PLAT_NI_COMPOSITIONSTR, PLAT_CPS_COMPLETE, 0);
}

// ---- messages --------------------------------------------------------------------------------------

bool ImeFilterMessage(OsInputMsg* msg) {
    // This step updates the state and may put a payload into the message; ImeTranslateMessage
    // makes the record from them. In framework mode nothing is touched here.
    if (s_imm.tsfMode || !s_imm.state)
        return false;
    switch (msg->message) {
        case PLAT_WM_CHAR:
            if (s_imeCurLang == IME_LANG_CHS && IsFilteredChar(msg->window, (uint32_t)(msg->wParam & 0xFFFF)))
                ImePost(IME_MSG_CHAR, msg->wParam, msg->lParam, nullptr);
            return false;
        case PLAT_WM_IME_COMPOSITION:
            // Changes only the mirrored state. ImeTranslateMessage builds the record for the same
            // message from it.
            UpdateComposition(msg->lParam);
            return true;
        case PLAT_WM_INPUTLANGCHANGE:
        case PLAT_WM_IME_STARTCOMPOSITION:
        case PLAT_WM_IME_ENDCOMPOSITION:
            return true;
        case PLAT_WM_IME_SETCONTEXT:
            return false; // the game window is no pop-up
        case PLAT_WM_IME_NOTIFY:
            switch (msg->wParam) {
                case PLAT_IMN_CLOSESTATUSWINDOW:
                case PLAT_IMN_OPENSTATUSWINDOW:
                case PLAT_IMN_SETCONVERSIONMODE:
                case PLAT_IMN_SETOPENSTATUS:
                    return false;
                case PLAT_IMN_CHANGECANDIDATE:
                case PLAT_IMN_OPENCANDIDATE:
                    // lParam is a bit mask of candidate lists; 1 stands for list 0, the one
                    // ReadCandidates asks for.
                    if (msg->lParam != 1)
                        return false;
                    // While this is set, private notifications leave the reading string unread.
                    s_imm.candOpen = true;
                    return ReadCandidates(msg);
                case PLAT_IMN_CLOSECANDIDATE: {
                    if (msg->lParam != 1)
                        return false;
                    s_imm.candOpen = false;
                    if (s_imeCurLang != IME_LANG_CHS)
                        return true;
                    ImeId id;
                    GetImeId(&id);
                    return id.type != 16;
                }
                case PLAT_IMN_PRIVATE: {
                    ImeId id;
                    if (!GetImeId(&id))
                        return false;
                    // The result is not needed: when no reading is stored and the payload is 0,
                    // ImeTranslateMessage makes no record.
                    if (!s_imm.candOpen)
                        ReadReading(msg);
                    static const uint32_t kA[] = {0x04010804, 0x04020404, 0x04020804, 0x04030404, 0x04040404};
                    static const uint32_t kB[] = {0x05000404, 0x05010404, 0x05020404,
                                                  0x05030804, 0x06000404, 0x06000804};
                    // The answer depends on the identified version together with lParam. A pair
                    // found in neither table gives false, even when a reading has been stored in
                    // the message.
                    for (uint32_t k : kA)
                        if (id.id == k && (msg->lParam == 1 || msg->lParam == 2))
                            return true;
                    for (uint32_t k : kB)
                        if (id.id == k && (msg->lParam == 16 || msg->lParam == 17 || msg->lParam == 26 ||
                                           msg->lParam == 27 || msg->lParam == 28))
                            return true;
                    return false;
                }
                default:
                    return true;
            }
        default:
            return false;
    }
}

bool ImeTranslateMessage(const OsInputMsg* msg, OsInputRecord* record) {
    ASSERTMSG(record, "osMsg");
    if (!record)
        return NoRecord(msg);
    // Handled ahead of the tsfMode test below, because a layout change is what switches between
    // the two back ends.
    if (s_imm.tsfAvailable && msg->message == PLAT_WM_INPUTLANGCHANGE) {
        uint32_t layout = (uint32_t)msg->lParam;
        if (layout < 0xE0000000) {
            s_imm.tsfMode = true;
            if (s_imm.fn) {
                // The window must have its saved context back before the program's own is
                // destroyed and IMM32 unloaded. Clearing savedValid lets TakeWindowContext take
                // the window's context anew on the way back.
                if (s_imm.savedValid && s_imm.fn->associateContext)
                    s_imm.fn->associateContext(s_imm.window, s_imm.saved);
                s_imm.savedValid = false;
                if (s_imm.own && s_imm.fn->destroyContext)
                    s_imm.fn->destroyContext(s_imm.own);
                s_imm.own = 0;
            }
            UnloadImm();
            // The framework is told the remembered setting, which ImeEnable and ImeDisable may
            // have given to IMM32 alone.
            if (s_imm.enabled)
                CtfEnable();
            else
                CtfDisable();
            return NoRecord(msg);
        }
        s_imm.tsfMode = false;
        ImeLoadImm();
        if (s_imm.fn) {
            // The contexts were given up when the framework took over, so they are taken again
            // before the remembered setting is applied.
            TakeWindowContext(s_imm.window);
            if (s_imm.fn->associateContext)
                s_imm.fn->associateContext(s_imm.window, s_imm.enabled ? s_imm.own : 0);
        }
    }
    if (s_imm.tsfMode || !s_imm.state)
        return NoRecord(msg);
    switch (msg->message) {
        case PLAT_WM_INPUTLANGCHANGE: {
            uint32_t layout = (uint32_t)msg->lParam;
            // Comes before UpdateLanguage, whose identification of the input method depends on the
            // exports of the new library.
            LoadReadingFunctions(layout);
            if (s_imm.imeLib && s_imm.imeLib->showReadingWindow) {
                HIMC context = WindowContext();
                if (context)
                    s_imm.imeLib->showReadingWindow(context, false);
                ReleaseWindowContext(context);
            }
            if (!s_imm.fn)
                return NoRecord(msg);
            return UpdateLanguage(record, layout);
        }
        case PLAT_WM_IME_ENDCOMPOSITION: {
            ImeState* st = s_imm.state;
            // The text stays in the edit box and the range collapses to its end. Falling through
            // then reports it with composing at 0 and no runs.
            st->compStart = st->compEnd;
            st->cursor = 0;
            st->composing = 0;
            st->korean = 0;
            st->runCount = 0;
        }
            [[fallthrough]];
        case PLAT_WM_IME_COMPOSITION:
            *record = OsInputRecord{};
            record->kind = OS_INPUT_IME_COMPOSITION;
            record->data = (uintptr_t)ImeMakeCompositionRecord();
            return true;
        case PLAT_WM_IME_SETCONTEXT:
            // wParam is 0 when the window is being deactivated; only activation reports language
            // and open state.
            if (!msg->wParam || !s_imm.fn)
                return NoRecord(msg);
            return UpdateLanguage(record, PlatImeGetKeyboardLayout());
        case PLAT_WM_IME_NOTIFY:
            switch (msg->wParam) {
                case PLAT_IMN_CHANGECANDIDATE:
                    // ReadCandidates left the page in the payload. If it could not read one, the
                    // payload is 0 and no record results.
                    return PayloadRecord(msg, OS_INPUT_IME_CAND_CHANGE, record);
                case PLAT_IMN_OPENCANDIDATE:
                    return PayloadRecord(msg, OS_INPUT_IME_CAND_OPEN, record);
                case PLAT_IMN_CLOSECANDIDATE:
                    *record = OsInputRecord{};
                    record->kind = OS_INPUT_IME_CAND_CLOSE;
                    return true;
                case PLAT_IMN_SETCONVERSIONMODE:
                case PLAT_IMN_SETOPENSTATUS: {
                    if (!s_imm.fn)
                        return NoRecord(msg);
                    HIMC context = WindowContext();
                    // A context of 0 needs no test here: ReadOpen takes it as closed, and the
                    // release ignores it.
                    bool open = ReadOpen(context);
                    ReleaseWindowContext(context);
                    StateRecord(open, record);
                    return true;
                }
                case PLAT_IMN_PRIVATE:
                    return PayloadRecord(msg, OS_INPUT_IME_READING, record);
                default:
                    return NoRecord(msg);
            }
        case IME_MSG_READING:
            return PayloadRecord(msg, OS_INPUT_IME_READING, record);
        default:
            return NoRecord(msg);
    }
}

bool ImeTranslatePosted(const OsInputMsg* msg, OsInputRecord* record) {
    ASSERTMSG(record, "osMsg");
    if (!record)
        return NoRecord(msg);
    *record = OsInputRecord{};
    switch (msg->message) {
        case IME_MSG_RECORD:
            if (!msg->payload)
                return false;
            // The payload is itself a whole record. It is copied out and its block freed, while
            // whatever its data word points to passes on to the receiver.
            MemCopy(record, (const void*)msg->payload, sizeof(*record));
            MemFree((void*)msg->payload);
            return true;
        case IME_MSG_COMPOSITION:
            return PayloadRecord(msg, OS_INPUT_IME_COMPOSITION, record);
        case IME_MSG_CAND_OPEN:
            return PayloadRecord(msg, OS_INPUT_IME_CAND_OPEN, record);
        case IME_MSG_CAND_CHANGE:
            return PayloadRecord(msg, OS_INPUT_IME_CAND_CHANGE, record);
        case IME_MSG_READING_OPEN:
            return PayloadRecord(msg, OS_INPUT_IME_READING, record);
        case IME_MSG_CAND_CLOSE:
            // A close record carries no data, so a payload that came along is freed; the false
            // returned by the call is not used.
            NoRecord(msg);
            record->kind = OS_INPUT_IME_CAND_CLOSE;
            return true;
        case IME_MSG_READING_CLOSE:
            NoRecord(msg);
            record->kind = OS_INPUT_IME_READING_CLOSE;
            return true;
        default:
            return NoRecord(msg);
    }
}

// A message is handed back whether or not its key was eaten, so the caller has to look at both
// results.
bool ImeGetMessage(OsInputMsg* msg, bool* eaten) {
    *eaten = false;
    if (s_imm.tsfMode)
        return CtfGetMessage(msg, eaten);
    PlatMsg m;
    if (!PlatWindowGetMessage(&m))
        return false;
    *msg = OsInputMsg{m.window, m.message, m.wParam, m.lParam, 0};
    *eaten = IsEatenKey(*msg);
    return true;
}

bool ImePeekMessage(OsInputMsg* msg) {
    if (s_imm.tsfMode)
        return CtfPeekMessage(msg);
    PlatMsg m;
    if (!PlatWindowPeekMessage(&m))
        return false;
    *msg = OsInputMsg{m.window, m.message, m.wParam, m.lParam, 0};
    return true;
}

// A toolbar hidden at load is hidden again whenever the window gets the focus and restored by
// ImeOnKillFocus. barHidden stays set through both, so the pair can repeat.
void ImeOnSetFocus(uint32_t) {
    if (s_imm.tsfMode)
        CtfSetFocus();
    else if (s_imm.barHidden && s_imm.fn && s_imm.fn->hideToolbarWnd)
        s_imm.fn->hideToolbarWnd();
}

void ImeOnKillFocus() {
    if (!s_imm.tsfMode && s_imm.barHidden && s_imm.fn && s_imm.fn->restoreToolbarWnd)
        s_imm.fn->restoreToolbarWnd(s_imm.barStatus);
}

// In IMM32 mode this copy is the text that the next composition message edits.
void ImeSetText(const char16_t* text, unsigned count) {
    if (s_imm.tsfMode)
        CtfSetText(text, count);
    else if (s_imm.state)
        ImeTextAssign(&s_imm.state->text, text, count);
}

int ImeSetSelection(int32_t cursor, int32_t start, int32_t end) {
    if (s_imm.tsfMode)
        return CtfSetSelection(cursor, start, end);
    if (s_imm.state) {
        // Stored as given. SelectionStart and ImeTextReplace bring the range inside the text when
        // they use it.
        s_imm.state->cursor = cursor;
        s_imm.state->compStart = start;
        s_imm.state->compEnd = end;
    }
    return end;
}

int ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return s_imm.tsfMode ? CtfSetTextRect(left, top, right, bottom) : 0;
}

ImeComposition* ImeMakeCompositionRecord() {
    ImeState* st = s_imm.state;
    if (!st)
        return nullptr;
    // The last three zeros are filled in by ImeBuildComposition.
    ImeComposition head = {
        (uint32_t)st->compStart, (uint32_t)st->compEnd, (uint32_t)st->cursor, st->composing, st->korean, 0, 0, 0};
    // Count includes the terminator, so the text in the payload ends with one.
    return ImeBuildComposition(head, st->text.Data(), st->text.Count(), st->runs, st->runCount);
}

// ---- start-up ------------------------------------------------------------------------------------

namespace {

void PageDownHook() {
    ImeCandidatePageDown();
}
void PageUpHook() {
    ImeCandidatePageUp();
}

// Filled by position, so the order has to follow the fields of OsInputImeHooks. The table lives as
// long as the program, since ImeStartup passes on its address.
const OsInputImeHooks kHooks = {
    ImeFilterMessage, ImeTranslateMessage, ImeTranslatePosted, ImeOnSetFocus, ImeOnKillFocus, ImePeekMessage,
    ImeGetMessage,    PageDownHook,        PageUpHook,         ImeSetText,    ImeSetTextRect, ImeSetSelection,
};

} // namespace

void ImeStartup() {
    OsInputSetImeHooks(&kHooks);
}

void ImeExit() {
    // One of the three is enough reason to shut down, as either back end can be running without
    // the other. The hooks are withdrawn last.
    if (s_imm.state || s_imm.fn || s_imm.tsfAvailable)
        ImeShutdown(s_imm.window);
    OsInputSetImeHooks(nullptr);
}
