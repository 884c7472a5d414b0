// PrefData: the account and character preference blobs: building them from the
// store and handing them to their carriers, and applying the blobs the servers send
// back.
//
// A blob is a 16-bit version followed by sections {tag, 16-bit body length, body}.
// Guarantees: a built blob always fits its carrier (2,048 bytes for the account,
// 256 for the character) and reads back to the same store up to the format's
// documented losses. Received blobs are outside data: every count, mask and record is
// checked against the bytes present, the next section always starts where the
// section's length says (never where a parser happened to stop), values reach only
// prefs of the blob's own location and never mark the location dirty, and a damaged
// section stops the parsing with what came before it applied.
#include "Game/Pref/Pref.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/BitIo.h"
#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/PrefDataLocal.h"

using namespace PrefData;

namespace {

// A mask of ids: id i is bit (i mod 8) of byte (i div 8).
constexpr unsigned PREF_MASK_MAX_BYTES = 252;
struct IdMask {
    uint8_t bytes[PREF_MASK_MAX_BYTES];
    bool any;
    unsigned highest;

    void Clear() {
        MemZero(bytes, sizeof(bytes));
        any = false;
        highest = 0;
    }
    void Mark(uint32_t id) {
        ASSERTMSG(id < PREF_MASK_MAX_BYTES * 8, "id < PREF_MASK_MAX_BYTES * 8");
        if (id >= PREF_MASK_MAX_BYTES * 8)
            return;
        bytes[id / 8] |= (uint8_t)(1u << (id % 8));
        if (!any || id > highest)
            highest = id;
        any = true;
    }
    // Whole 32-bit words up to the highest id marked; 0 when nothing is.
    unsigned WordBytes() const { return any ? 4 * (highest / 32 + 1) : 0; }
};

// ---- building --------------------------------------------------------------------------------

unsigned BeginSection(TArray<uint8_t>* blob, char tag) {
    PutU8(blob, (uint8_t)tag);
    const unsigned at = blob->Count();
    PutU16(blob, 0);
    return at;
}

void EndSection(TArray<uint8_t>* blob, unsigned at) {
    const unsigned length = blob->Count() - at - 2;
    ASSERTMSG(length <= 0xFFFFu, "length <= 0xFFFF");
    PatchU16(blob, at, (uint16_t)length);
}

void PackFlags(TArray<uint8_t>* blob, unsigned location) {
    IdMask presence, values;
    presence.Clear();
    values.Clear();
    PrefFlagInfo info;
    for (unsigned pref = 0; PrefNextFlagInfo(location, &pref, &info); ++pref) {
        presence.Mark(info.id);
        if (PrefGetFlag(pref))
            values.Mark(info.id);
    }
    const unsigned n = presence.WordBytes();
    const unsigned at = BeginSection(blob, 'f');
    PutU8(blob, (uint8_t)n);
    PutBytes(blob, presence.bytes, n);
    PutBytes(blob, values.bytes, n);
    EndSection(blob, at);
}

void PackKeys(TArray<uint8_t>* blob) {
    const uint32_t* keys = PrefGetKeyBindings();
    const uint32_t* defaults = ConstKeyGetDefaultBindings();
    const unsigned at = BeginSection(blob, 'K');
    const unsigned countAt = blob->Count();
    PutU16(blob, 0);
    unsigned count = 0;
    for (unsigned slot = 0; keys && slot < KEYS; ++slot) {
        if (keys[slot] == defaults[slot])
            continue;
        ASSERTMSG(slot <= 0xFFFFu, "(keyPtr - keys) <= (word)-1");
        ASSERTMSG(keys[slot] <= 0xFFFFu, "*keyPtr <= (word)-1");
        if (keys[slot] > 0xFFFFu)
            continue;
        PutU16(blob, (uint16_t)slot);
        PutU16(blob, (uint16_t)keys[slot]);
        ++count;
    }
    PatchU16(blob, countAt, (uint16_t)count);
    EndSection(blob, at);
}

void PackStrings(TArray<uint8_t>* blob, unsigned location) {
    // The count byte holds the length plus one: a 255-character string would wrap to
    // 0, which readers take as "no string", so at most 254 characters travel.
    constexpr unsigned PREF_BLOB_STRING_CHARS = 254;
    const unsigned at = BeginSection(blob, 's');
    PrefStringInfo info;
    for (unsigned pref = 0; PrefNextStringInfo(location, &pref, &info); ++pref) {
        const char16_t* text = PrefGetString(pref);
        unsigned length = text ? StrLen(text) : 0;
        if (length > PREF_BLOB_STRING_CHARS)
            length = PREF_BLOB_STRING_CHARS;
        PutU8(blob, (uint8_t)(length + 1));
        for (unsigned i = 0; i < length; ++i)
            PutU16(blob, (uint16_t)text[i]);
        PutU16(blob, 0);
    }
    EndSection(blob, at);
}

// The size code of a value: its bits are 4 << code.
unsigned ValueSizeCode(uint32_t value) {
    if (value < 8)
        return 0;
    if (value < 128)
        return 1;
    if (value < 32768)
        return 2;
    return 3;
}

void PackValues(TArray<uint8_t>* blob, unsigned location) {
    IdMask mask;
    mask.Clear();
    PrefValueInfo info;
    for (unsigned pref = 0; PrefNextValueInfo(location, &pref, &info); ++pref)
        mask.Mark(info.id);
    const unsigned n = mask.WordBytes();
    const unsigned at = BeginSection(blob, 'v');
    PutU8(blob, (uint8_t)n);
    PutBytes(blob, mask.bytes, n);
    CBitWriter writer;
    BitWriterInitTarget(&writer, blob);
    for (unsigned id = 0; id < 8 * n; ++id) {
        unsigned pref;
        if (!MaskTest(mask.bytes, id) || !PrefFindValueInfo(id, &pref, nullptr))
            continue;
        const uint32_t value = PrefGetStoredValue(pref);
        const unsigned code = ValueSizeCode(value);
        BitWriterWrite(&writer, 2, code);
        BitWriterWrite(&writer, 4u << code, value);
    }
    BitWriterFlush(&writer);
    EndSection(blob, at);
}

// One pair of a packed record, formed in 16 bits.
struct Pair {
    int16_t first;
    uint16_t second;
};

Pair MakePair(int first, int second) {
    const int16_t second16 = (int16_t)(uint16_t)second;
    return {(int16_t)(uint16_t)first, (uint16_t)(second16 < 0 ? 0 : second16)};
}

bool PairFitsBytes(Pair pair) {
    return pair.second <= 254 && pair.first >= -126 && pair.first <= 126;
}

void PutPair(TArray<uint8_t>* blob, Pair pair, bool bytes) {
    if (bytes) {
        PutU8(blob, (uint8_t)(int8_t)pair.first);
        PutU8(blob, (uint8_t)pair.second);
    } else {
        PutU16(blob, (uint16_t)pair.first);
        PutU16(blob, pair.second);
    }
}

void PackWindow(TArray<uint8_t>* blob, const PrefWindow& window) {
    const int l = MathRoundToInt(window.left), b = MathRoundToInt(window.bottom);
    const int r = MathRoundToInt(window.right), t = MathRoundToInt(window.top);
    const uint32_t flags = window.flags;
    const Pair x = (flags & 0x04) ? MakePair(l, r - l) : (flags & 0x10) ? MakePair(r, l - r) : MakePair(l, l + r);
    // Vertically, flag 0x20 is the bottom anchor (offsets measured up from the bottom edge,
    // the top's the larger) and 0x08 the top anchor (both measured down from the top edge,
    // the bottom's the larger): each pair starts at its anchored edge and carries the
    // height as its second element, as the x pair does, so the height survives the trip.
    const Pair y = (flags & 0x20) ? MakePair(b, t - b) : (flags & 0x08) ? MakePair(t, b - t) : MakePair(b, b + t);
    const bool xBytes = PairFitsBytes(x), yBytes = PairFitsBytes(y);
    const uint8_t f = (uint8_t)((flags & 1) | (((flags >> 2) & 0xF) << 1) | (xBytes ? 0x20 : 0) | (yBytes ? 0x40 : 0));
    PutU8(blob, f);
    PutPair(blob, x, xBytes);
    PutPair(blob, y, yBytes);
}

// A visible window anchored by 0x1 is left out: its record comes from the frame.
bool WindowIsWritten(const PrefWindow& window) {
    return (window.flags & 3) != 3;
}

void PackWindows(TArray<uint8_t>* blob, unsigned location) {
    IdMask mask;
    mask.Clear();
    PrefWindowInfo info;
    for (unsigned pref = 0; PrefNextWindowInfo(location, &pref, &info); ++pref) {
        PrefWindow window;
        PrefGetWindow(pref, &window);
        if (WindowIsWritten(window))
            mask.Mark(info.id);
    }
    const unsigned n = mask.WordBytes();
    const unsigned at = BeginSection(blob, 'w');
    PutU8(blob, (uint8_t)n);
    PutBytes(blob, mask.bytes, n);
    for (unsigned id = 0; id < 8 * n; ++id) {
        unsigned pref;
        if (!MaskTest(mask.bytes, id) || !PrefFindWindowInfo(id, &pref, nullptr))
            continue;
        PrefWindow window;
        PrefGetWindow(pref, &window);
        PackWindow(blob, window);
    }
    EndSection(blob, at);
}

// ---- reading ---------------------------------------------------------------------------------

bool LoadFlags(unsigned location, Reader body) {
    uint8_t n;
    if (!body.U8(&n))
        return false;
    if (!n)
        return true;
    const uint8_t *presence, *values;
    if (!body.Bytes(n, &presence) || !body.Bytes(n, &values))
        return false;
    for (unsigned id = 0; id < 8u * n; ++id) {
        if (!MaskTest(presence, id))
            continue;
        unsigned pref;
        PrefFlagInfo info;
        if (PrefFindFlagInfo(id, &pref, &info) && info.location == location)
            PrefStoreFlag(pref, MaskTest(values, id), false);
    }
    return true;
}

bool LoadKeys(unsigned location, Reader body, bool wide) {
    uint32_t keys[KEYS];
    const uint32_t* current = PrefGetKeyBindings();
    if (current)
        MemCopy(keys, current, sizeof(keys));
    else
        MemCopy(keys, ConstKeyGetDefaultBindings(), sizeof(keys));
    bool ok = true;
    unsigned count = 0;
    if (wide) {
        uint16_t count16;
        ok = body.U16(&count16);
        count = count16;
    } else {
        uint8_t count8;
        ok = body.U8(&count8);
        count = count8;
    }
    for (unsigned i = 0; ok && i < count; ++i) {
        unsigned slot, binding;
        if (wide) {
            uint16_t s = 0, b = 0;
            ok = body.U16(&s) && body.U16(&b);
            slot = s;
            binding = b;
        } else {
            uint8_t s = 0, b = 0;
            ok = body.U8(&s) && body.U8(&b);
            slot = s;
            binding = b;
        }
        if (ok && slot >= KEYS)
            ok = false;
        if (ok)
            keys[slot] = binding;
    }
    // The pairs read before a bad one stay applied; a character blob's bindings are
    // read and dropped.
    if (location == PREF_LOCATION_ACCT)
        PrefStoreKeyBindings(KEYS, keys, false);
    return ok;
}

bool LoadStrings(unsigned location, Reader body) {
    PrefStringInfo info;
    for (unsigned pref = 0; PrefNextStringInfo(location, &pref, &info); ++pref) {
        uint8_t c;
        if (!body.U8(&c))
            return false;
        if (!c)
            continue;
        const uint8_t* chars;
        if (!body.Bytes(2u * c, &chars))
            return false;
        // The text ends at its terminator, or after its c characters when they hold
        // none: nothing beyond them is read.
        char16_t text[PREF_STRING_CHARS];
        unsigned length = 0;
        while (length < c) {
            const char16_t ch = (char16_t)(chars[2 * length] | (chars[2 * length + 1] << 8));
            if (!ch)
                break;
            text[length++] = ch;
        }
        text[length] = 0;
        PrefStoreString(pref, text, false);
    }
    return true;
}

bool LoadValues(unsigned location, Reader body) {
    uint8_t n;
    if (!body.U8(&n))
        return false;
    if (!n)
        return true;
    const uint8_t* mask;
    if (!body.Bytes(n, &mask))
        return false;
    CBitReader reader;
    BitReaderInitBytes(&reader, body.p, body.left);
    for (unsigned id = 0; id < 8u * n; ++id) {
        if (!MaskTest(mask, id))
            continue;
        const unsigned code = BitReaderRead(&reader, 2);
        const uint32_t value = BitReaderRead(&reader, 4u << code);
        if (reader.m_overflow)
            return false;
        unsigned pref;
        PrefValueInfo info;
        if (PrefFindValueInfo(id, &pref, &info) && info.location == location)
            PrefSetStoredValue(pref, value, false);
    }
    return true;
}

bool ReadPair(Reader* body, bool bytes, int* first, int* second) {
    if (bytes) {
        uint8_t a, b;
        if (!body->U8(&a) || !body->U8(&b))
            return false;
        *first = (int8_t)a;
        *second = b;
    } else {
        uint16_t a, b;
        if (!body->U16(&a) || !body->U16(&b))
            return false;
        *first = (int16_t)a;
        *second = b;
    }
    return true;
}

bool LoadWindows(unsigned location, Reader body) {
    uint8_t n;
    if (!body.U8(&n))
        return false;
    if (!n)
        return true;
    const uint8_t* mask;
    if (!body.Bytes(n, &mask))
        return false;
    for (unsigned id = 0; id < 8u * n; ++id) {
        if (!MaskTest(mask, id))
            continue;
        uint8_t f;
        int x1, x2, y1, y2;
        if (!body.U8(&f) || !ReadPair(&body, f & 0x20, &x1, &x2) || !ReadPair(&body, f & 0x40, &y1, &y2))
            return false;
        PrefWindow window;
        window.flags = (f & 1u) | ((uint32_t)(f & 0x1E) << 1);
        int l, r, b, t;
        if (window.flags & 0x04) {
            l = x1;
            r = x1 + x2;
        } else if (window.flags & 0x10) {
            r = x1;
            l = x1 + x2;
        } else {
            l = x1;
            r = x2 - x1;
        }
        if (window.flags & 0x20) {
            b = y1;
            t = y1 + y2;
        } else if (window.flags & 0x08) {
            t = y1;
            b = y1 + y2;
        } else {
            b = y1;
            t = y2 - y1;
        }
        window.left = (float)l;
        window.bottom = (float)b;
        window.right = (float)r;
        window.top = (float)t;
        unsigned pref;
        PrefWindowInfo info;
        if (PrefFindWindowInfo(id, &pref, &info) && info.location == location)
            PrefStoreWindow(pref, &window, false);
    }
    return true;
}

// Windows whose layout changed after a blob version: reset to their defaults when a
// blob of exactly that version loads.
struct WindowReset {
    unsigned version;
    unsigned window;
};
const WindowReset s_windowResets[] = {{4, 18}, {4, 56}, {5, 7}, {6, 73}, {7, 55}};

// ---- the writer calls (tests) -----------------------------------------------------------------

constexpr unsigned PREF_WRITER_CALLS_KEPT = 64;
PrefWriterCall s_writerCalls[PREF_WRITER_CALLS_KEPT];
unsigned s_writerCallCount;

} // namespace

void PrefRecordWriterCall(uint32_t kind, uint32_t location) {
    if (s_writerCallCount < PREF_WRITER_CALLS_KEPT)
        s_writerCalls[s_writerCallCount++] = {kind, location, TimeGetMs()};
}

unsigned PrefGetWriterCalls(const PrefWriterCall** calls) {
    *calls = s_writerCalls;
    return s_writerCallCount;
}

void PrefResetWriterCalls() {
    s_writerCallCount = 0;
}

// ---- blobs -----------------------------------------------------------------------------------

bool PrefBuildBlob(unsigned location, TArray<uint8_t>* blob) {
    ASSERTMSG(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR,
              "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
    ASSERT(blob);
    if ((location != PREF_LOCATION_ACCT && location != PREF_LOCATION_CHAR) || !blob)
        return false;
    ArraySetCount(blob, 0);
    PutU16(blob, location == PREF_LOCATION_ACCT ? PREF_BLOB_VERSION_ACCT : PREF_BLOB_VERSION_CHAR);
    PackFlags(blob, location);
    if (location == PREF_LOCATION_ACCT)
        PackKeys(blob);
    PackStrings(blob, location);
    PackValues(blob, location);
    PackWindows(blob, location);
    return true;
}

bool PrefPackBlob(unsigned location) {
    PrefRecordWriterCall(PREF_WRITER_PACK_BLOB, location);
    TArray<uint8_t> blob(256);
    if (!PrefBuildBlob(location, &blob))
        return true;
    // The account's carrier refuses a blob while the one before is still on its way.
    if (location == PREF_LOCATION_ACCT)
        return GcStoreAuthData(blob.Count(), blob.Data()) != 0;
    CharCliPrefStore(blob.Count(), blob.Data());
    return true;
}

bool PrefLoadBlob(unsigned location, unsigned bytes, const void* data) {
    unsigned target;
    unsigned (*upgrade)(unsigned, const void*, TArray<uint8_t>*);
    switch (location) {
        case PREF_LOCATION_ACCT:
            target = PREF_BLOB_VERSION_ACCT;
            upgrade = PrefUpgradeAccount;
            break;
        case PREF_LOCATION_CHAR:
            target = PREF_BLOB_VERSION_CHAR;
            upgrade = PrefUpgradeCharacter;
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'location'");
            return false;
    }
    if (!data || bytes < 2)
        return false;
    const uint8_t* blob = (const uint8_t*)data;
    const unsigned version = (unsigned)(blob[0] | (blob[1] << 8));
    if (version > target)
        return false;
    TArray<uint8_t> upgraded;
    if (version < target) {
        if (upgrade(bytes, data, &upgraded) != target)
            return false;
        blob = upgraded.Data();
        bytes = upgraded.Count();
        ASSERTMSG(blob && bytes >= 2, "filteredVersionPtr");
        if (!blob || bytes < 2)
            return false;
        ASSERTMSG((unsigned)(blob[0] | (blob[1] << 8)) == target, "*filteredVersionPtr == version");
    }

    bool whole = true;
    unsigned offset = 2;
    while (offset < bytes) {
        if (bytes - offset < 3) {
            whole = false;
            break;
        }
        const char tag = (char)blob[offset];
        const unsigned length = (unsigned)(blob[offset + 1] | (blob[offset + 2] << 8));
        offset += 3;
        if (length > bytes - offset) {
            whole = false;
            break;
        }
        // Each parser sees its own body only, and the next section starts after it
        // whatever the parser consumed.
        const Reader body = {blob + offset, length};
        bool ok = true;
        switch (tag) {
            case 'f':
                ok = LoadFlags(location, body);
                break;
            case 'K':
                ok = LoadKeys(location, body, true);
                break;
            case 'k':
                ok = LoadKeys(location, body, false);
                break;
            case 's':
                ok = LoadStrings(location, body);
                break;
            case 'v':
                ok = LoadValues(location, body);
                break;
            case 'w':
                ok = LoadWindows(location, body);
                break;
            default:
                break; // a newer section this program does not know
        }
        if (!ok) {
            whole = false;
            break;
        }
        offset += length;
    }
    if (!whole) {
        LogMsg(LOG_ERROR, u"Pref: damaged preference data (location %u, version %u)", location, version);
        return false;
    }
    if (location == PREF_LOCATION_ACCT)
        for (const WindowReset& reset : s_windowResets)
            if (reset.version == version)
                PrefSetWindowDefault(reset.window, false);
    return true;
}

void PrefLoadAccount(unsigned bytes, const void* data) {
    ASSERTMSG(bytes || !data, "bytes || !data");
    PrefLoadBlob(PREF_LOCATION_ACCT, bytes, data);
    const uint32_t* keys = PrefGetKeyBindings();
    if (keys)
        FrameSetKeyRemapTable(KEYS, keys);
}

void PrefLoadCharacter(unsigned bytes, const void* data) {
    ASSERTMSG(bytes || !data, "bytes || !data");
    constexpr unsigned PREF_WINDOW_HIDDEN_AT_LOAD = 93;
    PrefWindow window;
    PrefGetWindow(PREF_WINDOW_HIDDEN_AT_LOAD, &window);
    if (window.flags & 1) {
        window.flags &= ~1u;
        PrefStoreWindow(PREF_WINDOW_HIDDEN_AT_LOAD, &window, false);
    }
    PrefLoadBlob(PREF_LOCATION_CHAR, bytes, data);
}
