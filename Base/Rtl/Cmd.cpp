// Cmd: the command-line parser (see Cmd.h).
//
// The parser keeps one record per definition, an index from small ids to records and
// the order in which positional words are handed out (required definitions first).
// A parse walks the text word by word; argument files are read whole, copied and
// closed before their words are parsed, so a nested file never finds its parent
// still open, and the nesting depth is carried in the parse context.
#include "Base/Rtl/Cmd.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr char16_t UNICODE_BOM = 0xFEFF;

// Word delimiters: space, double quote, tab, CR, LF and Ctrl-Z.
const char16_t s_wordDelims[] = u" \"\t\r\n\x1A";
// Within a switch word the switch characters and value marks split names too.
const char16_t s_switchDelims[] = u" \"\t\r\n\x1A-/=:+-";

class CCmdParser final : public CHandleObject {
public:
    ~CCmdParser() override {
        for (unsigned i = 0; i < m_args.Count(); ++i)
            MemFree(m_args[i].owned);
    }

    TFArray<CmdArg> m_args;
    TFArray<uint32_t> m_idIndex;
    TFArray<uint32_t> m_positional;
    unsigned m_required = 0;
};

struct ParseContext {
    CCmdParser* parser;
    CmdPositionalProc positionalProc;
    CmdErrorProc errorProc;
    void* user;
    int pending;         // record waiting for its value in the next word, or -1
    unsigned positional; // positional words taken by definitions
    unsigned depth;      // argument files open around the text being parsed
};

CCmdParser* GetParser(HCmdParser parser) {
    CCmdParser* ptr = (CCmdParser*)HandleGetObject(parser, HANDLE_KEY_CMD);
    ASSERT(ptr);
    return ptr;
}

uint32_t ArgType(const CmdArg& arg) {
    return arg.flags & CMD_TYPE_MASK;
}

bool IsNamed(uint32_t flags) {
    return (flags & CMD_ARG_KIND_MASK) == CMD_ARG_FLAGGED;
}

void Report(ParseContext* ctx, unsigned code, const char16_t* arg, const char16_t* value) {
    if (!ctx->errorProc)
        return;
    TArray<char16_t> message;
    switch (code) {
        case CMD_ERROR_INVALID_ARG:
            StrPrintfAppend(&message, u"Invalid argument: %s", arg);
            break;
        case CMD_ERROR_INVALID_FILE:
            StrPrintfAppend(&message, u"Invalid file: %s", arg);
            break;
        case CMD_ERROR_INVALID_VALUE:
            StrPrintfAppend(&message, u"Argument %s invalid value: %s", arg, value);
            break;
        case CMD_ERROR_TOO_FEW:
            StrPrintfAppend(&message, u"Too few arguments");
            break;
        default:
            StrPrintfAppend(&message, u"Too many arguments: %s", arg);
            break;
    }
    ctx->errorProc(message.Data(), code, arg, value, ctx->user);
}

void SetValue(ParseContext* ctx, unsigned index, const char16_t* text) {
    CmdArg& arg = ctx->parser->m_args[index];
    arg.seen = true;
    const char16_t* end = text;
    switch (ArgType(arg)) {
        case CMD_TYPE_FLAG:
            if (text[0] == '+' && !text[1])
                arg.value = 1;
            else if (text[0] == '-' && !text[1])
                arg.value = 0;
            else if (!text[0])
                arg.value = (arg.flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
            else
                Report(ctx, CMD_ERROR_INVALID_VALUE, arg.name ? arg.name : u"", text);
            return;
        case CMD_TYPE_FLOAT: {
            float f = StrToFloat(text, &end);
            uint32_t bits;
            __builtin_memcpy(&bits, &f, sizeof(bits));
            arg.value = bits;
            break;
        }
        case CMD_TYPE_INT:
            arg.value = (uint32_t)StrToLong(text, &end, 0);
            break;
        case CMD_TYPE_UNSIGNED:
            arg.value = StrToUnsigned(text, &end, 0);
            break;
        case CMD_TYPE_STRING:
            MemFree(arg.owned);
            arg.owned = StrDup(text);
            arg.value = (uintptr_t)arg.owned;
            return;
    }
    if (*end)
        Report(ctx, CMD_ERROR_INVALID_VALUE, arg.name ? arg.name : u"", text);
}

// Compares n characters with or without case, as the record asks.
bool SameChars(const CmdArg& arg, const char16_t* a, const char16_t* b, unsigned n) {
    return (arg.flags & CMD_FLAG_CASE_SENSITIVE) ? StrCmp(a, b, n) == 0 : StrCmpI(a, b, n) == 0;
}

// The named record whose name, from character i on, is the longest prefix of text
// (the later record on a tie); -1 when none. For the first name of a sub-word i is 0.
// After a flag matched within a sub-word (previous), the rest is matched against the
// names that share that flag's first i characters, i starting at its length and going
// down to 0 until some name matches: so -sndasiowinmm finds "sndwinmm" by "snd".
// *consumed receives the characters of text that the match covers.
int MatchName(const CCmdParser* parser, const char16_t* text, int previous, unsigned* consumed) {
    unsigned start = previous >= 0 ? parser->m_args[previous].nameChars : 0;
    for (unsigned i = start + 1; i-- > 0;) {
        int best = -1;
        unsigned bestChars = 0;
        for (unsigned r = 0; r < parser->m_args.Count(); ++r) {
            const CmdArg& arg = parser->m_args[r];
            if (!IsNamed(arg.flags) || !arg.name || arg.nameChars <= i)
                continue;
            if (i && !SameChars(arg, arg.name, parser->m_args[previous].name, i))
                continue;
            unsigned chars = arg.nameChars - i;
            if (!SameChars(arg, arg.name + i, text, chars))
                continue;
            if (chars >= bestChars) {
                best = (int)r;
                bestChars = chars;
            }
        }
        if (best >= 0) {
            *consumed = bestChars;
            return best;
        }
    }
    return -1;
}

// False when the word is to be taken as positional (a name matched nothing).
bool ParseSwitchWord(ParseContext* ctx, const char16_t* word) {
    CCmdParser* parser = ctx->parser;
    const char16_t* cursor = word;
    TArray<char16_t> sub;
    for (;;) {
        ArraySetCount(&sub, 0);
        if (!StrTokenArray(&cursor, &sub, s_switchDelims))
            return true;
        const char16_t* text = sub.Data();
        if (!*text)
            continue;
        int previous = -1;
        int index;
        for (;;) {
            unsigned consumed = 0;
            index = MatchName(parser, text, previous, &consumed);
            if (index < 0) {
                Report(ctx, CMD_ERROR_INVALID_ARG, text, nullptr);
                return false;
            }
            text += consumed;
            if (ArgType(parser->m_args[index]) != CMD_TYPE_FLAG || !*text)
                break;
            SetValue(ctx, (unsigned)index, u"");
            previous = index;
        }
        char16_t next = *cursor;
        if (next == '=' || next == ':') {
            SetValue(ctx, (unsigned)index, cursor + 1);
            return true;
        }
        if (ArgType(parser->m_args[index]) != CMD_TYPE_FLAG) {
            if (*text)
                SetValue(ctx, (unsigned)index, text);
            else
                ctx->pending = index;
        } else if (next == '+' || next == '-') {
            const char16_t mark[2] = {next, 0};
            SetValue(ctx, (unsigned)index, mark);
            ++cursor;
        } else {
            SetValue(ctx, (unsigned)index, u"");
        }
    }
}

bool ParseText(ParseContext* ctx, const char16_t* text);

// A file larger than the bound is refused before any of it is read.
bool TooLarge(const char16_t* path) {
    OsFindData data;
    HOsFind find = OsFindFirstFile(path, &data);
    if (!find)
        return false; // the open reports what is wrong with it
    OsFindClose(find);
    return data.fileSize > CMD_FILE_MAX_BYTES;
}

// Reads an argument file and parses its words; false ends the parse.
bool ParseFile(ParseContext* ctx, const char16_t* name) {
    // A file that names itself, directly or through others, must not recurse without end.
    if (ctx->depth >= CMD_FILE_DEPTH_LIMIT) {
        Report(ctx, CMD_ERROR_INVALID_FILE, name, nullptr);
        return false;
    }
    // The line is outside data: a name in the archive's id form would reach the
    // default archive, which need not exist yet, so only disk files are read.
    // A name whose full form does not map to itself again (a drive-less colon after a
    // leading slash, say) would reach the platform's check of canonical paths, which is
    // a fatal one; such a name cannot name a file, so it is refused here.
    HFile file = nullptr;
    uint32_t error = 0;
    char16_t full[MAX_PATH], again[MAX_PATH];
    if (*name && !ExtractArchiveFileId(name, nullptr) && PathFromString(full, name, MAX_PATH) &&
        PathFromString(again, full, MAX_PATH) && !StrCmpI(full, again) && !TooLarge(full))
        file = FileOpen(full, FILE_OPEN_READ, &error);
    if (!file) {
        Report(ctx, CMD_ERROR_INVALID_FILE, name, nullptr);
        return false;
    }
    TArray<char16_t> copy;
    uint32_t bytes = 0;
    const char16_t* data = FileLockText(file, &bytes);
    // Without the mark the text could not be made (the copy found no memory): the
    // raw bytes came back, and they are refused like any unreadable file.
    const bool valid = data && bytes >= 2 && *data == UNICODE_BOM;
    if (valid) {
        ArrayAppend(&copy, data + 1, bytes / 2 - 1);
        ArrayAdd(&copy, (char16_t)0);
    }
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    if (!valid) {
        Report(ctx, CMD_ERROR_INVALID_FILE, name, nullptr);
        return false;
    }
    ++ctx->depth;
    bool result = ParseText(ctx, copy.Data());
    --ctx->depth;
    return result;
}

bool ParsePositional(ParseContext* ctx, const char16_t* word) {
    CCmdParser* parser = ctx->parser;
    if (ctx->positional < parser->m_positional.Count()) {
        SetValue(ctx, parser->m_positional[ctx->positional++], word);
        return true;
    }
    if (ctx->positionalProc && ctx->positionalProc(word, ctx->user))
        return true;
    Report(ctx, CMD_ERROR_TOO_MANY, word, nullptr);
    return false;
}

bool ParseText(ParseContext* ctx, const char16_t* text) {
    const char16_t* cursor = text;
    TArray<char16_t> word;
    for (;;) {
        ArraySetCount(&word, 0);
        if (!StrTokenArray(&cursor, &word, s_wordDelims))
            return true;
        const char16_t* w = word.Data();
        if (ctx->pending >= 0) {
            unsigned index = (unsigned)ctx->pending;
            ctx->pending = -1;
            SetValue(ctx, index, w);
            continue;
        }
        if (w[0] == '-' || w[0] == '/') {
            if (ParseSwitchWord(ctx, w))
                continue;
        } else if (w[0] == '@') {
            if (!ParseFile(ctx, w + 1))
                return false;
            continue;
        }
        if (!ParsePositional(ctx, w))
            return false;
    }
}

} // namespace

HCmdParser CmdParserCreate(const CmdArgDef* defs, unsigned count) {
    ASSERT(defs || !count);
    if (!defs && count)
        return nullptr;
    uint32_t largestId = 0;
    for (unsigned loop = 0; loop < count; ++loop) {
        const CmdArgDef* def = defs;
        bool flagged = IsNamed(def[loop].flags);
        ASSERTMSG(flagged || !def[loop].name, "flagged || !def[loop].name");
        uint32_t argType = def[loop].flags & CMD_TYPE_MASK;
        switch (argType) {
            case CMD_TYPE_FLAG:
            case CMD_TYPE_FLOAT:
            case CMD_TYPE_INT:
            case CMD_TYPE_STRING:
            case CMD_TYPE_UNSIGNED:
                break;
            default:
                ASSERT_UNREACHABLE("No valid case for switch variable 'argType'");
                return nullptr;
        }
        if (def[loop].id > largestId)
            largestId = def[loop].id;
    }

    CCmdParser* parser = new CCmdParser();
    ArraySetCountExact(&parser->m_args, count);
    for (unsigned i = 0; i < count; ++i) {
        CmdArg& arg = parser->m_args[i];
        arg.flags = defs[i].flags;
        arg.name = IsNamed(defs[i].flags) ? defs[i].name : nullptr;
        arg.id = defs[i].id;
        arg.owned = nullptr;
        arg.nameChars = arg.name ? StrLen(arg.name) : 0;
        arg.seen = false;
        switch (ArgType(arg)) {
            case CMD_TYPE_FLAG:
                arg.value = (arg.flags & CMD_FLAG_DEFAULT_ON) ? 1 : 0;
                break;
            case CMD_TYPE_STRING:
                arg.value = (uintptr_t)u"";
                break;
            default:
                arg.value = 0;
                break;
        }
    }

    uint64_t indexSize = count ? (uint64_t)largestId + 1 : 0;
    if (indexSize > 2 * (uint64_t)count)
        indexSize = 2 * (uint64_t)count;
    ArraySetCountExact(&parser->m_idIndex, (unsigned)indexSize);
    for (unsigned i = 0; i < (unsigned)indexSize; ++i)
        parser->m_idIndex[i] = 0;
    for (unsigned i = 0; i < count; ++i)
        if (defs[i].id < indexSize)
            parser->m_idIndex[defs[i].id] = i;

    unsigned positionals = 0;
    for (unsigned i = 0; i < count; ++i)
        if (!IsNamed(defs[i].flags))
            ++positionals;
    ArraySetCountExact(&parser->m_positional, positionals);
    unsigned next = 0;
    for (unsigned i = 0; i < count; ++i)
        if ((defs[i].flags & CMD_ARG_KIND_MASK) == CMD_ARG_REQUIRED)
            parser->m_positional[next++] = i;
    parser->m_required = next;
    for (unsigned i = 0; i < count; ++i)
        if (!IsNamed(defs[i].flags) && (defs[i].flags & CMD_ARG_KIND_MASK) != CMD_ARG_REQUIRED)
            parser->m_positional[next++] = i;

    return (HCmdParser)HandleCreate(parser, "HCmdParser", HANDLE_KEY_CMD, nullptr, nullptr);
}

bool CmdParserParse(HCmdParser parser, CmdPositionalProc positionalProc, CmdErrorProc errorProc,
                    const char16_t* commandLine, void* user) {
    CCmdParser* ptr = GetParser(parser);
    if (!ptr)
        return false;
    const char16_t* text = commandLine;
    if (!text) {
        text = OsGetCommandLine();
        if (!text)
            text = u"";
        StrToken(&text, nullptr, 0, s_wordDelims); // the program's own name
        while (*text == ' ')
            ++text;
    }
    ParseContext ctx = {ptr, positionalProc, errorProc, user, -1, 0, 0};
    bool result = ParseText(&ctx, text);
    if (result && ctx.positional < ptr->m_required) {
        Report(&ctx, CMD_ERROR_TOO_FEW, nullptr, nullptr);
        result = false;
    }
    return result;
}

const CmdArg* CmdParserFindArg(HCmdParser parser, uint32_t id) {
    CCmdParser* ptr = GetParser(parser);
    if (!ptr)
        return nullptr;
    const CmdArg* arg = nullptr;
    if (id < ptr->m_idIndex.Count()) {
        arg = &ptr->m_args[ptr->m_idIndex[id]];
        if (arg->id != id)
            arg = nullptr;
    } else {
        for (unsigned i = 0; i < ptr->m_args.Count() && !arg; ++i)
            if (ptr->m_args[i].id == id)
                arg = &ptr->m_args[i];
    }
    ASSERT(arg);
    return arg;
}

uintptr_t CmdParserGetValue(HCmdParser parser, uint32_t id) {
    const CmdArg* arg = CmdParserFindArg(parser, id);
    return arg ? arg->value : 0;
}
