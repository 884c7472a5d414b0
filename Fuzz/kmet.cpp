// Fuzz target for the model effects file: the input is an effects file, written to
// disk and loaded into the secondary effect table; when it loads, every effect found
// by a key the input holds is read whole in both reference modes (layers and their
// textures, replacement records with their textures, settings, names, values and
// paths), and replacements are looked up by file id and by path. Nothing may be read
// or written outside the file's bytes (ASan), and no assertion may be reached (an
// assertion aborts); a refused file leaves the table empty.
#include "Engine/Model/Kmet.h"
#include "Fuzz/FuzzLoader.h"

#include <cstdint>
#include <cstring>

namespace {

FuzzScratch s_scratch;

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void ReadEffect(const ModelEffectTable* table, const ModelEffect& effect) {
    for (unsigned i = 0; i < effect.layerCount && i < 64; ++i) {
        ModelEffectLayer layer;
        ModelEffectsGetLayer(table, effect, i, &layer);
        HGrTexture texture = nullptr;
        ModelEffectsLayerTexture(table, layer, &texture);
    }
    const uint32_t replacements = Word(table->data + 32);
    for (uint32_t r = 0; r < replacements && r < 64; ++r) {
        ModelReplacement rep;
        ModelEffectsGetReplacement(table, effect, r, &rep);
        char16_t path[MAX_PATH];
        ModelEffectsReadPath(table, rep.path, path, MAX_PATH);
        for (unsigned i = 0; i < rep.textureCount && i < 64; ++i) {
            ModelReplacementTexture t;
            ModelEffectsGetReplacementTexture(table, rep, i, &t);
            if (t.type == MODEL_REPLACE_TEX_EFFECT)
                ModelEffectsTexture(table, t.index);
        }
        for (unsigned i = 0; i < rep.settingCount && i < 64; ++i) {
            ModelReplacementSetting s;
            ModelEffectsGetReplacementSetting(table, rep, i, &s);
            if (const char* name = ModelEffectsSettingName(table, s.nameIndex))
                (void)strlen(name);
            float value[4];
            ModelEffectsSettingValue(table, s.value, value);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        FuzzLoaderStart(&s_scratch, "Kmet", "effects.kmet");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (s_scratch.folder.empty() || size > (1u << 20) || !s_scratch.Write(data, size))
        return 0;
    ModelEffectTable* table = ModelEffectsGetTable(1);
    ModelEffectsInitialize(table, s_scratch.path);
    if (!ModelEffectsValid(table)) {
        if (table->bytes.Count() || table->textures.Count() || table->colors.Count())
            __builtin_trap();
        return 0;
    }
    // Candidate keys and file ids: every aligned word of the input.
    for (size_t at = 0; at + 4 <= size && at < 4096; at += 4) {
        const uint32_t key = Word(data + at);
        ModelEffect effect;
        if (ModelEffectsFind(table, key, &effect))
            ReadEffect(table, effect);
        uint32_t index = 0;
        ModelEffectsFindReplacementById(table, key, &index);
    }
    static const char16_t* const kPaths[] = {u"", u"a", u"mat\\a.kmat", u"mat\\b.kmat", u"fx\\glow.kmat"};
    for (const char16_t* path : kPaths) {
        uint32_t index = 0;
        ModelEffectsFindReplacementByPath(table, path, &index);
    }
    ModelEffectsClear(table);
    return 0;
}
