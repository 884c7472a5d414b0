// Conversion of a Stripped map to the Bloated stage: a 48 MB container of kinds whose
// bodies pass through unchanged (16 MB each of Sound, CubeMap and Occluders, with
// dependency lists; kinds with a bloat of their own would refuse random bodies), against a plain copy of the same bytes
// as the floor. The ratio says how close the walk, the container's lookups and the serialisation come to copying the
// bytes once. Reported, nothing asserted.
#include "BenchLog.h"
#include "BenchRatio.h"

#include "Base/Rtl/Startup.h"
#include "Engine/Map/MapLocal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kKindBytes = 16u << 20;

void Put32(std::string* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back((char)(uint8_t)(value >> shift));
}

void PutChunk(std::string* out, uint32_t id, const std::string& body) {
    Put32(out, id);
    Put32(out, (uint32_t)body.size());
    out->append(body);
}

const std::string& Container() {
    static const std::string file = [] {
        std::string f = "ffto";
        f.push_back(3);
        std::string header;
        Put32(&header, MAP_HEADER_MAGIC);
        Put32(&header, MAP_HEADER_VERSION);
        PutChunk(&f, MapChunkId(MAP_KIND_HEADER, 0, MAP_STAGE_STRIP), header);
        // Parameters as a map has them: the signature, the version, a 6,144-unit square
        // and its flags (the converter checks them).
        std::string params;
        Put32(&params, MAP_PARAMS_SIGNATURE);
        params.push_back((char)MAP_PARAMS_VERSION);
        for (float bound : {-3072.0f, -3072.0f, 3072.0f, 3072.0f}) {
            uint32_t bits;
            memcpy(&bits, &bound, 4);
            Put32(&params, bits);
        }
        Put32(&params, 0x03000000);
        params.append(16, '\0');
        PutChunk(&f, MapChunkId(MAP_KIND_PARAMS, 0, MAP_STAGE_STRIP), params);
        std::string list;
        Put32(&list, MAP_PATH_SIGNATURE);
        list.push_back(MAP_PATH_VERSION);
        for (const char* name : {"a", "bb"}) {
            for (const char* c = name; *c; ++c)
                list.append({*c, '\0'});
            list.append(2, '\0');
        }
        unsigned seed = 1;
        for (unsigned kind : {MAP_KIND_SOUND, MAP_KIND_CUBEMAP, MAP_KIND_OCCLUDERS}) {
            std::string body(kKindBytes, '\0');
            for (char& c : body)
                c = (char)((seed = seed * 1103515245 + 12345) >> 16);
            PutChunk(&f, MapChunkId(kind, 0, MAP_STAGE_STRIP), body);
            PutChunk(&f, MapChunkId(kind, 1, MAP_STAGE_STRIP), list);
        }
        return f;
    }();
    return file;
}

void BM_Convert_Ours(benchmark::State& state) {
    const std::string& file = Container();
    MsProgress progress;
    for (auto _ : state) {
        MsProgressInit(&progress, nullptr, nullptr);
        TArray<uint8_t> out;
        if (!MapDataConvert(u"\u0101\u0100", (uint32_t)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                            &progress, &out))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_Convert_Ours)->Name("Convert/ours")->Unit(benchmark::kMillisecond);

void BM_Convert_Memcpy(benchmark::State& state) {
    const std::string& file = Container();
    for (auto _ : state) {
        std::vector<uint8_t> out(file.size());
        memcpy(out.data(), file.data(), file.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_Convert_Memcpy)->Name("Convert/memcpy")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    // A failed conversion says why in the log: shown, so that the failing row explains itself.
    BenchLogToStderr();
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}
