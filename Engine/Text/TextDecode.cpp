// TextDecode: asynchronous decoding of coded strings into the current language.
//
// A decode request waits in the string cache for the leaf strings of its coded
// string, substitutes each as it arrives (which may make outer segments leaves, asked
// for in turn), and when nothing is awaited applies the grammar fix-ups and hands the
// text to its result procedure. Requests work in two alternating word buffers and are
// pooled: a finished or cancelled request is reused by a later decode, never freed
// before its context.
//
// Guarantees: a request keeps the language and player sex it started with; a
// cancelled request calls nothing; a request whose result procedure is running is
// never handed to another decode, even when that procedure cancels its own pair and
// starts a new decode; text from a string record is outside data, and characters
// that would read as structure words of a coded string are replaced before the
// substitution, so a damaged record ends as an empty text with an "Invalid string:"
// log entry, never as a broken coded string; every final text with control
// characters (line feed aside) is delivered empty after that entry.
#include "Engine/Text/TextLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

namespace {

uint32_t RequestHash(TextResultProc resultFunc, uintptr_t param) {
    return HashKey8((uint64_t)((uintptr_t)resultFunc ^ param));
}

struct RequestKey {
    TextResultProc resultFunc;
    uintptr_t param;
};
bool SamePair(const TextDecodeRequest* request, const RequestKey& key) {
    return request->m_resultFunc == key.resultFunc && request->m_param == key.param;
}

bool BufferValid(TArray<char16_t>* buffer) {
    return CParser::Validate(buffer->Data(), WordsTerm(buffer), true) == WordsTerm(buffer);
}

// Characters below STRING_CHAR_FIRST end or join items of a coded string; inside a
// substituted text they would break it.
constexpr char16_t TEXT_REPLACEMENT_CHAR = 0xFFFD;
bool ReplaceStructureChars(char16_t* text) {
    bool found = false;
    for (; *text; ++text) {
        if (*text < STRING_CHAR_FIRST) {
            *text = TEXT_REPLACEMENT_CHAR;
            found = true;
        }
    }
    return found;
}

bool IsControlChar(char16_t ch) {
    return ch < 32 && ch != u'\n';
}

void TextDecodeFinish(TextContext* context, TextDecodeRequest* request);

void TextDecodeStart(TextContext* context, TextDecodeRequest* request, const char16_t* codedString, uint32_t language,
                     unsigned playerSex) {
    ASSERTMSG(!request->m_pendingCount, "!m_pendingCount");
    request->m_bufferIndex = 0;
    request->m_invalid = false;
    TArray<char16_t>* source = &request->m_buffer[0];
    ArrayAssign(source, codedString, TextCodedLen(codedString) + 1);
    request->m_buffer[1].m_count = 0;
    request->m_language = language;
    request->m_playerSex = playerSex;
    ASSERTMSG(BufferValid(source),
              "CParser::Validate(m_buffer[0].Ptr(), m_buffer[0].Term(), true ) == m_buffer[0].Term()");
    request->m_pendingCount = 1;

    TArray<uint32_t>* ids = &context->decodeIdArray;
    ASSERTMSG(!ids->Count(), "!context->decodeIdArray.Count()");
    ids->m_count = 0;
    CParser::CollectLeafIds(source->Data(), WordsTerm(source), ids);
    ASSERTMSG(ids->Count(), "context->decodeIdArray.Count()");
    for (uint32_t id : *ids) {
        ++request->m_pendingCount;
        TextCacheRequest(context, language, id, request);
    }
    ids->m_count = 0;

    // Strings already cached are served now; new files get their first poll.
    TextCacheUpdate(context, 0);
    TextDecodeFinish(context, request);
}

void TextDecodeFinish(TextContext* context, TextDecodeRequest* request) {
    ASSERTMSG(request->m_pendingCount, "m_pendingCount");
    if (!request->m_pendingCount || --request->m_pendingCount)
        return;
    TArray<char16_t>* source = &request->m_buffer[request->m_bufferIndex];
    request->m_bufferIndex ^= 1;
    TArray<char16_t>* dest = &request->m_buffer[request->m_bufferIndex];
    dest->m_count = 0;
    TextFixupApply(dest, source->Data(), request->m_language, request->m_playerSex);
    ASSERTMSG(dest->Count(), "dest->Count()");
    ASSERTMSG(dest->Count() && !*WordsTop(dest), "!*dest->Top()");
    if (!dest->Count() || *WordsTop(dest))
        WordsAdd(dest, 0);

    const char16_t* text = dest->Data();
    bool invalid = request->m_invalid;
    for (const char16_t* p = text; *p && !invalid; ++p)
        invalid = IsControlChar(*p);
    if (invalid) {
        TextLogError(u"Invalid string:");
        TextLogWords(text, text + dest->Count() - 1);
        dest->m_count = 1;
        dest->Data()[0] = 0;
    }

    if (request->m_resultFunc) {
        request->m_calling = true;
        request->m_resultFunc(request->m_param, dest->Data());
        request->m_calling = false;
    }
    if (request->m_hashLink.m_linkToFull.IsLinked())
        context->m_requestHash.Remove(request);
    request->m_invalid = false;
    context->m_requestFreeList.LinkBefore(request);
}

} // namespace

void TextDecodeOnString(TextContext* context, TextDecodeRequest* request, uint32_t index, const uint8_t* record) {
    TArray<char16_t>* source = &request->m_buffer[request->m_bufferIndex];
    request->m_bufferIndex ^= 1;
    TArray<char16_t>* dest = &request->m_buffer[request->m_bufferIndex];
    dest->m_count = 0;
    ASSERTMSG(BufferValid(source),
              "CParser::Validate(sourceBuffer.Ptr(), sourceBuffer.Term(), true ) == sourceBuffer.Term()");

    uint64_t key = 0;
    CParser::FindKey(source->Data(), WordsTerm(source), index, &key);
    char16_t* text = (char16_t*)TextDecodeRecord(context, record, key);
    if (ReplaceStructureChars(text))
        request->m_invalid = true;

    TArray<uint32_t>* ids = &context->decodeIdArray;
    ASSERTMSG(!ids->Count(), "!context->decodeIdArray.Count()");
    ids->m_count = 0;
    CParser::Substitute(source->Data(), WordsTerm(source), index, text, dest, ids);
    ASSERTMSG(BufferValid(dest), "CParser::Validate(destBuffer.Ptr(), destBuffer.Term(), true ) == destBuffer.Term()");
    for (uint32_t id : *ids) {
        ++request->m_pendingCount;
        TextCacheRequest(context, request->m_language, id, request);
    }
    ids->m_count = 0;
    TextDecodeFinish(context, request);
}

TextDecodeRequest* TextDecodeAsync(const char16_t* codedString, TextResultProc resultFunc, uintptr_t param) {
    TextContext* context = TextGetContext();
    ASSERTMSG(codedString, "codedString");
    ASSERTMSG(resultFunc, "resultFunc");
    if (!context || !codedString || !resultFunc)
        return nullptr;
    ASSERTMSG((codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE,
              "(codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
    const char16_t* term = codedString + TextCodedLen(codedString) + 1;
    ASSERTMSG(CParser::Validate(codedString, term, true) == term,
              "CParser::Validate(codedString, codedStringTerm, true ) == codedStringTerm");

    TextDecodeRequest* request = context->m_requestFreeList.Head();
    if (!request)
        request = new TextDecodeRequest();
    context->m_activeList.LinkBefore(request);
    request->m_resultFunc = resultFunc;
    request->m_param = param;
    context->m_requestHash.Add(request, RequestHash(resultFunc, param));
    TextDecodeStart(context, request, codedString, context->m_language, context->m_playerSex);
    return request;
}

void TextCancelDecode(TextResultProc resultFunc, uintptr_t param) {
    TextContext* context = TextGetContext();
    if (!context)
        return;
    THashKeyVal<RequestKey> key = {{resultFunc, param}, RequestHash(resultFunc, param)};
    while (TextDecodeRequest* request = context->m_requestHash.Find(key, SamePair)) {
        context->m_requestHash.Remove(request);
        ASSERTMSG(!request->m_hashLink.m_linkToFull.IsLinked(), "!m_hashLink.IsLinked()");
        request->m_resultFunc = nullptr;
        request->m_param = 0;
        // A request still waiting for strings runs on and calls nothing; one whose
        // result procedure is running is freed by its finish after the call.
        if (!request->m_pendingCount && !request->m_calling)
            context->m_requestFreeList.LinkBefore(request);
    }
}
