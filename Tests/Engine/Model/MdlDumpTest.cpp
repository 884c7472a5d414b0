// The dump command on a writer-made model file in a test archive and on a loose file:
// it prints the section table the walkers find, and names the damage in a cut file.
#include "Engine/Model/MdlFileLocal.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/ChunkFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace MdlDumpTestLocal {

namespace {

// Runs the dump command built beside the test programs; its standard output.
std::string RunDump(const std::string& args, int* status) {
    char self[PATH_MAX];
    // readlink writes no terminating zero, so one byte of the buffer is held back for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    // This early return and the one after popen leave *status untouched, so a caller has to preset
    // it to a nonzero value for a failed start to show.
    if (n <= 0)
        return "";
    self[n] = 0;
    std::string dir(self);
    // Cutting from the last slash turns /a/b/tests into /a/b, so the command is found whatever the
    // working directory is.
    dir.erase(dir.rfind('/'));
    // The shell splits args at spaces, which lets one string carry the path and the arguments
    // after it.
    FILE* pipe = popen((dir + "/ModelDump " + args).c_str(), "r");
    if (!pipe)
        return "";
    std::string out;
    char buf[4096];
    size_t got;
    // Reads until end of file before pclose, since a long dump could otherwise block or be cut
    // short on a full pipe.
    while ((got = fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, got);
    *status = pclose(pipe);
    return out;
}

// "    geosets  <offset> <count> <bytes>" as the dump prints a section.
std::string Row(const char* name, const MdlSection& s) {
    char line[128];
    // The widths and spaces must match the dump's own format exactly, because the tests search for
    // the whole row including its newline.
    snprintf(line, sizeof(line), "    %-20s %10u %10u %10u\n", name, s.offset, s.count, s.bytes);
    return line;
}

} // namespace

TEST(MdlDump, PrintsTheSectionsOfAnArchiveFileAndALooseFile) {
    // The archive, the loose file and the expected rows all come from this one description, so the
    // expanded writers' section tables serve for both inputs.
    const MdlDesc desc = MdlDescSample();
    const MdlWrittenGeometry geometry = MdlWriteGeometryExpanded(desc);
    const MdlWrittenSkeleton skeleton = MdlWriteSkeletonExpanded(desc);

    CArchiveBuilder builder;
    MdlAddToArchive(&builder, 0x1234, desc);
    const ArchiveBytes image = builder.Build();
    const std::string archive = TestTempDir() + "/Qv.dat";
    ASSERT_TRUE(TestWriteFile(archive, std::string(image.begin(), image.end())));
    const std::string loose = TestTempDir() + "/model.mdl";
    ASSERT_TRUE(TestWriteFile(loose, MdlWriteLooseFile(desc)));

    // The archive needs a file id after its path; the loose file is named by its path alone.
    for (const std::string& args : {archive + " 0x1234", loose}) {
        int status = -1;
        const std::string out = RunDump(args, &status);
        SCOPED_TRACE(out);
        EXPECT_EQ(0, status) << args;
        EXPECT_NE(std::string::npos, out.find(Row("geosets", geometry.sections[MDL_GS_GEOSETS]))) << args;
        EXPECT_NE(std::string::npos, out.find(Row("particle clouds", geometry.sections[MDL_GS_PARTICLES]))) << args;
        EXPECT_NE(std::string::npos, out.find(Row("bones", skeleton.sections[MDL_SS_BONES]))) << args;
        EXPECT_NE(std::string::npos, out.find(Row("spawn events", skeleton.sections[MDL_SS_SPAWN_EVENTS]))) << args;
        EXPECT_NE(std::string::npos, out.find("name 1: Textures\\stone.dds")) << args;
        EXPECT_NE(std::string::npos, out.find("chunk 4012 collision header: 12 bytes")) << args;
    }
    int status = -1;
    const std::string packed = RunDump(archive + " 0x1234 0", &status);
    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, packed.find("chunk 3000 geometry (compressed)")) << packed;
    EXPECT_NE(std::string::npos, packed.find("image of 13 bytes")) << packed;
}

TEST(MdlDump, NamesTheDamagedSection) {
    MdlDesc desc = MdlDescSample();
    MdlWrittenGeometry geometry = MdlWriteGeometryExpanded(desc);
    // The reference points into the section table, not into the bytes, so it stays valid across
    // the resize. With offset 400 and 60 bytes, the cut would leave 430.
    const MdlSection& streaks = geometry.sections[MDL_GS_STREAKS];
    geometry.bytes.resize(streaks.offset + streaks.bytes / 2);
    const std::string file = TestTempDir() + "/cut.mdl";
    ASSERT_TRUE(TestWriteFile(file, ChunkFileWriter(MDL_RIFF_TYPE).Chunk(MDL_CHUNK_GEOMETRY, geometry.bytes).String()));
    int status = -1;
    const std::string out = RunDump(file, &status);
    EXPECT_NE(std::string::npos, out.find("damaged at: streaks")) << out;
    // The resize shortens only the bytes, so the table still holds the uncut values expected for a
    // section ahead of the damage.
    EXPECT_NE(std::string::npos, out.find(Row("geosets", geometry.sections[MDL_GS_GEOSETS]))) << out;
}

} // namespace MdlDumpTestLocal
