// tonal_file: buffered reading of sound data and the file threads (see tonal_file.h).
//
// The buffer holds the source's bytes [m_dataStart, m_dataEnd), byte p at
// index p mod m_bufferSize; the source reads next at m_nextReadPosition, which
// equals m_dataEnd except after a direct read. A fill always runs from its
// start to the end of that block, so a single buffer holds at most one block
// and a double buffer two. While a half is out with the file thread, the
// reader touches neither that half nor the fields the thread writes.
#include "External/Src/Tonal/src/tonal_file.h"

#include "External/Src/Tonal/posix/src/tonal_net.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "External/Src/Tonal/src/tonal_thread.h"

#include <new>
#include <string.h>

namespace Tonal {

namespace {

// Taken in DiskFile::readSource by threads other than the system's own, so their disk reads run
// one at a time.
std::atomic<CriticalSection*> s_diskLock{nullptr};
std::atomic<CriticalSection*> s_threadListLock{nullptr};
// True only while a read made under s_diskLock is running; a read on the system's own thread does
// not set it.
std::atomic<bool> s_diskBusy{false};
std::atomic<FileDiskReadHook> s_diskReadHook{nullptr};
// Linked to itself at compile time, so the list is a valid empty one before any constructor has
// run.
constinit LinkedListNode s_threadHead = {&s_threadHead, &s_threadHead, nullptr};
FileThread* s_sharedThread = nullptr; // under the thread-list lock
FileCallbacks s_defaultCallbacks = {nullptr, nullptr, nullptr, nullptr};

// A process-wide lock made on first use; a thread that loses the race to
// make it frees its own and takes the winner's.
CriticalSection* lazyLock(std::atomic<CriticalSection*>& slot) {
    CriticalSection* section = slot.load();
    if (section)
        return section;
    CriticalSection* made = nullptr;
    if (criticalSectionCreate(&made, false) != TONAL_OK)
        return nullptr;
    CriticalSection* expected = nullptr;
    // On failure the exchange stores the winner's pointer in `expected`, which is therefore the
    // lock to return. Callers still have to handle null, which comes back when the section cannot
    // be created.
    if (!slot.compare_exchange_strong(expected, made)) {
        criticalSectionFree(made);
        return expected;
    }
    return made;
}

void freeLazyLock(std::atomic<CriticalSection*>& slot) {
    // The slot is emptied before the section is freed, so a later lazyLock makes a new one instead
    // of finding a dead pointer.
    if (CriticalSection* section = slot.exchange(nullptr))
        criticalSectionFree(section);
}

// Mirrors the byte by swapping nibbles, then bit pairs, then single bits: 0x16 becomes 0x61, then
// 0x94, then 0x68.
unsigned char reverseBits(unsigned char b) {
    b = (unsigned char)(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
    b = (unsigned char)(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
    b = (unsigned char)(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
    return b;
}

// A file without a system has no observer, so every caller tests the result for null before
// looking at the callbacks in it.
const FileCallbacks* attachedOf(const SystemI* system) {
    return system ? system->m_fileAttached : nullptr;
}

} // namespace

// ---- File ----------------------------------------------------------------------------

File::File()
    : m_length(0), m_lengthLimit(0), m_realSize(0), m_attachedHandle(nullptr),
      m_attachedUserData(nullptr), m_name{}, m_key{}, m_keyLength(0), m_keyPosition(0), m_buffer(nullptr),
      m_bufferSize(0), m_blockSize(TONAL_FILE_BLOCKSIZE), m_bufferBorrowed(false), m_position(0), m_startOffset(0),
      m_dataStart(0), m_dataEnd(0), m_nextReadPosition(0), m_sourceEnded(false), m_fillOutstanding(false),
      m_fillStart(0), m_fillBytes(0), m_fillResult(TONAL_OK), m_positionSnapshot(0), m_percentBuffered(0),
      m_asyncResult(TONAL_OK), m_fileThread(nullptr), m_busySemaphore(nullptr),
      m_flags(TONAL_FILE_SEEKABLE | TONAL_FILE_KEEPNAME), m_system(nullptr) {
    m_node.initNode();
    // The thread's list holds nodes, and FileThread::body gets from a node back to its file
    // through this pointer.
    m_node.data = this;
}

File::~File() {
    // The owner closes a file before freeing it; this only keeps a forgotten
    // close from leaving the thread pointing at freed memory.
    if (m_fileThread) {
        // Waiting and signalling at once means "let a running fill finish": the wait passes only
        // when no fill holds the semaphore, and the signal gives it back for the next user.
        if (m_busySemaphore) {
            semaphoreWait(m_busySemaphore);
            semaphoreSignal(m_busySemaphore);
        }
        FileThread* thread = m_fileThread;
        m_fileThread = nullptr;
        thread->detach(this);
    }
    if (m_busySemaphore)
        semaphoreFree(m_busySemaphore);
    m_busySemaphore = nullptr;
    freeBuffers();
}

// A lent buffer is only forgotten, since it belongs to the lender; a buffer of the file's own is
// freed.
void File::freeBuffers() {
    if (m_buffer && !m_bufferBorrowed)
        TONAL_Memory_Free(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_bufferBorrowed = false;
}

// Lends the file a block of the caller's memory, so that open() finds m_buffer set and allocates
// nothing. Only one block is used however large the memory is. Refused for an unbuffered file
// (block size 0) and when a buffer is already in place.
int File::useTemporaryBuffer(unsigned char* buffer, unsigned int size) {
    if (!buffer || !m_blockSize || size < m_blockSize || m_buffer)
        return TONAL_ERR_INVALID_PARAM;
    m_buffer = buffer;
    m_bufferSize = m_blockSize;
    m_bufferBorrowed = true;
    return TONAL_OK;
}

// Moves the contents of a lent buffer to memory of the file's own, after which the lender's memory
// is no longer needed. The size stays the same, so each byte keeps its index. When memory runs out
// the lent buffer stays in use.
int File::ownBuffer() {
    if (!m_bufferBorrowed)
        return TONAL_OK;
    unsigned char* own = (unsigned char*)TONAL_Memory_Calloc(m_bufferSize);
    if (!own)
        return TONAL_ERR_MEMORY;
    memcpy(own, m_buffer, m_bufferSize);
    m_buffer = own;
    m_bufferBorrowed = false;
    return TONAL_OK;
}

int File::getTags(void**) {
    return TONAL_ERR_TAG_NOT_FOUND;
}

int File::getSize(unsigned int* size) {
    if (!size)
        return TONAL_ERR_INVALID_PARAM;
    *size = m_length;
    return TONAL_OK;
}

int File::cancelSource() {
    return TONAL_OK;
}

// Resets all the reading state, then opens the source, then the observer. The limit and the
// Unicode flag have to be stored before openSource is called, because sources read them there:
// MemoryFile takes its size from m_lengthLimit and DiskFile chooses its text form by the flag.
int File::open(const void* name, bool unicode, unsigned int lengthLimit, const char* key) {
    m_position = 0;
    m_positionSnapshot = 0;
    m_startOffset = 0;
    m_dataStart = m_dataEnd = m_nextReadPosition = 0;
    m_sourceEnded = false;
    m_fillOutstanding = false;
    m_percentBuffered = 0;
    m_asyncResult = TONAL_OK;
    m_fillResult = TONAL_OK;
    m_length = 0;
    m_realSize = 0;
    m_lengthLimit = lengthLimit;
    m_name[0] = 0;
    clearFlag(TONAL_FILE_BUSY | TONAL_FILE_WAITING | TONAL_FILE_CANCELLED | TONAL_FILE_QUEUED | TONAL_FILE_HALF0 |
              TONAL_FILE_HALF1 | TONAL_FILE_UNICODE);
    if (unicode)
        setFlag(TONAL_FILE_UNICODE);

    // At most TONAL_FILE_KEY characters are kept, without a terminator. A null or empty key leaves
    // the length at 0, which turns off the decoding in read().
    m_keyLength = 0;
    m_keyPosition = 0;
    if (key) {
        while (m_keyLength < TONAL_FILE_KEY && key[m_keyLength]) {
            m_key[m_keyLength] = (unsigned char)key[m_keyLength];
            ++m_keyLength;
        }
    }

    // A lent buffer is already set here and is kept; a block size of 0 leaves the file unbuffered,
    // and read() then goes straight to the source.
    if (m_blockSize && !m_buffer) {
        m_buffer = (unsigned char*)TONAL_Memory_Calloc(m_blockSize);
        if (!m_buffer)
            return TONAL_ERR_MEMORY;
        m_bufferSize = m_blockSize;
    }

    unsigned int realSize = 0;
    int result = openSource(name, &realSize);
    if (result != TONAL_OK) {
        freeBuffers();
        return result;
    }
    // Fills the name in only if the source has not done so; DiskFile, for one, has already stored
    // the full path.
    if (hasFlag(TONAL_FILE_KEEPNAME) && !m_name[0] && name) {
        if (unicode) {
            if (strUtf16ToUtf8((const char16_t*)name, m_name, TONAL_FILE_NAME) < 0)
                m_name[0] = 0; // too long to keep whole: kept not at all
        } else {
            strCopyN(m_name, (const char*)name, TONAL_FILE_NAME - 1);
            m_name[TONAL_FILE_NAME - 1] = 0;
        }
    }
    // The observer is opened after the source. If it refuses, the source is closed again, so a
    // failed open leaves nothing open behind it. The size it reports is not used.
    if (const FileCallbacks* attached = attachedOf(m_system)) {
        if (attached->open) {
            unsigned int observedSize = 0;
            result = attached->open(name, unicode, &observedSize, &m_attachedHandle, &m_attachedUserData);
            if (result != TONAL_OK) {
                closeSource();
                freeBuffers();
                return result;
            }
        }
    }
    m_realSize = realSize;
    // A limit of 0 means the whole source: with a source of 5000 bytes, a limit of 100 gives a
    // length of 100 and a limit of 0 gives 5000.
    m_length = lengthLimit ? lengthLimit : realSize;
    return TONAL_OK;
}

// The order matters: stop the fill, wait for it, leave the thread, and only then close the source
// and free the buffer the fill was writing to.
int File::close() {
    setFlag(TONAL_FILE_CANCELLED);
    cancelSource();
    if (m_busySemaphore) {
        // A fill that is queued but not yet begun also ends here: it sees the cancelled flag,
        // reads nothing and signals.
        semaphoreWait(m_busySemaphore);
        semaphoreSignal(m_busySemaphore);
    }
    m_fillOutstanding = false;
    if (m_fileThread) {
        FileThread* thread = m_fileThread;
        // Cleared first because detach() frees a thread that belongs to this file alone, and the
        // pointer would then dangle.
        m_fileThread = nullptr;
        thread->detach(this);
    }
    int result = closeSource();
    if (m_busySemaphore)
        semaphoreFree(m_busySemaphore);
    m_busySemaphore = nullptr;
    if (const FileCallbacks* attached = attachedOf(m_system))
        if (attached->close)
            attached->close(m_attachedHandle, m_attachedUserData);
    freeBuffers();
    m_dataStart = m_dataEnd = 0;
    return result;
}

// The one way to the source's bytes for both fills and direct reads. The observer sees the bytes
// as the source gave them, before read() swaps or decodes them, and neither its result nor its
// count changes what is returned.
int File::readSourceObserved(void* buffer, unsigned int bytes, unsigned int* read) {
    unsigned int got = 0;
    int result = readSource(buffer, bytes, &got);
    if (got > bytes) // a source must not claim more than it was asked for
        got = bytes;
    *read = got;
    if (const FileCallbacks* attached = attachedOf(m_system))
        if (attached->read) {
            unsigned int seen = got;
            attached->read(m_attachedHandle, buffer, got, &seen, m_attachedUserData);
        }
    return result;
}

// Reads from m_fillStart to the end of that block, on the file thread (background) or in the
// reader. The caller sets m_fillStart first; takeOverFill() then makes the outcome visible to the
// reader.
int File::fill(bool background) {
    const unsigned int start = m_fillStart;
    // With blocks of 2048 in a buffer of 4096, a start of 5000 lies 904 bytes into its block: 1144
    // bytes are wanted, they go to index 904, and block number 2 is even, so it counts as half 0.
    const unsigned int want = m_blockSize - start % m_blockSize;
    unsigned char* dest = m_buffer + start % m_bufferSize;
    // Copied while the file surely exists, so that the signal at the end needs no member of it.
    Semaphore* busy = m_busySemaphore;
    unsigned int got = 0;
    int result = TONAL_OK;
    // A source may hand over less than it was asked for, so the loop goes on until the block is
    // full, the source fails or gives nothing, or close() cancels.
    while (got < want && !hasFlag(TONAL_FILE_CANCELLED)) {
        unsigned int piece = 0;
        result = readSourceObserved(dest + got, want - got, &piece);
        got += piece;
        m_nextReadPosition += piece;
        // How far the source is ahead of the reader, as a share of the buffer: 8192 bytes ahead in
        // a buffer of 32768 is 25. It is computed in doubles because the reader may have jumped
        // past the source, which makes the value negative before it is cut to 0.
        double ahead = (double)m_nextReadPosition - (double)m_positionSnapshot.load(std::memory_order_relaxed);
        int percent = (int)(ahead / (double)m_bufferSize * 100.0);
        m_percentBuffered.store(percent < 0 ? 0 : percent > 100 ? 100 : percent, std::memory_order_relaxed);
        if (result != TONAL_OK || piece == 0)
            break;
    }
    // Both results are stored before BUSY is cleared below, because ensure() takes a missing BUSY
    // as leave to read them without waiting.
    m_fillBytes = got;
    m_fillResult = result;
    const uint32_t half = (start / m_blockSize) % 2 ? TONAL_FILE_HALF1 : TONAL_FILE_HALF0;
    clearFlag(TONAL_FILE_HALF0 | TONAL_FILE_HALF1);
    setFlag(half);
    if (background) {
        clearFlag(TONAL_FILE_BUSY | TONAL_FILE_QUEUED);
        semaphoreSignal(busy); // the last touch: the reader may free the file from here on
    }
    return result;
}

// Takes over what a finished fill learnt: its bytes, the end of the source or
// its error.
void File::takeOverFill() {
    m_fillOutstanding = false;
    m_dataEnd = m_fillStart + m_fillBytes;
    m_nextReadPosition = m_dataEnd;
    if (m_fillResult == TONAL_ERR_FILE_EOF) {
        m_sourceEnded = true;
        if (m_realSize == TONAL_FILE_SIZE_UNKNOWN) {
            // The source has told its length by ending.
            m_realSize = m_dataEnd;
            unsigned int avail = m_realSize > m_startOffset ? m_realSize - m_startOffset : 0;
            if (!m_lengthLimit || m_lengthLimit > avail)
                m_length = avail;
        }
    } else if (m_fillResult != TONAL_OK) {
        // Kept for the next ensure(), since the reader that asked for this block may not need it
        // yet.
        m_asyncResult = m_fillResult;
    }
}

// Blocks until the half that is out with the thread is back, then takes it over. It returns
// TONAL_OK even if the fill failed; the error waits in m_asyncResult.
int File::waitFill() {
    if (!m_fillOutstanding)
        return TONAL_OK;
    setFlag(TONAL_FILE_WAITING);
    semaphoreWait(m_busySemaphore);
    semaphoreSignal(m_busySemaphore);
    clearFlag(TONAL_FILE_WAITING);
    takeOverFill();
    return TONAL_OK;
}

// Fills in the calling thread; m_fillStart must be set and no fill may be outstanding. A block cut
// short by the end of the source still counts as success, and the end is remembered in
// m_sourceEnded. Only an empty fill returns end of file.
int File::fillNow() {
    int result = fill(false);
    takeOverFill();
    m_asyncResult = TONAL_OK; // a synchronous fill reports its own error
    if (result != TONAL_OK && result != TONAL_ERR_FILE_EOF)
        return result;
    return m_fillBytes ? TONAL_OK : TONAL_ERR_FILE_EOF;
}

// Drops the buffered window and loads it anew from the start of the block that holds m_position:
// position 5000 with blocks of 2048 starts at 4096.
int File::realign() {
    waitFill();
    const unsigned int aligned = m_position - m_position % m_blockSize;
    // The source is moved only if it does not already stand there. This is what lets a source that
    // cannot seek run on from block to block.
    if (aligned != m_nextReadPosition) {
        if (!hasFlag(TONAL_FILE_SEEKABLE))
            return TONAL_ERR_FILE_COULD_NOT_SEEK;
        int result = seekSource(aligned);
        if (result != TONAL_OK)
            return result;
        m_nextReadPosition = aligned;
    }
    m_dataStart = m_dataEnd = aligned;
    m_sourceEnded = false;
    clearFlag(TONAL_FILE_HALF0 | TONAL_FILE_HALF1);
    if (const FileCallbacks* attached = attachedOf(m_system))
        if (attached->seek)
            attached->seek(m_attachedHandle, aligned, m_attachedUserData);

    // One round for a single buffer, two for a double one.
    const unsigned int blocks = m_bufferSize / m_blockSize;
    for (unsigned int b = 0; b < blocks; ++b) {
        // After a block that came up short, another fill would only continue that same block, so
        // loading stops; ensure() goes on with it once the reader gets there.
        if (m_sourceEnded || m_dataEnd % m_blockSize)
            break;
        m_fillStart = m_dataEnd;
        int result = fillNow();
        if (result != TONAL_OK) {
            if (b == 0)
                return result;
            if (result != TONAL_ERR_FILE_EOF)
                m_asyncResult = result; // the first block is good; the next read hears of it
            break;
        }
    }
    // The first block can end before the position asked for, in which case there is nothing to
    // read there.
    return m_position < m_dataEnd ? TONAL_OK : TONAL_ERR_FILE_EOF;
}

// Makes sure the byte at m_position is buffered; TONAL_OK means it lies in [m_dataStart,
// m_dataEnd). It also hands the free half to the file thread, so read() calls it again for every
// block it copies.
int File::ensure() {
    // The reader waits only if it needs bytes outside the window. Otherwise a finished fill is
    // taken over in passing and a running one is left alone.
    if (m_fillOutstanding) {
        if (m_position < m_dataStart || m_position >= m_dataEnd)
            waitFill();
        else if (!hasFlag(TONAL_FILE_BUSY))
            takeOverFill();
    }
    // An error from a background fill is reported once and then cleared, even if the buffered
    // bytes could still serve this call.
    if (m_asyncResult != TONAL_OK) {
        int result = m_asyncResult;
        m_asyncResult = TONAL_OK;
        return result;
    }
    if (m_position >= m_dataStart && m_position < m_dataEnd) {
        // One block left ahead of the reader: the other half goes to the thread.
        const unsigned long long windowEnd = (unsigned long long)m_startOffset + m_length;
        // Nothing is read ahead beyond the end of the file's window, unless the length is not
        // known yet.
        const bool wanted = m_length == TONAL_FILE_SIZE_UNKNOWN || m_dataEnd < windowEnd;
        // With blocks of 16384 and data from 0 to 32768, the condition holds once the reader
        // reaches 16384. The thread then fills from 32768, which falls at index 0, over the block
        // the reader has left.
        if (m_busySemaphore && m_fileThread && !m_fillOutstanding && !m_sourceEnded && wanted &&
            m_dataEnd % m_blockSize == 0 && m_position >= m_dataEnd - m_blockSize) {
            m_fillStart = m_dataEnd;
            // The block about to be overwritten leaves the window before the thread gets it. A
            // seek back into it then waits for the fill and reloads, instead of reading bytes that
            // are being replaced.
            if (m_dataStart < m_dataEnd - m_blockSize)
                m_dataStart = m_dataEnd - m_blockSize;
            // Takes the semaphore on the thread's behalf; fill() gives it back. It must be held
            // before the flags are set, as QUEUED is what makes FileThread::body start the fill.
            semaphoreWait(m_busySemaphore);
            m_fillOutstanding = true;
            setFlag(TONAL_FILE_BUSY | TONAL_FILE_QUEUED);
            m_fileThread->wake();
        }
        return TONAL_OK;
    }
    // The reader has caught up with a block the source left short: go on with it.
    if (m_position == m_dataEnd && m_dataEnd > m_dataStart && m_dataEnd % m_blockSize && !m_sourceEnded &&
        m_nextReadPosition == m_dataEnd) {
        // The fill asks only for the rest of the block, so the bytes already buffered stay where
        // they are and m_dataStart does not move.
        m_fillStart = m_dataEnd;
        return fillNow();
    }
    if (m_sourceEnded && m_position >= m_dataEnd && m_nextReadPosition == m_dataEnd)
        return TONAL_ERR_FILE_EOF;
    return realign();
}

// Copies through the buffer or reads straight into the caller's memory, then swaps and decodes in
// place. readOut counts whole elements and is set even when an error is returned.
int File::read(void* buffer, unsigned int size, unsigned int count, unsigned int* readOut) {
    if (readOut)
        *readOut = 0;
    if (!buffer)
        return TONAL_ERR_INVALID_PARAM;
    // Multiplied in 64 bits, so a product too large for 32 bits is refused rather than wrapped to
    // a small one.
    const unsigned long long total = (unsigned long long)size * count;
    if (total > 0x7FFFFFFFull)
        return TONAL_ERR_INVALID_PARAM;
    unsigned int n = (unsigned int)total;
    int result = TONAL_OK;
    const unsigned long long end = (unsigned long long)m_startOffset + m_length;
    // A request across the end is shortened and reports end of file: at position 90 of 100, asking
    // for 20 gives 10. A position beyond the end is an error.
    if ((unsigned long long)m_position + n > end) {
        if (m_position > end)
            return TONAL_ERR_FILE_BAD;
        n = (unsigned int)(end - m_position);
        result = TONAL_ERR_FILE_EOF;
    }

    unsigned char* out = (unsigned char*)buffer;
    unsigned int delivered = 0;
    int failure = TONAL_OK;
    while (delivered < n && failure == TONAL_OK) {
        const unsigned int want = n - delivered;
        // The direct path needs a single buffer, a seekable source, a position at a block's start
        // and more than one block wanted. A double buffer does not use it, because its source may
        // be in use by the file thread.
        const bool direct = !m_buffer || (m_bufferSize == m_blockSize && want > m_blockSize &&
                                          m_position % m_blockSize == 0 && hasFlag(TONAL_FILE_SEEKABLE));
        if (direct) {
            // Unbuffered, or whole blocks straight into the caller's buffer.
            const unsigned int chunk = m_buffer ? want - want % m_blockSize : want;
            if (m_nextReadPosition != m_position) {
                failure = seekSource(m_position);
                if (failure != TONAL_OK)
                    break;
                m_nextReadPosition = m_position;
            }
            unsigned int got = 0;
            failure = readSourceObserved(out + delivered, chunk, &got);
            m_nextReadPosition += got;
            m_position += got;
            delivered += got;
            if (m_buffer) {
                // The source has moved past what was buffered, so the window becomes empty at the
                // new place. realign() can then carry on from there without a seek when the whole
                // chunk arrived.
                m_dataStart = m_dataEnd = m_nextReadPosition;
                m_sourceEnded = failure == TONAL_ERR_FILE_EOF;
            }
            // Success without bytes counts as the end; otherwise this loop would never finish.
            if (failure == TONAL_OK && got == 0)
                failure = TONAL_ERR_FILE_EOF;
            continue;
        }
        failure = ensure();
        if (failure != TONAL_OK)
            break;
        unsigned int avail = m_dataEnd - m_position;
        // A copy stops at the block's end. The buffer holds whole blocks, so the copy cannot run
        // over its end, and ensure() gets the chance to hand over the next half.
        const unsigned int blockLeft = m_blockSize - m_position % m_blockSize;
        if (avail > blockLeft)
            avail = blockLeft;
        if (avail > want)
            avail = want;
        if (!avail) {
            failure = TONAL_ERR_FILE_EOF;
            break;
        }
        memcpy(out + delivered, m_buffer + m_position % m_bufferSize, avail);
        m_position += avail;
        delivered += avail;
    }
    // Published for fill(), which may be measuring the percentage on the file thread.
    m_positionSnapshot.store(m_position, std::memory_order_relaxed);

    // Applies only to elements of 2 or 4 bytes, and only to whole ones; a partial element at the
    // tail keeps its order.
    if (hasFlag(TONAL_FILE_SWAPENDIAN) && (size == 2 || size == 4)) {
        for (unsigned int i = 0; i + size <= delivered; i += size) {
            unsigned char* e = out + i;
            if (size == 2) {
                unsigned char t = e[0];
                e[0] = e[1];
                e[1] = t;
            } else {
                unsigned char t0 = e[0], t1 = e[1];
                e[0] = e[3];
                e[1] = e[2];
                e[2] = t1;
                e[3] = t0;
            }
        }
    }
    // The key position carries over from call to call, so reading in pieces decodes like one long
    // read. With a key of 3 characters, four bytes from the start use characters 0, 1, 2, 0 and
    // leave the position at 1.
    if (m_keyLength) {
        for (unsigned int i = 0; i < delivered; ++i) {
            out[i] = reverseBits((unsigned char)(out[i] ^ m_key[m_keyPosition]));
            if (++m_keyPosition >= m_keyLength)
                m_keyPosition = 0;
        }
    }
    if (readOut)
        *readOut = size ? delivered / size : 0;
    if (failure != TONAL_OK && failure != TONAL_ERR_FILE_EOF)
        return failure;
    // End of file from a source that nevertheless delivered everything asked for is not passed on.
    if (failure == TONAL_ERR_FILE_EOF && delivered < n)
        return TONAL_ERR_FILE_EOF;
    return result;
}

// Tells whether a source that cannot seek can still serve `target`: from the buffered blocks or
// from the one the source delivers next. An unbuffered file answers yes and leaves the decision to
// seekSource().
bool File::seekReachable(unsigned int target) const {
    if (!m_buffer)
        return true;
    if ((unsigned long long)target == (unsigned long long)m_startOffset + m_length)
        return true; // the end is reached without the source
    const unsigned int block = m_blockSize;
    const unsigned int low = m_dataStart - m_dataStart % block;
    // While a fill is out, its start is used, because its length is not known to the reader yet.
    const unsigned int top = m_fillOutstanding ? m_fillStart : m_dataEnd;
    unsigned long long high;
    if (top <= low)
        high = (unsigned long long)low + block; // before any buffering: the first block only
    else
        high = ((unsigned long long)top + block - 1) / block * block + block;
    return target >= low && target < high;
}

// Works relative to the start offset and clamps to the window: with an offset of 100 and a length
// of 50, seeking -10 from the end gives 40, which is source position 140. A buffered file only
// notes the position; the source moves at the next read that needs it.
int File::seek(int offset, int origin) {
    long long base;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = (long long)m_position - (long long)m_startOffset;
            break;
        case 2:
            base = m_length;
            break;
        default:
            return TONAL_ERR_INVALID_PARAM;
    }
    long long target = base + offset;
    if (target < 0)
        target = 0;
    if (target > (long long)m_length)
        target = m_length;
    unsigned long long absolute = (unsigned long long)m_startOffset + (unsigned long long)target;
    if (absolute > 0xFFFFFFFFull)
        absolute = 0xFFFFFFFFull;
    // Tested before anything changes, so a refused seek leaves both the position and the key as
    // they were.
    if (!hasFlag(TONAL_FILE_SEEKABLE) && !seekReachable((unsigned int)absolute))
        return TONAL_ERR_FILE_COULD_NOT_SEEK;
    // The key runs from the start of the window: offset 10 with a key of 4 characters resumes at
    // character 2.
    if (m_keyLength)
        m_keyPosition = (int)(target % m_keyLength);
    m_position = (unsigned int)absolute;
    m_positionSnapshot.store(m_position, std::memory_order_relaxed);
    if (!m_buffer) {
        int result = seekSource(m_position);
        if (result != TONAL_OK)
            return result;
        m_nextReadPosition = m_position;
        if (const FileCallbacks* attached = attachedOf(m_system))
            if (attached->seek)
                attached->seek(m_attachedHandle, m_position, m_attachedUserData);
    }
    return TONAL_OK;
}

int File::tell(unsigned int* position) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    *position = m_position - m_startOffset;
    return TONAL_OK;
}

// Moves the window, not the read position, so a seek has to follow before reading from the new
// start. For a source of 1000 bytes, an offset of 200 leaves 800, a limit of 500 cuts that to 500,
// and an offset of 1200 leaves 0.
int File::setStartOffset(unsigned int offset) {
    m_startOffset = offset;
    unsigned int avail = m_realSize == TONAL_FILE_SIZE_UNKNOWN ? TONAL_FILE_SIZE_UNKNOWN
                         : m_realSize > offset                 ? m_realSize - offset
                                                               : 0;
    // A limit of 0 means the whole source, not an empty window.
    m_length = m_lengthLimit && m_lengthLimit < avail ? m_lengthLimit : avail;
    return TONAL_OK;
}

int File::getStartOffset(unsigned int* offset) {
    if (!offset)
        return TONAL_ERR_INVALID_PARAM;
    *offset = m_startOffset;
    return TONAL_OK;
}

int File::getPercentBuffered(int* percent) {
    if (!percent)
        return TONAL_ERR_INVALID_PARAM;
    *percent = m_percentBuffered.load(std::memory_order_relaxed);
    return TONAL_OK;
}

// Replaces the one-block buffer with two blocks and gives the file a thread that fills one while
// the reader uses the other. Does nothing for an unbuffered file or one already doubled.
int File::enableDoubleBuffer(unsigned int size) {
    if (!m_blockSize || !m_buffer || m_busySemaphore)
        return TONAL_OK;
    Semaphore* busy = nullptr;
    int result = semaphoreCreate(&busy);
    if (result != TONAL_OK)
        return result;
    // Leaves the semaphore free, which means that no fill is running.
    semaphoreSignal(busy);

    if (size < TONAL_FILE_BLOCKSIZE)
        size = TONAL_FILE_BLOCKSIZE;
    const unsigned int larger = size > m_blockSize ? size : m_blockSize;
    // The new block is a whole multiple of the old one: 5000 over old blocks of 2048 gives 4096,
    // and a buffer of 8192. The copy below relies on this, as old blocks then never straddle the
    // new buffer's end.
    const unsigned int block = larger - larger % m_blockSize;
    const unsigned int bufferSize = block * 2;
    unsigned char* buffer = (unsigned char*)TONAL_Memory_Calloc(bufferSize);
    if (!buffer) {
        semaphoreFree(busy);
        return TONAL_ERR_MEMORY;
    }
    // The bytes already buffered lie inside one old block, so they stay in one
    // piece at their place in the new buffer.
    if (m_dataEnd > m_dataStart)
        memcpy(buffer + m_dataStart % bufferSize, m_buffer + m_dataStart % m_bufferSize, m_dataEnd - m_dataStart);
    if (!m_bufferBorrowed)
        TONAL_Memory_Free(m_buffer);
    m_bufferBorrowed = false;
    m_buffer = buffer;
    m_bufferSize = bufferSize;
    m_blockSize = block;
    m_busySemaphore = busy;

    FileThread* thread = nullptr;
    result = FileThread::forFile(this, &thread);
    if (result != TONAL_OK)
        return result; // the file still reads, filling in the reader
    m_fileThread = thread;
    // The file must be on the thread's list before ensure() wakes the thread, or the fill would
    // not be found.
    thread->attach(this);
    result = ensure();
    // An empty or finished source is no failure to set up double buffering.
    return result == TONAL_ERR_FILE_EOF ? TONAL_OK : result;
}

// ---- disk file ------------------------------------------------------------------------

DiskFile::DiskFile() : m_handle(-1), m_open(false) {}

int DiskFile::openSource(const void* name, unsigned int* realSize) {
    if (!name)
        return TONAL_ERR_FILE_NOT_FOUND;
    char narrow[TONAL_FILE_PATH];
    const char* text = (const char*)name;
    if (hasFlag(TONAL_FILE_UNICODE)) {
        if (strUtf16ToUtf8((const char16_t*)name, narrow, sizeof(narrow)) < 0)
            return TONAL_ERR_INVALID_PARAM;
        text = narrow;
    }
    if (!text[0])
        return TONAL_ERR_FILE_NOT_FOUND;
    char path[TONAL_FILE_PATH];
    // The full path is what gets opened and, if the name is kept, stored in m_name, so open() does
    // not overwrite it with the name as given.
    int result = fileFullPath(text, path, sizeof(path));
    if (result != TONAL_OK)
        return result;
    uint32_t size = 0;
    if ((result = Tonal::fileOpen(path, false, &size, &m_handle)) != TONAL_OK)
        return result;
    m_open = true;
    *realSize = size;
    if (hasFlag(TONAL_FILE_KEEPNAME)) {
        strCopyN(m_name, path, TONAL_FILE_NAME - 1);
        m_name[TONAL_FILE_NAME - 1] = 0;
    }
    return TONAL_OK;
}

int DiskFile::closeSource() {
    if (!m_open)
        return TONAL_OK;
    // Cleared before the handle is closed, so a second call does nothing even if this one fails.
    m_open = false;
    return Tonal::fileClose(m_handle);
}

int DiskFile::readSource(void* buffer, unsigned int bytes, unsigned int* read) {
    uint32_t me = 0;
    currentThreadId(&me);
    // The system's own thread reads without the lock and does not queue behind background reads. A
    // file without a system does not lock either, and if the lock cannot be made the read goes
    // ahead without it.
    const bool elsewhere = m_system && me != m_system->m_threadId;
    CriticalSection* lock = elsewhere ? lazyLock(s_diskLock) : nullptr;
    if (lock) {
        criticalSectionEnter(lock);
        s_diskBusy.store(true);
    }
    FileDiskReadHook hook = s_diskReadHook.load();
    uint32_t got = 0;
    int result = hook ? hook(m_handle, buffer, bytes, &got) : Tonal::fileRead(m_handle, buffer, bytes, &got);
    if (lock) {
        s_diskBusy.store(false);
        criticalSectionLeave(lock);
    }
    *read = got;
    return result;
}

int DiskFile::seekSource(unsigned int position) {
    return Tonal::fileSeek(m_handle, position);
}

// ---- memory file ----------------------------------------------------------------------

MemoryFile::MemoryFile() : m_data(nullptr), m_sourcePosition(0) {
    // With no block size open() allocates no buffer, so each read() copies straight from memory.
    m_blockSize = 0; // the data is in memory already
    // The name given to open() is the data itself here, and keeping it would copy sound bytes as
    // text.
    clearFlag(TONAL_FILE_KEEPNAME);
}

// The limit is the size of the data, so a null pointer is accepted only with a limit of 0. The
// memory is not copied and must outlive the reads.
int MemoryFile::openSource(const void* name, unsigned int* realSize) {
    if (!name && m_lengthLimit)
        return TONAL_ERR_INVALID_PARAM;
    m_data = (const unsigned char*)name;
    m_sourcePosition = 0;
    *realSize = m_lengthLimit;
    return TONAL_OK;
}

int MemoryFile::closeSource() {
    m_data = nullptr;
    return TONAL_OK;
}

// A request beyond the end delivers what is left and reports end of file along with it.
int MemoryFile::readSource(void* buffer, unsigned int bytes, unsigned int* read) {
    const unsigned int avail = m_sourcePosition < m_lengthLimit ? m_lengthLimit - m_sourcePosition : 0;
    const unsigned int n = bytes < avail ? bytes : avail;
    if (n)
        memcpy(buffer, m_data + m_sourcePosition, n);
    m_sourcePosition += n;
    *read = n;
    return n < bytes ? TONAL_ERR_FILE_EOF : TONAL_OK;
}

int MemoryFile::seekSource(unsigned int position) {
    m_sourcePosition = position < m_lengthLimit ? position : m_lengthLimit;
    return TONAL_OK;
}

// ---- empty file -----------------------------------------------------------------------

EmptyFile::EmptyFile() : m_sourcePosition(0) {
    m_blockSize = 0; // nothing to buffer
}

int EmptyFile::openSource(const void*, unsigned int* realSize) {
    m_sourcePosition = 0;
    *realSize = 0;
    return TONAL_OK;
}

int EmptyFile::closeSource() {
    return TONAL_OK;
}

// Only counts bytes: the position advances and the caller's buffer is left as it was. Asking for
// more than remains still reports the remainder, with an error.
int EmptyFile::readSource(void*, unsigned int bytes, unsigned int* read) {
    const unsigned int avail = m_sourcePosition < m_length ? m_length - m_sourcePosition : 0;
    if (bytes > avail) {
        m_sourcePosition += avail;
        *read = avail;
        return TONAL_ERR_INVALID_PARAM;
    }
    m_sourcePosition += bytes;
    *read = bytes;
    return TONAL_OK;
}

int EmptyFile::seekSource(unsigned int position) {
    m_sourcePosition = position;
    return TONAL_OK;
}

// ---- user-callback file ---------------------------------------------------------------

UserFile::UserFile() : m_callbacks{nullptr, nullptr, nullptr, nullptr}, m_handle(nullptr), m_userData(nullptr) {}

// Each callback is chosen by itself, the file's own before the default, and looked up again at
// every call. A change of the defaults therefore reaches files already open. Without an open
// callback the size is 0 and the open succeeds.
int UserFile::openSource(const void* name, unsigned int* realSize) {
    FileOpenCallback open = m_callbacks.open ? m_callbacks.open : s_defaultCallbacks.open;
    *realSize = 0;
    if (!open)
        return TONAL_OK;
    return open(name, hasFlag(TONAL_FILE_UNICODE) ? 1 : 0, realSize, &m_handle, &m_userData);
}

int UserFile::closeSource() {
    FileCloseCallback close = m_callbacks.close ? m_callbacks.close : s_defaultCallbacks.close;
    return close ? close(m_handle, m_userData) : TONAL_OK;
}

int UserFile::readSource(void* buffer, unsigned int bytes, unsigned int* read) {
    FileReadCallback reader = m_callbacks.read ? m_callbacks.read : s_defaultCallbacks.read;
    *read = 0;
    // Without a reader the count stays 0 with success, which File::read and fillNow() turn into
    // end of file.
    return reader ? reader(m_handle, buffer, bytes, read, m_userData) : TONAL_OK;
}

int UserFile::seekSource(unsigned int position) {
    FileSeekCallback seeker = m_callbacks.seek ? m_callbacks.seek : s_defaultCallbacks.seek;
    return seeker ? seeker(m_handle, position, m_userData) : TONAL_OK;
}

void fileSetDefaultCallbacks(const FileCallbacks* callbacks) {
    if (callbacks)
        s_defaultCallbacks = *callbacks;
    else
        s_defaultCallbacks = {nullptr, nullptr, nullptr, nullptr};
}

// ---- file threads ---------------------------------------------------------------------

int FileThread::forFile(File* file, FileThread** out) {
    if (!file || !out)
        return TONAL_ERR_INVALID_PARAM;
    *out = nullptr;
    const bool own = strCompareNI(file->m_name, "http://", 7) == 0;
    CriticalSection* listLock = lazyLock(s_threadListLock);
    if (!listLock)
        return TONAL_ERR_MEMORY;
    // Held until the thread is listed, so two callers cannot both find no shared thread and make
    // two.
    criticalSectionEnter(listLock);
    if (!own && s_sharedThread) {
        *out = s_sharedThread;
        criticalSectionLeave(listLock);
        return TONAL_OK;
    }
    int result = TONAL_ERR_MEMORY;
    // Zeroed memory matters: the failure path below tells by a null m_lock whether there is a lock
    // to free.
    FileThread* made = (FileThread*)TONAL_Memory_Calloc(sizeof(FileThread));
    void* threadMemory = made ? TONAL_Memory_Calloc(sizeof(Thread)) : nullptr;
    if (made && threadMemory) {
        made->m_node.initNode();
        made->m_node.data = made;
        made->m_fileHead.initNode();
        made->m_kind = own ? TONAL_FILETHREAD_OWN : TONAL_FILETHREAD_SHARED;
        made->m_owned = own;
        made->m_thread = new (threadMemory) Thread;
        result = criticalSectionCreate(&made->m_lock, false);
        // Started last, because body() uses the lock and the list head.
        if (result == TONAL_OK)
            result = made->m_thread->create("TONAL file thread", body, made, 0, 8192, true, 0);
    }
    if (result != TONAL_OK) {
        if (made && made->m_lock)
            criticalSectionFree(made->m_lock);
        // This memory is allocated only when `made` exists, and the Thread is then constructed in
        // it, so non-null means there is an object to destroy.
        if (threadMemory) {
            ((Thread*)threadMemory)->~Thread();
            TONAL_Memory_Free(threadMemory);
        }
        if (made)
            TONAL_Memory_Free(made);
        criticalSectionLeave(listLock);
        return result;
    }
    made->m_running = true;
    made->m_node.addBefore(&s_threadHead);
    if (!own)
        s_sharedThread = made;
    criticalSectionLeave(listLock);
    *out = made;
    return TONAL_OK;
}

// Makes one round over the list, filling each file that has a half queued, and returns.
int FileThread::body(void* self) {
    FileThread* thread = (FileThread*)self;
    criticalSectionEnter(thread->m_lock);
    for (LinkedListNode* node = thread->m_fileHead.next; node != &thread->m_fileHead; node = thread->m_visitNext) {
        File* file = (File*)node->data;
        thread->m_visitNext = node->next;
        if (file->hasFlag(TONAL_FILE_QUEUED)) {
            // The list may change while the fill runs; a file that leaves it
            // moves m_visitNext on.
            criticalSectionLeave(thread->m_lock);
            // Runs without the lock, so attach() and detach() need not wait for a slow read. Once
            // fill() has signalled, the reader may free the file, so neither `file` nor `node` is
            // touched afterwards; the loop goes on from m_visitNext.
            file->fill(true);
            criticalSectionEnter(thread->m_lock);
        }
    }
    thread->m_visitNext = nullptr;
    criticalSectionLeave(thread->m_lock);
    return TONAL_OK;
}

int FileThread::attach(File* file) {
    criticalSectionEnter(m_lock);
    file->m_node.removeNode();
    file->m_node.data = file;
    file->m_node.addAfter(&m_fileHead);
    criticalSectionLeave(m_lock);
    return TONAL_OK;
}

int FileThread::detach(File* file) {
    criticalSectionEnter(m_lock);
    // Moves a round in progress past the leaving file, whose node may soon be freed.
    if (m_visitNext == &file->m_node)
        m_visitNext = file->m_node.next;
    file->m_node.removeNode();
    criticalSectionLeave(m_lock);
    // A thread that serves one file ends with it, and release() frees this object, so the caller
    // must not use it again. The lock is left first because release() takes it and then frees it.
    if (m_owned)
        return release();
    return TONAL_OK;
}

int FileThread::wake() {
    return m_thread->wake();
}

int FileThread::release() {
    // The thread is closed before its list and lock are taken apart, as body() works on both.
    m_thread->close();
    m_thread->~Thread();
    TONAL_Memory_Free(m_thread);
    m_thread = nullptr;
    m_running = false;

    // Files still listed fill in their reader from now on. A half handed over
    // after the thread's last round is filled here, or its reader would wait
    // for it for ever.
    criticalSectionEnter(m_lock);
    while (!m_fileHead.isEmpty()) {
        File* file = (File*)m_fileHead.next->data;
        if (file->hasFlag(TONAL_FILE_QUEUED))
            file->fill(true);
        // Cleared so that the file's own close() does not call detach() on a freed thread, and
        // ensure() stops handing halves over.
        file->m_fileThread = nullptr;
        file->m_node.removeNode();
    }
    criticalSectionLeave(m_lock);
    criticalSectionFree(m_lock);

    if (CriticalSection* listLock = lazyLock(s_threadListLock)) {
        // fileShutdown() calls in here with this lock already held, so the section must let the
        // same thread enter twice.
        criticalSectionEnter(listLock);
        m_node.removeNode();
        if (s_sharedThread == this)
            s_sharedThread = nullptr;
        criticalSectionLeave(listLock);
    }
    TONAL_Memory_Free(this);
    return TONAL_OK;
}

int fileShutdown() {
    if (CriticalSection* listLock = s_threadListLock.load()) {
        criticalSectionEnter(listLock);
        // Each release() unlinks its thread from the list, which is what ends the loop.
        while (!s_threadHead.isEmpty())
            ((FileThread*)s_threadHead.next->data)->release();
        criticalSectionLeave(listLock);
    }
    netShutdown();
    // The locks go last because release() above uses the list lock and a closing thread may still
    // be reading under the disk lock. A later use makes them anew.
    freeLazyLock(s_diskLock);
    freeLazyLock(s_threadListLock);
    return TONAL_OK;
}

int fileThreadCount() {
    // Loaded, not made: without a list lock no thread has ever been listed, so the count is 0.
    CriticalSection* listLock = s_threadListLock.load();
    if (!listLock)
        return 0;
    int count = 0;
    criticalSectionEnter(listLock);
    for (LinkedListNode* n = s_threadHead.next; n != &s_threadHead; n = n->next)
        ++count;
    criticalSectionLeave(listLock);
    return count;
}

bool fileDiskBusy() {
    return s_diskBusy.load();
}

// The hook takes the place of the real read in DiskFile::readSource; null restores it.
void fileTestSetDiskRead(FileDiskReadHook hook) {
    s_diskReadHook.store(hook);
}

// Holding this lock makes disk reads on threads other than the system's wait until
// fileTestDiskLockLeave().
int fileTestDiskLockEnter() {
    CriticalSection* lock = lazyLock(s_diskLock);
    return lock ? criticalSectionEnter(lock) : TONAL_ERR_MEMORY;
}

int fileTestDiskLockLeave() {
    // Does not make the lock, since one that was never made cannot have been entered.
    CriticalSection* lock = s_diskLock.load();
    return lock ? criticalSectionLeave(lock) : TONAL_ERR_UNINITIALIZED;
}

} // namespace Tonal
