// TextCache: the string cache of a text context.
//
// Strings are kept by (language, string index). Asking for a string that is not
// loaded queues its whole string file; the file is opened and read through the file
// layer (one lock of its contents, one pass over its records) from TextCacheUpdate,
// which polls pending files in thinning steps, asks the download procedure once for
// each file, serves the waiting decode requests last requester first and forgets
// strings unused for a minute. The cache reads no clock: its time is the sum of the
// milliseconds its updates were given.
//
// Guarantees: a string file with a bad record stores the records before it but
// serves none of its waiters, who stay waiting until a later good read of the file
// serves them; an index the language's files do not cover is answered with an empty
// record, so its decode completes, and one error line while its entry stays cached; waiters may ask for strings,
// start, finish or cancel decodes during their call, and the entry being served and
// the record they read stay in place meanwhile.
#include "Engine/Text/TextLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"

namespace {

// The record given for a string no file holds: no payload, plain text.
const uint8_t s_emptyRecord[STRING_HEADER_BYTES] = {STRING_HEADER_BYTES, 0, 0, 0, 16, 0};

bool SameString(const TextCacheString* entry, const uint64_t& key) {
    return entry->m_index == (uint32_t)key && entry->m_language == (uint32_t)(key >> 32);
}

void MoveToEnd(TextCache* cache, TextCacheString* entry) {
    entry->m_lastUse = cache->m_clock;
    HashMoveInFullList(&cache->m_strings, entry, LIST_LINK_BEFORE, nullptr);
}

TextCacheString* AddString(TextCache* cache, uint32_t language, uint32_t index) {
    TextCacheString* entry = new TextCacheString();
    entry->m_index = index;
    entry->m_language = language;
    cache->m_strings.Add(entry, HashKeyDword(index));
    return entry;
}

void DeleteString(TextCache* cache, TextCacheString* entry) {
    cache->m_strings.Remove(entry);
    MemFree(entry->m_record);
    delete entry;
}

void CopyRecord(TextCacheString* entry, const uint8_t* record) {
    unsigned bytes = StringHeaderRead(record).bytes;
    entry->m_record = (uint8_t*)MEM_DUP(record, bytes, 0);
}

// Calls the entry's waiters, last first, each taken out before its call (it may ask
// for more strings, of this entry too), then leaves the ready list.
void ServeString(TextContext* context, TextCacheString* entry) {
    ++entry->m_serving;
    while (unsigned count = entry->m_waiters.Count()) {
        TextDecodeRequest* request = entry->m_waiters.Data()[count - 1];
        entry->m_waiters.m_count = count - 1;
        TextDecodeOnString(context, request, entry->m_index, entry->m_record);
    }
    ArrayClear(&entry->m_waiters);
    entry->m_readyLink.Unlink();
    --entry->m_serving;
}

// What a file read passes to each accepted record.
struct FileRead {
    TextContext* context;
    uint32_t language;
    TArray<uint32_t> waited; // indices whose entries have waiters
};

void StoreFromFile(void* param, uint32_t index, const uint8_t* record) {
    FileRead* read = (FileRead*)param;
    TextCacheString* entry = TextCacheStoreRecord(read->context, read->language, index, record);
    if (entry && entry->m_waiters.Count())
        ArrayAdd(&read->waited, index);
}

void CloseFile(TextCacheFile* file) {
    if (file->m_file) {
        HandleClose(file->m_file);
        file->m_file = nullptr;
    }
}

} // namespace

TextCache::TextCache()
    : m_strings(HASH_OFFSET(TextCacheString, m_hashLink), TEXT_CACHE_SLOT_LIMIT),
      m_readyList(LIST_OFFSET(TextCacheString, m_readyLink)), m_pendingList(LIST_OFFSET(TextCacheFile, m_pendingLink)) {
}

TextCache::~TextCache() {
    m_readyList.UnlinkAll();
    while (TextCacheString* entry = m_strings.Head())
        DeleteString(this, entry);
    HashDestroy(&m_strings);
    m_pendingList.UnlinkAll();
    for (unsigned language = 0; language < TEXT_LANGUAGES; ++language) {
        TextCacheFile* files = m_fileArray[language];
        for (unsigned k = 0; files && k < m_fileCount[language]; ++k) {
            CloseFile(&files[k]);
            MemFree(files[k].m_path);
        }
        delete[] files;
    }
}

TextCacheString* TextCacheFind(const TextCache* cache, uint32_t language, uint32_t index) {
    THashKeyVal<uint64_t> key = {(uint64_t)index | ((uint64_t)language << 32), HashKeyDword(index)};
    return cache->m_strings.Find(key, SameString);
}

void TextCacheSetFiles(TextContext* context, unsigned language, unsigned fileCount, const char16_t* const* paths) {
    TextCache* cache = &context->m_cache;
    ASSERTMSG(language < TEXT_LANGUAGES, "language < arrsize(m_fileArray)");
    if (language >= TEXT_LANGUAGES)
        return;
    ASSERTMSG(!cache->m_fileCount[language], "!m_fileArray[language].Count()");
    ASSERTMSG(cache->m_stringsPerFile, "m_stringsPerFile");
    ASSERTMSG(!fileCount || paths, "paths");
    if (cache->m_fileCount[language] || !cache->m_stringsPerFile || !fileCount || !paths)
        return;
    // Indices are 32-bit: files that would end beyond them are left out.
    uint32_t limit = UINT32_MAX / cache->m_stringsPerFile;
    if (fileCount > limit)
        fileCount = limit;
    TextCacheFile* files = new TextCacheFile[fileCount];
    for (unsigned k = 0; k < fileCount; ++k) {
        files[k].m_path = StrDup(paths[k] ? paths[k] : u"");
        files[k].m_language = language;
        files[k].m_first = k * cache->m_stringsPerFile;
        files[k].m_end = (k + 1) * cache->m_stringsPerFile;
    }
    cache->m_fileArray[language] = files;
    cache->m_fileCount[language] = fileCount;
}

void TextCacheRequest(TextContext* context, uint32_t language, uint32_t index, TextDecodeRequest* request) {
    TextCache* cache = &context->m_cache;
    ASSERTMSG(language < TEXT_LANGUAGES, "language < arrsize(m_fileArray)");
    // Ids come from servers too: an index no file of the language holds gets an empty
    // text rather than a wait that never ends.
    bool covered =
        language < TEXT_LANGUAGES && index < (uint64_t)cache->m_stringsPerFile * cache->m_fileCount[language];
    TextCacheString* entry = TextCacheFind(cache, language, index);
    // Told once while the string stays cached: a list of thousands of items that name it
    // logs one line, not one an item.
    if (!covered && language < TEXT_LANGUAGES && !(entry && entry->m_record))
        TextLogError(u"Text string %u is outside the string files of language %u", index, language);
    if (!entry)
        entry = AddString(cache, language, index);
    MoveToEnd(cache, entry);
    ArrayAdd(&entry->m_waiters, request);
    if (!entry->m_record && !covered)
        CopyRecord(entry, s_emptyRecord);
    if (entry->m_record) {
        cache->m_readyList.LinkBefore(entry);
        return;
    }
    TextCacheFile* file = &cache->m_fileArray[language][index / cache->m_stringsPerFile];
    cache->m_pendingList.LinkBefore(file);
}

void TextCacheUpdate(TextContext* context, uint32_t elapsedMs) {
    TextCache* cache = &context->m_cache;
    cache->m_clock += elapsedMs;

    // Eviction, least recently used first, up to the first string still needed.
    for (unsigned evicted = 0; evicted < TEXT_CACHE_EVICT_MAX; ++evicted) {
        TextCacheString* entry = cache->m_strings.Head();
        if (!entry || !entry->m_record || entry->m_waiters.Count() || entry->m_serving ||
            (uint32_t)(cache->m_clock - entry->m_lastUse) <= TEXT_CACHE_IDLE_MS)
            break;
        DeleteString(cache, entry);
    }

    // Polls may serve waiters, whose decodes may queue or read files in turn: each
    // file goes back to the end of the pending list before its poll, so the walk
    // sees every file that was pending when it began exactly once.
    TList<TextCacheFile> polling(LIST_OFFSET(TextCacheFile, m_pendingLink));
    ListMoveRange(&polling, &cache->m_pendingList, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    while (TextCacheFile* file = polling.Head()) {
        cache->m_pendingList.LinkBefore(file);
        TextCachePollFile(context, file, elapsedMs);
    }

    while (TextCacheString* entry = cache->m_readyList.Head())
        ServeString(context, entry);
}

void TextCachePollFile(TextContext* context, TextCacheFile* file, uint32_t elapsedMs) {
    TextCache* cache = &context->m_cache;
    uint32_t old = file->m_waited;
    uint32_t now = old + elapsedMs;
    file->m_waited = now;
    bool poll = !old || (old <= TEXT_CACHE_POLL_FAST_MS ? (old ^ now) >> 5 : (old ^ now) >> 7);
    if (!poll)
        return;

    uint8_t stream = 0;
    if (uint32_t fileId = ExtractArchiveFileId(file->m_path, &stream)) {
        if (!file->m_downloadRequested) {
            file->m_downloadRequested = true;
            ASSERTMSG(cache->m_downloadFunc, "m_downloadFunc");
            if (cache->m_downloadFunc)
                cache->m_downloadFunc(fileId);
        }
    }
    if (!file->m_file) {
        uint32_t error = 0;
        file->m_file = FileOpen(file->m_path, FILE_OPEN_READ, &error);
        if (!file->m_file)
            return; // not there yet: tried again at a later step
    }
    if (!FileIsReady(file->m_file))
        return;

    FileRead read = {context, file->m_language, TArray<uint32_t>()};
    uint32_t bytes = 0;
    const void* data = FileLock(file->m_file, &bytes);
    uint32_t failed =
        TextParseStringFile((const uint8_t*)data, data ? bytes : 0, file->m_first, file->m_end, StoreFromFile, &read);
    if (failed != file->m_end)
        TextLogError(u"Invalid text string file data at language %u string %u", file->m_language, failed);
    if (data)
        FileUnlock(file->m_file, data);
    CloseFile(file);
    file->m_waited = 0;
    file->m_pendingLink.Unlink();
    if (failed != file->m_end)
        return;

    for (uint32_t index : read.waited) {
        TextCacheString* entry = TextCacheFind(cache, file->m_language, index);
        if (entry && entry->m_record && entry->m_waiters.Count())
            ServeString(context, entry);
    }
}

TextCacheString* TextCacheStoreRecord(TextContext* context, uint32_t language, uint32_t index, const uint8_t* record) {
    TextCache* cache = &context->m_cache;
    TextCacheString* entry = TextCacheFind(cache, language, index);
    if (!entry) {
        // Nobody asked for an empty string: no entry is made for it.
        if (StringHeaderRead(record).bytes <= STRING_HEADER_BYTES)
            return nullptr;
        entry = AddString(cache, language, index);
    }
    MoveToEnd(cache, entry);
    if (!entry->m_record)
        CopyRecord(entry, record);
    return entry;
}
