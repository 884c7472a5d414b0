// MsgConn: message connections over platform sockets, and the flush queue that
// batches their sends.
//
// A connection starts in the handshake mode with the client's key record already on
// the socket; the server's key reply switches it to the encrypted mode, in which
// messages are packed by their channel's send rows into a 1,460-byte send buffer and
// received bytes are decrypted and parsed field by field into records for the
// channel's handlers. Guarantees:
// - the parser is resumable at every byte: how TCP splits the stream never changes
//   what is dispatched, and a handshake record split across blocks is completed from
//   the next block;
// - a received count or length is checked against its field's maximum before a byte
//   of it is stored, so no input can write past the record buffer;
// - after the first receive failure (error 1 a handler refused, 2 a count or length
//   out of range, 3 an unknown id, or a refused handshake record) every later block
//   is refused and nothing more is dispatched;
// - a message that fails a check while it is packed is dropped whole: the send
//   buffer holds only complete messages, in the order they were sent;
// - the send buffer is flushed when it fills, by its flush queue or on request,
//   never by MsgConnDestroy (unsent bytes are dropped).
// A connection and its queue belong to one thread (the game thread); the layer
// takes no lock of its own and none while a handler or the notify procedure runs.
#pragma once

#include <cstdint>

struct ExeIoSocket;
struct MsgConn;
struct MsgQueue;

enum : uint32_t {
    MSGCONN_MODE_HANDSHAKE = 1,
    MSGCONN_MODE_ENCRYPTED = 2,
};

// Receive errors (MsgConnGetRecvError).
enum : uint32_t {
    MSGCONN_ERROR_NONE = 0,
    MSGCONN_ERROR_HANDLER = 1,   // a handler returned 0
    MSGCONN_ERROR_RANGE = 2,     // a count or length above its field's maximum
    MSGCONN_ERROR_UNKNOWN_ID = 3 // no receive row for the id
};

constexpr uint32_t MSGCONN_SEND_BUFFER_BYTES = 1460;
// Bytes added to a traffic counter per received block and per flush, for the
// headers the socket does not show.
constexpr uint32_t MSGCONN_PACKET_OVERHEAD = 52;

// The handshake's outcome: code 0 when the connection is encrypted (the owner sends
// its first messages here and returns nonzero to keep the connection), else the
// server's error code (the result is ignored; the connection fails).
typedef uint32_t (*MsgConnNotifyProc)(void* context, uint32_t code);

// The connection of a connected socket (owned by the caller; may be null, then
// flushed bytes are encrypted and dropped) on the channel (protocol, null). Null when
// no channel is registered. The exchange's secret is the given bytes (at most 20 are
// used) or, with none, 20 random bytes. With a 136-byte group block of format 1 the
// client's key record is sent at once; any other block skips the exchange and the
// secret itself becomes the key the server's reply completes.
MsgConn* MsgConnCreate(ExeIoSocket* socket, uint32_t protocol, MsgConnNotifyProc notify, uint32_t dhBlockBytes,
                       const void* dhBlock, uint32_t secretBytes, const void* secret);
// Releases the channel, deletes the socket when deleteSocket is set, clears the
// player table's entry for a nonzero player id, leaves its queue and frees the
// connection. Unsent bytes are dropped.
void MsgConnDestroy(MsgConn* mc, bool deleteSocket, uint32_t playerId);

// Feeds a block of received bytes. 1 when every byte was taken without error (a
// message may still be incomplete), 0 on failure and ever after. The context reaches
// every handler and the notify procedure unchanged.
uint32_t MsgConnReceive(MsgConn* mc, const void* data, uint32_t bytes, void* context);

// Sends one message given as its record: the 32-bit id, then every field's slot
// (type-12 fields reserve their maximum of items). Dropped before the handshake is
// complete and, with a report, when the record breaks its descriptor.
void MsgConnSendPacked(MsgConn* mc, uint32_t bytes, const void* data);
// Sends one message given as words: the id, then per field one word (types 0, 1, 4,
// 8, 11, 12; floats as their bits), two (type 2) or three (type 3), or a pointer
// to the bytes or the zero-terminated string (types 5, 6, 7, 9, 10). Items of a
// type-12 field follow its count one after the other. Words are pointer-sized.
void MsgConnSend(MsgConn* mc, const uintptr_t* words, uint32_t count);
// Flushes when the send buffer is not empty.
void MsgConnFlushIfPending(MsgConn* mc);
// Passes value to the socket's option call: 0 turns TCP no-delay on.
void MsgConnSetNagle(MsgConn* mc, uint32_t value);
// Attaches the connection to a flush queue (null: none). Pending bytes queue it at once.
void MsgConnSetQueue(MsgConn* mc, MsgQueue* queue);

// Handshake record handlers (types 1 and 2); nonzero to go on receiving.
uint32_t MsgConnKeyReply(MsgConn* mc, void* context, const uint8_t* record);
uint32_t MsgConnHandshakeError(MsgConn* mc, void* context, const uint8_t* record);

// State for the owner and the tests.
uint32_t MsgConnGetMode(const MsgConn* mc);
uint32_t MsgConnGetRecvError(const MsgConn* mc); // MSGCONN_ERROR_*
uint32_t MsgConnGetSendPending(const MsgConn* mc);
bool MsgConnIsQueued(const MsgConn* mc);

// ---- flush queue ------------------------------------------------------------------
// Every send moves its connection to the tail of its queue; a flush sends every
// queued connection's buffer and empties the queue.
MsgQueue* MsgQueueCreate(uint32_t intervalMs); // the first flush is due at once
void MsgQueueDestroy(MsgQueue* queue);         // detaches every member
void MsgQueueFlush(MsgQueue* queue);
// Seconds until the next flush is due (0 or less: due); +infinity when empty.
float MsgQueueGetWait(const MsgQueue* queue);
void MsgQueueSetInterval(MsgQueue* queue, uint32_t intervalMs);

// ---- start-up and test seam ----------------------------------------------------------
// Registers the player table of property slot 9 (run from g_startupNet).
void MsgConnStartup();
// Places a connection in the current context's player table (the client itself
// never fills it).
void MsgConnSetPlayerConn(uint32_t playerId, MsgConn* mc);
