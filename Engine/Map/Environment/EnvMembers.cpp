// EnvMembers: what the environment's members (cloud layers, sky, light, fireworks) and
// the water do with the environment's calls until their own files land: each records
// the call with its arguments, keeps the selections it is given and answers nothing
// (no models appended, no light direction, no reflection request). Their files replace
// these definitions one member at a time.
#include "Engine/Map/Environment/EnvLocal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct EnvFireworks {
    uint32_t colorSet;
};

namespace {

std::vector<std::string> s_calls;
std::vector<MapWaterParams> s_water;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

std::string Narrow(const char16_t* name) {
    if (!name)
        return "none";
    std::string text;
    for (; *name; ++name)
        text += *name < 128 ? (char)*name : '?';
    return text.empty() ? "\"\"" : text;
}

void AddWeight(TArray<EnvSelection>* selection, int32_t index, float weight) {
    for (EnvSelection& entry : *selection)
        if (entry.index == index) {
            entry.weight += weight;
            return;
        }
    ArrayAdd(selection, EnvSelection{index, weight});
}

void Normalize(TArray<EnvSelection>* selection, float total) {
    const float scale = 1.0f / total;
    for (EnvSelection& entry : *selection)
        entry.weight *= scale;
}

std::string Group(const uint32_t g[5]) {
    float f[3];
    memcpy(&f[0], &g[1], 4);
    memcpy(&f[1], &g[3], 4);
    memcpy(&f[2], &g[4], 4);
    char text[128];
    snprintf(text, sizeof(text), "{%06x, %g, %06x, %g, %g}", g[0] & 0xFFFFFF, f[0], g[2] & 0xFFFFFF, f[1], f[2]);
    return text;
}

} // namespace

// ---- cloud layers -------------------------------------------------------------------------------
void EnvCloudsInit(EnvClouds* clouds) {
    clouds->layerKey = -2;
    ArrayClear(&clouds->selection);
}
void EnvCloudsAttach(EnvClouds*, void*) {
    Record("EnvCloudsAttach");
}
void EnvCloudsClearSelection(EnvClouds* clouds) {
    ArrayClear(&clouds->selection);
}
void EnvCloudsAddWeight(EnvClouds* clouds, int32_t index, float weight) {
    AddWeight(&clouds->selection, index, weight);
}
void EnvCloudsNormalize(EnvClouds* clouds, float total) {
    Normalize(&clouds->selection, total);
}
void EnvCloudsInvalidate(EnvClouds* clouds) {
    clouds->layerKey = -2;
    Record("EnvCloudsInvalidate");
}
void EnvCloudsUpdate(EnvClouds*, float elapsed, const float wind[3]) {
    Record("EnvCloudsUpdate(%g, (%.4f, %.4f, %.4f))", elapsed, wind[0], wind[1], wind[2]);
}
void EnvCloudsRender(EnvClouds*, const float camera[3], TArray<HGrModel>*) {
    Record("EnvCloudsRender((%g, %g, %g))", camera[0], camera[1], camera[2]);
}
void EnvCloudsFree(EnvClouds* clouds) {
    ArrayClear(&clouds->selection);
}

// ---- sky -------------------------------------------------------------------------------------------
void EnvSkyInit(EnvSky* sky) {
    sky->layerKey = -2;
    ArrayClear(&sky->selection);
}
void EnvSkySetEnvironment(EnvSky* sky, Environment* environment) {
    sky->env = environment;
}
void EnvSkyClearSelection(EnvSky* sky) {
    ArrayClear(&sky->selection);
}
void EnvSkyAddWeight(EnvSky* sky, int32_t index, float weight) {
    AddWeight(&sky->selection, index, weight);
}
void EnvSkyNormalize(EnvSky* sky, float total) {
    Normalize(&sky->selection, total);
}
void EnvSkyInvalidate(EnvSky* sky) {
    sky->layerKey = -2;
    Record("EnvSkyInvalidate");
}
void EnvSkyLoadTexture(EnvSky*, HGrTexture texture) {
    Record("EnvSkyLoadTexture(%s)", texture ? "texture" : "none");
}
void EnvSkyUpdate(EnvSky* sky, float elapsed, Environment*, const EnvParams* s) {
    std::string layers;
    for (const EnvSelection& entry : sky->selection) {
        char text[48];
        snprintf(text, sizeof(text), "%s%d:%.4f", layers.empty() ? "" : " ", entry.index, entry.weight);
        layers += text;
    }
    Record("EnvSkyUpdate(%g, [%s], sky %s %s %s, disc %s %g)", elapsed, layers.c_str(), Narrow(s->skyTexture0).c_str(),
           Narrow(s->skyTexture1).c_str(), Narrow(s->skyTexture2).c_str(), Narrow(s->sunDiscTexture).c_str(),
           s->sunDiscSize);
}
void EnvSkyRender(EnvSky*, const float f[3], TArray<HGrModel>*) {
    Record("EnvSkyRender(%g, %g, %g)", f[0], f[1], f[2]);
}
void EnvSkyFree(EnvSky* sky) {
    ArrayClear(&sky->selection);
}

// ---- light -----------------------------------------------------------------------------------------
void EnvLightAttach(EnvLight*, const float rect[4], const uint32_t group[5]) {
    Record("EnvLightAttach((%g, %g, %g, %g), %s)", rect[0], rect[1], rect[2], rect[3], Group(group).c_str());
}
void EnvLightUpdate(EnvLight*, const float*, const uint32_t previous[5], const uint32_t group[5]) {
    Record("EnvLightUpdate(%s -> %s)", Group(previous).c_str(), Group(group).c_str());
}
void EnvLightSelectZone(EnvLight*, unsigned zone) {
    Record("EnvLightSelectZone(%u)", zone);
}
const float* EnvLightGetDirection(EnvLight* light) {
    return light->sunDirection;
}
void EnvLightFree(EnvLight*) {
    Record("EnvLightFree");
}

// ---- fireworks -------------------------------------------------------------------------------------
EnvFireworks* EnvFireworksCreate(const HGrTexture textures[4], const char16_t* soundName, uint32_t colorSet) {
    unsigned given = 0;
    for (unsigned i = 0; i < 4; ++i)
        given += textures && textures[i] ? 1 : 0;
    Record("EnvFireworksCreate(%u textures, %s, %u)", given, Narrow(soundName).c_str(), colorSet);
    return new EnvFireworks{colorSet};
}
void EnvFireworksUpdate(EnvFireworks*, float elapsed, const float focus[3], const float*) {
    Record("EnvFireworksUpdate(%g, (%g, %g, %g))", elapsed, focus[0], focus[1], focus[2]);
}
void EnvFireworksRender(EnvFireworks*, TArray<HGrModel>*) {
    Record("EnvFireworksRender");
}
void EnvFireworksDestroy(EnvFireworks* show) {
    Record("EnvFireworksDestroy");
    delete show;
}

// ---- water -----------------------------------------------------------------------------------------
void MapWaterSetPatternFile(void*, const char16_t* name) {
    Record("MapWaterSetPatternFile(%s)", Narrow(name).c_str());
}
void MapWaterSetPerturbationFile(void*, const char16_t* name) {
    Record("MapWaterSetPerturbationFile(%s)", Narrow(name).c_str());
}
void MapWaterUpdate(void*, float elapsed, const float focus[3], const float*, const uint8_t color[3],
                    const MapWaterParams* params, uint32_t*) {
    Record("MapWaterUpdate(%g, (%g, %g, %g), sun %02x%02x%02x, level %g, wind (%.4f, %.4f))", elapsed, focus[0],
           focus[1], focus[2], color[2], color[1], color[0], params->level, params->windX, params->windY);
    s_water.push_back(*params);
}

// ---- the record ------------------------------------------------------------------------------------
unsigned EnvSeamCallCount() {
    return (unsigned)s_calls.size();
}
const char* EnvSeamCall(unsigned index) {
    return index < s_calls.size() ? s_calls[index].c_str() : nullptr;
}
void EnvSeamClearCalls() {
    s_calls.clear();
    s_water.clear();
}
unsigned EnvSeamWaterCount() {
    return (unsigned)s_water.size();
}
const MapWaterParams* EnvSeamWater(unsigned index) {
    return index < s_water.size() ? &s_water[index] : nullptr;
}
