// MsgConnLocal: the connection record, shared by the connection and its flush queue.
#pragma once

#include "Base/Rtl/List.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

// The largest handshake record (its length is one byte).
constexpr uint32_t MSGCONN_HANDSHAKE_HOLD_BYTES = 255;

struct MsgConn {
    ExeIoSocket* socket;
    uint32_t protocol;
    MsgChannel* channel;
    TLink queueLink;  // in msgQ's list of connections waiting for a flush
    TLink memberLink; // in msgQ's list of attached connections
    MsgQueue* msgQ;

    // Receive parser: the row being received (null between messages), the field
    // word being read, the first word of the repeated item, the items still to read
    // after the current one, and the progress inside a multi-part field.
    const MsgDesc* recvMsg;
    const MsgField* recvCmd;
    const MsgField* recvStructCmd;
    uint32_t recvStructCount;
    uint32_t recvFieldOffset;
    uint32_t recvFieldBytes;
    uint32_t recvFieldMaxBytes;
    uint32_t receiving;
    uint8_t* recvWrite;
    uint32_t sendBytes;

    // Bit reader over the current block: whole bytes gather in the accumulator until
    // a read has all it asked for, so a value cut between blocks resumes.
    const uint8_t* readNext;
    const uint8_t* readEnd;
    uint64_t readAccum;
    uint32_t readBits;

    uint32_t lastRecvError;
    uint32_t recvMsgId;
    uint32_t mode;
    MsgConnNotifyProc notify;
    uint8_t key[MSG_KEY_BYTES];
    MsgCryptState recvCrypt;
    MsgCryptState sendCrypt;
    uint8_t sendBuffer[MSGCONN_SEND_BUFFER_BYTES];

    // A handshake record that arrived in pieces.
    uint32_t handshakeHeld;
    uint8_t handshake[MSGCONN_HANDSHAKE_HOLD_BYTES];

    uint32_t recvBufferBytes;
    uint8_t* recvBuffer; // recvBufferBytes, in the same block behind the record
};

struct MsgQueue {
    TList<MsgConn> conns;   // waiting for a flush, last sender at the tail
    TList<MsgConn> members; // every attached connection, so none outlives it pointing here
    uint32_t lastFlush;
    uint32_t interval;
};

// Encrypts the buffered bytes and hands them to the socket (both in MsgConn.cpp).
void MsgConnFlush(MsgConn* mc);
