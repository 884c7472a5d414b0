// MdlDecompSkel: expansion of a model file's compressed skeleton (chunk 3001) into its
// expanded form (4001): the variable-length time and angle codes, the rotation keys,
// the merge of the animation files the model lists (chunk 3005) and the binding of
// its sound events to sequences.
//
// Every read of the compressed chunk is checked against its end; a chunk that does not
// decode, or ends anywhere but exactly after its last section, fails as a whole and the
// caller writes it empty. A count that does not fit the expanded header's field fails
// the chunk rather than being cut. The merge opens other files read-only and never
// fails the chunk: a file that cannot be used is logged and left out, a file already
// merged (a list that names itself, directly or through others) is skipped, and at
// most 255 files are merged since a sequence names its skeleton in one byte. The
// combined sequences name their events in bytes too: a sequence whose events would
// end past 255 keeps none, so no sequence ever fires another's events. The output
// depends on nothing but the input bytes and the files merged.
#include "Engine/Model/MdlDecompLocal.h"

#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- codes -----------------------------------------------------------------------------------

namespace {

// Levels 0 to 2 name the missing continuation byte, 3 a missing fifth byte, 4 a fifth byte that is
// too large and 5 a value below its predecessor.
void LogDeltaDeltaError(int level) {
    LogMsgAnsi(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
}

void LogDeltaError(int level) {
    LogMsgAnsi(LOG_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
}

} // namespace

// Each value is predicted by repeating the last step, and the code stores the correction. Bytes
// 0x40, 0x61, 0x40 give 0, then 0 + 33 = 33, then 33 + 33 + 0 = 66. The caller's cursors move only
// on success, though the output buffer may already be partly filled by then.
int ExpandUnsignedDeltaDeltaVLEToDword(uint32_t** out, const uint8_t** in, const uint8_t* end, uint32_t count) {
    // The first byte carries 6 bits and each of the next three carries 7, so their bits start at
    // 6, 13 and 20.
    static const unsigned s_shift[3] = {6, 13, 20};
    const uint8_t* p = *in;
    uint32_t* o = *out;
    uint32_t last1 = 0, last2 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (p >= end)
            return 0;
        uint8_t b = *p++;
        // Bit 7 announces another byte and bit 6 set means add. Bytes 0xE8, 0x0F therefore mean
        // +1000: 40 from the first, 15 << 6 = 960 from the second.
        const bool add = b & 0x40;
        uint32_t magnitude = b & 0x3F;
        if (b & 0x80) {
            unsigned level = 0;
            for (; level < 3; ++level) {
                if (p >= end) {
                    LogDeltaDeltaError((int)level);
                    return 0;
                }
                b = *p++;
                magnitude |= (uint32_t)(b & 0x7F) << s_shift[level];
                if (!(b & 0x80))
                    break;
            }
            // Reached with level 3 only when all three continuation bytes announced another one; a
            // break leaves a smaller level.
            if (level == 3) {
                if (p >= end) {
                    LogDeltaDeltaError(3);
                    return 0;
                }
                b = *p++;
                // Just 5 of the 32 bits are still open at position 27, so a larger byte would lose
                // its upper bits.
                if (b >= 32) {
                    LogDeltaDeltaError(4);
                    return 0;
                }
                magnitude |= (uint32_t)b << 27;
            }
        }
        // Unsigned arithmetic wraps modulo 2^32 without harm to the next test, which looks at the
        // resulting value alone.
        const uint32_t predicted = last1 + (last1 - last2);
        const uint32_t t = add ? predicted + magnitude : predicted - magnitude;
        // Key times must not run backwards. Equal times are accepted, and the first value is
        // compared with 0, so it passes whatever it is.
        if (t < last1) {
            LogMsgAnsi(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", t, last1, last2,
                       magnitude);
            LogDeltaDeltaError(5);
            return 0;
        }
        last2 = last1;
        last1 = t;
        *o++ = t;
    }
    *in = p;
    *out = o;
    return 1;
}

// Works on one value so that the caller can keep a separate prediction per axis. As above, cursor
// and value change only when the whole code was read.
int ExpandSignedDeltaVLEToWord(const uint8_t** in, const uint8_t* end, uint16_t* value, uint16_t previous) {
    const uint8_t* p = *in;
    if (p >= end) {
        LogDeltaError(0);
        return 0;
    }
    uint8_t b = *p++;
    // The sense is the reverse of the time codes: here a set bit 6 means subtract.
    const bool subtract = b & 0x40;
    uint32_t magnitude = b & 0x3F;
    if (b & 0x80) {
        if (p >= end) {
            LogDeltaError(1);
            return 0;
        }
        b = *p++;
        magnitude |= (uint32_t)(b & 0x7F) << 6;
        if (b & 0x80) {
            if (p >= end) {
                LogDeltaError(2);
                return 0;
            }
            b = *p++;
            // After 6 + 7 bits just 3 remain of the 16. Bytes 0x80, 0x80, 0x04 give 4 << 13 =
            // 32768, and a last byte of 8 would already exceed the range.
            if (b >= 8) {
                LogDeltaError(3);
                return 0;
            }
            magnitude |= (uint32_t)b << 13;
        }
    }
    *value = (uint16_t)(subtract ? previous - magnitude : previous + magnitude);
    *in = p;
    return 1;
}

void ModelAnglesToQuat(const uint16_t code[3], float quat[4]) {
    float c[3], s[3];
    for (int k = 0; k < 3; ++k) {
        // Maps code 0 to -pi and 65535 to +pi, so the middle code 32768 is an angle of almost 0.
        const float angle = (float)code[k] * 9.5875264e-5f - 3.1415927f;
        c[k] = std::cos(angle);
        s[k] = std::sin(angle);
    }
    // The three matrices are stored row by row, the layout that `multiply` expects.
    const float x[9] = {1, 0, 0, 0, c[0], s[0], 0, -s[0], c[0]};
    const float y[9] = {c[1], 0, -s[1], 0, 1, 0, s[1], 0, c[1]};
    const float z[9] = {c[2], s[2], 0, -s[2], c[2], 0, 0, 0, 1};
    auto multiply = [](const float* a, const float* b, float* r) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    };
    float xy[9], m[9];
    multiply(x, y, xy);
    multiply(xy, z, m);
    // Floating-point sums depend on their order in the last bits, so regrouping this or the sums
    // below can change the output bytes.
    const float trace = (m[4] + m[0]) + m[8];
    float qx, qy, qz, qw;
    auto half = [](float root) { return root != 0.0f ? 0.5f / root : 0.0f; };
    // The branches take the root of the largest suitable term to avoid dividing by a tiny number.
    // Three middle codes give nearly the identity: trace 3, root 2, w = 1 and the rest about 0.
    if (trace > 0.0f) {
        const float root = std::sqrt(trace + 1.0f), h = 0.5f / root;
        qw = 0.5f * root;
        qx = (m[5] - m[7]) * h;
        qy = (m[6] - m[2]) * h;
        qz = (m[1] - m[3]) * h;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const float root = std::sqrt(m[0] - (m[4] + m[8]) + 1.0f), h = half(root);
        qx = 0.5f * root;
        qw = (m[5] - m[7]) * h;
        qy = (m[3] + m[1]) * h;
        qz = (m[6] + m[2]) * h;
    } else if (m[4] > m[8]) {
        const float root = std::sqrt(m[4] - (m[8] + m[0]) + 1.0f), h = half(root);
        qy = 0.5f * root;
        qw = (m[6] - m[2]) * h;
        qz = (m[7] + m[5]) * h;
        qx = (m[3] + m[1]) * h;
    } else {
        const float root = std::sqrt(m[8] - (m[4] + m[0]) + 1.0f), h = half(root);
        qz = 0.5f * root;
        qw = (m[1] - m[3]) * h;
        qx = (m[6] + m[2]) * h;
        qy = (m[7] + m[5]) * h;
    }
    quat[0] = qx;
    quat[1] = qy;
    quat[2] = qz;
    quat[3] = qw;
}

// ---- the skeleton ----------------------------------------------------------------------------

namespace {

constexpr unsigned kMaxSkeletons = 256; // a sequence names its skeleton in one byte
// The end index of a sequence is a byte and exclusive, so the combined list can hold at most 255
// addressable events.
constexpr unsigned kMaxEventIndex = 255;

// The bytes left in a reader as a cursor pair.
struct Cursor {
    // The code expanders advance this pointer and leave the reader where it was; the caller must
    // skip the consumed bytes in the reader afterwards.
    const uint8_t* p;
    const uint8_t* end;
    explicit Cursor(const CMdlReader& r) : p(r.Data() + r.Offset()), end(r.Data() + r.Offset() + r.Left()) {}
};

bool DecodeTimes(CMdlReader& r, uint32_t count, MdlOut* out) {
    if (!count)
        return true;
    // Decoded into a buffer of its own, so that a bad code leaves no partial times in the output.
    std::vector<uint32_t> times(count);
    Cursor c(r);
    const uint8_t* start = c.p;
    uint32_t* o = times.data();
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&o, &c.p, c.end, count))
        return false;
    // Codes vary in length, so the reader can be moved on only once the cursor shows how many
    // bytes were used.
    r.Skip((uint64_t)(c.p - start));
    for (uint32_t t : times)
        out->U32(t);
    return true;
}

// Expands the key times first, then three angle codes per key into a quaternion of 16 bytes. Each
// axis is predicted from the same axis of the key before it, starting at 0 for every track.
bool DecodeRotations(CMdlReader& r, uint32_t count, MdlOut* out) {
    if (!DecodeTimes(r, count, out))
        return false;
    Cursor c(r);
    const uint8_t* start = c.p;
    uint16_t previous[3] = {0, 0, 0};
    float last[4] = {0, 0, 0, 0};
    bool reported = false;
    for (uint32_t k = 0; k < count; ++k) {
        uint16_t code[3];
        for (int a = 0; a < 3; ++a) {
            if (!ExpandSignedDeltaVLEToWord(&c.p, c.end, &code[a], previous[a]))
                return false;
            previous[a] = code[a];
        }
        float q[4];
        ModelAnglesToQuat(code, q);
        const float magSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        // Written as a negated comparison so that a NaN length is reported as well. The track is
        // kept, and further bad keys in it stay silent.
        if (!(std::fabs(1.0f - magSq) <= 0.1f) && !reported) {
            MdlReportBadData("fabs(1.0f-magSq) <= 0.1f");
            reported = true;
        }
        // q and -q are the same rotation. The first key is given w >= 0 and each later one the
        // sign closer to its predecessor: after (0, 0, 0, 1), the key (0, 0, 0.1, -0.995) is
        // written as (0, 0, -0.1, 0.995).
        const bool flip =
            k == 0 ? q[3] < 0.0f : q[0] * last[0] + q[1] * last[1] + q[2] * last[2] + q[3] * last[3] < 0.0f;
        for (int j = 0; j < 4; ++j) {
            if (flip)
                q[j] = -q[j];
            // Holds the value after the flip, so the next key is compared with what was written
            // and not with what was decoded.
            last[j] = q[j];
            out->F32(q[j]);
        }
    }
    r.Skip((uint64_t)(c.p - start));
    return true;
}

bool Copy(CMdlReader& r, uint64_t bytes, MdlOut* out) {
    return out->CopyFrom(r, bytes);
}

// Walks n key tracks {hash; k; k times; k values} and copies them.
bool CopyTracks(CMdlReader& r, uint32_t n, EMdlTrack kind, MdlOut* out) {
    // As the tracks are copied unchanged, walking them just proves that the sizes fit; the copy
    // follows as one block once all n have passed.
    const size_t start = r.Offset();
    for (uint32_t i = 0; i < n; ++i) {
        MdlTrackHeader h = {};
        uint32_t bytes = 0;
        // The computed size includes the 8-byte header that Record has already consumed.
        if (!r.Record(&h) || !MdlSizeTrack(kind, h.keys, &bytes) || !r.Skip(bytes - 8))
            return false;
    }
    out->Bytes(r.Data() + start, r.Offset() - start);
    return true;
}

// One source of sequences. Entry 0 is the model itself and the others are merged animation files;
// the index in the vector becomes the skeleton byte of the combined sequences, so entries must not
// be reordered.
struct Entry {
    std::u16string name; // resolved
    MdlSkelHeaderEx header{};
    std::vector<MdlSequence> sequences;
    // Runs parallel to eventKinds: index i in both describes the same event.
    std::vector<uint32_t> eventTimes;
    std::vector<uint8_t> eventKinds;
};

// Packed and expanded form order their sections differently, so ReadSections collects each one
// here and ModelBloatSkeleton puts them together afterwards.
struct SkelParts {
    MdlOut bones, visTracks, deformers, triples, texAnims, spawns;
    MdlOut tracks[5]; // colour, cloud scale, float, alpha, vector (expanded order)
    // Kept as records rather than bytes, because they can be bound only once the final sequence
    // list is known.
    std::vector<MdlPackedSoundWide> sounds;
};

// The format must contain exactly one %s, which receives the display form of the name.
void LogName(const char* format, const char16_t* name) {
    FileDisplayName shown;
    FileDisplayNameInit(&shown, name);
    LogMsgAnsi(LOG_ERROR, format, shown.text);
}

// A NUL-terminated UTF-16 name that must end before `end`.
bool ReadName(const uint8_t** cursor, const uint8_t* end, std::u16string* name) {
    // The cursor moves past the terminator only on success. A single odd byte before `end` is not
    // read, since a character needs two.
    name->clear();
    for (const uint8_t* p = *cursor; end - p >= 2; p += 2) {
        const char16_t c = (char16_t)(p[0] | p[1] << 8);
        if (!c) {
            *cursor = p + 2;
            return true;
        }
        name->push_back(c);
    }
    return false;
}

// ---- the merge of animation files ------------------------------------------------------------

class CMerge {
public:
    // Entry 0 must be present with its header completed before Files is called, because every
    // candidate is matched against it.
    CMerge(const char16_t* top, std::vector<Entry>* entries, MdlSkelBloat* result)
        : m_top(top), m_entries(entries), m_result(result) {}

    // Merges the files listed by one container. It and One call each other, so nested lists are
    // followed depth first: if a model lists walk and run, and walk lists turn, the entries become
    // model, walk, turn, run.
    void Files(HRiff riff, const char16_t* base) {
        uint32_t bytes = 0;
        const uint8_t* chunk = (const uint8_t*)RiffChunkLock(riff, MDL_CHUNK_PACKED_ANIM_FILES, &bytes);
        if (!chunk)
            return;
        // A list with another version or without a count is passed over, and the model is then
        // expanded without those files.
        if (bytes >= 8 && MdlLoadU32(chunk) == MDL_NAME_LIST_VERSION) {
            const uint32_t n = MdlLoadU32(chunk + 4);
            const uint8_t* p = chunk + 8;
            for (uint32_t i = 0; i < n; ++i) {
                std::u16string name;
                // A count larger than the names present ends here; the files named before that
                // point stay merged.
                if (!ReadName(&p, chunk + bytes, &name)) {
                    MdlReportBadData("animation file list that does not fit its chunk");
                    break;
                }
                One(name, base);
            }
        }
        RiffChunkUnlock(riff, MDL_CHUNK_PACKED_ANIM_FILES);
    }

private:
    void One(const std::u16string& name, const char16_t* base) {
        // A nonzero result means that the name stands for an archive file id; otherwise it is
        // treated as a path relative to the file that lists it.
        const uint32_t id = ExtractArchiveFileId(name.c_str(), nullptr);
        std::u16string resolved = name;
        if (!id) {
            // Both tests just log; the path is still joined and tried.
            if (!PathIsRelative(name.c_str()))
                MdlReportBadData("PathIsRelative(filename)");
            if (PathIsRelative(m_top))
                MdlReportBadData("!PathIsRelative(modelFileName)");
            std::vector<char16_t> dir(MAX_PATH), path(MAX_PATH);
            PathGetDir(dir.data(), base, MAX_PATH);
            PathJoin(path.data(), dir.data(), name.c_str(), MAX_PATH);
            resolved = path.data();
        }
        // Entry 0 takes part too, so a file that lists the model is skipped. Together with the
        // insertion before the recursion below, this ends every cycle. The comparison ignores
        // case.
        for (const Entry& e : *m_entries) {
            if (!StrCmpI(e.name.c_str(), resolved.c_str())) {
                LogName("MdlBloat: '%s' is already merged, skipped", resolved.c_str());
                return;
            }
        }
        // The model occupies one of the 256 entries, which leaves 255 for animation files.
        if (m_entries->size() >= kMaxSkeletons) {
            LogName("MdlBloat: more than 255 animation files, '%s' not merged", resolved.c_str());
            return;
        }
        Entry entry;
        entry.name = resolved;
        // Nothing has been added to the entries or the names yet, so a file that cannot be used
        // leaves no trace and its own list is not followed.
        if (!Open(id, &entry) || !Matches(entry)) {
            LogName("failed to combine skeleton %s", resolved.c_str());
            return;
        }
        // The stored name has to work from the model's place, while the listed one may be relative
        // to a nested animation file. If no relative path can be made, the listed name is kept.
        std::u16string stored = name;
        if (!id) {
            std::vector<char16_t> relative(MAX_PATH);
            if (PathMakeRelative(relative.data(), 0, m_top, 0, resolved.c_str(), MAX_PATH) && relative[0])
                stored = relative.data();
        }
        m_result->mergedNames.push_back(stored);
        // Must precede the recursion, or a file listing itself would not be found among the
        // entries. The entry is moved from here, so the code below uses `resolved`.
        m_entries->push_back(std::move(entry));
        // The animation file's own list, resolved against the animation file.
        HFile file = nullptr;
        uint32_t error = 0;
        // The list is read from the packed stream of an archive file, whereas Open reads the
        // expanded one. For a file on disk both use the same path.
        if (id) {
            if (FileArchiveExists(nullptr, id, MDL_STREAM_PACKED)) {
                char16_t path[4];
                FileIdToPathStream(path, id, MDL_STREAM_PACKED);
                file = FileOpen(path, FILE_OPEN_READ, &error);
            }
        } else {
            file = FileOpen(resolved.c_str(), FILE_OPEN_READ, &error);
        }
        // The entry stays merged; it just contributes no further files.
        if (!file)
            return;
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        if (data && bytes) {
            if (HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data)) {
                // Names in the nested list are relative to this animation file, so its path
                // becomes the new base. The file stays locked until the whole branch below it is
                // merged.
                Files(riff, resolved.c_str());
                HandleClose(riff);
            }
        }
        if (data)
            FileUnlock(file, data);
        HandleClose(file);
    }

    // Opens the animation file's expanded skeleton and copies what the combination
    // needs; the file is closed again at once.
    bool Open(uint32_t id, Entry* entry) {
        // An archive file needs its expanded stream for this, so an animation file that was not
        // expanded yet is reported as not found.
        HFile file = nullptr;
        uint32_t error = 0;
        if (id) {
            if (FileArchiveExists(nullptr, id, MDL_STREAM_EXPANDED)) {
                char16_t path[4];
                FileIdToPathStream(path, id, MDL_STREAM_EXPANDED);
                file = FileOpen(path, FILE_OPEN_READ, &error);
            }
            if (!file) {
                LogMsgAnsi(LOG_ERROR, "MdlBloat: unable to find anim file 0x%x", id);
                return false;
            }
        } else {
            file = FileOpen(entry->name.c_str(), FILE_OPEN_READ, &error);
            if (!file) {
                LogName("MdlBloat: unable to find anim file %s", entry->name.c_str());
                return false;
            }
        }
        bool ok = false;
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        if (!data || !bytes) {
            LogMsgAnsi(LOG_ERROR, "MdlBloat: unable to lock file %x", id);
        } else if (HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data)) {
            uint32_t chunkBytes = 0;
            const uint8_t* chunk = (const uint8_t*)RiffChunkLock(riff, MDL_CHUNK_SKELETON, &chunkBytes);
            // Walk copies everything it needs into the entry, so nothing refers to the chunk once
            // it is unlocked.
            ok = Walk(chunk, chunk ? chunkBytes : 0, entry);
            if (!ok)
                LogMsgAnsi(LOG_ERROR, "MdlBloat: Parse error");
            if (chunk)
                RiffChunkUnlock(riff, MDL_CHUNK_SKELETON);
            HandleClose(riff);
        } else {
            LogMsgAnsi(LOG_ERROR, "failed to create riff");
        }
        if (data)
            FileUnlock(file, data);
        HandleClose(file);
        return ok;
    }

    static bool Walk(const uint8_t* chunk, uint32_t bytes, Entry* entry) {
        MdlSkelWalk walk;
        // An empty skeleton offers nothing to combine, and one with surplus bytes is refused just
        // like a packed chunk that is not used up.
        if (!MdlWalkSkeleton(chunk, bytes, &walk) || walk.empty || !walk.endsExactly)
            return false;
        const MdlSection& vis = walk.sections[MDL_SS_VIS_TRACKS];
        const uint8_t* p = chunk + vis.offset;
        for (uint32_t i = 0; i < vis.count; ++i) {
            // The key count is the second word of a 12-byte header and each key takes 4 bytes, so
            // a track with 5 keys is 32 bytes long.
            const uint32_t keys = MdlLoadU32(p + 4);
            if (keys > 0xFFFF) {
                LogMsgAnsi(LOG_ERROR, "PartialSkeleton decomp error");
                return false;
            }
            p += 12 + 4 * (size_t)keys;
        }
        entry->header = walk.header;
        const MdlSection& events = walk.sections[MDL_SS_SEQ_EVENTS];
        const uint32_t n = walk.header.seqEvents;
        for (uint32_t i = 0; i < n; ++i) {
            // All times come first and the kinds follow as single bytes. With n = 3 the times are
            // at 0, 4 and 8 and the kinds at 12, 13 and 14.
            entry->eventTimes.push_back(MdlLoadU32(chunk + events.offset + 4 * i));
            entry->eventKinds.push_back(chunk[events.offset + 4 * n + i]);
        }
        const MdlSection& sequences = walk.sections[MDL_SS_SEQUENCES];
        entry->sequences.resize(walk.header.sequences);
        for (uint32_t i = 0; i < walk.header.sequences; ++i)
            MdlRecordLoad(chunk + sequences.offset + (size_t)i * MdlRecordSize<MdlSequence>(), &entry->sequences[i]);
        return true;
    }

    bool Matches(const Entry& entry) const {
        // The two signatures and the bone count must equal those of the model, not those of the
        // file that listed this one.
        const MdlSkelHeaderEx& model = (*m_entries)[0].header;
        if (entry.header.modelSignature != model.modelSignature) {
            LogMsgAnsi(LOG_ERROR, "MdlBloat: Model signatures differ");
            return false;
        }
        if (entry.header.bones != model.bones) {
            LogMsgAnsi(LOG_ERROR, "MdlBloat: Animation counts differ");
            return false;
        }
        if (entry.header.visSignature != model.visSignature) {
            LogMsgAnsi(LOG_ERROR, "MdlBloat: Vis signatures differ");
            return false;
        }
        return true;
    }

    const char16_t* m_top;
    std::vector<Entry>* m_entries;
    MdlSkelBloat* m_result;
};

// ---- sequence combination and sound events ---------------------------------------------------

// Sequences of every entry, the earliest entry winning each id, with their events
// renumbered into one list.
void Combine(const char16_t* modelName, const std::vector<Entry>& entries, std::vector<MdlSequence>* sequences,
             std::vector<uint32_t>* times, std::vector<uint8_t>* kinds) {
    // Remembers which entry a sequence came from, because sorting mixes them and its events must
    // later be fetched from that entry.
    struct Record {
        unsigned entry;
        MdlSequence sequence;
    };
    std::vector<Record> records;
    for (unsigned e = 0; e < entries.size(); ++e) {
        for (const MdlSequence& s : entries[e].sequences) {
            // A nonzero skeleton marks a sequence that the file itself had merged from elsewhere,
            // numbered by its own list. It is left out here, since the files listed there are
            // merged as entries of their own.
            if (s.skeleton)
                continue;
            if (!s.id)
                MdlReportBadData("seq->sequence");
            records.push_back({e, s});
        }
    }
    if (records.empty())
        MdlReportBadData("seqInfoCount");
    // Sorting by id is also what the binary search in BindSounds needs. The stable sort keeps
    // sequences with equal id and entry in their file order, which gives subIndex its meaning.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return a.sequence.id != b.sequence.id ? a.sequence.id < b.sequence.id : a.entry < b.entry;
    });
    std::vector<Record> kept;
    for (size_t i = 0; i < records.size();) {
        size_t j = i;
        while (j < records.size() && records[j].sequence.id == records[i].sequence.id) {
            // An id can have several records within one entry, and all of them are kept. If entry
            // 0 has id 7 twice and entry 2 has it once, the two from entry 0 remain.
            if (records[j].entry == records[i].entry)
                kept.push_back(records[j]);
            ++j;
        }
        i = j;
    }
    if (kept.size() > 0xFFFF) {
        LogMsgAnsi(LOG_ERROR, "skeleton exceeds maximum sequences after combination");
        // Cut after sorting, so the highest ids are the ones that go.
        kept.resize(0xFFFF);
    }
    unsigned written = 0, emptied = 0;
    for (const Record& r : kept) {
        const Entry& entry = entries[r.entry];
        const MdlSequence& s = r.sequence;
        unsigned count = 0;
        // The end is exclusive and may equal the list size. A range outside the list is logged and
        // the sequence is kept without events.
        if (s.endEvent >= s.firstEvent && s.endEvent <= entry.eventTimes.size())
            count = s.endEvent - s.firstEvent;
        else
            MdlReportBadData("sequence events outside the event list");
        // Checked per sequence, so later ones can still fit: with 250 written, a sequence of 10
        // events is emptied and a following one of 5 fills the list to 255.
        if (written + count > kMaxEventIndex) {
            ++emptied;
            count = 0;
        }
        MdlSequence out = s;
        out.skeleton = (uint8_t)r.entry;
        // Events 4 to 7 of an entry become 20 to 23 when 20 are already written. An emptied
        // sequence gets equal first and end values.
        out.firstEvent = (uint8_t)written;
        out.endEvent = (uint8_t)(written + count);
        sequences->push_back(out);
        for (unsigned k = 0; k < count; ++k) {
            times->push_back(entry.eventTimes[s.firstEvent + k]);
            kinds->push_back(entry.eventKinds[s.firstEvent + k]);
        }
        written += count;
    }
    if (emptied) {
        FileDisplayName shown;
        FileDisplayNameInit(&shown, modelName);
        LogMsgAnsi(LOG_ERROR, "MdlBloat: '%s' combines more than 255 sequence events; %u sequences keep none",
                   shown.text, emptied);
    }
}

void BindSounds(const char16_t* modelName, const std::vector<MdlPackedSoundWide>& sounds,
                const std::vector<MdlSequence>& sequences, MdlOut* out, uint32_t* eventCount) {
    struct Event {
        uint32_t sequence;
        MdlSound sound;
    };
    std::vector<Event> events;
    for (const MdlPackedSoundWide& s : sounds) {
        // The search relies on ascending ids. Combine delivers them so; the sequences of a model
        // without merged files are taken in their stored order.
        const auto it = std::lower_bound(sequences.begin(), sequences.end(), s.sequenceId,
                                         [](const MdlSequence& q, uint32_t id) { return q.id < id; });
        // With ids 3, 5, 5, 8, id 5 and subIndex 1 give index 2. SubIndex 2 gives index 3, where
        // the id is 8, so the test below refuses it.
        const size_t index = (size_t)(it - sequences.begin()) + s.subIndex;
        const MdlSound sound{s.time, s.soundFile, s.value, {s.xyz[0], s.xyz[1], s.xyz[2]}};
        if (index < sequences.size() && sequences[index].id == s.sequenceId) {
            events.push_back({(uint32_t)index, sound});
        } else if (s.sequenceId == MDL_ANY_SEQUENCE_ID) {
            events.push_back({MDL_SOUND_ANY_SEQUENCE_INDEX, sound});
            // A sound for any sequence has no time line of its own to refer to, so its stored time
            // is replaced by 0.
            events.back().sound.time = 0;
        } else {
            FileDisplayName shown;
            FileDisplayNameInit(&shown, modelName);
            LogMsgAnsi(LOG_ERROR, "Model (%s): Sound effect missing sequence %u:%u", shown.text, s.sequenceId,
                       (unsigned)s.subIndex);
        }
    }
    // Groups the sounds by sequence and orders each group by time; equal times keep their file
    // order, which keeps the output reproducible.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.sound.time < b.sound.time;
    });
    // The expanded form stores all sequence indices first and then all sound records. The count
    // returned afterwards leaves out the sounds that were dropped above.
    for (const Event& e : events)
        out->U32(e.sequence);
    for (const Event& e : events)
        out->Record(e.sound);
    *eventCount = (uint32_t)events.size();
}

// The sections of the compressed skeleton after its header, cylinders and action
// points, in file order, into their parts.
bool ReadSections(CMdlReader& r, const MdlSkelHeader& h, MdlSkelHeaderEx* hx, SkelParts* parts, Entry* own) {
    // `h` refers to the packed part of the same object that `hx` points to. The flags are copied,
    // and the sections are read in file order with no offsets to find them by.
    const uint32_t flags = h.flags;
    uint32_t n = 0;
    if (flags & MDL_SKEL_BONES) {
        uint32_t count = 0, depth = 0;
        // Every bone needs at least its record, so a false count is refused before the loop
        // starts.
        if (!r.U32(&count) || !r.U32(&depth) || count > r.Left() / MdlRecordSize<MdlPackedBone>())
            return false;
        hx->bones = count;
        hx->rootDepth = (int32_t)depth;
        // Packed bones alternate between record and keys, while the expanded form has all records
        // first and all keys after them, hence the second buffer.
        MdlOut keys;
        for (uint32_t i = 0; i < count; ++i) {
            MdlPackedBone b = {};
            if (!r.Record(&b))
                return false;
            parts->bones.Record(MdlBone{{b.pivot[0], b.pivot[1], b.pivot[2]}, b.flags});
            keys.U16(b.positionKeys);
            keys.U16(b.rotationKeys);
            keys.U16(b.scaleKeys);
            // Order matters, as each part starts where the last ended. Two position keys give 8
            // bytes of expanded times and 24 bytes of values; rotations need no copy because their
            // values are coded.
            if (!DecodeTimes(r, b.positionKeys, &keys) || !Copy(r, 12ull * b.positionKeys, &keys) ||
                !DecodeRotations(r, b.rotationKeys, &keys) || !DecodeTimes(r, b.scaleKeys, &keys) ||
                !Copy(r, 12ull * b.scaleKeys, &keys))
                return false;
        }
        parts->bones.Bytes(keys.bytes.data(), keys.Size());
    }
    if (flags & MDL_SKEL_SEQ_EVENTS) {
        if (!r.U32(&n) || n > 0xFFFF)
            return false;
        const uint8_t* p = r.Take(5ull * n);
        if (!p)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            // These numbers are the ones the sequences' firstEvent and endEvent refer to, until
            // Combine renumbers them.
            own->eventTimes.push_back(MdlLoadU32(p + 4 * i));
            own->eventKinds.push_back(p[4 * n + i]);
        }
        hx->seqEvents = (uint16_t)n;
    }
    // No flag guards this section; the packed header gives the count. Since the size is proven
    // here, the reads in the loop need no test.
    if (h.sequences > r.Left() / MdlRecordSize<MdlPackedSequence>())
        return false;
    for (uint32_t i = 0; i < h.sequences; ++i) {
        MdlPackedSequence s = {};
        r.Record(&s);
        // The leading 0 is the skeleton index and stands for the model itself.
        own->sequences.push_back(MdlSequence{0, s.id, s.start, s.end, s.firstEvent, s.endEvent, s.loopOffset, s.value});
    }
    if (flags & MDL_SKEL_DEFORMERS) {
        if (!r.U32(&n) || !n || n > 0xFFFF)
            return false;
        const size_t start = r.Offset();
        for (uint32_t i = 0; i < n; ++i) {
            MdlDeformerHeader d = {};
            uint32_t bytes = 0;
            if (!r.Record(&d) || !MdlSizeDeformerSet(d.bones, &bytes) || !r.Skip(bytes - 16))
                return false;
        }
        parts->deformers.Bytes(r.Data() + start, r.Offset() - start);
        hx->deformerSets = (uint16_t)n;
    }
    if (flags & MDL_SKEL_SOUND_EVENTS) {
        uint32_t w = 0, m = 0;
        if (!r.U32(&w) || !r.U32(&m))
            return false;
        // The low 16 bits count the sounds and bit 16 selects the wide record: 0x10003 means three
        // wide ones, 0x3 three narrow ones.
        const uint32_t count = w & 0xFFFF;
        for (uint32_t i = 0; i < count; ++i) {
            MdlPackedSoundWide s = {};
            if (w & 0x10000) {
                if (!r.Record(&s))
                    return false;
            } else {
                MdlPackedSound narrow = {};
                if (!r.Record(&narrow))
                    return false;
                // Narrow records are widened at once, so that BindSounds deals with a single form.
                s = MdlPackedSoundWide{narrow.time,     narrow.sequenceId,
                                       narrow.subIndex, narrow.soundFile,
                                       narrow.value,    {narrow.xyz[0], narrow.xyz[1], narrow.xyz[2]}};
            }
            parts->sounds.push_back(s);
        }
        if (!Copy(r, 12ull * m, &parts->triples))
            return false;
        hx->triples = m;
    }
    if (flags & MDL_SKEL_COLOR_TRACKS) {
        if (!r.U32(&n) || n > 0xFFFF || !CopyTracks(r, n, MDL_TRACK_COLOR, &parts->tracks[0]))
            return false;
        hx->colorTracks = (uint16_t)n;
    }
    if (flags & MDL_SKEL_TEX_ANIMS) {
        uint32_t word2 = 0;
        if (!r.U32(&n) || !r.U32(&word2) || n > r.Left() / MdlRecordSize<MdlPackedTexAnim>())
            return false;
        // Same split as for the bones: records first, then the key blocks, each led by its two key
        // counts.
        MdlOut keys;
        for (uint32_t i = 0; i < n; ++i) {
            MdlPackedTexAnim a = {};
            if (!r.Record(&a))
                return false;
            parts->texAnims.Record(MdlTexAnim{{a.translation[0], a.translation[1], a.translation[2]}, a.flags, a.hash});
            keys.U16(a.translationKeys);
            keys.U16(a.scaleKeys);
            if (!DecodeTimes(r, a.translationKeys, &keys) || !Copy(r, 12ull * a.translationKeys, &keys) ||
                !DecodeTimes(r, a.scaleKeys, &keys) || !Copy(r, 12ull * a.scaleKeys, &keys))
                return false;
        }
        parts->texAnims.Bytes(keys.bytes.data(), keys.Size());
        hx->texAnims = n;
        hx->texAnimWord2 = word2;
    }
    // These counts have one-byte header fields, so more than 255 tracks fail the chunk. `part`
    // gives the place in the expanded order.
    const struct {
        uint32_t flag;
        EMdlTrack kind;
        unsigned part;
        uint8_t* count;
    } byteCounted[] = {
        {MDL_SKEL_FLOAT_TRACKS, MDL_TRACK_FLOAT, 2, &hx->floatTracks},
        {MDL_SKEL_ALPHA_TRACKS, MDL_TRACK_ALPHA, 3, &hx->alphaTracks},
        {MDL_SKEL_VECTOR_TRACKS, MDL_TRACK_VECTOR, 4, &hx->vectorTracks},
    };
    for (const auto& t : byteCounted) {
        if (!(flags & t.flag))
            continue;
        if (!r.U32(&n) || n > 0xFF || !CopyTracks(r, n, t.kind, &parts->tracks[t.part]))
            return false;
        *t.count = (uint8_t)n;
    }
    if (flags & MDL_SKEL_SPAWN_EVENTS) {
        if (!r.U32(&n) || n > 0xFFFF)
            return false;
        const uint8_t* p = r.Take(6ull * n);
        if (!p)
            return false;
        parts->spawns.Bytes(p, 4ull * n);
        // The packed form stores two separate byte columns behind the words, and they are joined
        // into pairs here. With n = 2 the pairs are bytes 8 and 10, then 9 and 11.
        for (uint32_t i = 0; i < n; ++i)
            parts->spawns.Record(MdlSpawn{p[4 * n + i], p[5 * n + i]});
        hx->spawnEvents = (uint16_t)n;
    }
    if (flags & MDL_SKEL_VIS_TRACKS) {
        if (!r.U32(&n))
            return false;
        const size_t start = r.Offset();
        for (uint32_t i = 0; i < n; ++i) {
            MdlVisTrackHeader v = {};
            uint32_t bytes = 0;
            if (!r.Record(&v) || !MdlSizeVisTrack(v.keys, &bytes) || !r.Skip(bytes - 12))
                return false;
        }
        // Read near the end of the packed chunk but written directly behind the bones, which is
        // one reason why the parts are buffered.
        parts->visTracks.Bytes(r.Data() + start, r.Offset() - start);
        hx->visTracks = n;
    }
    if (flags & MDL_SKEL_CLOUD_SCALE_TRACKS) {
        // Fills the second track slot although it is read last, because the expanded order puts
        // these tracks between colour and float.
        if (!r.U32(&n) || n > 0xFF || !CopyTracks(r, n, MDL_TRACK_CLOUD_SCALE, &parts->tracks[1]))
            return false;
        hx->cloudScaleTracks = (uint8_t)n;
    }
    return !r.Failed() && r.Left() == 0;
}

} // namespace

// Reads the packed chunk into parts, merges the listed animation files, and then writes the
// sections in expanded order. `out` must be empty on entry, because the header is stored over its
// first bytes at the end. After ReadSections has succeeded nothing can fail any more.
bool ModelBloatSkeleton(const char16_t* modelName, HRiff source, const uint8_t* chunk, uint32_t bytes, MdlOut* out,
                        MdlSkelBloat* result) {
    if (bytes <= 4)
        return true;
    CMdlReader r(chunk, bytes);
    MdlSkelHeaderEx hx;
    if (!out->Header<MdlSkelHeader>(r, &hx))
        return false;
    // Handed out before the first section is read, so a failure report and the collision header
    // still get the flags of a damaged skeleton.
    result->classFlags = hx.classFlags;
    if (hx.cylinders > r.Left() / MdlRecordSize<MdlCylinder>())
        return false;
    for (uint32_t i = 0; i < hx.cylinders; ++i) {
        MdlCylinder c = {};
        r.Record(&c);
        // Each cylinder goes two ways: into the expanded skeleton and through the result into the
        // collision stream.
        result->cylinders.push_back(c);
        out->Record(c);
    }
    if (hx.flags & MDL_SKEL_ACTION_POINTS) {
        uint32_t n = 0;
        if (!r.U32(&n) || !Copy(r, 24ull * n, out))
            return false;
        hx.actionPoints = n;
    }
    SkelParts parts;
    std::vector<Entry> entries(1);
    // The name lets the duplicate test recognise a list that names the model itself.
    entries[0].name = modelName;
    if (!ReadSections(r, hx, &hx, &parts, &entries[0]))
        return false;

    // Must follow ReadSections, which fills in the bone count that the merge compares.
    entries[0].header = hx;
    CMerge merge(modelName, &entries, result);
    if (source)
        merge.Files(source, modelName);

    std::vector<MdlSequence> sequences;
    std::vector<uint32_t> times;
    std::vector<uint8_t> kinds;
    // Without merged files the sequences and their event numbers stay as delivered, and the event
    // count set by ReadSections remains right.
    if (entries.size() == 1) {
        sequences = std::move(entries[0].sequences);
        times = std::move(entries[0].eventTimes);
        kinds = std::move(entries[0].eventKinds);
    } else {
        Combine(modelName, entries, &sequences, &times, &kinds);
        // Combine has changed both lists, so the counts taken from the packed chunk no longer
        // apply. The event total is at most 255 and fits its field.
        hx.seqEvents = (uint16_t)times.size();
        hx.sequences = (uint32_t)sequences.size();
    }
    out->Bytes(parts.bones.bytes.data(), parts.bones.Size());
    out->Bytes(parts.visTracks.bytes.data(), parts.visTracks.Size());
    for (uint32_t t : times)
        out->U32(t);
    out->Bytes(kinds.data(), kinds.size());
    for (const MdlSequence& s : sequences)
        out->Record(s);
    out->Bytes(parts.deformers.bytes.data(), parts.deformers.Size());
    // Appends directly to the output, so it must run between the deformers and the triples, and
    // after the sequences have their final order, because the sounds store indices into it.
    BindSounds(modelName, parts.sounds, sequences, out, &hx.soundEvents);
    out->Bytes(parts.triples.bytes.data(), parts.triples.Size());
    out->Bytes(parts.texAnims.bytes.data(), parts.texAnims.Size());
    for (const MdlOut& t : parts.tracks)
        out->Bytes(t.bytes.data(), t.Size());
    out->Bytes(parts.spawns.bytes.data(), parts.spawns.Size());
    // Last step, since the sound count became known only while the body was being written.
    MdlRecordStore(hx, out->bytes.data());
    return true;
}
