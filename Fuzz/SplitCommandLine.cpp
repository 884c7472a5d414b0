// Fuzz target: a command line from outside through the Windows-rule splitter that
// rebuilds a started program's arguments. The first byte picks the buffer size and
// the argument limit, so running out of room is exercised too. Checks what must
// always hold: every argument lies inside the buffer and is terminated there, and
// joining the arguments again and splitting that gives the same arguments.
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    unsigned bufferBytes = 1u + data[0] * 8u;
    unsigned maxArgs = 1u + data[0] % 32u;
    std::vector<char16_t> line;
    for (size_t i = 1; i + 1 < size; i += 2) {
        char16_t c = (char16_t)(data[i] | data[i + 1] << 8);
        if (c)
            line.push_back(c);
    }
    line.push_back(0);
    bool surrogates = false;
    for (char16_t c : line)
        surrogates |= c >= 0xD800 && c <= 0xDFFF;

    std::vector<char> buffer(bufferBytes);
    std::vector<char*> argv(maxArgs);
    unsigned argc = OsSplitCommandLine(line.data(), buffer.data(), bufferBytes, argv.data(), maxArgs);
    if (argc > maxArgs)
        abort();
    const char* begin = buffer.data();
    const char* end = begin + bufferBytes;
    for (unsigned i = 0; i < argc; ++i) {
        if (argv[i] < begin || argv[i] >= end || !memchr(argv[i], 0, (size_t)(end - argv[i])))
            abort();
    }
    // A lone surrogate has no UTF-8 form, so only whole text is expected back.
    if (argc < 2 || surrogates)
        return 0;
    // The joiner quotes by the same rules: a round trip keeps the arguments after
    // the program name (whose own quoting has no escapes).
    std::vector<const char*> args(argv.begin(), argv.begin() + argc);
    args[0] = "p";
    std::vector<char16_t> joined(4 * (size_t)bufferBytes + 4 * argc + 16);
    OsJoinCommandLine(joined.data(), (unsigned)joined.size(), (int)argc, args.data());
    std::vector<char> again(3 * joined.size() + 16);
    std::vector<char*> againArgv(argc + 1);
    unsigned againCount =
        OsSplitCommandLine(joined.data(), again.data(), (unsigned)again.size(), againArgv.data(), argc + 1);
    if (againCount != argc)
        abort();
    for (unsigned i = 1; i < argc; ++i)
        if (strcmp(argv[i], againArgv[i]) != 0)
            abort();
    return 0;
}
