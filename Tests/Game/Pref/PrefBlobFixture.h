// PrefBlobFixture: hand-built blobs and snapshots of the store for the tests of the
// stored forms.
#pragma once

#include "Base/Rtl/Array.h"
#include "Tests/Game/Pref/PrefTestFixture.h"

#include <map>
#include <string>
#include <vector>

// Little-endian bytes built by hand.
struct Blob {
    // The appending methods return the blob itself, so a whole blob can be written as one chained
    // expression in byte order.
    std::vector<uint8_t> bytes;

    Blob& U8(unsigned v) {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    // The low byte goes first, so 1234 (0x04D2) becomes D2 04. Bits above the sixteenth are
    // dropped.
    Blob& U16(unsigned v) {
        bytes.push_back((uint8_t)v);
        bytes.push_back((uint8_t)(v >> 8));
        return *this;
    }
    Blob& Raw(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // A current-form section {tag, 16-bit length, body}.
    Blob& Section(char tag, const Blob& body) {
        // The length is taken from the body, so it is right by construction. A section with a
        // wrong length has to be spelled out with U8 and U16.
        U8((uint8_t)tag).U16((unsigned)body.bytes.size());
        return Raw(body.bytes);
    }
    // UTF-16 characters.
    Blob& Text(const std::u16string& text) {
        // No terminator is added; a caller who wants one appends U16(0).
        for (char16_t c : text)
            U16(c);
        return *this;
    }
    static Blob Version(unsigned version) { return Blob().U16(version); }
};

// A mask of ids sized to n bytes.
inline std::vector<uint8_t> MaskOf(std::initializer_list<unsigned> ids, unsigned n) {
    // Each id must be below 8 * n, since the write is not bounds-checked. Id 44 with n = 8 sets
    // bit 4 of byte 5, because 44 / 8 = 5 and 44 % 8 = 4.
    std::vector<uint8_t> mask(n);
    for (unsigned id : ids)
        mask[id / 8] |= (uint8_t)(1u << (id % 8));
    return mask;
}

// Packs the store's present state. A failed build is recorded, but the bytes are returned all the
// same and the test goes on.
inline std::vector<uint8_t> Built(unsigned location) {
    TArray<uint8_t> blob;
    EXPECT_TRUE(PrefBuildBlob(location, &blob));
    return std::vector<uint8_t>(blob.Data(), blob.Data() + blob.Count());
}

// The sections of a current-form blob by tag (in order of appearance).
inline std::vector<std::pair<char, std::vector<uint8_t>>> SectionsOf(const std::vector<uint8_t>& blob) {
    std::vector<std::pair<char, std::vector<uint8_t>>> out;
    // The sections start after the 16-bit version.
    size_t at = 2;
    while (at + 3 <= blob.size()) {
        const size_t length = blob[at + 1] | (blob[at + 2] << 8);
        // A section that claims more bytes than are left ends the walk without a failure, so a
        // cut-off blob yields its complete sections only.
        if (at + 3 + length > blob.size())
            break;
        out.push_back({(char)blob[at], std::vector<uint8_t>(blob.begin() + at + 3, blob.begin() + at + 3 + length)});
        at += 3 + length;
    }
    return out;
}

// Takes the first section with the tag. If there is none, the failure is recorded and an empty
// body returned, which looks the same as a section of length 0.
inline std::vector<uint8_t> SectionBody(const std::vector<uint8_t>& blob, char tag) {
    for (const auto& section : SectionsOf(blob))
        if (section.first == tag)
            return section.second;
    ADD_FAILURE() << "no section " << tag;
    return {};
}

// Everything of the store a blob can carry.
struct PrefSnapshot {
    bool flags[PREF_FLAGS];
    uint32_t keys[KEYS];
    std::u16string strings[PREF_STRINGS];
    uint32_t values[PREF_VALUES];
    PrefWindow windows[PREF_WINDOWS];

    // Copies everything out through the getters, strings included, so a snapshot stays as it was
    // when the store changes. Flags are reduced to set or clear, so a flag stored as 2 equals one
    // stored as 1.
    static PrefSnapshot Take() {
        PrefSnapshot s;
        for (unsigned i = 0; i < PREF_FLAGS; ++i)
            s.flags[i] = PrefGetFlag(i) != 0;
        const uint32_t* keys = PrefGetKeyBindings();
        for (unsigned i = 0; i < KEYS; ++i)
            s.keys[i] = keys[i];
        for (unsigned i = 0; i < PREF_STRINGS; ++i)
            s.strings[i] = PrefGetString(i);
        for (unsigned i = 0; i < PREF_VALUES; ++i)
            s.values[i] = PrefGetValue(i);
        for (unsigned i = 0; i < PREF_WINDOWS; ++i)
            PrefGetWindow(i, &s.windows[i]);
        return s;
    }
};

// Compares two snapshots, windows by their rounded coordinates; where = a label.
inline void ExpectSameStore(const PrefSnapshot& expected, const PrefSnapshot& actual, const std::string& where) {
    for (unsigned i = 0; i < PREF_FLAGS; ++i)
        EXPECT_EQ(expected.flags[i], actual.flags[i]) << where << ": flag " << i;
    for (unsigned i = 0; i < KEYS; ++i)
        EXPECT_EQ(expected.keys[i], actual.keys[i]) << where << ": key slot " << i;
    for (unsigned i = 0; i < PREF_STRINGS; ++i)
        EXPECT_TRUE(expected.strings[i] == actual.strings[i]) << where << ": string " << i;
    for (unsigned i = 0; i < PREF_VALUES; ++i)
        EXPECT_EQ(expected.values[i], actual.values[i]) << where << ": value " << i;
    for (unsigned i = 0; i < PREF_WINDOWS; ++i) {
        const PrefWindow &e = expected.windows[i], &a = actual.windows[i];
        EXPECT_TRUE(PrefWindowEqual(&e, &a)) << where << ": window " << i << " flags " << e.flags << "/" << a.flags
                                             << " l " << e.left << "/" << a.left << " b " << e.bottom << "/" << a.bottom
                                             << " r " << e.right << "/" << a.right << " t " << e.top << "/" << a.top;
    }
}
