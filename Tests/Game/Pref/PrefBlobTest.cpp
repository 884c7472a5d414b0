// The account and character blobs: random round trips with the format's documented
// losses, the byte forms of sections and window records, what a received blob may
// and may not change, and the section-length rule that keeps a damaged or wrapped
// section from being read as further sections.
#include "Tests/Game/Pref/PrefBlobFixture.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Services/BitIo.h"
#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCliLocal.h"

#include <random>

namespace PrefBlobTestLocal {

namespace {

class PrefBlobTest : public PrefTest {};

// The character blobs the character client sends (message 68), for a controlled
// character of the scope's own: the blob belongs to the character being played.
class CharBlobsSent {
public:
    // Construct it before the blob is packed: it empties the shared list, installs the observer
    // and puts a character under control. Without a client context no character is made, and
    // m_self stays null.
    CharBlobsSent() {
        Blobs().clear();
        CharCliSetSendObserver(Observe);
        if (CharCliContext* c = CharCliGetContext()) {
            m_self = new CCharCliChar(1, CHAR_CLASS_PLAYER_BASE + 1);
            c->playerControlledChar = m_self;
        }
    }
    // The observer is removed first, then the character made by the constructor is deleted;
    // deleting a null m_self does nothing.
    ~CharBlobsSent() {
        CharCliSetSendObserver(nullptr);
        delete m_self;
    }
    // The list is static because the observer is a plain function with no object to reach. It
    // therefore outlives a scope, and the constructor has to clear it.
    static std::vector<std::vector<uint8_t>>& Blobs() {
        static std::vector<std::vector<uint8_t>> s_blobs;
        return s_blobs;
    }

private:
    static void Observe(uint32_t bytes, const void* record) {
        // The size is compared before the record is read as request 68, so a shorter record is not
        // read beyond its end.
        if (bytes != sizeof(CharCliReq68) || ((const CharCliReq68*)record)->id != 68)
            return;
        const CharCliReq68* blob = (const CharCliReq68*)record;
        // The data array has a fixed size; only the first blob->bytes bytes of it belong to the
        // blob.
        Blobs().push_back(std::vector<uint8_t>(blob->data, blob->data + blob->bytes));
    }
    CCharCliChar* m_self = nullptr;
};

// ---- random states -----------------------------------------------------------------------

uint32_t RandomValue(std::mt19937& rng, unsigned pref) {
    // Draws a value the pref can really hold, so that a difference after the round trip comes from
    // the blob and not from the store adjusting the value.
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    // A mapped pref takes one of its table's internal values; a number outside the table would
    // have no stored form. An empty table gives 0.
    if (info.getMappingProc) {
        unsigned count = 0;
        const PrefMapping* table = info.getMappingProc(pref, &count);
        return count ? table[rng() % count].internalValue : 0;
    }
    // These values lie on both sides of the points where the 'v' section changes its value size: 7
    // and 8, 127 and 128, 32767 and 32768.
    static const uint32_t edges[] = {0, 7, 8, 127, 128, 32767, 32768, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (int tries = 0; tries < 1000; ++tries) {
        uint32_t v;
        // The first four cases each cover one value range, and so one size code: up to 7, up to
        // 127, up to 32767 and up to 0x7FFFFFFF. A plain 32-bit draw would hardly ever hit the
        // small ones.
        switch (rng() % 6) {
            case 0:
                v = rng() % 8;
                break;
            case 1:
                v = 8 + rng() % 120;
                break;
            case 2:
                v = 128 + rng() % (32768 - 128);
                break;
            case 3:
                v = 32768 + rng() % (0x80000000u - 32768);
                break;
            case 4:
                v = 0x80000000u | rng();
                break; // negative as a 32-bit number
            default:
                v = edges[rng() % (sizeof(edges) / sizeof(edges[0]))];
                break;
        }
        // A value the clamp would change is thrown away and drawn again. After 1000 misses the
        // function settles for 0.
        if (!info.clampProc || info.clampProc(pref, v) == v)
            return v;
    }
    return 0;
}

// Half of the draws lie within -126 to 126, where a coordinate can still travel as a byte, the
// other half within -16000 to 16000, which needs words. The added fractions exercise the rounding
// and are exact as floats.
float RandomCoordinate(std::mt19937& rng) {
    static const float fractions[] = {0.0f, 0.25f, 0.5f, 0.75f, -0.25f, -0.5f};
    const int whole = (rng() % 2) ? (int)(rng() % 253) - 126 : (int)(rng() % 32001) - 16000;
    return (float)whole + fractions[rng() % 6];
}

// Fills every pref of the location with values drawn within their rules.
void Randomize(std::mt19937& rng, unsigned location) {
    // Each loop lets the PrefNext call move pref on to the next pref of the location, and ++pref
    // then steps past the one just stored.
    PrefFlagInfo flag;
    for (unsigned pref = 0; PrefNextFlagInfo(location, &pref, &flag); ++pref)
        PrefStoreFlag(pref, rng() % 3, false); // 2: a set flag of another value
    if (location == PREF_LOCATION_ACCT) {
        uint32_t keys[KEYS];
        // About three slots in four keep their default and the rest get a random 16-bit value.
        // Only changed bindings are written, so the mix produces both written and omitted slots.
        for (unsigned slot = 0; slot < KEYS; ++slot)
            keys[slot] = rng() % 4 ? ConstKeyGetDefaultBindings()[slot] : rng() % 0x10000;
        PrefStoreKeyBindings(KEYS, keys, false);
    }
    PrefStringInfo string;
    for (unsigned pref = 0; PrefNextStringInfo(location, &pref, &string); ++pref) {
        // The length is 0 to 254, as 254 characters are the most a string section carries without
        // loss.
        std::u16string text(rng() % 255, u'x');
        // Characters run from 1 to 0xFFFF. A 0 would end the string early and make it shorter than
        // drawn.
        for (char16_t& c : text)
            c = (char16_t)(1 + rng() % 0xFFFF);
        PrefStoreString(pref, text.c_str(), false);
    }
    PrefValueInfo value;
    for (unsigned pref = 0; PrefNextValueInfo(location, &pref, &value); ++pref)
        PrefStoreValue(pref, RandomValue(rng, pref), false);
    PrefWindowInfo window;
    for (unsigned pref = 0; PrefNextWindowInfo(location, &pref, &window); ++pref) {
        // Flags 0 to 63 cover the six flag bits in every combination. Braced values are evaluated
        // from left to right, so the seed fixes which draw becomes which coordinate.
        PrefWindow record = {(uint32_t)(rng() % 64), RandomCoordinate(rng), RandomCoordinate(rng),
                             RandomCoordinate(rng), RandomCoordinate(rng)};
        PrefStoreWindow(pref, &record, false);
    }
}

// One coordinate pair after its trip: the first element is kept, a second element
// that is negative comes back as 0.
void PairTrip(int* a, int* b, bool aFirst, bool bFirst) {
    // When both anchors are set, a goes first. With a 10 and b 5 the second element is -5, comes
    // back as 0, and b ends up as 10.
    if (aFirst) { // (a, b - a)
        const int second = *b - *a;
        *b = *a + (second < 0 ? 0 : second);
    } else if (bFirst) { // (b, a - b)
        // The roles are swapped: with a 3 and b 8 the second element is -5, so a becomes 8 while b
        // is kept.
        const int second = *a - *b;
        *a = *b + (second < 0 ? 0 : second);
    } else { // (a, a + b)
        // Without an anchor the second element is the sum. 10 and -4 send 10 and 6 and return
        // unchanged; 10 and -15 send 10 and 0, so b returns as -10.
        const int second = *a + *b;
        *b = (second < 0 ? 0 : second) - *a;
    }
}

// A written window record as it comes back: flags without bit 1, integers, pairs
// with negative second elements taken as 0.
PrefWindow WindowAfterTrip(const PrefWindow& w) {
    // Rounding comes before the pairs are formed, so the difference is taken between integers: 1.4
    // and 5.6 become 1 and 6 and travel as 1 and 5.
    int l = MathRoundToInt(w.left), b = MathRoundToInt(w.bottom);
    int r = MathRoundToInt(w.right), t = MathRoundToInt(w.top);
    // 0x3D keeps the six flag bits except 0x2, which the record does not carry.
    const uint32_t flags = w.flags & 0x3D;
    // The order of the anchors matters where both are set: left (0x04) goes before right (0x10),
    // and bottom (0x20) before top (0x08).
    PairTrip(&l, &r, flags & 0x04, flags & 0x10);
    PairTrip(&b, &t, flags & 0x20, flags & 0x08);
    return {flags, (float)l, (float)b, (float)r, (float)t};
}

// What loading side `before` holds after loading the blob packed from `packed`.
PrefSnapshot ExpectedAfterLoad(const PrefSnapshot& packed, const PrefSnapshot& before, unsigned location) {
    // Starts from the loading side's own state and replaces only what the blob carries, so prefs
    // of the other location are checked for staying untouched too.
    PrefSnapshot expected = before;
    for (unsigned i = 0; i < PREF_FLAGS; ++i)
        if (PrefGetFlagInfo(i).location == location)
            expected.flags[i] = packed.flags[i];
    // Bindings travel in the account blob alone.
    if (location == PREF_LOCATION_ACCT)
        for (unsigned i = 0; i < KEYS; ++i)
            expected.keys[i] = packed.keys[i];
    for (unsigned i = 0; i < PREF_STRINGS; ++i)
        if (PrefGetStringInfo(i).location == location)
            expected.strings[i] = packed.strings[i];
    for (unsigned i = 0; i < PREF_VALUES; ++i)
        if (PrefGetValueInfo(i).location == location)
            expected.values[i] = packed.values[i];
    // A window whose flags contain both 0x1 and 0x2 is not written, so the loading side keeps its
    // own record instead of receiving the packed one.
    for (unsigned i = 0; i < PREF_WINDOWS; ++i)
        if (PrefGetWindowInfo(i).location == location && (packed.windows[i].flags & 3) != 3)
            expected.windows[i] = WindowAfterTrip(packed.windows[i]);
    return expected;
}

// Packs a random state, fills the store with another one, loads the blob and compares the result
// with a model of the format's losses, 150 times for each location.
TEST_F(PrefBlobTest, RandomStatesComeBackWithTheDocumentedLosses) {
    for (unsigned location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
        for (unsigned seed = 1; seed <= 150; ++seed) {
            // The seed depends on the round and the location alone, so the label of a failing
            // round is enough to repeat it.
            std::mt19937 rng(seed * 7919 + location);
            Randomize(rng, location);
            // The snapshot and the blob must both be taken before the store is filled again, since
            // they have to describe the same state.
            const PrefSnapshot packed = PrefSnapshot::Take();
            const std::vector<uint8_t> blob = Built(location);
            Randomize(rng, location); // the loading side holds other values
            // but the default bindings, as after a login: the section carries only
            // the bindings that differ from the defaults.
            PrefStoreKeyBindings(KEYS, ConstKeyGetDefaultBindings(), false);
            // Taken after the bindings went back to their defaults; an earlier snapshot would
            // expect the random ones in slots the blob leaves out.
            const PrefSnapshot before = PrefSnapshot::Take();
            ASSERT_TRUE(PrefLoadBlob(location, (unsigned)blob.size(), blob.data())) << seed;
            const std::string where = (location ? "character seed " : "account seed ") + std::to_string(seed);
            ExpectSameStore(ExpectedAfterLoad(packed, before, location), PrefSnapshot::Take(), where);
            // What has just been loaded is not a change to be written back.
            EXPECT_FALSE(PrefIsDirty(location)) << where;
            // One broken round can report hundreds of prefs, so the test ends with the first one
            // that fails.
            if (HasFailure())
                return;
        }
    }
}

// Sends each location a blob full of ids that belong elsewhere and expects the store to stay as it
// was, without the load counting as failed.
TEST_F(PrefBlobTest, BlobReachesOnlyPrefsOfItsOwnLocation) {
    std::mt19937 rng(5);
    Randomize(rng, PREF_LOCATION_ACCT);
    Randomize(rng, PREF_LOCATION_CHAR);
    const PrefSnapshot before = PrefSnapshot::Take();
    // Ids of the other location and ids no definition has (flags 0, 23, 32; value 60;
    // window 105) are read and skipped; a character blob's bindings are dropped.
    const std::vector<uint8_t> windowRecord = {0x61, 1, 2, 3, 4};
    // Run once with the flags' value bits set and once with them clear. A flag wrongly taken over
    // could agree with the random state in one pass, but not in both.
    for (bool set : {true, false}) {
        const auto flagMask = MaskOf({0, 5, 9, 23, 32, 72}, 12);
        // An 'f' body is the mask size, the mask of the ids present and the mask of their values.
        // In 'v' the ids 33 and 60 each take a 2-bit size code and 32 bits, all ones: 68 bits fill
        // eight bytes of 0xFF and the low half of 0x0F.
        const Blob character =
            Blob::Version(5)
                .Section('f', Blob().U8(12).Raw(flagMask).Raw(set ? flagMask : std::vector<uint8_t>(12)))
                .Section('K', Blob().U16(1).U16(0).U16(1234))
                .Section('k', Blob().U8(1).U8(1).U8(99))
                .Section('s', Blob().U8(2).Text(u"x").U16(0))
                .Section(
                    'v',
                    Blob().U8(8).Raw(MaskOf({33, 60}, 8)).Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}))
                .Section('w', Blob().U8(16).Raw(MaskOf({44, 105}, 16)).Raw(windowRecord).Raw(windowRecord));
        // Skipped ids are not errors, so the load still reports success.
        EXPECT_TRUE(PrefLoadBlob(PREF_LOCATION_CHAR, (unsigned)character.bytes.size(), character.bytes.data()));
        const auto charFlagMask = MaskOf({0, 6, 7, 10, 11, 12, 13, 23, 32, 36, 58}, 8);
        const Blob account =
            Blob::Version(8)
                .Section('f', Blob().U8(8).Raw(charFlagMask).Raw(set ? charFlagMask : std::vector<uint8_t>(8)))
                .Section('w', Blob().U8(16).Raw(MaskOf({94, 105}, 16)).Raw(windowRecord).Raw(windowRecord));
        EXPECT_TRUE(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)account.bytes.size(), account.bytes.data()));
        ExpectSameStore(before, PrefSnapshot::Take(), set ? "other location's flags set" : "... cleared");
    }
}

// ---- the forms the writer produces -------------------------------------------------------

TEST_F(PrefBlobTest, SectionsOfTheDefaultBlobs) {
    // Pins the version, the order of the sections and the mask sizes of a freshly built blob for
    // each location.
    const std::vector<uint8_t> account = Built(PREF_LOCATION_ACCT);
    ASSERT_GE(account.size(), 2u);
    EXPECT_EQ(account[0] | account[1] << 8, 8);
    std::string tags;
    for (const auto& s : SectionsOf(account))
        tags += s.first;
    // The writer's section order. The character blob below has the same one without 'K', as it
    // carries no bindings.
    EXPECT_EQ(tags, "fKsvw");
    EXPECT_EQ(SectionBody(account, 'K'), (std::vector<uint8_t>{0, 0})); // bindings at their defaults
    // Id 101 falls into byte 12, so thirteen bytes are needed and the size is rounded up to 16. In
    // the same way value id 40 needs six bytes and gets 8.
    EXPECT_EQ(SectionBody(account, 'f')[0], 16);                        // flag ids up to 101
    EXPECT_EQ(SectionBody(account, 'v')[0], 8);                         // value ids up to 40

    const std::vector<uint8_t> character = Built(PREF_LOCATION_CHAR);
    EXPECT_EQ(character[0] | character[1] << 8, 5);
    tags.clear();
    for (const auto& s : SectionsOf(character))
        tags += s.first;
    EXPECT_EQ(tags, "fsvw");
    EXPECT_EQ(SectionBody(character, 'f')[0], 8);                      // flag ids up to 58
    // Without strings the body is empty and has not even a count byte, whereas 'v' without values
    // still writes its mask size 0.
    EXPECT_EQ(SectionBody(character, 's'), std::vector<uint8_t>{});    // no character strings
    EXPECT_EQ(SectionBody(character, 'v'), (std::vector<uint8_t>{0})); // no character values
}

// Fills the store with what takes the most room, checks both blobs against their size limits and
// then follows each one to the place it is sent to.
TEST_F(PrefBlobTest, LargestBlobsFitTheirCarriersAndReachThem) {
    // Every binding changed, the longest string, 32-bit values, windows in words.
    uint32_t keys[KEYS];
    // Gives each slot a high value of its own, so that all the bindings go into the 'K' section.
    for (unsigned slot = 0; slot < KEYS; ++slot)
        keys[slot] = 0xFFFF - slot;
    PrefStoreKeyBindings(KEYS, keys, false);
    const std::u16string longest(255, u'W');
    for (unsigned pref = 0; pref < PREF_STRINGS; ++pref)
        PrefStoreString(pref, longest.c_str(), false);
    // Prefs with a clamp or a mapping table are left alone, as they may not be able to hold
    // 0xFFFFFFFF.
    for (unsigned pref = 0; pref < PREF_VALUES; ++pref)
        if (!PrefGetValueInfo(pref).clampProc && !PrefGetValueInfo(pref).getMappingProc)
            PrefStoreValue(pref, 0xFFFFFFFF, false);
    for (unsigned pref = 0; pref < PREF_WINDOWS; ++pref) {
        // 0x3C sets the four anchor bits without 0x1 and 0x2, so the window is written. The second
        // elements are 30000 - -30000 = 60000, which needs a whole unsigned word.
        const PrefWindow record = {0x3C, -30000.0f, -30000.0f, 30000.0f, 30000.0f};
        PrefStoreWindow(pref, &record, false);
    }
    const std::vector<uint8_t> account = Built(PREF_LOCATION_ACCT);
    const std::vector<uint8_t> character = Built(PREF_LOCATION_CHAR);
    EXPECT_LE(account.size(), (size_t)PREF_BLOB_ACCT_MAX_BYTES);
    EXPECT_LE(character.size(), (size_t)PREF_BLOB_CHAR_MAX_BYTES);

    PrefPackBlob(PREF_LOCATION_ACCT);
    std::vector<uint8_t> sent(GC_AUTH_DATA_BYTES);
    // The call writes into the full-sized buffer first, and its result then cuts the buffer down
    // to the bytes delivered.
    sent.resize(GcGetAuthData(sent.data(), (unsigned)sent.size()));
    EXPECT_EQ(sent, account);
    // Has to exist before the character blob is packed, since it supplies the controlled character
    // and the observer that catches the message.
    CharBlobsSent sent68;
    PrefPackBlob(PREF_LOCATION_CHAR);
    // Fatal, because the next line reads the first blob.
    ASSERT_EQ(CharBlobsSent::Blobs().size(), 1u);
    EXPECT_EQ(CharBlobsSent::Blobs()[0], character);
}

// The local location is neither sent nor packed, so asking for its blob stops at the assertion.
TEST_F(PrefBlobTest, PackingALocationWithoutABlobIsAnAssertion) {
    EXPECT_ASSERT_DEATH(PrefPackBlob(PREF_LOCATION_LOCAL),
                        "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
}

// All account windows but window 3 (id 44) visible and anchored by 0x1, so that only
// its record is written.
constexpr unsigned WINDOW = 3, WINDOW_ID = 44;
void OnlyWindowWritten(const PrefWindow& record) {
    const PrefWindow hidden = {3, 0, 0, 0, 0};
    PrefWindowInfo info;
    // The chosen window gets the caller's record, which itself must not have both 0x1 and 0x2 set
    // if it is to be written.
    for (unsigned pref = 0; PrefNextWindowInfo(PREF_LOCATION_ACCT, &pref, &info); ++pref)
        PrefStoreWindow(pref, pref == WINDOW ? &record : &hidden, false);
}

// Checks each record in both directions: the bytes the writer produces for it, and the window that
// comes back when these bytes are loaded over a different one.
TEST_F(PrefBlobTest, WindowRecordForms) {
    // The head byte holds flag 0x1 in bit 0 and the flags 0x4 to 0x20, shifted right by one, in
    // bits 1 to 4. Bits 5 and 6 say that the x pair and the y pair are in bytes rather than words.
    // Flags 0x21 give 0x11, and two byte pairs add 0x60, which makes 0x71.
    struct Case {
        const char* name;
        PrefWindow record;
        // After the head come the x pair and the y pair. In the words case left -200 is 38 FF, and
        // 100 - -200 = 300 is 2C 01. The y pair has no anchor and sends 300 and 300 + 40 = 340, so
        // 2C 01 54 01. A byte pair holds up to 126 and 254; 127 and 255 already go as words.
        std::vector<uint8_t> packed; // empty: not written
        PrefWindow back;
    } cases[] = {
        {"visible, anchored by 0x1", {3, 0, 0, 0, 0}, {}, {}},
        {"anchor only", {2, 0, 0, 0, 0}, {0x60, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"x pair from the left, right before left", {4, 10, 0, 5, 0}, {0x62, 10, 0, 0, 0}, {4, 10, 0, 10, 0}},
        {"x pair from the right", {0x10, 3, 0, 8, 0}, {0x68, 8, 0, 0, 0}, {0x10, 8, 0, 8, 0}},
        // Flag 0x20 anchors the bottom (offsets up from the bottom edge), 0x08 the top
        // (offsets down from the top edge, so the bottom's is the larger).
        {"y pair from the bottom, rounded", {0x21, 0, 1.4f, 0, 5.6f}, {0x71, 0, 0, 1, 5}, {0x21, 0, 1, 0, 6}},
        {"y pair from the top", {0x08, 0, 9, 0, 4}, {0x64, 0, 0, 4, 5}, {0x08, 0, 9, 0, 4}},
        {"both vertical anchors: from the bottom", {0x28, 0, 2, 0, 7}, {0x74, 0, 0, 2, 5}, {0x28, 0, 2, 0, 7}},
        {"pairs in words",
         {0x04, -200, 300, 100, 40},
         {0x02, 0x38, 0xFF, 0x2C, 0x01, 0x2C, 0x01, 0x54, 0x01},
         {0x04, -200, 300, 100, 40}},
        {"byte limits", {0x04, 126, -126, 380, 128}, {0x62, 126, 254, 0x82, 2}, {0x04, 126, -126, 380, 128}},
        {"just past the byte limits", {0x04, 127, 0, 382, 0}, {0x42, 127, 0, 255, 0, 0, 0}, {0x04, 127, 0, 382, 0}},
    };
    for (const Case& c : cases) {
        OnlyWindowWritten(c.record);
        const std::vector<uint8_t> body = SectionBody(Built(PREF_LOCATION_ACCT), 'w');
        std::vector<uint8_t> expected;
        if (!c.packed.empty()) {
            // The body starts with the mask size, 8 bytes, and the mask with the bit of id 44; the
            // record follows.
            expected.push_back(8);
            const auto mask = MaskOf({WINDOW_ID}, 8);
            expected.insert(expected.end(), mask.begin(), mask.end());
            expected.insert(expected.end(), c.packed.begin(), c.packed.end());
        } else {
            // With no window to write the mask size is 0 and nothing follows.
            expected.push_back(0);
        }
        EXPECT_EQ(body, expected) << c.name;
        if (c.packed.empty())
            continue;
        // Differs from the expected results in flags and coordinates, so a record the load did not
        // touch is noticed.
        const PrefWindow other = {0x3F, 50, 50, 50, 50};
        PrefStoreWindow(WINDOW, &other, false);
        // The body is put into a blob of its own, so that the load acts on the windows and on
        // nothing else.
        const Blob blob = Blob::Version(8).Section('w', Blob().Raw(body));
        EXPECT_TRUE(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)blob.bytes.size(), blob.bytes.data()));
        PrefWindow back;
        PrefGetWindow(WINDOW, &back);
        EXPECT_EQ(back.flags, c.back.flags) << c.name;
        EXPECT_EQ(back.left, c.back.left) << c.name;
        EXPECT_EQ(back.bottom, c.back.bottom) << c.name;
        EXPECT_EQ(back.right, c.back.right) << c.name;
        EXPECT_EQ(back.top, c.back.top) << c.name;
    }
}

// A window placed by the frame rules keeps its place through the account blob, whichever
// corner anchors it: a 110 x 80 window at (40, 120) in a 1024 x 768 parent, its offsets as
// the frame system stores them for each pair of anchors.
TEST_F(PrefBlobTest, AnAnchoredWindowKeepsItsPlaceThroughTheBlob) {
    constexpr float W = 1024, H = 768, x = 40, y = 120, w = 110, h = 80;
    // Each second element is the window's width or height and therefore never negative, so nothing
    // is lost. Left and top store bottom 768 - 120 = 648 and top 648 - 80 = 568, a difference of
    // 80. Centred, left is 512 - 40 = 472 and right 150 - 512 = -362, and their sum is 110.
    const struct {
        const char* name;
        FramePosition position;
    } cases[] = {
        {"left, bottom", {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, x, y, x + w, y + h}},
        {"left, top", {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, x, H - y, x + w, H - y - h}},
        {"right, bottom", {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, W - x, y, W - x - w, y + h}},
        {"right, top", {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, W - x, H - y, W - x - w, H - y - h}},
        {"centred", {0, W / 2 - x, H / 2 - y, x + w - W / 2, y + h - H / 2}},
    };
    for (const auto& c : cases) {
        // Starts each case from a record with no flags, so that anchors from the case before
        // cannot remain in the merged one.
        OnlyWindowWritten({0, 0, 0, 0, 0});
        PrefWindow merged;
        // Runs the frame position through the stored form; PrefWindowToPosition undoes this after
        // the load, so the comparison is between two frame positions.
        PrefGetWindowMerged(WINDOW, &c.position, &merged);
        PrefStoreWindow(WINDOW, &merged, false);
        const std::vector<uint8_t> body = SectionBody(Built(PREF_LOCATION_ACCT), 'w');
        // Replaces the stored window before the load, so the position checked below has to come
        // from the blob.
        const PrefWindow other = {0x3F, 50, 50, 50, 50};
        PrefStoreWindow(WINDOW, &other, false);
        const Blob blob = Blob::Version(8).Section('w', Blob().Raw(body));
        ASSERT_TRUE(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)blob.bytes.size(), blob.bytes.data())) << c.name;
        PrefWindow back;
        PrefGetWindow(WINDOW, &back);
        FramePosition position;
        PrefWindowToPosition(&back, &position);
        EXPECT_EQ(position.anchorFlags, c.position.anchorFlags) << c.name;
        EXPECT_EQ(position.left, c.position.left) << c.name;
        EXPECT_EQ(position.bottom, c.position.bottom) << c.name;
        EXPECT_EQ(position.right, c.position.right) << c.name;
        EXPECT_EQ(position.top, c.position.top) << c.name;
    }
}

// The size codes and values of the 'v' section, by id.
std::map<unsigned, std::pair<unsigned, uint32_t>> DecodeValues(const std::vector<uint8_t>& body) {
    std::map<unsigned, std::pair<unsigned, uint32_t>> out;
    const unsigned n = body.at(0);
    CBitReader reader;
    // The values are one unbroken bit stream that starts after the size byte and the n mask bytes.
    // They are not aligned to bytes.
    BitReaderInitBytes(&reader, body.data() + 1 + n, (unsigned)body.size() - 1 - n);
    for (unsigned id = 0; id < 8 * n; ++id) {
        // Ids missing from the mask have no bits in the stream, so nothing may be read for them.
        if (!((body[1 + id / 8] >> (id % 8)) & 1))
            continue;
        const unsigned code = BitReaderRead(&reader, 2);
        // The code gives the width as 4 << code, that is 4, 8, 16 or 32 bits. It has to be read
        // first, since it comes before its value in the stream.
        out[id] = {code, BitReaderRead(&reader, 4u << code)};
    }
    // An overflow would mean that the mask names more values than the stream holds.
    EXPECT_FALSE(reader.m_overflow);
    return out;
}

TEST_F(PrefBlobTest, ValueSizeCodes) {
    constexpr unsigned VOTE = 29, VOTE_ID = 33; // an account value without a clamp
    // The top bit of a width stays clear: 7 fits in 4 bits but 8 already takes 8, 128 takes 16 and
    // 32768 takes 32. 0xFFFFFF80 goes out in full and is not shortened as a small negative number.
    const struct {
        uint32_t value;
        unsigned code;
    } cases[] = {{0, 0},     {7, 0},          {8, 1},          {127, 1},        {128, 2},       {32767, 2},
                 {32768, 3}, {0x7FFFFFFF, 3}, {0x80000000, 3}, {0xFFFFFFFF, 3}, {0xFFFFFF80, 3}};
    for (const auto& c : cases) {
        PrefStoreValue(VOTE, c.value, false);
        const auto values = DecodeValues(SectionBody(Built(PREF_LOCATION_ACCT), 'v'));
        // Fatal, because at() would throw for a missing id.
        ASSERT_TRUE(values.count(VOTE_ID));
        EXPECT_EQ(values.at(VOTE_ID).first, c.code) << c.value;
        EXPECT_EQ(values.at(VOTE_ID).second, c.value);
    }
    // The stored form travels: a mapped pref's value 0 goes out as its table's 1.
    PrefStoreValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, 0, false);
    const auto values = DecodeValues(SectionBody(Built(PREF_LOCATION_ACCT), 'v'));
    EXPECT_EQ(values.at(PrefGetValueInfo(PREF_VALUE_AUTO_TOURN_PARTY_SORT).id).second, 1u);
}

// ---- what a received blob changes ---------------------------------------------------------

constexpr unsigned ACCT_FLAG_ID5 = 22; // account flag row with id 5, default 0

// Pairs are applied one by one as they are read. A bad slot ends the load but does not take back
// the pairs before it.
TEST_F(PrefBlobTest, KeyPairNamingSlot117FailsAfterThePairsBeforeIt) {
    // A count of 3 and then pairs of slot and key: slot 0 gets 5, slot 1 gets 6, and slot 117 is
    // refused. The 'f' section after it would set a flag that is clear by default and so shows
    // whether parsing went on.
    const Blob blob = Blob::Version(8)
                          .Section('K', Blob().U16(3).U16(0).U16(5).U16(1).U16(6).U16(117).U16(7))
                          .Section('f', Blob().U8(4).Raw(MaskOf({5}, 4)).Raw(MaskOf({5}, 4)));
    EXPECT_FALSE(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)blob.bytes.size(), blob.bytes.data()));
    EXPECT_EQ(PrefGetKeyBindings()[0], 5u);
    EXPECT_EQ(PrefGetKeyBindings()[1], 6u);
    EXPECT_EQ(PrefGetFlag(ACCT_FLAG_ID5), 0u); // parsing stopped at the failed section
    // A load that fails halfway does not mark the location for writing either, although two
    // bindings have changed.
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));
}

TEST_F(PrefBlobTest, EmptyBodiesChangeNothing) {
    std::mt19937 rng(11);
    // Random values instead of the defaults, so that a section which resets its prefs would be
    // noticed.
    Randomize(rng, PREF_LOCATION_ACCT);
    const PrefSnapshot before = PrefSnapshot::Take();
    // Each body consists of its count alone, which is 16 bits for 'K' and one byte for the others.
    const Blob blob = Blob::Version(8)
                          .Section('f', Blob().U8(0))
                          .Section('K', Blob().U16(0))
                          .Section('s', Blob().U8(0))
                          .Section('v', Blob().U8(0))
                          .Section('w', Blob().U8(0));
    EXPECT_TRUE(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)blob.bytes.size(), blob.bytes.data()));
    ExpectSameStore(before, PrefSnapshot::Take(), "empty sections");
}

TEST_F(PrefBlobTest, SectionLengthDecidesWhereTheNextSectionStarts) {
    // Sets the flag with id 5 and serves as a probe: if the flag is set after the load, the reader
    // found this section at the right place.
    const Blob setFlag = Blob().Section('f', Blob().U8(4).Raw(MaskOf({5}, 4)).Raw(MaskOf({5}, 4)));
    // whole is the result of the load and flagSet tells whether the probe was applied. They differ
    // when the damage comes after the probe: sections already read stay in force although the load
    // fails. In the second case the length is 3, but a mask size of 4 asks for 1 + 4 + 4 = 9
    // bytes, so the bytes with the flag's bit lie outside the section.
    struct Case {
        const char* name;
        Blob blob;
        bool whole;
        bool flagSet;
    } cases[] = {
        {"unknown tag skipped by its length", Blob::Version(8).Section('z', Blob().U8(1).U8(2)).Raw(setFlag.bytes),
         true, true},
        {"parser reading past its length fails",
         Blob::Version(8).U8('f').U16(3).U8(4).U16(0).Raw({0x20, 0, 0, 0, 0x20, 0, 0, 0}), false, false},
        {"body left over is skipped", Blob::Version(8).Section('v', Blob().U8(0).U8('f').U8(0)).Raw(setFlag.bytes),
         true, true},
        {"section longer than the blob", Blob::Version(8).Raw(setFlag.bytes).U8('w').U16(9).U8(0), false, true},
        {"two stray bytes at the end", Blob::Version(8).Raw(setFlag.bytes).U8('w').U8(0), false, true},
    };
    for (const Case& c : cases) {
        // Cleared before each case, since the case before may have set it.
        PrefStoreFlag(ACCT_FLAG_ID5, 0, false);
        EXPECT_EQ(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)c.blob.bytes.size(), c.blob.bytes.data()), c.whole)
            << c.name;
        EXPECT_EQ(PrefGetFlag(ACCT_FLAG_ID5) != 0, c.flagSet) << c.name;
    }
}

TEST_F(PrefBlobTest, ReceivedStringEndsAtItsTerminatorOrItsCount) {
    constexpr unsigned SLOT_ORDER = 1; // the account string
    const struct {
        std::vector<uint16_t> chars;
        std::u16string expected;
    } cases[] = {
        {{'a', 'b', 'c', 0}, u"abc"},
        {{'x', 'y', 'z'}, u"xyz"},   // no terminator: no further than the count
        {{'a', 'b', 0, 'd'}, u"ab"}, // an early terminator ends it
        {{0}, u""},
    };
    for (const auto& c : cases) {
        // A text that none of the cases expects, so the case with the empty string shows that it
        // really replaces the old one.
        PrefStoreString(SLOT_ORDER, u"before", false);
        Blob body;
        // The count covers all the characters sent, including a terminator where there is one.
        body.U8((unsigned)c.chars.size());
        for (uint16_t ch : c.chars)
            body.U16(ch);
        // The 'w' section after the string must be found at the right place for the load to
        // succeed.
        const Blob blob = Blob::Version(8).Section('s', body).Section('w', Blob().U8(0));
        EXPECT_TRUE(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)blob.bytes.size(), blob.bytes.data()));
        EXPECT_TRUE(std::u16string(PrefGetString(SLOT_ORDER)) == c.expected);
    }
}

// The count byte is the length plus one: a 255-character string would wrap to 0.
TEST_F(PrefBlobTest, LongestStringTravelsAs254CharactersAndLaterSectionsLoad) {
    constexpr unsigned SLOT_ORDER = 1, VOTE = 29;
    std::u16string text(255, u'q');
    // Marks the last two characters. 'E' is number 254 and arrives; 'X' is number 255 and is cut
    // off.
    text[253] = u'E';
    text[254] = u'X';
    PrefStoreString(SLOT_ORDER, text.c_str(), false);
    PrefStoreValue(VOTE, 1234567, false);
    // Whole numbers and pairs that are not negative, (10, 20) across and (20, 60) upwards, so the
    // window comes back exactly.
    const PrefWindow moved = {0x04, 10, 20, 30, 40};
    PrefStoreWindow(WINDOW, &moved, false);
    const std::vector<uint8_t> blob = Built(PREF_LOCATION_ACCT);
    // 254 characters and the terminator make 255, the largest count a byte can hold.
    EXPECT_EQ(SectionBody(blob, 's').at(0), 255);

    // All three prefs are moved away from what the blob holds, so the checks below show what the
    // load brought back. The value and the window come after the string and would be misread if
    // its length were wrong.
    PrefStoreString(SLOT_ORDER, u"", false);
    PrefStoreValue(VOTE, 0, false);
    PrefSetWindowDefault(WINDOW, false);
    EXPECT_TRUE(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)blob.size(), blob.data()));
    EXPECT_TRUE(std::u16string(PrefGetString(SLOT_ORDER)) == text.substr(0, 254));
    EXPECT_EQ(PrefGetValue(VOTE), 1234567u);
    PrefWindow back;
    PrefGetWindow(WINDOW, &back);
    EXPECT_TRUE(PrefWindowEqual(&back, &moved));
}

TEST_F(PrefBlobTest, WrappedStringCountLeavesTheStringAndSkipsItsCharacters) {
    constexpr unsigned SLOT_ORDER = 1, VOTE = 29;
    // 255 characters whose bytes look like sections: an 'f' setting the flag with
    // id 5 and a 'v' setting Vote, as a reader that stopped at the count would see.
    Blob bait = Blob().Section('f', Blob().U8(4).Raw(MaskOf({5}, 4)).Raw(MaskOf({5}, 4)));
    // Fills the bait up to 510 bytes, which is 255 characters of two bytes. The 3 taken off are
    // this section's own tag and length.
    bait.Section('z', Blob().Raw(std::vector<uint8_t>(510 - bait.bytes.size() - 3, 0)));
    ASSERT_EQ(bait.bytes.size(), 510u);
    // A count of 0 is what 255 + 1 wraps to, with the characters and their terminator still
    // following. In 'v' the two bytes form 0x028D: the low two bits are 1, the code for 8 bits,
    // and the next eight are 0xA3.
    const Blob blob = Blob::Version(8)
                          .Section('s', Blob().U8(0).Raw(bait.bytes).U16(0))
                          .Section('v', Blob().U8(8).Raw(MaskOf({33}, 8)).U8(0x8D).U8(0x02)); // H 1, value 0xA3
    PrefStoreString(SLOT_ORDER, u"kept", false);
    EXPECT_TRUE(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)blob.bytes.size(), blob.bytes.data()));
    EXPECT_TRUE(std::u16string(PrefGetString(SLOT_ORDER)) == u"kept");
    // The flag stays clear because the bait is skipped by the section length, and the value
    // arrives because the section after it is still read.
    EXPECT_EQ(PrefGetFlag(ACCT_FLAG_ID5), 0u);
    EXPECT_EQ(PrefGetValue(VOTE), 0xA3u);
}

// ---- versions --------------------------------------------------------------------------------

TEST_F(PrefBlobTest, BlobsThatCannotBeUsedChangeNothing) {
    std::mt19937 rng(3);
    Randomize(rng, PREF_LOCATION_ACCT);
    Randomize(rng, PREF_LOCATION_CHAR);
    const PrefSnapshot before = PrefSnapshot::Take();
    const Blob setFlag = Blob().Section('f', Blob().U8(4).Raw(MaskOf({5}, 4)).Raw(MaskOf({5}, 4)));
    // The writer's versions are 8 for the account and 5 for the character, so 9 and 6 are beyond
    // them, and 0 is refused for both. A single byte cannot hold the 16-bit version.
    const struct {
        unsigned location;
        Blob blob;
    } cases[] = {
        {PREF_LOCATION_ACCT, Blob::Version(9).Raw(setFlag.bytes)},
        {PREF_LOCATION_ACCT, Blob::Version(0).Raw(setFlag.bytes)},
        {PREF_LOCATION_ACCT, Blob().U8(8)},
        {PREF_LOCATION_CHAR, Blob::Version(6)},
        {PREF_LOCATION_CHAR, Blob::Version(1).U8(7)},
        {PREF_LOCATION_CHAR, Blob::Version(0)},
        {PREF_LOCATION_ACCT, Blob::Version(1).U8('s').U8(0)},       // a tag version 1 did not have
        {PREF_LOCATION_ACCT, Blob::Version(3).U8('f').U8(2).U8(0)}, // truncated old section
    };
    for (const auto& c : cases) {
        const PrefWindow moved = {1, 5, 5, 5, 5};
        PrefStoreWindow(7, &moved, false);
        EXPECT_FALSE(PrefLoadBlob(c.location, (unsigned)c.blob.bytes.size(), c.blob.bytes.data()));
    }
    // No data at all is refused like an unusable blob, without an assertion.
    EXPECT_FALSE(PrefLoadBlob(PREF_LOCATION_ACCT, 0, nullptr));
    PrefSnapshot expected = before;
    PrefGetWindow(7, &expected.windows[7]);
    ExpectSameStore(expected, PrefSnapshot::Take(), "unusable blobs");
    // A location that has no blob is a caller's error and asserts, unlike bad contents, which just
    // make the load fail.
    EXPECT_ASSERT_DEATH(PrefLoadBlob(PREF_LOCATION_LOCAL, 2, "\x08\x00"),
                        "No valid case for switch variable 'location'");
}

// The same two bytes without a section act differently by version: 5 puts window 7 back to its
// default, 8 leaves it alone.
TEST_F(PrefBlobTest, BareVersionFiveBlobResetsWindow7Silently) {
    const PrefWindow moved = {0x05, 1, 2, 3, 4};
    for (unsigned version : {5u, 8u}) {
        PrefStoreWindow(7, &moved, false);
        // Clears after the store, so that the messages counted below come from the load.
        ClearMessages();
        const Blob blob = Blob::Version(version);
        EXPECT_TRUE(PrefLoadBlob(PREF_LOCATION_ACCT, 2, blob.bytes.data()));
        PrefWindow back;
        PrefGetWindow(7, &back);
        if (version == 5) {
            EXPECT_TRUE(PrefIsWindowDefault(7));
            ASSERT_EQ(Messages().size(), 1u); // the frames learn of it; nothing to write back
            EXPECT_EQ(Messages()[0].messageId, (uint32_t)UI_MSG_PREF_WINDOW);
            EXPECT_EQ(Messages()[0].words[0], 7u);
        } else {
            // A current blob without sections is valid and simply has nothing to change.
            EXPECT_TRUE(PrefWindowEqual(&back, &moved));
            EXPECT_TRUE(Messages().empty());
        }
        EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));
    }
}

// The 'f' body announces a two-byte mask but holds one byte, so the load fails, and window 73 must
// keep the place it was given before.
TEST_F(PrefBlobTest, FailedSectionResetsNoWindow) {
    const PrefWindow moved = {0x05, 1, 2, 3, 4};
    PrefStoreWindow(73, &moved, false);
    const Blob blob = Blob::Version(6).Section('f', Blob().U8(2).U8(0xFF));
    EXPECT_FALSE(PrefLoadBlob(PREF_LOCATION_ACCT, (unsigned)blob.bytes.size(), blob.bytes.data()));
    PrefWindow back;
    PrefGetWindow(73, &back);
    EXPECT_TRUE(PrefWindowEqual(&back, &moved));
}

// ---- the callers' entry points ---------------------------------------------------------------

TEST_F(PrefBlobTest, AccountLoadHandsTheBindingsToTheFramesWhateverTheBlob) {
    for (const Blob& blob :
         {Blob::Version(8), Blob::Version(9), Blob::Version(8).Section('K', Blob().U16(1).U16(2).U16(99))}) {
        // Emptied before each blob, so the table read afterwards must have been handed over by
        // this very load, also for version 9, which cannot be used.
        FrameKeyResetRemapTable();
        PrefLoadAccount((unsigned)blob.bytes.size(), blob.bytes.data());
        uint32_t table[KEYS];
        ASSERT_TRUE(FrameGetKeyRemapTable(KEYS, table));
        EXPECT_EQ(table[2], PrefGetKeyBindings()[2]);
    }
    // The last of the three blobs binds slot 2 to 99, so here the table was checked with a binding
    // that came from a blob.
    EXPECT_EQ(PrefGetKeyBindings()[2], 99u);
    // Zero bytes are accepted only together with a null pointer.
    EXPECT_ASSERT_DEATH(PrefLoadAccount(0, "x"), "bytes || !data");
}

// Hiding does not depend on the blob, so it is checked first with no data and then with a blob
// that contains the window as shown.
TEST_F(PrefBlobTest, CharacterLoadHidesWindow93First) {
    constexpr unsigned HIDDEN = 93;
    const PrefWindow shown = {0x01, 10, 10, 10, 10};
    PrefStoreWindow(HIDDEN, &shown, false);
    ClearMessages();
    PrefLoadCharacter(0, nullptr);
    EXPECT_EQ(PrefGetWindowVisible(HIDDEN), 0u);
    // One message tells the frames about the hiding; the location is not marked for writing by it.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].messageId, (uint32_t)UI_MSG_PREF_WINDOW);
    EXPECT_EQ(Messages()[0].words[0], HIDDEN);
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_CHAR));
    // A blob that shows it again wins: the hiding comes first.
    PrefStoreWindow(HIDDEN, &shown, false);
    // Built while the window is shown. Its flags are 0x01 without 0x2, so its record is part of
    // the blob.
    const std::vector<uint8_t> blob = Built(PREF_LOCATION_CHAR);
    PrefLoadCharacter((unsigned)blob.size(), blob.data());
    EXPECT_EQ(PrefGetWindowVisible(HIDDEN), 1u);
    EXPECT_ASSERT_DEATH(PrefLoadCharacter(0, "x"), "bytes || !data");
}

TEST_F(PrefBlobTest, CharacterFlushSendsTheBlobToTheGameServer) {
    // Must be in place before the time advances, as the flush happens inside Advance.
    CharBlobsSent sent68;
    // Uses PrefSetFlag where the other tests use the PrefStore calls with false: this change has
    // to cause the flush by itself.
    PrefSetFlag(49, 1); // a character flag, default 0
    Advance(3000);
    ASSERT_EQ(CharBlobsSent::Blobs().size(), 1u);
    const std::vector<uint8_t> blob = CharBlobsSent::Blobs()[0];
    // Cleared again, so that the value checked at the end can only come from the blob that was
    // sent.
    PrefStoreFlag(49, 0, false);
    EXPECT_TRUE(PrefLoadBlob(PREF_LOCATION_CHAR, (unsigned)blob.size(), blob.data()));
    EXPECT_EQ(PrefGetFlag(49), 1u);
}

} // namespace

} // namespace PrefBlobTestLocal
