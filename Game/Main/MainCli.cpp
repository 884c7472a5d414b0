// MainCli: the crash dialog (terminal form) and the report mail over SMTP.
//
// The dialog runs while the process is stopping, perhaps after the heap is
// exhausted, so the mail job and the converted body come from mmap. The exchange
// runs on a plain thread with blocking sockets; it never outlives the dialog: the
// dialog's end raises the stop flag and shuts the socket down, which wakes any
// blocked receive, and then joins the thread.
#include "Game/Main/MainCli.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsStr.h"
#include "Platform/Dialog/PlatDialog.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Size of every address buffer below, terminator included, so a server, recipient list, sender or
// reply address keeps at most 127 bytes. The line, header and tail buffers of the exchange are
// sized on this limit.
constexpr unsigned kAddressChars = 128;

// The position is the text's index: 0 and 1 are the two buttons, 2 and 3 the message paragraphs, 6
// and 7 the success and failure notices, 8 the countdown and 9 the details button.
// ErrShowCrashDialog asks for them by number, so the order must not change.
const char* const kDefaultTexts[ERR_DIALOG_TEXTS] = {
    "&Send report to Tolhaven",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, your help can help "
    "prevent this error from occurring in the future by reporting the error to Tolhaven. Please press the send button "
    "to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address will not be used for any "
    "purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Tolhaven. Your help is appreciated!",
    "An error prevented your email from being sent to Tolhaven!",
    "Cancel send:%u",
    "Sho&w details >>",
};
constexpr unsigned kTextChars = 512;
char s_texts[ERR_DIALOG_TEXTS][kTextChars];
// Tells a text that was set from one that was not, so a text set to nothing still replaces its
// default.
bool s_textsSet[ERR_DIALOG_TEXTS];

// Placeholders under the reserved ".example" domain, like every other server name the
// client carries: nothing real answers there.
const ErrMailSettings kDefaultMail = {"mail.crash.tolhaven.example", "crash-reports@tolhaven.example",
                                      "client@tolhaven.example", "tolhaven.example"};
// These four buffers start with the same values as kDefaultMail, so a crash before any
// ErrSetMailSettings call still has somewhere to send to. The server may carry a port, as in
// "host:587".
char s_server[kAddressChars] = "mail.crash.tolhaven.example";
char s_recipients[kAddressChars] = "crash-reports@tolhaven.example";
char s_sender[kAddressChars] = "client@tolhaven.example";
char s_helo[kAddressChars] = "tolhaven.example";
char s_reply[kAddressChars] = "";
// While this is false the mail names the sender as the reply address, even when the user leaves
// the reply address included.
bool s_replySet;

// Null in the clock or sleep hook means the real clock or usleep, and a null watcher means stderr
// alone. A connect port of 0 means the port from the server setting.
std::atomic<ErrDialogClockProc> s_clock{nullptr};
std::atomic<ErrDialogSleepProc> s_sleep{nullptr};
std::atomic<ErrDialogWatchProc> s_watcher{nullptr};
std::atomic<uint32_t> s_connectPort{0};

// Copies at most bytes - 1 characters and always terminates, so bytes must be at least 1: a size
// of 0 would wrap around in the limit. A null source gives an empty string. With a size of 128, a
// 200-byte source is cut to 127 bytes.
void CopyCut(char* dst, const char* src, unsigned bytes) {
    size_t n = src ? strlen(src) : 0;
    if (n > bytes - 1)
        n = bytes - 1;
    memcpy(dst, src ? src : "", n);
    dst[n] = 0;
}

uint32_t NowMs() {
    ErrDialogClockProc clock = s_clock.load();
    return clock ? clock() : ExeTimeGetMs();
}

void Pause(uint32_t ms) {
    ErrDialogSleepProc sleep = s_sleep.load();
    if (sleep)
        sleep(ms);
    else
        usleep(ms * 1000);
}

// Each change of the dialog is one line on stderr with the control's id in brackets; a watcher
// sees the same pair first.
void Show(const char* control, const char* text) {
    if (ErrDialogWatchProc watcher = s_watcher.load())
        watcher(control, text);
    fprintf(stderr, "[%s] %s\n", control, text);
}

// Anonymous pages arrive zeroed and do not touch the heap. A failed mapping becomes null, so
// callers need only a null test; they must keep the size for munmap.
void* MapBytes(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

} // namespace

// ---- texts and addresses ------------------------------------------------------------------
void ErrSetDialogText(unsigned index, const char* text) {
    if (index >= ERR_DIALOG_TEXTS || !text)
        return;
    CopyCut(s_texts[index], text, kTextChars);
    s_textsSet[index] = true;
}

// Returns a pointer into static storage, valid for the life of the process, though a later
// ErrSetDialogText changes what a set text reads. An index out of range gives an empty string,
// never null.
const char* ErrGetDialogText(unsigned index) {
    if (index >= ERR_DIALOG_TEXTS)
        return "";
    return s_textsSet[index] ? s_texts[index] : kDefaultTexts[index];
}

// Null leaves the earlier address in place. The address is held in the narrow form that the mail
// body uses.
void ErrSetReplyAddress(const char16_t* address) {
    if (!address)
        return;
    OsStrToNarrow(s_reply, address, kAddressChars);
    s_replySet = true;
}

// Null puts all four defaults back. A job takes its own copies when it is created, so a change
// here affects later mails and not one already on its way.
void ErrSetMailSettings(const ErrMailSettings* settings) {
    const ErrMailSettings* s = settings ? settings : &kDefaultMail;
    CopyCut(s_server, s->server, kAddressChars);
    CopyCut(s_recipients, s->recipients, kAddressChars);
    CopyCut(s_sender, s->sender, kAddressChars);
    CopyCut(s_helo, s->heloDomain, kAddressChars);
}

// Hands out pointers to the live buffers, not copies: after the next ErrSetMailSettings they read
// the new values. A caller that wants to restore the old settings later must copy the strings
// first.
void ErrGetMailSettings(ErrMailSettings* settings) {
    settings->server = s_server;
    settings->recipients = s_recipients;
    settings->sender = s_sender;
    settings->heloDomain = s_helo;
}

void ErrDialogSetClock(ErrDialogClockProc clock, ErrDialogSleepProc sleep) {
    s_clock.store(clock);
    s_sleep.store(sleep);
}

void ErrDialogSetWatcher(ErrDialogWatchProc watcher) {
    s_watcher.store(watcher);
}

void ErrMailSetConnectPort(uint16_t port) {
    s_connectPort.store(port);
}

// ---- the reply matcher --------------------------------------------------------------------
void ErrSmtpReaderInit(ErrSmtpReader* reader) {
    reader->length = 0;
    reader->midLine = false;
}

bool ErrSmtpReaderMatch(ErrSmtpReader* reader, const char* pattern) {
    size_t patternLength = strlen(pattern);
    size_t at = 0;
    // The buffer begins inside a line already used or dropped, so its text must not be tested as a
    // line start. Until the line feed arrives nothing can match.
    if (reader->midLine) {
        const char* lf = (const char*)memchr(reader->buffer, '\n', reader->length);
        if (!lf)
            return false;
        at = (size_t)(lf - reader->buffer) + 1;
    }
    while (at + patternLength <= reader->length) {
        bool match = true;
        for (size_t i = 0; i < patternLength && match; ++i)
            match = pattern[i] == '?' || pattern[i] == reader->buffer[at + i];
        if (match) {
            size_t end = at + patternLength;
            memmove(reader->buffer, reader->buffer + end, reader->length - end);
            reader->length -= end;
            reader->midLine = true; // the rest of the matched line is not a reply line
            return true;
        }
        const char* lf = (const char*)memchr(reader->buffer + at, '\n', reader->length - at);
        // The last line is still incomplete. It stays in the buffer and is tested again once more
        // bytes have been added.
        if (!lf)
            return false;
        at = (size_t)(lf - reader->buffer) + 1;
    }
    return false;
}

// Gives the place and size for the next receive and makes room first when the buffer is full. The
// room is never 0, which matters because a receive of 0 bytes would look like a closed connection.
// Call it only after a failed match, since it may drop lines.
char* ErrSmtpReaderSpace(ErrSmtpReader* reader, size_t* room) {
    if (reader->length == ERR_SMTP_BUFFER) {
        // Keep only the last line, which may still grow into a match; a line longer
        // than the buffer can never begin one, so all of it goes.
        const char* lf = nullptr;
        for (size_t i = reader->length; i > 0; --i)
            if (reader->buffer[i - 1] == '\n') {
                lf = reader->buffer + i - 1;
                break;
            }
        if (lf) {
            // The line feed itself goes too, so at least one byte is freed. What is kept starts on
            // a line boundary, which is why midLine is cleared.
            size_t keep = reader->length - (size_t)(lf + 1 - reader->buffer);
            memmove(reader->buffer, lf + 1, keep);
            reader->length = keep;
            reader->midLine = false;
        }
        if (!lf || reader->length == ERR_SMTP_BUFFER) {
            reader->length = 0;
            reader->midLine = true;
        }
    }
    *room = ERR_SMTP_BUFFER - reader->length;
    return reader->buffer + reader->length;
}

// Must follow a receive into the pointer from ErrSmtpReaderSpace. The count is held to the free
// room, so length cannot pass the buffer's end.
void ErrSmtpReaderAdded(ErrSmtpReader* reader, size_t bytes) {
    size_t room = ERR_SMTP_BUFFER - reader->length;
    reader->length += bytes > room ? room : bytes;
}

// ---- the mail job ---------------------------------------------------------------------------
struct ErrMailJob {
    // Borrowed, not copied: the report text must stay valid until the job is closed.
    const char* report;
    uint32_t port;        // the server's port: 25 means no leading 0x08
    uint32_t connectPort; // where the connection goes (the same but under the test seam)
    char host[kAddressChars];
    char bodyAddress[kAddressChars];
    char subject[512];
    char notesSection[1554];
    char recipients[kAddressChars];
    char sender[kAddressChars];
    char helo[kAddressChars];
    pthread_t thread;
    // True only when a thread was really started, and so the only case in which the close may
    // join.
    bool threaded;
    // Raised after result is written; result may be read from another thread only once this is
    // true.
    std::atomic<bool> done;
    std::atomic<bool> stop;
    int result;
    // Guards socket between the mail thread, which opens and closes it, and the thread that closes
    // the job and may shut it down.
    std::mutex socketLock;
    // The open descriptor, or -1 when there is none.
    int socket;
};

namespace {

// Loops because send may take only part of the data and may be interrupted by a signal.
// MSG_NOSIGNAL turns a connection closed by the server into an error return; without it SIGPIPE
// could end the process while the dialog is up.
bool SendAll(int fd, const char* data, size_t bytes) {
    while (bytes) {
        ssize_t n = send(fd, data, bytes, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= (size_t)n;
    }
    return true;
}

bool SendText(int fd, const char* text) {
    return SendAll(fd, text, strlen(text));
}

// Sends body text with every line that begins with '.' given another '.', so no
// line of the report or the notes can end the message early.
bool SendStuffed(int fd, const char* text, size_t bytes, bool* lineStart) {
    // from marks the first byte not yet sent. For "a\n.b" the loop sends "a\n", then the extra
    // ".", and leaves from on the original dot, so the final send gives ".b". lineStart belongs to
    // the caller, so the state carries over from one piece of the body to the next.
    size_t from = 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (*lineStart && text[i] == '.') {
            if (!SendAll(fd, text + from, i - from) || !SendAll(fd, ".", 1))
                return false;
            from = i;
        }
        *lineStart = text[i] == '\n';
    }
    return SendAll(fd, text + from, bytes - from);
}

// The report in UTF-8, whatever the narrow code page (mmap: the heap may be gone).
char* ReportToUtf8(const char* report, size_t* bytes, size_t* mapped) {
    // Goes by way of UTF-16. One UTF-16 unit needs at most 3 bytes in UTF-8, which sets the output
    // size, and the added 1 leaves room for the terminator and keeps an empty report from asking
    // for a mapping of 0 bytes. The caller unmaps the result with the size in mapped.
    size_t length = strlen(report);
    size_t wideBytes = (length + 1) * sizeof(char16_t);
    char16_t* wide = (char16_t*)MapBytes(wideBytes);
    *mapped = length * 3 + 1;
    char* utf8 = (char*)MapBytes(*mapped);
    if (!wide || !utf8) {
        if (wide)
            munmap(wide, wideBytes);
        if (utf8)
            munmap(utf8, *mapped);
        return nullptr;
    }
    OsStrToWideCp(OsStrGetCodePage(), wide, report, (unsigned)(length + 1));
    *bytes = OsStrToNarrowCp(OS_CP_UTF8, utf8, wide, (unsigned)*mapped);
    munmap(wide, wideBytes);
    return utf8;
}

bool SendMessage(int fd, const ErrMailJob* job) {
    // Large enough for the longest fields: twice 127 bytes of sender, 127 of recipients, 511 of
    // subject and 73 of fixed text make 965.
    char header[1024];
    snprintf(header, sizeof(header),
             "From: %s <%s>\r\nTo: %s\r\nSubject: %s\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n",
             job->sender, job->sender, job->recipients, job->subject);
    if (!SendText(fd, header))
        return false;
    // The body follows the blank line that ends the header, so its first character is at a line
    // start and a leading dot there must be doubled as well.
    bool lineStart = true;
    size_t bytes = 0, mapped = 0;
    char* body = ReportToUtf8(job->report ? job->report : "", &bytes, &mapped);
    // When the pages for the converted report cannot be had, the mail still goes out with the
    // address and the notes.
    bool ok = body ? SendStuffed(fd, body, bytes, &lineStart) : true;
    if (body)
        munmap(body, mapped);
    char tail[kAddressChars + 64];
    snprintf(tail, sizeof(tail), "\r\n*--> Email from <--*\r\n%s\r\n\r\n", job->bodyAddress);
    // The closing dot goes through SendText, not SendStuffed: doubled, it would no longer end the
    // message and the server would keep waiting.
    return ok && SendStuffed(fd, tail, strlen(tail), &lineStart) &&
           SendStuffed(fd, job->notesSection, strlen(job->notesSection), &lineStart) && SendText(fd, "\r\n.\r\n");
}

// Tries the host's IPv4 addresses in turn and returns a connected descriptor, or -1 when none
// answers or the job is stopped. On success job->socket holds the same descriptor.
int Connect(ErrMailJob* job) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    char port[16];
    snprintf(port, sizeof(port), "%u", job->connectPort);
    addrinfo* list = nullptr;
    if (getaddrinfo(job->host, port, &hints, &list) != 0 || !list)
        return -1;
    int fd = -1;
    for (addrinfo* a = list; a && !job->stop.load(); a = a->ai_next) {
        int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            break;
        {
            // The descriptor is published before the blocking connect, so ErrMailJobClose can shut
            // it down while connect waits.
            std::lock_guard<std::mutex> lock(job->socketLock);
            job->socket = s;
        }
        // The stop flag is tested again because the job may have been closed while connect was
        // waiting.
        if (connect(s, a->ai_addr, a->ai_addrlen) == 0 && !job->stop.load()) {
            fd = s;
            break;
        }
        // Clearing the field and closing happen under one lock. Otherwise the closing thread could
        // shut down a number that the system had already given to another file.
        std::lock_guard<std::mutex> lock(job->socketLock);
        job->socket = -1;
        close(s);
    }
    freeaddrinfo(list);
    return fd;
}

int Exchange(ErrMailJob* job) {
    int fd = Connect(job);
    if (fd < 0)
        return 1;
    int result = 1;
    if (job->port == 25 || SendAll(fd, "\x08", 1)) {
        ErrSmtpReader reader;
        ErrSmtpReaderInit(&reader);
        int state = 0;
        const char* rcpt = job->recipients;
        char line[kAddressChars * 2 + 32];
        for (;;) {
            // The buffer is searched before each receive, since one receive may have brought
            // several replies.
            bool matched = ErrSmtpReaderMatch(&reader, state == 4 ? "354 " : "2?? ");
            if (!matched) {
                size_t room = 0;
                char* space = ErrSmtpReaderSpace(&reader, &room);
                ssize_t n = recv(fd, space, room, 0);
                // An interrupted receive is repeated unless the job is being stopped.
                if (n < 0 && errno == EINTR && !job->stop.load())
                    continue;
                if (n <= 0) {
                    result = state == 5 ? 0 : 1;
                    break;
                }
                ErrSmtpReaderAdded(&reader, (size_t)n);
                continue;
            }
            bool sent = true;
            // The switch moves state on before the outcome of the send is known, so the check
            // below needs the state in which the command was issued.
            int stateBefore = state;
            switch (state) {
                case 0:
                    snprintf(line, sizeof(line), "helo %s\r\n", job->helo);
                    sent = SendText(fd, line);
                    state = 1;
                    break;
                case 1:
                    snprintf(line, sizeof(line), "mail from:<%s>\r\n", job->sender);
                    sent = SendText(fd, line);
                    state = 2;
                    break;
                case 2: {
                    while (*rcpt == ' ')
                        ++rcpt;
                    if (!*rcpt) { // a trailing ';' names nobody: go on with the data
                        sent = SendText(fd, "data\r\n");
                        state = 4;
                        break;
                    }
                    // Recipients are separated by ';' and each needs its own command and reply.
                    // For "a;b" state 2 sends a and stays, then sends b and moves to 3, so data
                    // goes out only after the reply to b.
                    const char* semi = strchr(rcpt, ';');
                    size_t n = semi ? (size_t)(semi - rcpt) : strlen(rcpt);
                    snprintf(line, sizeof(line), "rcpt to:<%.*s>\r\n", (int)n, rcpt);
                    sent = SendText(fd, line);
                    if (semi)
                        rcpt = semi + 1;
                    else
                        state = 3;
                    break;
                }
                case 3:
                    sent = SendText(fd, "data\r\n");
                    state = 4;
                    break;
                case 4:
                    sent = SendMessage(fd, job);
                    state = 5;
                    break;
                default:
                    sent = SendText(fd, "quit\r\n");
                    break;
            }
            if (!sent) {
                // A server that hangs up after the message was taken has it.
                result = stateBefore == 5 ? 0 : 1;
                break;
            }
        }
    }
    // Same rule as in Connect: the field is cleared and the descriptor closed under the lock, so a
    // close running at the same time sees either an open socket or -1.
    std::lock_guard<std::mutex> lock(job->socketLock);
    job->socket = -1;
    close(fd);
    return result;
}

void* MailThread(void* arg) {
    ErrMailJob* job = (ErrMailJob*)arg;
    // The result is stored before done is raised; in the other order ErrMailJobDone could hand out
    // a result not yet written.
    job->result = Exchange(job);
    job->done.store(true);
    return nullptr;
}

// Returns a pointer into path itself, after the last slash of either kind, so "a/b\\c.cpp" gives
// "c.cpp". Null gives an empty string.
const char* FileNamePart(const char* path) {
    const char* name = path ? path : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

} // namespace

// Builds a job from the current settings and runs it. With runNow the exchange blocks the caller,
// the result goes to resultNow and null is returned. Otherwise the caller owns the returned job
// and must end it with ErrMailJobClose; null then means there was no memory for it.
ErrMailJob* ErrSendReportMail(const ErrMailFields* fields, bool runNow, int* resultNow) {
    ErrMailJob* job = (ErrMailJob*)MapBytes(sizeof(ErrMailJob));
    if (!job) {
        if (resultNow)
            *resultNow = 1;
        return nullptr;
    }
    // The mutex and the atomics need construction in the mapped pages. The empty parentheses also
    // zero the plain fields, so threaded starts false and the notes section empty.
    new (job) ErrMailJob();
    // Zero is a valid descriptor, so the zeroed field would make a close before the connection
    // shut down descriptor 0.
    job->socket = -1;
    job->report = fields->report;
    CopyCut(job->host, s_server, kAddressChars);
    job->port = 25;
    // Splits "host:587" into host and port 587. Base 0 lets the port be written in hexadecimal
    // too, so "0x19" is 25.
    if (char* colon = strchr(job->host, ':')) {
        *colon = 0;
        job->port = (uint32_t)strtoul(colon + 1, nullptr, 0);
    }
    uint32_t seamPort = s_connectPort.load();
    // Only the connection is redirected. job->port keeps the configured value, because it decides
    // whether the leading 0x08 byte is sent.
    job->connectPort = seamPort ? seamPort : job->port;
    CopyCut(job->sender, s_sender, kAddressChars);
    CopyCut(job->recipients, s_recipients, kAddressChars);
    CopyCut(job->helo, s_helo, kAddressChars);
    CopyCut(job->bodyAddress, fields->includeReply ? (s_replySet ? s_reply : s_sender) : s_sender, kAddressChars);
    bool notes = fields->notes && *fields->notes;
    // snprintf cuts a subject that is too long, which keeps it within the size the header buffer
    // counts on.
    snprintf(job->subject, sizeof(job->subject), "Error:%s %s (%s:%u)%s", fields->kind ? fields->kind : "",
             fields->program ? fields->program : "", FileNamePart(fields->sourceFile), fields->line,
             notes ? " (notes)" : "");
    if (notes)
        snprintf(job->notesSection, sizeof(job->notesSection), "User notes:\r\n%s\r\n", fields->notes);
    if (runNow) {
        int result = Exchange(job);
        if (resultNow)
            *resultNow = result;
        job->~ErrMailJob();
        munmap(job, sizeof(ErrMailJob));
        return nullptr;
    }
    if (pthread_create(&job->thread, nullptr, MailThread, job) != 0) {
        // With no thread to report back, the job is marked finished and failed here. The dialog
        // then sees an ordinary failed send on its next tick.
        job->result = 1;
        job->done.store(true);
    } else {
        job->threaded = true;
    }
    return job;
}

// Never blocks, so the dialog can poll it. For a null or unfinished job, result is left as the
// caller set it.
bool ErrMailJobDone(ErrMailJob* job, int* result) {
    if (!job || !job->done.load())
        return false;
    if (result)
        *result = job->result;
    return true;
}

// Ends the job in any state and frees it, so the pointer is dead afterwards; null is accepted. The
// flag is raised first, so a receive woken by the shutdown finds it set and is not repeated.
void ErrMailJobClose(ErrMailJob* job) {
    if (!job)
        return;
    job->stop.store(true);
    {
        std::lock_guard<std::mutex> lock(job->socketLock);
        // Shutdown wakes the mail thread but leaves the descriptor open; the thread closes it
        // itself. The lock is released before the join, because the thread needs it to finish.
        if (job->socket >= 0)
            shutdown(job->socket, SHUT_RDWR);
    }
    if (job->threaded)
        pthread_join(job->thread, nullptr);
    job->~ErrMailJob();
    munmap(job, sizeof(ErrMailJob));
}

// ---- the dialog -----------------------------------------------------------------------------
namespace {

enum Action { ACT_NONE, ACT_SEND, ACT_DONT_SEND, ACT_DETAILS, ACT_NO_REPLY, ACT_NOTES, ACT_WAIT };

// After the last answer, next points at the terminator and does not become null, so a scripted
// dialog stays scripted and never turns to the terminal.
struct Script {
    const char* next; // null: no script
};

// The next scripted answer: "send", "dontsend", "details", "noreply", "wait" or
// "notes=<text>" (in the text "\n" stands for a line break); ACT_NONE once used up.
Action NextScripted(Script* script, char* notes, unsigned notesBytes) {
    if (!script->next || !*script->next)
        return ACT_NONE;
    const char* p = script->next;
    const char* comma = strchr(p, ',');
    size_t n = comma ? (size_t)(comma - p) : strlen(p);
    // Moves past the comma before the word is examined, so an unknown word, which counts as a
    // wait, is also used up. A comma always ends an answer and so cannot be part of the notes.
    script->next = comma ? comma + 1 : p + n;
    // The lengths must agree too, so "sender" or "sen" is not taken for "send".
    auto is = [&](const char* word) { return n == strlen(word) && strncmp(p, word, n) == 0; };
    if (is("send"))
        return ACT_SEND;
    if (is("dontsend"))
        return ACT_DONT_SEND;
    if (is("details"))
        return ACT_DETAILS;
    if (is("noreply"))
        return ACT_NO_REPLY;
    if (is("wait"))
        return ACT_WAIT;
    if (n >= 6 && strncmp(p, "notes=", 6) == 0) {
        unsigned out = 0;
        for (size_t i = 6; i < n && out + 2 < notesBytes; ++i) {
            if (p[i] == '\\' && i + 1 < n && p[i + 1] == 'n') {
                notes[out++] = '\n';
                ++i;
            } else {
                notes[out++] = p[i];
            }
        }
        notes[out] = 0;
        return ACT_NOTES;
    }
    return ACT_WAIT;
}

// From the terminal: s send, d don't send, w details, r toggle the reply address,
// n <text> notes.
Action NextFromTerminal(char* notes, unsigned notesBytes) {
    fprintf(stderr, "[s] send  [d] don't send  [w] details  [r] no reply address  [n text] notes > ");
    char line[ERR_NOTES_CHARS * 4 + 8];
    // End of input counts as a refusal, so a closed terminal ends the dialog. An empty line or an
    // unknown letter does the same.
    if (!fgets(line, sizeof(line), stdin))
        return ACT_DONT_SEND;
    line[strcspn(line, "\r\n")] = 0;
    switch (line[0]) {
        case 's':
            return ACT_SEND;
        case 'w':
            return ACT_DETAILS;
        case 'r':
            return ACT_NO_REPLY;
        case 'n':
            CopyCut(notes, line[1] == ' ' ? line + 2 : line + 1, notesBytes);
            return ACT_NOTES;
        default:
            return ACT_DONT_SEND;
    }
}

// Notes are limited to 512 characters (code points), cut on a character boundary.
void LimitNotes(char* notes) {
    unsigned chars = 0;
    for (char* p = notes; *p; ++p) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The cut falls
        // on the first byte of the character past the limit, so the one before it stays whole.
        if (((unsigned char)*p & 0xC0) != 0x80 && ++chars > ERR_NOTES_CHARS) {
            *p = 0;
            return;
        }
    }
}

} // namespace

// Shows the dialog and returns when it is closed. At most one report is sent per call. The text
// may be freed once this returns, because the job that reads it is closed and its thread joined
// first.
void ErrShowCrashDialog(const char* program, const char* kind, const char* file, unsigned line, unsigned capacity,
                        char* text) {
    (void)capacity;
    program = program ? program : "";
    Show("caption", program);
    Show("1000", ErrGetDialogText(2));
    Show("1001", ErrGetDialogText(3));
    Show("1", ErrGetDialogText(0));
    Show("2", ErrGetDialogText(1));
    Show("1005", ErrGetDialogText(5));
    Show("1002", ErrGetDialogText(4));
    Show("1006", ErrGetDialogText(9));

    Script script = {getenv("QV_CRASH_DIALOG_SCRIPT")};
    bool terminal = !script.next && isatty(0);
    static char s_notes[ERR_NOTES_CHARS * 4 + 1];
    s_notes[0] = 0;
    bool includeReply = true;
    // Becomes 1 at the first send and stays there, even when that send fails: from then on notes,
    // the reply choice and a second send have no effect.
    int attempts = 0;
    ErrMailJob* job = nullptr;
    uint32_t deadline = 0;
    // A value no countdown reaches, so the first tick always shows the seconds.
    unsigned lastShown = ~0u;
    bool sending = false;
    for (;;) {
        Action action = ACT_NONE;
        if (script.next)
            action = NextScripted(&script, s_notes, sizeof(s_notes));
        else if (terminal && !sending)
            action = NextFromTerminal(s_notes, sizeof(s_notes));
        // With no answer to be had, a running send goes on and an idle dialog closes. Without a
        // script and without a terminal, the dialog therefore closes at once and sends nothing.
        if (action == ACT_NONE)
            action = sending ? ACT_WAIT : ACT_DONT_SEND;

        if (action == ACT_DONT_SEND)
            break;
        if (action == ACT_SEND && sending)
            break; // Send while sending closes the dialog; the send stops with it
        if (action == ACT_DETAILS) {
            Show("1006", "");
            Show("1003", text ? text : "");
        } else if (action == ACT_NO_REPLY && !attempts) {
            includeReply = !includeReply;
        } else if (action == ACT_NOTES && !attempts) {
            LimitNotes(s_notes);
        } else if (action == ACT_SEND && !attempts) {
            ++attempts;
            Show("2", "");
            Show("1005", "");
            ErrMailFields fields = {text, kind, program, file, line, s_notes, includeReply};
            job = ErrSendReportMail(&fields, false, nullptr);
            deadline = NowMs() + ERR_SEND_TIMEOUT_MS;
            sending = true;
        }
        if (!sending)
            continue;

        // The 50-ms timer.
        Pause(ERR_DIALOG_TICK_MS);
        uint32_t now = NowMs();
        // The signed difference stays right when the millisecond counter wraps: a deadline of 5
        // and a time of 0xFFFFFFFB give 10 ms left.
        int32_t left = (int32_t)(deadline - now);
        // Rounds up, so 1 ms left still shows as 1 second and 0 appears only when the time is
        // over.
        unsigned seconds = left > 0 ? (unsigned)(left + 999) / 1000 : 0;
        if (seconds != lastShown) {
            lastShown = seconds;
            char countdown[kTextChars + 16];
            // Text 8 is the format here, so a replacement set through ErrSetDialogText must take
            // exactly one unsigned number, as "%u" does.
            snprintf(countdown, sizeof(countdown), ErrGetDialogText(8), seconds);
            Show("1", countdown);
        }
        int result = 1;
        bool done = ErrMailJobDone(job, &result);
        // The result is checked before the deadline, so a mail that finishes on the last tick
        // still counts as sent.
        if (done && result == 0) {
            Show("1", "");
            Show("message", ErrGetDialogText(6));
            PlatDialogMessageBox(program, ErrGetDialogText(6), PLAT_MB_OK | PLAT_MB_TASKMODAL);
            break;
        }
        if (done || left <= 0) {
            // Closing first stops a send that ran out of time, so it cannot go through after the
            // failure notice. The pointer is cleared because the close after the loop would
            // otherwise free the job twice.
            ErrMailJobClose(job);
            job = nullptr;
            sending = false;
            Show("1", "");
            Show("message", ErrGetDialogText(7));
            PlatDialogMessageBox(program, ErrGetDialogText(7), PLAT_MB_OK | PLAT_MB_TASKMODAL);
            // A script or a user can still ask for the details or close the dialog; with neither
            // there is nothing left to wait for.
            if (!script.next && !terminal)
                break;
        }
    }
    // Covers the exits that leave a job behind: a successful send, and a dialog closed in the
    // middle of sending. In the second case this stops the mail.
    ErrMailJobClose(job);
    Show("closed", "");
}

namespace {
// Adapts the dialog to the error handler's callback, which passes a whole report where the dialog
// takes only its text.
void ShowForReport(const char* program, const char* kind, const char* file, unsigned line, unsigned capacity,
                   ErrReport* report) {
    ErrShowCrashDialog(program, kind, file, line, capacity, report->text);
}
} // namespace

// Installs this dialog as the crash dialog; ErrShowCrashDialog can also be called directly without
// it.
void MainCliStartup() {
    ErrSetCrashDialogProc(ShowForReport);
}
