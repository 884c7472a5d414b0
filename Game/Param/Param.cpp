// Param: the option table and the three stores by param id (see Param.h).
#include "Game/Param/Param.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <atomic>

namespace {

// Command-line parsing fills three fixed arrays, and the getters and setters then read and write
// those same arrays. An id becomes a slot by subtracting the first id of its range, and every
// access checks the result against the array size. The parse writes a slot for each row of the
// option table, whether or not the line named that option, so a value set for such an id before
// the first parse is overwritten, while one set afterwards stays. The parsed flag decides which
// call does the work and the arrays themselves are plain memory, so the parse has to finish before
// other threads read.
uint32_t s_flags[PARAM_FLAGS];
char16_t s_strings[PARAM_STRINGS][PARAM_STRING_CHARS];
uint32_t s_values[PARAM_VALUES];
std::atomic<bool> s_parsed;

// Counts elements only for a real array; given a pointer it would divide the pointer's size
// instead.
#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

// The options, in the order the parser is given them.
const CmdArgDef s_options[] = {
    {CMD_TYPE_STRING, u"authsrv", PARAM_STRING_AUTHSRV},
    {CMD_TYPE_FLAG, u"bmp", PARAM_FLAG_BMP},
    {CMD_TYPE_STRING, u"character", PARAM_STRING_CHARACTER},
    {CMD_TYPE_FLAG, u"diag", PARAM_FLAG_DIAG},
    {CMD_TYPE_FLAG, u"dsound", PARAM_FLAG_DSOUND},
    {CMD_TYPE_STRING, u"email", PARAM_STRING_EMAIL},
    {CMD_TYPE_FLAG, u"exit", PARAM_FLAG_EXIT},
    {CMD_TYPE_UNSIGNED, u"fps", PARAM_VALUE_FPS},
    {CMD_TYPE_FLAG, u"fqdn", PARAM_FLAG_FQDN},
    {CMD_TYPE_FLAG, u"lodfull", PARAM_FLAG_LODFULL},
    {CMD_TYPE_FLAG, u"image", PARAM_FLAG_IMAGE},
    {CMD_TYPE_FLAG, u"log", PARAM_FLAG_LOG},
    {CMD_TYPE_STRING, u"map", PARAM_STRING_MAP},
    {CMD_TYPE_FLAG, u"mce", PARAM_FLAG_MCE},
    {CMD_TYPE_FLAG, u"mute", PARAM_FLAG_MUTE},
    {CMD_TYPE_FLAG, u"nofqdn", PARAM_FLAG_NOFQDN},
    {CMD_TYPE_FLAG, u"noshaders", PARAM_FLAG_NOSHADERS},
    {CMD_TYPE_FLAG, u"nosound", PARAM_FLAG_NOSOUND},
    {CMD_TYPE_FLAG, u"noui", PARAM_FLAG_NOUI},
    {CMD_TYPE_FLAG, u"oldfov", PARAM_FLAG_OLDFOV},
    {CMD_TYPE_STRING, u"password", PARAM_STRING_PASSWORD},
    {CMD_TYPE_FLAG, u"perf", PARAM_FLAG_PERF},
    {CMD_TYPE_UNSIGNED, u"port", PARAM_VALUE_PORT},
    {CMD_TYPE_STRING, u"portal", PARAM_STRING_PORTAL},
    {CMD_TYPE_STRING, u"portaldll", PARAM_STRING_PORTALDLL},
    {CMD_TYPE_FLAG, u"prefresetlocal", PARAM_FLAG_PREFRESETLOCAL},
    {CMD_TYPE_FLAG, u"repair", PARAM_FLAG_REPAIR},
    {CMD_TYPE_FLAG, u"resetmap", PARAM_FLAG_RESETMAP},
    {CMD_TYPE_FLAG, u"sndasio", PARAM_FLAG_SNDASIO},
    {CMD_TYPE_FLAG, u"sndfastbuf", PARAM_FLAG_SNDFASTBUF},
    {CMD_TYPE_FLAG, u"sndwinmm", PARAM_FLAG_SNDWINMM},
    {CMD_TYPE_UNSIGNED, u"sai", PARAM_VALUE_SAI},
    {CMD_TYPE_UNSIGNED, u"stress", PARAM_VALUE_STRESS},
    {CMD_TYPE_FLAG, u"uninstall", PARAM_FLAG_UNINSTALL},
    {CMD_TYPE_FLAG, u"update", PARAM_FLAG_UPDATE},
    {CMD_TYPE_FLAG, u"windowed", PARAM_FLAG_WINDOWED},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(arrsize(s_options) == 36, "the option table");

} // namespace

void ParamParseCommandLine(const char16_t* commandLine) {
    // The exchange tests and sets the flag in one step, so of two callers just one goes on. The
    // other returns at once, possibly before the stores are filled. A failed parser creation below
    // is not retried either, as the flag is already set.
    if (s_parsed.exchange(true))
        return;
    HCmdParser parser = CmdParserCreate(s_options, arrsize(s_options));
    ASSERT(parser);
    if (!parser)
        return;
    // Errors of the line are not reported and the result is not looked at: every
    // option keeps what the parser found for it.
    CmdParserParse(parser, nullptr, nullptr, commandLine, nullptr);
    // Walks the table rather than the line, and each row's type picks the store its value goes to.
    for (const CmdArgDef* ptr = s_options; ptr != s_options + arrsize(s_options); ++ptr) {
        uintptr_t value = CmdParserGetValue(parser, ptr->id);
        switch (ptr->flags & CMD_TYPE_MASK) {
            case CMD_TYPE_FLAG:
                // The assertion reports a table row whose id lies outside its store; the test
                // after it still keeps the write inside the array when execution continues.
                ASSERT(ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags));
                if (ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags))
                    s_flags[ptr->id - PARAM_FLAG_FIRST] = (uint32_t)value;
                break;
            case CMD_TYPE_STRING:
                // Example: u"map" has id 41, so its text goes to s_strings[41 - 37], slot 4. The
                // text is copied, so the store does not depend on the parser once it is closed.
                ASSERT(ptr->id - PARAM_STRING_FIRST < arrsize(s_strings));
                if (ptr->id - PARAM_STRING_FIRST < arrsize(s_strings))
                    StrCopy(s_strings[ptr->id - PARAM_STRING_FIRST], CmdValueToString(value), PARAM_STRING_CHARS);
                break;
            case CMD_TYPE_UNSIGNED:
                // Example: u"fps" has id 51 and lands in s_values[51 - 49], slot 2.
                ASSERT(ptr->id - PARAM_VALUE_FIRST < arrsize(s_values));
                if (ptr->id - PARAM_VALUE_FIRST < arrsize(s_values))
                    s_values[ptr->id - PARAM_VALUE_FIRST] = (uint32_t)value;
                break;
            default:
                ASSERT_UNREACHABLE("No valid case for switch variable 'ptr->flags & CMD_TYPE_MASK'");
                break;
        }
    }
    // Closed only after the loop, which still asks the parser for values.
    HandleClose(parser);
}

// Shares the once-only flag with the call it makes, so whichever of the two entry points runs
// first wins.
void ParamParse() {
    ParamParseCommandLine(nullptr);
}

uint32_t ParamGetFlag(unsigned flag) {
    ASSERT(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])));
    if (flag - PARAM_FLAG_FIRST >= arrsize(s_flags))
        return 0;
    return s_flags[flag - PARAM_FLAG_FIRST];
}

// Returns the stored buffer itself, so a later ParamSetString for the same id changes the text
// behind a pointer obtained earlier.
const char16_t* ParamGetString(unsigned string) {
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    // One unsigned comparison covers both ends of the range: id 36 gives 36 - 37, which wraps to
    // 4294967295 and is refused just like id 49, which gives 12.
    if (string - PARAM_STRING_FIRST >= arrsize(s_strings))
        return nullptr;
    return s_strings[string - PARAM_STRING_FIRST];
}

uint32_t ParamGetValue(unsigned value) {
    ASSERT(value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0])));
    if (value - PARAM_VALUE_FIRST >= arrsize(s_values))
        return 0;
    return s_values[value - PARAM_VALUE_FIRST];
}

int ParamSetFlag(unsigned flag, uint32_t value) {
    ASSERT(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])));
    if (flag - PARAM_FLAG_FIRST >= arrsize(s_flags))
        return 0;
    // The value is stored as given, not reduced to 0 or 1.
    s_flags[flag - PARAM_FLAG_FIRST] = value;
    return 1;
}

int ParamSetString(unsigned string, const char16_t* text) {
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    if (string - PARAM_STRING_FIRST >= arrsize(s_strings))
        return 0;
    // Null text empties the string.
    StrCopy(s_strings[string - PARAM_STRING_FIRST], text ? text : u"", PARAM_STRING_CHARS);
    return 1;
}

void ParamResetForTests() {
    MemZero(s_flags, sizeof(s_flags));
    MemZero(s_strings, sizeof(s_strings));
    MemZero(s_values, sizeof(s_values));
    // Without this the next parse would return at once and leave the stores empty.
    s_parsed = false;
}
