// Profile: sections of keys of string values, parsed from UTF-16 text files and
// saved back in the same form (see Profile.h).
//
// The parser is a state machine over the characters of one text; it indexes only
// within the count the file layer delivered, so no line of a damaged or hostile file
// can move it outside the text. A 0 character reads as a line feed: it ends its line
// (inside quotes it is kept as a line feed) and the lines after it are still read. Sections and keys
// are never removed while the profile lives, so enumerators may keep pointers to
// them across changes.
#include "Base/Services/Profile.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <bit>

namespace {

// ProfileSave writes the char16_t array to disk without swapping bytes, so a big-endian build
// would save every unit reversed.
static_assert(std::endian::native == std::endian::little, "profile text is saved as the in-memory UTF-16");

// Parse compares this with the first unit of the text. A file saved big-endian starts with the
// bytes FE FF, which read here as 0xFFFE, so it fails the test and is refused whole.
constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr unsigned kSaveReserveChars = 65536;

// One key and its values by position. It owns its name and its value strings: both are made with
// StrDup and released with MemFree in the destructor.
struct CProfileKey {
    THashLink m_link;
    char16_t* m_name = nullptr;
    // The slot number is the value index callers pass. A null slot is a gap left when a higher
    // index was set first; FindValue returns it as null, so the getters treat it as missing.
    TArray<char16_t*> m_values{ARRAY_DEFAULT_CHUNK}; // a slot may be null

    const char16_t* GetName() const { return m_name; }
    ~CProfileKey() {
        for (char16_t* value : m_values)
            MemFree(value);
        MemFree(m_name);
    }
};

// Owns its keys, which are allocated with new in FindOrAddKey and unlinked from the table before
// they are deleted, because the link the table walks lies inside the key itself.
struct CProfileSection {
    THashLink m_link;
    char16_t* m_name = nullptr;
    THash<CProfileKey> m_keys{HASH_OFFSET(CProfileKey, m_link)};

    const char16_t* GetName() const { return m_name; }
    ~CProfileSection() {
        while (CProfileKey* key = m_keys.Head()) {
            m_keys.Remove(key);
            delete key;
        }
        HashDestroy(&m_keys);
        MemFree(m_name);
    }
};

// The object behind an HProfile. It owns the parsed sections and the open files still waiting in
// the queue; a file queued but not parsed before the profile dies is just closed.
class CProfile final : public CHandleObject {
public:
    ~CProfile() override {
        while (CProfileSection* section = m_sections.Head()) {
            m_sections.Remove(section);
            delete section;
        }
        HashDestroy(&m_sections);
        for (HFile file : m_queue)
            HandleClose(file);
    }

    THash<CProfileSection> m_sections{HASH_OFFSET(CProfileSection, m_link)};
    TArray<HFile> m_queue{ARRAY_DEFAULT_CHUNK}; // opened, not yet parsed
};

// Holds the section to return next, not the one last returned. The reference on the profile keeps
// m_current pointing at live memory after the caller has closed the profile handle.
class CProfSectionEnum final : public CHandleObject {
public:
    ~CProfSectionEnum() override { HandleObjectRelease(m_profile); }

    CProfile* m_profile = nullptr; // one reference
    CProfileSection* m_current = nullptr;
};

// Like the section enumerator, but within one section. m_section is null when the name was not
// found, and then m_current is null too.
class CProfKeyEnum final : public CHandleObject {
public:
    ~CProfKeyEnum() override { HandleObjectRelease(m_profile); }

    CProfile* m_profile = nullptr; // one reference
    CProfileSection* m_section = nullptr;
    CProfileKey* m_current = nullptr;
};

// The handles carry no access key, so the object's own type is checked as well: a
// profile handle passed as an enumerator (or any other handle) is reported, not used.
template <class T>
T* GetObject(const void* handle, const char* expression) {
    CHandleObject* object = HandleGetObject(handle, HANDLE_KEY_ANY);
    // A null object stays null through dynamic_cast, so a handle that yields no object and one of
    // the wrong type end in the same report.
    T* typed = dynamic_cast<T*>(object);
    if (!typed)
        ErrAssertFailed(expression, __FILE__, __LINE__);
    return typed;
}

// Line ends count as whitespace here. The parser relies on that: a ';' right after a line feed may
// start a comment, and the second half of a CR LF pair is skipped as blank.
bool IsWhitespace(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

bool IsLineEnd(char16_t ch) {
    return ch == u'\r' || ch == u'\n';
}

// ---- the data -------------------------------------------------------------------------

CProfileSection* FindSection(const CProfile* profile, const char16_t* name) {
    return HashFindString(&profile->m_sections, name);
}

// Names are looked up before anything is created, which is what merges repeated sections across
// lines and files. The spelling first seen is the one kept and saved.
CProfileSection* FindOrAddSection(CProfile* profile, const char16_t* name) {
    if (CProfileSection* section = FindSection(profile, name))
        return section;
    CProfileSection* section = new CProfileSection;
    section->m_name = StrDup(name);
    profile->m_sections.Add(section, HashKeyString(name));
    return section;
}

CProfileKey* FindKey(const CProfileSection* section, const char16_t* name) {
    return HashFindString(&section->m_keys, name);
}

CProfileKey* FindOrAddKey(CProfileSection* section, const char16_t* name) {
    if (CProfileKey* key = FindKey(section, name))
        return key;
    CProfileKey* key = new CProfileKey;
    key->m_name = StrDup(name);
    section->m_keys.Add(key, HashKeyString(name));
    return key;
}

// Stores a copy of value. New slots between the old count and index are set to null first, since
// they are read and freed later: a key with 1 value set at index 3 grows to 4 slots, with 1 and 2
// left null.
void SetValue(CProfileKey* key, unsigned index, const char16_t* value) {
    unsigned count = key->m_values.Count();
    if (count < index + 1) {
        ArraySetCount(&key->m_values, index + 1);
        for (unsigned i = count; i <= index; ++i)
            key->m_values.Data()[i] = nullptr;
    }
    char16_t** slot = &key->m_values.Data()[index];
    MemFree(*slot);
    *slot = StrDup(value);
}

// ---- the parser -----------------------------------------------------------------------

// A growing name or value and the whitespace at its end that is not yet known to be
// inside it.
struct Token {
    TArray<char16_t> m_chars;
    unsigned m_trailing = 0;

    void Clear() {
        ArraySetCount(&m_chars, 0);
        m_trailing = 0;
    }
    // Trimmable characters are stored at once and merely counted; a later character that is not
    // trimmable resets the count, which turns them into inner whitespace. For "a b " the count
    // goes 0, 1, 0, 1, so the trimmed length is 4 - 1 = 3.
    void Add(char16_t ch, bool trimmable) {
        ArrayAdd(&m_chars, ch);
        m_trailing = trimmable ? m_trailing + 1 : 0;
    }
    unsigned TrimmedLength() const { return m_chars.Count() - m_trailing; }
    // The trimmed text, terminated (valid until the next change).
    const char16_t* Text() {
        // Cuts the trailing whitespace for good, then writes a terminator and takes it off the
        // count again. The 0 stays in the storage just past the end, so the text reads as a C
        // string while a later Add would overwrite it.
        ArraySetCount(&m_chars, TrimmedLength());
        m_trailing = 0;
        ArrayAdd(&m_chars, (char16_t)0);
        ArraySetCount(&m_chars, m_chars.Count() - 1);
        return m_chars.Data();
    }
};

// Parses one text. Section, key and state live in the parser, so a section opened in one file does
// not carry over into the next; text before a header starts again in the section with the empty
// name.
class CParser {
public:
    explicit CParser(CProfile* profile) : m_profile(profile) { m_sectionName.Text(); }

    void Parse(const char16_t* text, unsigned chars);

private:
    enum State { STATE_LINE, STATE_COMMENT, STATE_HEADER, STATE_KEY, STATE_VALUES };

    // The lookup waits until a key or the end of a header needs the section. A text that opens
    // with a header therefore does not create an empty-named section.
    CProfileSection* Section() {
        if (!m_section)
            m_section = FindOrAddSection(m_profile, m_sectionName.Text());
        return m_section;
    }
    // An existing key is returned with its values untouched, so a bare key line does not clear
    // what an earlier file set.
    CProfileKey* MakeKey() { return FindOrAddKey(Section(), m_token.Text()); }
    void StartValue() {
        m_token.Clear();
        m_started = false;
        m_quoted = false;
    }
    // A value ends: stored at the next index unless it is empty and no comma ended it.
    void EndValue(bool byComma) {
        const char16_t* value = m_token.Text();
        // "k=a,,b" stores a, an empty value and b at 0, 1 and 2, while "k=a," stores a alone. An
        // empty last value is skipped, so a value already held at that index from an earlier line
        // stays.
        if (*value || byComma)
            SetValue(m_key, m_valueIndex++, value);
        StartValue();
    }
    void Values(char16_t ch, bool commentMayStart);

    CProfile* m_profile;
    State m_state = STATE_LINE;
    Token m_sectionName;
    CProfileSection* m_section = nullptr; // looked up when first needed
    Token m_token;
    CProfileKey* m_key = nullptr;
    unsigned m_valueIndex = 0;
    bool m_started = false; // the value has begun (leading whitespace is over)
    bool m_quoted = false;
};

// Handles one character after the '='. The quoted case comes first, so commas, semicolons and line
// feeds between quotes are plain text, and a quote left open runs on over the following lines.
void CParser::Values(char16_t ch, bool commentMayStart) {
    if (m_quoted) {
        // Inside quotes everything but a carriage return is kept, line feeds included.
        if (ch == u'"')
            m_quoted = false;
        else if (ch != u'\r')
            m_token.Add(ch, false);
        return;
    }
    if (ch == u'"') {
        m_quoted = true;
        m_started = true;
        // Whitespace before an opening quote in the middle of a value becomes part of it: x "y"
        // gives x y with the space kept. Without the reset, a quoted part with nothing in it would
        // leave that space to be trimmed.
        m_token.m_trailing = 0;
    } else if (ch == u',') {
        EndValue(true);
    } else if (IsLineEnd(ch)) {
        EndValue(false);
        m_state = STATE_LINE;
    } else if (ch == u';' && commentMayStart) {
        EndValue(false);
        m_state = STATE_COMMENT;
    } else if (IsWhitespace(ch)) {
        // Whitespace before the value begins is dropped here; afterwards it is stored as
        // trimmable, and Text removes it if nothing follows.
        if (m_started)
            m_token.Add(ch, true);
    } else {
        m_started = true;
        m_token.Add(ch, false);
    }
}

// Runs the state machine over the text, adding to whatever the profile already holds. Without the
// byte-order mark the profile is left unchanged.
void CParser::Parse(const char16_t* text, unsigned chars) {
    if (!chars || text[0] != kByteOrderMark) {
        LogMsg(LOG_ERROR, u"Profile: Invalid unicode file");
        return;
    }
    char16_t prev = kByteOrderMark;
    // The step sets prev from the character just handled before it advances i, with 0 mapped to a
    // line feed just as for ch, so both see the same text.
    for (unsigned i = 1; i < chars; prev = text[i] ? text[i] : u'\n', ++i) {
        const char16_t ch = text[i] ? text[i] : u'\n';
        // A semicolon inside a word is ordinary text: "k=a;b" stores a;b, while "k=a ;b" stores a
        // and starts a comment.
        bool commentMayStart = prev == kByteOrderMark || IsWhitespace(prev);
        switch (m_state) {
            case STATE_LINE:
                if (ch == u';' && commentMayStart) {
                    m_state = STATE_COMMENT;
                } else if (ch == u'[') {
                    m_sectionName.Clear();
                    // Forgets the cached section, so that Section looks up the new name instead of
                    // returning the old one.
                    m_section = nullptr;
                    m_state = STATE_HEADER;
                } else if (!IsWhitespace(ch)) {
                    m_token.Clear();
                    // The first character is known not to be whitespace, so a key name has no
                    // leading blanks.
                    m_token.Add(ch, false);
                    m_state = STATE_KEY;
                }
                break;
            case STATE_COMMENT:
                if (IsLineEnd(ch))
                    m_state = STATE_LINE;
                break;
            case STATE_HEADER:
                if (ch == u']' || IsLineEnd(ch)) {
                    // Creates the section even if no key follows, so empty sections are enumerated
                    // and saved. A line end closes a header that lacks its ']', and text after a
                    // ']' is read as if it began a new line.
                    Section();
                    m_state = STATE_LINE;
                } else {
                    // Not trimmable, so blanks inside the brackets belong to the name: "[ a ]" and
                    // "[a]" are different sections.
                    m_sectionName.Add(ch, false);
                }
                break;
            case STATE_KEY:
                if (ch == u';' && commentMayStart) {
                    MakeKey();
                    m_state = STATE_COMMENT;
                } else if (IsLineEnd(ch)) {
                    MakeKey();
                    m_state = STATE_LINE;
                } else if (ch == u'=') {
                    m_key = MakeKey();
                    // Values are numbered from 0 again on each key line, which is how a repeated
                    // line overrides the earlier one value by value.
                    m_valueIndex = 0;
                    StartValue();
                    m_state = STATE_VALUES;
                } else {
                    // Inner blanks stay and those before the '=' go: "my key = 1" names the key
                    // "my key".
                    m_token.Add(ch, IsWhitespace(ch));
                }
                break;
            case STATE_VALUES:
                Values(ch, commentMayStart);
                break;
        }
    }
    // The end of the text ends the last line.
    if (m_state == STATE_KEY)
        MakeKey();
    else if (m_state == STATE_VALUES)
        EndValue(false);
    else if (m_state == STATE_HEADER)
        Section();
}

void ParseText(CProfile* profile, const char16_t* text, uint32_t bytes) {
    CParser parser(profile);
    // An odd last byte is dropped: 7 bytes give 3 characters. A null text counts as 0 characters
    // and is logged by Parse as invalid.
    parser.Parse(text, text ? bytes / 2 : 0);
}

// Every operation but ProfileAddFile parses the queued files first, in queue order.
void ParseQueue(CProfile* profile) {
    if (!profile->m_queue.Count())
        return;
    TArray<HFile> queue;
    ArrayAssign(&queue, profile->m_queue.Data(), profile->m_queue.Count());
    // The queue is emptied before parsing starts, so each file is parsed once and the handles in
    // the local copy are closed here, not again by the profile's destructor.
    ArraySetCount(&profile->m_queue, 0);
    for (HFile file : queue) {
        uint32_t bytes = 0;
        if (const char16_t* text = FileLockText(file, &bytes)) {
            ParseText(profile, text, bytes);
            FileUnlock(file, text);
        }
        // Closed whether or not its text could be locked; a file that gives no text is passed over
        // and the rest still load.
        HandleClose(file);
    }
}

// The way in for operations that need the contents: it checks the handle and brings the profile up
// to date. ProfileAddFile calls GetObject directly instead, so adding files does not trigger
// parsing.
CProfile* GetProfile(HProfile handle, const char* expression) {
    CProfile* profile = GetObject<CProfile>(handle, expression);
    if (profile)
        ParseQueue(profile);
    return profile;
}

// The value as ProfileGetString finds it, but an empty value is given too; null
// when missing or when an argument is bad (reported).
const char16_t* FindValue(HProfile handle, const char16_t* sectionName, const char16_t* keyName, unsigned index,
                          bool* argumentsGood) {
    CProfile* profile = GetProfile(handle, "profile");
    ASSERTMSG(sectionName, "sectionStr");
    ASSERTMSG(keyName, "keyStr");
    *argumentsGood = profile && sectionName && keyName;
    if (!*argumentsGood)
        return nullptr;
    CProfileSection* section = FindSection(profile, sectionName);
    CProfileKey* key = section ? FindKey(section, keyName) : nullptr;
    if (!key || index >= key->m_values.Count())
        return nullptr;
    // May be null for a gap or point to an empty string; callers must handle both.
    return key->m_values.Data()[index];
}

// Logs the complaints of the number getters; true when a number was read.
bool CheckNumber(const char16_t* section, const char16_t* key, const char16_t* value, const char16_t* end,
                 const char16_t* typeName) {
    // The number reader left end where it started, so no number was found. An empty value ends
    // here as well, which is why it gives the default.
    if (end == value) {
        LogMsg(LOG_ERROR, u"The profile string [%s]:%s:'%s' is not a valid %s.", section, key, value, typeName);
        return false;
    }
    // Moves past blanks after the number, so "12 " passes silently, while "12 px" is logged and
    // still gives 12.
    while (IsWhitespace(*end))
        ++end;
    if (*end)
        LogMsg(LOG_PERF, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.", section, key,
               value);
    return true;
}

void Append(TArray<char16_t>* text, const char16_t* s) {
    if (s)
        ArrayAppend(text, s, StrLen(s));
}

} // namespace

HProfile ProfileCreate() {
    return (HProfile)HandleCreate(new CProfile, "HProfile", HANDLE_KEY_ANY, nullptr, nullptr);
}

bool ProfileAddFile(HProfile handle, const char16_t* path) {
    CProfile* profile = GetObject<CProfile>(handle, "profile");
    ASSERTMSG(path, "path");
    if (!profile || !path)
        return false;
    // The file is opened now, so a bad path is reported at once, but its contents are read later
    // by ParseQueue. The open handle is held until then.
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    ArrayAdd(&profile->m_queue, file);
    return true;
}

// Files queued earlier are parsed by GetProfile before this text, so values given here override
// theirs.
void ProfileAddText(HProfile handle, const char16_t* text, uint32_t bytes) {
    CProfile* profile = GetProfile(handle, "profile");
    ASSERTMSG(text || !bytes, "text || !bytes");
    if (profile)
        ParseText(profile, text, bytes);
}

const char16_t* ProfileGetString(HProfile handle, const char16_t* section, const char16_t* key, const char16_t* def,
                                 unsigned index) {
    bool argumentsGood;
    const char16_t* value = FindValue(handle, section, key, index, &argumentsGood);
    // Separates a bad argument, which gives null, from a missing value, which gives def. The
    // number getters return def for both.
    if (!argumentsGood)
        return nullptr;
    return value && *value ? value : def;
}

int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, int32_t def, unsigned index) {
    bool argumentsGood;
    const char16_t* value = FindValue(profile, section, key, index, &argumentsGood);
    if (!value)
        return def;
    // Set before the call because CheckNumber compares end with the start of the value to tell
    // whether anything was read.
    const char16_t* end = value;
    int32_t result = StrToLong(value, &end, 0);
    return CheckNumber(section, key, value, end, u"integer") ? result : def;
}

uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, uint32_t def,
                            unsigned index) {
    bool argumentsGood;
    const char16_t* value = FindValue(profile, section, key, index, &argumentsGood);
    if (!value)
        return def;
    const char16_t* end = value;
    uint32_t result = StrToUnsigned(value, &end, 0);
    return CheckNumber(section, key, value, end, u"unsigned integer") ? result : def;
}

float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float def, unsigned index) {
    bool argumentsGood;
    const char16_t* value = FindValue(profile, section, key, index, &argumentsGood);
    if (!value)
        return def;
    const char16_t* end = value;
    float result = StrToFloat(value, &end);
    return CheckNumber(section, key, value, end, u"float") ? result : def;
}

void ProfileSetString(HProfile handle, const char16_t* sectionName, const char16_t* keyName, const char16_t* value,
                      unsigned index) {
    CProfile* profile = GetProfile(handle, "profile");
    ASSERTMSG(sectionName, "sectionStr");
    ASSERTMSG(keyName, "keyStr");
    ASSERTMSG(value, "valuestr");
    if (!profile || !sectionName || !keyName || !value)
        return;
    // A missing section or key is created on the way. Queued files were already parsed by
    // GetProfile, so they cannot overwrite this value later.
    SetValue(FindOrAddKey(FindOrAddSection(profile, sectionName), keyName), index, value);
}

void ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, uint32_t value,
                        unsigned index) {
    // The largest value, 4294967295, takes 10 digits and a terminator, so 16 characters are
    // enough.
    char16_t text[16];
    StrPrintf(text, 16, u"%u", value);
    ProfileSetString(profile, section, key, text, index);
}

bool ProfileSave(HProfile handle, const char16_t* path) {
    // Tested before GetProfile, so a null handle returns false here without being reported as a
    // bad one.
    if (!handle || !path)
        return false;
    // Queued files are parsed and closed before the output is opened. Their settings are therefore
    // part of what is saved, and saving over a file that was queued still reads its old contents
    // first.
    CProfile* profile = GetProfile(handle, "profile");
    if (!profile)
        return false;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    // The whole text is built first and written with one call, so the file layer
    // replaces the old contents in one step.
    TArray<char16_t> text;
    // Room for a typical profile up front; nothing here limits the text to this size.
    ArrayResize(&text, kSaveReserveChars, 0);
    ArrayAdd(&text, kByteOrderMark);
    for (CProfileSection* section = profile->m_sections.Head(); section; section = profile->m_sections.Next(section)) {
        Append(&text, u"[");
        // The section with the empty name is written as "[]", which the parser reads back as the
        // same empty name, so it may stand anywhere in the file.
        Append(&text, section->m_name);
        Append(&text, u"]\r\n");
        for (CProfileKey* key = section->m_keys.Head(); key; key = section->m_keys.Next(key)) {
            Append(&text, key->m_name);
            Append(&text, u"=");
            for (unsigned i = 0; i < key->m_values.Count(); ++i) {
                if (i)
                    Append(&text, u",");
                // A null slot adds nothing, but its comma is still written, so later values keep
                // their index: two gaps and a 5 become "k=,,5".
                Append(&text, key->m_values.Data()[i]);
            }
            Append(&text, u"\r\n");
        }
        Append(&text, u"\r\n");
    }
    FileWrite(file, text.Data(), text.Count() * (uint32_t)sizeof(char16_t));
    HandleClose(file);
    return true;
}

HProfSectionEnum ProfileSectionEnumCreate(HProfile handle) {
    CProfile* profile = GetProfile(handle, "prof");
    if (!profile)
        return nullptr;
    CProfSectionEnum* enumerator = new CProfSectionEnum;
    // This reference belongs to the enumerator and is given back in its destructor.
    HandleObjectAddRef(profile);
    enumerator->m_profile = profile;
    enumerator->m_current = profile->m_sections.Head();
    return (HProfSectionEnum)HandleCreate(enumerator, "HProfSectionEnum", HANDLE_KEY_ANY, nullptr, nullptr);
}

const char16_t* ProfileSectionEnumNext(HProfSectionEnum handle) {
    CProfSectionEnum* enumerator = GetObject<CProfSectionEnum>(handle, "enumerator");
    if (!enumerator)
        return nullptr;
    // Files queued since the last call may add sections now. m_current stays valid because parsing
    // adds sections without removing them.
    ParseQueue(enumerator->m_profile);
    CProfileSection* section = enumerator->m_current;
    if (!section)
        return nullptr;
    // Steps on before returning. Once m_current is null the enumerator stays at its end, even if
    // sections are added afterwards.
    enumerator->m_current = enumerator->m_profile->m_sections.Next(section);
    return section->m_name;
}

HProfKeyEnum ProfileKeyEnumCreate(HProfile handle, const char16_t* sectionName) {
    CProfile* profile = GetProfile(handle, "prof");
    ASSERTMSG(sectionName, "sectionStr");
    if (!profile || !sectionName)
        return nullptr;
    CProfKeyEnum* enumerator = new CProfKeyEnum;
    HandleObjectAddRef(profile);
    enumerator->m_profile = profile;
    // The section is looked up once. If it is missing now, this enumerator gives nothing even when
    // the section is created later.
    enumerator->m_section = FindSection(profile, sectionName);
    enumerator->m_current = enumerator->m_section ? enumerator->m_section->m_keys.Head() : nullptr;
    return (HProfKeyEnum)HandleCreate(enumerator, "HProfKeyEnum", HANDLE_KEY_ANY, nullptr, nullptr);
}

const char16_t* ProfileKeyEnumNext(HProfKeyEnum handle) {
    CProfKeyEnum* enumerator = GetObject<CProfKeyEnum>(handle, "enumerator");
    if (!enumerator)
        return nullptr;
    ParseQueue(enumerator->m_profile);
    CProfileKey* key = enumerator->m_current;
    if (!key)
        return nullptr;
    // m_section is not null here, because m_current is filled only from that section's keys.
    enumerator->m_current = enumerator->m_section->m_keys.Next(key);
    return key->m_name;
}
