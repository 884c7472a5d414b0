// EvtRec: the event record format, the recorders that write it and the stream
// objects that carry it (insides of the event module; only its own files and tests).
//
// A record file is the 8-byte header {magic "rtve", build id} followed by records
// back to back: one byte {bits 0-6 event id, bit 7 live}, a 16-bit length only for
// the ids whose payload size varies, then the payload. A recorder keeps the records
// in a list of memory buffers until they are saved to a file or flushed to a stream
// object; with a byte limit it refuses the record that would pass it, and keeps
// every byte already held. The parsers never read past the end they are given: a
// record that is not complete yet is left where it is for the next call.
#pragma once

#include "Base/Rtl/List.h"

#include <cstdint>

struct EventContext;

constexpr uint32_t EVT_REC_MAGIC = 0x65767472; // the bytes "rtve"
constexpr unsigned EVT_REC_HEADER_BYTES = 8;
constexpr unsigned EVT_REC_IDS = 42;       // ids 0..41 can be recorded
constexpr uint8_t EVT_REC_ID_LIVE = 0x80;  // live bit of a record's id byte
constexpr uint32_t EVT_REC_VARIABLE = ~0u; // size table: a 16-bit length precedes the payload
constexpr uint32_t EVT_REC_BUFFER_BYTES = 8192;
constexpr uint32_t EVT_REC_FILE_LIMIT = 0x500000; // 5 MiB of records per record file

// Payload bytes by event id, EVT_REC_VARIABLE for variable ids.
extern const uint32_t g_evtRecSize[EVT_REC_IDS];

// ---- stream objects --------------------------------------------------------------------
// Owned by the context they are attached to, destroyed through their destructor.
class CEvtStream {
public:
    virtual ~CEvtStream() = default;
    virtual void Attach(EventContext* context) = 0;
};

// Receives the recorded bytes of a context, header first, at the end of every step.
class CEvtStreamWriter : public CEvtStream {
public:
    virtual void Write(uint32_t bytes, const void* data) = 0;
};

// Feeds recorded events into a context's stream queue (EventPostStream). Called at
// the end of every replay step with the bytes still queued; false when it had
// nothing to give, after which the context destroys it.
class CEvtStreamReader : public CEvtStream {
public:
    virtual bool Feed(EventContext* context, uint32_t queuedBytes) = 0;
};

// ---- recorder ----------------------------------------------------------------------------
enum : uint32_t {
    EVT_REC_FLAG_HEADER_WRITTEN = 1,
};

struct EvtRecBuffer {
    TLink link;
    uint32_t used;
    uint32_t capacity;
    uint8_t* data; // the bytes follow the buffer record
};

struct EvtRec {
    uint32_t flags;
    uint32_t total; // bytes held in the buffers
    uint32_t limit; // 0: no limit
    TList<EvtRecBuffer> buffers;
};

void EvtRecInit(EvtRec* recorder, uint32_t limit);
// Frees the buffers.
void EvtRecDestroy(EvtRec* recorder);
// Appends one record; 0 (nothing appended) when it would pass the limit.
int EvtRecRecord(EvtRec* recorder, unsigned id, uint32_t bytes, const void* data, bool live);
// Writes header and records to a new file (replacing one of that name); 0 when the
// file cannot be created or written. The records stay held either way.
int EvtRecSave(EvtRec* recorder, const char16_t* filename);
// Hands the header (once per recorder) and the records to the stream, then frees them.
void EvtRecFlush(EvtRec* recorder, CEvtStreamWriter* stream);
void EvtRecClear(EvtRec* recorder);

// ---- parsing -----------------------------------------------------------------------------
// The payload of the record at *pos (advancing *pos past it), or null when the bytes
// up to end do not hold a complete record or the id is not one of ours (logged as
// "Event log file invalid"); *pos stays put then.
const void* EvtRecParseRecord(const uint8_t** pos, const uint8_t* end, unsigned* id, uint32_t* bytes, bool* live);
// 1 when the header is present, its magic ours and its build id this program's; *pos
// moves past a present header. *buildId gets the id read (0 with no header).
int EvtRecParseHeader(const uint8_t** pos, const uint8_t* end, uint32_t* buildId);

// ---- the playback reader (EvtFile) --------------------------------------------------------
// A reader for a record file: on attach it loads the file whole, checks the header
// and lets the replay run without waiting for recorded frame times; each feed posts
// what is left. A file that cannot be read, or is not a record of this build, is a
// fatal report.
CEvtStreamReader* EvtFileCreate(const char16_t* filename);
