// Param: the program's command-line options.
//
// One table of 36 options handed to the command-line parser, and three stores by
// param id that the rest of the program reads: flags 0 to 36, strings 37 to 48 (260
// characters each, terminator included) and unsigned values 49 to 54. Ids without an
// option stay 0 or empty unless code sets them. Guarantees:
// - the command line is parsed once; later calls return at once, so values that code
//   set in between are kept;
// - command-line errors are never reported: every option keeps what the parser found
//   for it, and an unknown switch ends the parse with the options before it kept;
// - ParamGetString never returns null for a string id; longer strings are cut to 259
//   characters.
// ParamParse runs on the main thread during start-up before any other thread reads
// params; afterwards the stores are read from any thread without a lock.
#pragma once

#include <cstdint>

constexpr unsigned PARAM_FLAG_FIRST = 0;
constexpr unsigned PARAM_FLAGS = 37;
constexpr unsigned PARAM_STRING_FIRST = 37;
constexpr unsigned PARAM_STRINGS = 12;
constexpr unsigned PARAM_VALUE_FIRST = 49;
constexpr unsigned PARAM_VALUES = 6;
constexpr unsigned PARAM_STRING_CHARS = 260;

// The ids of the options (and of the dormant ids that code reads).
enum : unsigned {
    PARAM_FLAG_BMP = 1,
    PARAM_FLAG_DIAG = 3,
    PARAM_FLAG_DSOUND = 4,
    PARAM_FLAG_IMAGE = 5,
    PARAM_FLAG_NOFQDN = 7,
    PARAM_FLAG_FQDN = 8,
    PARAM_FLAG_LODFULL = 11,
    PARAM_FLAG_LOG = 12,
    PARAM_FLAG_MUTE = 15,
    PARAM_FLAG_NOSHADERS = 18,
    PARAM_FLAG_NOSOUND = 19,
    PARAM_FLAG_NOUI = 20,
    PARAM_FLAG_OLDFOV = 21,
    PARAM_FLAG_PERF = 22,
    PARAM_FLAG_MCE = 24,
    PARAM_FLAG_REPAIR = 25,
    PARAM_FLAG_RESETMAP = 26,
    PARAM_FLAG_SNDASIO = 27,
    PARAM_FLAG_SNDFASTBUF = 28,
    PARAM_FLAG_SNDWINMM = 29,
    PARAM_FLAG_UNINSTALL = 32,
    PARAM_FLAG_UPDATE = 33,
    PARAM_FLAG_WINDOWED = 34,
    PARAM_FLAG_PREFRESETLOCAL = 35,
    PARAM_FLAG_EXIT = 36,
    PARAM_STRING_AUTHSRV = 38,
    PARAM_STRING_CHARACTER = 39,
    PARAM_STRING_EMAIL = 40,
    PARAM_STRING_MAP = 41,
    PARAM_STRING_PASSWORD = 43,
    PARAM_STRING_PORTALDLL = 46,
    PARAM_STRING_PORTAL = 47,
    PARAM_VALUE_PORT = 49,
    PARAM_VALUE_FPS = 51,
    PARAM_VALUE_STRESS = 53,
    PARAM_VALUE_SAI = 54,
};

// Parses the process's command line (its first word, the program, skipped) once.
void ParamParse();
// ParamParse over a given line (no program word); the same once-only rule.
void ParamParseCommandLine(const char16_t* commandLine);

uint32_t ParamGetFlag(unsigned id);          // 0 for a bad id, after an assertion
const char16_t* ParamGetString(unsigned id); // null for a bad id, after an assertion
uint32_t ParamGetValue(unsigned id);         // 0 for a bad id, after an assertion
// 1 after storing; 0 for a bad id, after an assertion.
int ParamSetFlag(unsigned id, uint32_t value);
int ParamSetString(unsigned id, const char16_t* text);

// ---- tests ---------------------------------------------------------------------------
// Empties the stores and allows one more parse.
void ParamResetForTests();
