// tonal_file_net: the network file, a sound's data read from a web or
// streaming-radio server over HTTP/1.1 (ICY replies included).
//
// Open connects, sends one GET request, follows up to 16 redirects and reads
// the reply's headers: their lengths and kinds decide how the body is read,
// and the station headers ("icy-...", "ice-...") become tags, a repeated one
// replacing the earlier value. A reply's head is bounded in bytes and lines
// and the whole open in time, so a server that never ends its headers (or
// never sends them) fails the open instead of holding it. The body is then
// a forward-only byte stream: chunked bodies are joined, the in-band ICY
// metadata blocks are taken out of the audio and their stream title and URL
// become the tags "ARTIST", "TITLE" and "StreamUrl". Everything the server
// sends is outside data: lines are cut to their buffers, numbers are checked
// before use and a bad reply ends the open with a result code, never more.
//
// The file's tags are written by whichever thread reads the body (the file
// thread of a stream) into an inbox under the file's lock; getTags moves the
// inbox into the list it hands out, so a codec merging that list on its own
// thread never meets a tag being written.
//
// Rewinding: the first TONAL_NET_REPLAY bytes of the body are kept as they
// arrive, so a stream that read its start ahead while being created (its
// prebuffering) can go back to it when it starts to play. A seek back once
// more than that has arrived gives 20; a seek forward reads and drops what
// lies between.
//
// Starving: the file is starving while a body read waits on the socket with
// nothing arrived yet, and stops starving as soon as bytes arrive.
#pragma once

#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_file.h"

#include <mutex>

namespace Tonal {

constexpr int TONAL_NET_TEXT = 256;           // host and path buffers (255 characters)
constexpr int TONAL_NET_AUTH = 4096;          // the Base64 authorisation text
constexpr int TONAL_NET_STATUS_LINE = 8192;   // 8,191 characters
constexpr int TONAL_NET_MAX_REDIRECTS = 16;   //
constexpr unsigned int TONAL_NET_READ = 4096; // body bytes one read receives at most
constexpr unsigned int TONAL_NET_METADATA = 255 * 16 + 1;
constexpr unsigned int TONAL_NET_REPLAY = 1u << 20; // body bytes kept for a rewind
constexpr unsigned int TONAL_NET_HEAD_BYTES = 64 * 1024; // a reply's status line and headers
constexpr int TONAL_NET_HEAD_LINES = 256;                 // header lines of one reply
constexpr uint32_t TONAL_NET_OPEN_MS = 20000;             // a whole open, redirects included
constexpr unsigned short TONAL_NET_DEFAULT_PORT = 80;
constexpr int TONAL_NET_VERSION_MAJOR = 22;
constexpr int TONAL_NET_VERSION_MINOR = 2;

// Server kinds, from the first recognised header.
enum : int {
    TONAL_NET_SERVER_UNKNOWN = -1,
    TONAL_NET_SERVER_WEB = 1,     // "Content-Length:" or chunked transfer
    TONAL_NET_SERVER_ICY = 2,     // "icy-" headers
    TONAL_NET_SERVER_ICECAST = 3, // "ice-" headers
};

// A URL taken apart: 37 for a form not accepted, 78 for "mms", 37 for a host
// or path that does not fit or a port above 65,535. `port` is 80 when the URL
// gives none. `credentials` is the text before an at sign that comes before
// the first '/', empty when none.
struct NetUrl {
    char host[TONAL_NET_TEXT];
    char path[TONAL_NET_TEXT];
    char credentials[TONAL_NET_AUTH];
    unsigned short port;
};
int netParseUrl(const char* url, NetUrl* out);

// Standard Base64 with '=' padding into `out` (capacity bytes with the
// terminator); 37 when it does not fit.
int netBase64(const char* text, char* out, int capacity);

// The tags of one ICY metadata block (terminated text) into `tags`: the
// stream title as "ARTIST" and "TITLE" (or only "ARTIST"), the stream URL as
// "StreamUrl", each replacing an older value. 42 when memory runs out.
int netParseMetadata(const char* block, TagList* tags);

// Test seam: replaces the socket layer's connect for every network file
// (null restores it).
typedef int (*NetConnectHook)(const char* host, unsigned short port, int* socket);
void netFileTestSetConnect(NetConnectHook hook);

class NetFile : public File {
public:
    NetFile();
    ~NetFile() override;

    int getTags(void** tags) override;
    int openSource(const void* name, unsigned int* realSize) override;
    int closeSource() override;
    int readSource(void* buffer, unsigned int bytes, unsigned int* read) override;
    int seekSource(unsigned int position) override;
    // Wakes a read blocked on a stalled server, so a close never waits for it.
    int cancelSource() override;

    int m_socket;
    unsigned int m_bodyPosition; // audio bytes received from the server so far
    unsigned int m_readPosition; // where the next read serves from (below m_bodyPosition: the kept start)
    unsigned char* m_replay;     // the body's first bytes as they arrived
    unsigned int m_replayLength;
    unsigned int m_replayCapacity;
    int m_status;                 // of the last reply
    int m_serverKind;             // TONAL_NET_SERVER_...
    unsigned int m_metaInterval;  // 0: no metadata blocks
    unsigned int m_metaCountdown; // audio bytes before the next block
    char* m_metaBuffer;           // TONAL_NET_METADATA bytes, with an interval only
    int m_contentKind;            // 0 other, 3 Ogg, 4 MPEG or a station
    unsigned int m_contentLength; // TONAL_FILE_SIZE_UNKNOWN without "Content-Length:"
    bool m_chunked;
    bool m_chunkStarted; // a chunk's data was read: its line ending comes before the next size
    bool m_chunksEnded;
    unsigned int m_chunkLeft;
    char m_authorization[TONAL_NET_AUTH];
    uint32_t m_openStart;       // the OS clock when the open began
    unsigned int m_headBytes;   // bytes the current reply's head may still take
    int m_headLines;            // lines it may still take

private:
    int exchange(NetUrl* url, bool* redirected);
    int readHeadLine(char* line, int size);
    int readHeaders(const char* path);
    int readMetadata();
    int receive(void* buffer, unsigned int bytes, unsigned int* read);
    void keep(const void* bytes, unsigned int length);
    void addTag(int tagType, const char* name, const char* value, bool unique);

    std::mutex m_tagLock;
    TagList m_inbox;  // written by the body's reader (under m_tagLock)
    TagList m_handed; // what getTags hands out
};

} // namespace Tonal
