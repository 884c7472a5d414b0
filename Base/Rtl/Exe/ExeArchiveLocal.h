// ExeArchiveLocal: the archive engine's log seam, shared by its own files only.
//
// The program's log is not in this tree yet; until it is, the engine's lines go to
// stderr as "ExeArchive: <text>", and a hook can take them instead (tests read them
// there). Swapping the body of ExeArchiveLogLine for the log's call is the only change
// needed when it arrives.
#pragma once

typedef void (*ExeArchiveLogHook)(int severity, const char* text);
ExeArchiveLogHook ExeArchiveSetLogHook(ExeArchiveLogHook hook);
void ExeArchiveLogLine(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
