// The composite data file: writer-made files whole, cut, with trailing bytes and with
// list ids beyond the records; the chapter fallback of the selection lists; the type
// and item lookups; the manifest and the list of all files.
#include "Tests/Game/Composite/CpsTestFixture.h"

namespace CpsDataTestLocal {

namespace {

// Each test builds a composite file in memory with the writer helpers, usually from SampleFile,
// feeds its bytes through LoadData and then queries the loaded tables and records through the Cps
// functions. Loaded data and the log outlive a single load, so every query answers for the latest
// LoadData or CpsDataLoad, and tests clear s_log before checking messages that an earlier step
// could have left. Offsets, ids and file lists in the expectations are derived from SampleFile, so
// changing a record or list there shifts them.
class CpsDataTest : public CpsTest {};

// Two races; record 1 a skeleton, 2 a face with textures, 3 an armour piece with its
// dye mask, 4 an armour piece in development, 5 a record without files.
CpsWriterFile SampleFile() {
    CpsWriterFile f;
    f.tables = {CpsEmptyTable(), CpsEmptyTable()};
    // The indices are table, profession and type, while Ids takes type, table and profession: this
    // list is read back as Ids(10, 0, 0).
    f.tables[0][0][10] = {2};
    f.tables[1][0][10] = {2, 5};
    f.tables[0][0][1] = {1};
    // Ids index the records directly and 0 is refused as an id, so an empty record fills position
    // 0 and the skeleton lands on id 1.
    f.records.push_back(CpsWriterRecord{});
    f.records.push_back(CpsWriterPart(1, 0, {{0, 0x1000}, {5, 0x1001}}));
    f.records.push_back(CpsWriterPart(10, 0, {{0, 0x2000}, {1, 0x2010}, {3, 0x2030}, {5, 0x2100}, {8, 0x2180}}));
    CpsWriterRecord armour = CpsWriterPart(15, 3, {{0, 0x3000}, {1, 0x3010}, {2, 0x3020}, {10, 0x3400}});
    armour.overlay = true;
    f.records.push_back(armour);
    CpsWriterRecord development = CpsWriterPart(16, 0, {{0, 0x4000}, {1, 0x4010}});
    development.development = true;
    f.records.push_back(development);
    f.records.push_back(CpsWriterPart(3, 0, {}));
    return f;
}

TEST_F(CpsDataTest, WholeFilesLoadAsWritten) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        unsigned records;
    };
    CpsWriterFile tablesOnly = SampleFile();
    tablesOnly.records.clear();
    const std::vector<uint8_t> whole = SampleFile().Bytes();
    // Word 0 takes four bytes, so one to three trailing bytes cannot begin another record and the
    // count stays at 6, the empty record 0 included. Ending right after the tables is equally
    // valid and gives no records.
    const Case cases[] = {
        {"ends after the selection tables", tablesOnly.Bytes(), 0},
        {"whole", whole, 6},
        {"one trailing byte", CpsWriterTrailing(whole, 1), 6},
        {"two trailing bytes", CpsWriterTrailing(whole, 2), 6},
        {"three trailing bytes", CpsWriterTrailing(whole, 3), 6},
    };
    for (const Case& c : cases) {
        LoadData(c.bytes);
        EXPECT_EQ(RecordCount(), c.records) << c.name;
        EXPECT_FALSE(Logged("corrupt")) << c.name;
        EXPECT_TRUE(DataFileExists()) << c.name;
        // This must hold for the file without records too: list ids are not checked against the
        // record count on loading.
        EXPECT_EQ(Ids(10, 1, 0), (std::vector<uint16_t>{2, 5})) << c.name;
    }
    const CpsDataRecord* face = CpsDataGetRecord(2);
    EXPECT_EQ(face->file[0], 0x2000u);
    EXPECT_EQ(face->file[1], 0x2010u);
    EXPECT_EQ(face->file[2], 0u) << "slots whose bit is clear hold 0";
    EXPECT_EQ(face->file[3], 0x2030u);
    EXPECT_EQ(face->file[8], 0x2180u);
    const CpsDataRecord* bare = CpsDataGetRecord(5);
    // The type sits in word 0 from bit 22 upwards; with profession 0 and no file bits, type 3
    // leaves everything else zero.
    EXPECT_EQ(bare->word0, 3u << 22);
    for (uint32_t file : bare->file)
        EXPECT_EQ(file, 0u) << "a record without file bits has no files";
}

TEST_F(CpsDataTest, AnEmptyListFallsBackToTheTableOfTheProfessionsChapter) {
    // Professions 7 and 8 belong to chapter 2 (table 1), 9 and 10 to chapter 3
    // (table 2), the others to chapter 0 (table 0).
    CpsWriterFile f;
    f.tables = {CpsEmptyTable(), CpsEmptyTable(), CpsEmptyTable()};
    f.tables[0][7][12] = {10};
    f.tables[1][7][12] = {11, 12};
    f.tables[0][3][12] = {20};
    f.tables[2][3][12] = {21};
    // Table 0 gets a list here so that a wrong fallback shows: tables 2 and 3 must answer empty
    // for profession 9, not 30.
    f.tables[0][9][13] = {30};
    f.tables[1][9][13] = {31};
    LoadData(f.Bytes());
    struct Case {
        unsigned type, table, profession;
        std::vector<uint16_t> ids;
    } cases[] = {
        {12, 2, 7, {11, 12}}, // the chapter's own table
        {12, 0, 7, {10}},     // the race's own list
        {12, 1, 3, {20}},     // chapter 0: table 0
        {12, 2, 3, {21}},
        {13, 1, 9, {31}},
        {13, 2, 9, {}},       // chapter 3 is table 2 itself, which has none: null
        {13, 3, 9, {}},       // a table beyond the file
        {14, 0, 0, {}},       // nothing anywhere
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ids(c.type, c.table, c.profession), c.ids) << c.type << " " << c.table << " " << c.profession;

    // With only two tables, chapter 3's table lies beyond the file: table 0 answers.
    f.tables.pop_back();
    LoadData(f.Bytes());
    EXPECT_EQ(Ids(13, 1, 9), (std::vector<uint16_t>{31}));
    // While table 1 has its own list, 31 is the answer and no fallback happens. Only with that
    // list emptied does the lookup go on to the missing table 2 and from there to table 0.
    f.tables[1][9][13].clear();
    LoadData(f.Bytes());
    EXPECT_EQ(Ids(13, 1, 9), (std::vector<uint16_t>{30}));
}

TEST_F(CpsDataTest, TypesAndItemCompositesComeFromWordZero) {
    LoadData(SampleFile().Bytes());
    // Types with lists run from 0 to 19, so 20 stands for no type and cannot be mistaken for a
    // real one.
    EXPECT_EQ(CpsGetType(0), 20u);
    EXPECT_FALSE(CpsIsItemComposite(0)) << "id 0 is never an item composite";
    EXPECT_EQ(CpsGetType(6), 20u) << "beyond the records";
    EXPECT_EQ(CpsGetType(2), 10u);
    EXPECT_FALSE(CpsIsItemComposite(2));
    EXPECT_TRUE(CpsIsItemComposite(3));
    EXPECT_TRUE(CpsMatchesTypeProfession(3, 3, 15));
    EXPECT_FALSE(CpsMatchesTypeProfession(3, 0, 15));
    EXPECT_FALSE(CpsMatchesTypeProfession(3, 3, 14));
    // Type 0 and profession 0 are what an all-zero word 0 would hold, so id 0 has to be refused
    // explicitly rather than compared.
    EXPECT_FALSE(CpsMatchesTypeProfession(0, 0, 0));
    EXPECT_TRUE(CpsDataIsTextureSlot(1));
    EXPECT_TRUE(CpsDataIsTextureSlot(9));
    EXPECT_FALSE(CpsDataIsTextureSlot(0));
    EXPECT_FALSE(CpsDataIsTextureSlot(5));
    EXPECT_FALSE(CpsDataIsTextureSlot(10));
}

TEST_F(CpsDataTest, ACorruptFileIsReportedDeletedAndKeepsWhatWasReadBeforeTheCut) {
    std::vector<size_t> ends;
    const std::vector<uint8_t> whole = SampleFile().Bytes(&ends);
    // Two tables of 11 professions by 20 types with two-byte counts make 880 bytes; with the
    // leading byte and four two-byte ids the tables end at 889.
    const size_t tablesEnd = 1 + 2 * 11 * 20 * 2 + 2 * 4; // N, the counts, four ids
    ASSERT_EQ(ends[ends.size() - 1], whole.size());
    struct Case {
        const char* name;
        size_t keep;
        unsigned records;
    } cases[] = {
        {"inside a list's count", 101, 0},
        {"inside the tables, after a count that promises ids", tablesEnd - 3, 0},
        {"inside record 2's file ids", tablesEnd + 4 + 8 + 4 + 6, 3},
        {"after record 3's word 0", tablesEnd + 4 + 12 + 24 + 4, 4},
    };
    // Records 0, 1 and 2 take 4, 12 and 24 bytes: word 0 plus four per file. The third cut keeps
    // 16 bytes of whole records and 6 of record 2, halfway through its first file id. A record
    // counts once its word 0 is read, hence 3 there and 4 for the last cut.
    for (const auto& c : cases) {
        LoadData(CpsWriterCut(whole, c.keep));
        EXPECT_TRUE(Logged("Failed to parse composite data file (corrupt)")) << c.name;
        EXPECT_FALSE(DataFileExists()) << c.name << ": deleted, so it is downloaded again";
        EXPECT_EQ(RecordCount(), c.records) << c.name;
    }
    EXPECT_EQ(CpsDataGetRecord(1)->file[5], 0x1001u) << "the records before the cut stay";
    EXPECT_EQ(CpsDataGetRecord(3)->word0 >> 22, 15u);
}

TEST_F(CpsDataTest, AMissingFileIsReportedAndLeavesEmptyTables) {
    // A good file goes in first, so the zero count below proves that a failed open drops the
    // earlier data.
    LoadData(SampleFile().Bytes());
    s_log.clear();
    CpsDataLoad(0x7777);
    EXPECT_TRUE(Logged("Failed to open composite data file"));
    EXPECT_EQ(RecordCount(), 0u);
    EXPECT_EQ(Ids(10, 0, 0), std::vector<uint16_t>{});
}

TEST_F(CpsDataTest, AListIdBeyondTheRecordsStaysInItsListAndAnswersAnEmptyRecord) {
    CpsWriterFile f = SampleFile();
    // 40000 fits the 16-bit list id but lies far beyond the six records.
    f.tables[0][2][11] = {3, 40000, 0};
    LoadData(f.Bytes());
    EXPECT_EQ(Ids(11, 0, 2), (std::vector<uint16_t>{3, 40000, 0})) << "kept as the file gives them";
    // 6 is the first id past the records 0 to 5, the boundary case.
    for (uint32_t id : {40000u, 0u, 6u}) {
        s_log.clear();
        const CpsDataRecord* record = CpsDataGetRecord(id);
        EXPECT_EQ(record->word0, 0u) << id;
        for (uint32_t file : record->file)
            EXPECT_EQ(file, 0u) << id;
        EXPECT_TRUE(Logged(id ? "id < s_items.Count()" : "id != 0")) << id;
    }
}

TEST_F(CpsDataTest, TheManifestSkipsDevelopmentPartsAndLogsNonItems) {
    LoadData(SampleFile().Bytes());
    s_log.clear();
    TArray<uint32_t> files;
    const uint32_t ids[] = {3, 4, 2};
    CpsGetManifest(3, ids, &files);
    // Files follow the order of the requested ids, then the slot order. Record 2 is logged as a
    // non-item yet still contributes its files; only record 4 is left out.
    EXPECT_EQ(std::vector<uint32_t>(files.begin(), files.end()),
              (std::vector<uint32_t>{0x3000, 0x3010, 0x3020, 0x3400, 0x2000, 0x2010, 0x2030, 0x2100, 0x2180}));
    EXPECT_TRUE(Logged("Non-item composite 2 requested for manifest"));
    EXPECT_FALSE(Logged("Non-item composite 3"));
    EXPECT_EQ(SeverityOf("Non-item composite 2"), 1);
}

TEST_F(CpsDataTest, AllFilesListTextureSlotsAsTheirHalfResolutionCompanions) {
    LoadData(SampleFile().Bytes());
    TArray<uint32_t> files;
    CpsCollectAllFiles(&files);
    // A texture slot yields its file id plus one: slot 1 of record 2 turns 0x2010 into 0x2011,
    // while slots 0, 5 and 10 keep their ids. Record 4, in development, is absent here as well.
    EXPECT_EQ(std::vector<uint32_t>(files.begin(), files.end()),
              (std::vector<uint32_t>{0x1000, 0x1001, 0x2000, 0x2011, 0x2031, 0x2100, 0x2181, 0x3000, 0x3011, 0x3021,
                                     0x3400}));
}

TEST_F(CpsDataTest, FileIdPathsRefuseIdZeroAndTheReservedBit) {
    char16_t path[4] = {'x', 'x', 'x', 0};
    CpsDataFileIdToPath(0x1234, path, 4);
    EXPECT_EQ(ExtractArchiveFileId(path, nullptr), 0x1234u);
    // The buffer still holds the path of 0x1234 when id 0 is tried, so a refusal must empty it and
    // not merely return.
    for (uint32_t id : {0u, 0x80000001u}) {
        s_log.clear();
        CpsDataFileIdToPath(id, path, 4);
        EXPECT_EQ(path[0], 0) << id;
        EXPECT_TRUE(Logged("check failed")) << id;
    }
}

} // namespace

} // namespace CpsDataTestLocal
