// Fuzz target: a model file's sound lists on their way to the sound player. The input is
// a loose model file, written to disk and made a model (ModelCreate); every sound key its
// skeleton lists, and the agents' own model keys, are looked up (ModelGetSoundFiles), a
// file picked (AvSoundPickFile) and played where an agent stands, on the mute device with
// a data archive that holds none of the files. Checked by the sanitizers, by the report
// hook (an assertion ends the run) and here: a key's files are archive file ids, never
// 0, and a pick is one of them.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Model/MdlRecordLocal.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AvSoundLocal.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

FuzzScratch s_soundKeysModel;   // the input's model file
FuzzScratch s_soundKeysArchive; // the data archive's file

void SoundKeysCheck(bool ok) {
    if (!ok)
        __builtin_trap();
}

// The distinct ids the skeleton's triples list (they are sorted by id), at most 64.
std::vector<uint32_t> ListedKeys(HModel model) {
    std::vector<uint32_t> keys;
    CModel* record = (CModel*)HandleGetObject(model, MODEL_HANDLE_KEY);
    if (!record || !record->m_skel)
        return keys;
    const ModelSkeletonFields& s = record->m_skel->m_s;
    for (uint32_t i = 0; i < s.m_tripleCount && keys.size() < 64; ++i)
        if (keys.empty() || keys.back() != s.m_triples[i].sequenceId)
            keys.push_back(s.m_triples[i].sequenceId);
    return keys;
}

void PlayKey(HModel model, uint32_t key, const MathVec3& at) {
    TArray<uint32_t> files;
    ModelGetSoundFiles(model, key, &files);
    const std::vector<uint32_t> listed(files.Data(), files.Data() + files.Count());
    ArrayClear(&files);
    for (uint32_t file : listed)
        SoundKeysCheck(file != 0);
    uint32_t picked = 0;
    const bool found = AvSoundPickFile(model, key, &picked);
    SoundKeysCheck(found == !listed.empty());
    if (!found)
        return;
    SoundKeysCheck(std::find(listed.begin(), listed.end(), picked) != listed.end());
    AvSoundPlayFile(picked, at, true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_soundKeysModel, "ModelSoundKeys", "model.mdl") ||
        !s_soundKeysArchive.Make("ModelSoundKeysArchive", "Qv.dat"))
        abort();
    atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
    if (!FuzzArchiveDefaultOpen(&s_soundKeysArchive))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > (1u << 20) || !s_soundKeysModel.Write(data, size))
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    SndUseQuietDeviceForTests(true);
    SndInit(1);
    SndSelectPreset(2);
    const MathVec3 at = {100, 200, 0};
    if (HModel model = ModelCreate(s_soundKeysModel.path, at, 0, nullptr)) {
        for (uint32_t key : ListedKeys(model))
            PlayKey(model, key, at);
        // The agents' own keys: swings, deaths and the like, then footsteps.
        for (uint32_t index = 0; index < 6; ++index)
            HandleCloseSafe(AvSoundPlayModelKey(model, index, at, true));
        for (uint32_t tile = 1; tile <= 12; ++tile)
            AvSoundPlayFootstep(model, tile & 1, tile % 10, tile, at, true);
        HandleClose(model);
    }
    ModelPurgeUnused();
    ModelFileCacheReset();
    SndResetForTests();
    SndUseQuietDeviceForTests(false);
    FuzzFramesEnd(&frames);
    return 0;
}
