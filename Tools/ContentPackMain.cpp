// ContentPack (the program): writes the sample content set to a folder, one file a
// base id (its eight hexadecimal digits as the name) and an index of them, so that a
// person or a script can look at what QvPeer serves. QvPeer makes the same set in
// memory at its start, or reads it from such a folder beside it (the test build writes
// one there once, so the many peer starts of the whole-process tests skip making it).
//
//   ContentPack <folder>
#include "Tools/ContentPack.h"

#include <cstdio>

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
    if (!ContentPackWriteFolder(files, argv[1], &why)) {
        fprintf(stderr, "ContentPack: %s\n", why.c_str());
        return 1;
    }
    size_t bytes = 0;
    for (const auto& [id, data] : files)
        bytes += data.size();
    printf("ContentPack: %zu files, %zu bytes in %s\n", files.size(), bytes, argv[1]);
    return 0;
}
