// TextContext: the text module's per-context state in property slot 6.
//
// Each property context has its own text context, so independent game states never
// share scratch buffers, string caches, decodes or settings. The scratch pool hands
// out word buffers that stay valid until the next TextRecycleBuffers; buffers are
// reused from frame to frame and at most TEXT_BUFFER_FREE_KEEP idle ones are kept.
// Destroying a context frees every buffer it ever handed out, every decode request
// (none calls anything any more) and the whole string cache, closing the files it
// was reading.
#include "Engine/Text/TextLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstdarg>

const char16_t g_textCodedIdZero[2] = {WORD_VALUE_BASE, TERM_FINAL};

namespace {
// The default property context's text context, made at start-up.
TextContext* s_defaultContext;

void* CreateProc() {
    return TextContextCreate();
}
void DestroyProc(void* state) {
    TextContextDestroy((TextContext*)state);
}

void DeleteAll(TList<TextBuffer>* list) {
    while (TextBuffer* buffer = list->Head()) {
        list->Unlink(buffer);
        delete buffer;
    }
}

void DeleteRequests(TList<TextDecodeRequest>* list) {
    while (TextDecodeRequest* request = list->Head()) {
        list->Unlink(request);
        delete request;
    }
}
} // namespace

TextContext::TextContext()
    : m_usedList(LIST_OFFSET(TextBuffer, m_link)), m_freeList(LIST_OFFSET(TextBuffer, m_link)),
      m_activeList(LIST_OFFSET(TextDecodeRequest, m_listLink)),
      m_requestFreeList(LIST_OFFSET(TextDecodeRequest, m_listLink)),
      m_requestHash(HASH_OFFSET(TextDecodeRequest, m_hashLink)) {}

TextContext::~TextContext() {
    // The cache's waiter arrays still point at requests; it only frees them, after.
    HashDestroy(&m_requestHash);
    DeleteRequests(&m_activeList);
    DeleteRequests(&m_requestFreeList);
    DeleteAll(&m_usedList);
    DeleteAll(&m_freeList);
}

TextContext* TextContextCreate() {
    return new TextContext();
}

void TextContextDestroy(TextContext* context) {
    delete context;
}

TextContext* TextGetContext() {
    TextContext* context = (TextContext*)PropContextGetSlot(PROP_SLOT_TEXT);
    ASSERTMSG(context, "context");
    return context;
}

void TextStartup() {
    PropSetCreateProc(PROP_SLOT_TEXT, CreateProc);
    PropSetDestroyProc(PROP_SLOT_TEXT, DestroyProc);
    // The default context is the one in effect during start-up.
    if (PropIsDefault() && !PropContextGetSlot(PROP_SLOT_TEXT)) {
        s_defaultContext = TextContextCreate();
        PropContextSetSlot(PROP_SLOT_TEXT, s_defaultContext);
    }
}

void TextShutdown() {
    if (!s_defaultContext)
        return;
    PropContext* current = PropContextGet();
    PropContextSet(nullptr);
    if (PropContextGetSlot(PROP_SLOT_TEXT) == s_defaultContext)
        PropContextSetSlot(PROP_SLOT_TEXT, nullptr);
    PropContextSet(current);
    TextContextDestroy(s_defaultContext);
    s_defaultContext = nullptr;
}

// ---- scratch pool ------------------------------------------------------------------------
TArray<char16_t>* TextBufferGet() {
    TextContext* context = TextGetContext();
    if (!context)
        return nullptr;
    TextBuffer* buffer = context->m_freeList.Head();
    if (buffer) {
        ASSERTMSG(context->m_freeCount, "m_freeCount");
        --context->m_freeCount;
    } else {
        buffer = new TextBuffer();
    }
    context->m_usedList.LinkBefore(buffer);
    ++context->m_usedCount;
    return &buffer->m_words;
}

void TextRecycleBuffers() {
    TextContext* context = TextGetContext();
    if (!context)
        return;
    while (TextBuffer* buffer = context->m_usedList.Head())
        context->m_freeList.LinkBefore(buffer);
    context->m_freeCount += context->m_usedCount;
    context->m_usedCount = 0;
    while (context->m_freeCount > TEXT_BUFFER_FREE_KEEP) {
        TextBuffer* buffer = context->m_freeList.Head();
        if (!buffer)
            break;
        context->m_freeList.Unlink(buffer);
        delete buffer;
        --context->m_freeCount;
    }
}

void TextSetLanguage(unsigned language) {
    TextContext* context = TextGetContext();
    ASSERTMSG(language < TEXT_LANGUAGES, "language < LANGUAGES");
    if (context && language < TEXT_LANGUAGES)
        context->m_language = language;
}

unsigned TextGetLanguage() {
    TextContext* context = TextGetContext();
    return context ? context->m_language : 0;
}

void TextSetPlayerSex(unsigned playerSex) {
    TextContext* context = TextGetContext();
    ASSERTMSG(playerSex <= 1, "playerSex <= 1");
    if (context)
        context->m_playerSex = playerSex ? 1 : 0;
}

void TextSetDownloadProc(TextDownloadProc downloadFunc, uint32_t stringsPerFile) {
    TextContext* context = TextGetContext();
    if (!context)
        return;
    context->m_cache.m_downloadFunc = downloadFunc;
    context->m_cache.m_stringsPerFile = stringsPerFile;
}

void TextSetLanguageFiles(unsigned language, unsigned fileCount, const char16_t* const* filePaths) {
    if (TextContext* context = TextGetContext())
        TextCacheSetFiles(context, language, fileCount, filePaths);
}

void TextUpdate(uint32_t elapsedMs) {
    if (TextContext* context = TextGetContext())
        TextCacheUpdate(context, elapsedMs);
}

void TextSetSecureStrings(unsigned count, const uint32_t* bits) {
    TextContext* context = TextGetContext();
    if (!context)
        return;
    ASSERTMSG(!context->strCount || (context->strCount == count), "!context->strCount || (context->strCount == count)");
    context->strCount = count;
    context->secureBits = bits;
}

// ---- log -----------------------------------------------------------------------------------
void TextLogError(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(LOG_ERROR, format, args);
    va_end(args);
}

void TextLogWords(const char16_t* data, const char16_t* term) {
    constexpr unsigned kGroups = 8;
    char16_t line[kGroups * 5 + 1];
    unsigned groups = 0;
    for (const char16_t* p = data; p < term; ++p) {
        StrPrintf(line + groups * 5, 6, u"%04x ", (unsigned)*p);
        if (++groups == kGroups) {
            TextLogError(u"%s", line);
            groups = 0;
        }
    }
    if (groups)
        TextLogError(u"%s", line);
}
