// ContentPack (the program): writes the sample content set to a folder, one file a
// base id (its eight hexadecimal digits as the name), so that a person or a script
// can look at what QvPeer serves. QvPeer makes the same set in memory at its start.
//
//   ContentPack <folder>
#include "Tools/ContentPack.h"

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ContentPack <folder>\n");
        return 2;
    }
    ContentPackFiles files;
    std::string why;
    if (!ContentPackBuild(&files, &why)) {
        fprintf(stderr, "ContentPack: %s\n", why.c_str());
        return 1;
    }
    mkdir(argv[1], 0755);
    size_t bytes = 0;
    for (const auto& [id, data] : files) {
        char name[16];
        snprintf(name, sizeof(name), "/%08x", id);
        const std::string path = std::string(argv[1]) + name;
        FILE* file = fopen(path.c_str(), "wb");
        if (!file || fwrite(data.data(), 1, data.size(), file) != data.size() || fclose(file) != 0) {
            fprintf(stderr, "ContentPack: cannot write %s\n", path.c_str());
            return 1;
        }
        bytes += data.size();
    }
    printf("ContentPack: %zu files, %zu bytes in %s\n", files.size(), bytes, argv[1]);
    return 0;
}
