// DiagHttp: the HTTP probe's reply and its body (see DiagHttp.h).
#include "Net/DiagLib/DiagHttp.h"

void DiagHttpAdd(DiagHttpReply* reply, const char* bytes, size_t count) {
    // Appends are cut to the room left, so the size never passes the limit and this cannot wrap.
    size_t room = DIAG_HTTP_REPLY_MAX - reply->data.size();
    reply->data.append(bytes, count < room ? count : room);
}

bool DiagHttpBody(const DiagHttpReply* reply, size_t* start, size_t* length) {
    static const char s_open[] = "<body>";
    static const char s_close[] = "</body>";
    size_t open = reply->data.find(s_open);
    if (open == std::string::npos)
        return false;
    // sizeof counts the terminating NUL: a tag at offset 10 gives 16.
    size_t begin = open + sizeof(s_open) - 1;
    // Searching from begin keeps the length from wrapping; an empty body succeeds with length 0.
    size_t close = reply->data.find(s_close, begin);
    if (close == std::string::npos)
        return false;
    *start = begin;
    *length = close - begin;
    return true;
}
