// EvtFile: the playback reader, which replays a record file into a context, and the
// creation of playback contexts.
//
// The reader loads the whole file when its context is created and checks the
// header; a file that cannot be opened, is not a record or comes from another build
// is a fatal report naming the file, since a replay of the wrong record would only
// diverge. Each feed posts everything not yet consumed; a feed that finds nothing
// complete left ends the reader, which closes the file, and the context then ends
// as its record has run dry. Everything runs on the context's own thread.
#include "Engine/Event/EvtLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

namespace {

class CEvtFile final : public CEvtStreamReader {
public:
    explicit CEvtFile(const char16_t* filename) { StrCopy(m_fileName, filename, 260); }
    ~CEvtFile() override;
    void Attach(EventContext* context) override;
    bool Feed(EventContext* context, uint32_t queuedBytes) override;

private:
    // The file's name for the fatal reports, as UTF-8.
    struct Name {
        char text[260 * 3];
    };
    Name NameUtf8() const;

    EventContext* m_context = nullptr;
    const uint8_t* m_curr = nullptr;
    const uint8_t* m_data = nullptr;
    HFile m_file = nullptr;
    char16_t m_fileName[260] = {};
    const uint8_t* m_term = nullptr;
};

CEvtFile::~CEvtFile() {
    if (m_data)
        FileUnlock(m_file, m_data);
    if (m_file)
        HandleClose(m_file);
}

CEvtFile::Name CEvtFile::NameUtf8() const {
    Name name;
    StrToUtf8(name.text, m_fileName, sizeof(name.text));
    return name;
}

void CEvtFile::Attach(EventContext* context) {
    ASSERTMSG(!m_context, "!m_context");
    ASSERTMSG(!m_file, "!m_file");
    m_context = context;
    uint32_t error = 0;
    m_file = FileOpen(m_fileName, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, &error);
    if (!m_file) {
        ExeFatalPrintf("Failed to open playback file '%s'", NameUtf8().text);
        return; // after a report that returns, the reader has nothing to feed
    }
    uint32_t size = 0;
    const void* data = FileLock(m_file, &size);
    // An empty file has nothing to lock: it fails as a missing header below.
    ASSERTMSG(data || !size, "m_data");
    m_data = (const uint8_t*)data;
    m_curr = m_data;
    m_term = m_data ? m_data + size : nullptr;
    uint32_t buildId = 0;
    const uint8_t* at = m_curr;
    int valid = m_data ? EvtRecParseHeader(&at, m_term, &buildId) : 0;
    if (!valid) {
        static const uint8_t MAGIC[4] = {'r', 't', 'v', 'e'};
        bool header = at != m_curr && MemCmp(m_curr, MAGIC, sizeof(MAGIC)) == 0;
        if (!header)
            ExeFatalPrintf("Invalid playback file '%s'", NameUtf8().text);
        else
            ExeFatalPrintf("Incorrect build id for playback file '%s': found %u, expected %u", NameUtf8().text, buildId,
                           RtlGetBuildId());
        m_curr = m_term; // nothing of it is replayed
        return;
    }
    m_curr = at;
    context->flags |= EVENT_FLAG_NO_FRAME_WAIT;
}

bool CEvtFile::Feed(EventContext* context, uint32_t) {
    if (!m_curr || m_curr >= m_term)
        return false;
    uint32_t bytes = (uint32_t)(m_term - m_curr);
    EventPostStream(context, m_curr, &bytes);
    m_curr += bytes;
    ASSERTMSG(m_curr <= m_term, "m_curr <= m_term");
    return bytes != 0;
}

} // namespace

CEvtStreamReader* EvtFileCreate(const char16_t* filename) {
    return new CEvtFile(filename);
}

EventContext* EventContextCreatePlayback(EventHandler createHandler, const char16_t* recordFilename) {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    ASSERTMSG(createHandler, "createHandler");
    ASSERTMSG(recordFilename, "recordFilename");
    if (!PropIsDefault() || !createHandler || !recordFilename)
        return nullptr;
    EvtCreateRecord record = {};
    record.flags = EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_ON_DRY;
    record.startHandler = createHandler;
    record.streamReader = EvtFileCreate(recordFilename);
    return EvtContextCreate(&record);
}

void EventSetReplayNoWait() {
    EventContext* context = EventContextGetActive();
    ASSERTMSG(context, "context");
    if (context)
        context->flags |= EVENT_FLAG_NO_FRAME_WAIT;
}

EventContext* EventRecordingPlaybackStart(EventHandler createHandler, uint32_t createBytes, const void* createData,
                                          const char16_t* recordFile, const char16_t* playbackFile) {
    if (playbackFile && *playbackFile)
        return EventContextCreatePlayback(createHandler, playbackFile);
    return EventContextCreate(createHandler, createBytes, createData, recordFile && *recordFile ? recordFile : nullptr);
}
