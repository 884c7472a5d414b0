// Decoding coded strings through the string cache, with string files from the
// generator in a test archive: delivery before return, the order of requests and
// waiters, missing files and their download, eviction by the cache clock, files
// that end early, damaged texts, uncovered indices, languages, and cancels.
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <algorithm>
#include <functional>

namespace TextDecodeTestLocal {

namespace {

struct Result {
    uintptr_t param;
    std::u16string text;
    bool operator==(const Result&) const = default;
};
std::vector<Result> s_results;
std::vector<std::u16string> s_errors;
std::vector<uint32_t> s_downloads;

void Record(uintptr_t param, const char16_t* text) {
    s_results.push_back({param, text});
}
void Sink(int severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_errors.push_back(text);
}
void Download(uint32_t fileId) {
    s_downloads.push_back(fileId);
}

Words Coded(const char16_t* coded) {
    return CodedWords(coded);
}
Words Coded(uint32_t stringId) {
    return CodedWords(TextMakeCoded(stringId));
}

class TextDecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_results.clear();
        s_errors.clear();
        s_downloads.clear();
        ASSERT_TRUE(LogAddSink(Sink));
        ExeIoInitialize();
        m_sets[0] = StringTestLanguageSet(0);
        m_sets[1] = StringTestLanguageSet(1);
        CArchiveBuilder builder;
        m_sets[0].AddTo(&builder);
        m_sets[1].AddTo(&builder);
        ArchiveBytes image = builder.Build();
        std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(wide, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, m_archive) << error;
        ArchiveSetDefault(m_archive);
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        TextSetDownloadProc(Download, STRING_TEST_PER_FILE);
        for (unsigned language = 0; language < 2; ++language) {
            std::vector<std::u16string> paths = m_sets[language].Paths();
            std::vector<const char16_t*> pointers;
            for (const std::u16string& path : paths)
                pointers.push_back(path.c_str());
            TextSetLanguageFiles(language, (unsigned)pointers.size(), pointers.data());
        }
    }
    void TearDown() override {
        TextRecycleBuffers();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        if (m_archive)
            HandleClose(m_archive);
        while (ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
        LogRemoveSink(Sink);
    }

    TextDecodeRequest* Decode(const Words& coded, uintptr_t param, TextResultProc proc = Record) {
        return TextDecodeAsync(Ptr(coded), proc, param);
    }
    // Updates the cache by ms at a time until the condition holds (file reads
    // complete in the background). Without a moving clock only files that have not
    // waited yet are polled again.
    bool Pump(const std::function<bool()>& done, uint32_t ms = 0) {
        for (unsigned i = 0; i < 10000; ++i) {
            TextUpdate(ms);
            if (done())
                return true;
            ExeSleep(1);
        }
        return false;
    }
    bool PumpResults(size_t count, uint32_t ms = 0) {
        return Pump([&] { return s_results.size() >= count; }, ms);
    }
    TextCacheFile* CacheFile(unsigned language, unsigned k) {
        return &TextGetContext()->m_cache.m_fileArray[language][k];
    }
    bool Pending(unsigned language, unsigned k) { return CacheFile(language, k)->m_pendingLink.IsLinked(); }
    bool PumpFileRead(unsigned language, unsigned k) {
        return Pump([&] { return !Pending(language, k); });
    }
    TextCacheString* Entry(unsigned language, uint32_t index) {
        return TextCacheFind(&TextGetContext()->m_cache, language, index);
    }
    // Writes a file into the archive (a new one, or over the old contents).
    void PutFile(unsigned language, unsigned k, const StringBytes& bytes) {
        uint32_t error = 0;
        HFile file = FileOpenId(m_sets[language].fileIds[k], FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    // A text of the set as the decode delivers it.
    std::u16string Text(unsigned language, uint32_t index) { return StringTestText(language, index); }

    StringFileSet m_sets[2];
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    PropContext* m_context = nullptr;
};

// ---- delivery --------------------------------------------------------------------------------

TEST_F(TextDecodeTest, CachedStringsAreDeliveredBeforeDecodeReturns) {
    Words coded = Coded(TextMakeCodedParams(STR_FOUND, {TextParamCoded(PARAM_SEG1, TextMakeCoded(STR_PLAIN))}));
    Decode(coded, 1);
    ASSERT_TRUE(PumpResults(1));
    EXPECT_EQ(s_results, (std::vector<Result>{{1, u"Found Sword."}}));

    // Both strings are cached now: the second decode is done when the call returns.
    Decode(coded, 2);
    EXPECT_EQ(s_results.back(), (Result{2, u"Found Sword."}));
    Decode(Coded(STR_FOUND), 3);
    EXPECT_EQ(s_results.back(), (Result{3, u"Found ."}));
    EXPECT_TRUE(s_errors.empty());
}

TEST_F(TextDecodeTest, NestedStringIsAskedForBeforeTheOuterOne) {
    // The nested string lives in a file that is not in the archive yet.
    Words coded = Coded(TextMakeCodedParams(STR_FOUND, {TextParamCoded(PARAM_SEG1, TextMakeCoded(STR_ABSENT))}));
    Decode(coded, 1);
    ASSERT_NE(nullptr, Entry(0, STR_ABSENT));
    EXPECT_EQ(Entry(0, STR_ABSENT)->m_waiters.Count(), 1u);
    EXPECT_EQ(nullptr, Entry(0, STR_FOUND)); // not asked for, and its file not read
    EXPECT_FALSE(Pending(0, 0));

    PutFile(0, 4, m_sets[0].File(4));
    ASSERT_TRUE(PumpResults(1, 32));
    EXPECT_EQ(s_results, (std::vector<Result>{{1, u"Found Faraway."}}));
}

TEST_F(TextDecodeTest, WaitersOfOneStringAreServedLastRequesterFirst) {
    Decode(Coded(STR_ABSENT), 1);
    Decode(Coded(STR_ABSENT), 2);
    Decode(Coded(TextMakeCodedParams(STR_GIVES, {TextParamCoded(PARAM_SEG1, TextMakeCoded(STR_ABSENT)),
                                                 TextParamCoded(PARAM_SEG2, TextMakeCoded(STR_DISTANT))})),
           3);
    Decode(Coded(STR_ABSENT), 4);
    PutFile(0, 4, m_sets[0].File(4));
    ASSERT_TRUE(PumpResults(4, 32));
    EXPECT_EQ(s_results,
              (std::vector<Result>{{4, u"Faraway"}, {2, u"Faraway"}, {1, u"Faraway"}, {3, u"Faraway gives Distant"}}));
}

TEST_F(TextDecodeTest, ResultsKeepTheLanguageAndPlayerSexTheDecodeStartedWith) {
    TextSetLanguage(1);
    Decode(Coded(STR_ABSENT), 1);
    TextSetLanguage(0);
    EXPECT_EQ(TextGetLanguage(), 0u);
    TextSetPlayerSex(1);
    Decode(Coded(STR_WARRIOR), 2);
    TextSetPlayerSex(0);
    PutFile(1, 4, m_sets[1].File(4));
    PutFile(0, 4, m_sets[0].File(4));
    ASSERT_TRUE(PumpResults(2, 32));
    // The two decodes wait for different files, and either file's read may be served
    // first (from the page cache at once, or by a worker): only what each gets counts.
    std::sort(s_results.begin(), s_results.end(), [](const Result& a, const Result& b) { return a.param < b.param; });
    EXPECT_EQ(s_results, (std::vector<Result>{{1, Text(1, STR_ABSENT)}, {2, u"The warrioress waits"}}));
    Decode(Coded(STR_PLAIN), 3);
    ASSERT_TRUE(PumpResults(3));
    EXPECT_EQ(s_results.back(), (Result{3, u"Sword"}));
    Decode(Coded(STR_WARRIOR), 4);
    EXPECT_EQ(s_results.back(), (Result{4, u"The warrior waits"}));
}

// ---- records through the decode -----------------------------------------------------------------

TEST_F(TextDecodeTest, RecordKindsDecodeToTheirTexts) {
    struct Case {
        const char* name;
        Words coded;
        std::u16string text;
    };
    const Case cases[] = {
        {"plain", Coded(STR_PLAIN), u"Sword"},
        {"packed", Coded(STR_PACKED), u"Hello world!"},
        {"packed with a base", Coded(STR_CYRILLIC), u"\u0401s"},
        {"empty record", Coded(STR_EMPTY), u""},
        {"odd plain payload is packed", Coded(STR_ODD_PLAIN), u"a6"},
        {"enciphered", Concat({ValueWords(STR_SECRET), KeyWords(STRING_TEST_KEY), {0}}), u"Secret door"},
        {"enciphered packed", Concat({ValueWords(STR_HIDDEN), KeyWords(STRING_TEST_KEY_PACKED), {0}}), u"Hidden cache"},
        {"number with fix-ups", Coded(TextMakeCodedParams(STR_COINS, {TextParamNumber(PARAM_NUM1, 12345)})),
         u"12,345 coins"},
    };
    uintptr_t param = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = s_results.size();
        Decode(c.coded, ++param);
        ASSERT_TRUE(PumpResults(before + 1));
        EXPECT_EQ(s_results.back(), (Result{param, c.text}));
    }
    EXPECT_TRUE(s_errors.empty());
}

TEST_F(TextDecodeTest, EncipheredRecordWithoutItsKeyIsNotItsText) {
    Decode(Coded(STR_SECRET), 1);
    ASSERT_TRUE(PumpResults(1));
    EXPECT_NE(s_results[0].text, u"Secret door");
    Decode(Concat({ValueWords(STR_SECRET), KeyWords(STRING_TEST_KEY ^ 1), {0}}), 2);
    EXPECT_NE(s_results.back().text, u"Secret door");
}

TEST_F(TextDecodeTest, EmptyRecordIsCachedOnlyWhenRequested) {
    Decode(Coded(STR_PLAIN), 1);
    ASSERT_TRUE(PumpResults(1));
    EXPECT_NE(nullptr, Entry(0, STR_COINS)); // read with its file, nobody asked
    EXPECT_EQ(nullptr, Entry(0, STR_EMPTY));

    Decode(Coded(STR_EMPTY), 2);
    ASSERT_TRUE(PumpResults(2));
    EXPECT_EQ(s_results.back(), (Result{2, u""}));
    ASSERT_NE(nullptr, Entry(0, STR_EMPTY));
    EXPECT_NE(nullptr, Entry(0, STR_EMPTY)->m_record);
    Decode(Coded(STR_EMPTY), 3);
    EXPECT_EQ(s_results.back(), (Result{3, u""})); // from the cache now
}

// ---- texts that are not valid -------------------------------------------------------------------

TEST_F(TextDecodeTest, ControlCharactersDeliverAnEmptyTextAndTheHexLines) {
    struct Case {
        const char* name;
        uint32_t index;
        std::vector<std::u16string> lines;
    };
    // The outer text is "Found %str1%.": the hex lines show the whole fixed-up text,
    // with the structure characters of the record replaced.
    const Case cases[] = {
        {"plain U+0001",
         STR_CONTROL_ONE,
         {u"Invalid string:", u"0046 006f 0075 006e 0064 0020 0061 fffd ", u"0062 002e "}},
        {"packed base gives U+0005",
         STR_PACKED_FIVE,
         {u"Invalid string:", u"0046 006f 0075 006e 0064 0020 0074 fffd ", u"006e 002e "}},
        {"escape after the fix-ups",
         STR_ESCAPE,
         {u"Invalid string:", u"0046 006f 0075 006e 0064 0020 0042 0061 ", u"0064 001b 002e "}},
    };
    uintptr_t param = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_errors.clear();
        size_t before = s_results.size();
        Decode(Coded(TextMakeCodedParams(STR_FOUND, {TextParamCoded(PARAM_SEG1, TextMakeCoded(c.index))})), ++param);
        ASSERT_TRUE(PumpResults(before + 1));
        EXPECT_EQ(s_results.back(), (Result{param, u""}));
        EXPECT_EQ(s_errors, c.lines);
    }
    // The process goes on, and so do decodes.
    Decode(Coded(STR_PLAIN), 9);
    EXPECT_EQ(s_results.back(), (Result{9, u"Sword"}));
}

// A coded string from a server names a string no file holds.
TEST_F(TextDecodeTest, UncoveredIndexGivesAnEmptyInsertAndOneLogLine) {
    Words coded = Coded(TextMakeCodedParams(STR_FOUND, {TextParamCoded(PARAM_SEG1, TextMakeCoded(200000))}));
    ASSERT_TRUE(TextValidateCoded(Ptr(coded), (unsigned)coded.size()));
    Decode(coded, 1);
    ASSERT_TRUE(PumpResults(1));
    EXPECT_EQ(s_results, (std::vector<Result>{{1, u"Found ."}}));
    EXPECT_EQ(s_errors.size(), 1u);
    EXPECT_NE(s_errors[0].find(u"200000"), std::u16string::npos);
}

// ---- string files ---------------------------------------------------------------------------------

TEST_F(TextDecodeTest, FilesThatEndEarlyLogTheRecordAndServeNobody) {
    struct Case {
        const char* name;
        uint32_t index;
        unsigned file;
        const char16_t* line;
    };
    const Case cases[] = {
        {"ends inside its last record", STR_BAD_FIRST, 2, u"Invalid text string file data at language 0 string 23"},
        {"short file", STR_SHORT_FIRST, 3, u"Invalid text string file data at language 0 string 27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_errors.clear();
        Decode(Coded(c.index), c.index);
        ASSERT_TRUE(PumpFileRead(0, c.file));
        EXPECT_EQ(s_errors, (std::vector<std::u16string>{c.line}));
        // The records before the bad one are stored, but nobody is served.
        ASSERT_NE(nullptr, Entry(0, c.index));
        EXPECT_NE(nullptr, Entry(0, c.index)->m_record);
        EXPECT_EQ(Entry(0, c.index)->m_waiters.Count(), 1u);
    }
    TextUpdate(1000);
    EXPECT_TRUE(s_results.empty());
}

TEST_F(TextDecodeTest, BadFileReplacedByAGoodOneServesItsWaitersButNotTheCancelledOne) {
    Decode(Coded(STR_BAD_FIRST), 1);
    Decode(Coded(STR_BAD_SECOND), 2);
    ASSERT_TRUE(PumpFileRead(0, 2));
    EXPECT_EQ(s_errors, (std::vector<std::u16string>{u"Invalid text string file data at language 0 string 23"}));
    TextCancelDecode(Record, 1);

    PutFile(0, 2, m_sets[0].WholeFile(2));
    Decode(Coded(STR_BAD_RECORD), 3); // asks for the file again
    ASSERT_TRUE(PumpResults(2));
    TextUpdate(1000);
    EXPECT_EQ(s_results, (std::vector<Result>{{2, u"Rope"}, {3, u"Compass"}}));
    EXPECT_EQ(nullptr, TextGetContext()->m_activeList.Head()); // the cancelled one ended too
    Decode(Coded(STR_BAD_FIRST), 4);
    EXPECT_EQ(s_results.back(), (Result{4, u"Lantern"}));
}

TEST_F(TextDecodeTest, MissingFileIsDownloadedOnceAndOpenedOnlyAtPollSteps) {
    struct Case {
        unsigned language;
        uint32_t appearsAt; // ms waited when the file is written into the archive
        uint32_t openedAt;  // the poll step that opens it
    };
    const Case cases[] = {
        {0, 40, 64},   // 32-ms steps in the first quarter second
        {1, 300, 384}, // 128-ms steps after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appearsAt);
        s_downloads.clear();
        TextSetLanguage(c.language);
        Decode(Coded(STR_ABSENT), c.language + 1);
        TextCacheFile* file = CacheFile(c.language, 4);
        for (uint32_t waited = 1; waited <= c.openedAt; ++waited) {
            TextUpdate(1);
            // Opened, or opened and read at once (which clears the waited time).
            bool opened = file->m_file || !file->m_pendingLink.IsLinked();
            ASSERT_EQ(opened, waited >= c.openedAt) << waited;
            if (!opened) {
                ASSERT_EQ(file->m_waited, waited);
            }
            if (waited == c.appearsAt)
                PutFile(c.language, 4, m_sets[c.language].File(4));
        }
        ASSERT_TRUE(Pump([&] {
            TextUpdate(32);
            return !s_results.empty() && s_results.back().param == c.language + 1;
        }));
        EXPECT_EQ(s_results.back().text, Text(c.language, STR_ABSENT));
        EXPECT_EQ(s_downloads, (std::vector<uint32_t>{m_sets[c.language].fileIds[4]}));
    }
}

TEST_F(TextDecodeTest, StringsUnusedForMoreThanAMinuteAreEvicted) {
    Decode(Coded(STR_SHIELD), 1);
    ASSERT_TRUE(PumpResults(1));
    EXPECT_EQ(s_results.back().text, u"Shield");

    // New contents in the archive show whether the file is read again.
    StringFileSet changed = m_sets[0];
    changed.records[STR_SHIELD] = StringRecordPlain(u"Buckler");
    PutFile(0, 1, changed.File(1));

    TextUpdate(60000);
    Decode(Coded(STR_SHIELD), 2);
    EXPECT_EQ(s_results.back(), (Result{2, u"Shield"})); // exactly a minute: still cached
    TextUpdate(60000);
    Decode(Coded(STR_SHIELD), 3);
    EXPECT_EQ(s_results.back(), (Result{3, u"Shield"}));
    EXPECT_EQ(nullptr, Entry(0, 14)); // read with the file and never used: gone

    TextUpdate(60001);
    EXPECT_EQ(nullptr, Entry(0, STR_SHIELD));
    Decode(Coded(STR_SHIELD), 4);
    ASSERT_TRUE(PumpResults(4));
    EXPECT_EQ(s_results.back(), (Result{4, u"Buckler"}));
}

// ---- cancels --------------------------------------------------------------------------------------

TEST_F(TextDecodeTest, CancelDetachesEveryRequestOfThePair) {
    Decode(Coded(STR_ABSENT), 7);
    Decode(Coded(STR_ABSENT), 7);
    Decode(Coded(STR_ABSENT), 8);
    TextCancelDecode(Record, 7);
    PutFile(0, 4, m_sets[0].File(4));
    ASSERT_TRUE(PumpResults(1, 32));
    TextUpdate(1000);
    EXPECT_EQ(s_results, (std::vector<Result>{{8, u"Faraway"}}));
    Decode(Coded(STR_ABSENT), 7);
    EXPECT_EQ(s_results.back(), (Result{7, u"Faraway"}));
}

// A result procedure that cancels its own pair and starts a new decode with it.
void Restart(uintptr_t param, const char16_t* text) {
    s_results.push_back({param, text});
    if (s_results.size() == 1) {
        TextCancelDecode(Restart, param);
        Words coded = Coded(STR_ABSENT);
        TextDecodeAsync(Ptr(coded), Restart, param);
    }
}

TEST_F(TextDecodeTest, ResultProcedureMayCancelItsPairAndStartAgain) {
    Decode(Coded(STR_PLAIN), 5, Restart);
    ASSERT_TRUE(PumpResults(1));
    // The restarted request is still waiting: a decode now must not be given it.
    Decode(Coded(STR_PLAIN), 6);
    PutFile(0, 4, m_sets[0].File(4));
    ASSERT_TRUE(PumpResults(3, 32));
    TextUpdate(1000);
    EXPECT_EQ(s_results, (std::vector<Result>{{5, u"Sword"}, {6, u"Sword"}, {5, u"Faraway"}}));
    for (uintptr_t param = 7; param < 10; ++param) {
        size_t before = s_results.size();
        Decode(Coded(STR_SHIELD), param);
        ASSERT_TRUE(PumpResults(before + 1));
        EXPECT_EQ(s_results.back(), (Result{param, u"Shield"}));
    }
}

} // namespace

} // namespace TextDecodeTestLocal
