// Tests of the network file against a scripted loopback server: the URL forms,
// the request's exact bytes, the status table, redirects, the reply headers
// (lengths, chunked bodies, station tags, the content kind), ICY metadata taken
// out of the audio and turned into tags, forward-only seeks, a stalled server
// that a close must not wait for, and the socket layer's edges.
#include "External/Src/Tonal/posix/src/tonal_net.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_file_net.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/Peers/HttpStreamPeer.h"
#include "Tests/Peers/LoopbackPeer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace TonalNetFileTestLocal {

using namespace Tonal;
typedef CHttpStreamPeer Peer;

namespace {

class TonalNetFile : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        ASSERT_TRUE(m_peer.Start());
    }
    void TearDown() override {
        for (NetFile* f : m_files)
            codecFreeFile(f);
        m_files.clear();
        m_peer.Stop();
        netFileTestSetConnect(nullptr);
        netShutdown(); // as the last system's close would
        TonalTest::TearDown();
    }

    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(m_peer.Port()) + path; }

    // A network file opened on `name`; *result gets open's result.
    NetFile* open(const std::string& name, int* result) {
        NetFile* file = new (TONAL_Memory_Calloc(sizeof(NetFile))) NetFile;
        m_files.push_back(file);
        *result = file->open(name.c_str(), false, 0, nullptr);
        return file;
    }
    NetFile* openOk(const std::string& name) {
        int result = -1;
        NetFile* file = open(name, &result);
        EXPECT_EQ(TONAL_OK, result) << name;
        return file;
    }

    // Everything the file delivers through the buffered reader, and the last result.
    static std::string readAll(File* file, int* last) {
        std::string out;
        char buffer[777]; // an odd size, so reads straddle every boundary
        for (;;) {
            unsigned int got = 0;
            *last = file->read(buffer, 1, sizeof(buffer), &got);
            out.append(buffer, got);
            if (*last != TONAL_OK)
                return out;
        }
    }

    static std::string text(int length, char c) { return std::string((size_t)length, c); }

    // The text of tag `name` in the file's tags, or "<none>".
    static std::string tag(NetFile* file, const char* name, int tagType = -1, bool* updated = nullptr) {
        void* list = nullptr;
        if (file->getTags(&list) != TONAL_OK || !list)
            return "<none>";
        TagList* tags = (TagList*)list;
        for (LinkedListNode* n = tags->m_head.next; n != &tags->m_head; n = n->next) {
            Tag* t = (Tag*)n->data;
            if (strcmp(t->m_name, name) != 0 || (tagType >= 0 && t->m_tagType != tagType))
                continue;
            EXPECT_EQ(TONAL_TAGDATATYPE_STRING, t->m_dataType);
            if (updated)
                *updated = t->m_updated;
            return std::string((const char*)t->m_data);
        }
        return "<none>";
    }

    static std::string audio(size_t n) {
        std::string s(n, 0);
        for (size_t i = 0; i < n; ++i)
            s[i] = (char)(i * 7 + i / 251);
        return s;
    }

    Peer m_peer;
    std::vector<NetFile*> m_files;
};

// ---- URLs ----

TEST_F(TonalNetFile, UrlFormsHostsPortsAndPaths) {
    const std::string host255 = text(255, 'h'), host256 = text(256, 'h');
    const std::string path255 = "/" + text(254, 'p'), path256 = "/" + text(255, 'p');
    struct Case {
        std::string url;
        int result;
        std::string host;
        int port;
        std::string path;
        std::string credentials;
    } cases[] = {
        {"HTTP://127.0.0.1:8000/a.mp3", 0, "127.0.0.1", 8000, "/a.mp3", ""},
        {"http:\\\\radio/x", 0, "radio", 80, "/x", ""},
        {"https://secure/p", 0, "secure", 80, "/p", ""},
        {"HTTPS:\\\\secure/p", 0, "secure", 80, "/p", ""},
        {"mms://h/p", 78, "", 80, "", ""},
        {"MMS:\\\\h/p", 78, "", 80, "", ""},
        {"ftp://h/p", 37, "", 80, "", ""},
        {"http://user:pass@h/p", 0, "h", 80, "/p", "user:pass"},
        {"http://h/a@b", 0, "h", 80, "/a@b", ""},
        {"http://h:0/x", 0, "h", 0, "/x", ""},
        {"http://h:65535/x", 0, "h", 65535, "/x", ""},
        {"http://h:70000/x", 37, "", 0, "", ""},
        {"http://h:" + text(250, '0') + "81/x", 0, "h", 81, "/x", ""},
        {"http://h:" + text(256, '9') + "/x", 37, "", 0, "", ""},
        {"http://" + host255 + "/x", 0, host255, 80, "/x", ""},
        {"http://" + host256 + "/x", 37, "", 0, "", ""},
        {"http://h" + path255, 0, "h", 80, path255, ""},
        {"http://h" + path256, 37, "", 0, "", ""},
        {"http://h", 0, "h", 80, "/", ""},
        {"http://h:80 /x", 0, "h", 80, "/", ""},
        {"http://h/x \t\n", 0, "h", 80, "/x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        NetUrl u;
        ASSERT_EQ(c.result, netParseUrl(c.url.c_str(), &u));
        if (c.result != 0)
            continue;
        EXPECT_EQ(c.host, u.host);
        EXPECT_EQ(c.port, (int)u.port);
        EXPECT_EQ(c.path, u.path);
        EXPECT_EQ(c.credentials, u.credentials);
    }
}

TEST_F(TonalNetFile, MmsIsRefusedBeforeAnyConnection) {
    for (const char* scheme : {"mms://", "mms:\\\\"}) {
        int result = 0;
        open(scheme + std::string("127.0.0.1:") + std::to_string(m_peer.Port()) + "/x", &result);
        EXPECT_EQ(TONAL_ERR_UNSUPPORTED, result);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0u, m_peer.Accepted());
}

TEST_F(TonalNetFile, Base64OfCredentialsAndItsLimit) {
    char out[16];
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"user:pass", "dXNlcjpwYXNz"}, {"a", "YQ=="}, {"ab", "YWI="}, {"", ""}};
    for (const Case& c : cases) {
        ASSERT_EQ(TONAL_OK, netBase64(c.in, out, sizeof(out)));
        EXPECT_STREQ(c.out, out);
    }
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, netBase64("0123456789ab", out, sizeof(out))) << "16 characters and a terminator";
}

// ---- the request ----

TEST_F(TonalNetFile, TheRequestIsSentExactlyWithTheAuthorisationLineOnlyWithCredentials) {
    const std::string port = std::to_string(m_peer.Port());
    m_peer.PushSimple("HTTP/1.1 200 OK", {"Content-Length: 0"});
    m_peer.PushSimple("HTTP/1.1 200 OK", {"Content-Length: 0"});
    openOk("http://127.0.0.1:" + port + "/a/b.wav");
    openOk("http://user:pass@127.0.0.1:" + port + "/a/b.wav");
    const std::vector<std::string> requests = m_peer.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("GET /a/b.wav HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TONAL/22.2\r\nIcy-MetaData:1\r\n"
              "Connection: close\r\n\r\n",
              requests[0]);
    EXPECT_EQ("GET /a/b.wav HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TONAL/22.2\r\nIcy-MetaData:1\r\n"
              "Authorization: Basic dXNlcjpwYXNz\r\nConnection: close\r\n\r\n",
              requests[1]);
}

// ---- status lines ----

TEST_F(TonalNetFile, StatusLinesAndCodes) {
    struct Case {
        const char* line;
        int result;
    } cases[] = {
        {"ICY 200 OK", 0},
        {"HTTP/1.0 200", 0},
        {"HTTP/1.1 200 OK", 0},
        {"HTTP/1.1 401 Unauthorized", 27},
        {"HTTP/1.1 403 Forbidden", 27},
        {"HTTP/1.1 404 Not Found", 23},
        {"HTTP/1.1 407 Proxy", 28},
        {"HTTP/1.1 408 Timeout", 30},
        {"HTTP/1.1 500 Error", 29},
        {"HTTP/1.1 505 Version", 29},
        {"HTTP/1.1 506 Other", 26},
        {"HTTP/1.1 204 No Content", 26},
        {"HTTP/1.1 418 Teapot", 26},
        {"HTTP/1.1", 37},
        {"HTTP/2 200 OK", 37},
        {"icy 200 OK", 37},
        {"", 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_peer.PushSimple(c.line, {"Content-Length: 0"});
        int result = -1;
        open(url("/x"), &result);
        EXPECT_EQ(c.result, result);
    }
}

TEST_F(TonalNetFile, RedirectsAreFollowedToTheirLocation) {
    const std::string port = std::to_string(m_peer.Port());
    for (const char* code : {"301", "302", "303", "305", "307"}) {
        SCOPED_TRACE(code);
        m_peer.PushSimple(std::string("HTTP/1.1 ") + code + " Moved",
                          {"Server: x", "Location: http://127.0.0.1:" + port + "/next.wav"});
        m_peer.PushSimple("HTTP/1.1 200 OK", {"Content-Length: 3"}, "abc");
        NetFile* file = openOk(url("/first.wav"));
        int last = 0;
        EXPECT_EQ("abc", readAll(file, &last));
        const std::vector<std::string> requests = m_peer.Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(0u, requests.back().find("GET /next.wav HTTP/1.1\r\n"));
    }
}

TEST_F(TonalNetFile, RedirectLocationsWithoutSchemeWithPortZeroAndWithoutLocation) {
    const std::string port = std::to_string(m_peer.Port());
    // A host and a path without a scheme.
    m_peer.PushSimple("HTTP/1.1 302 Found", {"Location: 127.0.0.1:" + port + "/bare"});
    m_peer.PushSimple("HTTP/1.1 200 OK", {"Content-Length: 0"});
    openOk(url("/x"));
    EXPECT_EQ(0u, m_peer.Requests().back().find("GET /bare "));
    // Port 0 keeps the current port.
    m_peer.PushSimple("HTTP/1.1 302 Found", {"Location: http://127.0.0.1:0/zero"});
    m_peer.PushSimple("HTTP/1.1 200 OK", {"Content-Length: 0"});
    openOk(url("/x"));
    EXPECT_EQ(0u, m_peer.Requests().back().find("GET /zero "));
    // The headers end before any location.
    m_peer.PushSimple("HTTP/1.1 302 Found", {"Server: x"});
    int result = 0;
    open(url("/x"), &result);
    EXPECT_EQ(TONAL_ERR_HTTP, result);
}

TEST_F(TonalNetFile, SixteenRedirectsAreFollowedAndTheSeventeenthFails) {
    const std::string location = "Location: http://127.0.0.1:" + std::to_string(m_peer.Port()) + "/again";
    for (int redirects : {16, 17}) {
        SCOPED_TRACE(redirects);
        for (int i = 0; i < redirects; ++i)
            m_peer.PushSimple("HTTP/1.1 302 Found", {location});
        m_peer.PushSimple("HTTP/1.1 200 OK", {"Content-Length: 0"});
        int result = -1;
        open(url("/x"), &result);
        EXPECT_EQ(redirects == 16 ? TONAL_OK : TONAL_ERR_HTTP, result);
    }
}

// ---- headers and bodies ----

TEST_F(TonalNetFile, ContentLengthGivesTheSizeAndReadsEndThere) {
    const std::string body = audio(10000);
    m_peer.PushSimple("HTTP/1.1 200 OK", {"Content-Length: 10000"}, body + "trailing bytes past the length");
    NetFile* file = openOk(url("/a.bin"));
    EXPECT_EQ(10000u, file->m_realSize);
    EXPECT_EQ(TONAL_NET_SERVER_WEB, file->m_serverKind);
    int last = 0;
    EXPECT_EQ(body, readAll(file, &last));
    EXPECT_EQ(TONAL_ERR_FILE_EOF, last);

    // Without a length the size is unknown and the body ends when the server closes.
    m_peer.PushSimple("HTTP/1.1 200 OK", {"Server: x"}, body);
    file = openOk(url("/b.bin"));
    EXPECT_EQ(TONAL_FILE_SIZE_UNKNOWN, file->m_realSize);
    EXPECT_EQ(body, readAll(file, &last));
    EXPECT_EQ(TONAL_ERR_FILE_EOF, last);
}

TEST_F(TonalNetFile, ChunksOfOddSizesAreJoinedExactlyAndTheLastChunkEndsTheBody) {
    const std::string body = audio(20000);
    m_peer.PushSimple("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"},
                      Peer::Chunked(body, {1, 4097, 333, 8191, 2}) + "not part of the body");
    NetFile* file = openOk(url("/c.bin"));
    EXPECT_TRUE(file->m_chunked);
    EXPECT_EQ(TONAL_NET_SERVER_WEB, file->m_serverKind);
    int last = 0;
    EXPECT_EQ(body, readAll(file, &last));
    EXPECT_EQ(TONAL_ERR_FILE_EOF, last);
}

TEST_F(TonalNetFile, StationHeadersBecomeTagsAndTheFirstRecognisedHeaderSetsTheKind) {
    m_peer.PushSimple("ICY 200 OK",
                      {"icy-notice1: <BR>hello", "icy-name:   My Station", "ice-genre: jazz", "icy-metaint: 0",
                       "Content-Length: 5", "X-Other: y"},
                      "abcde");
    NetFile* file = openOk(url("/s"));
    EXPECT_EQ(TONAL_NET_SERVER_ICY, file->m_serverKind);
    EXPECT_EQ("<BR>hello", tag(file, "icy-notice1", TONAL_TAGTYPE_SHOUTCAST));
    EXPECT_EQ("My Station", tag(file, "icy-name", TONAL_TAGTYPE_SHOUTCAST));
    EXPECT_EQ("jazz", tag(file, "ice-genre", TONAL_TAGTYPE_ICECAST));
    EXPECT_EQ("<none>", tag(file, "X-Other"));

    m_peer.PushSimple("HTTP/1.0 200 OK", {"ice-name: Ice", "icy-br: 128"}, "");
    file = openOk(url("/t"));
    EXPECT_EQ(TONAL_NET_SERVER_ICECAST, file->m_serverKind);
    EXPECT_EQ("128", tag(file, "icy-br", TONAL_TAGTYPE_SHOUTCAST));
}

TEST_F(TonalNetFile, ARepeatedStationHeaderReplacesItsTag) {
    std::vector<std::string> headers;
    for (int i = 0; i < 200; ++i)
        headers.push_back("icy-name: station " + std::to_string(i));
    m_peer.PushSimple("ICY 200 OK", headers, "abc");
    NetFile* file = openOk(url("/s"));
    EXPECT_EQ("station 199", tag(file, "icy-name", TONAL_TAGTYPE_SHOUTCAST));
    void* list = nullptr;
    ASSERT_EQ(TONAL_OK, file->getTags(&list));
    int named = 0;
    for (LinkedListNode* n = ((TagList*)list)->m_head.next; n != &((TagList*)list)->m_head; n = n->next)
        named += strcmp(((Tag*)n->data)->m_name, "icy-name") == 0;
    EXPECT_EQ(1, named);
}

// Heads that never end: too many lines, a line that never ends, and nothing at all
// after the status line or before it. Each fails the open; the silent ones once the
// open's time has passed on the OS clock.
TEST_F(TonalNetFile, AHeadThatNeverEndsFailsTheOpen) {
    std::string lines;
    while (lines.size() < 2 * TONAL_NET_HEAD_BYTES)
        lines += "icy-genre: x\r\n";
    const struct Case {
        const char* what;
        std::string sent;
        int result;
    } cases[] = {
        {"endless header lines", "ICY 200 OK\r\n" + lines, TONAL_ERR_HTTP},
        {"an endless header line", "ICY 200 OK\r\nicy-name: " + text(TONAL_NET_HEAD_BYTES, 'n'), TONAL_ERR_HTTP},
        {"an endless status line", "HTTP/1.1 200 " + text(TONAL_NET_HEAD_BYTES, 's'), TONAL_ERR_HTTP},
        {"an endless redirect", "HTTP/1.1 302 Found\r\n" + lines, TONAL_ERR_HTTP},
        {"a silent head", "ICY 200 OK\r\nicy-name: a\r\n", TONAL_ERR_HTTP_TIMEOUT},
        {"a silent redirect", "HTTP/1.1 302 Found\r\nServer: x\r\n", TONAL_ERR_HTTP_TIMEOUT},
        {"a silent server", "", TONAL_ERR_HTTP_TIMEOUT},
    };
    auto run = [&](const Case& c) {
        m_peer.Push({Peer::Send(c.sent), Peer::Hold()});
        int result = 0;
        open(url("/endless"), &result);
        EXPECT_EQ(c.result, result) << c.what;
    };
    for (const Case& c : cases)
        if (c.result == TONAL_ERR_HTTP)
            run(c);
    // The silent ones on a clock that runs 125 times faster than the real one.
    osSetFakeClock(true, 1000000);
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done.load()) {
            osAdvanceFakeClock(250000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (const Case& c : cases)
        if (c.result == TONAL_ERR_HTTP_TIMEOUT)
            run(c);
    done = true;
    clock.join();
    osSetFakeClock(false, 0);
}

TEST_F(TonalNetFile, TheContentKindFollowsTheUrlForWebAndIcecastServersOnly) {
    struct Case {
        const char* header;
        const char* path;
        int kind;
    } cases[] = {
        {"Content-Length: 0", "/song.OGG", 3}, {"Content-Length: 0", "/song.mp3", 4},
        {"Content-Length: 0", "/song.wav", 0}, {"ice-name: x", "/live.ogg", 3},
        {"icy-name: x", "/live.ogg", 4},       {"Server: none", "/live.wav", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + c.path);
        m_peer.PushSimple("HTTP/1.1 200 OK", {c.header});
        NetFile* file = openOk(url(c.path));
        EXPECT_EQ(c.kind, file->m_contentKind);
    }
}

// ---- ICY metadata ----

TEST_F(TonalNetFile, MetadataTextsBecomeTags) {
    struct Case {
        const char* block;
        const char* artist;
        const char* title;
        const char* streamUrl;
    } cases[] = {
        {"StreamTitle='Artist - Title';StreamUrl='http://x';", "Artist", "Title", "http://x"},
        {"StreamTitle='Only a title';", "Only a title", "<none>", "<none>"},
        {"StreamTitle='A - B - C';", "A", "B - C", "<none>"},
        {"StreamTitle='';", "", "<none>", "<none>"},
        {"StreamTitle='Unended", "Unended", "<none>", "<none>"},
        {"StreamUrl='u';", "<none>", "<none>", "u"},
        {"nothing here", "<none>", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        TagList list;
        ASSERT_EQ(TONAL_OK, netParseMetadata(c.block, &list));
        auto value = [&list](const char* name) -> std::string {
            TagRecord r;
            if (list.get(name, 0, &r) != TONAL_OK)
                return "<none>";
            EXPECT_EQ(TONAL_TAGTYPE_SHOUTCAST, r.tagType);
            return (const char*)r.data;
        };
        EXPECT_EQ(c.artist, value("ARTIST"));
        EXPECT_EQ(c.title, value("TITLE"));
        EXPECT_EQ(c.streamUrl, value("StreamUrl"));
        list.release();
    }
}

TEST_F(TonalNetFile, TheAudioComesOutWithoutTheMetadataWhoseTagsReplaceOlderOnes) {
    const unsigned interval = 1000;
    const std::string sound = audio(interval * 5 + 123);
    const std::string body =
        Peer::Icy(sound, interval, {"StreamTitle='First - One';", "", "StreamTitle='Second - Two';StreamUrl='u';"});
    m_peer.Push({Peer::Send(Peer::Head("ICY 200 OK", {"icy-metaint: 1000", "icy-name: R"})),
                 Peer::Send(body.substr(0, interval + 40)), Peer::Pause(20), Peer::Send(body.substr(interval + 40))});
    NetFile* file = openOk(url("/live"));
    ASSERT_EQ(4, file->m_contentKind);
    char buffer[1500];
    unsigned int got = 0;
    // Up to the first block's end: "First - One".
    ASSERT_EQ(TONAL_OK, file->read(buffer, 1, 1500, &got));
    EXPECT_EQ("First", tag(file, "ARTIST"));
    EXPECT_EQ("One", tag(file, "TITLE"));
    int last = 0;
    const std::string rest = readAll(file, &last);
    EXPECT_EQ(sound, std::string(buffer, got) + rest);
    EXPECT_EQ(TONAL_ERR_FILE_EOF, last);
    bool updated = false;
    EXPECT_EQ("Second", tag(file, "ARTIST", -1, &updated));
    EXPECT_TRUE(updated);
    EXPECT_EQ("Two", tag(file, "TITLE"));
    EXPECT_EQ("u", tag(file, "StreamUrl"));
}

TEST_F(TonalNetFile, AWebServerWithAMetadataIntervalLeavesTheMetadataInAWavBody) {
    // The content kind of a ".wav" on a plain web server reads no blocks: the
    // metadata stays in the audio, as such a server would not send any.
    const std::string body = Peer::Icy(audio(300), 100, {"StreamTitle='x';"});
    m_peer.PushSimple("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size()), "icy-metaint: 100"}, body);
    NetFile* file = openOk(url("/a.wav"));
    EXPECT_EQ(0, file->m_contentKind);
    int last = 0;
    EXPECT_EQ(body, readAll(file, &last));
    EXPECT_EQ("<none>", tag(file, "ARTIST"));
}

// ---- seeking ----

TEST_F(TonalNetFile, SeeksForwardDiscardAudioAndMetadataAndBackOnlyIntoTheKeptStart) {
    const std::string sound = audio(TONAL_NET_REPLAY + 200000);
    const std::string body = Peer::Icy(sound, 4000, {"StreamTitle='A - B';", "", "", "", "StreamTitle='C - D';"});
    m_peer.PushSimple("ICY 200 OK", {"icy-metaint: 4000"}, body);
    NetFile* file = openOk(url("/live"));
    char buffer[100];
    unsigned int got = 0;
    ASSERT_EQ(TONAL_OK, file->readSource(buffer, 100, &got));
    ASSERT_EQ(100u, got);
    EXPECT_EQ(TONAL_OK, file->seekSource(100)) << "the current position";
    EXPECT_EQ(100u, file->m_bodyPosition) << "nothing read";
    ASSERT_EQ(TONAL_OK, file->seekSource(30007));
    ASSERT_EQ(TONAL_OK, file->readSource(buffer, 50, &got));
    EXPECT_EQ(sound.substr(30007, got), std::string(buffer, got));
    EXPECT_EQ("C", tag(file, "ARTIST"));
    // Back into the kept start: the same bytes again.
    ASSERT_EQ(TONAL_OK, file->seekSource(7));
    ASSERT_EQ(TONAL_OK, file->readSource(buffer, 100, &got));
    EXPECT_EQ(sound.substr(7, got), std::string(buffer, got));
    // Past the kept start, back is refused.
    ASSERT_EQ(TONAL_OK, file->seekSource(TONAL_NET_REPLAY + 1000));
    EXPECT_EQ(TONAL_ERR_FILE_COULD_NOT_SEEK, file->seekSource(TONAL_NET_REPLAY + 10));
    ASSERT_EQ(TONAL_OK, file->readSource(buffer, 10, &got));
    EXPECT_EQ(sound.substr(TONAL_NET_REPLAY + 1000, got), std::string(buffer, got));
    EXPECT_EQ(TONAL_ERR_FILE_COULD_NOT_SEEK, file->seekSource((unsigned int)sound.size() + 1)) << "past the end";
}

// ---- a stalled server ----

TEST_F(TonalNetFile, AReadWaitingOnAStalledServerStarvesAndACloseDoesNotWaitForIt) {
    m_peer.Push({Peer::Send(Peer::Head("ICY 200 OK", {"icy-name: R"}) + "abc"), Peer::Hold()});
    NetFile* file = openOk(url("/live"));
    std::atomic<int> result{-1};
    std::thread reader([&] {
        char buffer[10];
        unsigned int got = 0;
        file->readSource(buffer, 3, &got);
        result = file->readSource(buffer, 10, &got); // blocks: nothing arrives
    });
    EXPECT_TRUE(TonalEventually([&] { return file->m_starving.load(); }));
    EXPECT_EQ(-1, result.load());
    file->cancelSource();
    reader.join();
    EXPECT_NE(TONAL_OK, result.load());
    EXPECT_FALSE(file->m_starving.load());
}

// ---- the socket layer ----

TEST_F(TonalNetFile, SocketLayerEdges) {
    ASSERT_EQ(TONAL_OK, netInit());
    int s = -1;
    EXPECT_EQ(TONAL_ERR_NET_CONNECT, netConnect("127.0.0.1", LoopbackClosedPort(), &s));
    EXPECT_EQ(-1, s);

    const int lookups = netTestLookupCount();
    m_peer.Push({Peer::Send("first line\r\n" + text(40, 'x') + "\r\nrest"), Peer::Hold()});
    ASSERT_EQ(TONAL_OK, netConnect("127.0.0.1", m_peer.Port(), &s));
    EXPECT_EQ(lookups, netTestLookupCount()) << "a dotted address needs no lookup";
    ASSERT_EQ(TONAL_OK, netSend(s, "GET\r\n\r\n", 7, nullptr));
    char line[16];
    EXPECT_EQ(TONAL_OK, netReadLine(s, line, sizeof(line)));
    EXPECT_STREQ("first line", line) << "the carriage return dropped";
    EXPECT_EQ(TONAL_OK, netReadLine(s, line, sizeof(line)));
    EXPECT_EQ(text(15, 'x'), line) << "size - 1 characters of a longer line";
    char rest[8];
    unsigned int got = 0;
    m_peer.Release();
    EXPECT_EQ(TONAL_ERR_FILE_EOF, netReceive(s, rest, sizeof(rest), &got)) << "closed before all arrived";
    EXPECT_EQ(4u, got);
    netClose(s);

    int listener = -1;
    ASSERT_EQ(TONAL_OK, netListen(0, &listener));
    EXPECT_EQ(TONAL_ERR_NET_WOULD_BLOCK, netAccept(listener, &s));
    netClose(listener);
}

std::atomic<bool> g_resolverRelease{false};

int neverAnswers(const char*, uint32_t*) {
    while (!g_resolverRelease.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

TEST_F(TonalNetFile, ALookupThatNeverAnswersTimesOutOnTheFakeClock) {
    g_resolverRelease = false;
    netTestSetResolver(neverAnswers);
    osSetFakeClock(true, 1000000);
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done.load()) {
            osAdvanceFakeClock(250000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ASSERT_EQ(TONAL_OK, netInit());
    int s = -1;
    const int lookups = netTestLookupCount();
    EXPECT_EQ(TONAL_ERR_NET_URL, netConnect("radio.invalid", 80, &s));
    EXPECT_EQ(lookups + 1, netTestLookupCount());
    done = true;
    clock.join();
    g_resolverRelease = true; // the abandoned lookup ends and frees its record
    netTestSetResolver(nullptr);
    osSetFakeClock(false, 0);
}

} // namespace

} // namespace TonalNetFileTestLocal
