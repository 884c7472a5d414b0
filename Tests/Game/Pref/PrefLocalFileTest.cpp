// The local prefs file in the data archive: written by the flush, read back after
// the archive was closed and opened again and the store started afresh (as the next
// run of the program does); "prefresetlocal"; bad entries; a failed write.
#include "Tests/Game/Pref/PrefBlobFixture.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"

namespace PrefLocalFileTestLocal {

namespace {

std::vector<std::u16string>* s_lines;
void Sink(int severity, const char16_t* text) {
    if (s_lines && severity == LOG_ERROR)
        s_lines->push_back(text);
}

constexpr unsigned AUTO_HIDE_UI = 20, UI_SCALE = 6, FPS_LIMIT = 7, EMAIL = 0, VOL_MUSIC = 27, FLOATER_SCALE = 7;

class PrefLocalFileTest : public PrefTest {
protected:
    // The next run: the archive opened again from the disk and a fresh store.
    void Restart(bool resetLocal) {
        Leave();
        CloseArchive();
        ParamResetForTests();
        if (resetLocal)
            ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
        PrefResetForTests();
        ASSERT_TRUE(OpenArchive());
        PrefInitialize();
        Enter();
    }
    // The file's bytes as they are in the archive under file id 3, the id the local
    // prefs keep from one version of the program to the next.
    static std::string FileBytes() {
        uint32_t error = 0;
        HFile file = FileOpenId(3, FILE_OPEN_READ, &error);
        if (!file)
            return "<none>";
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        std::string out = data ? std::string((const char*)data, bytes) : "<unreadable>";
        if (data)
            FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    static void WriteFile(const std::u16string& text) {
        char16_t path[4];
        FileIdToPath(path, PREF_LOCAL_FILE_ID);
        HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        const std::u16string withMark = u"\xFEFF" + text;
        FileWrite(file, withMark.data(), (uint32_t)(withMark.size() * 2));
        HandleClose(file);
    }
    void ChangeLocalPrefs() {
        PrefSetFlag(AUTO_HIDE_UI, 1);
        PrefSetEnum(UI_SCALE, 2);
        PrefSetEnum(FPS_LIMIT, 3);
        PrefSetString(EMAIL, u"someone@example.com");
        PrefSetValue(VOL_MUSIC, 42);
        PrefSetValue(FLOATER_SCALE, 99);
    }
    void ExpectChanged() {
        EXPECT_EQ(PrefGetFlag(AUTO_HIDE_UI), 1u);
        EXPECT_EQ(PrefGetEnum(UI_SCALE), 2);
        EXPECT_EQ(PrefGetEnum(FPS_LIMIT), 3);
        EXPECT_TRUE(std::u16string(PrefGetString(EMAIL)) == u"someone@example.com");
        EXPECT_EQ(PrefGetValue(VOL_MUSIC), 42u);
        EXPECT_EQ(PrefGetValue(FLOATER_SCALE), 99u);
    }
    void ExpectDefaults() {
        EXPECT_EQ(PrefGetFlag(AUTO_HIDE_UI), 0u);
        EXPECT_EQ(PrefGetEnum(UI_SCALE), 0);
        EXPECT_EQ(PrefGetEnum(FPS_LIMIT), 0);
        EXPECT_TRUE(std::u16string(PrefGetString(EMAIL)).empty());
        EXPECT_EQ(PrefGetValue(VOL_MUSIC), 75u);
        EXPECT_EQ(PrefGetValue(FLOATER_SCALE), 50u);
    }
};

TEST_F(PrefLocalFileTest, FlushedPrefsAreThereOnTheNextRun) {
    ExpectDefaults();
    ChangeLocalPrefs();
    Advance(3000); // the flush timer writes the file
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_LOCAL));
    EXPECT_NE(FileBytes().find(std::string("V\0o\0l\0M\0u\0s\0i\0c\0=\0004\0002\0", 22)), std::string::npos);
    Restart(false);
    ExpectChanged();
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_LOCAL));
}

TEST_F(PrefLocalFileTest, ResetLocalNeitherReadsNorChangesTheFileUntilTheNextFlush) {
    ChangeLocalPrefs();
    Advance(3000);
    const std::string written = FileBytes();
    Restart(true);
    ExpectDefaults();
    Advance(60000);
    EXPECT_EQ(FileBytes(), written);
    // The next local change writes the defaults and that change.
    PrefSetValue(VOL_MUSIC, 10);
    Advance(3000);
    EXPECT_NE(FileBytes(), written);
    Restart(false);
    EXPECT_EQ(PrefGetValue(VOL_MUSIC), 10u);
    EXPECT_EQ(PrefGetFlag(AUTO_HIDE_UI), 0u);
    EXPECT_EQ(PrefGetEnum(UI_SCALE), 0);
    EXPECT_TRUE(std::u16string(PrefGetString(EMAIL)).empty());
}

TEST_F(PrefLocalFileTest, EntriesPassTheSettersRules) {
    WriteFile(u"[Prefs]\r\n"
              u"UiScale=9\r\n" // no such index: the default
              u"FpsLimit=2\r\n"
              u"VolMusic=150\r\n"     // out of range: the clamp's minimum
              u"FloaterScale=abc\r\n" // not a number: unchanged
              u"AutoHideUi=7\r\n"
              u"Email=a@b.example\r\n");
    Restart(false);
    EXPECT_EQ(PrefGetEnum(UI_SCALE), PrefGetEnumDefault(UI_SCALE));
    EXPECT_EQ(PrefGetEnumIndex(UI_SCALE), 1u);
    EXPECT_EQ(PrefGetEnum(FPS_LIMIT), 2);
    EXPECT_EQ(PrefGetValue(VOL_MUSIC), 0u);
    EXPECT_EQ(PrefGetValue(FLOATER_SCALE), 50u);
    EXPECT_NE(PrefGetFlag(AUTO_HIDE_UI), 0u);
    EXPECT_TRUE(std::u16string(PrefGetString(EMAIL)) == u"a@b.example");
    for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location)
        EXPECT_FALSE(PrefIsDirty(location));
    // Read over a changed enum: the default replaces the bad index, not the value held.
    PrefSetEnum(UI_SCALE, 2);
    PrefReadLocal();
    EXPECT_EQ(PrefGetEnumIndex(UI_SCALE), 1u);
}

TEST_F(PrefLocalFileTest, MissingOrDamagedFileLeavesTheDefaults) {
    Restart(false); // no file yet
    ExpectDefaults();
    // No data archive at all: nothing to read either.
    Leave();
    CloseArchive();
    PrefResetForTests();
    PrefInitialize();
    Enter();
    ExpectDefaults();
    Leave();
    ASSERT_TRUE(OpenArchive());
    Enter();
    char16_t path[4];
    FileIdToPath(path, PREF_LOCAL_FILE_ID);
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, "\x01\x02\x03", 3); // not UTF-16 with a mark
    HandleClose(file);
    Restart(false);
    ExpectDefaults();
}

TEST_F(PrefLocalFileTest, FailedWriteIsLoggedAndTheLocationClearedAllTheSame) {
    // Without a data archive there is nowhere to write.
    Leave();
    CloseArchive();
    Enter();
    std::vector<std::u16string> lines;
    s_lines = &lines;
    ASSERT_TRUE(LogAddSink(Sink));
    PrefSetFlag(AUTO_HIDE_UI, 1);
    Advance(3000);
    LogRemoveSink(Sink);
    s_lines = nullptr;
    bool logged = false;
    for (const auto& line : lines)
        logged |= line.find(u"Failed to write preferences file to archive.") != std::u16string::npos;
    EXPECT_TRUE(logged);
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_LOCAL));
}

} // namespace

} // namespace PrefLocalFileTestLocal
