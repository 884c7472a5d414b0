// The peer program's record of the client's messages, made comparable with a golden
// text: what differs between machines and runs is taken out or named instead.
#pragma once

#include <string>

// The record without the user and computer names, the build and machine id, and what
// the client's clock times (the keep-alives, the friend status, the preferences'
// store, which also moves the transaction ids of the requests after it).
inline std::string PeerRecordStable(const std::string& record) {
    std::string out;
    size_t at = 0;
    while (at < record.size()) {
        const size_t end = record.find('\n', at);
        const std::string line = record.substr(at, end - at);
        at = end == std::string::npos ? record.size() : end + 1;
        const std::string kind = line.substr(0, line.find(' ', line.find(' ') + 1));
        if (kind == "auth 0" || kind == "auth 14" || kind == "auth 32" || kind == "auth 33")
            continue;
        if (kind == "auth 1")
            out += "auth 1 (user) (computer)\n";
        else if (kind == "auth 2")
            out += "auth 2 (build) (machine id)\n";
        else if (kind == "auth 53")
            out += "auth 53 (transaction)\n"; // the select screen's offer query
        else
            out += line + "\n";
    }
    return out;
}
