// GmMapGraphicsTest: the map suites' fixture for graphics objects: the frame system's
// test device (the recording entry), an interactive context the objects belong to, and
// a temporary archive that files are written into by id.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/ImgFileWriter.h"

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

