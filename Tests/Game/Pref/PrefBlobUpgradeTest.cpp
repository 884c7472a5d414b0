// Blobs of old versions, built by hand from the forms each version had: the bytes
// the upgrade steps make of them, and the store after loading them, with the window
// resets that belong to account versions 4 to 7.
#include "Tests/Game/Pref/PrefBlobFixture.h"

#include <functional>

namespace PrefBlobUpgradeTestLocal {

namespace {

// Each test builds an old blob by hand and passes it to Load, which checks the upgrade step by
// itself and then the whole load.
class PrefBlobUpgradeTest : public PrefTest {
protected:
    // Loads the blob; checks the upgraded bytes when given.
    void Load(unsigned location, const Blob& blob, const std::vector<uint8_t>& upgraded) {
        // An empty list skips the byte check, so a caller can test the load alone.
        if (!upgraded.empty()) {
            TArray<uint8_t> out;
            // The upgrade returns the version it reached; 8 is the end of the chain for account
            // blobs and 5 for character blobs.
            const unsigned target = location == PREF_LOCATION_ACCT ? 8 : 5;
            const unsigned reached = location == PREF_LOCATION_ACCT
                                         ? PrefUpgradeAccount((unsigned)blob.bytes.size(), blob.bytes.data(), &out)
                                         : PrefUpgradeCharacter((unsigned)blob.bytes.size(), blob.bytes.data(), &out);
            EXPECT_EQ(reached, target);
            EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Count()), upgraded);
        }
        // The load gets the old bytes, not the upgraded ones in out, so it has to run the upgrade
        // itself. Afterwards the location must be clean even though the bytes were converted or
        // windows were reset.
        EXPECT_TRUE(PrefLoadBlob(location, (unsigned)blob.bytes.size(), blob.bytes.data()));
        EXPECT_FALSE(PrefIsDirty(location));
    }
};

// Account flag rows by id: 3 -> 23, 4 -> 47, 5 -> 22, 8 -> 66, 9 -> 21; id 6 is the
// character flag row 48.
constexpr unsigned FLAG_ID3 = 23, FLAG_ID4 = 47, FLAG_ID5 = 22, FLAG_ID8 = 66, FLAG_ID9 = 21, CHAR_FLAG_ID6 = 48;

// A failed check is reported at this helper's line, not the caller's, so the message carries the
// window number and the values found.
void ExpectWindow(unsigned pref, PrefWindow expected) {
    PrefWindow actual;
    PrefGetWindow(pref, &actual);
    EXPECT_TRUE(PrefWindowEqual(&actual, &expected))
        << "window " << pref << ": flags " << actual.flags << " l " << actual.left << " b " << actual.bottom << " r "
        << actual.right << " t " << actual.top;
}

TEST_F(PrefBlobUpgradeTest, AccountVersion1) {
    // 'f' one word W = 0x60: ids 3 to 5 from bits 3 to 5, id 6 from bit 6 inverted.
    const Blob blob = Blob::Version(1).U8('f').U16(0x0060).U8('k').U8(2).U8(0).U8(5).U8(3).U8(9);
    // The upgraded flag section is a 16-bit length 5, a word size of 2 bytes, a mask of the ids
    // present and their values. Mask 0x0078 names ids 3 to 6. Of W = 0x60, bit 5 gives id 5 the
    // value 1, and bit 6, being set, gives id 6 the value 0. Ids 3 and 4 are therefore stored as
    // explicit zeros, not left out.
    Load(PREF_LOCATION_ACCT, blob, {8, 0, 'f', 5, 0, 2, 0x78, 0, 0x20, 0, 'k', 5, 0, 2, 0, 5, 3, 9});
    EXPECT_EQ(PrefGetFlag(FLAG_ID3), 0u);
    EXPECT_EQ(PrefGetFlag(FLAG_ID4), 0u);
    EXPECT_EQ(PrefGetFlag(FLAG_ID5), 1u);
    EXPECT_EQ(PrefGetFlag(CHAR_FLAG_ID6), 1u); // another location's flag
    EXPECT_EQ(PrefGetKeyBindings()[0], 5u);
    EXPECT_EQ(PrefGetKeyBindings()[3], 9u);
}

TEST_F(PrefBlobUpgradeTest, AccountVersion2) {
    // Version 2 already has a mask and a value word: 0x0338 names ids 3, 4, 5, 8 and 9, and 0x0120
    // sets 5 and 8. The upgrade only adds the section lengths and the word size 2.
    const Blob blob = Blob::Version(2).U8('f').U16(0x0338).U16(0x0120).U8('k').U8(1).U8(10).U8(77);
    Load(PREF_LOCATION_ACCT, blob, {8, 0, 'f', 5, 0, 2, 0x38, 3, 0x20, 1, 'k', 3, 0, 1, 10, 77});
    EXPECT_EQ(PrefGetFlag(FLAG_ID3), 0u);
    EXPECT_EQ(PrefGetFlag(FLAG_ID4), 0u);
    EXPECT_EQ(PrefGetFlag(FLAG_ID5), 1u);
    EXPECT_EQ(PrefGetFlag(FLAG_ID8), 1u);
    EXPECT_EQ(PrefGetFlag(FLAG_ID9), 0u);
    EXPECT_EQ(PrefGetKeyBindings()[10], 77u);
}

TEST_F(PrefBlobUpgradeTest, AccountVersion3GetsLengthsAndHidesWindows44To72) {
    // Windows: id 27 is window 50 (hidden by the step), id 44 is window 3.
    const Blob blob = Blob::Version(3)
                          .U8('f')
                          .U8(2)
                          .U16(0x0020)
                          .U16(0x0020)
                          .U8('k')
                          .U8(1)
                          .U8(10)
                          .U8(77)
                          .U8('s')
                          .U8(4)
                          .Text(u"abc")
                          .U16(0)
                          .U8('w')
                          .U8(6)
                          .Raw(MaskOf({27, 44}, 6))
                          .Raw({0x61, 5, 10, 6, 20, 0x63, 5, 10, 6, 20});
    // The records follow the mask in ascending id order, so the first belongs to id 27. Its 0x61
    // becomes 0x60, losing the low bit, while id 44 keeps 0x63 because its window, 3, lies outside
    // 44 to 72. The ranges in the test's name are window numbers, not ids.
    Blob expected =
        Blob::Version(8)
            .Section('f', Blob().U8(2).U16(0x0020).U16(0x0020))
            .Section('k', Blob().U8(1).U8(10).U8(77))
            .Section('s', Blob().U8(4).Text(u"abc").U16(0))
            .Section('w', Blob().U8(6).Raw(MaskOf({27, 44}, 6)).Raw({0x60, 5, 10, 6, 20, 0x63, 5, 10, 6, 20}));
    Load(PREF_LOCATION_ACCT, blob, expected.bytes);
    EXPECT_EQ(PrefGetFlag(FLAG_ID5), 1u);
    EXPECT_EQ(PrefGetKeyBindings()[10], 77u);
    EXPECT_TRUE(std::u16string(PrefGetString(1)) == u"abc");
    // The record bytes 5, 10, 6, 20 come back as 5, 6, 10 - 5 = 5 and 20 - 6 = 14. For window 3
    // below, with 0x63, the third number is 5 + 10 = 15 instead.
    ExpectWindow(50, {0, 5, 6, 5, 14});
    ExpectWindow(3, {5, 5, 6, 15, 14});
}

// The windows reset by versions 4 to 7, moved away from their defaults first.
constexpr unsigned RESET_WINDOWS[] = {18, 56, 7, 73, 55};
// Without this move a window could already be at its default, and the reset check would pass even
// if no reset had happened.
void MoveResetWindows() {
    const PrefWindow moved = {0x04, 11, 12, 13, 14};
    for (unsigned pref : RESET_WINDOWS)
        PrefStoreWindow(pref, &moved, false);
}
// Checks both directions: the listed windows must be at their defaults, and the others in
// RESET_WINDOWS must still be where MoveResetWindows put them.
void ExpectOnlyReset(std::initializer_list<unsigned> reset) {
    for (unsigned pref : RESET_WINDOWS) {
        const bool expected = std::find(reset.begin(), reset.end(), pref) != reset.end();
        EXPECT_EQ(PrefIsWindowDefault(pref), expected) << "window " << pref;
    }
}

TEST_F(PrefBlobUpgradeTest, AccountVersion4ResetsWindows18And56) {
    // Its own records for windows 18 (id 57) and 56 (id 39) give way to the reset;
    // window 3 (id 44) keeps the blob's record.
    MoveResetWindows();
    const Blob blob =
        Blob::Version(4)
            .Section('k', Blob().U8(1).U8(5).U8(42))
            .Section(
                'w',
                Blob().U8(8).Raw(MaskOf({39, 44, 57}, 8)).Raw({0x60, 1, 2, 3, 4, 0x60, 1, 2, 3, 4, 0x60, 1, 2, 3, 4}));
    // Only the version changes in the bytes. The records of windows 18 and 56 stay in the upgraded
    // blob, so their reset shows only in the store after the load.
    Blob expected = blob;
    expected.bytes[0] = 8;
    Load(PREF_LOCATION_ACCT, blob, expected.bytes);
    EXPECT_EQ(PrefGetKeyBindings()[5], 42u);
    ExpectWindow(3, {0, 1, 3, 1, 1});
    // Windows 7, 73 and 55 must stay moved: a version 4 blob gets the reset of its own version and
    // not those of the versions it passes on the way to 8.
    ExpectOnlyReset({18, 56});
}

TEST_F(PrefBlobUpgradeTest, AccountVersions5To7ResetTheirWindows) {
    constexpr unsigned VOTE = 29;
    // None of these blobs has a window section, so the resets must come from the version alone.
    // The other sections prove that the contents still load: 0x0FA2 is 4002 = 1000 * 4 + 2, which
    // reads as 1000, and 'K' holds its count, index and binding as 16-bit words, so 0x1234 fits.
    const struct {
        Blob blob;
        std::initializer_list<unsigned> reset;
        std::function<void()> check;
    } cases[] = {
        {Blob::Version(5).Section('v', Blob().U8(8).Raw(MaskOf({33}, 8)).Raw({0xA2, 0x0F, 0x00})),
         {7},
         [] { EXPECT_EQ(PrefGetValue(VOTE), 1000u); }},
        {Blob::Version(6).Section('s', Blob().U8(3).Text(u"hi").U16(0)),
         {73},
         [] { EXPECT_TRUE(std::u16string(PrefGetString(1)) == u"hi"); }},
        {Blob::Version(7).Section('K', Blob().U16(1).U16(4).U16(0x1234)),
         {55},
         [] { EXPECT_EQ(PrefGetKeyBindings()[4], 0x1234u); }},
    };
    for (const auto& c : cases) {
        // The cases share one store, so the window reset by the case before has to be moved away
        // again.
        MoveResetWindows();
        Blob expected = c.blob;
        expected.bytes[0] = 8;
        Load(PREF_LOCATION_ACCT, c.blob, expected.bytes);
        c.check();
        ExpectOnlyReset(c.reset);
    }
}

TEST_F(PrefBlobUpgradeTest, CharacterVersion2FlagsAreAccountIdsAndChangeNothing) {
    // The flag byte maps to ids 3 to 5, which are account flags: read and skipped.
    const Blob blob = Blob::Version(2).U8(0x05).Raw({1, 2, 3, 4, 9});
    const PrefSnapshot before = PrefSnapshot::Take();
    // 0x05 has bits 0 and 2 set; shifted up by 3 they are ids 3 and 5, giving 0x28 as both mask
    // and value. The bytes after the flag byte don't reach the upgraded blob.
    Load(PREF_LOCATION_CHAR, blob, {5, 0, 'f', 5, 0, 2, 0x28, 0, 0x28, 0});
    ExpectSameStore(before, PrefSnapshot::Take(), "character version 2");
    // The intermediate form keeps the bare pairs as an old key section.
    TArray<uint8_t> out;
    // Size 2 covers the version word alone. With no flag byte behind it the result is a bare
    // version 5, without an empty flag section.
    EXPECT_EQ(PrefUpgradeCharacter(2, "\x02\x00", &out), 5u);
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Count()), (std::vector<uint8_t>{5, 0}));
}

TEST_F(PrefBlobUpgradeTest, CharacterVersion3CarriesOnlySetFlags) {
    constexpr unsigned CHAR_FLAG_ID7 = 49, CHAR_FLAG_ID13 = 16;
    // Cleared first, so that a 1 after the load can only have come from the blob.
    for (unsigned pref : {CHAR_FLAG_ID6, CHAR_FLAG_ID7, CHAR_FLAG_ID13})
        PrefStoreFlag(pref, 0, false);
    const uint32_t key0 = PrefGetKeyBindings()[0];
    const Blob blob = Blob::Version(3).U8('f').U16(0x20C0).U8('k').U8(1).U8(0).U8(7);
    // 0x20C0 has bits 6, 7 and 13 set, and the same word serves as mask and value. A clear bit is
    // thus absent from the mask rather than stored as 0.
    Load(PREF_LOCATION_CHAR, blob, {5, 0, 'f', 5, 0, 2, 0xC0, 0x20, 0xC0, 0x20});
    for (unsigned pref : {CHAR_FLAG_ID6, CHAR_FLAG_ID7, CHAR_FLAG_ID13})
        EXPECT_EQ(PrefGetFlag(pref), 1u) << pref;
    EXPECT_EQ(PrefGetKeyBindings()[0], key0); // dropped on the way
}

TEST_F(PrefBlobUpgradeTest, CharacterVersion4DropsBindingsAndWindows) {
    constexpr unsigned CHAR_FLAG_ID7 = 49, CHAR_FLAG_ID10 = 13, CHAR_FLAG_ID11 = 14, HIDDEN = 93;
    // Each flag starts at the opposite of what the blob holds, so all four must change. Mask
    // 0x0CC0 names ids 6, 7, 10 and 11, and values 0x0440 set 6 and 10; unlike version 3, this
    // form can also carry a 0.
    PrefStoreFlag(CHAR_FLAG_ID6, 0, false);
    PrefStoreFlag(CHAR_FLAG_ID7, 1, false);
    PrefStoreFlag(CHAR_FLAG_ID10, 0, false);
    PrefStoreFlag(CHAR_FLAG_ID11, 1, false);
    PrefWindow window93;
    PrefGetWindow(HIDDEN, &window93);
    const Blob blob = Blob::Version(4).U8('f').U16(0x0CC0).U16(0x0440).U8('k').U8(1).U8(0).U8(7).U8('w').U8(1).Raw(
        {94, 0x61, 1, 2, 3, 4});
    Load(PREF_LOCATION_CHAR, blob, {5, 0, 'f', 5, 0, 2, 0xC0, 0x0C, 0x40, 0x04});
    EXPECT_EQ(PrefGetFlag(CHAR_FLAG_ID6), 1u);
    EXPECT_EQ(PrefGetFlag(CHAR_FLAG_ID7), 0u);
    EXPECT_EQ(PrefGetFlag(CHAR_FLAG_ID10), 1u);
    EXPECT_EQ(PrefGetFlag(CHAR_FLAG_ID11), 0u);
    // The blob's window record was dropped by the upgrade, so the window must equal the copy taken
    // before the load.
    ExpectWindow(HIDDEN, window93);
}

TEST_F(PrefBlobUpgradeTest, DamagedOldBlobsAreNotUsed) {
    const struct {
        unsigned location;
        Blob blob;
    } cases[] = {
        {PREF_LOCATION_ACCT, Blob::Version(1).U8('f').U8(0x60)},                // word cut short
        {PREF_LOCATION_ACCT, Blob::Version(2).U8('k').U8(2).U8(0).U8(5)},       // pairs cut short
        {PREF_LOCATION_ACCT, Blob::Version(3).U8('w').U8(1).U8(0x01).U8(0x00)}, // record cut short
        {PREF_LOCATION_ACCT, Blob::Version(3).U8('v').U8(0)},                   // no such section then
        {PREF_LOCATION_CHAR, Blob::Version(3).U8('w').U8(0)},
        {PREF_LOCATION_CHAR, Blob::Version(4).U8('w').U8(1).U8(94).U8(0x00).U8(1)},
    };
    // Taken once for all cases: a blob that is refused must leave nothing behind, not even from
    // sections read before the damage.
    const PrefSnapshot before = PrefSnapshot::Take();
    for (const auto& c : cases) {
        TArray<uint8_t> out;
        const unsigned target = c.location == PREF_LOCATION_ACCT ? 8 : 5;
        const unsigned reached = c.location == PREF_LOCATION_ACCT
                                     ? PrefUpgradeAccount((unsigned)c.blob.bytes.size(), c.blob.bytes.data(), &out)
                                     : PrefUpgradeCharacter((unsigned)c.blob.bytes.size(), c.blob.bytes.data(), &out);
        // A version below the target is how the upgrade reports that a step failed; the load must
        // then return false.
        EXPECT_LT(reached, target);
        EXPECT_FALSE(PrefLoadBlob(c.location, (unsigned)c.blob.bytes.size(), c.blob.bytes.data()));
    }
    ExpectSameStore(before, PrefSnapshot::Take(), "damaged old blobs");
}

} // namespace

} // namespace PrefBlobUpgradeTestLocal
