// Riff: the chunked container of the game's content files.
//
// An image is a 5-byte header (the signature "ffto" and a type byte 1 to 8) and then
// chunks back to back, each {32-bit id, 32-bit byte count} and its bytes, every
// integer little-endian, no padding. A container is opened over an image in memory
// (the caller reads the file, usually from the data archive), hands out chunk data by
// id, lets callers replace or add chunks and serialises itself back into bytes. It
// knows nothing of what a chunk holds. Guarantees:
// - the walk over an opened image checks every chunk size against the bytes that are
//   left before using it: damage (a truncated last chunk, a size running past the end)
//   ends the walk quietly with the chunks before it kept; zero-size chunks are logged
//   and dropped; when an id repeats, the later chunk's data wins and the chunk keeps
//   the place of the first;
// - saving writes every chunk that holds data once, in the order ids were first added,
//   and produces exactly the bytes the container counts.
// A container is used by one thread at a time; its handle is reference-counted.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

template <class T>
class TArray; // Base/Rtl/Array.h

HANDLE_TYPE(HRiff); // type name "HRiff", no access key

constexpr uint8_t RIFF_SIGNATURE[4] = {'f', 'f', 't', 'o'};
constexpr unsigned RIFF_HEADER_BYTES = 5;
constexpr unsigned RIFF_CHUNK_HEADER_BYTES = 8;
constexpr uint32_t RIFF_TYPE_INVALID = 0;
constexpr uint32_t RIFF_TYPES = 9; // types 1 to 8

// Container flags.
enum : uint32_t {
    RIFF_CREATE_NOCOPY = 1, // the image is the caller's buffer, used in place and never freed
    RIFF_CREATE_WRITE = 2,  // chunks may be written, replacing existing ones too
    RIFF_CREATE_APPEND = 4, // chunks may be written, new ids only
};
// Chunk flags.
enum : uint32_t { CHUNK_FLAG_WRITE_LOCK = 1 };

// The type 1 to 8 of an image, from its header only; 0 for null data, fewer than 5
// bytes, another signature or a type byte of 0 or 9 and above.
uint32_t RiffGetType(uint32_t dataBytes, const void* data);
// A container over an image; null when dataBytes is 0 or data is null, and null with
// an error line when the header is not a container's (RiffGetType gives 0). With
// RIFF_CREATE_NOCOPY the caller keeps data alive and unchanged while the container is
// open; otherwise the image is copied and the caller may free its buffer at once.
HRiff RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data);
// An empty container of a type 1 to 8 with RIFF_CREATE_WRITE; another type is a
// caller error and gives null.
HRiff RiffCreate(uint32_t type);

// The chunk's data, valid while it stays locked and the container is open; null with
// *bytes 0 when the chunk is absent or empty.
const void* RiffChunkLock(HRiff riff, uint32_t id, uint32_t* bytes);
void RiffChunkUnlock(HRiff riff, uint32_t id);
// The chunk's write buffer, emptied, with the chunk write-locked: append the chunk's
// bytes, then call RiffChunkWriteEnd. Null (after an assertion) without a write mode,
// for an existing id under RIFF_CREATE_APPEND, or for a chunk locked or being written.
TArray<uint8_t>* RiffChunkWriteBegin(HRiff riff, uint32_t id);
// The buffer's contents become the chunk; a chunk written empty is kept but neither
// saved nor returned by RiffChunkLock.
void RiffChunkWriteEnd(HRiff riff, uint32_t id);
// Appends the serialised container to buffer (what it holds already stays in front).
void RiffSave(HRiff riff, TArray<uint8_t>* buffer);
