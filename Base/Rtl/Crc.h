// Crc: the program's one checksum, the CRC-32 of IEEE 802.3 (the zlib CRC).
//
// The data archive, the file-server protocol and the downloader all check their
// bytes with it, so it must give exactly the standard value: reflected polynomial
// 0xEDB88320, register complemented before and after. Results chain: passing the
// previous result continues the checksum over further bytes.
#pragma once

#include <cstdint>

// Returns the CRC-32 of the bytes continued from crc (start with 0).
// data may be null only when bytes is 0; CrcCompute(c, null, 0) returns c.
uint32_t CrcCompute(uint32_t crc, const void* data, uint32_t bytes);
