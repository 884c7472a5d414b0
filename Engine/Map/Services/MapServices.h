// MapServices: the two small services every map chunk reader and writer shares.
//
// Tagged fields (MsChunk): a chunk body is a sequence of fields, each opened by a
// one-byte tag and, in the Raw and Bloated stages, the 32-bit byte size of the field's
// body ({u8 tag; u32 size}, 5 bytes, little-endian); in the Stripped stage only the
// tag byte is stored and readers know each field's length. Guarantees: every read
// checks the bytes it needs against the end before touching them (as size <= end -
// cursor, which cannot wrap) and answers 0 without reading past the end; a header that
// was read is consumed even when its tag does not match, so a reader that wants to try
// another tag restores the cursor itself.
//
// Load progress (MsProgress): nested work turned into one fraction in [0, 1]. Each
// task takes a share (its cost) of the span of the task it runs in; a task begins where
// the last ended, so consecutive tasks follow one another without gaps. The root span
// {0, 1} is never removed.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Map stages (where a chunk body stands between the editor's form and the fast-loading one).
enum : unsigned {
    MAP_STAGE_RAW = 0,
    MAP_STAGE_STRIP = 1,
    MAP_STAGE_BLOAT = 2,
    MAP_STAGES = 3,
};

constexpr unsigned MS_FIELD_HEADER_BYTES = 5;          // Raw and Bloated
constexpr unsigned MS_FIELD_HEADER_BYTES_STRIPPED = 1; // Stripped

// Reads one field header and moves the cursor past it. Stripped: 1 when the byte is
// `tag` (no size can be returned: `bytes` must be null). Raw or Bloated: 0 when the tag
// differs; else *bytes (when asked) gets the size and the answer is whether the body
// fits before end. Fewer bytes than a header: 0, the cursor unmoved.
int MsChunkReadTag(unsigned stage, const uint8_t*& cursor, const uint8_t* end, unsigned tag, uint32_t* bytes);
// As MsChunkReadTag, returning whichever tag is there in *tag.
int MsChunkReadAnyTag(unsigned stage, const uint8_t*& cursor, const uint8_t* end, unsigned* tag, uint32_t* bytes);
// Raw or Bloated only: reads a header and moves past the field's body; 0 when the body
// does not fit (the cursor then stands after the header, never past end).
int MsChunkSkipField(unsigned stage, const uint8_t*& cursor, const uint8_t* end);
// Appends a field header: the tag byte, and in Raw or Bloated the size as given (often 0,
// patched later); *sizePos (when asked) gets the offset of the size word.
void MsChunkWriteTag(unsigned stage, unsigned tag, uint32_t size, uint32_t* sizePos, TArray<uint8_t>* buffer);
// Raw or Bloated only: writes at sizePos the bytes appended after the size word.
void MsChunkPatchSize(unsigned stage, uint32_t sizePos, TArray<uint8_t>* buffer);

typedef void (*MsProgressProc)(void* value, float fraction);

struct MsProgressSpan {
    float start;
    float end;
};

struct MsProgress {
    MsProgressProc m_callback = nullptr;
    void* m_value = nullptr;
    float m_current = 0;      // the fraction last reached
    float m_cursor = 0;       // where the next task begins
    float m_lastReported = 0; // the fraction last given to the callback
    TArray<MsProgressSpan> m_tasks{32};
};

// Starts over: every fraction 0, the spans only the root {0, 1}.
void MsProgressInit(MsProgress* progress, MsProgressProc callback, void* value);
// Opens a task taking `cost` (at most 1) of the current span, beginning at the cursor.
void MsProgressBegin(MsProgress* progress, float cost);
// Ends the innermost task: current and cursor move to its end, which the callback is told.
void MsProgressEnd(MsProgress* progress);
// Reports a fraction of the innermost task's span.
void MsProgressSet(MsProgress* progress, float fraction);
