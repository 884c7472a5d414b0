// DiagStandIn: STAND-IN for the network diagnostic (see DiagLib.h).
#include "Net/DiagLib/DiagLib.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"

namespace {

unsigned s_runs;

} // namespace

const char16_t* DiagGetLogFileName() {
    return u"NetworkDiag.log";
}

void DiagRun(const char16_t* path) {
    // Counts each call before the path is looked at, so a null or empty path and a failed open
    // count as runs too.
    ++s_runs;
    if (!path || !*path)
        return;
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    if (!file)
        return;
    static const char s_report[] = "Network diagnostic\r\nNo checks ran: the diagnostic is not part of this build.\r\n";
    // The size less one leaves the literal's terminating zero out of the file.
    FileWrite(file, s_report, sizeof(s_report) - 1);
    HandleClose(file);
}

unsigned DiagStandInGetRuns() {
    return s_runs;
}
