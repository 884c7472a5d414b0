// tonal_file_net: the network file (see tonal_file_net.h).
#include "External/Src/Tonal/src/tonal_file_net.h"

#include "External/Src/Tonal/posix/src/tonal_net.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_string.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

namespace Tonal {

namespace {

// Null means exchange connects with netConnect. It is loaded once for each request, so a hook set
// during an open is used from the next redirect on.
std::atomic<NetConnectHook> s_connectHook{nullptr};

// A match is by the whole prefix, and netParseUrl skips exactly that many characters to reach the
// host.
struct Scheme {
    const char* prefix;
    bool refused; // recognised, but not spoken
};
const Scheme s_schemes[] = {
    {"http://", false},    {"http:\\\\", false}, {"https://", false},
    {"https:\\\\", false}, {"mms://", true},     {"mms:\\\\", true},
};

// The scheme `url` begins with (without case), or null.
const Scheme* schemeOf(const char* url) {
    for (const Scheme& s : s_schemes)
        if (strCompareNI(url, s.prefix, strLength(s.prefix)) == 0)
            return &s;
    return nullptr;
}

// Carriage return is not in the set. Lines that come through readHeadLine have lost theirs
// already.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Headers that become tags: the name matched at the line's start (with case),
// the tag's name, its tag type and the server kind it tells.
struct HeaderTag {
    const char* header;
    const char* tag;
    int tagType;
    int kind;
};
// readHeaders takes the first entry that matches. No name here begins another, so the order does
// not matter. The icy names end at the colon while the ice names include one space. As readHeaders
// skips further spaces, "icy-name:X" and "icy-name: X" both give "X", but "ice-name:X" matches
// nothing.
const HeaderTag s_headerTags[] = {
    {"icy-br:", "icy-br", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"icy-pub:", "icy-pub", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"icy-notice1:", "icy-notice1", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"icy-notice2:", "icy-notice2", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"icy-name:", "icy-name", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"icy-genre:", "icy-genre", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"icy-url:", "icy-url", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"icy-irc:", "icy-irc", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"icy-icq:", "icy-icq", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"icy-aim:", "icy-aim", TONAL_TAGTYPE_SHOUTCAST, TONAL_NET_SERVER_ICY},
    {"ice-bitrate: ", "ice-bitrate", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-description: ", "ice-description", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-public: ", "ice-public", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-name: ", "ice-name", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-genre: ", "ice-genre", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-url: ", "ice-url", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-irc: ", "ice-irc", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-icq: ", "ice-icq", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-aim: ", "ice-aim", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-audio-info: ", "ice-audio-info", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
    {"ice-private: ", "ice-private", TONAL_TAGTYPE_ICECAST, TONAL_NET_SERVER_ICECAST},
};

// Decimal digits at `text` (leading blanks skipped) as an unsigned number:
// false when there are none or the value passes `limit`.
bool parseDecimal(const char* text, unsigned long long limit, unsigned long long* value) {
    while (*text == ' ' || *text == '\t')
        ++text;
    unsigned long long v = 0;
    bool any = false;
    for (; *text >= '0' && *text <= '9'; ++text) {
        v = v * 10 + (unsigned)(*text - '0');
        any = true;
        // Tested after each digit, so with the limits used here the number is refused long before
        // 64 bits could overflow.
        if (v > limit)
            return false;
    }
    *value = v;
    return any;
}

// Hexadecimal digits (a chunk size): false when they pass 32 bits.
bool parseHex(const char* text, unsigned int* value) {
    while (*text == ' ' || *text == '\t')
        ++text;
    unsigned long long v = 0;
    // Stops at the first character that is not a hexadecimal digit, so whatever follows the size
    // on the line is ignored: "1a;x" gives 1 * 16 + 10 = 26.
    for (;; ++text) {
        int d;
        if (*text >= '0' && *text <= '9')
            d = *text - '0';
        else if (*text >= 'a' && *text <= 'f')
            d = *text - 'a' + 10;
        else if (*text >= 'A' && *text <= 'F')
            d = *text - 'A' + 10;
        else
            break;
        v = v * 16 + (unsigned)d;
        // Checking inside the loop keeps the 64-bit sum from wrapping however many digits the
        // server sends.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *value = (unsigned int)v;
    return true;
}

// Copies [begin, end) into a buffer of TONAL_NET_TEXT; false when it does not fit.
bool copyText(char* out, const char* begin, const char* end) {
    const long n = end - begin;
    // One byte of TONAL_NET_TEXT is kept for the terminator, so the longest text that fits is
    // TONAL_NET_TEXT - 1 characters. Nothing is written to the buffer on failure.
    if (n < 0 || n >= TONAL_NET_TEXT)
        return false;
    memcpy(out, begin, (size_t)n);
    out[n] = 0;
    return true;
}

// The value after `key` up to the next ';' without a closing quote, into
// `out` (capacity bytes); false when the key is absent.
bool metadataValue(const char* block, const char* key, char* out, int capacity) {
    const char* at = strFind(block, key);
    if (!at)
        return false;
    const char* begin = at + strLength(key);
    const char* end = begin;
    while (*end && *end != ';')
        ++end;
    // The test against begin keeps an empty value from looking back at the key's own opening
    // quote.
    if (end > begin && end[-1] == '\'')
        --end;
    int n = (int)(end - begin);
    if (n > capacity - 1)
        n = capacity - 1;
    memcpy(out, begin, (size_t)n);
    out[n] = 0;
    return true;
}

// The length passed includes the terminator, so the stored data is a complete C string.
int addText(TagList* tags, const char* name, const char* value) {
    return tags->add(TONAL_TAGTYPE_SHOUTCAST, name, value, (unsigned int)strLength(value) + 1, TONAL_TAGDATATYPE_STRING,
                     true);
}

} // namespace

// ---- URLs, Base64 and metadata --------------------------------------------------------------

int netParseUrl(const char* url, NetUrl* out) {
    if (!url || !out)
        return TONAL_ERR_INVALID_PARAM;
    // Cleared before the scheme is looked at, so a URL refused for its scheme leaves empty strings
    // and not those of an earlier parse.
    out->host[0] = out->path[0] = out->credentials[0] = 0;
    out->port = TONAL_NET_DEFAULT_PORT;
    const Scheme* scheme = schemeOf(url);
    if (!scheme)
        return TONAL_ERR_INVALID_PARAM;
    if (scheme->refused)
        return TONAL_ERR_UNSUPPORTED;
    const char* p = url + strLength(scheme->prefix);

    // Credentials: everything before an at sign that comes before the first '/'.
    const char* slash = p;
    while (*slash && *slash != '/')
        ++slash;
    const char* at = nullptr;
    // The last at sign before the slash wins, so a password may contain one itself. An at sign in
    // the path is not looked at.
    for (const char* c = p; c < slash; ++c)
        if (*c == '@')
            at = c;
    // Credentials have to come off before the host is sought: their colon would otherwise end the
    // host and be read as the start of a port.
    if (at) {
        const long n = at - p;
        if (n >= TONAL_NET_AUTH)
            return TONAL_ERR_INVALID_PARAM;
        memcpy(out->credentials, p, (size_t)n);
        out->credentials[n] = 0;
        p = at + 1;
    }

    const char* hostEnd = p;
    while (*hostEnd && *hostEnd != ':' && *hostEnd != '/')
        ++hostEnd;
    if (!copyText(out->host, p, hostEnd))
        return TONAL_ERR_INVALID_PARAM;
    p = hostEnd;
    if (*p == ':') {
        ++p;
        unsigned long port = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            port = port * 10 + (unsigned)(*p - '0');
            // Checked at every digit, so a long run of digits cannot overflow: for "99999" the
            // value 9999 passes and 99999 is refused.
            if (port > 65535)
                return TONAL_ERR_INVALID_PARAM;
        }
        out->port = (unsigned short)port;
    }

    // A request needs a path, so a URL that ends after the host or port asks for the root.
    if (!*p || isBlank(*p)) {
        strCopy(out->path, "/");
        return TONAL_OK;
    }
    const char* end = p + strLength(p);
    // Trailing blanks, which a Location line may carry, would otherwise end up inside the request
    // line and spoil the extension test in readHeaders.
    while (end > p && isBlank(end[-1]))
        --end;
    return copyText(out->path, p, end) ? TONAL_OK : TONAL_ERR_INVALID_PARAM;
}

// Encodes three bytes as four characters and pads the last group with '='. "a:b" becomes "YTpi"
// and "ab" becomes "YWI=". When the result does not fit, the output is an empty string and nothing
// partial is left behind.
int netBase64(const char* text, char* out, int capacity) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!text || !out || capacity < 1)
        return TONAL_ERR_INVALID_PARAM;
    const int length = strLength(text);
    // Whole groups of four plus the terminator: 4 bytes of text need (4 + 2) / 3 * 4 + 1 = 9.
    const long long needed = (long long)(length + 2) / 3 * 4 + 1;
    if (needed > capacity) {
        out[0] = 0;
        return TONAL_ERR_INVALID_PARAM;
    }
    // Read as unsigned, since a negative char from UTF-8 text would fill the upper bits of the
    // triple with ones and spoil its neighbours.
    const unsigned char* in = (const unsigned char*)text;
    int o = 0;
    for (int i = 0; i < length; i += 3) {
        const unsigned int b0 = in[i];
        // Missing bytes of the last group count as zero bits. The characters that would consist of
        // nothing else are replaced by '=' below.
        const unsigned int b1 = i + 1 < length ? in[i + 1] : 0;
        const unsigned int b2 = i + 2 < length ? in[i + 2] : 0;
        const unsigned int triple = b0 << 16 | b1 << 8 | b2;
        out[o++] = kAlphabet[(triple >> 18) & 63];
        out[o++] = kAlphabet[(triple >> 12) & 63];
        out[o++] = i + 1 < length ? kAlphabet[(triple >> 6) & 63] : '=';
        out[o++] = i + 2 < length ? kAlphabet[triple & 63] : '=';
    }
    out[o] = 0;
    return TONAL_OK;
}

// Takes one null-terminated metadata block and adds what it finds to the list. Keys that are
// absent are no error. readMetadata calls this with m_tagLock held, because the list it passes is
// the shared inbox.
int netParseMetadata(const char* block, TagList* tags) {
    if (!block || !tags)
        return TONAL_ERR_INVALID_PARAM;
    char value[TONAL_NET_METADATA];
    int result = TONAL_OK;
    if (metadataValue(block, "StreamTitle='", value, sizeof(value))) {
        // Splits at the first " - ": "A - B - C" gives the artist "A" and the title "B - C".
        // Ending the string at the dash lets both halves be used in place, the second one starting
        // 3 characters on.
        char* dash = (char*)strFind(value, " - ");
        if (dash) {
            *dash = 0;
            result = addText(tags, "ARTIST", value);
            if (result == TONAL_OK)
                result = addText(tags, "TITLE", dash + 3);
        } else {
            result = addText(tags, "ARTIST", value);
        }
    }
    if (result == TONAL_OK && metadataValue(block, "StreamUrl='", value, sizeof(value)))
        result = addText(tags, "StreamUrl", value);
    return result;
}

void netFileTestSetConnect(NetConnectHook hook) {
    s_connectHook.store(hook);
}

// ---- NetFile --------------------------------------------------------------------------------

NetFile::NetFile()
    : m_socket(-1), m_bodyPosition(0), m_readPosition(0), m_replay(nullptr), m_replayLength(0), m_replayCapacity(0),
      m_status(0), m_serverKind(TONAL_NET_SERVER_UNKNOWN), m_metaInterval(0), m_metaCountdown(0), m_metaBuffer(nullptr),
      m_contentKind(4), m_contentLength(TONAL_FILE_SIZE_UNKNOWN), m_chunked(false), m_chunkStarted(false),
      m_chunksEnded(false), m_chunkLeft(0), m_authorization{} {}

// The source has to be closed here: by the time the base destructor runs, a virtual call no longer
// reaches this class, and the socket and buffers would stay behind.
NetFile::~NetFile() {
    closeSource();
    m_inbox.release();
    m_handed.release();
}

// Tags go through two lists. Reading threads add to m_inbox under the lock, and this moves them
// into m_handed, which no other method but the destructor touches. The caller can therefore walk
// the returned list while new tags arrive. It stays owned by the file and may grow at the next
// call.
int NetFile::getTags(void** tags) {
    if (!tags)
        return TONAL_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(m_tagLock);
    // The list is circular, so a head that points to itself means there is nothing new.
    if (m_inbox.m_head.next != &m_inbox.m_head)
        m_handed.merge(&m_inbox);
    *tags = &m_handed;
    return TONAL_OK;
}

// Safe to call while another thread is in getTags, as both take m_tagLock. The caller must not
// hold it already, because the mutex is not recursive.
void NetFile::addTag(int tagType, const char* name, const char* value, bool unique) {
    std::lock_guard<std::mutex> hold(m_tagLock);
    m_inbox.add(tagType, name, value, (unsigned int)strLength(value) + 1, TONAL_TAGDATATYPE_STRING, unique);
}

// Connects, follows redirects and reads the headers, so that on success the socket stands at the
// first byte of the body. All state is reset first, which lets one object be opened again. Every
// failure after the first request has been tried goes through closeSource, so no socket or
// metadata buffer outlives a failed open.
int NetFile::openSource(const void* name, unsigned int* realSize) {
    if (!name || !realSize)
        return TONAL_ERR_INVALID_PARAM;
    char text[TONAL_FILE_PATH];
    if (hasFlag(TONAL_FILE_UNICODE)) {
        if (strUtf16ToUtf8((const char16_t*)name, text, sizeof(text)) < 0)
            return TONAL_ERR_INVALID_PARAM;
    } else {
        strCopyN(text, (const char*)name, sizeof(text) - 1);
        text[sizeof(text) - 1] = 0;
    }
    // Drops the replay data of an earlier open along with its socket. The kept length and the body
    // position must both start at zero, since readSource keeps bytes only while the two are equal.
    closeSource();
    m_bodyPosition = m_readPosition = 0;
    m_status = 0;
    m_serverKind = TONAL_NET_SERVER_UNKNOWN;
    m_metaInterval = m_metaCountdown = 0;
    m_contentKind = 4;
    m_contentLength = TONAL_FILE_SIZE_UNKNOWN;
    m_chunked = m_chunkStarted = m_chunksEnded = false;
    m_chunkLeft = 0;
    m_authorization[0] = 0;
    m_starving.store(false);
    // Taken once for the whole open. The time readHeadLine allows is therefore shared by all
    // redirects and does not start afresh with each.
    timeMilliseconds(&m_openStart);

    int result = netInit();
    if (result != TONAL_OK)
        return result;
    NetUrl* url = (NetUrl*)TONAL_Memory_Alloc(sizeof(NetUrl));
    if (!url)
        return TONAL_ERR_MEMORY;
    result = netParseUrl(text, url);
    // Encoded once, before the loop, because exchange rebuilds its request from m_authorization
    // for each connection.
    if (result == TONAL_OK && url->credentials[0])
        result = netBase64(url->credentials, m_authorization, sizeof(m_authorization));

    for (int redirects = 0; result == TONAL_OK;) {
        bool redirected = false;
        result = exchange(url, &redirected);
        if (result != TONAL_OK || !redirected)
            break;
        // Each request asks for the connection to be closed, so a redirect needs a new one. The
        // socket is set to -1 so that closeSource does not close the same descriptor again.
        netClose(m_socket);
        m_socket = -1;
        // Exactly TONAL_NET_MAX_REDIRECTS redirects are followed. One more sets the error, which
        // ends the loop through its condition.
        if (++redirects > TONAL_NET_MAX_REDIRECTS)
            result = TONAL_ERR_HTTP;
    }
    // The path is the one of the last redirect, so the file extension is judged on what is really
    // being served.
    if (result == TONAL_OK)
        result = readHeaders(url->path);
    TONAL_Memory_Free(url);
    if (result != TONAL_OK) {
        closeSource();
        return result;
    }
    *realSize = m_contentLength;
    return TONAL_OK;
}

// One request on a new connection and the reply's status; a redirect
// replaces the URL's host, port and path with the location's.
int NetFile::exchange(NetUrl* url, bool* redirected) {
    *redirected = false;
    // Loaded into a local so that the test and the call see the same hook even if it is replaced
    // in between.
    NetConnectHook hook = s_connectHook.load();
    int result = hook ? hook(url->host, url->port, &m_socket) : netConnect(url->host, url->port, &m_socket);
    if (result != TONAL_OK) {
        m_socket = -1;
        return result;
    }
    char* line = (char*)TONAL_Memory_Alloc(TONAL_NET_STATUS_LINE);
    if (!line)
        return TONAL_ERR_MEMORY;
    int n = snprintf(line, TONAL_NET_STATUS_LINE,
                     "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: TONAL/%d.%d\r\nIcy-MetaData:1\r\n", url->path,
                     url->host, TONAL_NET_VERSION_MAJOR, TONAL_NET_VERSION_MINOR);
    if (m_authorization[0])
        n += snprintf(line + n, TONAL_NET_STATUS_LINE - (size_t)n, "Authorization: Basic %s\r\n", m_authorization);
    n += snprintf(line + n, TONAL_NET_STATUS_LINE - (size_t)n, "Connection: close\r\n\r\n");
    if (n >= TONAL_NET_STATUS_LINE) {
        TONAL_Memory_Free(line);
        return TONAL_ERR_INVALID_PARAM;
    }
    unsigned int sent = 0;
    result = netSend(m_socket, line, (unsigned int)n, &sent);
    // The byte and line budgets are renewed for each reply. The status line and all headers after
    // it, including those read later by readHeaders, draw on the same two counters.
    m_headBytes = TONAL_NET_HEAD_BYTES;
    m_headLines = TONAL_NET_HEAD_LINES;
    if (result == TONAL_OK)
        result = readHeadLine(line, TONAL_NET_STATUS_LINE);

    if (result == TONAL_OK) {
        // "HTTP/1.0", "HTTP/1.1" or "ICY", then the status code.
        const char* word = line;
        const char* wordEnd = word;
        while (*wordEnd && *wordEnd != ' ')
            ++wordEnd;
        const long length = wordEnd - word;
        const bool known = (length == 8 && (!strCompareN(word, "HTTP/1.0", 8) || !strCompareN(word, "HTTP/1.1", 8))) ||
                           (length == 3 && !strCompareN(word, "ICY", 3));
        const char* code = wordEnd;
        while (*code == ' ')
            ++code;
        if (!known || !*code) {
            result = TONAL_ERR_INVALID_PARAM;
        } else {
            unsigned long long status = 0;
            // "HTTP/1.1 200 OK" gives 200. A code that is no number or is above 999 becomes 0 and
            // falls to the default case as a plain HTTP error.
            m_status = parseDecimal(code, 999, &status) ? (int)status : 0;
            switch (m_status) {
                case 200:
                    break;
                case 301:
                case 302:
                case 303:
                case 305:
                case 307:
                    *redirected = true;
                    break;
                case 401:
                case 403:
                    result = TONAL_ERR_HTTP_ACCESS;
                    break;
                case 404:
                    result = TONAL_ERR_FILE_NOT_FOUND;
                    break;
                case 407:
                    result = TONAL_ERR_HTTP_PROXY_AUTH;
                    break;
                case 408:
                    result = TONAL_ERR_HTTP_TIMEOUT;
                    break;
                default:
                    result = m_status >= 500 && m_status <= 505 ? TONAL_ERR_HTTP_SERVER_ERROR : TONAL_ERR_HTTP;
                    break;
            }
        }
    }

    if (result == TONAL_OK && *redirected) {
        // The headers up to "Location: "; an empty line first ends the search.
        result = TONAL_ERR_HTTP;
        for (;;) {
            const int read = readHeadLine(line, TONAL_NET_STATUS_LINE);
            if (read == TONAL_ERR_HTTP_TIMEOUT)
                result = read;
            if (read != TONAL_OK || !line[0])
                break;
            if (strCompareN(line, "Location: ", 10) != 0)
                continue;
            const char* location = line + 10;
            // A location without a scheme is a host and a path.
            char* full = (char*)TONAL_Memory_Alloc(TONAL_NET_STATUS_LINE + 8);
            NetUrl* next = (NetUrl*)TONAL_Memory_Alloc(sizeof(NetUrl));
            if (!full || !next) {
                result = TONAL_ERR_MEMORY;
            } else {
                full[0] = 0;
                if (!schemeOf(location))
                    strCopy(full, "http://");
                strAppend(full, location);
                result = netParseUrl(full, next);
                if (result == TONAL_OK) {
                    if (next->host[0])
                        strCopy(url->host, next->host);
                    if (next->path[0])
                        strCopy(url->path, next->path);
                    if (next->port)
                        url->port = next->port;
                }
            }
            if (full)
                TONAL_Memory_Free(full);
            if (next)
                TONAL_Memory_Free(next);
            break;
        }
    }
    // Freed only here, because the location used above points into this buffer.
    TONAL_Memory_Free(line);
    return result;
}

// One line of a reply's head, read as netReadLine reads it but within the
// open's bounds: 26 once the head has used its bytes or lines, 30 once the
// open has used its time. The clock is looked at between short waits, so a
// server that sends nothing holds the open no longer than one of them.
int NetFile::readHeadLine(char* line, int size) {
    constexpr uint32_t WAIT_SLICE_MS = 50;
    line[0] = 0;
    if (m_headLines <= 0)
        return TONAL_ERR_HTTP;
    --m_headLines;
    int kept = 0;
    int result = TONAL_OK;
    for (;;) {
        uint32_t now = 0;
        timeMilliseconds(&now);
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
        // 0x10 it gives 32.
        const uint32_t spent = now - m_openStart;
        if (spent >= TONAL_NET_OPEN_MS) {
            result = TONAL_ERR_HTTP_TIMEOUT;
            break;
        }
        if (!m_headBytes) {
            result = TONAL_ERR_HTTP;
            break;
        }
        const uint32_t left = TONAL_NET_OPEN_MS - spent;
        // The wait is cut to the time left, so the last one does not run past the bound. Coming
        // back without data leads to the clock again and not to a receive that could block.
        if (!netWaitReadable(m_socket, left < WAIT_SLICE_MS ? left : WAIT_SLICE_MS))
            continue;
        char c = 0;
        unsigned int got = 0;
        const int r = netReceive(m_socket, &c, 1, &got);
        if (r == TONAL_ERR_NET_WOULD_BLOCK) {
            result = r;
            break;
        }
        // A closed connection or another receive error ends the line with success. The callers
        // then see what was gathered, and on the next call an empty line, which ends the head.
        if (r != TONAL_OK || got != 1)
            break;
        --m_headBytes;
        if (c == '\n')
            break;
        // Dropped wherever it stands, so the "\r\n" that closes the head comes out as an empty
        // line.
        if (c == '\r')
            continue;
        // A line too long for the buffer is cut, but its remainder is still read up to the
        // newline, so it cannot be taken for a further header.
        if (kept < size - 1)
            line[kept++] = c;
    }
    line[kept] = 0;
    return result;
}

// The headers of a 200 reply, the content kind and the metadata buffer.
int NetFile::readHeaders(const char* path) {
    char* line = (char*)TONAL_Memory_Alloc(TONAL_NET_STATUS_LINE);
    if (!line)
        return TONAL_ERR_MEMORY;
    int result = TONAL_OK;
    // Stops at the empty line or at the first error. Header names are compared with case and from
    // the first character of the line.
    while ((result = readHeadLine(line, TONAL_NET_STATUS_LINE)) == TONAL_OK && line[0]) {
        int kind = TONAL_NET_SERVER_UNKNOWN;
        unsigned long long value = 0;
        if (!strCompareN(line, "Content-Length:", 15)) {
            // A length that does not fit 32 bits is no length.
            if (parseDecimal(line + 15, TONAL_FILE_SIZE_UNKNOWN - 1ull, &value))
                m_contentLength = (unsigned int)value;
            kind = TONAL_NET_SERVER_WEB;
        } else if (!strCompareN(line, "Transfer-Encoding: chunked", 26)) {
            m_chunked = true;
            kind = TONAL_NET_SERVER_WEB;
        } else if (!strCompareN(line, "icy-metaint:", 12)) {
            // Zero, from a missing or unusable number, means that the body carries no metadata
            // blocks.
            m_metaInterval = parseDecimal(line + 12, 0x7FFFFFFFull, &value) ? (unsigned int)value : 0;
            kind = TONAL_NET_SERVER_ICY;
        } else {
            for (const HeaderTag& h : s_headerTags) {
                const int n = strLength(h.header);
                if (strCompareN(line, h.header, n) != 0)
                    continue;
                const char* v = line + n;
                while (*v == ' ')
                    ++v;
                addTag(h.tagType, h.tag, v, true);
                kind = h.kind;
                break;
            }
        }
        // The first header that tells a kind decides it; later ones do not change it.
        if (kind != TONAL_NET_SERVER_UNKNOWN && m_serverKind == TONAL_NET_SERVER_UNKNOWN)
            m_serverKind = kind;
    }
    TONAL_Memory_Free(line);
    // A head cut off by its bounds is no head; a failed receive ends it as an empty line would.
    if (result == TONAL_ERR_HTTP_TIMEOUT || result == TONAL_ERR_HTTP)
        return result;

    m_contentKind = 4;
    // For these two kinds the extension in the path decides: 3 for ".ogg", 4 for ".mp3", without
    // case, and 0 for the rest. The other kinds stay at 4, which is also the value for which
    // receive takes metadata blocks out of the body.
    if (m_serverKind == TONAL_NET_SERVER_WEB || m_serverKind == TONAL_NET_SERVER_ICECAST) {
        m_contentKind = 0;
        const int n = strLength(path);
        if (n >= 4 && !strCompareNI(path + n - 4, ".ogg", 4))
            m_contentKind = 3;
        else if (n >= 4 && !strCompareNI(path + n - 4, ".mp3", 4))
            m_contentKind = 4;
    }
    if (m_metaInterval) {
        m_metaCountdown = m_metaInterval;
        m_metaBuffer = (char*)TONAL_Memory_Alloc(TONAL_NET_METADATA);
        if (!m_metaBuffer)
            return TONAL_ERR_MEMORY; // the caller closes the file
    }
    return TONAL_OK;
}

// A block starts with one byte that counts units of 16 bytes: 3 means 48 bytes of text, 0 means
// nothing has changed since the last block. The socket must stand exactly at that byte, which
// receive ensures with m_metaCountdown.
int NetFile::readMetadata() {
    unsigned char length = 0;
    unsigned int got = 0;
    int result = netReceive(m_socket, &length, 1, &got);
    if (result == TONAL_ERR_FILE_EOF)
        return result; // the stream ended between two blocks
    if (result != TONAL_OK || got != 1)
        return TONAL_ERR_NET_SOCKET;
    // Zeroed first, because the text may be shorter than the previous block and the parser reads
    // up to a null.
    memset(m_metaBuffer, 0, TONAL_NET_METADATA);
    if (!length)
        return TONAL_OK;
    result = netReceive(m_socket, m_metaBuffer, (unsigned int)length * 16, &got);
    if (result != TONAL_OK)
        return result;
    // Taken only after the text has arrived, so a slow server does not hold up a thread in
    // getTags.
    std::lock_guard<std::mutex> hold(m_tagLock);
    return netParseMetadata(m_metaBuffer, &m_inbox);
}

// Two positions are kept: m_bodyPosition counts what has come from the server, m_readPosition is
// where the reader stands. While the reader is behind, it is served from the replay buffer. Once
// it has caught up, reads go to the socket and the two move together.
int NetFile::readSource(void* buffer, unsigned int bytes, unsigned int* read) {
    *read = 0;
    if (m_readPosition < m_bodyPosition && m_readPosition < m_replayLength) {
        // A rewind: the kept start first.
        unsigned int n = (m_replayLength < m_bodyPosition ? m_replayLength : m_bodyPosition) - m_readPosition;
        if (n > bytes)
            n = bytes;
        memcpy(buffer, m_replay + m_readPosition, n);
        m_readPosition += n;
        *read = n;
        return TONAL_OK;
    }
    // Noted before the call, as receive advances m_bodyPosition.
    const unsigned int at = m_bodyPosition;
    const int result = receive(buffer, bytes, read);
    // Bytes are kept only if they continue the replay buffer without a gap. After an allocation
    // failure in keep the two values differ for good, so nothing is appended at a wrong place.
    if (at < TONAL_NET_REPLAY && at == m_replayLength)
        keep(buffer, *read);
    m_readPosition = m_bodyPosition;
    return result;
}

// Appends to the replay buffer, up to TONAL_NET_REPLAY bytes in total; what goes beyond is left
// out. The capacity starts at 65,536 and doubles: 65,000 bytes kept and 2,000 more need 67,000, so
// it grows to 131,072.
void NetFile::keep(const void* bytes, unsigned int length) {
    if (length > TONAL_NET_REPLAY - m_replayLength)
        length = TONAL_NET_REPLAY - m_replayLength;
    if (!length)
        return;
    if (m_replayLength + length > m_replayCapacity) {
        unsigned int capacity = m_replayCapacity ? m_replayCapacity : 65536;
        while (capacity < m_replayLength + length)
            capacity *= 2;
        // Held in a separate variable, so that on failure m_replay still names the old block for
        // closeSource to free.
        void* bigger = TONAL_Memory_ReAlloc(m_replay, capacity);
        if (!bigger)
            return; // no more is kept: a rewind past here fails
        m_replay = (unsigned char*)bigger;
        m_replayCapacity = capacity;
    }
    memcpy(m_replay + m_replayLength, bytes, length);
    m_replayLength += length;
}

// Body bytes from the server: chunks joined, metadata blocks taken out.
int NetFile::receive(void* buffer, unsigned int bytes, unsigned int* read) {
    *read = 0;
    if (m_socket < 0)
        return TONAL_ERR_NET_SOCKET;
    unsigned int want = bytes;
    int result = TONAL_OK;
    if (m_chunked) {
        // Remembered so that reads after the last chunk report the end without waiting on the
        // socket for another size line.
        if (m_chunksEnded)
            return TONAL_ERR_FILE_EOF;
        if (!m_chunkLeft) {
            char line[TONAL_NET_TEXT];
            // The data of a chunk is followed by a line end of its own, which has to be read away
            // before the next size line. The first chunk has none before it.
            if (m_chunkStarted && (result = netReadLine(m_socket, line, sizeof(line))) != TONAL_OK)
                return result;
            if ((result = netReadLine(m_socket, line, sizeof(line))) != TONAL_OK)
                return result;
            unsigned int size = 0;
            if (!parseHex(line, &size))
                return TONAL_ERR_HTTP;
            if (!size) {
                m_chunksEnded = true;
                return TONAL_ERR_FILE_EOF;
            }
            m_chunkLeft = size;
            m_chunkStarted = true;
        }
        if (want > m_chunkLeft)
            want = m_chunkLeft;
    }
    if (m_metaInterval) {
        if (!m_metaCountdown) {
            if (m_contentKind == 4) {
                if ((result = readMetadata()) != TONAL_OK)
                    return result;
            } else if (m_contentKind != 0 && m_contentKind != 3) {
                return TONAL_ERR_INVALID_PARAM;
            }
            m_metaCountdown = m_metaInterval;
        }
        // A read stops short of the next metadata block. With 100 bytes to go and 2,048 wanted it
        // delivers 100, and the next call begins with the block.
        if (want > m_metaCountdown)
            want = m_metaCountdown;
    }
    if (m_contentLength != TONAL_FILE_SIZE_UNKNOWN) {
        // With a length of 1,000 and 900 received, a read of 2,048 is cut to 100. The next one
        // ends here without touching the socket.
        if (m_bodyPosition >= m_contentLength)
            return TONAL_ERR_FILE_EOF;
        if (want > m_contentLength - m_bodyPosition)
            want = m_contentLength - m_bodyPosition;
    }
    if (want > TONAL_NET_READ)
        want = TONAL_NET_READ;

    // Received whole, piece by piece: starving while nothing waits.
    unsigned int got = 0;
    while (got < want && result == TONAL_OK) {
        if (!netReadable(m_socket))
            m_starving.store(true);
        unsigned int piece = 0;
        result = netReceiveSome(m_socket, (char*)buffer + got, want - got, &piece);
        m_starving.store(false);
        got += piece;
    }
    // The counters move by what really arrived, also when an error ended the loop. The bytes
    // before the error are delivered together with it.
    m_bodyPosition += got;
    if (m_metaInterval)
        m_metaCountdown -= got;
    if (m_chunked)
        m_chunkLeft -= got;
    *read = got;
    return result;
}

// A server stream only runs forward. Going back works solely while everything received so far is
// in the replay buffer; going forward means reading and discarding. A failed forward seek leaves
// the position where the data stopped.
int NetFile::seekSource(unsigned int position) {
    if (position == m_readPosition)
        return TONAL_OK;
    if (position < m_bodyPosition) {
        // The whole stretch up to m_bodyPosition is needed, not just the target, because reading
        // on from there must reach the live data without a gap.
        if (m_replayLength < m_bodyPosition)
            return TONAL_ERR_FILE_COULD_NOT_SEEK; // what lies between was not kept
        m_readPosition = position;
        return TONAL_OK;
    }
    // A target at or past the live end abandons a rewind in progress, so that the reads below come
    // from the server and not from the replay buffer.
    m_readPosition = m_bodyPosition;
    if (position == m_bodyPosition)
        return TONAL_OK;
    const unsigned int distance = position - m_bodyPosition;
    const unsigned int pieceSize = distance < 16384 ? distance : 16384;
    unsigned char* piece = (unsigned char*)TONAL_Memory_Alloc(pieceSize);
    if (!piece)
        return TONAL_ERR_MEMORY;
    int result = TONAL_OK;
    while (m_bodyPosition < position) {
        const unsigned int left = position - m_bodyPosition;
        unsigned int got = 0;
        // Goes through readSource so that skipped bytes are still kept for a later rewind. Its
        // result is ignored: a short read only means another round, and a read that yields nothing
        // ends the loop.
        readSource(piece, left < pieceSize ? left : pieceSize, &got);
        if (!got) {
            result = TONAL_ERR_FILE_COULD_NOT_SEEK;
            break;
        }
    }
    TONAL_Memory_Free(piece);
    return result;
}

// Can be called repeatedly, and openSource and the destructor rely on that: every pointer is
// cleared once freed. Tags are left alone, since a caller may still hold the list from getTags.
int NetFile::closeSource() {
    netClose(m_socket);
    m_socket = -1;
    if (m_metaBuffer)
        TONAL_Memory_Free(m_metaBuffer);
    m_metaBuffer = nullptr;
    if (m_replay)
        TONAL_Memory_Free(m_replay);
    m_replay = nullptr;
    m_replayLength = m_replayCapacity = 0;
    m_starving.store(false);
    return TONAL_OK;
}

// Leaves m_socket as it is; closing it remains the task of closeSource.
int NetFile::cancelSource() {
    return netAbort(m_socket);
}

} // namespace Tonal
