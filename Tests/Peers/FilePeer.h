// FilePeer: the loopback test server of the file protocol, and its message encoder.
//
// Written from the wire format alone. Each message is {u8 sequence, u8 type, u16
// size} and a body, little-endian. The peer listens on 127.0.0.x (several peers on
// one port, one address each, as the data centres' servers), accepts one connection
// at a time, reads the 21 bytes of connect data first, sends its hello after a
// chosen delay, and stamps every message with the last client sequence it received.
// Requests (type 3) are served in order as a file header (5) and data messages (6)
// of a chosen size, never more unacknowledged data bytes than the window the client
// advertised (16,384 until a type 16 says otherwise); an acknowledgement (7) lets it
// go on. A cancel (15) empties the queue and is answered {15, the file still being
// served, or 0}; that file is still sent to its end. A keep-alive (8) is answered with
// a no-action message (9); windows (16) are recorded. Modes break the protocol on
// purpose. Every wait is bounded; nothing leaves the machine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef std::vector<uint8_t> FileBytes;

// ---- the encoder ------------------------------------------------------------------------
FileBytes FilePeerMessage(uint8_t seq, uint8_t type, const FileBytes& body);
FileBytes FilePeerWords(const std::vector<uint32_t>& words);
// Hello of `bytes` bytes (32 or more holds every field; fewer cuts it).
FileBytes FilePeerHello(uint8_t seq, uint32_t helloWord, uint32_t depsId, uint32_t programId, uint32_t programId28,
                        uint32_t bytes = 32);
FileBytes FilePeerHeader(uint8_t seq, uint32_t fileId, uint32_t outputBytes, uint32_t compressedBytes, uint32_t crc);
// The data messages of a transfer, chunk data bytes each (the last one shorter).
FileBytes FilePeerData(uint8_t seq, const FileBytes& data, uint32_t chunk);

struct FilePeerFile {
    uint32_t outputBytes = 0; // 0: the data's size
    uint32_t crc = 0;
    FileBytes data;
};

// Contents and packed forms by file id; a packed form is exactly what FilePeerEncode
// makes of the content without an old version.
struct FilePeerShared {
    std::map<uint32_t, FileBytes> catalogue;
    std::map<uint32_t, FileBytes> packed;
};

struct FilePeerConfig {
    enum Mode {
        MODE_NORMAL,
        MODE_BAD_SEQUENCE,  // the first data message carries a sequence two ahead
        MODE_OVERSIZE,      // the first data message claims 32,773 bytes
        MODE_SECOND_HEADER, // a second header follows the first file's first data
        MODE_SILENT,        // hello, then nothing at all
        MODE_REFUSE,        // bound but not listening: every connect is refused
        MODE_CLOSE_AT_ONCE, // closes each connection after its connect data
    };
    uint8_t hostOctet = 2;
    uint16_t port = 0; // 0: an ephemeral one
    Mode mode = MODE_NORMAL;
    uint32_t helloDelayMs = 0;
    uint32_t helloWord = 0x55AA;
    uint32_t depsId = 0x2001;
    uint32_t programId = 0x3001;
    uint32_t programId28 = 0;
    uint32_t chunk = 1456; // data bytes per data message
    std::map<uint32_t, FilePeerFile> files;
    // The catalogue: contents by file id (every version of every base, the dependency
    // list, the program file), served compressed, as a delta when the request names
    // an older version the catalogue holds. files answers first.
    std::map<uint32_t, FileBytes> catalogue;
    // Files several servers serve alike (the peer program's three): looked up where the
    // catalogue lacks a file, and held once for all of them. Whole files are sent in the
    // packed form given for them, when there is one, instead of being compressed again.
    std::shared_ptr<const FilePeerShared> shared;
    uint32_t badCrcFile = 0;                       // this catalogue file is sent with a wrong CRC...
    uint32_t badCrcCount = 0;                      // ...this many times
    std::atomic<uint32_t>* badCrcShared = nullptr; // a count shared by peers instead
    uint32_t sendTwice = 0;                        // this file is sent twice for each request
    // While it answers true for the file at the queue's front, that file is not begun
    // (and the queue behind it waits): a test decides when each part of a download comes.
    std::function<bool(uint32_t fileId)> hold;
    uint32_t timeoutMs = 20000;
};

struct FilePeerRequest {
    uint32_t fileId;
    uint32_t deltaBase;
};

// A file as a server sends it: compressed (a delta against old when given; stored when
// that saves nothing) with the CRC of its content followed by its file id.
FilePeerFile FilePeerEncode(uint32_t fileId, const FileBytes& content, const FileBytes* old = nullptr);

class CFilePeer {
public:
    CFilePeer() = default;
    ~CFilePeer() { Stop(); }
    CFilePeer(const CFilePeer&) = delete;
    CFilePeer& operator=(const CFilePeer&) = delete;

    bool Start(const FilePeerConfig& config);
    uint16_t Port() const { return m_port; }
    uint32_t Address() const { return 0x7F000000u | m_config.hostOctet; } // host order
    void Stop();
    // Closes the connection being served (the client sees an orderly close).
    void CloseConnection();

    // What the peer saw.
    std::vector<FileBytes> ConnectData();    // per connection, in accepting order
    std::vector<FileBytes> Messages();       // whole client messages, header included
    std::vector<FilePeerRequest> Requests(); // every pair requested, in order
    std::vector<FilePeerRequest> Served();   // catalogue files sent (delta base 0: whole)
    size_t CountType(uint8_t type);
    uint32_t Window();     // the window the client advertised last
    uint32_t AckedBytes(); // data bytes the client acknowledged in all
    uint32_t SentDataBytes();
    bool WaitConnections(size_t count, uint32_t timeoutMs);
    bool WaitType(uint8_t type, size_t count, uint32_t timeoutMs);
    // Waits until the client's connection ended (count connections closed).
    bool WaitClosed(size_t count, uint32_t timeoutMs);
    std::string Error();

private:
    void Run();
    void Serve(int fd);
    bool ReadExact(int fd, uint8_t* out, size_t bytes);
    bool WriteAll(int fd, const FileBytes& bytes);
    void Fail(const std::string& why);
    void Note();
    bool FilePeerBuild(uint32_t fileId, uint32_t deltaBase, FilePeerFile* out);

    FilePeerConfig m_config;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closeNow{false};

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<FileBytes> m_connectData;
    std::vector<FileBytes> m_messages;
    std::vector<FilePeerRequest> m_requests;
    std::vector<FilePeerRequest> m_served;
    std::atomic<uint32_t> m_badCrcLeft{0};
    uint32_t m_window = 16384;
    uint32_t m_acked = 0;
    uint32_t m_sent = 0;
    size_t m_closed = 0;
    std::string m_error;
};

// Binds peers on 127.0.0.2, .3 and .4 to one shared ephemeral port; false when no
// common port could be found.
bool FilePeerStartTrio(CFilePeer peers[3], FilePeerConfig configs[3]);
