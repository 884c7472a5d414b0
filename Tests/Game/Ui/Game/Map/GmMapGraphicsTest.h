// GmMapGraphicsTest: the map suites' fixture for graphics objects: the frame system's
// test device (the recording entry), an interactive context the objects belong to, and
// a temporary archive that files are written into by id.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <functional>
#include <memory>

// Writes a file of the default archive by its id.
inline void GmMapWriteFileId(uint32_t id, const ImgFileBytes& bytes) {
    char16_t path[16];
    FileIdToPath(path, id);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
}

// The blocks of a DXT picture of width x height pixels (DXT1 or DXT3), block rows top
// first, each made by the image library's encoder from argb(x, y).
inline ImgFileBytes GmMapDxtBlocks(unsigned format, unsigned width, unsigned height,
                                   const std::function<uint32_t(unsigned, unsigned)>& argb) {
    unsigned alphaEnc = 0, alphaMode = 0;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    ImgFileBytes blocks;
    for (unsigned by = 0; by < (height + 3) / 4; ++by)
        for (unsigned bx = 0; bx < (width + 3) / 4; ++bx) {
            uint32_t texels[IMG_DXT_TEXELS];
            for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
                texels[i] = argb(bx * 4 + i % 4, by * 4 + i / 4);
            uint32_t block[IMG_DXT_MAX_BLOCK_WORDS];
            unsigned words = 0;
            ImgDxtEncodeBlock(block, &words, texels, alphaEnc, alphaMode);
            const uint8_t* bytes = (const uint8_t*)block;
            blocks.insert(blocks.end(), bytes, bytes + words * 4);
        }
    return blocks;
}

class GmMapGraphicsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        m_archive = std::make_unique<FrTestArchive>();
        // Graphics objects belong to the interactive context.
        if (m_context)
            m_context->property->flags = 0;
    }
    void TearDown() override {
        m_archive.reset();
        FrameTest::TearDown();
    }
    static void WriteFileId(uint32_t id, const ImgFileBytes& bytes) { GmMapWriteFileId(id, bytes); }
    std::unique_ptr<FrTestArchive> m_archive;
};

