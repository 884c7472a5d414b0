// CpsTestFixture: what the composite suites share: a test archive made the default
// one (rebuilt from a builder holding a writer-made data file and part textures), the
// log, and the composite caches emptied after each test.
#pragma once

#include "Game/Composite/CpsLocal.h"
#include "Tests/Engine/Model/MdlLoadFixture.h"
#include "Tests/Fixtures/CompositeDataWriter.h"

#include <string>

namespace {

class CpsTest : public MdlLoadFixture {
protected:
    void TearDown() override {
        CpsCacheClear();
        CpsDataLoad(0xFFFFFF); // empties the tables
        MdlLoadFixture::TearDown();
    }
    // Makes an archive of the builder's files plus the data file and loads it.
    void LoadData(const std::vector<uint8_t>& file, CArchiveBuilder builder = CArchiveBuilder()) {
        builder.AddFile(CPS_DATA_FILE_ID, 0, file);
        UseArchive(builder);
        s_log.clear();
        CpsDataLoad(CPS_DATA_FILE_ID);
    }
    static bool DataFileExists() {
        char16_t path[4];
        FileIdToPath(path, CPS_DATA_FILE_ID);
        return FileArchiveExistsPath(nullptr, path);
    }
    static unsigned RecordCount() {
        unsigned count = 0;
        CpsDataGetRecords(&count);
        return count;
    }
    static std::vector<uint16_t> Ids(unsigned type, unsigned table, unsigned profession) {
        unsigned count = 99;
        const uint16_t* ids = CpsDataGetIds(type, table, profession, &count);
        EXPECT_EQ(ids == nullptr, count == 0);
        return ids ? std::vector<uint16_t>(ids, ids + count) : std::vector<uint16_t>();
    }
};

// One race table of empty lists.
inline CpsWriterTable CpsEmptyTable() {
    return CpsWriterTable{};
}

} // namespace
