// tonal_systemi_create: how the system turns a name, a URL or a block of
// memory into a sound.
//
// The file kind is chosen from the mode and the name, the codecs are tried in
// registration order on that file, and every sub-sound becomes a sample (split
// per channel when the output cannot hold them in one). Guarantees: a refused
// or failed creation leaves no sound, no list entry and no memory behind, and
// the out sound stays null; a successful one is on the system's sound list
// with the bytes its creation allocated on the calling thread charged to it.
// A loop taken from a format never reaches past the data, and a sample that
// plays from the caller's memory is never written to.
#include "External/Src/Tonal/src/tonal_async.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_codec_raw.h"
#include "External/Src/Tonal/src/tonal_codec_user.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_file_net.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_stream.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>
#include <string.h>

namespace Tonal {

namespace {

// Mode bits only sound creation reads.
enum : unsigned int {
    MODE_OPENMEMORY = 0x800,
    MODE_OPENONLY = 0x2000,
    MODE_UNICODE = 0x1000000,
    MODE_OPENMEMORY_POINT = 0x10000000,
    // Any of these bits alone implies a 3-D sound: normaliseMode switches TONAL_MODE_3D on for
    // them, unless 2-D was asked for, in which case it strips them.
    MODE_3D_CHOICES = TONAL_MODE_3D_HEADRELATIVE | TONAL_MODE_3D_WORLDRELATIVE | TONAL_MODE_3D_LOGROLLOFF |
                      TONAL_MODE_3D_LINEARROLLOFF | TONAL_MODE_3D_CUSTOMROLLOFF,
};

// For this codec type openSound builds a sound that holds just the codec: no sub-sound table is
// allocated and no sample is created.
constexpr int CODEC_TYPE_CONTAINER = 15;
// With an inclusion list and sub-sounds, a codec of this type keeps its file open after the chosen
// samples are loaded.
constexpr int CODEC_TYPE_DLS = 6;
// As a suggested codec this value also accepts a plugin whose type is 1000.
constexpr int CODEC_TYPE_MPEG = 13;

// Null means no hook. openSound calls it with the file kind it chose, before checking whether the
// file object could be allocated.
SoundFileKindHook s_fileKindHook = nullptr;

// "http", "https" and "mms", a colon, and two slashes or two backslashes.
const char* const s_schemes[] = {"http://", "http:\\\\", "https://", "https:\\\\", "mms://", "mms:\\\\"};

// `name` must not be null. openSound gets here only after the memory, user and callback cases are
// ruled out, and createSound refuses a null name unless TONAL_MODE_OPENUSER is set.
bool hasScheme(const char* name, bool unicode) {
    for (const char* scheme : s_schemes) {
        const int n = strLength(scheme);
        if (!unicode) {
            if (strCompareNI(name, scheme, n) == 0)
                return true;
            continue;
        }
        // UTF-16 names are compared exactly.
        const char16_t* wide = (const char16_t*)name;
        // The scan stops at the first difference. A scheme holds no zero within its n characters,
        // so the terminator of a shorter name counts as a difference and nothing behind it is
        // read.
        int i = 0;
        while (i < n && wide[i] == (char16_t)(unsigned char)scheme[i])
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

// A file of one kind, made in engine memory; null when memory runs out.
template <typename T>
File* makeFile() {
    // Running out of memory is not reported here; openSound turns the null into TONAL_ERR_MEMORY.
    void* memory = TONAL_Memory_Calloc(sizeof(T));
    return memory ? new (memory) T : nullptr;
}

// Drops a file (and its codec's hold on it) once a sample holds all its data.
void closeCodecFile(Codec* codec) {
    // The codec holds the file twice, in m_file and in m_state.file, and both are cleared so that
    // neither dangles. A null codec or a file already dropped makes this a no-op, so a repeated
    // call does no harm.
    if (!codec || !codec->m_file)
        return;
    codecFreeFile(codec->m_file);
    codec->m_file = nullptr;
    codec->m_state.file = nullptr;
}

// Decides whether sub-sound `index` is to be created. No list, or a count of zero or less,
// includes everything. It is also handed to streamCreateSubSounds as a filter, so streams and
// samples follow the same rule.
bool included(const CreateSoundExInfo* ex, int index) {
    if (!ex || !ex->inclusionList || ex->inclusionCount <= 0)
        return true;
    for (int i = 0; i < ex->inclusionCount; ++i)
        if (ex->inclusionList[i] == index)
            return true;
    return false;
}

// The text of tag `name` in the codec's list (marked updated), or null.
const char* tagText(Codec* codec, const char* name) {
    if (!codec || !codec->m_tags)
        return nullptr;
    // The list is circular with m_head as its sentinel: the walk ends on returning to the head,
    // and an empty list has a head that points to itself.
    LinkedListNode* head = &codec->m_tags->m_head;
    for (LinkedListNode* n = head->next; n != head; n = n->next) {
        Tag* tag = (Tag*)n->data;
        if (!tag || !tag->m_name || strCompare(tag->m_name, name) != 0)
            continue;
        // A tag with the right name but another data type is passed over and the search goes on,
        // so a later text tag of the same name can still be found.
        if (tag->m_dataType != TONAL_TAGDATATYPE_STRING && tag->m_dataType != TONAL_TAGDATATYPE_STRING_UTF8)
            continue;
        tag->m_updated = true;
        // The text still belongs to the tag, so it has to be used while the codec's tag list
        // lives. openSound passes it straight to setName.
        return (const char*)tag->m_data;
    }
    return nullptr;
}

// The part of a file name after its last '\' or '/', as UTF-8.
int nameFromPath(SoundI* sound, const char* name, bool unicode) {
    // Fixed-size work area: a longer name is cut, not refused. A path that ends in a separator
    // leaves an empty tail and so an empty name, while "music/a.wav" gives "a.wav".
    char text[TONAL_SOUND_NAME];
    if (unicode) {
        const char16_t* wide = (const char16_t*)name;
        const char16_t* tail = wide;
        for (const char16_t* p = wide; *p; ++p)
            if (*p == u'\\' || *p == u'/')
                tail = p + 1;
        // At most 127 units are copied and the last one is zeroed explicitly, so the conversion
        // below has a terminator however long the tail is.
        char16_t part[128];
        strCopyNW(part, tail, 127);
        part[127] = 0;
        // A failed conversion gives an empty name instead of whatever part was written to `text`.
        if (strUtf16ToUtf8(part, text, (int)sizeof(text)) < 0)
            text[0] = 0;
    } else {
        const char* tail = name;
        for (const char* p = name; *p; ++p)
            if (*p == '\\' || *p == '/')
                tail = p + 1;
        strCopyN(text, tail, (int)sizeof(text) - 1);
        text[sizeof(text) - 1] = 0;
    }
    return sound->setName(text);
}

} // namespace

void systemTestSetFileKindHook(SoundFileKindHook hook) {
    s_fileKindHook = hook;
}

// Resolves conflicting bits by fixed priority: normal loop over bidirectional over off, 3-D over
// 2-D, stream over compressed sample over plain sample. Exactly one loop bit is set on return.
// With no 2-D, 3-D or 3-D choice bit given, neither dimension is set, and createSample takes it
// from the format.
unsigned int SystemI::normaliseMode(unsigned int mode) {
    if (mode & TONAL_MODE_LOOP_NORMAL)
        mode &= ~(TONAL_MODE_LOOP_BIDI | TONAL_MODE_LOOP_OFF);
    else if (mode & TONAL_MODE_LOOP_BIDI)
        mode &= ~TONAL_MODE_LOOP_OFF;
    else
        mode |= TONAL_MODE_LOOP_OFF;
    if (mode & TONAL_MODE_3D)
        mode &= ~TONAL_MODE_2D;
    // Has to follow the step above: when both 2-D and 3-D were given, 2-D is already gone here, so
    // the head-relative and rolloff choices survive.
    if (mode & TONAL_MODE_2D)
        mode &= ~MODE_3D_CHOICES;
    else if (mode & MODE_3D_CHOICES)
        mode |= TONAL_MODE_3D;
    if (mode & TONAL_MODE_CREATESTREAM)
        mode &= ~(TONAL_MODE_CREATESAMPLE | TONAL_MODE_CREATECOMPRESSEDSAMPLE);
    else if (mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)
        mode &= ~TONAL_MODE_CREATESAMPLE;
    return mode;
}

// Length in samples of a stream's ring: whole codec blocks, at least two of them, with a block
// raised to 256 samples or more. For example a decode size of 17640 with blocks of 1152 gives 15
// blocks, 17280 samples. Returns 0 when neither a decode size nor a block size can be found.
unsigned int SystemI::streamRingLength(unsigned int decodeBufferSize, int defaultMs, int frequency,
                                       unsigned int blockSamples) {
    unsigned int decode = decodeBufferSize;
    // The default time is used only when no decode size was given: 400 ms at 44100 Hz is 17640
    // samples. The product is taken in 64 bits because it can pass 32 bits.
    if (!decode && defaultMs > 0 && frequency > 0)
        decode = (unsigned int)((uint64_t)defaultMs * (uint64_t)frequency / 1000u);
    // A codec without a block size of its own is treated as having one block the size of the whole
    // decode request. The minimum of two blocks then doubles it: 17640 becomes 35280.
    uint64_t block = blockSamples ? blockSamples : decode;
    if (!block)
        return 0;
    // Multiplies by 256 / block rounded up, so the result is still a whole number of codec blocks:
    // 100 becomes 300, since (256 + 99) / 100 is 3.
    if (block < 256)
        block *= (256 + block - 1) / block;
    // The division rounds down, so a decode size smaller than one block gives 0 here and is raised
    // to two blocks by the next test.
    uint64_t ring = block * (decode / block);
    if (ring <= block)
        ring = 2 * block;
    // Saturates instead of wrapping to a tiny ring; only in this case may the result not be a
    // multiple of the block.
    return ring > 0xFFFFFFFFu ? 0xFFFFFFFFu : (unsigned int)ring;
}

// Converts the file buffer setting from its unit to bytes of the file as stored. Raw bytes pass
// through, milliseconds and PCM bytes become samples first, and any other unit is taken as samples
// already.
unsigned int SystemI::fileBufferBytes(unsigned int size, int unit, int frequency, int channels, int format,
                                      unsigned int soundLength, unsigned int fileLength) {
    if (unit == TONAL_TIMEUNIT_RAWBYTES)
        return size;
    uint64_t samples = size;
    if (unit == TONAL_TIMEUNIT_MS)
        samples = (uint64_t)size * (uint64_t)(frequency > 0 ? frequency : 0) / 1000u;
    else if (unit == TONAL_TIMEUNIT_PCMBYTES) {
        unsigned int s = 0;
        if (bytesToSamples(size, channels, format, &s) != TONAL_OK)
            return size;
        samples = s;
    }
    // With this clamp the cast to 32 bits below loses nothing, and the later product of two 32-bit
    // values fits in 64 bits.
    if (samples > 0xFFFFFFFFu)
        samples = 0xFFFFFFFFu;
    // A length of 0 or 0xFFFFFFFF counts as unknown. The proportion below cannot be formed then,
    // and a zero sound length would divide by zero, so the size is worked out as if the file held
    // plain samples of this format.
    const bool unknown = !soundLength || soundLength == 0xFFFFFFFFu || !fileLength || fileLength == 0xFFFFFFFFu;
    if (unknown) {
        unsigned int bytes = 0;
        return samplesToBytes((unsigned int)samples, channels, format, &bytes) == TONAL_OK ? bytes : size;
    }
    // Scales by the file's average bytes per sample. 1000 ms at 44100 Hz is 44100 samples; in a
    // sound of 441000 samples stored in 400000 bytes that is 40000 bytes.
    const uint64_t bytes = samples * fileLength / soundLength;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : (unsigned int)bytes;
}

// Checks the request, then either queues it with asyncCreateSound or opens it on this thread. The
// out pointer is nulled before any check, so a refused call never leaves an old pointer in it.
int SystemI::createSound(const char* nameOrData, unsigned int mode, void* exInfo, SoundI** sound) {
    if (sound)
        *sound = nullptr;
    if (!m_initialised)
        return TONAL_ERR_UNINITIALIZED;
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    // Only a user-created sound may come without a name or data, since its samples are not read
    // from a named source.
    if (!nameOrData && !(mode & TONAL_MODE_OPENUSER))
        return TONAL_ERR_INVALID_PARAM;
    // The voice kind is settled before the request is queued. As this picks hardware, the next
    // test then refuses the request at once if there is no output.
    if ((mode & TONAL_MODE_NONBLOCKING) && !(mode & (TONAL_MODE_HARDWARE | TONAL_MODE_SOFTWARE)))
        mode |= TONAL_MODE_HARDWARE;
    if (!(mode & TONAL_MODE_SOFTWARE) && !m_output)
        return TONAL_ERR_OUTPUT_NO_HARDWARE;
    // A hardware sample cannot play in place from the caller's memory. A stream is exempt because
    // it decodes into a ring of its own.
    if ((mode & TONAL_MODE_HARDWARE) && (mode & MODE_OPENMEMORY_POINT) && !(mode & TONAL_MODE_CREATESTREAM))
        return TONAL_ERR_NEEDS_SOFTWARE;
    const CreateSoundExInfo* ex = (const CreateSoundExInfo*)exInfo;
    // The caller stores the structure's size in it; anything but an exact match is refused before
    // another field is read.
    if (ex && ex->size != (int)sizeof(CreateSoundExInfo))
        return TONAL_ERR_INVALID_PARAM;

    if (mode & TONAL_MODE_NONBLOCKING)
        return asyncCreateSound(this, nameOrData, mode, ex, sound);

    int result = openSound(nameOrData, mode, ex, false, sound);
    // The group is joined only once the sound is complete. If that fails, the finished sound is
    // released below and the caller gets null along with the error.
    if (result == TONAL_OK && *sound && ex && ex->initialSoundGroup)
        result = (*sound)->setSoundGroup(ex->initialSoundGroup);
    if (result != TONAL_OK && *sound) {
        (*sound)->release(true);
        *sound = nullptr;
    }
    return result;
}

// Does the work for both the blocking call and a background load. With TONAL_MODE_NONBLOCKING,
// `*out` must hold null or a sound on entry: its open state is updated along the way, and it is
// replaced only on success. Ownership moves in steps: the file is freed here until a codec accepts
// it, then the codec is released, and once a sound exists only the sound is.
int SystemI::openSound(const char* nameOrData, unsigned int mode, const CreateSoundExInfo* ex, bool fromLoader,
                       SoundI** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    if (!(mode & TONAL_MODE_NONBLOCKING))
        *out = nullptr;
    if (ex && ex->size != (int)sizeof(CreateSoundExInfo))
        return TONAL_ERR_INVALID_PARAM;
    // Taken before the first allocation, so that the difference read at the end covers the file,
    // codec, tags and samples.
    UsageMark mark;

    // 1. The mode.
    mode = normaliseMode(mode);
    // Falls back to software when the output has no hardware channels of the wanted dimension. If
    // channels exist and no voice kind was given, both bits stay clear and createSample decides
    // from the format.
    if (!(mode & TONAL_MODE_SOFTWARE)) {
        int hw2D = 0, hw3D = 0;
        getHardwareChannels(&hw2D, &hw3D, nullptr);
        if (((mode & TONAL_MODE_3D) ? hw3D : hw2D) == 0)
            mode = (mode & ~TONAL_MODE_HARDWARE) | TONAL_MODE_SOFTWARE;
    }
    // Raw and user data describe themselves nowhere, so channels, frequency and format must come
    // from the caller. Checked before a file exists, so there is nothing to undo.
    if (mode & (TONAL_MODE_OPENUSER | TONAL_MODE_OPENRAW)) {
        if (!ex || ex->channels < 1 || ex->defaultFrequency == 0 || ex->format == 0)
            return TONAL_ERR_INVALID_PARAM;
    }
    const bool unicode = (mode & MODE_UNICODE) != 0;

    // 2. The file.
    File* file = nullptr;
    // The tests below run in priority order: memory, user-created, file callbacks, network name,
    // and disk as the remainder. All four callbacks must be present; with one missing, the name is
    // opened as a URL or a disk file.
    int kind = TONAL_SOUNDFILE_DISK;
    if (mode & (MODE_OPENMEMORY | MODE_OPENMEMORY_POINT)) {
        kind = TONAL_SOUNDFILE_MEMORY;
        file = makeFile<MemoryFile>();
    } else if (mode & TONAL_MODE_OPENUSER) {
        kind = TONAL_SOUNDFILE_EMPTY;
        // The codec search tests OPENRAW before OPENUSER, so a leftover raw bit would select the
        // raw codec for a user-created sound.
        mode &= ~TONAL_MODE_OPENRAW;
        file = makeFile<EmptyFile>();
    } else if (ex && ex->fileOpen && ex->fileClose && ex->fileRead && ex->fileSeek) {
        kind = TONAL_SOUNDFILE_USER;
        file = makeFile<UserFile>();
        if (file) {
            UserFile* user = (UserFile*)file;
            user->m_callbacks = {ex->fileOpen, ex->fileClose, ex->fileRead, ex->fileSeek};
        }
    } else if (hasScheme(nameOrData, unicode)) {
        kind = TONAL_SOUNDFILE_NETWORK;
        if ((mode & TONAL_MODE_NONBLOCKING) && *out)
            (*out)->m_openState = TONAL_OPENSTATE_CONNECTING;
        file = makeFile<NetFile>();
    } else {
        file = makeFile<DiskFile>();
    }
    if (s_fileKindHook)
        s_fileKindHook(kind);
    if (!file)
        return TONAL_ERR_MEMORY;
    file->m_system = this;

    // A stream's file reads through a block on this frame until it gets its
    // double buffer below: the probing and the prebuffering allocate none.
    alignas(32) unsigned char temporary[TONAL_FILE_TEMPORARY_BUFFER];
    // Decided from the requested mode, before the codec is known. A sound that becomes a stream
    // only because its format asks for it has not been given this block.
    if ((mode & TONAL_MODE_CREATESTREAM) && file->m_blockSize >= 1 && file->m_blockSize <= sizeof(temporary))
        file->useTemporaryBuffer(temporary, sizeof(temporary));

    const unsigned int exLength = ex ? ex->length : 0;
    int result = file->open(nameOrData, unicode, exLength, ex ? ex->fileArgument : nullptr);
    // No codec has the file yet, so it has to be freed directly.
    if (result != TONAL_OK) {
        codecFreeFile(file);
        return result;
    }
    if (kind == TONAL_SOUNDFILE_NETWORK && (mode & TONAL_MODE_NONBLOCKING) && *out)
        (*out)->m_openState = TONAL_OPENSTATE_BUFFERING;
    // The offset is unsigned but seek takes an int, so anything above 0x7FFFFFFF is clamped to
    // keep it from turning negative.
    if (ex && ex->fileOffset)
        file->seek(ex->fileOffset > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)ex->fileOffset, 0);

    // 3. The codecs, in registration order.
    CodecExInfo codecInfo = {exLength, ex ? ex->channels : 0, ex ? ex->defaultFrequency : 0, ex ? ex->format : 0};
    TagList* earlyTags = nullptr;
    Codec* codec = nullptr;
    int codecCount = 0;
    // This is what the caller gets when no codec is registered or none passes the type filter.
    result = TONAL_ERR_FORMAT;
    if (m_pluginFactory)
        m_pluginFactory->getCodecCount(&codecCount);
    for (int i = 0; i < codecCount && !codec; ++i) {
        CodecDescription* description = nullptr;
        if (m_pluginFactory->getCodec(i, &description) != TONAL_OK || !description || !description->open)
            continue;
        const int type = (int)description->codecType;
        // A suggested codec outranks OPENRAW and restricts the search to that one type, except for
        // user-created sounds, where the suggestion is ignored. Without a suggestion, the raw and
        // user codecs are tried only when their mode bit asks for them.
        if (ex && ex->suggestedCodec && !(mode & TONAL_MODE_OPENUSER)) {
            const bool match = type == ex->suggestedCodec || (type == 1000 && ex->suggestedCodec == CODEC_TYPE_MPEG);
            if (!match)
                continue;
        } else if (mode & TONAL_MODE_OPENRAW) {
            if (type != TONAL_CODECTYPE_RAW)
                continue;
        } else if (mode & TONAL_MODE_OPENUSER) {
            if (type != TONAL_CODECTYPE_USER)
                continue;
        } else if (type == TONAL_CODECTYPE_RAW || type == TONAL_CODECTYPE_USER) {
            continue;
        }
        Codec* candidate = nullptr;
        result = m_pluginFactory->createCodec(description, &candidate);
        if (result != TONAL_OK)
            break;
        // All candidates share this one file object, and each has it only for the duration of its
        // attempt.
        candidate->setFile(file);
        result = candidate->m_description.open(&candidate->m_state, mode, &codecInfo);
        if (result == TONAL_OK) {
            codec = candidate;
            break;
        }
        // A codec that declines keeps neither the file nor the tags it read.
        candidate->m_file = nullptr;
        // Both pointers must be cleared before release(): the next candidate, or the cleanup after
        // the loop, still needs the file.
        candidate->m_state.file = nullptr;
        // Tags read by candidates that declined are gathered in one list, created on first need.
        // If that list cannot be created the tags are lost, but the search continues.
        if (candidate->m_tags) {
            int merged = TONAL_OK;
            if (!earlyTags)
                merged = tagListCreate(&earlyTags);
            if (merged == TONAL_OK)
                earlyTags->merge(candidate->m_tags);
        }
        candidate->release();
        // Only these two results mean that the data belongs to another codec. Any other error,
        // such as running out of memory, ends the search and is returned as it is. End of file is
        // turned into a format error, so a file too short for every codec is reported as an
        // unknown format.
        if (result != TONAL_ERR_FORMAT && result != TONAL_ERR_FILE_EOF)
            break;
        result = TONAL_ERR_FORMAT;
    }
    // Without a codec, the file and the gathered tags still belong to this function. Past this
    // point the codec has the file, so later failures release the codec alone.
    if (!codec) {
        tagListFree(earlyTags);
        codecFreeFile(file);
        return result;
    }

    // 4. Sub-sounds, tags and the format of the first.
    const int subSoundCount = ex && ex->subSoundCount ? ex->subSoundCount : codec->m_state.numSubsounds;
    if (earlyTags) {
        if (!codec->m_tags) {
            codec->m_tags = earlyTags;
        } else {
            // The codec's own tags go into the early list, which then takes their place, so one
            // list remains and the codec owns it.
            earlyTags->merge(codec->m_tags);
            tagListFree(codec->m_tags);
            codec->m_tags = earlyTags;
        }
        earlyTags = nullptr;
    }
    WaveFormat format;
    memset(&format, 0, sizeof(format));
    result = codec->getWaveFormat(0, &format);
    // Only the format of sub-sound 0 is held against the channel limit.
    if (result == TONAL_OK && format.channels > m_maxInputChannels)
        result = TONAL_ERR_TOO_MANY_CHANNELS;
    if (result != TONAL_OK) {
        codec->release();
        return result;
    }
    // A format can turn the request into a stream unless the caller insisted on a plain sample.
    if ((format.mode & TONAL_MODE_CREATESTREAM) && !(mode & TONAL_MODE_CREATESAMPLE))
        mode |= TONAL_MODE_CREATESTREAM;
    Stream* stream = nullptr;
    if (mode & TONAL_MODE_CREATESTREAM) {
        // A stream: its ring sample and channel; the codec stays its source.
        if ((result = streamCreate(this, codec, mode, &format, ex, &stream)) != TONAL_OK) {
            codec->release();
            return result;
        }
        stream->m_userData = ex ? ex->userData : nullptr;
        stream->m_pcmReadCallback = ex ? ex->pcmReadCallback : nullptr;
        stream->m_pcmSetPosCallback = ex ? ex->pcmSetPosCallback : nullptr;
        stream->set3DMinMaxDistance(m_distanceFactor, 10000.0f * m_distanceFactor);
        if (codec->m_description.soundCreate)
            result = codec->m_description.soundCreate(&codec->m_state, 0, stream);
        // A failure here or in soundCreate is not handled on the spot: `result` skips the sample
        // steps, and the common check after them releases the stream.
        if (result == TONAL_OK && subSoundCount > 0)
            result = streamCreateSubSounds(stream, subSoundCount, included, ex);
    }

    // 5. The sound: a stream, a container holding only the codec, a single
    //    sample, or a parent holding one sample per sub-sound.
    SoundI* sound = stream;
    // A plain single sound skips this block: `sound` stays null, and the sample created in the
    // loop becomes the sound itself.
    if (!stream && (codec->m_codecType == CODEC_TYPE_CONTAINER || subSoundCount > 0)) {
        void* memory = TONAL_Memory_Calloc(sizeof(SoundI));
        if (!memory) {
            codec->release();
            return TONAL_ERR_MEMORY;
        }
        sound = new (memory) SoundI;
        sound->m_system = this;
        sound->m_mode = mode;
        sound->m_codec = codec;
        sound->m_type = codec->m_codecType;
        sound->m_format = format.format;
        sound->m_channels = format.channels;
        sound->m_defaultFrequency = (float)format.frequency;
        sound->m_length = format.lengthPcm;
        sound->m_userData = ex ? ex->userData : nullptr;
        sound->setSoundGroup(m_masterSoundGroup);
        if (codec->m_codecType != CODEC_TYPE_CONTAINER)
            result = sound->allocateSubSounds(subSoundCount);
    }
    if (!stream && result == TONAL_OK && codec->m_codecType != CODEC_TYPE_CONTAINER) {
        const int count = subSoundCount > 0 ? subSoundCount : 1;
        for (int i = 0; i < count && result == TONAL_OK; ++i) {
            // A skipped sub-sound leaves its slot empty; the others keep their original index
            // instead of moving up.
            if (subSoundCount > 0 && !included(ex, i))
                continue;
            WaveFormat wf;
            memset(&wf, 0, sizeof(wf));
            if ((result = codec->getWaveFormat(i, &wf)) != TONAL_OK)
                break;
            if (ex && ex->speakerMap == 1)
                wf.channelMask = 0x10000000;
            else if (ex && ex->speakerMap == 2)
                wf.channelMask = 0x20000000;
            unsigned int sampleMode = mode;
            // Only formats 7, 9 and 10 may stay compressed in memory. For the others the bit is
            // dropped and the data is decoded while loading.
            if (wf.format != 7 && wf.format != 9 && wf.format != 10)
                sampleMode &= ~TONAL_MODE_CREATECOMPRESSEDSAMPLE;
            // A compressed sample is loaded through the codec even when the caller asked to point
            // at the memory.
            const bool inPlace =
                (sampleMode & MODE_OPENMEMORY_POINT) && !(sampleMode & TONAL_MODE_CREATECOMPRESSEDSAMPLE);
            if (inPlace) {
                if (!codec->m_description.canPoint) {
                    result = TONAL_ERR_NEEDS_CODEC_STEP;
                    break;
                }
                if ((result = codec->m_description.canPoint(&codec->m_state)) != TONAL_OK)
                    break;
            }
            Sample* sample = nullptr;
            if ((result = createSample(sampleMode, &wf, &sample)) != TONAL_OK)
                break;
            sample->m_type = codec->m_codecType;
            sample->m_codec = codec;
            sample->set3DMinMaxDistance(m_distanceFactor, 10000.0f * m_distanceFactor);
            sample->m_userData = ex ? ex->userData : nullptr;
            if (sound) {
                // The sample is linked to its parent before any later step can fail, so releasing
                // the parent on an error still reaches it.
                sample->m_parent = sound;
                sample->m_subSoundIndex = i;
                sound->m_subSounds[i] = sample;
                ++sound->m_subSoundsPresent;
            } else {
                sound = sample;
            }
            sample->setSoundGroup(m_masterSoundGroup);
            // Among sub-sounds only index 0 gets the PCM callbacks; a single sample always does.
            if (i == 0 || sound == sample) {
                sample->m_pcmReadCallback = ex ? ex->pcmReadCallback : nullptr;
                sample->m_pcmSetPosCallback = ex ? ex->pcmSetPosCallback : nullptr;
            }
            if (codec->m_description.soundCreate)
                codec->m_description.soundCreate(&codec->m_state, i, sample);
            // The codec is shared by all the samples. Resetting its block state keeps data left
            // from the previous sub-sound out of this one.
            codec->m_blockReadIndex = codec->m_blockFill = 0;
            // Compressed data is copied as stored, so its start is given in raw bytes; decoded
            // data is positioned in samples.
            if (sampleMode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)
                result = codec->setPosition(i, 0, TONAL_CODEC_TIMEUNIT_RAWBYTES);
            else
                result = codec->setPosition(i, 0, TONAL_CODEC_TIMEUNIT_PCM);
            if (result != TONAL_OK)
                break;
            // The callback hears of position 0 before loadSample asks for data, so a user-created
            // source can get ready for sub-sound i.
            if (sample->m_pcmSetPosCallback)
                sample->m_pcmSetPosCallback(sample, i, 0, TONAL_TIMEUNIT_PCM);
            if (inPlace) {
                unsigned int start = 0;
                // The samples begin at the caller's address plus the file's start offset plus the
                // codec's header size. With a start of 0 and m_dataStart of 44, the sample points
                // at byte 44.
                if (codec->m_file)
                    codec->m_file->getStartOffset(&start);
                result = sample->setDataPointer((unsigned char*)nameOrData + start + codec->m_dataStart);
            } else if (!(mode & MODE_OPENONLY)) {
                unsigned int read = 0;
                // Running short of data is accepted. With a length of 1000, a loop from 200 over
                // 800 samples and only 700 read, the loop shrinks to 500. A loop that ends before
                // the sample's end is left alone.
                result = sample->loadSample(0, sample->m_length, &read);
                if (result == TONAL_ERR_FILE_EOF) {
                    // A short file: the loop ends where the data does.
                    if (sample->m_loopStart + sample->m_loopLength == sample->m_length && read > sample->m_loopStart)
                        sample->m_loopLength = read - sample->m_loopStart;
                    result = TONAL_OK;
                }
            }
        }
        // The file stays open when loading was put off by OPENONLY, or when only some sub-sounds
        // of a DLS codec were loaded.
        const bool keepFile = (mode & MODE_OPENONLY) || (codec->m_codecType == CODEC_TYPE_DLS && subSoundCount > 0 &&
                                                         ex && ex->inclusionList && ex->inclusionCount > 0);
        if (result == TONAL_OK && !keepFile)
            closeCodecFile(codec);
    }
    // Reached with null when creation failed before the single sample existed; the codec then has
    // no other owner.
    if (!sound) {
        codec->release();
        return result;
    }
    if (result != TONAL_OK) {
        sound->release(true);
        return result;
    }

    // 6. Initial position and sub-sound.
    if (ex && (ex->initialPosition || ex->initialPositionUnit)) {
        unsigned int position = ex->initialPosition;
        if (ex->initialPositionUnit == TONAL_TIMEUNIT_MS)
            position = (unsigned int)((double)ex->initialPosition * (double)format.frequency * 0.001);
        else if (ex->initialPositionUnit == TONAL_TIMEUNIT_PCMBYTES)
            result = bytesToSamples(ex->initialPosition, format.channels, format.format, &position);
        else if (ex->initialPositionUnit != TONAL_TIMEUNIT_PCM)
            result = TONAL_ERR_INVALID_PARAM;
        sound->m_initialPosition = position;
    }
    // Zero is accepted for any sound. Other values must lie between 1 and the count less one, so a
    // sound without sub-sounds refuses every nonzero value.
    if (result == TONAL_OK && ex && ex->initialSubSound != 0 &&
        !(ex->initialSubSound > 0 && ex->initialSubSound < subSoundCount))
        result = TONAL_ERR_INVALID_PARAM;
    if (result != TONAL_OK) {
        sound->release(true);
        return result;
    }

    // 6b. A stream starts where it was asked to, prebuffered unless only
    //     opened, and its file reads ahead on the file thread.
    if (stream) {
        result = stream->setPosition(stream->m_initialPosition, TONAL_TIMEUNIT_PCM);
        if (result == TONAL_OK && !(mode & MODE_OPENONLY))
            result = stream->flush();
        // A stream shorter than its prebuffer reaches its end here, which is no failure.
        if (result == TONAL_ERR_FILE_EOF)
            result = TONAL_OK;
        File* file = codec->m_file;
        // The double buffer comes after the seek and the flush, so those reads still go through
        // the block on this frame. A user-created stream has an empty file and gets none.
        if (result == TONAL_OK && file && !(mode & TONAL_MODE_OPENUSER))
            result = file->enableDoubleBuffer(fileBufferBytes(m_fileBufferSize, m_fileBufferUnit, format.frequency,
                                                              format.channels, format.format, stream->m_length,
                                                              file->m_length));
        // Whatever still reads through this frame's block keeps a copy of it.
        if (result == TONAL_OK && file)
            result = file->ownBuffer();
        if (result != TONAL_OK) {
            sound->release(true);
            return result;
        }
    }

    // 7. The list, the name, the state and the memory the sound holds.
    sound->attach(this);
    // A name already set from the format is kept. Otherwise the TITLE tag is tried, then TT2, then
    // the file name. A sound opened from memory without such tags stays unnamed, because
    // nameOrData is then data and not text.
    if (!sound->m_name || !sound->m_name[0]) {
        const char* title = tagText(codec, "TITLE");
        if (!title)
            title = tagText(codec, "TT2");
        if (title)
            result = sound->setName(title);
        else if (nameOrData &&
                 (kind == TONAL_SOUNDFILE_DISK || kind == TONAL_SOUNDFILE_NETWORK || kind == TONAL_SOUNDFILE_USER))
            result = nameFromPath(sound, nameOrData, unicode);
        if (result != TONAL_OK) {
            sound->release(true);
            return result;
        }
    }
    // When a loader made the call, the open state is left for it to change.
    if (!fromLoader)
        sound->m_openState = TONAL_OPENSTATE_READY;
    // The difference is negative when more was freed than allocated since the mark; it then counts
    // as 0 instead of wrapping to a huge unsigned value.
    const int used = mark.bytesSince();
    sound->m_memoryUsed += used > 0 ? (unsigned int)used : 0u;
    *out = sound;
    return TONAL_OK;
}

// Creates one sample for a format, in hardware or software, then fills in the shared fields and
// the loop. On failure `*sample` is not written and whatever was made is released.
int SystemI::createSample(unsigned int mode, const WaveFormat* format, Sample** sample) {
    if (!sample || !format)
        return TONAL_ERR_INVALID_PARAM;
    // 0xFFFFFFFF stands for an unknown length, for which no finite sample can be allocated.
    if (format->lengthPcm == 0xFFFFFFFFu)
        return TONAL_ERR_MEMORY;

    // The voice kind, 2-D/3-D and the loop from the format when not asked for.
    if (!(mode & (TONAL_MODE_HARDWARE | TONAL_MODE_SOFTWARE)))
        mode |= format->mode & (TONAL_MODE_2D | TONAL_MODE_3D | TONAL_MODE_HARDWARE | TONAL_MODE_SOFTWARE);
    if (!(mode & (TONAL_MODE_HARDWARE | TONAL_MODE_SOFTWARE)))
        mode |= TONAL_MODE_SOFTWARE;
    // Checked again here because the hardware bit may have just come from the format. The output
    // must also supply createSample, which is called below without another test.
    if (mode & TONAL_MODE_HARDWARE) {
        int hw2D = 0, hw3D = 0;
        getHardwareChannels(&hw2D, &hw3D, nullptr);
        if (((mode & TONAL_MODE_3D) ? hw3D : hw2D) == 0 || !m_output || !m_output->m_description.createSample)
            mode = (mode & ~TONAL_MODE_HARDWARE) | TONAL_MODE_SOFTWARE;
    }
    // Has to follow the fallback above, which can turn a hardware request into a software one.
    if ((mode & TONAL_MODE_SOFTWARE) && !m_softwareOutput)
        return TONAL_ERR_NEEDS_SOFTWARE;
    if (!(mode & (TONAL_MODE_2D | TONAL_MODE_3D)))
        mode |= format->mode & (TONAL_MODE_2D | TONAL_MODE_3D);
    // Sounds from openSound arrive with a loop bit already set by normaliseMode, so this applies
    // to callers that pass a mode without one.
    if (!(mode & (TONAL_MODE_LOOP_OFF | TONAL_MODE_LOOP_NORMAL | TONAL_MODE_LOOP_BIDI)))
        mode |= format->mode & (TONAL_MODE_LOOP_OFF | TONAL_MODE_LOOP_NORMAL | TONAL_MODE_LOOP_BIDI);
    if (format->mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)
        mode = (mode & ~TONAL_MODE_CREATESAMPLE) | TONAL_MODE_CREATECOMPRESSEDSAMPLE;

    Sample* made = nullptr;
    int result = TONAL_OK;
    if (mode & TONAL_MODE_HARDWARE) {
        Output* output = m_output;
        // An output that does not report a limit is taken to hold one channel per sample, so a
        // stereo sound on it is split into two mono samples.
        const int most = output->m_description.maxSampleChannels
                             ? output->m_description.maxSampleChannels(&output->m_state, mode, format->channels)
                             : 1;
        if (format->channels > most) {
            // One mono hardware sample per channel, each on a voice of its own.
            struct Maker {
                Output* output;
                unsigned int mode;
                // A plain function with a context pointer, so that createSplitSample can call it
                // for each channel. The output gets a copy of the format, and changes it makes do
                // not reach the next channel.
                static int make(void* context, const WaveFormat* mono, Sample** one) {
                    const Maker* m = (const Maker*)context;
                    WaveFormat copy = *mono;
                    void* hw = nullptr;
                    int r = m->output->m_description.createSample(&m->output->m_state, m->mode, &copy, &hw);
                    *one = (Sample*)hw;
                    return r;
                }
            };
            Maker maker = {output, mode};
            result = createSplitSample(this, mode, format, Maker::make, &maker, &made);
        } else {
            WaveFormat copy = *format;
            void* hw = nullptr;
            result = output->m_description.createSample(&output->m_state, mode, &copy, &hw);
            made = (Sample*)hw;
        }
        if (result != TONAL_OK)
            return result;
        m_hardwareSampleCreated = true;
    } else {
        result = m_softwareOutput->createSoundSample(mode, format, &made);
        if (result != TONAL_OK)
            return result;
    }

    made->m_system = this;
    made->m_mode = mode;
    made->m_format = format->format;
    made->m_channels = format->channels;
    made->m_channelMask = format->channelMask;
    made->m_defaultFrequency = (float)format->frequency;
    // The parts of a split sample need the system, mode and frequency as well. Their format and
    // channel count are not touched here, as each part holds one channel.
    for (int i = 0; i < made->m_subSampleCount; ++i) {
        Sample* sub = made->m_subSamples[i];
        sub->m_system = this;
        sub->m_mode = mode;
        sub->m_defaultFrequency = (float)format->frequency;
    }
    if (format->name[0])
        result = made->setName(format->name);

    // The loop from the format, kept inside the data: a loop end past the
    // last sample would have the loop padding written behind the sample.
    const unsigned int length = made->m_length;
    // Loop ends are inclusive, so the highest valid one is length - 1. A format loop end of 1000
    // in a sample of 1000 is cut to 999; an end of 0 or less means the last sample.
    const unsigned int last = length ? length - 1 : 0;
    unsigned int end = format->loopEnd > 0 ? (unsigned int)format->loopEnd : last;
    unsigned int start = format->loopStart > 0 ? (unsigned int)format->loopStart : 0;
    if (end > last)
        end = last;
    // A start behind the end cannot form a loop, so the loop begins at 0 instead.
    if (start > end)
        start = 0;
    // setLoopPoints is called only for a real range. When start equals end the fields are written
    // directly, on the split parts too: a sample of length 1 gets a loop of 1, an empty one a loop
    // of 0.
    if (result == TONAL_OK && start < end) {
        result = made->setLoopPoints(start, TONAL_TIMEUNIT_PCM, end, TONAL_TIMEUNIT_PCM);
    } else if (result == TONAL_OK) {
        made->m_loopStart = start;
        made->m_loopLength = length ? end - start + 1 : 0;
        for (int i = 0; i < made->m_subSampleCount; ++i) {
            made->m_subSamples[i]->m_loopStart = made->m_loopStart;
            made->m_subSamples[i]->m_loopLength = made->m_loopLength;
        }
    }
    // Catches a failed setName as well as a failed setLoopPoints, so a half-prepared sample is not
    // handed out.
    if (result != TONAL_OK) {
        made->release(true);
        return result;
    }
    *sample = made;
    return TONAL_OK;
}

} // namespace Tonal
