// PeerMsgCodec: the test servers' own field codec, written from the wire format.
//
// A message is held as values (PeerMsg: the id and one PeerField per field in wire
// order, the items of a repeated field expanded in place), never as a client record,
// so the peer shares no code with the client's packer and parser. From the same
// descriptor words it
// - encodes a message to its wire form without checking limits (so tests can send
//   over-long strings and counts above their maximum), and decodes the client's wire
//   form with every check of the format;
// - draws random messages within the limits from a seeded generator;
// - lays a message out as the client's two record forms: the packed send record
//   (every type-12 field reserves its maximum of items, unused room zero) and the
//   received record (k items back to back; what the message does not write stays as
//   it was), and as the word form of MsgConnSend.
#pragma once

#include "Tests/Peers/PeerCrypt.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct PeerField {
    uint32_t w[3] = {};  // types 0 to 4, 8, 11 and 12 (counts): the 32-bit values
    PeerBytes bytes;     // types 5, 9 (n bytes) and 6, 10 (the elements' bytes)
    std::u16string text; // type 7, without terminator
    bool operator==(const PeerField& other) const = default;
};

struct PeerMsg {
    uint32_t id = 0;
    std::vector<PeerField> fields;
    bool operator==(const PeerMsg& other) const = default;
};

// A descriptor: cmds[0] is the id, count includes it.
struct PeerDesc {
    const uint32_t* cmds = nullptr;
    uint32_t count = 0;
};

enum PeerDecodeResult { PEER_DECODE_OK, PEER_DECODE_MORE, PEER_DECODE_BAD };

// Row lookup by id for the decoder; null for an unknown id.
typedef const PeerDesc* (*PeerFindProc)(uint32_t id, void* context);

// Appends the wire form: the 16-bit wireId, then the fields. False when the message
// has fewer fields than the descriptor asks for (nothing appended then).
bool PeerEncode(const PeerDesc& desc, const PeerMsg& msg, uint32_t wireId, PeerBytes* wire);
// Decodes one message at data. sentByClient: the id must carry bit 15 (which the
// message's id then loses). OK sets *used; MORE when the bytes end inside it; BAD
// for an unknown id or a value out of range (*why says which).
PeerDecodeResult PeerDecode(PeerFindProc find, void* context, bool sentByClient, const uint8_t* data, size_t bytes,
                            size_t* used, PeerMsg* msg, std::string* why);

// A random message within the descriptor's limits. maxItems caps type-12 counts
// (0: the field's maximum).
PeerMsg PeerRandomMsg(std::mt19937& rng, const PeerDesc& desc, uint32_t maxItems = 0);

// The record size of the descriptor with every type-12 field at its maximum.
size_t PeerRecordBytes(const PeerDesc& desc);
// The packed send record of MsgConnSendPacked.
PeerBytes PeerPackedRecord(const PeerDesc& desc, const PeerMsg& msg);
// Writes the received record over *record (PeerRecordBytes long at least), leaving
// every byte the message does not write as it was.
void PeerApplyReceivedRecord(const PeerDesc& desc, const PeerMsg& msg, PeerBytes* record);
// The words of MsgConnSend; pointers point into msg, which must outlive them.
std::vector<uintptr_t> PeerWords(const PeerDesc& desc, const PeerMsg& msg);
