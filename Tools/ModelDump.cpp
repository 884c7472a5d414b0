// ModelDump: prints the containers, chunks and sections of a model file.
//
//   ModelDump <file>                          a loose model file on disk
//   ModelDump <archive> <file id> [stream]    a file in a data archive (streams 0, 2
//                                             and 11 when none is named)
//
// Built beside the tests; never part of Qv.exe.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Model/MdlFileLocal.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each byte becomes one UTF-16 unit. The cast to unsigned char keeps a byte such as 0xE9 at
// 0x00E9, where a signed char would extend to 0xFFE9.
std::u16string Wide(const char* s) {
    std::u16string out;
    for (; *s; ++s)
        out.push_back((unsigned char)*s); // paths given to the tool are plain ASCII
    return out;
}

// The result is the program's exit code: 2 when the file cannot be opened, 1 when the dump fails,
// 0 otherwise.
int DumpLoose(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    // The parentheses around the first iterator keep this from parsing as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    printf("%s\n", path);
    return MdlDumpFile(bytes.data(), (uint32_t)bytes.size(), stdout) ? 0 : 1;
}

// With quietWhenMissing an absent stream counts as success; a stream that exists but cannot be
// opened, locked or dumped still gives 1.
int DumpStream(HArchive archive, uint32_t fileId, uint8_t stream, bool quietWhenMissing) {
    if (!FileArchiveExists(archive, fileId, stream)) {
        if (!quietWhenMissing)
            fprintf(stderr, "file %#x has no stream %u\n", fileId, stream);
        return quietWhenMissing ? 0 : 1;
    }
    uint32_t error = 0;
    HFile file = FileOpenInArchive(archive, fileId, stream, FILE_OPEN_READ, &error);
    if (!file) {
        fprintf(stderr, "cannot open file %#x stream %u (error %u)\n", fileId, stream, error);
        return 1;
    }
    // The handle can come back before the file is ready, so poll until it is and only then lock.
    while (!FileIsReady(file))
        ExeSleep(1);
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    printf("file %#x stream %u\n", fileId, stream);
    // A null lock skips both the dump and the unlock, but the handle is still closed.
    const bool ok = data && MdlDumpFile(data, bytes, stdout);
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3 && argc != 4) {
        fprintf(stderr, "usage: ModelDump <file> | ModelDump <archive> <file id> [stream]\n");
        return 2;
    }
    StartupRun(g_startupBase, g_startupBaseCount);
    int result;
    if (argc == 2) {
        result = DumpLoose(argv[1]);
    } else {
        uint32_t error = 0;
        const std::u16string path = Wide(argv[1]);
        HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
        if (!archive) {
            fprintf(stderr, "cannot open archive %s (error %u)\n", argv[1], error);
            StartupShutdown();
            return 2;
        }
        // Base 0 takes the radix from the prefix: 500 and 0x1F4 name the same file.
        const uint32_t fileId = (uint32_t)strtoul(argv[2], nullptr, 0);
        if (argc == 4) {
            result = DumpStream(archive, fileId, (uint8_t)strtoul(argv[3], nullptr, 0), false);
        } else {
            result = 0;
            // Results are 0 or 1, so OR keeps one stream's failure while the remaining streams are
            // still dumped.
            for (uint8_t stream : {MDL_STREAM_PACKED, MDL_STREAM_EXPANDED, MDL_STREAM_COLLISION})
                result |= DumpStream(archive, fileId, stream, true);
        }
        // The archive is closed while the started services are still up.
        HandleClose(archive);
    }
    StartupShutdown();
    return result;
}
