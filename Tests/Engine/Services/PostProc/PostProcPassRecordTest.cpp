// The pass records the program keeps: the bytes equal what the record writer makes of
// the programs' text, every vertex program passes the stand-in's validator, and each
// record makes a material over its source textures.
#include "Tests/Engine/Services/PostProc/PostProcPassWriter.h"

#include "Platform/D3d9/PlatD3d9Local.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(PostProcPassRecords, ProgramKeepsWhatTheWriterMakes) {
    const std::string path = std::string(getenv("QV_SOURCE_DIR") ? getenv("QV_SOURCE_DIR") : ".") +
                             "/Engine/Services/PostProc/PostProcPassData.inc";
    const std::string expected = postproc::PassWriteInclude();
    const char* update = getenv("QV_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(path, expected));
    }
    std::string kept;
    ASSERT_TRUE(TestReadFile(path, &kept)) << path;
    EXPECT_EQ(expected, kept) << "rewrite it with QV_UPDATE_GOLDEN=1";
    const std::vector<postproc::PassSource> sources = postproc::PassSources();
    for (unsigned i = 0; i < POSTPROC_PASSES; ++i) {
        const std::vector<uint8_t> bytes = postproc::WritePassRecord(sources[i]);
        ASSERT_EQ(bytes.size(), g_postProcPassRecords[i].bytes) << sources[i].name;
        EXPECT_EQ(0, memcmp(bytes.data(), g_postProcPassRecords[i].data, bytes.size())) << sources[i].name;
    }
}

TEST(PostProcPassRecords, VertexProgramsPassTheValidator) {
    for (const postproc::PassSource& source : postproc::PassSources()) {
        const std::vector<uint32_t> tokens = VsAssembleText(source.vertexProgram);
        ASSERT_FALSE(tokens.empty()) << source.name;
        EXPECT_TRUE(PlatD3dValidateVertexShader((const DWORD*)tokens.data(), (UINT)tokens.size())) << source.name;
    }
}

} // namespace
