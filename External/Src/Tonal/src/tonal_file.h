// tonal_file: buffered reading of sound data, and the file thread.
//
// Every sound's data is read through a `File`: a logical position inside a
// window (start offset and length) of a source, an optional per-byte key and
// byte swapping, and a read buffer of one block. The kinds of file (disk,
// memory, empty, user callbacks) only supply the five source operations.
//
// A stream's file switches to a double buffer: while the reader consumes one
// half, a "TONAL file thread" fills the other. The reader hands a half to the
// thread only once it has left it, waits on the busy semaphore only for the
// half it needs next, and re-reads from the source after any seek outside the
// buffered data, so the bytes it gets are exactly the source's bytes in order
// whatever the sizes of the reads and the source's pieces. What a background
// fill learns (bytes, end of file, errors) is taken over by the reader when it
// next looks, so the thread writes nothing the reader is using. An error of a
// background fill is reported by the next read.
//
// Disk reads made on a thread other than the system's own hold the
// process-wide disk lock and raise the disk-busy flag while they run.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include <atomic>
#include <stdint.h>

namespace Tonal {

class FileThread;

// Bits of File::m_flags.
enum : uint32_t {
    TONAL_FILE_SEEKABLE = 0x1,
    TONAL_FILE_KEEPNAME = 0x2,
    TONAL_FILE_UNICODE = 0x4,
    TONAL_FILE_SWAPENDIAN = 0x8,
    TONAL_FILE_BUSY = 0x10,      // a fill is in progress
    TONAL_FILE_WAITING = 0x20,   // the reader waits for a fill
    TONAL_FILE_CANCELLED = 0x40, //
    TONAL_FILE_QUEUED = 0x80,    // a half is handed to the file thread
    TONAL_FILE_HALF0 = 0x100,    // which half was filled last
    TONAL_FILE_HALF1 = 0x200,
};

constexpr unsigned int TONAL_FILE_BLOCKSIZE = 2048;
// The block a stream's file reads through while the stream is being opened.
constexpr unsigned int TONAL_FILE_TEMPORARY_BUFFER = 16384;
constexpr unsigned int TONAL_FILE_NAME = 256;
constexpr int TONAL_FILE_KEY = 32;
constexpr unsigned int TONAL_FILE_SIZE_UNKNOWN = 0xFFFFFFFFu; // a source that does not know its length
constexpr int TONAL_FILE_PATH = 2048;                         // a full path: 2,047 characters at most

// User and observer callbacks (handles and user data are the user's own).
typedef int (*FileOpenCallback)(const void* name, int unicode, unsigned int* size, void** handle, void** userData);
typedef int (*FileCloseCallback)(void* handle, void* userData);
typedef int (*FileReadCallback)(void* handle, void* buffer, unsigned int bytes, unsigned int* read, void* userData);
typedef int (*FileSeekCallback)(void* handle, unsigned int position, void* userData);

struct FileCallbacks {
    FileOpenCallback open;
    FileCloseCallback close;
    FileReadCallback read;
    FileSeekCallback seek;
};

class File {
public:
    File();
    virtual ~File();

    // ---- the source operations of the kinds ----
    virtual int getTags(void** tags); // 74: no tags
    virtual int getSize(unsigned int* size);
    virtual int openSource(const void* name, unsigned int* realSize) = 0;
    virtual int closeSource() = 0;
    virtual int readSource(void* buffer, unsigned int bytes, unsigned int* read) = 0;
    virtual int seekSource(unsigned int position) = 0;
    virtual int cancelSource();

    // Opens the source with a window of `lengthLimit` bytes (0: all of it) and
    // an optional key (at most 32 characters).
    int open(const void* name, bool unicode, unsigned int lengthLimit, const char* key);
    // Cancels and waits for a fill, leaves the file thread, closes the source
    // and frees the buffers. The source's close result.
    int close();
    // size x count bytes from the position: 22 when clipped at the window's
    // end (the bytes up to it are delivered), 19 from past the end.
    int read(void* buffer, unsigned int size, unsigned int count, unsigned int* read);
    // Origins 0 window start, 1 current position, 2 window end; else 37.
    // Targets are clamped to the window. 20 for a target a source that cannot
    // seek could only reach by reading again.
    int seek(int offset, int origin);
    int tell(unsigned int* position);
    int setStartOffset(unsigned int offset);
    int getStartOffset(unsigned int* offset);
    // Two blocks in one buffer, refilled by a file thread (see above).
    int enableDoubleBuffer(unsigned int size);
    // Before open: reads go through `buffer` (the caller's, at least one block
    // of `size` bytes) instead of a buffer of the file's own, until
    // enableDoubleBuffer or ownBuffer replaces it. 37 when it cannot hold a block.
    int useTemporaryBuffer(unsigned char* buffer, unsigned int size);
    // Gives a file still reading through a temporary buffer its own copy of
    // that block (before the caller's buffer goes); 42 when it cannot.
    int ownBuffer();
    int getPercentBuffered(int* percent);

    void setFlag(uint32_t flag) { m_flags.fetch_or(flag); }
    void clearFlag(uint32_t flag) { m_flags.fetch_and(~flag); }
    bool hasFlag(uint32_t flag) const { return (m_flags.load() & flag) != 0; }

    // ---- state ----
    LinkedListNode m_node;      // in a file thread's list; data = this file
    unsigned int m_length;      // bytes visible to the reader
    unsigned int m_lengthLimit; // the caller's limit (0: the whole source)
    unsigned int m_realSize;    // what the source reported
    void* m_attachedHandle;
    void* m_attachedUserData;
    char m_name[TONAL_FILE_NAME]; // kept only with TONAL_FILE_KEEPNAME (UTF-8)
    unsigned char m_key[TONAL_FILE_KEY];
    int m_keyLength;
    int m_keyPosition;
    unsigned char* m_buffer;
    unsigned int m_bufferSize;
    unsigned int m_blockSize;        // 0: unbuffered
    bool m_bufferBorrowed;           // m_buffer is the caller's temporary buffer
    unsigned int m_position;         // logical position, from the start of the source
    unsigned int m_startOffset;      //
    unsigned int m_dataStart;        // the buffer holds the source's bytes [m_dataStart, m_dataEnd)
    unsigned int m_dataEnd;          //
    unsigned int m_nextReadPosition; // where the source reads next
    bool m_sourceEnded;              // the source reported its end at m_dataEnd
    // The half handed to the file thread: written by the thread until it
    // clears TONAL_FILE_BUSY, then taken over by the reader.
    bool m_fillOutstanding; // reader's own: a hand-off not yet taken over
    unsigned int m_fillStart;
    unsigned int m_fillBytes;
    int m_fillResult;
    std::atomic<unsigned int> m_positionSnapshot; // for the thread's percentage
    std::atomic<int> m_percentBuffered;
    int m_asyncResult; // a background fill's error, reported by the next read
    FileThread* m_fileThread;
    Semaphore* m_busySemaphore;
    std::atomic<uint32_t> m_flags;
    SystemI* m_system;
    // Set by a source that streams from a network while a read waits for
    // bytes that have not arrived (the sound's open state reports it).
    std::atomic<bool> m_starving{false};

    // One fill from m_fillStart to the end of its block (run by the file
    // thread or the reader); the result of its last source read.
    int fill(bool background);

protected:
    // The source read with the observers told; used by every fill and direct read.
    int readSourceObserved(void* buffer, unsigned int bytes, unsigned int* read);

private:
    int ensure();
    int waitFill();
    void takeOverFill();
    int realign();
    int fillNow();
    void freeBuffers();
    bool seekReachable(unsigned int target) const;
};

// Reads from disk through the OS layer; names are POSIX paths, relative ones
// taken from the current directory.
class DiskFile : public File {
public:
    DiskFile();
    int openSource(const void* name, unsigned int* realSize) override;
    int closeSource() override;
    int readSource(void* buffer, unsigned int bytes, unsigned int* read) override;
    int seekSource(unsigned int position) override;

    intptr_t m_handle;
    bool m_open;
};

// Reads from memory: the "name" is the data's address, the limit its length.
class MemoryFile : public File {
public:
    MemoryFile();
    int openSource(const void* name, unsigned int* realSize) override;
    int closeSource() override;
    int readSource(void* buffer, unsigned int bytes, unsigned int* read) override;
    int seekSource(unsigned int position) override;

    const unsigned char* m_data;
    unsigned int m_sourcePosition;
};

// A file without data: reads only move the position; 37 when clipped at the length.
class EmptyFile : public File {
public:
    EmptyFile();
    int openSource(const void* name, unsigned int* realSize) override;
    int closeSource() override;
    int readSource(void* buffer, unsigned int bytes, unsigned int* read) override;
    int seekSource(unsigned int position) override;

    unsigned int m_sourcePosition;
};

// Calls the file's own callbacks, else the process-wide defaults; with
// neither an operation succeeds doing nothing.
class UserFile : public File {
public:
    UserFile();
    int openSource(const void* name, unsigned int* realSize) override;
    int closeSource() override;
    int readSource(void* buffer, unsigned int bytes, unsigned int* read) override;
    int seekSource(unsigned int position) override;

    FileCallbacks m_callbacks;
    void* m_handle;
    void* m_userData;
};

// ---- the file threads ----------------------------------------------------------------

enum FileThreadKind : int {
    TONAL_FILETHREAD_OWN = 3,    // one file's own thread (network streams)
    TONAL_FILETHREAD_SHARED = 5, // the process-wide shared thread
};

class FileThread {
public:
    // The thread a file attaches to: its own for a kept name beginning with
    // "http://", else the shared one (made on first need).
    static int forFile(File* file, FileThread** out);
    // Adds the file at the front of the list; removes it (moving a visit in
    // progress on to the next file) and, for an owned thread, releases the thread.
    int attach(File* file);
    int detach(File* file);
    int wake();
    // Stops the thread, detaches any file still listed and frees the object.
    int release();

    LinkedListNode m_node; // in the process-wide list; data = this thread
    class Thread* m_thread;
    LinkedListNode m_fileHead;
    CriticalSection* m_lock;
    LinkedListNode* m_visitNext;
    int m_kind;
    bool m_owned;
    bool m_running;

private:
    static int body(void* self);
};

// Releases every file thread, stops the socket layer and deletes the disk
// lock (the last system's close).
int fileShutdown();

// Process-wide default callbacks of user-callback files (null: none).
void fileSetDefaultCallbacks(const FileCallbacks* callbacks);

// True while a disk read runs on a thread other than its system's own.
bool fileDiskBusy();

// Test seam: replaces the OS layer's read for disk files (null restores it).
typedef int (*FileDiskReadHook)(intptr_t handle, void* buffer, uint32_t bytes, uint32_t* read);
void fileTestSetDiskRead(FileDiskReadHook hook);
// Test seam: enters and leaves the process-wide disk lock.
int fileTestDiskLockEnter();
int fileTestDiskLockLeave();
// The number of file threads alive.
int fileThreadCount();

} // namespace Tonal
