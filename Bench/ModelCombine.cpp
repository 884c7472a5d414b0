// The rebuild of a composite character: eight pieces of 3,000 to 7,900 vertices over
// four materials, two of them on their own visibility tracks, 200 seam vertices where
// neighbouring pieces meet, and a cloth cape, combined onto one skeleton copy
// (ModelSetGeometryFiles on a ModelCreateWithSkeleton model, the pieces already loaded),
// 50 times. Beside it, as the closest peer, assimp's JoinIdenticalVertices and
// OptimizeMeshes over the same meshes, timed from its first post-processing step to the
// end of the last, so feeding the scene to its importer does not count. assimp's mesh
// merge leaves skinned meshes alone, so its meshes carry no bone weights: it merges by
// material alone, less work than ours, which also regroups bones and joins seams.
// Times per rebuild and the ratio are printed; nothing is asserted.
#include "Engine/Model/MdlModelLocal.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include "Bench/BenchModel.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#if QV_BENCH_ASSIMP
#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/SceneCombiner.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr unsigned kPieces = 8, kColumns = 50, kRunVertices = 100, kMaterials = 4;
constexpr unsigned kBones = 40, kClothSetBone = 34, kClothAttachBone = 35, kCapeSide = 8;
constexpr unsigned kSeamVertices = 200, kRebuilds = 50;
constexpr float kPi = 3.14159265358979f;

std::string s_folder;

unsigned PieceVertices(unsigned piece) {
    return 3000 + 700 * piece; // 3,000 to 7,900, whole rows of kColumns
}
unsigned PieceRows(unsigned piece) {
    return PieceVertices(piece) / kColumns;
}
// Seam vertices between piece i and i + 1 (seven seams, 200 in all).
unsigned SeamWidth(unsigned piece) {
    const unsigned seams = kPieces - 1;
    return kSeamVertices / seams + (piece < kSeamVertices % seams ? 1 : 0);
}
// Neighbouring pieces share a material two by two, so some seams join within one output
// geoset and others cross between two.
unsigned PieceMaterial(unsigned piece) {
    return piece / 2 % kMaterials;
}
// Pieces 6 and 7 are on tracks 1 and 2; the others on none.
unsigned PieceTrack(unsigned piece) {
    return piece >= 6 ? piece - 5 : 0;
}
// The bones of a vertex group of a piece: one bone, or two on every odd run.
std::vector<uint8_t> GroupBones(unsigned piece, unsigned group) {
    const uint8_t base = (uint8_t)(1 + 4 * piece);
    std::vector<uint8_t> bones = {(uint8_t)(base + group % 4)};
    if (group & 1)
        bones.push_back((uint8_t)(base + (group + 1) % 4));
    return bones;
}

// The pieces are rings of kColumns vertices stacked up the body; piece i + 1's first
// row lies on piece i's last, so the seam vertices share position and normal.
struct Vertex {
    float pos[3], normal[3], u, v;
};
Vertex PieceVertex(unsigned piece, unsigned row, unsigned column) {
    unsigned base = 0;
    for (unsigned i = 0; i < piece; ++i)
        base += PieceRows(i) - 1;
    const float angle = 2 * kPi * (float)column / (float)kColumns;
    const float radius = 20 + 2 * (float)piece;
    const float z = (float)(base + row);
    Vertex out{{radius * std::cos(angle), radius * std::sin(angle), z},
               {std::cos(angle), std::sin(angle), 0},
               (float)column / (float)kColumns,
               z / 1024};
    // Every eighth seam vertex of the upper piece has its own texture coordinates, as
    // where a texture seam meets a mesh seam: two vertices of one position.
    if (piece > 0 && row == 0 && column < SeamWidth(piece - 1) && column % 8 == 7)
        out.u += 0.01f;
    return out;
}

// Grid triangles of a piece.
std::vector<uint16_t> PieceTriangles(unsigned piece) {
    std::vector<uint16_t> out;
    for (unsigned r = 0; r + 1 < PieceRows(piece); ++r)
        for (unsigned c = 0; c + 1 < kColumns; ++c) {
            const uint16_t a = (uint16_t)(r * kColumns + c), b = (uint16_t)(a + kColumns);
            out.insert(out.end(), {a, (uint16_t)(a + 1), b, (uint16_t)(a + 1), (uint16_t)(b + 1), b});
        }
    return out;
}

MdlDescLayeredMtl OneLayer(uint8_t texture) {
    MdlDescLayeredMtl m;
    m.layers = {MdlDescLayer{0, 0, 0, 0, texture, 0}};
    return m;
}

// A cape of kCapeSide² locked vertices on bone set {kClothSetBone}, attached to
// kClothAttachBone, in the piece's second material.
MdlDescCloth Cape() {
    MdlDescCloth cloth;
    cloth.record.material = 1;
    cloth.record.flags = MDL_CLOTH_ALL_LOCKED;
    cloth.record.scale = 1;
    cloth.record.rigidness = 8;
    cloth.record.texSets = 1;
    cloth.record.vertices = kCapeSide * kCapeSide;
    cloth.a = {1};
    cloth.b = {kClothSetBone};
    cloth.lockedValues.assign(kCapeSide * kCapeSide, 0);
    for (unsigned r = 0; r < kCapeSide; ++r)
        for (unsigned c = 0; c < kCapeSide; ++c) {
            const float v[5] = {(float)c * 4 - 14, -25, 300 + (float)r * 4, (float)c / kCapeSide, (float)r / kCapeSide};
            cloth.vertices.append((const char*)v, sizeof(v));
        }
    for (unsigned r = 0; r + 1 < kCapeSide; ++r)
        for (unsigned c = 0; c + 1 < kCapeSide; ++c) {
            const uint16_t a = (uint16_t)(r * kCapeSide + c), b = (uint16_t)(a + kCapeSide);
            cloth.indices.insert(cloth.indices.end(),
                                 {a, (uint16_t)(a + 1), b, (uint16_t)(a + 1), (uint16_t)(b + 1), b});
        }
    cloth.records36.assign(36, '\0');
    const uint32_t attach = kClothAttachBone;
    memcpy(cloth.records36.data() + 4, &attach, 4);
    return cloth;
}

MdlDesc PieceDesc(unsigned piece) {
    MdlDesc d;
    d.textures = {u"skin.dds", u"cloth.dds", u"metal.dds", u"hair.dds"};
    d.geometry.layered = {OneLayer((uint8_t)PieceMaterial(piece))};
    d.geometry.forceGroup = true;
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    MdlDescGeoset g;
    g.material = 0;
    g.texSets.resize(1);
    const unsigned rows = PieceRows(piece);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < kColumns; ++c) {
            const Vertex v = PieceVertex(piece, r, c);
            MdlDescVertex out{{v.pos[0], v.pos[1], v.pos[2]}, {0, 0}, {0, 0}, {0, 0}};
            MdlEncodeNormal(v.normal[0], v.normal[1], v.normal[2] < 0, out.normal);
            g.vertices.push_back(out);
            g.texSets[0].push_back(MdlEncodeTexCoord(v.u, v.v));
        }
    for (unsigned k = 0; k < PieceVertices(piece) / kRunVertices; ++k) {
        const std::vector<uint8_t> bones = GroupBones(piece, k);
        g.groupRuns.push_back((uint16_t)kRunVertices);
        g.groupBones.push_back((uint8_t)bones.size());
        g.boneTable.insert(g.boneTable.end(), bones.begin(), bones.end());
    }
    g.levels[0] = PieceTriangles(piece);
    auto seam = [&g](unsigned vertex, unsigned seamIndex, unsigned column) {
        std::array<uint8_t, 12> record{};
        const uint32_t words[3] = {vertex, 0x5EA0000u + seamIndex, column};
        memcpy(record.data(), words, sizeof(words));
        g.locked.push_back(record);
    };
    // Seam records {vertex, key pair} in vertex order: the seam below on the first
    // row, the seam above on the last.
    if (piece > 0)
        for (unsigned c = 0; c < SeamWidth(piece - 1); ++c)
            seam(c, piece - 1, c);
    if (piece + 1 < kPieces)
        for (unsigned c = 0; c < SeamWidth(piece); ++c)
            seam((rows - 1) * kColumns + c, piece, c);
    d.geometry.geosets = {g};
    if (const unsigned track = PieceTrack(piece)) {
        d.geometry.visLists.resize(track);
        d.geometry.visLists[track - 1] = {{0, 0}};
    }
    if (piece == kPieces - 1) {
        d.geometry.layered.push_back(OneLayer(1));
        d.geometry.cloths = {Cape()};
        d.geometry.visLists[PieceTrack(piece) - 1].push_back({4, 0});
    }
    return d;
}

// The composite skeleton: bone 0 the root, each piece's four bones a chain under it,
// the cape's bones after them; two visibility tracks.
MdlDesc SkeletonDesc() {
    MdlDesc d = PieceDesc(0);
    d.geometry.geosets.clear();
    d.geometry.visLists.clear();
    d.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    d.skeleton.bones.clear();
    for (unsigned b = 0; b < kBones; ++b) {
        MdlDescBone bone;
        bone.flags = b == 0 ? 0 : (b - 1) % 4 == 0 ? 1 : b; // 1-based parent
        bone.pivot[2] = (float)b;
        d.skeleton.bones.push_back(bone);
    }
    d.skeleton.visTracks = {MdlDescVisTrack{1, 1, {}}, MdlDescVisTrack{2, 1, {}}};
    return d;
}

// Both sides are timed by the thread's CPU time, so other work on the machine does not
// count (manual time, so the post-processing steps can be timed alone).
double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct Files {
    std::u16string skeleton;
    std::vector<std::u16string> pieces;
};

const Files& WriteFiles() {
    static Files files;
    if (files.skeleton.empty()) {
        files.skeleton = BenchModelWriteFile(s_folder, "skeleton.mdl", MdlWriteLooseFile(SkeletonDesc()));
        for (unsigned i = 0; i < kPieces; ++i)
            files.pieces.push_back(
                BenchModelWriteFile(s_folder, "piece" + std::to_string(i) + ".mdl", MdlWriteLooseFile(PieceDesc(i))));
    }
    return files;
}

void BM_RebuildOurs(benchmark::State& state) {
    const Files& files = WriteFiles();
    // The pieces stay loaded, as they do for a character whose outfit changes.
    std::vector<CModelGeometryRecord*> held;
    std::vector<const char16_t*> names;
    for (const std::u16string& name : files.pieces) {
        CModelGeometryRecord* geometry = nullptr;
        ModelFileLoad(name.c_str(), &geometry, nullptr, nullptr);
        if (geometry)
            ModelRecordAcquire(geometry);
        held.push_back(geometry);
        names.push_back(name.c_str());
    }
    HModel model = ModelCreateWithSkeleton(files.skeleton.c_str(), {0, 0, 0}, 0, nullptr);
    uint32_t results[kPieces] = {}; // the pieces' class flags (none here)
    ModelSetGeometryFiles(model, kPieces, names.data(), results);
    const CModel* record = (const CModel*)HandleGetObject(model, MODEL_HANDLE_KEY);
    bool combined = record && record->m_geom && record->m_geom->m_geoCount && record->m_geom->m_clothCount;
    if (!combined) {
        state.SkipWithError("the pieces did not combine");
    } else {
        uint32_t vertices = 0;
        for (uint32_t i = 0; i < record->m_geom->m_geoCount; ++i)
            vertices += record->m_geom->m_geosets[i].header.vertices;
        state.counters["geosets"] = record->m_geom->m_geoCount;
        state.counters["vertices"] = vertices;
    }
    for (auto _ : state) {
        const double start = ThreadSeconds();
        ModelSetGeometryFiles(model, kPieces, names.data(), results);
        state.SetIterationTime(ThreadSeconds() - start);
        benchmark::DoNotOptimize(results[0]);
    }
    HandleClose(model);
    for (CModelGeometryRecord* geometry : held)
        if (geometry)
            ModelRecordRelease(geometry, false);
}
BENCHMARK(BM_RebuildOurs)->Name("rebuild/ours")->Iterations(kRebuilds)->UseManualTime()->Unit(benchmark::kMillisecond);

#if QV_BENCH_ASSIMP

// The same pieces as assimp meshes: positions, normals, texture coordinates and
// triangles; one material per material and track, as the combine keys its outputs; the
// cape as a mesh of its own.
aiMesh* MakeMesh(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& triangles, unsigned material) {
    aiMesh* mesh = new aiMesh;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = material;
    mesh->mNumVertices = (unsigned)vertices.size();
    mesh->mVertices = new aiVector3D[vertices.size()];
    mesh->mNormals = new aiVector3D[vertices.size()];
    mesh->mTextureCoords[0] = new aiVector3D[vertices.size()];
    mesh->mNumUVComponents[0] = 2;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vertex& v = vertices[i];
        mesh->mVertices[i] = aiVector3D(v.pos[0], v.pos[1], v.pos[2]);
        mesh->mNormals[i] = aiVector3D(v.normal[0], v.normal[1], v.normal[2]);
        mesh->mTextureCoords[0][i] = aiVector3D(v.u, v.v, 0);
    }
    mesh->mNumFaces = (unsigned)(triangles.size() / 3);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices = new unsigned[3]{triangles[3 * f], triangles[3 * f + 1], triangles[3 * f + 2]};
    }
    return mesh;
}

aiScene* MakeScene() {
    aiScene* scene = new aiScene;
    const unsigned meshes = kPieces + 1, materials = kMaterials + 3;
    scene->mNumMeshes = meshes;
    scene->mMeshes = new aiMesh*[meshes];
    for (unsigned i = 0; i < kPieces; ++i) {
        std::vector<Vertex> vertices;
        for (unsigned r = 0; r < PieceRows(i); ++r)
            for (unsigned c = 0; c < kColumns; ++c)
                vertices.push_back(PieceVertex(i, r, c));
        const unsigned track = PieceTrack(i);
        scene->mMeshes[i] = MakeMesh(vertices, PieceTriangles(i), track ? kMaterials - 1 + track : PieceMaterial(i));
    }
    std::vector<Vertex> cape;
    const MdlDescCloth cloth = Cape();
    for (unsigned v = 0; v < kCapeSide * kCapeSide; ++v) {
        float f[5];
        memcpy(f, cloth.vertices.data() + 20 * v, sizeof(f));
        cape.push_back(Vertex{{f[0], f[1], f[2]}, {0, -1, 0}, f[3], f[4]});
    }
    scene->mMeshes[kPieces] = MakeMesh(cape, cloth.indices, materials - 1);
    scene->mNumMaterials = materials;
    scene->mMaterials = new aiMaterial*[materials];
    for (unsigned m = 0; m < materials; ++m) {
        scene->mMaterials[m] = new aiMaterial;
        const aiString name("material" + std::to_string(m));
        scene->mMaterials[m]->AddProperty(&name, AI_MATKEY_NAME);
    }
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mNumMeshes = meshes;
    scene->mRootNode->mMeshes = new unsigned[meshes];
    for (unsigned m = 0; m < meshes; ++m)
        scene->mRootNode->mMeshes[m] = m;
    return scene;
}

// An importer that hands over a copy of a scene built in memory, so the post-processing
// steps run on exactly these meshes.
class MemorySceneFeed : public Assimp::BaseImporter {
public:
    explicit MemorySceneFeed(const aiScene* scene) : m_scene(scene) {}
    bool CanRead(const std::string& file, Assimp::IOSystem*, bool) const override {
        return file.size() > 9 && file.compare(file.size() - 9, 9, ".qvpieces") == 0;
    }
    const aiImporterDesc* GetInfo() const override {
        static const aiImporterDesc desc = {"pieces in memory", "", "", "", 0, 0, 0, 0, 0, "qvpieces"};
        return &desc;
    }

protected:
    void InternReadFile(const std::string&, aiScene* scene, Assimp::IOSystem*) override {
        Assimp::SceneCombiner::CopyScene(&scene, m_scene, false);
    }

private:
    const aiScene* m_scene;
};

// Notes the thread's CPU time at the first post-processing step and at the end of the
// last.
class StepClock : public Assimp::ProgressHandler {
public:
    bool Update(float) override { return true; }
    void UpdatePostProcess(int step, int steps) override {
        if (step == 0)
            m_start = ThreadSeconds();
        if (step == steps)
            m_end = ThreadSeconds();
    }
    double Seconds() const { return m_end - m_start; }

private:
    double m_start = 0, m_end = 0;
};

void BM_RebuildAssimp(benchmark::State& state) {
    static std::unique_ptr<aiScene> s_scene(MakeScene());
    const unsigned steps = aiProcess_JoinIdenticalVertices | aiProcess_OptimizeMeshes;
    const std::string path = s_folder + "/composite.qvpieces";
    if (FILE* f = fopen(path.c_str(), "wb"))
        fclose(f);
    Assimp::Importer importer;
    importer.RegisterLoader(new MemorySceneFeed(s_scene.get()));
    StepClock* clock = new StepClock; // the importer owns it
    importer.SetProgressHandler(clock);
    const aiScene* first = importer.ReadFile(path, steps);
    if (!first) {
        state.SkipWithError(importer.GetErrorString());
        return;
    }
    unsigned vertices = 0;
    for (unsigned m = 0; m < first->mNumMeshes; ++m)
        vertices += first->mMeshes[m]->mNumVertices;
    state.counters["meshes"] = first->mNumMeshes;
    state.counters["vertices"] = vertices;
    for (auto _ : state) {
        benchmark::DoNotOptimize(importer.ReadFile(path, steps));
        state.SetIterationTime(clock->Seconds());
    }
}
BENCHMARK(BM_RebuildAssimp)
    ->Name("rebuild/assimp")
    ->Iterations(kRebuilds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#endif

} // namespace

int main(int argc, char** argv) {
    return BenchModelMain(&argc, argv, "ModelCombine", &s_folder);
}
