// FileIdGate: where a file id from outside enters the program (a server's message, an
// entry of a data file). Id 0 names no file, and the file layer's calls take it for a
// fault of the program (File.h); data from outside is refused softly instead, at the
// place it enters, and each kind of input logs its first refusal only, so a server
// that repeats the fault cannot fill the log.
//
// One gate per kind of input, static where the id enters:
//     static FileIdGate s_gate{"MissionCli: map load"};
//     if (!FileIdAccept(&s_gate, mapFile))
//         return;
#pragma once

#include <atomic>
#include <cstdint>

struct FileIdGate {
    const char* kind; // names the input in the log line
    std::atomic<bool> logged{false};
};

// True for a usable id; false for 0, logged with the gate's kind the first time.
bool FileIdAccept(FileIdGate* gate, uint32_t fileId);
