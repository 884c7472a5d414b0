// GrMaterialTestUtil: what the material suites share: references that release
// themselves, and stage records as short text.
//
// A stage reads "argBits:colorOp/alphaOp tLayer" (hex argBits; " fFLAGS" in hex
// when it has layer flags); an end record reads "end OP" (with its flags the same
// way); records of a pass are joined by ", ".
#pragma once

#include "Engine/Gr/GrMaterialLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct GrRelease {
    void operator()(CHandleObject* object) const {
        if (object)
            HandleObjectRelease(object);
    }
};
template <class T>
using GrRef = std::unique_ptr<T, GrRelease>;

// Keeps the handles a material test makes and closes them after it.
class GrMaterialFixture : public GrTest {
protected:
    void TearDown() override {
        for (HGrMaterial material : m_materials)
            HandleCloseSafe(material);
        for (HGrTexture texture : m_textures)
            HandleCloseSafe(texture);
        for (HGrMaterialProgram program : m_programs)
            HandleCloseSafe(program);
        m_materials.clear();
        m_textures.clear();
        m_programs.clear();
        GrTest::TearDown();
    }
    // A texture over a new fake data object.
    HGrTexture Texture(uint32_t flags = 0, GrFakeTextureData** data = nullptr) {
        m_textures.push_back(GrNewFakeTexture(flags, data));
        return m_textures.back();
    }
    HGrMaterial Keep(HGrMaterial material) {
        m_materials.push_back(material);
        return material;
    }
    HGrMaterialProgram Program(unsigned kind, std::vector<uint32_t> tokens, std::vector<const char*> names) {
        m_programs.push_back(GrMaterialProgramCreate(kind, (unsigned)(tokens.size() * 4), tokens.data(),
                                                     (unsigned)names.size(), names.data()));
        return m_programs.back();
    }

    std::vector<HGrTexture> m_textures;
    std::vector<HGrMaterial> m_materials;
    std::vector<HGrMaterialProgram> m_programs;
};

inline std::string GrRecordText(const GrStageRecord& record) {
    char text[96];
    if (record.alphaOp == (int32_t)GR_TEXOP_NONE)
        snprintf(text, sizeof(text), "end %d", record.colorOp);
    else
        snprintf(text, sizeof(text), "%x:%d/%d t%d", (unsigned)record.argBits, record.colorOp, record.alphaOp,
                 record.texLayer);
    std::string result = text;
    if (record.texFlags) {
        snprintf(text, sizeof(text), " f%x", (unsigned)record.texFlags);
        result += text;
    }
    return result;
}

inline std::string GrPassText(const GrStageRecord* records, unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i)
        text += (i ? ", " : "") + GrRecordText(records[i]);
    return text;
}

// Every pass of a shader as the back end asks for them (each with the same limit),
// through callback slot 23; a declined pass ends the list with "declined".
inline std::vector<std::string> GrShaderPasses(uint32_t shaderId, unsigned limit) {
    std::vector<std::string> passes;
    uint32_t stageCount[16] = {};
    GrStageRecord records[16];
    for (unsigned pass = 0; pass < 16; ++pass) {
        stageCount[pass] = limit;
        uint32_t shaderFlags = 0;
        int last = 0;
        if (!DdiShaderGetPass(shaderId, pass, stageCount, records, &shaderFlags, &last)) {
            passes.push_back("declined");
            break;
        }
        passes.push_back(GrPassText(records, stageCount[pass]));
        if (last)
            break;
    }
    return passes;
}
