// Cmd: the command-line parser.
//
// The caller describes its arguments in a table of CmdArgDef rows (named switches of
// five value types, and positional arguments), creates a parser from it, parses a
// command line and reads each argument's value by its id. Syntax:
// - a switch is written -name or /name; names ignore ASCII case unless the row says
//   CMD_FLAG_CASE_SENSITIVE; the longest matching name wins (later row on a tie);
// - a value follows "=" or ":" (-port=1234, -port:1234), runs on after the name
//   (-port1234) or is the next word (-port 1234); a switch still waiting for its
//   value when the line ends keeps its default;
// - a flag given bare takes the opposite of its default, "+" sets it and "-" clears
//   it; several flag names may run together (-sndasiowinmm);
// - double quotes group a word; any other word is positional;
// - @name reads more words from the text file name (UTF-16 with a byte-order mark, or
//   narrow text), nested at most CMD_FILE_DEPTH_LIMIT files deep, so a file that
//   names itself or a cycle of files is refused instead of recursing without end.
//   The file's bytes are outside data: one larger than CMD_FILE_MAX_BYTES is refused
//   before it is read, and one that cannot be read as text (unreadable, or its
//   UTF-16 copy could not be made) is refused too, with CMD_ERROR_INVALID_FILE.
// Problems go to an optional error procedure with a code (CMD_ERROR_*); without one
// they are silent. A value that does not parse never stops the parse; an unknown
// switch is taken as a positional word, so in a table without positional rows it
// ends the parse, values set before it staying.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_TYPE(HCmdParser); // type name "HCmdParser", access key 'cmd'

// Bits 0-7 of CmdArgDef::flags: what the row describes.
enum : uint32_t {
    CMD_ARG_FLAGGED = 0,  // a named switch
    CMD_ARG_OPTIONAL = 1, // an optional positional argument (no name)
    CMD_ARG_REQUIRED = 2, // a required positional argument (no name)
    CMD_ARG_KIND_MASK = 0xFF,
    CMD_TYPE_MASK = 0xFF00,        // bits 8-15: the value type
    CMD_TYPE_FLAG = 0x000,         // 0 or 1
    CMD_TYPE_FLOAT = 0x100,        // float bits in the low 32 bits of the value
    CMD_TYPE_INT = 0x200,          // 32-bit signed
    CMD_TYPE_STRING = 0x300,       // a const char16_t* owned by the parser
    CMD_TYPE_UNSIGNED = 0x400,     // 32-bit unsigned
    CMD_FLAG_DEFAULT_ON = 0x20000, // a flag that is 1 until given
    CMD_FLAG_CASE_SENSITIVE = 0x1000000,
};

// Error codes of the error procedure.
enum : unsigned {
    CMD_ERROR_INVALID_ARG = 0,   // "Invalid argument: %s": no switch has that name
    CMD_ERROR_INVALID_FILE = 1,  // "Invalid file: %s": an @file cannot be read, is too large, or nests too deep
    CMD_ERROR_INVALID_VALUE = 2, // "Argument %s invalid value: %s"
    CMD_ERROR_TOO_FEW = 3,       // "Too few arguments"
    CMD_ERROR_TOO_MANY = 4,      // "Too many arguments: %s"
};

// Argument files nest at most this deep (the command line itself is level 0).
constexpr unsigned CMD_FILE_DEPTH_LIMIT = 8;
// The largest argument file read (1 MiB): far more than any command line needs, and
// small enough that a huge or wrong file costs no memory worth mentioning.
constexpr uint64_t CMD_FILE_MAX_BYTES = 1u << 20;

struct CmdArgDef {
    uint32_t flags;
    const char16_t* name; // null for a positional argument
    uint32_t id;          // the caller's number for the argument
};

// The parser's record of one argument (one per definition, in table order).
struct CmdArg {
    uint32_t flags;
    const char16_t* name;
    uint32_t id;
    uintptr_t value; // 0/1, float bits, int, unsigned, or a const char16_t*
    char16_t* owned; // the heap copy a string value points to, or null
    unsigned nameChars;
    bool seen; // a value was set
};

// Accepts a positional word that no definition takes; false refuses it (code 4).
typedef bool (*CmdPositionalProc)(const char16_t* word, void* user);
// message is freshly formatted and freed after the call; arg names the word, file or
// argument concerned (null for code 3); value is the value text of code 2, else null.
typedef void (*CmdErrorProc)(const char16_t* message, unsigned code, const char16_t* arg, const char16_t* value,
                             void* user);

// Copies the definitions (the names are kept by pointer and must outlive the parser).
HCmdParser CmdParserCreate(const CmdArgDef* defs, unsigned count);
// Parses commandLine, or the process's own without its first word (the program) when
// null. True when the parse succeeded and every required positional argument came.
bool CmdParserParse(HCmdParser parser, CmdPositionalProc positionalProc, CmdErrorProc errorProc,
                    const char16_t* commandLine, void* user);
// The value word of the argument with that id (CmdParserFindArg).
uintptr_t CmdParserGetValue(HCmdParser parser, uint32_t id);
// The record of the argument with that id; an unknown id is the assertion "arg".
const CmdArg* CmdParserFindArg(HCmdParser parser, uint32_t id);
// Typed reads of a value word.
inline float CmdValueToFloat(uintptr_t value) {
    uint32_t bits = (uint32_t)value;
    float f;
    __builtin_memcpy(&f, &bits, sizeof(f));
    return f;
}
inline const char16_t* CmdValueToString(uintptr_t value) {
    return (const char16_t*)value;
}
