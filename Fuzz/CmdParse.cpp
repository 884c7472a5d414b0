// Fuzz target for the command-line parser: the tokenizer, switch matching (longest
// names, flags run together, values after = or : or run on), positional words and
// argument files. No input may crash the parser, leak, or leave a value that is not
// a valid one of its type.
//
// Input: the command line (UTF-8), then optionally a NUL byte and the contents of an
// argument file, written to disk as they stand (so a leading FF FE makes it UTF-16).
// In the line, and in a narrow file, "@@" names that file, so files that name
// themselves reach the nesting limit.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Startup.h"
#include "Base/Rtl/Str.h"
#include "Fuzz/FuzzScratch.h"

#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

FuzzScratch s_scratch;
unsigned s_files;

const CmdArgDef s_defs[] = {
    {CMD_TYPE_UNSIGNED, u"port", 1},
    {CMD_TYPE_STRING, u"portal", 2},
    {CMD_TYPE_STRING, u"portaldll", 3},
    {CMD_TYPE_FLAG, u"log", 4},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"lodfull", 5},
    {CMD_TYPE_FLAG, u"sndasio", 6},
    {CMD_TYPE_FLAG, u"sndwinmm", 7},
    {CMD_TYPE_FLAG, u"sndfastbuf", 8},
    {CMD_TYPE_INT, u"delta", 9},
    {CMD_TYPE_FLOAT, u"scale", 10},
    {CMD_TYPE_FLAG | CMD_FLAG_CASE_SENSITIVE, u"X", 11},
    {CMD_TYPE_STRING, u"email", 12},
    {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 13},
    {CMD_ARG_OPTIONAL | CMD_TYPE_UNSIGNED, nullptr, 14},
    {CMD_TYPE_FLAG, u"s", 15},
    {CMD_TYPE_UNSIGNED, u"fps", 40000},
};

bool AcceptSome(const char16_t* word, void* user) {
    StrLen(word);
    return ++*(unsigned*)user < 3;
}

void CheckError(const char16_t* message, unsigned code, const char16_t* arg, const char16_t* value, void*) {
    if (!message || code > CMD_ERROR_TOO_MANY || (code != CMD_ERROR_TOO_FEW && !arg))
        __builtin_trap();
    StrLen(message);
    if (value)
        StrLen(value);
}

std::string Replace(std::string text, const std::string& path) {
    for (size_t at = text.find("@@"); at != std::string::npos; at = text.find("@@", at + path.size() + 1))
        text.replace(at, 2, "@" + path);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    ExeIoInitialize();
    s_scratch.Make("CmdParse");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (s_scratch.folder.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (s_scratch.folder.empty() || size > 16384)
        return 0;
    std::string input((const char*)data, size);
    size_t split = input.find('\0');
    bool withFile = split != std::string::npos;
    std::string lineText = input.substr(0, withFile ? split : size);
    std::string fileBytes = withFile ? input.substr(split + 1) : std::string();

    // Every input gets a fresh file name, so no cached contents of an earlier one are read.
    std::string posix = s_scratch.folder + "/args" + std::to_string(++s_files) + ".txt";
    char16_t widePath[MAX_PATH];
    if (!OsPathFromPosix(posix.c_str(), widePath, MAX_PATH))
        return 0;
    char narrowPath[MAX_PATH * 3];
    StrToUtf8(narrowPath, widePath, sizeof(narrowPath));
    if (withFile) {
        if (fileBytes.size() < 2 || (uint8_t)fileBytes[0] != 0xFF || (uint8_t)fileBytes[1] != 0xFE)
            fileBytes = Replace(fileBytes, narrowPath);
        if (!FuzzScratchWrite(posix, fileBytes.data(), fileBytes.size()))
            return 0;
    }
    lineText = Replace(lineText, narrowPath);
    TArray<char16_t> line;
    ArraySetCount(&line, (unsigned)lineText.size() + 1);
    StrFromUtf8(line.Data(), lineText.c_str(), line.Count());

    HCmdParser parser = CmdParserCreate(s_defs, sizeof(s_defs) / sizeof(s_defs[0]));
    unsigned accepted = 0;
    CmdParserParse(parser, (size && (data[0] & 1)) ? AcceptSome : nullptr, CheckError, line.Data(), &accepted);
    for (const CmdArgDef& def : s_defs) {
        const CmdArg* arg = CmdParserFindArg(parser, def.id);
        switch (def.flags & CMD_TYPE_MASK) {
            case CMD_TYPE_FLAG:
                if (arg->value > 1)
                    __builtin_trap();
                break;
            case CMD_TYPE_STRING:
                StrLen(CmdValueToString(arg->value));
                break;
            default:
                if (arg->value > 0xFFFFFFFFu)
                    __builtin_trap();
                break;
        }
    }
    HandleClose(parser);

    if (withFile) {
        for (int i = 0; i < 10000 && ExeFileIsPathOpen(widePath); ++i)
            ExeSleep(1);
        unlink(posix.c_str());
    }
    return 0;
}
