// DiagHttp: the HTTP probe's reply, collected as it arrives, and its page body.
//
// The reply is kept up to DIAG_HTTP_REPLY_MAX bytes (a server that sends more only
// loses the excess); the body is the text between the first "<body>" and the first
// "</body>" after it.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t DIAG_HTTP_REPLY_MAX = 1 << 20;

struct DiagHttpReply {
    std::string data;
};
void DiagHttpAdd(DiagHttpReply* reply, const char* bytes, size_t count);
// True with the body's offset and length when the reply holds one.
bool DiagHttpBody(const DiagHttpReply* reply, size_t* start, size_t* length);
