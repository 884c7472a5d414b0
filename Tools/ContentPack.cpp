// ContentPack: the sample content set as a whole (see ContentPack.h), and its
// publication in a file server's catalogue.
#include "Tools/ContentPack.h"
#include "Tools/ContentPackSound.h"

#include "Base/Compress/Compress.h"

#include <cinttypes>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Builds the sample set in memory as a map from base id to bytes, and carries it to disk, back
// again and into a file server's catalogue. ContentPackBuild gathers the parts from the other
// generators, and ContentPackShared keeps one result for the process. ContentPackWriteFolder
// stores the plain and packed forms with an index that ContentPackReadFolder checks sizes against.
// ContentPackPublish works on maps already in memory, whichever way they were made.
constexpr uint32_t UI_FORM_FILE = 96337; // the form file the interface loads at start-up

} // namespace

bool ContentPackReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // Read at once into room for the whole file (the peer reads the set's megabytes at
    // every start); a file that grows meanwhile is read on in pieces.
    struct stat info;
    // New bytes go after what the vector already holds, and the final emptiness test looks at the
    // whole vector, so callers pass an empty one if they need to detect an empty file.
    const size_t start = bytes->size();
    if (fstat(fileno(file), &info) == 0 && info.st_size > 0) {
        bytes->resize(start + (size_t)info.st_size);
        // The second resize drops the unused tail when fread delivers less than the reported size.
        bytes->resize(start + fread(bytes->data() + start, 1, (size_t)info.st_size, file));
    }
    uint8_t chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), file)) > 0;)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(file);
    return !bytes->empty();
}

bool ContentPackBuild(ContentPackFiles* files, std::string* why) {
    files->clear();
    // Fonts and sounds are the two steps that can fail. A failure in the sounds leaves the earlier
    // parts in the map, so the caller must discard it.
    if (!ContentPackFonts(files, why))
        return false;
    ContentPackStrings(files);
    ContentPackLicence(files);
    ContentPackArt(files);
    ContentPackHud(files);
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

namespace {

constexpr const char* kIndexName = "/index";
constexpr const char* kPackedSuffix = ".packed";

std::string FileName(const std::string& folder, uint32_t id) {
    char name[16];
    // Eight digits with leading zeros: id 96337 becomes "/00017851".
    snprintf(name, sizeof(name), "/%08x", id);
    return folder + name;
}

bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = fwrite(data, 1, size, file) == size;
    // Buffered data may reach the disk only at fclose, so its result counts too; calling it first
    // closes the file even after a short write.
    return fclose(file) == 0 && written;
}

} // namespace

ContentPackFiles ContentPackPack(const ContentPackFiles& files) {
    ContentPackFiles packed;
    for (const auto& [id, data] : files) {
        std::vector<uint8_t>& out = packed[id];
        // The output buffer is exactly as large as the input, so the compressor must never produce
        // more than it was given; the second resize cuts it to the length reported.
        out.resize(data.size());
        uint32_t bytes = 0;
        CmpCompress(out.data(), &bytes, data.data(), (uint32_t)data.size(), nullptr, 0, 0);
        out.resize(bytes);
    }
    return packed;
}

bool ContentPackWriteFolder(const ContentPackFiles& files, const std::string& folder, std::string* why) {
    // The result is ignored because the folder may already exist; if it could not be made, the
    // first write below fails and gives the reason.
    mkdir(folder.c_str(), 0755);
    // A reader takes the folder only with its index: the old one goes before any file
    // changes, the new one comes after the last.
    remove((folder + kIndexName).c_str());
    const ContentPackFiles packed = ContentPackPack(files);
    std::string index;
    for (const auto& [id, data] : files) {
        const std::vector<uint8_t>& form = packed.at(id);
        const std::string path = FileName(folder, id);
        for (const auto& [name, bytes] : {std::pair{path, &data}, std::pair{path + kPackedSuffix, &form}})
            if (!WriteWhole(name, bytes->data(), bytes->size())) {
                *why = "cannot write " + name;
                return false;
            }
        char line[48];
        snprintf(line, sizeof(line), "%08x %zu %zu\n", id, data.size(), form.size());
        index += line;
    }
    if (!WriteWhole(folder + kIndexName, (const uint8_t*)index.data(), index.size())) {
        *why = "cannot write " + folder + kIndexName;
        return false;
    }
    return true;
}

bool ContentPackReadFolder(const std::string& folder, ContentPackFiles* files, ContentPackFiles* packed) {
    files->clear();
    if (packed)
        packed->clear();
    std::vector<uint8_t> index;
    if (!ContentPackReadFile(folder + kIndexName, &index))
        return false;
    // sscanf needs a terminated string, and the zero also marks a fully consumed index for the
    // check after the loop.
    index.push_back(0);
    const char* at = (const char*)index.data();
    uint32_t id = 0;
    size_t size = 0, packedSize = 0;
    int used = 0;
    bool whole = true;
    // %n stores the characters consumed and is not counted in the 3: "00017851 1200 800" with its
    // newline moves the cursor on by 18.
    while (whole && sscanf(at, "%8" SCNx32 " %zu %zu\n%n", &id, &size, &packedSize, &used) == 3 && used > 0) {
        at += used;
        std::vector<uint8_t>& bytes = (*files)[id];
        // Reading appends, so a line repeated in the index doubles the bytes and fails the size
        // check.
        whole = ContentPackReadFile(FileName(folder, id), &bytes) && bytes.size() == size;
        if (whole && packed) {
            std::vector<uint8_t>& form = (*packed)[id];
            whole = ContentPackReadFile(FileName(folder, id) + kPackedSuffix, &form) && form.size() == packedSize;
        }
    }
    // Text left at the cursor means a line did not parse, which rejects the whole folder rather
    // than returning part of it.
    if (!whole || *at || files->empty()) {
        files->clear();
        if (packed)
            packed->clear();
        return false;
    }
    return true;
}

void ContentPackPublish(const ContentPackFiles& files, uint32_t versionOffset, std::vector<FileListRecord>* records,
                        std::map<uint32_t, std::vector<uint8_t>>* catalogue) {
    // These pointers into records hold only while the vector does not grow, which is why new
    // records wait in tail until the end. If two records share a base, the later one wins.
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
    // With an offset of 1000000, base 96337 gets the record {1096337, 96337} and its bytes are
    // stored under 1096337.
    for (uint32_t base : added)
        tail.push_back({base + versionOffset, base, {}});
    // Dependencies are base ids, not version ids. With no records at the start, no record is given
    // the dependencies.
    if (!records->empty())
        records->front().deps.insert(records->front().deps.end(), added.begin(), added.end());
    records->insert(records->end(), tail.begin(), tail.end());
}
