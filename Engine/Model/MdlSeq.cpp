// MdlSeq: sequences, blends and deformers of a model: which sequence plays, how its
// time advances (looping, play-once, paused), the cross-fades, timed blends and the
// seam blend of a loop, and the deformer list.
//
// No sequence beyond the skeleton's is ever used: a bad index is reported and the call
// does nothing (the queries use index 0). Times are computed in 64 bits, so no sum of
// a state time and a step overflows; a loop whose offset leaves no time to loop over
// loops over the whole sequence.
#include "Engine/Model/MdlAnimLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cmath>

namespace {

// The fallback table: sorted {id, fallback id}; made once.
std::vector<std::pair<uint32_t, uint32_t>>* s_fallback;

const ModelSequence* Sequences(const CModelSkeletonRecord* skeleton, unsigned* count) {
    *count = skeleton->m_s.m_seqCount;
    return skeleton->m_s.m_sequences;
}

// The first index of the id, or count.
unsigned LowerBound(const CModelSkeletonRecord* skeleton, uint32_t id) {
    unsigned count;
    const ModelSequence* seqs = Sequences(skeleton, &count);
    // The search is binary and relies on m_sequences being sorted by id. With ids 3, 7, 7, 9, id 7
    // gives index 1 and id 8 gives index 3; an id above them all gives the count, so callers check
    // the index before they read.
    return (unsigned)(std::partition_point(seqs, seqs + count, [id](const ModelSequence& s) { return s.id < id; }) -
                      seqs);
}

// Gives the first sequence of exactly this id, or null. An empty skeleton also gives null, because
// index 0 is then not below the count. The pointer goes into the skeleton's own array, and other
// code here compares sequences by that address.
const ModelSequence* Exact(const CModelSkeletonRecord* skeleton, uint32_t id) {
    const unsigned i = LowerBound(skeleton, id);
    return i < skeleton->m_s.m_seqCount && skeleton->m_s.m_sequences[i].id == id ? &skeleton->m_s.m_sequences[i]
                                                                                 : nullptr;
}

void MarkDirty(CModel* model) {
    model->m_flags |= MODEL_FLAG_DIRTY;
}

// Drops a timed blend or a cross-fade at once. The secondary state keeps its old contents, but
// with no duration and no flag ModelSequenceStep no longer advances it.
void EndBlend(CModel* model) {
    model->m_blendDuration = 0;
    model->m_blendElapsed = 0;
    model->m_blendRatio = 0;
    model->m_flags &= ~MODEL_FLAG_BLENDING;
}

// Seconds to ticks, with the fraction cut off. Zero, a negative time and a value that is not a
// number all fail the comparison and give 0, so none of them reaches the unsigned conversion.
uint32_t Ticks(float seconds) {
    const float t = seconds * (float)MODEL_TICKS_PER_SECOND;
    return t > 0 ? (uint32_t)t : 0;
}

// Linked children that follow sequences play the same id in their own skeleton.
void PlayOnChildren(CModel* model, uint32_t sequenceId) {
    for (unsigned a = 0; model->m_actionPoints && a < model->m_actionPointCount; ++a) {
        const ModelActionSlot& slot = model->m_actionPoints[a];
        if (!slot.links)
            continue;
        for (unsigned i = 0; i < slot.links->Count(); ++i) {
            CModel* child = slot.links->Data()[i];
            // A child without sequences is passed over here, so ModelFindSequence below always has
            // at least index 0 to return.
            if (!(child->m_flags & MODEL_FLAG_FOLLOW_SEQUENCE) || !child->m_skel->m_s.m_seqCount)
                continue;
            // The child keeps its own play flags; the parent's are not handed down. With the keep
            // flag added, a child already on the sequence goes on from its present time instead of
            // starting again.
            uint32_t flags = child->m_primary.playFlags;
            if (slot.key == MODEL_FOLLOW_KEY || (child->m_flags & MODEL_FLAG_ONE_SHOT))
                flags |= MODEL_PLAY_KEEP;
            // ModelPlay calls this function for the child in turn, so the sequence runs down the
            // whole tree of following children. Each looks the id up in its own skeleton and may
            // end on a fallback or on its index 0.
            ModelPlay(child, ModelFindSequence(child->m_skel, sequenceId), flags);
        }
    }
}

// The model and its display name for messages.
void Shown(const CModel* model, FileDisplayName* shown) {
    ModelDisplayName(model->m_skel->GetName(), shown);
}

} // namespace

// ---- lookup ------------------------------------------------------------------------------------

const ModelSequence* ModelFindSequence(const CModelSkeletonRecord* skeleton, uint32_t sequenceId) {
    // Only a skeleton without sequences gives null, which ModelPlay accepts and ignores. The check
    // also keeps the last line from pointing into an empty array.
    if (!skeleton->m_s.m_seqCount)
        return nullptr;
    if (const ModelSequence* found = Exact(skeleton, sequenceId))
        return found;
    if (s_fallback) {
        // The pair {id, 0} sorts before or equal to every entry of that id, so the search lands on
        // the first of them. A fallback id of 0xFFFFFFFF counts as none, and only one step is
        // taken: the fallback's own fallback is not looked up.
        const auto it = std::lower_bound(s_fallback->begin(), s_fallback->end(), std::make_pair(sequenceId, 0u));
        if (it != s_fallback->end() && it->first == sequenceId && it->second != 0xFFFFFFFFu) {
            if (const ModelSequence* found = Exact(skeleton, it->second))
                return found;
        }
    }
    // Last resort: index 0, the sequence with the lowest id.
    return &skeleton->m_s.m_sequences[0];
}

void ModelSetSequenceFallbacks(unsigned count, const uint32_t (*pairs)[2]) {
    ASSERTMSG(!s_fallback, "!s_fallback");
    // A table already set stays as it is; ModelSequenceFallbacksReset has to come before another
    // one is accepted.
    if (s_fallback)
        return;
    s_fallback = new std::vector<std::pair<uint32_t, uint32_t>>;
    for (unsigned i = 0; i < count; ++i)
        s_fallback->emplace_back(pairs[i][0], pairs[i][1]);
    // The lookup needs the order by id. The sort is stable, so when an id is given twice the pair
    // that came first is the one used.
    std::stable_sort(s_fallback->begin(), s_fallback->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void ModelSequenceFallbacksReset() {
    delete s_fallback;
    s_fallback = nullptr;
}

// ---- playing -----------------------------------------------------------------------------------

float ModelRampWeight(uint32_t elapsed, uint32_t duration, uint32_t rampIn, uint32_t rampOut) {
    // The weight climbs over rampIn, stays at 1 and falls over rampOut. With duration 100, rampIn
    // 20 and rampOut 40, elapsed 5 gives 0.25, elapsed 50 gives 1 and elapsed 80 gives 0.5.
    const float e = (float)elapsed, d = (float)duration, a = (float)rampIn, c = (float)rampOut;
    // With rampIn 0 this test cannot hold, since elapsed is unsigned, so there is no division by
    // zero; the fall below needs its own test for rampOut 0.
    if (e < a)
        return 1 - (a - e) / a;
    if (e > d - c)
        return c > 0 ? 1 - (e + c - d) / c : 0;
    return 1;
}

// Makes seq the primary state and decides what becomes of the old one. The secondary state is what
// fades out: the old primary moves there when it carries more than half of the pose, otherwise the
// secondary already there stays and the old primary is simply replaced.
void ModelPlay(CModel* model, const ModelSequence* seq, uint32_t playFlags) {
    if (!seq)
        return;
    // Already playing: only the flags change. The time, a running blend and the children are left
    // alone.
    if ((playFlags & MODEL_PLAY_KEEP) && model->m_primary.sequence == seq) {
        model->m_primary.playFlags = playFlags;
        MarkDirty(model);
        return;
    }
    if (playFlags & MODEL_PLAY_NO_FADE) {
        EndBlend(model);
    } else if (model->m_flags & MODEL_FLAG_BLENDING) {
        // b is the share the secondary has at this moment, so the old primary has 1 - b.
        const float b =
            ModelRampWeight(model->m_blendElapsed, model->m_blendDuration, model->m_rampIn, model->m_rampOut) *
            model->m_blendRatio;
        if (b < 0.5f) {
            // The old primary fades out from the share it had, so the pose does not jump. With b =
            // 0.25 it starts at 0.75 and fades over 0.25 × 0.2 = 0.05 seconds. No ramp in, because
            // it is already on show.
            model->m_secondary = model->m_primary;
            model->m_blendRatio = 1 - b;
            model->m_blendDuration = (uint32_t)(b * 0.2f * (float)MODEL_TICKS_PER_SECOND);
            model->m_rampIn = 0;
            model->m_rampOut = model->m_blendDuration;
            model->m_blendElapsed = 0;
        }
    } else {
        // A cross-fade is marked by its duration alone, without the blending flag. Once the
        // elapsed time has reached the duration, or none was set, the secondary has no share and b
        // is 0.
        const float b =
            model->m_blendElapsed < model->m_blendDuration
                ? ModelRampWeight(model->m_blendElapsed, model->m_blendDuration, model->m_rampIn, model->m_rampOut) *
                      model->m_blendRatio
                : 0;
        // The first sequence a model plays has nothing to fade from, so it starts without a
        // cross-fade.
        if (b < 0.5f && model->m_primary.sequence) {
            model->m_secondary = model->m_primary;
            model->m_blendDuration = MODEL_CROSS_FADE;
            model->m_rampIn = 0;
            model->m_rampOut = MODEL_CROSS_FADE;
            model->m_blendRatio = 1;
            model->m_blendElapsed = 0;
        }
    }
    // This comes after the fade is set up, because the code above copies the old primary into the
    // secondary.
    model->m_primary = {playFlags, (playFlags & MODEL_PLAY_FROM_END) ? seq->end : seq->start, seq};
    MarkDirty(model);
    PlayOnChildren(model, seq->id);
}

void ModelPlaySequenceById(CModel* model, uint32_t sequenceId, uint32_t playFlags) {
    ModelSeams()->lastSequenceId = sequenceId;
    ModelSeams()->lastPlayFlags = playFlags;
    ModelPlay(model, ModelFindSequence(model->m_skel, sequenceId), playFlags);
}

void ModelPlaySequenceById(HModel handle, uint32_t sequenceId, uint32_t playFlags) {
    if (CModel* model = ModelResolve(handle, "ModelPlaySequenceById"))
        ModelPlaySequenceById(model, sequenceId, playFlags);
}

void ModelPlaySequence(HModel handle, unsigned seqIndex, uint32_t playFlags) {
    CModel* model = ModelResolve(handle, "ModelPlaySequence");
    // A model without sequences returns before the index check, so it raises no assertion whatever
    // the index.
    if (!model || !model->m_skel->m_s.m_seqCount)
        return;
    ASSERTMSG(seqIndex < model->m_skel->m_s.m_seqCount, "seqIndex < m_skel->m_seqCount");
    if (seqIndex >= model->m_skel->m_s.m_seqCount)
        return;
    ModelPlay(model, &model->m_skel->m_s.m_sequences[seqIndex], playFlags);
}

// Lays a second sequence over the primary for a limited time, in the secondary state. It is
// refused while another timed blend runs, but it replaces a cross-fade, which does not carry the
// blending flag.
void ModelBlendSequence(HModel handle, unsigned seqIndex, float startOffset, float blendTime, float rampIn,
                        float rampOut, float blendRatio) {
    CModel* model = ModelResolve(handle, "ModelBlendSequence");
    if (!model)
        return;
    ASSERTMSG(blendRatio > 0 && blendRatio <= 1.0f, "blendRatio > 0 && blendRatio <= 1.0f");
    const uint32_t duration = Ticks(blendTime), in = Ticks(rampIn), out = Ticks(rampOut);
    // The sum is taken in 64 bits so that two large ramps cannot wrap around and pass the check.
    ASSERTMSG((uint64_t)in + out <= duration, "rampInTime+rampOutTime<=blendTime");
    const ModelSkeletonFields& s = model->m_skel->m_s;
    if (!s.m_seqCount || (model->m_flags & MODEL_FLAG_BLENDING))
        return;
    ASSERTMSG(seqIndex < s.m_seqCount, "seqIndex < m_skel->m_seqCount");
    if (seqIndex >= s.m_seqCount)
        return;
    const ModelSequence* seq = &s.m_sequences[seqIndex];
    const uint64_t start = (uint64_t)seq->start + Ticks(startOffset);
    // A start offset past the sequence is held at its end. Play flags of 0 mean the overlay loops
    // if the blend outlasts it.
    model->m_secondary = {0, (uint32_t)std::min<uint64_t>(start, seq->end), seq};
    model->m_blendDuration = duration;
    model->m_rampIn = in;
    model->m_rampOut = out;
    model->m_blendRatio = blendRatio > 0 ? std::min(blendRatio, 1.0f) : 0;
    model->m_blendElapsed = 0;
    model->m_flags |= MODEL_FLAG_DIRTY | MODEL_FLAG_BLENDING;
    PlayOnChildren(model, seq->id);
}

// ---- queries -----------------------------------------------------------------------------------

void ModelGetSequenceRange(HModel handle, uint32_t sequenceId, unsigned* count, unsigned* startIndex) {
    ASSERTMSG(count, "seqCount");
    ASSERTMSG(startIndex, "seqStartIndex");
    if (!count || !startIndex)
        return;
    *count = 0;
    *startIndex = 0;
    const CModel* model = ModelResolve(handle, "ModelGetSequenceRange");
    if (!model)
        return;
    const ModelSkeletonFields& s = model->m_skel->m_s;
    // For an id the skeleton lacks, the count is 0 and the start index is where the id would stand
    // in the order, which can equal the sequence count.
    unsigned i = LowerBound(model->m_skel, sequenceId);
    *startIndex = i;
    while (i < s.m_seqCount && s.m_sequences[i].id == sequenceId)
        ++i;
    *count = i - *startIndex;
}

void ModelQuerySequence(HModel handle, unsigned index, ModelSequenceInfo* data) {
    ASSERTMSG(data, "data");
    if (!data)
        return;
    *data = ModelSequenceInfo{};
    const CModel* model = ModelResolve(handle, "ModelQuerySequence");
    if (!model)
        return;
    const ModelSkeletonFields& s = model->m_skel->m_s;
    if (index >= s.m_seqCount) {
        FileDisplayName shown;
        Shown(model, &shown);
        LogMsg(LOG_ERROR, u"Attempt to query invalid sequence %d on model %S", (int)index, shown.text);
        // The query goes on with index 0 after the message. On a skeleton without sequences the
        // result stays zeroed, as the next check returns.
        index = 0;
    }
    if (!s.m_seqCount)
        return;
    const ModelSequence& seq = s.m_sequences[index];
    data->id = seq.id;
    // Ticks to seconds: a range of 250,000 ticks gives 2.5. The difference is signed, so a
    // reversed range comes out negative instead of huge.
    data->duration = (float)((int64_t)seq.end - (int64_t)seq.start) * 0.00001f;
    data->value = seq.value;
}

const ModelSeqEvent* ModelGetSequenceEvents(HModel handle, unsigned index, unsigned* count) {
    ASSERTMSG(count, "count");
    if (count)
        *count = 0;
    const CModel* model = ModelResolve(handle, "ModelGetSequenceEvents");
    if (!model || !count || index >= model->m_skel->m_s.m_seqCount)
        return nullptr;
    // The events are not copied: the pointer goes into data the skeleton holds, so the caller must
    // neither free it nor keep it longer than the skeleton.
    const ModelSequence& seq = model->m_skel->m_s.m_sequences[index];
    *count = seq.eventCount;
    return seq.firstEvent;
}

void ModelGetSequenceIds(HModel handle, TArray<uint32_t>* ids) {
    ASSERTMSG(ids, "sequenceArray");
    const CModel* model = ModelResolve(handle, "ModelGetSequenceIds");
    if (!model || !ids)
        return;
    // Ids go out in ascending order, and one shared by several sequences appears once for each of
    // them.
    const ModelSkeletonFields& s = model->m_skel->m_s;
    for (unsigned i = 0; i < s.m_seqCount; ++i)
        ArrayAdd(ids, s.m_sequences[i].id);
}

// ---- time --------------------------------------------------------------------------------------

int ModelAdvanceState(CModel* model, ModelSeqState* state, uint32_t ticks) {
    // Returns nonzero while the state still plays and 0 once it has stopped. ModelSequenceStep
    // marks the model dirty on the first and drops a deformer entry on the second.
    const ModelSequence* seq = state->sequence;
    if (!seq)
        return 0;
    const int64_t start = seq->start, end = seq->end;
    // A paused state keeps its time and fires no events but still counts as playing, so a paused
    // deformer stays in the list.
    if (state->playFlags & MODEL_PLAY_PAUSED)
        return start != end;
    const int64_t old = state->time;
    const int64_t now = old + ticks;
    if (start <= now && now < end) {
        state->time = (uint32_t)now;
        // The sound range is counted from the sequence start, the spawn range in the sequence's
        // absolute times. The new time is stored before the call, so the event code sees the state
        // as it is after the step.
        ModelSequenceEvents(model, *state, old - start, now - start, old, now);
        return 1;
    }
    // This must come before the loop arithmetic: with a positive length, and the offset dropped
    // when it is too large, the span below is at least 1 and the remainder is defined.
    if (end <= start)
        return 0; // nothing to play (an empty or reversed range)
    if (state->playFlags & MODEL_PLAY_ONCE) {
        state->time = (uint32_t)end;
        // The step that reaches the end still returns 1 and fires the remaining events; the one
        // after it finds the time at the end and returns 0. A deformer therefore shows its last
        // pose for one step before it goes.
        if (old >= end)
            return 0;
        ModelSequenceEvents(model, *state, old - start, end - start, old, end);
        return 1;
    }
    // A loop offset at or beyond the length would leave no span to loop over: loop over
    // the whole sequence instead.
    int64_t loopOffset = seq->loopOffset;
    if (end - (start + loopOffset) <= 0)
        loopOffset = 0;
    // Start 100, end 500 and loop offset 100 give loop start 200 and span 300. A step from 450 to
    // 620 lands on 200 + 420 % 300 = 320.
    const int64_t loopStart = start + loopOffset, span = end - loopStart;
    int64_t time;
    if (now >= end)
        time = loopStart + (now - loopStart) % span;
    else
        time = end - (end - now) % span; // before the loop start
    state->time = (uint32_t)time;
    // A wrapped step fires two ranges: the rest up to the end, then from the loop start to the new
    // time. In the example above the spawn ranges are 450 to 500 and 200 to 320, the sound ranges
    // 350 to 400 and 100 to 220.
    ModelSequenceEvents(model, *state, old - start, end - start, old, end);
    ModelSequenceEvents(model, *state, loopOffset, time - start, loopStart, time);
    return 1;
}

// Advances everything the model plays by one step and returns the weight of the secondary state, 0
// when only the primary counts. The primary moves first, so the seam test below sees its new time.
float ModelSequenceStep(CModel* model, uint32_t ticks) {
    if (ModelAdvanceState(model, &model->m_primary, ticks))
        MarkDirty(model);
    float w = 0;
    // Both kinds of blend are handled here: a timed one has the flag, a cross-fade only a
    // duration.
    if ((model->m_flags & MODEL_FLAG_BLENDING) || model->m_blendDuration) {
        model->m_blendElapsed += ticks;
        if (model->m_blendElapsed >= model->m_blendDuration || (int32_t)model->m_blendElapsed <= 0) {
            model->m_blendElapsed = 0;
            model->m_blendDuration = 0;
            model->m_flags &= ~MODEL_FLAG_BLENDING;
        } else {
            w = ModelRampWeight(model->m_blendElapsed, model->m_blendDuration, model->m_rampIn, model->m_rampOut) *
                model->m_blendRatio;
            if (ModelAdvanceState(model, &model->m_secondary, ticks))
                MarkDirty(model);
        }
    } else if (const ModelSequence* seq = model->m_primary.sequence;
               seq && !(model->m_primary.playFlags & (MODEL_PLAY_NO_FADE | MODEL_PLAY_ONCE)) && !seq->loopOffset &&
               (int64_t)seq->end - seq->start > MODEL_SEAM_BLEND_MIN) {
        // Near the seam of a whole-sequence loop the pose is mixed with the one at the other end.
        // The weight is 0.5 right at the seam, 0.25 at a quarter of MODEL_SEAM_BLEND_MIN away and
        // 0 at half. Just before and just after the wrap both ends count half, so the loop closes
        // without a jump.
        const int64_t e = (int64_t)model->m_primary.time - seq->start;
        const int64_t r = (int64_t)seq->end - model->m_primary.time;
        if (e < MODEL_SEAM_BLEND_MIN / 2) {
            model->m_secondary = model->m_primary;
            // The secondary stands still on the end pose; it is set afresh in each step and not
            // advanced, so it fires no events.
            model->m_secondary.time = seq->end;
            w = 0.5f - (float)e / (float)MODEL_SEAM_BLEND_MIN;
        } else if (r < MODEL_SEAM_BLEND_MIN / 2) {
            model->m_secondary = model->m_primary;
            model->m_secondary.time = seq->start;
            w = 0.5f - (float)r / (float)MODEL_SEAM_BLEND_MIN;
        }
        // The seam weight leaves only through the return value. With the ratio and duration at 0,
        // ModelPlay does not take the seam for a fade in progress.
        model->m_blendRatio = 0;
    }
    // Deformers: entries whose state stopped leave the list, the rest keep their order.
    TArray<ModelDeformer>& list = model->m_deformers;
    unsigned kept = 0;
    bool advanced = false;
    for (unsigned i = 0; i < list.Count(); ++i) {
        // Works on a copy, so the advanced state must be written back. The write position never
        // passes the read position, which makes packing the list in place possible.
        ModelDeformer d = list.Data()[i];
        // Set for dropped entries too, so the pose is also rebuilt in the step where the last
        // deformer leaves.
        advanced = true;
        if (ModelAdvanceState(model, &d.state, ticks))
            list.Data()[kept++] = d;
    }
    if (kept != list.Count())
        ArraySetCount(&list, kept);
    if (advanced)
        MarkDirty(model);
    return w;
}

// ---- deformers ---------------------------------------------------------------------------------

void ModelDeformerAdd(CModel* model, const ModelSequence* seq, uint32_t setIndex, float weight, uint32_t playFlags) {
    if (!seq || !model->m_skel->m_s.m_seqCount)
        return;
    weight = weight > 0 ? std::min(weight, 1.0f) : 0; // also a weight that is not a number
    TArray<ModelDeformer>& list = model->m_deformers;
    bool had = false;
    for (unsigned i = 0; i < list.Count(); ++i) {
        ModelDeformer& d = list.Data()[i];
        // Entries belong together by sequence address. If the sequence is already in the list, its
        // entries take the new flags and, without the keep flag, start again; their weight and
        // bones stay as they were.
        if (d.state.sequence != seq)
            continue;
        had = true;
        d.state.playFlags = playFlags;
        if (!(playFlags & MODEL_PLAY_KEEP))
            d.state.time = seq->start;
    }
    if (had) {
        MarkDirty(model);
        return;
    }
    const CModelSkeletonRecord* skeleton = ModelSequenceSkeleton(model, seq);
    const ModelDeformerSet* sets = skeleton ? skeleton->m_s.m_deformers : nullptr;
    const unsigned setCount = skeleton ? skeleton->m_s.m_deformerCount : 0;
    ModelDeformerSet found = nullptr;
    for (unsigned i = 0; i < setCount; ++i) {
        const ModelDeformerSet set = sets[i];
        // The sets must be sorted by sequence id, then set index, for this scan to stop early. It
        // takes the first set of the sequence whose index is at least setIndex: with sets 0, 2 and
        // 5, asking for 1 gives set 2. Reaching a higher id means there is none.
        if (set[1] > seq->id || (set[1] == seq->id && set[2] >= setIndex)) {
            found = set[1] == seq->id ? set : nullptr;
            break;
        }
    }
    if (!found) {
        FileDisplayName shown;
        Shown(model, &shown);
        LogMsgAnsi(LOG_DEBUG, "model %s has no deformers for sequence 0x%x:%d", shown.text, seq->id, (int)setIndex);
        return;
    }
    // Word 3 of a set is its bone count and the bone numbers follow from word 4. Each bone gets an
    // entry with a play state of its own.
    for (uint32_t b = 0; b < found[3]; ++b) {
        const uint32_t bone = found[4 + b];
        if (!bone)
            continue; // bone numbers are 1-based: 0 names no bone
        ArrayAdd(&list, ModelDeformer{{playFlags, seq->start, seq}, bone - 1, weight});
    }
    // Keeps the list ordered by bone; entries for the same bone stay in the order they were added.
    std::stable_sort(list.Data(), list.Data() + list.Count(),
                     [](const ModelDeformer& a, const ModelDeformer& b) { return a.bone < b.bone; });
    MarkDirty(model);
}

void ModelAddDeformers(HModel handle, uint32_t sequenceId, float weight, uint32_t playFlags) {
    CModel* model = ModelResolve(handle, "ModelAddDeformers");
    if (!model)
        return;
    // The id must match exactly. Neither the fallback table nor index 0 is used, so a missing id
    // adds nothing.
    const ModelSequence* seq = Exact(model->m_skel, sequenceId);
    if (!seq) {
        FileDisplayName shown;
        Shown(model, &shown);
        LogMsgAnsi(LOG_DEBUG, "model %s has no deformers for sequence 0x%x", shown.text, sequenceId);
        return;
    }
    ModelDeformerAdd(model, seq, 0, weight, playFlags);
}

void ModelSetDeformerTime(HModel handle, uint32_t sequenceId, float fraction) {
    CModel* model = ModelResolve(handle, "ModelSetDeformerTime");
    const ModelSequence* seq = model ? Exact(model->m_skel, sequenceId) : nullptr;
    if (!seq)
        return;
    fraction = fraction > 0 ? std::min(fraction, 1.0f) : 0;
    // Fraction 0 is the sequence start and 1 its end: for 1,000 to 5,000, a fraction of 0.25 gives
    // 2,000.
    const uint32_t time = (uint32_t)(seq->start + (int64_t)(fraction * (float)((int64_t)seq->end - seq->start)));
    for (unsigned i = 0; i < model->m_deformers.Count(); ++i) {
        ModelDeformer& d = model->m_deformers.Data()[i];
        if (d.state.sequence == seq)
            d.state.time = time;
    }
}

void ModelRemoveDeformers(HModel handle, uint32_t sequenceId) {
    CModel* model = ModelResolve(handle, "ModelRemoveDeformers");
    const ModelSequence* seq = model ? Exact(model->m_skel, sequenceId) : nullptr;
    if (!seq)
        return;
    TArray<ModelDeformer>& list = model->m_deformers;
    unsigned kept = 0;
    for (unsigned i = 0; i < list.Count(); ++i) {
        // Entries of other sequences move down over the removed ones, which keeps the order by
        // bone.
        if (list.Data()[i].state.sequence != seq)
            list.Data()[kept++] = list.Data()[i];
    }
    ArraySetCount(&list, kept);
}

// ---- events ------------------------------------------------------------------------------------
// The sound and spawn events a state passes are fired by the effects; the calls are also
// recorded, so the tests can see which ranges a step passed.

std::vector<ModelEventSeamRecord>& ModelEventSeamLog() {
    static std::vector<ModelEventSeamRecord> s_log;
    return s_log;
}

void ModelSequenceEvents(CModel* model, const ModelSeqState& state, int64_t soundFrom, int64_t soundTo,
                         int64_t spawnFrom, int64_t spawnTo) {
    std::vector<ModelEventSeamRecord>& log = ModelEventSeamLog();
    // The log stops growing at 4,096 records; the events below are fired all the same.
    if (log.size() < 4096)
        log.push_back({state.sequence ? state.sequence->id : 0, soundFrom, soundTo, spawnFrom, spawnTo});
    ModelFireSoundEvents(model, soundFrom, soundTo, state);
    ModelFireSpawnEvents(model, spawnFrom, spawnTo, state);
}
