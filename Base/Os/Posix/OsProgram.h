// OsProgram: the program as the process entry sees it. The entry lies in the platform
// layer at the bottom of the house; it knows nothing else of the layers above and
// calls up through these functions only, which the program implements once, above.
//
// The entry calls them in this order, on the main thread:
//   OsProgramStartup                   every layer's start-up table
//   OsProgramInit                      the program's start-up; the loop then runs
//   OsProgramShutdown                  after the event loop has ended
//   OsProgramGetExitCode               the process's exit code
// OsProgramQuit may come from another thread of the entry's at any time between
// OsProgramInit and OsProgramShutdown.
#pragma once

// Runs the start-up table of every layer, the runtime's first, in the order of
// building; each table runs once however often this is called. Test and tool mains
// call it too, so they start exactly what the program starts.
void OsProgramStartup();

// Called once, on the thread that runs the program's main context, when that
// context has started and the loop runs it; null: nothing is called.
typedef void (*OsProgramRunningProc)();

// Called once by the program's start-up, on the entry's thread, once the log is open
// and before anything can ask for a window or a graphics device: the entry brings up
// the desktop there, and the sound output a person hears unless `soundOff` says why the
// program will play no sound (its words go to the log; null: the output opens). Null:
// the windows stay headless.
typedef void (*OsProgramDesktopProc)(const char* soundOff);

// The program's start-up: when it returns, the main context exists or the event loop
// has been asked to quit, so the entry's wait for the loop's end always ends.
void OsProgramInit(OsProgramRunningProc running, OsProgramDesktopProc desktop);

// Asks the event loop to end, as the window's close does. Thread-safe.
void OsProgramQuit();

// The program's shutdown, after the event loop has ended.
void OsProgramShutdown();

// 0 after a run or a stop that was asked for; 1 when start-up failed.
int OsProgramGetExitCode();
