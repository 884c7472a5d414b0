// PrefDataFile: the local prefs file, a profile stored in the data archive as file
// id 3 with one key per local pref in the section "Prefs".
//
// Guarantees: a missing or unreadable file leaves the local defaults; what the file
// holds passes the same rules as any setter (values through their clamp procedures,
// an enum index the table does not have becomes the enum's default) and marks
// nothing dirty. A failed write is logged and leaves the store as it was.
#include "Game/Pref/Pref.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Profile.h"

namespace {

constexpr const char16_t* PREF_FILE_SECTION = u"Prefs";

void LocalFilePath(char16_t path[4]) {
    FileIdToPath(path, PREF_LOCAL_FILE_ID);
}

} // namespace

void PrefWriteLocal() {
    PrefRecordWriterCall(PREF_WRITER_WRITE_LOCAL, PREF_LOCATION_LOCAL);
    HProfile profile = ProfileCreate();
    PrefFlagInfo flag;
    for (unsigned pref = 0; PrefNextFlagInfo(PREF_LOCATION_LOCAL, &pref, &flag); ++pref)
        ProfileSetUnsigned(profile, PREF_FILE_SECTION, flag.keyName, PrefGetFlag(pref) ? 1 : 0, 0);
    PrefEnumInfo enumInfo;
    for (unsigned pref = 0; PrefNextEnumInfo(PREF_LOCATION_LOCAL, &pref, &enumInfo); ++pref)
        ProfileSetUnsigned(profile, PREF_FILE_SECTION, enumInfo.keyName, PrefGetEnumIndex(pref), 0);
    PrefValueInfo value;
    for (unsigned pref = 0; PrefNextValueInfo(PREF_LOCATION_LOCAL, &pref, &value); ++pref)
        ProfileSetUnsigned(profile, PREF_FILE_SECTION, value.keyName, PrefGetValue(pref), 0);
    PrefStringInfo string;
    for (unsigned pref = 0; PrefNextStringInfo(PREF_LOCATION_LOCAL, &pref, &string); ++pref)
        ProfileSetString(profile, PREF_FILE_SECTION, string.keyName, PrefGetString(pref), 0);
    char16_t path[4];
    LocalFilePath(path);
    // Without an open data archive (before start-up opened it, after shutdown closed
    // it) there is nowhere to write: the same failure as a file that does not open.
    if (!ArchiveHasDefault() || !ProfileSave(profile, path))
        LogMsg(LOG_ERROR, u"Failed to write preferences file to archive.");
    HandleClose(profile);
}

void PrefReadLocal() {
    PrefRecordWriterCall(PREF_WRITER_READ_LOCAL, PREF_LOCATION_LOCAL);
    char16_t path[4];
    LocalFilePath(path);
    if (!ArchiveHasDefault())
        return; // no data archive open: nothing to read, the defaults stay
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        HandleClose(profile);
        return;
    }
    PrefFlagInfo flag;
    for (unsigned pref = 0; PrefNextFlagInfo(PREF_LOCATION_LOCAL, &pref, &flag); ++pref)
        PrefStoreFlag(pref, ProfileGetUnsigned(profile, PREF_FILE_SECTION, flag.keyName, PrefGetFlag(pref), 0), false);
    PrefEnumInfo enumInfo;
    for (unsigned pref = 0; PrefNextEnumInfo(PREF_LOCATION_LOCAL, &pref, &enumInfo); ++pref) {
        const unsigned index =
            ProfileGetUnsigned(profile, PREF_FILE_SECTION, enumInfo.keyName, PrefGetEnumIndex(pref), 0);
        // An index the table does not have would read past it: the default instead.
        if (index < enumInfo.valueCount)
            PrefStoreEnumIndex(pref, index, false);
        else
            PrefStoreEnum(pref, PrefGetEnumDefault(pref), false);
    }
    PrefValueInfo value;
    for (unsigned pref = 0; PrefNextValueInfo(PREF_LOCATION_LOCAL, &pref, &value); ++pref)
        PrefSetStoredValue(
            pref, ProfileGetUnsigned(profile, PREF_FILE_SECTION, value.keyName, PrefGetStoredValue(pref), 0), false);
    PrefStringInfo string;
    for (unsigned pref = 0; PrefNextStringInfo(PREF_LOCATION_LOCAL, &pref, &string); ++pref)
        PrefStoreString(pref, ProfileGetString(profile, PREF_FILE_SECTION, string.keyName, PrefGetString(pref), 0),
                        false);
    HandleClose(profile);
}
