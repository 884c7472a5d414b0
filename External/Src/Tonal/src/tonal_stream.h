// tonal_stream: streamed sounds (`Stream`) and their voice (`ChannelStream`).
//
// A stream is not decoded into memory: it owns a short ring-buffer sample that
// its stream channel plays in a loop, one sub-channel per channel of the ring
// (or per sub-sample of a split ring), while the system's stream pass (the
// "TONAL stream thread", or the update with init flag 0x1) decodes ahead of the
// play position into the part of the ring already played. Loop points, loop
// counts, sentences of sub-sounds and repositioning are followed by both sides:
// the decoder wraps its source at the loop end, the channel steps its play
// position back, and each counts the loops down the same way.
//
// Locks (the system's three stream locks): list membership under the stream
// list lock; a channel's decode state under the stream sound lock; the stream
// pass holds the stream update lock while it serves a channel, and a stop from
// another thread takes the update lock first, so it waits for a serve in
// progress to end. Decoding itself runs outside the sound lock. Guarantees:
// the ring is written only where it has been played, a decode error pauses
// the channel and leaves the stream in open state 2 (nothing read past it),
// and a released stream is unlinked from every list before its memory goes.
#pragma once

#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_soundi.h"

#include <atomic>
#include <stdint.h>

namespace Tonal {

class Codec;
struct CreateSoundExInfo;
struct WaveFormat;

class Stream : public SoundI {
public:
    Stream();

    bool isStream() override;
    using SoundI::readData;
    using SoundI::setPosition;
    // The stream's own position (samples), where the decoder is in the source.
    int getPosition(unsigned int* position) override;
    // 54 while the stream is not ready.
    int setLoopCount(int count) override;
    // Its channel, its place on the system's stream list and its ring sample.
    void releaseData() override;

    // Decodes `samples` samples into the ring at `ringPosition` (samples), up
    // to the loop end, the end of a sentence entry or the end of the data,
    // wrapping, switching or filling with silence there. *read: samples
    // written (always `samples` unless an error stops it).
    int readData(unsigned int ringPosition, unsigned int samples, unsigned int* read, unsigned int flags);
    // Repositions the source (units 1, 2, 4; with a sentence the position runs
    // over the whole sentence) and clears the end of data.
    int setPosition(unsigned int position, unsigned int unit);
    // Decodes the whole ring from its start.
    int flush();

    unsigned int m_ringLength;  // samples
    unsigned int m_chunk;       // samples decoded at a time
    unsigned int m_frameBytes;  // bytes of one ring sample frame
    int m_sentenceEntry;        // the entry being decoded
    unsigned int m_entryOffset; // samples decoded of that entry
    unsigned int m_decodePosition;
    int m_decodeLoopsLeft;
    std::atomic<bool> m_endOfData;
    int m_lastError;

private:
    int selectEntry(int entry);
    // Moves the source (sub-sound -1: the current one) and tells the
    // caller's set-position callback.
    int seekSource(int subsound, unsigned int samples);
};

class ChannelStream : public RealChannel {
public:
    ChannelStream();

    int isStreamChannel(bool* stream) override;
    int moveToGroup(ChannelGroupI* from, ChannelGroupI* to) override;
    int update3DPan() override;
    int close() override;
    // Binds every sub-channel to the ring (or to sub-sample i), looping forever.
    int prepareSound() override;
    int start() override;
    int update(int deltaMs) override;
    // One round of the stream pass for this channel.
    int updateStream() override;
    int stop(bool allVoices, bool stopVoices, bool passThrough) override;
    int setPaused(bool paused) override;
    int getPaused(bool* paused) override;
    int setVolume(float volume) override;
    int setFrequency(float frequency) override;
    // Two sub-channels (or a stream laid out by 0x20000000): -1 to the even,
    // +1 to the odd ones; else the given position to each.
    int setPan(float pan, float balance) override;
    int applyDelay() override;
    int setSpeakerMix(const float levels[8]) override;
    int setSpeakerLevels(int speaker, const float* levels, int count) override;
    int applySpeakerLevels(float volume) override;
    // Units 1, 2, 4 and the sentence units; 36 once stopped; 37 for a
    // sentence unit without a sentence.
    int setPosition(unsigned int position, unsigned int unit) override;
    int getPosition(unsigned int* position, unsigned int unit) override;
    int setLoopPoints(unsigned int start, unsigned int length) override;
    int setLoopCount(int count) override;
    int set3DAttributes() override;
    int set3DMinMaxDistance() override;
    int set3DOcclusion(float direct, float reverb) override;
    int setReverbProperties(const ChannelReverbProperties* properties) override;
    int getReverbProperties(ChannelReverbProperties* properties) override;
    int isPlaying(bool* playing) override;
    int isVirtual(bool* isVirtual) override;
    int getSpectrum(float* out, int count, int channel, int windowType) override;
    int getWaveData(float* out, int count, int channel) override;
    int getDSPHead(DSPI** head) override;
    int setMode(uint32_t mode) override;

    // Links the channel into its system's list of stream channels.
    void link();
    // Unlinks it (moving the stream pass on when it was about to visit it).
    void unlink();

    Stream* m_stream;
    uint64_t m_playPosition; // samples in the source
    unsigned int m_lastSubPosition;
    unsigned int m_writePosition;       // ring samples
    uint64_t m_decoded;                 // refilled total
    uint64_t m_played;                  // played total
    unsigned int m_skip;                // played samples a seek still consumes
    bool m_primed;                      // the ring holds the data from the play position on
    std::atomic<int64_t> m_pendingSeek; // samples; -1 none
    std::atomic<bool> m_finished;
    std::atomic<bool> m_linked;
    std::atomic<bool> m_serving; // the stream pass is inside this channel's serve
    LinkedListNode m_streamNode; // in the system's stream channel list; data = this

    // Test seam: called inside every serve of the stream pass, under the
    // stream update lock (null: none).
    static void (*s_serveHook)(ChannelStream* channel);

private:
    void seekTo(uint64_t samples);
    void pauseSubs(bool paused);
    bool onStreamThread() const;
};

// Builds the stream for an opened codec: the stream object, its ring sample
// of the ring length (the ring's mode: the sound's with loop forward), its
// channel, its loop points, and its place on the system's stream list. *out
// is null on failure, and nothing is kept.
int streamCreate(SystemI* system, Codec* codec, unsigned int mode, const WaveFormat* format,
                 const CreateSoundExInfo* ex, Stream** out);
// Gives a stream one sub-sound object per sub-sound of its codec (those the
// extended information's inclusion list names, when `included` is given):
// each takes its format, name, length and loop, and shares the parent's
// codec, ring sample, channel and load request. With two or more, the parent
// is their shared sub-sound stream.
int streamCreateSubSounds(Stream* parent, int count, bool (*included)(const CreateSoundExInfo*, int),
                          const CreateSoundExInfo* ex);
// The voices a sound needs from an output: a stream's ring sub-samples, a
// sample's sub-samples, at least 1.
int streamVoicesNeeded(const SoundI* sound);
// The voice a channel binds for `sound` given `voices` from an output: for a
// stream on real voices its stream channel, which takes them as its
// sub-channels; otherwise the first voice.
RealChannel* streamBindVoices(SoundI* sound, RealChannel* const* voices, int count);

} // namespace Tonal
