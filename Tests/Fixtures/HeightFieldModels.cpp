// HeightFieldModels: the model collision files of the height field writer (HeightFieldWriter.h),
// apart from the fields so that a benchmark of fields alone links no model writer.
#include "Tests/Fixtures/HeightFieldWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <fstream>

namespace {

void WritePlanes(const std::string& path, uint32_t kind, const std::vector<std::array<float, 4>>& planes) {
    MdlDesc desc;
    MdlDescPlaneSet set;
    set.kind = kind;
    set.planes = planes;
    desc.planeSets.push_back(set);
    const std::string bytes = MdlWriteCollisionFile(desc);
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

} // namespace

void HfwWriteBoxModel(const std::string& path, float hx, float hy, float hz, uint32_t kind) {
    WritePlanes(path, kind,
                {{1, 0, 0, -hx}, {-1, 0, 0, -hx}, {0, 1, 0, -hy}, {0, -1, 0, -hy}, {0, 0, 1, -hz}, {0, 0, -1, -hz}});
}

void HfwWriteHollowModel(const std::string& path) {
    // x <= -1 and x >= 1 at once, boxed in on the other axes: no corner lies inside all.
    WritePlanes(path, 0, {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, -1}, {0, -1, 0, -1}, {0, 0, 1, -1}, {0, 0, -1, -1}});
}
