// The Bloated prop record: read field by field from where the chunk keeps each field
// (up before forward), the outline copied into the props' vertex store; records that end
// early or carry values no model can be placed with are refused whole; a prop is placed
// with the record's radius, else its file's radius times its scale, else 200.
#include "Tests/Engine/Map/Props/PropsTestSupport.h"

#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <limits>
#include <string>

namespace PropsRecordTestLocal {

// Runs min x, min y, max x, max y: 12,288 units a side, or 8 cells of 1,536. An edge between cells
// falls on x = 0, which the radius test's prop at x = -300 relies on.
const float kRect[4] = {-6144, -6144, 6144, 6144};

// A record that reads back whole; the tests spoil copies of it one field at a time. Up and forward
// differ, and so do the two bytes of the name index, so fields or bytes read in the wrong order
// show up.
PropRecordDesc Sample() {
    PropRecordDesc desc;
    desc.nameIndex = 0x0102;
    desc.position[0] = 100;
    desc.position[1] = -200;
    desc.position[2] = 30;
    desc.up[0] = 0;
    desc.up[1] = -1;
    desc.up[2] = 0;
    desc.forward[0] = 1;
    desc.forward[1] = 0;
    desc.forward[2] = 0;
    desc.scale = 1.5f;
    desc.radius = 0;
    desc.flags = 0x41;
    desc.outline = {{90, -210}, {110, -190}};
    return desc;
}

TEST(PropsRecord, FieldsComeFromTheirBytesAndTheOutlineGoesToTheStore) {
    // The extra 8 bytes make the buffer longer than the record, so the size used has to come from
    // the outline count and not from the buffer's end.
    const std::string bytes = PropWriteRecord(Sample()) + "trailing";
    PropRecord record;
    uint32_t used = 0;
    ASSERT_EQ(PropsReadRecord(bytes.data(), (uint32_t)bytes.size(), &record, &used), 1);
    // 48 bytes before the outline, then 2 points of two 4-byte floats each: 64 of the buffer's 72
    // bytes.
    EXPECT_EQ(used, 48u + 16u) << "the next record starts after the outline";
    EXPECT_EQ(record.nameIndex, 0x0102u);
    EXPECT_EQ(record.up[1], -1.0f) << "bytes 14 to 25";
    EXPECT_EQ(record.forward[0], 1.0f) << "bytes 26 to 37";
    EXPECT_EQ(record.scale, 1.5f);
    EXPECT_EQ(record.flags, 0x41u);

    Props* props = PropsCreate(kRect);
    // Takes index 0, so that the prop under test is created with the next one, 1.
    PropsTestAdd(props, u"a.mdl", PropRecordDesc{});
    IProps::Prop* prop = PropsCreateProp(props, 1, u"b.mdl", record);
    PropsAddProp(props, prop);
    EXPECT_EQ(prop->up[1], -1.0f);
    EXPECT_EQ(prop->forward[0], 1.0f);
    EXPECT_EQ(prop->flags, 0x41u);
    EXPECT_EQ(prop->opacity, 1.0f);
    EXPECT_EQ(prop->fadeDelay, 1.5f);
    EXPECT_EQ(prop->visibleStamp, 0xFFFFFFFFu);
    ASSERT_EQ(prop->outlineCount, 2u);
    // The vertex store belongs to the props as a whole, so a prop's points are reached from its
    // own outlineFirst.
    EXPECT_EQ(props->m_vertexArray[prop->outlineFirst + 1].x, 110.0f);
    EXPECT_EQ(props->m_vertexArray[prop->outlineFirst + 1].y, -190.0f);
    PropsDestroy(props);
}

TEST(PropsRecord, RecordsThatEndEarlyOrCannotBePlacedAreRefused) {
    const std::string whole = PropWriteRecord(Sample());
    // Lengths 0 to 63 cut the record within its first 48 bytes as well as within the outline.
    for (size_t size = 0; size < whole.size(); ++size) {
        PropRecord record{};
        // Differs from the sample's 0x41, so a reader that stored the flags before finding the
        // record too short would be caught.
        record.flags = 0x77;
        EXPECT_EQ(PropsReadRecord(whole.data(), (uint32_t)size, &record, nullptr), 0) << size << " bytes";
        EXPECT_EQ(record.flags, 0x77u) << "nothing written";
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        // Plain function pointers take only lambdas without captures, so the two local values are
        // passed in as arguments.
        void (*change)(PropRecordDesc*, float nan, float inf);
        // Handed to the record writer as the count: 3 claims 24 bytes of outline where the
        // sample's two points fill 16.
        int outlineCount;
    } cases[] = {
        {"outline count past the bytes", [](PropRecordDesc*, float, float) {}, 3},
        {"scale 0", [](PropRecordDesc* d, float, float) { d->scale = 0; }, -1},
        {"negative scale", [](PropRecordDesc* d, float, float) { d->scale = -1; }, -1},
        {"scale 10,000", [](PropRecordDesc* d, float, float) { d->scale = 10000; }, -1},
        {"scale NaN", [](PropRecordDesc* d, float n, float) { d->scale = n; }, -1},
        {"position NaN", [](PropRecordDesc* d, float n, float) { d->position[1] = n; }, -1},
        {"position infinite", [](PropRecordDesc* d, float, float i) { d->position[2] = i; }, -1},
        {"negative radius", [](PropRecordDesc* d, float, float) { d->radius = -5; }, -1},
        {"infinite radius", [](PropRecordDesc* d, float, float i) { d->radius = i; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a fresh sample each time, so a refusal can only come from this case's one
        // change.
        PropRecordDesc desc = Sample();
        c.change(&desc, nan, inf);
        const std::string bytes = PropWriteRecord(desc, c.outlineCount);
        PropRecord record;
        EXPECT_EQ(PropsReadRecord(bytes.data(), (uint32_t)bytes.size(), &record, nullptr), 0);
    }
    EXPECT_EQ(PropsReadRecord(nullptr, 48, nullptr, nullptr), 0) << "no bytes at all";
}

// The radius the prop is first placed with, seen as the cells it is tagged into (cells
// of 1,536 units; the prop stands 300 units left of a cell edge).
TEST(PropsRecord, APropIsPlacedWithTheRecordsRadiusElseTheFilesElse200) {
    struct Case {
        const char* what;
        float recordRadius, fileRadius, scale;
        unsigned columns;
    } cases[] = {
        {"the record's radius", 400, 0, 1, 2},
        {"no radius anywhere: 200", 0, 0, 1, 1},
        {"the file's radius times the scale", 0, 200, 2, 2},
        {"the file's radius at scale 1", 0, 200, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Props* props = PropsCreate(kRect);
        // Set before the prop is added, because placing it reads the radius; the same file name
        // leads both calls to the same data.
        PropsGetModelData(props, u"crate.mdl")->radius = c.fileRadius;
        IProps::Prop* prop = PropsTestAdd(props, u"crate.mdl", PropsTestAt(-300, 700, 0, c.recordRadius, c.scale));
        ASSERT_TRUE(prop);
        // The cell rectangle's end is exclusive, so the difference is the number of columns.
        // Around x = -300 a radius of 400 spans -700 to 100 and crosses the edge at 0, giving 2; a
        // radius of 200 spans -500 to -100 and stays in 1.
        EXPECT_EQ((unsigned)(prop->partition.rect[2] - prop->partition.rect[0]), c.columns);
        PropsDestroy(props);
    }
}

// Props of one file share its data; the name is compared without case.
TEST(PropsRecord, PropsOfOneFileShareItsData) {
    Props* props = PropsCreate(kRect);
    IProps::Prop* a = PropsTestAdd(props, u"Models\\Crate.mdl", PropRecordDesc{});
    IProps::Prop* b = PropsTestAdd(props, u"models\\CRATE.MDL", PropRecordDesc{});
    IProps::Prop* c = PropsTestAdd(props, u"models\\barrel.mdl", PropRecordDesc{});
    EXPECT_EQ(a->modelData, b->modelData);
    EXPECT_NE(a->modelData, c->modelData);
    EXPECT_EQ(PropsFindById(props, 1), -1) << "no id table";
    // Pairs of id and prop index: 7 names c, 9 names a, and 40 lies past the three props.
    const uint16_t ids[3][2] = {{7, 2}, {9, 0}, {11, 40}};
    PropsSetIdTable(props, 3, ids);
    EXPECT_EQ(PropsFindById(props, 7), 2);
    EXPECT_EQ(PropsFindById(props, 9), 0);
    EXPECT_EQ(PropsFindById(props, 11), -1) << "a pair naming no prop is skipped";
    // Setting the table also flags the props it names as scripted; b is in no pair and stays
    // unflagged.
    EXPECT_EQ(a->flags & PROP_FLAG_SCRIPTED, PROP_FLAG_SCRIPTED);
    EXPECT_EQ(b->flags & PROP_FLAG_SCRIPTED, 0u);
    TArray<PropPlacement> placements;
    PropsGetPlacements(props, &placements);
    ASSERT_EQ(placements.Count(), 3u);
    // Placements follow prop order, so entry 2 is c with its id 7, and b, which has no id, reports
    // all ones.
    EXPECT_EQ(placements[2].id, 7u);
    EXPECT_EQ(placements[1].id, 0xFFFFFFFFu);
    PropsDestroy(props);
}

} // namespace PropsRecordTestLocal
