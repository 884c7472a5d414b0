// The walkers of the expanded geometry and skeleton chunks against the model file
// writer: every section found where the writer put it, with its count, for
// descriptions that switch each section on and off; the edge cases of the format;
// damage named by the section it hits.
#include "Engine/Model/MdlFileLocal.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace MdlWalkTestLocal {

namespace {

// Both arrays are indexed by section number and must hold count entries. The checks are EXPECT, so
// one wrong section does not hide the ones after it, and SCOPED_TRACE puts the section's name on
// each failure. The last check adds the fixed header size to the walked sizes: if the total equals
// chunkBytes, no byte is left unclaimed or claimed twice, which the per-section comparison alone
// would not show.
void ExpectSections(const MdlSection* written, const MdlSection* walked, unsigned count, uint32_t header,
                    size_t chunkBytes, const char* (*name)(unsigned), const std::string& label) {
    // Held in 64 bits so that a wildly wrong section size shows up in the total instead of
    // wrapping round to a plausible one.
    uint64_t sum = header;
    for (unsigned s = 0; s < count; ++s) {
        SCOPED_TRACE(label + ", section " + name(s));
        EXPECT_EQ(written[s].present, walked[s].present);
        EXPECT_EQ(written[s].offset, walked[s].offset);
        EXPECT_EQ(written[s].count, walked[s].count);
        EXPECT_EQ(written[s].bytes, walked[s].bytes);
        sum += walked[s].bytes;
    }
    EXPECT_EQ(chunkBytes, sum) << label << ": the sections fill the chunk";
}

// Writes desc, walks the result into *walk and returns the writer's own record for comparison. The
// check is EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
// a caller therefore goes on even after a failed walk, and the message names the section that
// failed.
MdlWrittenGeometry WalkGeometry(const MdlDesc& desc, MdlGeomWalk* walk) {
    MdlWrittenGeometry written = MdlWriteGeometryExpanded(desc);
    EXPECT_TRUE(MdlWalkGeometry(written.bytes.data(), (uint32_t)written.bytes.size(), walk))
        << MdlGeomSectionName(walk->failed);
    return written;
}

// The skeleton counterpart of WalkGeometry. A true result is not enough here: the skeleton walker
// also succeeds when bytes are left over, so endsExactly is checked separately.
MdlWrittenSkeleton WalkSkeleton(const MdlDesc& desc, MdlSkelWalk* walk) {
    MdlWrittenSkeleton written = MdlWriteSkeletonExpanded(desc);
    EXPECT_TRUE(MdlWalkSkeleton(written.bytes.data(), (uint32_t)written.bytes.size(), walk))
        << MdlSkelSectionName(walk->failed);
    EXPECT_TRUE(walk->endsExactly);
    return written;
}

} // namespace

// Each section alone, each section missing, all and none: the walker agrees with the
// writer on every offset, count and size.
TEST(MdlWalk, GeometrySectionsFoundWhereWritten) {
    // Mode 0 keeps every section and mode 1 none; modes 2 to 13 leave out section mode - 2, and
    // modes 14 to 25 keep only section mode - 14. The literals 14 and 12 below stand for 2 +
    // MDL_GEOM_SECTIONS and MDL_GEOM_SECTIONS, so they must change together with the number of
    // sections.
    for (int mode = 0; mode < 2 + 2 * MDL_GEOM_SECTIONS; ++mode) {
        MdlDesc desc = MdlDescSample();
        std::string label = mode == 0 ? "all" : "none";
        for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s) {
            // In mode 1 the last branch is taken and (unsigned)1 - 14 wraps to 4294967283, which
            // no section number equals, so nothing is kept.
            const bool keep = mode == 0 || (mode >= 2 && mode < 2 + MDL_GEOM_SECTIONS ? s != (unsigned)mode - 2
                                                                                      : s == (unsigned)mode - 14);
            if (!keep)
                MdlDescClearGeomSection(&desc.geometry, s);
        }
        // Both halves of the range map back to a section number: mode 2 and mode 14 both give 0,
        // mode 13 and mode 25 both give 11.
        if (mode >= 2)
            label = std::string(mode < 14 ? "without " : "only ") + MdlGeomSectionName((mode - 2) % 12);
        MdlGeomWalk walk;
        const MdlWrittenGeometry written = WalkGeometry(desc, &walk);
        ExpectSections(written.sections, walk.sections, MDL_GEOM_SECTIONS, 84, written.bytes.size(), MdlGeomSectionName,
                       label);
    }
}

TEST(MdlWalk, SkeletonSectionsFoundWhereWritten) {
    // The same scheme with fifteen sections: modes 2 to 16 leave one out, modes 17 to 31 keep only
    // one. Here 17 and 15 are the literals tied to MDL_SKEL_SECTIONS.
    for (int mode = 0; mode < 2 + 2 * MDL_SKEL_SECTIONS; ++mode) {
        MdlDesc desc = MdlDescSample();
        std::string label = mode == 0 ? "all" : "none";
        for (unsigned s = 0; s < MDL_SKEL_SECTIONS; ++s) {
            const bool keep = mode == 0 || (mode >= 2 && mode < 2 + MDL_SKEL_SECTIONS ? s != (unsigned)mode - 2
                                                                                      : s == (unsigned)mode - 17);
            if (!keep)
                MdlDescClearSkelSection(&desc.skeleton, s);
        }
        if (mode >= 2)
            label = std::string(mode < 17 ? "without " : "only ") + MdlSkelSectionName((mode - 2) % 15);
        MdlSkelWalk walk;
        const MdlWrittenSkeleton written = WalkSkeleton(desc, &walk);
        ExpectSections(written.sections, walk.sections, MDL_SKEL_SECTIONS, 88, written.bytes.size(), MdlSkelSectionName,
                       label);
    }
}

// Sections switched on with nothing in them are present and empty, and still walk.
TEST(MdlWalk, SectionsSwitchedOnEmpty) {
    MdlDesc desc = MdlDescSample();
    for (unsigned s : {MDL_GS_LIGHTS, MDL_GS_LIGHT_ANIMS, MDL_GS_GEOSETS, MDL_GS_COLLISION_MESHES, MDL_GS_SECTION9,
                       MDL_GS_VIS_LISTS}) {
        // Clearing comes first because it is also how the tests above switch a section off; the
        // flag set afterwards leaves the section on with its contents gone.
        MdlDescClearGeomSection(&desc.geometry, s);
        desc.geometry.section[s] = true;
    }
    MdlGeomWalk walk;
    const MdlWrittenGeometry written = WalkGeometry(desc, &walk);
    ExpectSections(written.sections, walk.sections, MDL_GEOM_SECTIONS, 84, written.bytes.size(), MdlGeomSectionName,
                   "switched on, empty");
    EXPECT_TRUE(walk.sections[MDL_GS_GEOSETS].present);
    EXPECT_EQ(0u, walk.sections[MDL_GS_GEOSETS].bytes);
}

// Records of 5, 21, 22 and 23 bytes follow each other without gaps: one more record
// makes its section (and chunk) exactly that much longer.
TEST(MdlWalk, OddSizedRecordsArePacked) {
    // Each case adds one record to the sample description; bytes is how much longer the whole
    // written skeleton must become. The lambdas capture nothing, so they convert to the plain
    // function pointer add.
    struct Case {
        const char* name;
        void (*add)(MdlDesc*);
        bool compressed;
        size_t bytes;
    } const cases[] = {
        {"sequence event",
         [](MdlDesc* d) {
             d->skeleton.seqEvents.push_back({400, 7});
         },
         false, 5},
        {"sequence event (compressed)",
         [](MdlDesc* d) {
             d->skeleton.seqEvents.push_back({400, 7});
         },
         true, 5},
        {"sequence",
         [](MdlDesc* d) {
             d->skeleton.sequences.push_back({30, 0, 1, 0, 0, 0, 0});
         },
         false, 23},
        {"sequence (compressed)",
         [](MdlDesc* d) {
             d->skeleton.sequences.push_back({30, 0, 1, 0, 0, 0, 0});
         },
         true, 22},
        {"sound event (21 bytes)",
         [](MdlDesc* d) {
             // This flag selects the 21-byte record for the whole description, not just for the
             // sound added here, so the comparison loop has to set it in the "before" description
             // too.
             d->skeleton.wideSounds = true;
             d->skeleton.sounds.push_back({1, 10, 0x100, 0, 0, {0, 0, 0}});
         },
         true, 21},
        {"sound event (20 bytes)",
         [](MdlDesc* d) {
             d->skeleton.sounds.push_back({1, 10, 0, 0, 0, {0, 0, 0}});
         },
         true, 20},
        {"sound event (expanded)",
         [](MdlDesc* d) {
             d->skeleton.sounds.push_back({1, 10, 0, 0, 0, {0, 0, 0}});
         },
         false, 22},
    };
    for (const Case& c : cases) {
        MdlDesc before = MdlDescSample(), after = MdlDescSample();
        // Without this, the sample's own sounds could change size between the two descriptions and
        // the difference would no longer be one record. The case is recognised by its name, so the
        // text "21 bytes" must stay in it.
        if (std::string(c.name).find("21 bytes") != std::string::npos)
            before.skeleton.wideSounds = true;
        c.add(&after);
        const size_t a =
            c.compressed ? MdlWriteSkeletonPacked(before).size() : MdlWriteSkeletonExpanded(before).bytes.size();
        const size_t b =
            c.compressed ? MdlWriteSkeletonPacked(after).size() : MdlWriteSkeletonExpanded(after).bytes.size();
        EXPECT_EQ(c.bytes, b - a) << c.name;
        // Packed skeletons are compared by size only; the walker reads the expanded form, so just
        // those cases are walked as well.
        if (!c.compressed) {
            MdlSkelWalk walk;
            const std::string bytes = MdlWriteSkeletonExpanded(after).bytes;
            EXPECT_TRUE(MdlWalkSkeleton(bytes.data(), (uint32_t)bytes.size(), &walk)) << c.name;
            EXPECT_TRUE(walk.endsExactly) << c.name;
        }
    }
    // The expanded sequence's fields, byte by byte.
    uint8_t bytes[23];
    // The values are chosen so that the stored bytes count upwards: a byte, three little-endian
    // 32-bit words, two bytes, another word, then the float 1.0f as 00 00 80 3F. That is 1 + 12 +
    // 2 + 4 + 4 = 23 bytes, and a swapped, padded or misplaced field breaks the run.
    MdlRecordStore(MdlSequence{2, 0x04030201, 0x08070605, 0x0C0B0A09, 0x0D, 0x0E, 0x1211100F, 1.0f}, bytes);
    const uint8_t expected[23] = {2,  1,    2,    3,    4,    5,    6,    7,    8, 9,    10,  11,
                                  12, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x00, 0, 0x80, 0x3F};
    EXPECT_EQ(0, memcmp(expected, bytes, 23));
}

// A missing level uses the previous level's list, and stores nothing.
TEST(MdlWalk, GeosetLevelsStoredOnlyWhenTheyDiffer) {
    // An empty level1 or level2 means that level has no list of its own; lists is how many index
    // lists the geoset then stores, level 0 included.
    struct Case {
        const char* name;
        std::vector<uint16_t> level1, level2;
        unsigned lists;
    } const cases[] = {
        {"level 1 equals level 0", {}, {}, 1},
        {"level 2 equals level 1", {0, 1, 2}, {}, 2},
        {"three levels", {0, 1, 2}, {2, 1, 0, 0, 1, 3}, 3},
    };
    for (const Case& c : cases) {
        MdlDesc desc = MdlDescSample();
        // With a single geoset the section's offset is where its header starts, and the section's
        // size is the size of that one geoset.
        desc.geometry.geosets.resize(1);
        MdlDescGeoset& g = desc.geometry.geosets[0];
        g.levels[1] = c.level1;
        g.levels[2] = c.level2;
        MdlGeomWalk walk;
        const MdlWrittenGeometry written = WalkGeometry(desc, &walk);
        const uint32_t at = walk.sections[MDL_GS_GEOSETS].offset;
        MdlGeoset header;
        MdlRecordLoad((const uint8_t*)written.bytes.data() + at, &header);
        // Only stored lists count. In the second case level 1 adds 3 indices, or 6 bytes; in the
        // third, levels 1 and 2 add 3 + 6 = 9 indices, or 18 bytes.
        const size_t indices =
            g.levels[0].size() + (c.lists > 1 ? c.level1.size() : 0) + (c.lists > 2 ? c.level2.size() : 0);
        MdlFvfLayout layout;
        // The vertex stride depends on the format in the header, so the size cannot be worked out
        // if the layout is not found; ASSERT ends the test here.
        ASSERT_TRUE(MdlFvfGetLayout(header.fvf, &layout));
        // A 36-byte header, 2 bytes an index, one stride a vertex, 4 bytes for each group bone and
        // bone table entry, and 12 for each locked entry.
        const size_t expected = 36 + 2 * indices + layout.stride * g.vertices.size() + 4 * g.groupBones.size() +
                                4 * g.boneTable.size() + 12 * g.locked.size();
        EXPECT_EQ(expected, walk.sections[MDL_GS_GEOSETS].bytes) << c.name;
        // The header holds the count in effect, even for a level that stores nothing: a missing
        // level 1 repeats level 0's count, and a missing level 2 repeats level 1's. In the second
        // case both levels therefore read 3.
        const uint32_t level1 = c.level1.empty() ? (uint32_t)g.levels[0].size() : (uint32_t)c.level1.size();
        EXPECT_EQ(level1, header.indices[1]) << c.name;
        EXPECT_EQ(c.level2.empty() ? level1 : (uint32_t)c.level2.size(), header.indices[2]) << c.name;
    }
}

TEST(MdlWalk, ChunksOfAtMostFourBytesAreEmpty) {
    const uint8_t bytes[4] = {38, 0, 0, 0};
    // The length alone decides: the first byte is not zero, yet each length from 0 to 4 is
    // accepted as an empty chunk.
    for (uint32_t n = 0; n <= 4; ++n) {
        MdlGeomWalk geometry;
        MdlSkelWalk skeleton;
        EXPECT_TRUE(MdlWalkGeometry(bytes, n, &geometry));
        EXPECT_TRUE(geometry.empty);
        EXPECT_TRUE(MdlWalkSkeleton(bytes, n, &skeleton));
        EXPECT_TRUE(skeleton.empty);
    }
    MdlGeomWalk geometry;
    EXPECT_FALSE(MdlWalkGeometry(bytes, 5, &geometry)) << "five bytes are a header cut short";
    EXPECT_EQ(MDL_GS_HEADER, geometry.failed);
}

// One byte past the last section: the geometry is refused; the skeleton walker still
// returns its sections and reports the byte.
TEST(MdlWalk, ByteAfterTheLastSection) {
    const MdlDesc desc = MdlDescSample();
    // Adding the character '\0' lengthens the string by one byte; adding the literal "\0" would
    // add nothing.
    std::string geometry = MdlWriteGeometryExpanded(desc).bytes + '\0';
    MdlGeomWalk g;
    EXPECT_FALSE(MdlWalkGeometry(geometry.data(), (uint32_t)geometry.size(), &g));
    EXPECT_EQ(MDL_GS_END, g.failed);

    const MdlWrittenSkeleton written = MdlWriteSkeletonExpanded(desc);
    const std::string skeleton = written.bytes + '\0';
    MdlSkelWalk k;
    ASSERT_TRUE(MdlWalkSkeleton(skeleton.data(), (uint32_t)skeleton.size(), &k));
    EXPECT_FALSE(k.endsExactly);
    EXPECT_EQ(1u, k.extraBytes);
    // The size passed is the writer's, without the extra byte, because the walked sections must
    // still add up to the undamaged chunk.
    ExpectSections(written.sections, k.sections, MDL_SKEL_SECTIONS, 88, written.bytes.size(), MdlSkelSectionName,
                   "extra byte");
}

// A chunk cut inside a section names that section; a count patched past the data
// names the section it counts.
TEST(MdlWalk, DamageNamesTheSection) {
    const MdlDesc desc = MdlDescSample();
    const MdlWrittenGeometry g = MdlWriteGeometryExpanded(desc);
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s) {
        // An empty section has no last byte to lose; the cut would fall before its offset and
        // damage something else.
        if (!g.sections[s].bytes)
            continue;
        MdlGeomWalk walk;
        // Drops just the section's last byte: a section of 10 bytes at offset 84 gives a length of
        // 93. The sections before it stay whole, so the walker has to get through them and fail at
        // this one.
        const uint32_t cut = g.sections[s].offset + g.sections[s].bytes - 1;
        EXPECT_FALSE(MdlWalkGeometry(g.bytes.data(), cut, &walk));
        EXPECT_EQ(s, walk.failed) << "cut in " << MdlGeomSectionName(s);
    }
    const MdlWrittenSkeleton k = MdlWriteSkeletonExpanded(desc);
    for (unsigned s = 0; s < MDL_SKEL_SECTIONS; ++s) {
        if (!k.sections[s].bytes)
            continue;
        MdlSkelWalk walk;
        const uint32_t cut = k.sections[s].offset + k.sections[s].bytes - 1;
        EXPECT_FALSE(MdlWalkSkeleton(k.bytes.data(), cut, &walk));
        EXPECT_EQ(s, walk.failed) << "cut in " << MdlSkelSectionName(s);
    }

    // Each patch fills one header field of width bytes, at offset from the start of the chunk,
    // with 0xFF. That is its largest unsigned value: 255, 65535 or 4294967295 for 1, 2 or 4 bytes.
    struct Patch {
        const char* name;
        size_t offset, width;
        unsigned section;
    } const patches[] = {
        {"geoset count", MdlFieldOffset(&MdlGeomHeaderEx::geosets), 4, MDL_GS_GEOSETS},
        {"lightning count", MdlFieldOffset(&MdlGeomHeaderEx::lightnings), 2, MDL_GS_LIGHTNINGS},
        {"light count above 4", MdlFieldOffset(&MdlGeomHeaderEx::lights), 1, MDL_GS_LIGHTS},
        {"particle bytes", MdlFieldOffset(&MdlGeomHeaderEx::particleBytes), 4, MDL_GS_PARTICLES},
        {"layered layer count", MdlFieldOffset(&MdlGeomHeader::layeredLayers), 1, MDL_GS_LAYERED_MTLS},
    };
    for (const Patch& p : patches) {
        // A fresh copy for each patch, so that damage from one case cannot cause the failure
        // expected of the next.
        std::string bytes = g.bytes;
        for (size_t i = 0; i < p.width; ++i)
            bytes[p.offset + i] = '\xFF';
        MdlGeomWalk walk;
        EXPECT_FALSE(MdlWalkGeometry(bytes.data(), (uint32_t)bytes.size(), &walk)) << p.name;
        EXPECT_EQ(p.section, walk.failed) << p.name;
    }
}

TEST(MdlNameList, ReadsBothFormsAndRefusesDamage) {
    // A name with a character outside ASCII, an empty name, which must not be taken for the end of
    // the list, and a plain ASCII path.
    const std::vector<std::u16string> names = {u"a\u0101", u"", u"Textures\\x.dds"};
    for (bool compressed : {false, true}) {
        const std::string chunk = MdlWriteNameList(names, compressed);
        MdlNameList list;
        ASSERT_TRUE(MdlReadNameList(chunk.data(), (uint32_t)chunk.size(), compressed, &list));
        ASSERT_TRUE(list.present);
        ASSERT_EQ(3u, list.count);
        const uint8_t* cursor = list.first;
        // MdlNameListNext moves the cursor past the name it copies out, so the names must be read
        // in order and no more often than list.count, checked above.
        for (const std::u16string& expected : names) {
            char16_t name[64];
            MdlNameListNext(&cursor, name, 64);
            EXPECT_EQ(expected, std::u16string(name));
        }
        // Every cut that leaves a name without its terminator is refused.
        for (size_t cut = 1; cut < chunk.size(); ++cut) {
            if (compressed && cut == 4)
                continue; // the version word alone is a list without names
            EXPECT_FALSE(MdlReadNameList(chunk.data(), (uint32_t)cut, compressed, &list)) << cut;
        }
    }
    // These chunks are all read as compressed. Their bytes are given with an explicit length
    // because they contain zeros, at which a plain literal would end. In the last case the count
    // is 4294967295 while only 4 bytes follow it.
    struct Case {
        const char* name;
        std::string bytes;
        bool ok, present;
    } const cases[] = {
        {"compressed, 0 bytes: absent", "", true, false},
        {"compressed, version 2", std::string("\x02\0\0\0\0\0\0\0", 8), false, false},
        {"compressed, 3 bytes", std::string("\x01\0\0", 3), false, false},
        {"compressed, version only", std::string("\x01\0\0\0", 4), true, true},
        {"compressed, count past the chunk", std::string("\x01\0\0\0\xFF\xFF\xFF\xFF\x41\0\0\0", 12), false, false},
    };
    for (const Case& c : cases) {
        MdlNameList list;
        EXPECT_EQ(c.ok, MdlReadNameList(c.bytes.data(), (uint32_t)c.bytes.size(), true, &list)) << c.name;
        // present is compared only after a successful read; for a refused chunk the test expects
        // nothing of it.
        if (c.ok) {
            EXPECT_EQ(c.present, list.present) << c.name;
        }
    }
}

TEST(MdlPicture, HeaderRule) {
    // Builds a chunk of four header words followed by bytes that hold their own position, so the
    // first image byte reveals where the returned pointer landed. Word 1 is 7 throughout, in the
    // accepted chunks too, so its value is not held to 1 as words 0 and 2 are.
    auto chunk = [](uint32_t bytes, uint32_t w0, uint32_t w2, uint32_t offset) {
        std::string s(bytes, '\0');
        for (uint32_t i = 16; i < bytes; ++i)
            s[i] = (char)i;
        const uint32_t words[4] = {w0, 7, w2, offset};
        // Writes only the words that fit whole: the 15-byte chunk gets three of them, and its last
        // 3 bytes stay zero.
        for (int w = 0; w < 4 && 4 * w + 4 <= (int)bytes; ++w)
            memcpy(&s[4 * w], &words[w], 4);
        return s;
    };
    // An accepted offset lies from 16 up to one less than the chunk size, and the image size is
    // the chunk size minus the offset: 100 - 16 = 84 and 100 - 20 = 80.
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        uint32_t imageBytes;
    } const cases[] = {
        {"15 bytes", chunk(15, 1, 1, 16), false, 0},
        {"word 0 not 1", chunk(100, 2, 1, 16), false, 0},
        {"word 2 not 1", chunk(100, 1, 0, 16), false, 0},
        {"offset 15", chunk(100, 1, 1, 15), false, 0},
        {"offset equal to the size", chunk(100, 1, 1, 100), false, 0},
        {"offset 16", chunk(100, 1, 1, 16), true, 84},
        {"offset 20: 80 bytes from byte 16", chunk(100, 1, 1, 20), true, 80},
    };
    for (const Case& c : cases) {
        const uint8_t* image = nullptr;
        uint32_t imageBytes = 0;
        EXPECT_EQ(c.ok, MdlPictureGetImage(c.bytes.data(), (uint32_t)c.bytes.size(), &image, &imageBytes)) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(c.imageBytes, imageBytes) << c.name;
        // The image starts right after the 16-byte header whatever the offset says; the offset
        // only shortens it. With offset 20 the image is bytes 16 to 95, not 20 to 99.
        EXPECT_EQ((const uint8_t*)c.bytes.data() + 16, image) << c.name;
        EXPECT_EQ(16, image[0]) << c.name;
    }
}

} // namespace MdlWalkTestLocal
