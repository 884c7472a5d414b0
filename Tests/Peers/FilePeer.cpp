// FilePeer: the loopback file server (connect data, hello, transfers inside the
// window, cancels, recording, broken modes).
#include "Tests/Peers/FilePeer.h"

#include "Base/Compress/Compress.h"
#include "Base/Rtl/Crc.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

typedef std::chrono::steady_clock Clock;

// Words go out low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(FileBytes* out, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out->push_back((uint8_t)(v >> (8 * k)));
}

// Builds the word byte by byte, so p may point at an unaligned place inside a message; the caller
// makes sure that four bytes are there.
uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Serve reads exactly this many bytes before it sends anything, so a client that sends fewer gets
// no hello.
constexpr uint32_t CONNECT_DATA_BYTES = 21;

} // namespace

// ---- the encoder ----------------------------------------------------------------------------
FileBytes FilePeerMessage(uint8_t seq, uint8_t type, const FileBytes& body) {
    // The size field counts its own four-byte header and has 16 bits, low byte first: a body of
    // 300 bytes gives 304, written as 0x30 0x01. A body may hold at most 65,531 bytes, or the size
    // no longer fits.
    const uint32_t size = 4 + (uint32_t)body.size();
    FileBytes out = {seq, type, (uint8_t)size, (uint8_t)(size >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

FileBytes FilePeerWords(const std::vector<uint32_t>& words) {
    FileBytes out;
    for (uint32_t word : words)
        Put32(&out, word);
    return out;
}

FileBytes FilePeerHello(uint8_t seq, uint32_t helloWord, uint32_t depsId, uint32_t programId, uint32_t programId28,
                        uint32_t bytes) {
    // Seven words make a 28-byte body, and with the header the last one starts at byte 28 of the
    // message.
    FileBytes body = FilePeerWords({helloWord, depsId, programId, 0, 0, 0, programId28});
    // bytes is the length of the whole message, header included: 32 keeps the seven words as they
    // are, 20 cuts the body after four words, and more than 32 pads it with zeros. Below 4 the
    // body is empty.
    body.resize(bytes < 4 ? 0 : bytes - 4, 0);
    return FilePeerMessage(seq, 2, body);
}

FileBytes FilePeerHeader(uint8_t seq, uint32_t fileId, uint32_t outputBytes, uint32_t compressedBytes, uint32_t crc) {
    return FilePeerMessage(seq, 5, FilePeerWords({fileId, outputBytes, compressedBytes, crc}));
}

// Cuts data into type 6 messages that all carry the same sequence, the last one holding the rest:
// 10 bytes with chunk 4 give 4, 4 and 2. chunk must not be 0, or the loop would not advance; empty
// data gives no message at all.
FileBytes FilePeerData(uint8_t seq, const FileBytes& data, uint32_t chunk) {
    FileBytes out;
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t n = std::min<size_t>(chunk, data.size() - at);
        const FileBytes msg = FilePeerMessage(seq, 6, FileBytes(data.begin() + at, data.begin() + at + n));
        out.insert(out.end(), msg.begin(), msg.end());
    }
    return out;
}

// ---- the server ------------------------------------------------------------------------------
bool CFilePeer::Start(const FilePeerConfig& config) {
    m_badCrcLeft = config.badCrcCount;
    {
        // Only the served list starts afresh here; the connections, messages and requests recorded
        // by an earlier run stay, and the Wait calls count them too.
        std::lock_guard<std::mutex> guard(m_lock);
        m_served.clear();
    }
    m_config = config;
    m_stop = false;
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(Address());
    addr.sin_port = htons(m_config.port);
    socklen_t length = sizeof(addr);
    // A refusing peer binds its port but does not listen, so the port stays reserved while
    // connects to it are turned away. getsockname then reads back the real port, which matters
    // when the config asked for port 0 and the system chose one.
    if (bind(m_listen, (sockaddr*)&addr, sizeof(addr)) != 0 ||
        (m_config.mode != FilePeerConfig::MODE_REFUSE && listen(m_listen, 4) != 0) ||
        getsockname(m_listen, (sockaddr*)&addr, &length) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    // The thread starts last because it reads m_config and m_listen, which must be set by then.
    if (m_config.mode != FilePeerConfig::MODE_REFUSE)
        m_thread = std::thread([this] { Run(); });
    return true;
}

// The thread is joined before the listening socket closes, since Run polls that descriptor. Its
// waits last about 10 ms at a time and check m_stop between them. A second call, or one after a
// failed Start, finds nothing left to do.
void CFilePeer::Stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
    m_listen = -1;
}

// Only raises a flag, which Serve's message loop checks once per turn; Run then closes the socket.
// Run clears the flag for each new client, so a call made between connections has no effect on the
// next one.
void CFilePeer::CloseConnection() {
    m_closeNow = true;
}

// Takes m_lock itself, so the caller must not hold it. Several failures are joined with "; " so
// that the first is not lost.
void CFilePeer::Fail(const std::string& why) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_error += (m_error.empty() ? "" : "; ") + why;
    m_changed.notify_all();
}

// Called with m_lock held, right after the recorded state changed, so a Wait call cannot miss the
// change between its test and its sleep.
void CFilePeer::Note() {
    m_changed.notify_all();
}

// The deadline covers the whole read, not each piece, so a client that trickles bytes still runs
// out of time. False means a stop, the deadline, an error or a closed connection; out may then be
// partly filled.
bool CFilePeer::ReadExact(int fd, uint8_t* out, size_t bytes) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.timeoutMs);
    size_t got = 0;
    while (got < bytes) {
        if (m_stop || Clock::now() >= deadline)
            return false;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        const ssize_t n = recv(fd, out + got, bytes - got, 0);
        if (n <= 0)
            return false;
        got += (size_t)n;
    }
    return true;
}

bool CFilePeer::WriteAll(int fd, const FileBytes& bytes) {
    size_t at = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.timeoutMs);
    while (at < bytes.size()) {
        if (m_stop || Clock::now() >= deadline)
            return false;
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        // Without MSG_NOSIGNAL, writing to a client that has already gone would raise SIGPIPE and
        // end the test process.
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        at += (size_t)n;
    }
    return true;
}

// Clients are served one after another on this thread: a second connection waits in the listen
// backlog until Serve returns for the first.
void CFilePeer::Run() {
    while (!m_stop) {
        pollfd p = {m_listen, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int on = 1;
        // Small messages such as the hello leave at once instead of being held back to be merged,
        // which would distort the latency the client measures.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        m_closeNow = false;
        Serve(fd);
        shutdown(fd, SHUT_RDWR);
        close(fd);
        std::lock_guard<std::mutex> guard(m_lock);
        // Counted after the close, so when WaitClosed returns true the sockets it counted are
        // really closed.
        ++m_closed;
        Note();
    }
}

void CFilePeer::Serve(int fd) {
    FileBytes connect(CONNECT_DATA_BYTES);
    const bool gotConnect = ReadExact(fd, connect.data(), connect.size());
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A connection whose data came short is recorded as an empty entry, so WaitConnections
        // counts it as well.
        m_connectData.push_back(gotConnect ? connect : FileBytes());
        Note();
    }
    if (!gotConnect || m_config.mode == FilePeerConfig::MODE_CLOSE_AT_ONCE)
        return;

    // The hello's delay is the latency the client measures.
    const auto helloAt = Clock::now() + std::chrono::milliseconds(m_config.helloDelayMs);
    while (!m_stop && Clock::now() < helloAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each later message from the client replaces this value, and whatever the peer sends carries
    // the latest one.
    uint8_t lastSeq = 0xF1; // the client's first sequence
    if (!WriteAll(
            fd, FilePeerHello(lastSeq, m_config.helloWord, m_config.depsId, m_config.programId, m_config.programId28)))
        return;

    std::deque<FilePeerRequest> queue;
    FilePeerFile current;     // the file being sent
    uint32_t serving = 0;     // file id being sent, 0 when none
    size_t servingAt = 0;     // data bytes of it sent
    uint32_t outstanding = 0; // data bytes not yet acknowledged
    bool broke = false;
    FileBytes in;
    while (!m_stop && !m_closeNow) {
        // Read what the client sent.
        pollfd p = {fd, POLLIN, 0};
        // hold can delay only the start of a file, not one already in transfer. It is asked again
        // on each turn, so the file starts once hold returns false.
        const bool held = !serving && !queue.empty() && m_config.hold && m_config.hold(queue.front().fileId);
        const bool canSend = m_config.mode != FilePeerConfig::MODE_SILENT && (serving || !queue.empty()) && !held &&
                             outstanding < m_window;
        // With something to send the poll only peeks; otherwise it waits up to 10 ms, so that an
        // idle connection does not spin.
        if (poll(&p, 1, canSend ? 0 : 10) > 0) {
            uint8_t buffer[8192];
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return;
            in.insert(in.end(), buffer, buffer + n);
        }
        // TCP keeps no message borders: one read may bring several messages or part of one. Whole
        // messages are taken off the front, and a partial one stays in the buffer for the next
        // read.
        while (in.size() >= 4) {
            const uint32_t size = in[2] | (uint32_t)in[3] << 8;
            // The size includes the header, so a smaller value could not move the buffer past this
            // message.
            if (size < 4) {
                Fail("client message size " + std::to_string(size));
                return;
            }
            if (in.size() < size)
                break;
            const FileBytes msg(in.begin(), in.begin() + size);
            in.erase(in.begin(), in.begin() + size);
            lastSeq = msg[0];
            const uint8_t type = msg[1];
            std::lock_guard<std::mutex> guard(m_lock);
            m_messages.push_back(msg);
            if (type == 3) {
                // The body is a row of {file id, delta base} pairs after the header: a 20-byte
                // message holds two, at offsets 4 and 12. A trailing piece shorter than 8 bytes is
                // ignored.
                for (size_t at = 4; at + 8 <= msg.size(); at += 8) {
                    const FilePeerRequest request = {Get32(&msg[at]), Get32(&msg[at + 4])};
                    m_requests.push_back(request);
                    queue.push_back(request);
                    // Queued a second time but recorded once in m_requests, so the client gets an
                    // answer it did not ask for.
                    if (request.fileId == m_config.sendTwice)
                        queue.push_back(request);
                }
            } else if (type == 7 && msg.size() >= 8) {
                const uint32_t acked = Get32(&msg[4]);
                // The total keeps what the client claimed, while outstanding stops at 0 when it
                // acknowledges more than was sent.
                m_acked += acked;
                outstanding = acked > outstanding ? 0 : outstanding - acked;
            } else if (type == 16 && msg.size() >= 12) {
                m_window = Get32(&msg[8]);
            } else if (type == 8 && m_config.mode != FilePeerConfig::MODE_SILENT) {
                // A keep-alive is answered, so that an idle client keeps its server.
                const FileBytes reply = FilePeerMessage(lastSeq, 9, {});
                // The write may wait as long as the timeout, so the lock is let go to keep the
                // test's queries from blocking. It must be taken again before any return, because
                // guard unlocks it on leaving the scope.
                m_lock.unlock();
                const bool ok = WriteAll(fd, reply);
                m_lock.lock();
                if (!ok)
                    return;
            } else if (type == 15) {
                // The queue goes; the file in transfer is still served to its end.
                queue.clear();
                // Names the file still in transfer, or 0 when none is, so the client can tell
                // which data will still arrive.
                const FileBytes reply = FilePeerMessage(lastSeq, 15, FilePeerWords({serving}));
                m_lock.unlock();
                const bool ok = WriteAll(fd, reply);
                m_lock.lock();
                if (!ok)
                    return;
            }
            Note();
        }
        // After a broken mode has struck, the peer still reads, records and answers keep-alives,
        // but sends no more file data.
        if (m_config.mode == FilePeerConfig::MODE_SILENT || broke)
            continue;
        // Send inside the window.
        if (!serving && !queue.empty() && m_config.hold && m_config.hold(queue.front().fileId))
            continue;
        if (!serving && !queue.empty()) {
            const FilePeerRequest request = queue.front();
            queue.pop_front();
            // Ready-made files take precedence over the catalogue. They do not pass through
            // FilePeerBuild, so Served does not list them.
            auto it = m_config.files.find(request.fileId);
            if (it != m_config.files.end())
                current = it->second;
            else if (!FilePeerBuild(request.fileId, request.deltaBase, &current))
                continue; // a file this server does not have: never answered
            const FilePeerFile& file = current;
            serving = request.fileId;
            servingAt = 0;
            // A zero outputBytes stands for the size of the data itself.
            const uint32_t output = file.outputBytes ? file.outputBytes : (uint32_t)file.data.size();
            if (!WriteAll(fd, FilePeerHeader(lastSeq, serving, output, (uint32_t)file.data.size(), file.crc)))
                return;
        }
        if (serving && outstanding < m_window) {
            const FilePeerFile& file = current;
            // The least of the chunk, the rest of the file and the room in the window: with a
            // chunk of 4,096, 10,000 bytes left, a window of 8,192 and 6,000 outstanding, 2,192
            // bytes go. An empty file still gets one empty data message.
            const size_t n = std::min<size_t>(
                {(size_t)m_config.chunk, file.data.size() - servingAt, (size_t)(m_window - outstanding)});
            FileBytes msg = FilePeerMessage(
                lastSeq, 6, FileBytes(file.data.begin() + servingAt, file.data.begin() + servingAt + n));
            if (m_config.mode == FilePeerConfig::MODE_BAD_SEQUENCE) {
                msg[0] = (uint8_t)(lastSeq + 2);
                broke = true;
            } else if (m_config.mode == FilePeerConfig::MODE_OVERSIZE) {
                // The header claims 32,773 bytes (written as 0x05 0x80) while the body keeps its
                // real length.
                msg[2] = (uint8_t)32773;
                msg[3] = (uint8_t)(32773 >> 8);
                broke = true;
            }
            if (!WriteAll(fd, msg))
                return;
            servingAt += n;
            outstanding += (uint32_t)n;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_sent += (uint32_t)n;
            }
            if (m_config.mode == FilePeerConfig::MODE_SECOND_HEADER) {
                // Repeats a header for the same file right after its first data message, where the
                // client does not expect one.
                if (!WriteAll(fd, FilePeerHeader(lastSeq, serving, 10, 10, 0)))
                    return;
                broke = true;
            }
            // A file is done once its last byte is sent, not acknowledged; outstanding carries
            // over, so the next file shares the same window.
            if (servingAt == file.data.size())
                serving = 0;
        }
    }
}

// ---- what the peer saw ----------------------------------------------------------------------
std::vector<FileBytes> CFilePeer::ConnectData() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connectData;
}
std::vector<FileBytes> CFilePeer::Messages() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}
namespace {
// The CRC a file is sent with: of its content, then of its file id.
uint32_t FileCrc(uint32_t fileId, const FileBytes& content) {
    // The id's bytes go in low byte first, continuing from the content's CRC, so the same content
    // under another id is checked against a different input.
    const uint8_t id[4] = {(uint8_t)fileId, (uint8_t)(fileId >> 8), (uint8_t)(fileId >> 16), (uint8_t)(fileId >> 24)};
    return CrcCompute(CrcCompute(0, content.data(), (uint32_t)content.size()), id, 4);
}
} // namespace

FilePeerFile FilePeerEncode(uint32_t fileId, const FileBytes& content, const FileBytes* old) {
    FilePeerFile file;
    file.outputBytes = (uint32_t)content.size();
    file.data.resize(content.size());
    uint32_t bytes = 0;
    CmpCompress(file.data.data(), &bytes, content.data(), (uint32_t)content.size(), old ? old->data() : nullptr,
                old ? (uint32_t)old->size() : 0, 0);
    file.data.resize(bytes);
    // The CRC covers the unpacked content, not the compressed bytes, so it is the same with or
    // without a delta base.
    file.crc = FileCrc(fileId, content);
    return file;
}

bool CFilePeer::FilePeerBuild(uint32_t fileId, uint32_t deltaBase, FilePeerFile* out) {
    // Held to the end, compression included, so the caller must not hold it.
    std::lock_guard<std::mutex> guard(m_lock);
    const FilePeerShared* shared = m_config.shared.get();
    // The peer's own catalogue hides a shared entry with the same id.
    auto find = [&](uint32_t id) -> const FileBytes* {
        auto own = m_config.catalogue.find(id);
        if (own != m_config.catalogue.end())
            return &own->second;
        if (!shared)
            return nullptr;
        auto common = shared->catalogue.find(id);
        return common != shared->catalogue.end() ? &common->second : nullptr;
    };
    const FileBytes* content = find(fileId);
    if (!content)
        return false;
    // A base that is 0 or not in either catalogue means the file is sent whole, and Served then
    // reports base 0.
    const FileBytes* old = deltaBase ? find(deltaBase) : nullptr;
    const bool delta = old != nullptr;
    const FileBytes* packed = nullptr;
    // The packed copy fits only shared content sent whole; a delta, or content from the peer's own
    // catalogue, has to be encoded here.
    if (shared && !delta && !m_config.catalogue.count(fileId)) {
        auto found = shared->packed.find(fileId);
        packed = found != shared->packed.end() ? &found->second : nullptr;
    }
    if (packed) {
        out->outputBytes = (uint32_t)content->size();
        out->data = *packed;
        out->crc = FileCrc(fileId, *content);
    } else {
        *out = FilePeerEncode(fileId, *content, old);
    }
    std::atomic<uint32_t>* count = m_config.badCrcShared ? m_config.badCrcShared : &m_badCrcLeft;
    uint32_t left = count->load();
    // Takes one from the count atomically, as several peers may share it. With 1 left and two
    // peers loading it together, one stores 0; the other's exchange fails and reloads 0, so it
    // sends a good CRC. After a successful exchange left keeps the old, nonzero value, which the
    // test below relies on.
    while (fileId == m_config.badCrcFile && left && !count->compare_exchange_weak(left, left - 1)) {
    }
    if (fileId == m_config.badCrcFile && left) {
        out->crc ^= 0x5A5A5A5A;
    }
    m_served.push_back({fileId, delta ? deltaBase : 0});
    return true;
}

std::vector<FilePeerRequest> CFilePeer::Served() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_served;
}

std::vector<FilePeerRequest> CFilePeer::Requests() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}
size_t CFilePeer::CountType(uint8_t type) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Recorded messages hold at least the four header bytes, so msg[1] exists.
    return (size_t)std::count_if(m_messages.begin(), m_messages.end(),
                                 [type](const FileBytes& msg) { return msg[1] == type; });
}
uint32_t CFilePeer::Window() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_window;
}
uint32_t CFilePeer::AckedBytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_acked;
}
uint32_t CFilePeer::SentDataBytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sent;
}
bool CFilePeer::WaitConnections(size_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_connectData.size() >= count; });
}
// count is the total since the first message, not the number of new ones, so it may be met at
// once. False means the time ran out. The counting is repeated here because CountType would lock
// m_lock a second time.
bool CFilePeer::WaitType(uint8_t type, size_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        return (size_t)std::count_if(m_messages.begin(), m_messages.end(),
                                     [type](const FileBytes& msg) { return msg[1] == type; }) >= count;
    });
}
bool CFilePeer::WaitClosed(size_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_closed >= count; });
}
std::string CFilePeer::Error() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}

// Starts three peers on one port number, each with its own host octet. The system picks the port
// for the first; if it is taken on another's address, all three stop and a new port is tried, up
// to 20 times. The configs keep the octets and ports written here.
bool FilePeerStartTrio(CFilePeer peers[3], FilePeerConfig configs[3]) {
    for (int tries = 0; tries < 20; ++tries) {
        configs[0].hostOctet = 2;
        configs[0].port = 0;
        // With a port of the system's choosing, a failure here is no clash with the other peers,
        // so trying again is not attempted.
        if (!peers[0].Start(configs[0]))
            return false;
        bool all = true;
        for (int k = 1; k < 3 && all; ++k) {
            configs[k].hostOctet = (uint8_t)(2 + k);
            configs[k].port = peers[0].Port();
            all = peers[k].Start(configs[k]);
        }
        if (all)
            return true;
        for (int k = 0; k < 3; ++k)
            peers[k].Stop();
    }
    return false;
}
