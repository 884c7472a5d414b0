// ContentPack: the sample content set as a whole (see ContentPack.h), and its
// publication in a file server's catalogue.
#include "Tools/ContentPack.h"
#include "Tools/ContentPackSound.h"

#include <cstdio>

namespace {

constexpr uint32_t UI_FORM_FILE = 96337; // the form file the interface loads at start-up

} // namespace

bool ContentPackReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), file)) > 0;)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(file);
    return !bytes->empty();
}

bool ContentPackBuild(ContentPackFiles* files, std::string* why) {
    files->clear();
    if (!ContentPackFonts(files, why))
        return false;
    ContentPackStrings(files);
    ContentPackLicence(files);
    ContentPackArt(files);
    ContentPackScene(files);
    ContentPackLooks(files);
    ContentPackWorld(files);
    (*files)[UI_FORM_FILE] = ContentPackForms();
    return ContentPackSounds(files, why);
}

const ContentPackFiles& ContentPackShared() {
    static const ContentPackFiles s_files = [] {
        ContentPackFiles files;
        std::string why;
        if (!ContentPackBuild(&files, &why)) {
            fprintf(stderr, "ContentPack: the sample content set cannot be made: %s\n", why.c_str());
            files.clear();
        }
        return files;
    }();
    return s_files;
}

void ContentPackPublish(const ContentPackFiles& files, uint32_t versionOffset, std::vector<FileListRecord>* records,
                        std::map<uint32_t, std::vector<uint8_t>>* catalogue) {
    std::map<uint32_t, FileListRecord*> byBase;
    for (FileListRecord& record : *records)
        byBase[record.baseId] = &record;
    std::vector<uint32_t> added;
    for (const auto& [base, bytes] : files) {
        auto found = byBase.find(base);
        if (found != byBase.end()) {
            (*catalogue)[found->second->fileId] = bytes;
            continue;
        }
        added.push_back(base);
        (*catalogue)[base + versionOffset] = bytes;
    }
    // The first record's dependencies are fetched with it: the start-up manifest's first
    // file brings the whole set along.
    std::vector<FileListRecord> tail;
    for (uint32_t base : added)
        tail.push_back({base + versionOffset, base, {}});
    if (!records->empty())
        records->front().deps.insert(records->front().deps.end(), added.begin(), added.end());
    records->insert(records->end(), tail.begin(), tail.end());
}
