// ExeThreadReportSeam: the deadlock report until the full reporter takes it over.
//
// Writes the report as a section of the log: its heading, the kind ("Check
// Deadlock" or "Deadlock"), then one heading per listed thread with its name and
// system id, the deadlocked one marked. The program goes on either way.
#include "Base/Os/Posix/Exe/ExeThread.h"

#include "Base/Rtl/Log.h"

void ErrReportDeadlock(const TList<ExeThreadRecord>* threads, const ExeThreadRecord* deadlocked) {
    LogMsgAnsi(LOG_ERROR, "*--> %s <--*", "Crash");
    LogMsgAnsi(LOG_ERROR, "%s", deadlocked ? "Deadlock" : "Check Deadlock");
    for (ExeThreadRecord* r = threads->Head(); r; r = threads->Next(r)) {
        if (r == deadlocked)
            LogMsgAnsi(LOG_ERROR, "*--> %s <--*", "THIS ONE IS DEADLOCKED");
        LogMsg(LOG_ERROR, u"*--> %sThread %#x <--*", r->name, r->systemId);
    }
}
