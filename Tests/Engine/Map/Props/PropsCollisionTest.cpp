// The props' collision build over Bloated records, with model files (written by the model
// writer into a test archive) that carry ground lines, walkable layers and portals: the
// outline of each prop, its model's vertices placed in the world with layers and portals
// numbered map-wide, the thinning of near-collinear runs, portal pairs from ground points
// only, the partition radius written back, and what a model file the archive lacks gives.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Map/Props/PropsTestSupport.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace PropsCollisionTestLocal {

// Writes small models into an archive, runs PropsBuildCollision over records that name them, and
// compares the results as text. SetUp makes the archive the default one and lays out the names;
// Build turns record descriptions into bytes and keeps the output in m_out; Points, Layers and
// Portals then print it. Build has to run before those three, since m_out is null until then. The
// file id kAbsent is named in the block but never written to the archive.
constexpr uint32_t kBridge = 0x7C01, kThin19 = 0x7C02, kThin20 = 0x7C03, kTail = 0x7C04, kAbsent = 0x7CFF;

std::u16string Path(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

// Replaces the cylinders of the ordinary test model outright, so an empty list, as Tail passes,
// leaves the model with none.
MdlDesc CollisionModel(std::vector<MdlCollisionRecord> vertices, std::vector<MdlCylinder> cylinders) {
    MdlDesc d = MdlTestDesc();
    d.hasCollision = true;
    d.collision = std::move(vertices);
    d.skeleton.cylinders = std::move(cylinders);
    return d;
}

// A bridge: a ground line whose first segment is a portal to layer 1; layer 1 with a
// portal back to the ground; layer 2. Its radius is the key-0 cylinder's, not the last.
MdlDesc Bridge() {
    // The arguments are layer, flags, portal id, portal target, x, y and an optional z; flag 2
    // closes a line. Layers and portal ids count from 1 within the model, and the build renumbers
    // them for each prop.
    return CollisionModel(
        {
            PropCollisionVertex(0, 0, 1, 1, 0, 0),
            PropCollisionVertex(0, 2, 0, 0, 0, 100),
            PropCollisionVertex(1, 0, 2, 0, 0, 0, -50),
            PropCollisionVertex(1, 0, 0, 0, 50, 0, -50),
            PropCollisionVertex(1, 2, 0, 0, 50, 100, -50),
            PropCollisionVertex(2, 0, 0, 0, 0, 0, -80),
            PropCollisionVertex(2, 2, 0, 0, 20, 0, -80),
        },
        {MdlCylinder{1, 50, 0, 0}, MdlCylinder{0, 120, 0, 0}, MdlCylinder{2, 70, 0, 0}});
}

// Three ground vertices whose middle one lies `off` units from the line of the others.
MdlDesc Thin(float off) {
    // The outer vertices lie on y = 0, so off is the middle one's distance from their line. No
    // cylinder has key 0, which makes the radius fall back to the last one's, 40.
    return CollisionModel({PropCollisionVertex(0, 0, 0, 0, 0, 0), PropCollisionVertex(0, 0, 0, 0, 5, off),
                           PropCollisionVertex(0, 2, 0, 0, 10, 0)},
                          {MdlCylinder{1, 30, 0, 0}, MdlCylinder{2, 40, 0, 0}});
}

// A ground line whose last point carries a portal mark.
MdlDesc Tail() {
    return CollisionModel({PropCollisionVertex(0, 0, 0, 0, 0, 0), PropCollisionVertex(0, 0, 3, 0, 10, 0)}, {});
}

class PropsCollision : public testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kBridge, Bridge());
        MdlAddToArchive(&builder, kThin19, Thin(1.9f));
        MdlAddToArchive(&builder, kThin20, Thin(2.0f));
        MdlAddToArchive(&builder, kTail, Tail());
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        // The build takes names but no archive, so the models have to be reachable through the
        // default one.
        ArchiveSetDefault(m_archive);
        // The order must match the enum of model indexes below.
        m_names = PropNameBlock({Path(kBridge), Path(kThin19), Path(kThin20), Path(kTail), Path(kAbsent)});
    }
    // Runs even when an ASSERT ended SetUp early, so the handle may still be null and the path
    // empty.
    void TearDown() override {
        if (m_archive)
            HandleClose(m_archive);
        // The file may still be open when HandleClose returns, so this waits until it has been let
        // go.
        while (!m_archivePath.empty() && ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
    }

    // Builds over the records; the points as "x y z layer flags portalId portalTarget"
    // lines, the layer table and the portal points as "x y" words.
    int Build(const std::vector<PropRecordDesc>& props, std::string* records = nullptr) {
        std::string bytes;
        for (const PropRecordDesc& p : props)
            bytes += PropWriteRecord(p);
        // A new output for each call, so a second Build in one test would start from empty lists.
        m_out = std::make_unique<PropCollisionOutput>();
        MsProgress progress;
        MsProgressInit(&progress, [](void* value, float f) { ((std::vector<float>*)value)->push_back(f); },
                       &m_fractions);
        // Cleared after the init, so the list holds only fractions reported from here on.
        m_fractions.clear();
        // The build writes the radius back into these bytes, so they are passed writable and
        // copied out only afterwards.
        const int ok = PropsBuildCollision((uint32_t)props.size(), (uint32_t)bytes.size(), (uint8_t*)bytes.data(),
                                           m_names.c_str(), &progress, m_out.get());
        if (records)
            *records = bytes;
        return ok;
    }
    std::vector<std::string> Points() const {
        std::vector<std::string> lines;
        // %g keeps six significant digits, which is enough for the whole coordinates expected
        // here; longer values would be rounded in the text.
        for (const PropCollisionPoint& p : m_out->points) {
            char line[96];
            snprintf(line, sizeof(line), "%g %g %g L%u f%u p%u t%u", p.x, p.y, p.z, p.layer, p.flags, p.portalId,
                     p.portalTarget);
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<uint16_t> Layers() const {
        return std::vector<uint16_t>(m_out->layerProps.begin(), m_out->layerProps.end());
    }
    std::vector<std::string> Portals() const {
        std::vector<std::string> words;
        for (const PropPortalPoint& p : m_out->portals) {
            char word[48];
            snprintf(word, sizeof(word), "%g %g", p.x, p.y);
            words.push_back(word);
        }
        return words;
    }

    static PropRecordDesc Prop(unsigned model, float x, float y, uint8_t flags = 0, float scale = 1) {
        PropRecordDesc d;
        d.nameIndex = (uint16_t)model;
        d.position[0] = x;
        d.position[1] = y;
        d.flags = flags;
        d.scale = scale;
        return d;
    }

    HArchive m_archive = nullptr;
    std::u16string m_archivePath;
    std::u16string m_names;
    std::unique_ptr<PropCollisionOutput> m_out;
    std::vector<float> m_fractions;
};

// The model names of the block, by index.
enum { BRIDGE, THIN19, THIN20, TAIL, ABSENT };

// Layers and portal ids are shifted by the number already given out: the first colliding bridge
// uses two of each, so portal 1 to layer 1 of the next becomes portal 3 to layer 3. A target of 0
// means the ground and is not shifted, as p2 and p4 show. In the results flag 4 marks a portal
// point and flag 2 the end of a line.
TEST_F(PropsCollision, LayersAndPortalsAreNumberedMapWideInPropOrder) {
    PropRecordDesc fenced = Prop(BRIDGE, 0, 0, PROP_FLAG_NO_COLLISION, 0.5f);
    fenced.outline = {{0, 0}, {10, 0}};
    std::string records;
    ASSERT_EQ(Build({fenced, Prop(BRIDGE, 1000, 0), Prop(BRIDGE, 2000, 0)}, &records), 1);
    EXPECT_EQ(Points(), (std::vector<std::string>{
                            // The flag-0x01 prop: its outline only.
                            "0 0 0 L0 f0 p0 t0",
                            "10 0 0 L0 f2 p0 t0",
                            // Ground points, the first segment of each a portal to the prop's layer 1.
                            "1000 0 0 L0 f4 p1 t1",
                            "1000 100 0 L0 f2 p0 t0",
                            "2000 0 0 L0 f4 p3 t3",
                            "2000 100 0 L0 f2 p0 t0",
                            // Layered points: the first prop's layers 1 and 2, the second's 3 and 4.
                            "1000 0 -50 L1 f4 p2 t0",
                            "1050 0 -50 L1 f0 p0 t0",
                            "1050 100 -50 L1 f2 p0 t0",
                            "1000 0 -80 L2 f0 p0 t0",
                            "1020 0 -80 L2 f2 p0 t0",
                            "2000 0 -50 L3 f4 p4 t0",
                            "2050 0 -50 L3 f0 p0 t0",
                            "2050 100 -50 L3 f2 p0 t0",
                            "2000 0 -80 L4 f0 p0 t0",
                            "2020 0 -80 L4 f2 p0 t0",
                        }));
    // Indexed by map-wide layer, with the owning prop as the value: layers 1 and 2 belong to prop
    // 1, layers 3 and 4 to prop 2. Entry 0 stands for the ground.
    EXPECT_EQ(Layers(), (std::vector<uint16_t>{0, 1, 1, 2, 2}));
    EXPECT_EQ(Portals(), (std::vector<std::string>{"1000 0", "1000 100", "2000 0", "2000 100"}))
        << "ground portals pair with the next point; the layered ones give no pair";
    // The first record is the prop without collision. Its radius is written all the same: 0.5 *
    // 120 = 60.
    PropRecord record;
    ASSERT_EQ(PropsReadRecord(records.data(), (uint32_t)records.size(), &record, nullptr), 1);
    EXPECT_EQ(record.radius, 60.0f) << "scale times the key-0 cylinder's radius";
    EXPECT_EQ(m_fractions, (std::vector<float>{1.0f / 3, 2.0f / 3, 1.0f})) << "progress after each record";
}

TEST_F(PropsCollision, ModelVerticesAreThinnedRotatedAndRounded) {
    struct Case {
        const char* name;
        PropRecordDesc prop;
        std::vector<std::string> points;
        float radius;
    };
    // Scaled by 2, the model's (5, 2) becomes (10, 4). The turn sends the 10 along -y and the 4
    // along +x, giving (104.4, 190.6), which rounds to (104, 191). The radius is scaled as well,
    // from 40 to 80.
    PropRecordDesc turned = Prop(THIN20, 100.4f, 200.6f, 0, 2);
    turned.forward[0] = 1; // a quarter turn: model +x runs along world -y
    turned.forward[1] = 0;
    turned.position[2] = -7;
    // The first two cases stand on either side of the thinning limit: a middle vertex 1.9 off the
    // line is dropped, and one at exactly 2.0 stays.
    const Case cases[] = {
        {"1.9 units off the line: thinned", Prop(THIN19, 1000, 2000),
         {"1000 2000 0 L0 f0 p0 t0", "1010 2000 0 L0 f2 p0 t0"}, 40},
        {"2.0 units off the line: kept", Prop(THIN20, 1000, 2000),
         {"1000 2000 0 L0 f0 p0 t0", "1005 2002 0 L0 f0 p0 t0", "1010 2000 0 L0 f2 p0 t0"}, 40},
        {"turned and scaled, x and y rounded", turned,
         {"100 201 -7 L0 f0 p0 t0", "104 191 -7 L0 f0 p0 t0", "100 181 -7 L0 f2 p0 t0"}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string records;
        ASSERT_EQ(Build({c.prop}, &records), 1);
        EXPECT_EQ(Points(), c.points);
        PropRecord record;
        ASSERT_EQ(PropsReadRecord(records.data(), (uint32_t)records.size(), &record, nullptr), 1);
        EXPECT_EQ(record.radius, c.radius) << "no key-0 cylinder: the last one's radius";
    }
}

// A pair needs the portal point and the one after it. Here the line ends on the portal point, so
// it keeps flag 4 and id 3 but adds nothing to the portal list.
TEST_F(PropsCollision, PortalsPairOnlyWithAPointThatFollows) {
    PropRecordDesc outlined = Prop(TAIL, 0, 0);
    ASSERT_EQ(Build({outlined}), 1);
    EXPECT_EQ(Points(), (std::vector<std::string>{"0 0 0 L0 f0 p0 t0", "10 0 0 L0 f4 p3 t0"}))
        << "the mark stays on the point";
    EXPECT_TRUE(Portals().empty());
}

TEST_F(PropsCollision, AModelFileTheArchiveLacksGivesItsOutlineOnly) {
    LogCapture log;
    PropRecordDesc prop = Prop(ABSENT, 5, 5);
    // A record's outline is already in world units, unlike the offsets of a Stripped one: (1, 2)
    // comes out as (1, 2) although the prop stands at (5, 5).
    prop.outline = {{1, 2}, {3, 4}};
    std::string records;
    ASSERT_EQ(Build({prop, prop}, &records), 1);
    EXPECT_EQ(Points(), (std::vector<std::string>{"1 2 0 L0 f0 p0 t0", "3 4 0 L0 f2 p0 t0", "1 2 0 L0 f0 p0 t0",
                                                  "3 4 0 L0 f2 p0 t0"}));
    unsigned logged = 0;
    // Counts the matching lines. Both props use the same model, so a lookup for each prop would
    // give 2.
    for (const std::string& line : g_logged)
        logged += line == "Prop FileExists: 00007cff";
    EXPECT_EQ(logged, 1u) << "each model file is looked up once per build";
}

TEST_F(PropsCollision, RecordsItCannotTrustFailTheBuild) {
    PropRecordDesc outlined = Prop(BRIDGE, 0, 0);
    outlined.outline = {{1, 1}};
    const std::string whole = PropWriteRecord(outlined);
    struct Case {
        const char* name;
        uint32_t count;
        std::string bytes;
        bool names;
    };
    // The first case loses the last byte of its only outline vertex, and the second claims two
    // records where the bytes hold one. ABSENT + 1 is 5, the first index past the five names. The
    // last case reuses the whole record, so only the null names can fail it.
    const Case cases[] = {
        {"an outline past the bytes", 1, whole.substr(0, whole.size() - 1), true},
        {"a second record past the bytes", 2, whole, true},
        {"a name beyond the names", 1, PropWriteRecord(Prop(ABSENT + 1, 0, 0)), true},
        {"records without names", 1, whole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The build needs writable bytes and the case is const, so it gets a copy.
        std::string bytes = c.bytes;
        PropCollisionOutput out;
        EXPECT_EQ(PropsBuildCollision(c.count, (uint32_t)bytes.size(), (uint8_t*)bytes.data(),
                                      c.names ? m_names.c_str() : nullptr, nullptr, &out),
                  0);
        EXPECT_FALSE(g_logged.empty());
    }
}

} // namespace PropsCollisionTestLocal
