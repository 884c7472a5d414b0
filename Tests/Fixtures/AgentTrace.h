// AgentTrace: timed server movement messages (protocol 0, ids 30 to 47) written as
// text, one message a line, with the message's own field names:
//
//   1000 32 agent=5 def=1 position=1000,2000 maxSpeed=300 moveSpeed=1 boundingRadius=20
//   1250 41 agent=5 point=3000,2000
//   # a comment; blank lines are skipped
//
// The first word is the local time in ms at which the message arrives, the second its
// id. Fields left out are 0; pairs are "x,y"; f32 fields take decimals or "inf" and
// "-inf". A parsed step holds the record as the message layer hands it to a handler:
// the id, then one 32-bit slot per field and two per pair. Play runs local frames up
// to each step's time and hands the step on: straight into the handlers, or to a game
// peer that encodes it for the wire.
#pragma once

#include "Tests/Peers/PeerMsgCodec.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AgentTraceStep {
    uint32_t atMs = 0;
    std::vector<uint32_t> record; // id first
    unsigned line = 0;            // in the text, for messages
};

// False (with "line N: ..." in *error) for an unknown id or field, a bad number or a
// field given twice; steps must not go back in time.
bool AgentTraceParse(const std::string& text, std::vector<AgentTraceStep>* steps, std::string* error);

// The field words of a message's record after the id (the protocol's words), empty
// for an id outside 30..47.
std::vector<uint32_t> AgentTraceFieldWords(uint32_t id);

// The step as the game peer's message: one field per protocol field, a pair's two
// values in one field.
PeerMsg AgentTracePeerMsg(const AgentTraceStep& step);

// Runs frame(ms) in frames of at most frameMs until each step's time, then
// deliver(step); after the last step, frames until endMs.
void AgentTracePlay(const std::vector<AgentTraceStep>& steps, uint32_t frameMs, uint32_t endMs,
                    const std::function<void(uint32_t elapsedMs)>& frame,
                    const std::function<void(const AgentTraceStep& step)>& deliver);
