// SndEnvelope: values of a sound that follow keys over time (volume, pitch, pan).
//
// Keys are {value, time in ms} in time order; the envelope is read by stepping its
// elapsed time forward and interpolating between the keys around it, holding the last
// value from the last key on. Integer envelopes (the volume's attenuation) are
// interpolated in single precision and truncated toward zero, so every run reads the
// same values. Times are unsigned 32-bit milliseconds.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Sound/SndLocal.h"

namespace {

template <class T>
T Interpolate(const SndEnvelopeKey<T>& a, const SndEnvelopeKey<T>& b, uint32_t elapsed) {
    float span = (float)(b.time - a.time);
    float into = (float)(elapsed - a.time);
    float value = (float)a.value + ((float)b.value - (float)a.value) * into / span;
    return (T)value;
}

} // namespace

template <class T>
bool SndEnvelopeAddKey(SndEnvelope<T>* envelope, T value, uint32_t time) {
    TArray<SndEnvelopeKey<T>>& keys = envelope->keys;
    if (keys.Count() && time < keys[keys.Count() - 1].time)
        return false;
    // An envelope starts at time 0: the first value holds until the first key.
    if (!keys.Count() && time != 0)
        ArrayAdd(&keys, SndEnvelopeKey<T>{value, 0});
    ArrayAdd(&keys, SndEnvelopeKey<T>{value, time});
    return true;
}

template <class T>
T SndEnvelopeStep(SndEnvelope<T>* envelope, uint32_t stepMs) {
    const TArray<SndEnvelopeKey<T>>& keys = envelope->keys;
    ASSERTMSG(keys.Count(), "m_keys.Count()");
    if (!keys.Count())
        return T();
    envelope->elapsed += stepMs;
    while (envelope->current + 1 < keys.Count() && keys[envelope->current + 1].time <= envelope->elapsed)
        ++envelope->current;
    if (envelope->current + 1 >= keys.Count())
        return keys[keys.Count() - 1].value;
    return Interpolate(keys[envelope->current], keys[envelope->current + 1], envelope->elapsed);
}

template <class T>
bool SndEnvelopeAtEnd(const SndEnvelope<T>* envelope) {
    return envelope->current + 1 >= envelope->keys.Count();
}

template bool SndEnvelopeAddKey<int32_t>(SndEnvelope<int32_t>*, int32_t, uint32_t);
template bool SndEnvelopeAddKey<float>(SndEnvelope<float>*, float, uint32_t);
template int32_t SndEnvelopeStep<int32_t>(SndEnvelope<int32_t>*, uint32_t);
template float SndEnvelopeStep<float>(SndEnvelope<float>*, uint32_t);
template bool SndEnvelopeAtEnd<int32_t>(const SndEnvelope<int32_t>*);
template bool SndEnvelopeAtEnd<float>(const SndEnvelope<float>*);
