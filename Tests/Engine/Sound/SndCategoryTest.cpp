// Sound categories: ids of names, the category init file with its defaults, the
// missing file, names that do not fit, values clamped on reading, and the allowed
// counts that follow the load factor, Solo and Mute.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndLocal.h"
#include "Tests/Fixtures/ProfileTextWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SndCategoryTestLocal {

namespace {

// Filled by Sink and read by Logged, which matches any part of a line, so an expected text may
// stop before the part that varies, such as a path.
std::vector<std::string> s_lines;

void Sink(int severity, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow += (char)*c;
    s_lines.push_back(narrow);
}

// Categories outlive a test unless reset, so SetUp and TearDown both do it. The sink goes in after
// the first reset and comes out before the last, so only what the test itself logs is captured.
class SndCategoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SndResetForTests();
        s_lines.clear();
        LogAddSink(Sink);
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        SndResetForTests();
    }
    void Load(const std::string& text) { SndCategoryLoad(ProfileTextWrite("Category.ini", text).c_str()); }
    bool Logged(const std::string& line) {
        for (const std::string& l : s_lines)
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    }
    // SndCategoryFind makes a category that does not exist yet, so a check that the file did or
    // did not make one asks SndCategoryFindExisting instead.
    SndCategory* Find(const char* name) { return SndCategoryFind(SndCategoryId(name)); }
};

TEST(SndCategoryId, LettersCountAndEverythingElseIsZero) {
    // A small letter is a digit in base 23, the first one lowest, added to 0x30000000. For dev the
    // codes are 3, 4 and 15: 3 + 23 * (4 + 23 * 15) = 8030 = 0x1F5E. In Wind the capital adds
    // nothing and takes no place, so i has weight 1. Seven digits stay below 23^7 = 3,404,825,447,
    // which still fits 32 bits with the base added.
    struct Case {
        const char* name;
        uint32_t id;
    } cases[] = {
        {"dev", 0x30001F5E},     {"music", 0x300A2B5B},
        {"default", 0xD2FA8D3F}, {"Wind", 0x30000000 + 0 + 1 * (8 + 23 * (12 + 23 * 3))},
        {"Wind", 0x3000074F},    {"", 0x30000000},
        {"a", 0x30000000},       {"defaultx", 0xD2FA8D3F}, // only seven characters count
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndCategoryId(c.name), c.id) << c.name;
    // Letters that share a code make the same id.
    const char* pairs[][2] = {{"j", "k"}, {"q", "v"}, {"x", "z"}, {"jazz", "kaxx"}};
    for (auto& p : pairs)
        EXPECT_EQ(SndCategoryId(p[0]), SndCategoryId(p[1])) << p[0] << " " << p[1];
    EXPECT_NE(SndCategoryId("ab"), SndCategoryId("ba"));
}

TEST_F(SndCategoryTest, SectionsFillTheEightKeysOrTheirDefaults) {
    Load("[combat]\r\nVolume=-300\r\nEffects=-2000\r\nMinSounds=2\r\nMaxSounds=6\r\nSoundType=2\r\n"
         "3DMode=1\r\nSolo=0\r\nMute=0\r\n\r\n[music]\r\n");
    SndCategory* combat = SndCategoryFindExisting(SndCategoryId("combat"));
    ASSERT_NE(combat, nullptr);
    EXPECT_STREQ(combat->GetName(), "combat");
    EXPECT_EQ(combat->GetVolume(), -300);
    EXPECT_EQ(combat->GetEffects(), -2000);
    EXPECT_EQ(combat->m_minSounds, 2);
    EXPECT_EQ(combat->m_maxSounds, 6);
    EXPECT_EQ(combat->GetAllowed(), 6) << "starts at MaxSounds";
    EXPECT_EQ(combat->GetSoundType(), 2u);
    EXPECT_EQ(combat->Get3dMode(), 1u);
    // This section has no keys, so it shows the defaults. The constant finds it because it equals
    // the id made from the name music.
    SndCategory* music = SndCategoryFindExisting(SND_CATEGORY_MUSIC);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->GetVolume(), 0);
    EXPECT_EQ(music->GetEffects(), -10000);
    EXPECT_EQ(music->m_minSounds, 4);
    EXPECT_EQ(music->m_maxSounds, 8);
    EXPECT_EQ(music->GetAllowed(), 8);
    EXPECT_EQ(music->GetSoundType(), 0u);
    EXPECT_EQ(music->GetSolo() + music->GetMute() + music->Get3dMode(), 0u);

    // A file was read: a category it does not name is made with every value 0.
    SndCategory* other = Find("other");
    EXPECT_EQ(other->GetAllowed(), 0);
    EXPECT_EQ(other->m_maxSounds, 0);
    EXPECT_EQ(other->GetEffects(), 0);
    EXPECT_EQ(Find("other"), other) << "made once";
    // The message is evaluated only when the check fails, so s_lines[0] is not read from an empty
    // vector.
    EXPECT_TRUE(s_lines.empty()) << s_lines[0];
}

TEST_F(SndCategoryTest, MissingFilesAreLoggedAndCategoriesGetTheBuiltInCounts) {
    char16_t idPath[MAX_PATH];
    // 175192 is 0x02ac58, the id that the log line shows in hex.
    FileIdToPath(idPath, 175192);
    SndCategoryLoad(idPath);
    EXPECT_TRUE(Logged("Sound: Failed to load category init file 0x02ac58")) << "no data archive open at all";

    // An empty data archive: the category file's id is not in it.
    std::u16string datPath = ProfileTextWrite("unused.ini", "");
    // Drops the ten characters of unused.ini and keeps the folder for the archive.
    datPath = datPath.substr(0, datPath.size() - 10) + u"Qv.dat";
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(datPath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    char16_t archivePath[MAX_PATH];
    FileIdToPath(archivePath, 175192);
    const std::u16string missing = ProfileTextWrite("x.ini", "") + u"-gone";
    struct Case {
        const char16_t* path;
        const char* line;
    } cases[] = {
        {archivePath, "Sound: Failed to load category init file 0x02ac58"},
        {missing.c_str(), "Sound: Failed to load category init file "},
        {u"", "Sound: Failed to load category init file "},
    };
    // Each case starts from a reset so that the default category is made afresh after its own
    // failed load. Here the allowed count starts at 8, under the maximum of 12, unlike a category
    // read from a file, which starts at its MaxSounds.
    for (const Case& c : cases) {
        SndResetForTests();
        s_lines.clear();
        SndCategoryLoad(c.path);
        EXPECT_TRUE(Logged(c.line)) << c.line;
        SndCategory* def = SndCategoryFind(SND_CATEGORY_DEFAULT);
        EXPECT_EQ(def->m_minSounds, 4);
        EXPECT_EQ(def->GetAllowed(), 8);
        EXPECT_EQ(def->m_maxSounds, 12);
        EXPECT_STREQ(def->GetName(), "default");
    }
    EXPECT_EQ(SndSeamGetCategoryFile(), 0u);
    SndCategoryLoad(archivePath);
    EXPECT_EQ(SndSeamGetCategoryFile(), 175192u) << "the archive file asked for is kept";
    HandleClose(archive);
    // The file may still be open when HandleClose returns, so wait for its release before the test
    // ends.
    while (ExeFileIsPathOpen(datPath.c_str()))
        ExeSleep(1);
}

TEST_F(SndCategoryTest, OutsideValuesAreBoundedOnReading) {
    Load("[longname]\r\nVolume=5\r\n[toolongx]\r\nVolume=5\r\n"
         "[big]\r\nVolume=2147483647\r\nEffects=-2147483648\r\nMinSounds=-2147483648\r\nMaxSounds=1073741824\r\n"
         "[odd]\r\nSoundType=7\r\nMinSounds=9\r\nMaxSounds=3\r\n");
    EXPECT_TRUE(Logged("Sound: Category name 'toolongx' is longer than seven characters"));
    EXPECT_TRUE(Logged("Sound: Category name 'longname' is longer than seven characters"));
    // Only seven characters count in an id, so a name cut to toolong would be found here.
    EXPECT_EQ(SndCategoryFindExisting(SndCategoryId("toolong")), nullptr) << "skipped, not cut";

    SndCategory* big = Find("big");
    EXPECT_EQ(big->GetVolume(), 100000);
    EXPECT_EQ(big->GetEffects(), -100000);
    EXPECT_EQ(big->m_minSounds, -65535);
    EXPECT_EQ(big->m_maxSounds, 65535);
    // The count is MinSounds + load * (MaxSounds - MinSounds): -65535 + 0.5 * 131070 = 0. With the
    // values as written in the file the difference would be 3,221,225,472, more than an int32_t
    // holds.
    SndCategoryRecount(0.5f);
    EXPECT_EQ(big->GetAllowed(), 0) << "no overflow in the count formula";
    SndCategoryRecount(1.0f);
    EXPECT_EQ(big->GetAllowed(), 65535);
    SndCategoryRecount(0.0f);
    EXPECT_EQ(big->GetAllowed(), -65535);

    SndCategory* odd = Find("odd");
    EXPECT_EQ(odd->GetSoundType(), 0u) << "a type that does not exist is refused";
    SndCategoryRecount(1.0f);
    EXPECT_EQ(odd->GetAllowed(), 3) << "MinSounds above MaxSounds is used as it comes";
    SndCategoryRecount(0.0f);
    EXPECT_EQ(odd->GetAllowed(), 9);
}

TEST_F(SndCategoryTest, AllowedCountsFollowTheLoadFactorSoloAndMute) {
    Load("[a]\r\nMinSounds=2\r\nMaxSounds=10\r\n[b]\r\nMinSounds=2\r\nMaxSounds=10\r\nMute=1\r\n");
    SndCategory* a = Find("a");
    SndCategory* b = Find("b");
    // The steps build on each other, since a new count is compared with the one in force and taken
    // only when it differs by 2 or more. At load 0.6 the result 7 is dropped because 8 is in
    // force; straight from the start of 10 it would be taken.
    struct Step {
        float load;
        int32_t allowed;
    } steps[] = {
        {1.0f, 10},              // round(10) = 10: no change from the start
        {0.9f, 10},              // 9.2 -> 9 differs by 1: kept
        {0.8f, 8},               // 8.4 -> 8 differs by 2: taken
        {0.7f, 8},               // 7.6 -> 8
        {0.6f, 8},               // 6.8 -> 7 differs by 1: kept
        {0.0f, 2},  {0.125f, 2}, // 3 differs by 1: kept
    };
    for (const Step& s : steps) {
        SndCategoryRecount(s.load);
        EXPECT_EQ(a->GetAllowed(), s.allowed) << s.load;
        EXPECT_EQ(b->GetAllowed(), 0) << "muted";
    }

    SndResetForTests();
    // Sections without counts get 4 and 8, so b reaches 8 at full load while its Solo holds the
    // others at 0.
    Load("[a]\r\n[b]\r\nSolo=1\r\n[c]\r\n");
    SndCategoryRecount(1.0f);
    EXPECT_EQ(Find("a")->GetAllowed(), 0);
    EXPECT_EQ(Find("b")->GetAllowed(), 8);
    EXPECT_EQ(Find("c")->GetAllowed(), 0);
}

TEST_F(SndCategoryTest, PlayingCountsNeverGoBelowZero) {
    SndCategory* c = Find("a");
    c->AddPlaying();
    c->RemovePlaying();
    EXPECT_EQ(c->GetNumPlaying(), 0);
    // Made after the balanced pair, so an assert raised there is not caught here. It holds the
    // report of the extra removal, which leaves the count at 0.
    AssertCapture capture;
    c->RemovePlaying();
    EXPECT_TRUE(capture.Saw("m_category->GetNumPlaying()"));
    EXPECT_EQ(c->GetNumPlaying(), 0);
}

} // namespace

} // namespace SndCategoryTestLocal
