// OsEntry: the process entry. Runs the start-up tables, the program's start-up, the
// wait for the event loop's end and the shutdown, then the exit steps in reverse.
// Everything above the platform layer is reached through the program's face
// (OsProgram.h) and nothing else, so the entry never names a higher layer.
//
// SIGINT and SIGTERM are this platform's quit message. Quitting takes the event
// loop's locks, which a signal handler must not touch, so the handler only writes a
// byte to a pipe and a named thread of ours turns it into EventQuit. That thread is
// stopped before the platform's exit routine looks for threads left running.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsProgram.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Startup.h"
#include "Platform/Asio/PlatAsio.h"
#include "Platform/Audio/PlatAudio.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Window/PlatWindow.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kQuitByte = 'q';
constexpr char kStopByte = 's';

int s_quitPipe[2] = {-1, -1};
HExeThread s_quitThread;

void OnQuitSignal(int) {
    int saved = errno;
    char byte = kQuitByte;
    // A full pipe already holds a quit request: dropping this one loses nothing.
    ssize_t written = write(s_quitPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

unsigned QuitThreadProc(ExeThreadRecord*) {
    for (;;) {
        char byte = 0;
        ssize_t n = read(s_quitPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == kStopByte)
            return 0;
        LogMsgAnsi(LOG_DEBUG, "Main: quit signal");
        OsProgramQuit();
    }
}

bool StartQuitSignals() {
    if (pipe2(s_quitPipe, O_CLOEXEC) != 0)
        return false;
    // The handler must never block: a full pipe makes its write fail instead.
    fcntl(s_quitPipe[1], F_SETFL, fcntl(s_quitPipe[1], F_GETFL) | O_NONBLOCK);
    s_quitThread = ExeThreadCreate(QuitThreadProc, 0, u"QuitSignal");
    if (!s_quitThread) {
        close(s_quitPipe[0]);
        close(s_quitPipe[1]);
        s_quitPipe[0] = s_quitPipe[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

void StopQuitSignals() {
    if (!s_quitThread)
        return;
    // From here on a signal ends the process the default way: the loop is gone.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    char byte = kStopByte;
    // A full pipe is being drained by the thread: try again until the stop byte fits.
    while (write(s_quitPipe[1], &byte, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
        if (errno == EAGAIN)
            usleep(1000);
    }
    ExeThreadWaitClose(s_quitThread);
    s_quitThread = nullptr;
    close(s_quitPipe[0]);
    close(s_quitPipe[1]);
    s_quitPipe[0] = s_quitPipe[1] = -1;
}

void StartDesktop(const char* soundOff) {
    PlatWindowStartPresenter();
    // The sound a person hears: the virtual audio device's system endpoint, played
    // through OpenAL Soft. Without the library or a sound device the program runs
    // silent, and the sound system says so when its device fails to open. It starts
    // here, before the start-up opens the sound system's device. A program that will
    // play no sound opens nothing: an open device would play silence, and hold the
    // desktop's sound while it does.
    if (soundOff) {
        LogMsgAnsi(LOG_DEBUG, "Audio: no sound output (%s): the client runs silent", soundOff);
        return;
    }
    std::string audioDevice, audioWhy;
    if (PlatAudioSystemStart(nullptr, &audioDevice, &audioWhy)) {
        LogMsgAnsi(LOG_DEBUG, "Audio: the sound plays through OpenAL Soft on \"%s\"", audioDevice.c_str());
        // An ASIO driver over the same endpoint, so that the ASIO choice is heard too.
        PlatAudioEndpointDesc endpoint;
        PlatAudioFindEndpoint(PLAT_AUDIO_SYSTEM_ENDPOINT, &endpoint);
        if (!PlatAsioInstallSystemDriver(PLAT_AUDIO_SYSTEM_ENDPOINT, endpoint.mixFormat.rate))
            LogMsgAnsi(LOG_ERROR, "Audio: the ASIO driver over the sound output could not be installed");
    } else
        LogMsgAnsi(LOG_DEBUG, "Audio: no sound output (%s): the client runs silent", audioWhy.c_str());
}

// The loop runs the main context: only now is the client really up.
void AnnounceRunning() {
    printf("Running; Ctrl+C quits.\n");
    fflush(stdout);
}

} // namespace

int main(int, char**) {
    // The sandbox root comes first: a root that cannot be used must stop the program
    // before anything is written, anywhere.
    char root[4096];
    int rootError = 0;
    if (!OsPathPrepareMachineRoot(root, sizeof(root), &rootError)) {
        fprintf(stderr, "Qv.exe: cannot use the folder QV_ROOT names (%s): %s\n", root, strerror(rootError));
        return 1;
    }
    OsProgramStartup();
    // Nothing in the client reads back its windows' pictures or the graphics calls:
    // keeping them would cost every frame a copy of the picture and a line a call.
    PlatWindowKeepPresented(false);
    PlatD3d9SetRecording(false);

    StartQuitSignals();
    // On a desktop the windows are shown there; without one they stay headless. The
    // program starts the presenter itself, once its log is open and before its
    // start-up can make a window or a device on the loop's threads, which run by then.
    OsProgramInit(AnnounceRunning, StartDesktop);
    // Start-up has created the main context, or has already asked the loop to quit.
    ExeIoRun();
    if (PlatAudioSystemRunning()) {
        // The sound system has closed its device: what the run's sound cost, for a person
        // who checks that nothing was lost (the streams' dry frames are the sound
        // engine's mixer falling behind, the underruns the output's feeder).
        const PlatAudioRecording heard = PlatAudioSinkRecording(PLAT_AUDIO_SYSTEM_ENDPOINT);
        LogMsgAnsi(LOG_DEBUG,
                   "Audio: the sound output played %I64u frames and dropped %I64u; it ran dry %I64u times, the "
                   "streams on it %I64u frames",
                   (unsigned long long)PlatAudioSystemFramesPlayed(), (unsigned long long)PlatAudioSystemFramesDropped(),
                   (unsigned long long)PlatAudioSystemUnderruns(), (unsigned long long)heard.dryFrames);
    }
    OsProgramShutdown();
    // The sound system has closed its device; what is still queued plays out.
    PlatAudioSystemStop();
    StopQuitSignals();
    // A start that failed before the loop ran must not look like a run that ended well.
    const int exitCode = OsProgramGetExitCode();

    // The platform's threads end before the exit steps, so the leak report, the last
    // of them, sees only what the program itself still holds.
    ExeIoExitRoutine();
    PlatWindowStopPresenter();
    StartupShutdown();
    return exitCode;
}
