// FileCli: the file-server client.
//
// STAND-IN: until the file-server client exists, FileCliStandIn.cpp answers the port
// that the local profile will give (the file servers' port, which the authentication
// connection shares).
#pragma once

#include <cstdint>

constexpr uint32_t FILECLI_DEFAULT_PORT = 6112;

// The file servers' port.
uint32_t FileCliGetPort();
