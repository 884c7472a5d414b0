// PlatImm: the fake IMM32 back end (see PlatImm.h). The contents stay as scripted
// until changed, as a real input context holds them between messages.
#include "Platform/Ime/PlatImm.h"

#include "Platform/Window/PlatWindow.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Holds a scripted input method in one global Fake and serves it through a table of function
// pointers. The PlatImmSet and PlatImeSet functions write into s_fake, and the table's functions
// read it back when the program asks, so a script sets the contents before it sends the message
// that makes the program look. Composition, candidates and status are shared by all contexts; a
// context id decides whether a query is answered, not what it returns. PlatImmLoad hands out the
// table, PlatImmReset restores the defaults, and notifications pile up in s_fake until then.
struct ImeFile {
    std::string name;
    uint32_t major, minor;
    bool readingExport;
};

// The member defaults are the state after PlatImmReset, so anything a reset must forget belongs in
// here.
struct Fake {
    bool available = true;
    bool loaded = false;
    bool toolbar = false;
    uint32_t hideStatus = 0;
    uint32_t hidden = 0;
    uint32_t layout = 0x04090409;
    bool open = false;
    uint32_t conversion = 0;
    std::u16string result, comp;
    int32_t cursor = 0;
    std::vector<uint8_t> attributes;
    std::vector<uint32_t> clauses;
    std::vector<uint8_t> candidates;
    std::map<uint32_t, ImeFile> files;
    std::u16string reading;
    int32_t readingError = -1;
    bool readingVertical = false;
    uint32_t virtualKey = 0;
    // Starts at 1 because 0 means no context.
    HIMC nextContext = 1;
    std::set<HIMC> contexts;
    // Can differ from the own map once the program associates another context, and can hold 0.
    std::map<uint32_t, HIMC> associated; // window -> context
    std::map<uint32_t, HIMC> own;        // window -> the window's own context
    std::vector<PlatImmNotify> notifies;
};
Fake s_fake;

// Makes the window's own context on first request and associates it. Later calls return early and
// leave the association alone, so a context set by AssociateContext survives them.
HIMC OwnContext(uint32_t window) {
    auto it = s_fake.own.find(window);
    if (it != s_fake.own.end())
        return it->second;
    HIMC c = s_fake.nextContext++;
    s_fake.contexts.insert(c);
    s_fake.own[window] = c;
    s_fake.associated[window] = c;
    return c;
}

HIMC GetContext(uint32_t window) {
    if (!PlatWindowIsWindow(window))
        return 0;
    // Called for its side effect: without it the lookup below would insert 0 for a window seen for
    // the first time.
    OwnContext(window);
    return s_fake.associated[window];
}
bool ReleaseContext(uint32_t, HIMC) {
    return true;
}
HIMC AssociateContext(uint32_t window, HIMC context) {
    // Must run before the store, since the first GetContext for a window writes its own context
    // into the association. If CreateContext gave 1 and a new window is then associated with it,
    // own context 2 is made and returned as the previous one, and 1 is stored.
    HIMC was = GetContext(window);
    s_fake.associated[window] = context;
    return was;
}
HIMC CreateContext() {
    HIMC c = s_fake.nextContext++;
    s_fake.contexts.insert(c);
    return c;
}
bool DestroyContext(HIMC context) {
    // Drops the id from the live set but not from the window maps; a second call for the same id
    // returns false.
    return s_fake.contexts.erase(context) != 0;
}
bool Alive(HIMC context) {
    return context && s_fake.contexts.count(context);
}
bool GetConversionStatus(HIMC context, uint32_t* conversion, uint32_t* sentence) {
    if (!Alive(context))
        return false;
    if (conversion)
        *conversion = s_fake.conversion;
    if (sentence)
        *sentence = 0;
    return true;
}
bool GetOpenStatus(HIMC context) {
    return Alive(context) && s_fake.open;
}
// Size query and copy in one, counted in bytes. With 10 bytes held, a request of 0 returns 10 and
// leaves the buffer alone, and a request of 6 copies 6 and returns 6. No terminator is added.
int32_t CopyOut(const void* src, uint32_t size, void* buffer, uint32_t bytes) {
    if (!bytes)
        return (int32_t)size;
    uint32_t n = size < bytes ? size : bytes;
    // An empty vector's data() may be null, so memcpy is skipped.
    if (n)
        memcpy(buffer, src, n);
    return (int32_t)n;
}
int32_t GetCompositionString(HIMC context, uint32_t index, void* buffer, uint32_t bytes) {
    if (!Alive(context))
        return -1;
    switch (index) {
        case PLAT_GCS_RESULTSTR:
            return CopyOut(s_fake.result.data(), (uint32_t)s_fake.result.size() * 2, buffer, bytes);
        case PLAT_GCS_COMPSTR:
            return CopyOut(s_fake.comp.data(), (uint32_t)s_fake.comp.size() * 2, buffer, bytes);
        // The cursor is the return value itself; buffer and bytes are not used.
        case PLAT_GCS_CURSORPOS:
            return s_fake.cursor;
        case PLAT_GCS_COMPATTR:
            return CopyOut(s_fake.attributes.data(), (uint32_t)s_fake.attributes.size(), buffer, bytes);
        case PLAT_GCS_COMPCLAUSE:
            return CopyOut(s_fake.clauses.data(), (uint32_t)s_fake.clauses.size() * 4, buffer, bytes);
        default:
            return -1;
    }
}
uint32_t GetCandidateList(HIMC context, uint32_t index, void* buffer, uint32_t bytes) {
    if (!Alive(context) || index != 0 || s_fake.candidates.empty())
        return 0;
    return (uint32_t)CopyOut(s_fake.candidates.data(), (uint32_t)s_fake.candidates.size(), buffer, bytes);
}
uint32_t GetImeFileName(uint32_t layout, char* buffer, uint32_t bytes) {
    auto it = s_fake.files.find(layout);
    if (it == s_fake.files.end() || !bytes)
        return 0;
    uint32_t n = (uint32_t)it->second.name.size();
    // Keeps room for the terminator: an 8-character name in an 8-byte buffer is cut to 7. The
    // returned length leaves the terminator out.
    if (n >= bytes)
        n = bytes - 1;
    memcpy(buffer, it->second.name.data(), n);
    buffer[n] = 0;
    return n;
}
uint32_t GetVirtualKey(uint32_t) {
    return s_fake.virtualKey;
}
bool NotifyIme(HIMC context, uint32_t action, uint32_t index, uint32_t value) {
    // Recorded before the context is checked, so a notification to a dead context still shows up
    // although the call returns false.
    s_fake.notifies.push_back({context, action, index, value});
    return Alive(context);
}
bool DisableTextFrameService(uint32_t) {
    return true;
}
uint32_t HideToolbarWnd() {
    s_fake.hidden = 1;
    return s_fake.hideStatus;
}
void RestoreToolbarWnd(uint32_t) {
    s_fake.hidden = 0;
}

// Filled by position, so the order must match the members of PlatImmFunctions.
const PlatImmFunctions kTable = {
    GetContext,          ReleaseContext, AssociateContext,        CreateContext,    DestroyContext,
    GetConversionStatus, GetOpenStatus,  GetCompositionString,    GetCandidateList, GetImeFileName,
    GetVirtualKey,       NotifyIme,      DisableTextFrameService, HideToolbarWnd,   RestoreToolbarWnd,
};
PlatImmFunctions s_table;

// The optional outputs are filled even when only the length is asked for. A reading of 5
// characters with room for 3 copies 3 and returns 3, without a terminator.
uint32_t GetReadingString(HIMC, uint32_t bufferChars, char16_t* buffer, int32_t* errorIndex, bool* vertical,
                          uint32_t* maxChars) {
    uint32_t n = (uint32_t)s_fake.reading.size();
    if (maxChars)
        *maxChars = 64;
    if (errorIndex)
        *errorIndex = s_fake.readingError;
    if (vertical)
        *vertical = s_fake.readingVertical;
    if (!bufferChars || !buffer)
        return n;
    if (n > bufferChars)
        n = bufferChars;
    memcpy(buffer, s_fake.reading.data(), n * 2);
    return n;
}
bool ShowReadingWindow(HIMC, bool) {
    return true;
}
const PlatImeLibrary kWithReading = {GetReadingString, ShowReadingWindow};
const PlatImeLibrary kWithout = {nullptr, nullptr};

// Searches in ascending layout order, so the lowest layout wins when two share a file name. The
// result points into s_fake.files and dies with its entry.
const ImeFile* FileByName(const char* fileName) {
    for (auto& [layout, file] : s_fake.files)
        if (fileName && file.name == fileName)
            return &file;
    return nullptr;
}

} // namespace

const PlatImmFunctions* PlatImmLoad() {
    if (!s_fake.available)
        return nullptr;
    s_fake.loaded = true;
    // Copied afresh on each load, so a toolbar change takes effect at the next load. The same
    // static table is returned again, so pointers from earlier loads see the change too.
    s_table = kTable;
    if (!s_fake.toolbar) {
        s_table.hideToolbarWnd = nullptr;
        s_table.restoreToolbarWnd = nullptr;
    }
    return &s_table;
}
void PlatImmUnload() {
    s_fake.loaded = false;
}
bool PlatImmIsLoaded() {
    return s_fake.loaded;
}

const PlatImeLibrary* PlatImeLoadLibrary(const char* fileName) {
    const ImeFile* file = FileByName(fileName);
    if (!file)
        return nullptr;
    return file->readingExport ? &kWithReading : &kWithout;
}
void PlatImeFreeLibrary(const PlatImeLibrary*) {}

bool PlatImeGetFileVersion(const char* fileName, uint32_t* major, uint32_t* minor) {
    const ImeFile* file = FileByName(fileName);
    if (!file)
        return false;
    *major = file->major;
    *minor = file->minor;
    return true;
}

uint32_t PlatImeGetKeyboardLayout() {
    return s_fake.layout;
}
uint32_t PlatImeCodePageOf(uint32_t languageId) {
    // Looks at the language in the low word, so a whole layout handle works as well: 0xE0010411
    // gives 0x0411 and so 932.
    switch (languageId & 0xFFFF) {
        case 0x0411:
            return 932;
        case 0x0412:
            return 949;
        case 0x0404:
            return 950;
        case 0x0804:
            return 936;
        default:
            return 1252;
    }
}

void PlatImmReset() {
    // Context numbering restarts at 1 too, so ids from before the reset can be handed out again.
    s_fake = Fake{};
}
void PlatImmSetAvailable(bool available) {
    s_fake.available = available;
}
void PlatImmSetToolbar(bool present, uint32_t hideStatus) {
    s_fake.toolbar = present;
    s_fake.hideStatus = hideStatus;
}
uint32_t PlatImmGetToolbarHidden() {
    return s_fake.hidden;
}
void PlatImeSetKeyboardLayout(uint32_t layout) {
    s_fake.layout = layout;
}
void PlatImmSetOpen(bool open, uint32_t conversion) {
    s_fake.open = open;
    s_fake.conversion = conversion;
}
void PlatImmSetResult(const char16_t* text) {
    s_fake.result = text ? text : u"";
}
void PlatImmSetComposition(const char16_t* text, int32_t cursor, const uint8_t* attributes, unsigned attributeCount,
                           const uint32_t* clauses, unsigned clauseCount) {
    s_fake.comp = text ? text : u"";
    s_fake.cursor = cursor;
    // A null array gives an empty range whatever its count says.
    s_fake.attributes.assign(attributes, attributes + (attributes ? attributeCount : 0));
    s_fake.clauses.assign(clauses, clauses + (clauses ? clauseCount : 0));
}
void PlatImmSetCandidateBytes(const void* bytes, uint32_t size) {
    const uint8_t* b = (const uint8_t*)bytes;
    s_fake.candidates.assign(b, b + (b ? size : 0));
}
void PlatImmSetCandidates(uint32_t selection, uint32_t pageStart, uint32_t pageSize, const char16_t* const* strings,
                          unsigned count) {
    // Six 32-bit header fields, then one offset per string, then the terminated strings. For "a"
    // and "bc" the strings start at 24 + 8 = 32 and 36, and the total is 42.
    std::vector<uint8_t> out(24 + 4 * count);
    // Asks for out.data() at each call, because the resizing below can move the bytes.
    auto put = [&](size_t at, uint32_t v) { memcpy(out.data() + at, &v, 4); };
    put(4, 1); // style: read
    put(8, count);
    put(12, selection);
    put(16, pageStart);
    put(20, pageSize);
    for (unsigned i = 0; i < count; ++i) {
        // Must come before the resize: the current end is where this string will start.
        put(24 + 4 * i, (uint32_t)out.size());
        std::u16string s = strings[i];
        s.push_back(0);
        size_t at = out.size();
        out.resize(at + s.size() * 2);
        memcpy(out.data() + at, s.data(), s.size() * 2);
    }
    // The total size is known once the last string is in.
    put(0, (uint32_t)out.size());
    s_fake.candidates = out;
}
void PlatImeSetFile(uint32_t layout, const char* fileName, uint32_t major, uint32_t minor, bool readingExport) {
    s_fake.files[layout] = ImeFile{fileName, major, minor, readingExport};
}
void PlatImeSetReading(const char16_t* text, int32_t errorIndex, bool vertical) {
    s_fake.reading = text ? text : u"";
    s_fake.readingError = errorIndex;
    s_fake.readingVertical = vertical;
}
void PlatImmSetVirtualKey(uint32_t virtualKey) {
    s_fake.virtualKey = virtualKey;
}
intptr_t PlatImmSend(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PlatMsg msg = {window, message, wParam, lParam};
    return PlatWindowDispatchMessage(&msg);
}
// Returns the full count even when it exceeds max: with 5 recorded and max 3, 3 are written and 5
// returned. Reading does not clear the record.
unsigned PlatImmGetNotifies(PlatImmNotify* out, unsigned max) {
    unsigned n = (unsigned)s_fake.notifies.size();
    for (unsigned i = 0; i < n && i < max; ++i)
        out[i] = s_fake.notifies[i];
    return n;
}
HIMC PlatImmGetAssociated(uint32_t window) {
    // A plain lookup that, unlike GetContext, does not create the window's own context.
    auto it = s_fake.associated.find(window);
    return it == s_fake.associated.end() ? 0 : it->second;
}
bool PlatImmIsContextAlive(HIMC context) {
    return Alive(context);
}
