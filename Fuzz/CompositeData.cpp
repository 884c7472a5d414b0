// Fuzz target for the composite data file: arbitrary bytes stored as the data file in
// an archive of the target's own, loaded, and every lookup run over the tables that
// came out: every selection list of every table (and one beyond), every record and
// every id the lists name, types, item checks, the manifest of the listed ids and the
// list of all files. Every run must end without a sanitizer report or an assertion
// (assertions abort here), and a list never claims more ids than the input held.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Startup.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzLoader.h"
#include "Game/Composite/Composite.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

FuzzScratch s_scratch; // the data archive's file

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&s_scratch, "CompositeData", "Qv.dat"))
            abort();
        atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
        if (!FuzzArchiveDefaultOpen(&s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > (1u << 20))
        return 0;
    uint32_t error = 0;
    HFile file = FileOpenId(CPS_DATA_FILE_ID, FILE_OPEN_WRITE, &error);
    if (!file)
        abort();
    FileWrite(file, data, (uint32_t)size);
    HandleClose(file);
    CpsDataLoad(CPS_DATA_FILE_ID);

    unsigned records = 0;
    CpsDataGetRecords(&records);
    std::vector<uint32_t> listed;
    const unsigned tables = size ? data[0] + 1u : 1u;
    for (unsigned table = 0; table < tables; ++table) {
        for (unsigned profession = 0; profession < CPS_PROFESSIONS; ++profession) {
            for (unsigned type = 0; type < CPS_TYPES; ++type) {
                unsigned count = 0;
                const uint16_t* ids = CpsDataGetIds(type, table, profession, &count);
                if ((ids == nullptr) != (count == 0) || 2 * (size_t)count > size)
                    abort();
                for (unsigned i = 0; i < count; ++i)
                    listed.push_back(ids[i]);
            }
        }
    }
    for (uint32_t id : listed) {
        const CpsDataRecord* record = CpsDataGetRecord(id);
        if (!record)
            abort();
        CpsGetType(id);
        CpsIsItemComposite(id);
        CpsMatchesTypeProfession(id, id % CPS_PROFESSIONS, id % CPS_TYPES);
    }
    for (uint32_t id = 0; id <= records; ++id) {
        if (CpsGetType(id) > 0x3FF)
            abort();
        CpsIsItemComposite(id);
    }
    TArray<uint32_t> files;
    CpsGetManifest((unsigned)listed.size(), listed.data(), &files);
    CpsCollectAllFiles(&files);
    return 0;
}
