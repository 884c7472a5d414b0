// The Props chunk's bloat and import: the Stripped record expanded (angles to vectors,
// scale codes, outline offsets to world units), the fields of both forms in their order
// with the optional texture table kept only when present, the collision fields checked
// but not kept by an ordinary import, and every malformed body refused with the caller's
// buffer untouched and nothing left behind (the sanitizer build's leak check sees that).
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Engine/Map/Props/PropsTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PropsChunkTestLocal {

// Writes Stripped bodies in memory, expands them through PropsBloatData and imports the result
// through PropsCreateFromData. Bloat and Import wrap those two calls, and Split takes a Bloated
// body apart so that a test can compare its fields or put it together again with some of them
// changed. The tests share kNames, so a name index is good from 0 to 2 and 3 is the first one out
// of range. A Props that comes back has to go to PropsDestroy.
const float kRect[4] = {-6144, -6144, 6144, 6144};
const std::u16string kNames = PropNameBlock({u"a.mdl", u"b.mdl", u"tex.dds"});

// The Bloated body's version byte and fields by tag, in the order they came.
struct Bloated {
    uint8_t version = 0;
    std::vector<unsigned> order;
    std::map<unsigned, std::string> fields;
};

// Reads a four-byte signature, a version byte, then fields of a one-byte tag, a four-byte size and
// that many bytes of content. An empty end field is thus 5 bytes: 0xFF and a zero size. A body
// under 5 bytes fails the test and gives an empty result.
Bloated Split(const std::string& body) {
    Bloated b;
    EXPECT_GE(body.size(), 5u);
    if (body.size() < 5)
        return b;
    b.version = (uint8_t)body[4];
    size_t at = 5;
    while (at + 5 <= body.size()) {
        const unsigned tag = (uint8_t)body[at];
        uint32_t size;
        memcpy(&size, body.data() + at + 1, 4);
        b.order.push_back(tag);
        // substr stops at the body's end, so a size running past it gives short content here and
        // moves the offset beyond the body, which the check after the loop reports.
        b.fields[tag] = body.substr(at + 5, size);
        at += 5 + size;
    }
    EXPECT_EQ(at, body.size());
    return b;
}

float F32At(const std::string& s, size_t at) {
    float f;
    memcpy(&f, s.data() + at, 4);
    return f;
}
uint32_t U32At(const std::string& s, size_t at) {
    uint32_t v;
    memcpy(&v, s.data() + at, 4);
    return v;
}

// Bloats from an exactly sized copy into a buffer that already holds a byte, so a failure
// shows it left the buffer alone.
int Bloat(const std::string& stripped, const std::u16string* names, std::string* out) {
    // The copy has no spare byte behind it, so a read past the end leaves the allocation, where a
    // sanitizer build can see it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[stripped.size()]);
    memcpy(exact.get(), stripped.data(), stripped.size());
    TArray<uint8_t> buffer;
    ArrayAdd(&buffer, (uint8_t)0xAB);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const int ok = PropsBloatData((uint32_t)stripped.size(), exact.get(), names ? names->c_str() : nullptr, &progress,
                                  &buffer);
    EXPECT_EQ(buffer[0], 0xAB);
    // Drops the marker byte, so out holds only what the call appended; a refusal that added
    // nothing gives an empty string.
    out->assign((const char*)buffer.Data() + 1, buffer.Count() - 1);
    return ok;
}

// Gives null on a refusal. The copy of the input is freed on return, so the Props must not point
// into it. With keep 0 the path data is dropped, with 1 it stays in the Props.
Props* Import(const std::string& bloated, const std::u16string* names, unsigned keep) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bloated.size()]);
    memcpy(exact.get(), bloated.data(), bloated.size());
    return PropsCreateFromData(kRect, (uint32_t)bloated.size(), exact.get(), names ? names->c_str() : nullptr, keep);
}

PropStrippedDesc At(float x, float y, uint16_t nameIndex = 0) {
    PropStrippedDesc p;
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = -10;
    p.nameIndex = nameIndex;
    return p;
}

TEST(PropsChunk, AStrippedRecordExpandsToWorldValues) {
    struct Case {
        const char* name;
        uint8_t angles[3];
        uint8_t scaleCode;
        float forward[3], up[3], scale;
    };
    const Case cases[] = {
        {"zero angles, code 0", {0, 0, 0}, 0, {0, 1, 0}, {0, 0, -1}, 0.0078125f},
        {"code 128", {0, 0, 0}, 128, {0, 1, 0}, {0, 0, -1}, 1.00390625f},
        {"code 255", {0, 0, 0}, 255, {0, 1, 0}, {0, 0, -1}, 65281.0f / 32768},
        // A quarter turn of a2 about the up axis: forward turns from +y to +x.
        {"a2 a quarter turn", {0, 0, 64}, 128, {1, 0, 0}, {0, 0, -1}, 1.00390625f},
        // A quarter turn of a0 tips the prop: up lies along -y.
        {"a0 a quarter turn", {64, 0, 0}, 128, {0, 0, -1}, {0, -1, 0}, 1.00390625f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropStrippedDesc p = At(100.5f, -200.25f);
        memcpy(p.angles, c.angles, 3);
        p.scaleCode = c.scaleCode;
        p.flags = 0x28;
        // Outline offsets are added to the prop's position: 100.5 - 5 = 95.5 and -200.25 + 7 =
        // -193.25. The second vertex takes both ends of the signed 16-bit range, which a wrong
        // sign or a sum kept in 16 bits would spoil.
        p.outline = {{-5, 7}, {32767, -32768}};
        std::string out;
        ASSERT_EQ(Bloat(PropWriteStripped({p}), &kNames, &out), 1);
        const std::string body = Split(out).fields[PROPS_TAG_PROPS];
        ASSERT_EQ(body.size(), 2u + PROP_RECORD_BYTES + 2 * PROP_OUTLINE_VERTEX_BYTES);
        PropRecord record;
        uint32_t used = 0;
        ASSERT_EQ(PropsReadRecord(body.data() + 2, (uint32_t)body.size() - 2, &record, &used), 1);
        EXPECT_EQ(record.position[0], 100.5f);
        EXPECT_EQ(record.position[1], -200.25f);
        // The vectors are worked out from angles and so get a tolerance; the position and scale
        // values fit a float exactly and must be equal.
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_NEAR(record.forward[i], c.forward[i], 1e-6f) << i;
            EXPECT_NEAR(record.up[i], c.up[i], 1e-6f) << i;
        }
        EXPECT_EQ(record.scale, c.scale);
        EXPECT_EQ(record.radius, 0.0f) << "models without collision data give no radius";
        EXPECT_EQ(record.flags, 0x28);
        ASSERT_EQ(record.outlineCount, 2);
        // The outline starts 48 bytes into the record, itself 2 bytes into the field. A vertex is
        // two four-byte floats, which puts the second one at 56 and 60.
        EXPECT_EQ(F32At(body, 2 + 48), 95.5f);
        EXPECT_EQ(F32At(body, 2 + 52), -193.25f);
        EXPECT_EQ(F32At(body, 2 + 56), 100.5f + 32767);
        EXPECT_EQ(F32At(body, 2 + 60), -200.25f - 32768);
    }
}

// The optional texture table, tag 6, has its place between the id table, tag 4, and the end field,
// 0xFF. The first case goes in as version 0x12 and must still come out as 0x11.
TEST(PropsChunk, FieldsFollowInOrderAndTheTextureTableOnlyWhenPresent) {
    const std::vector<std::pair<uint16_t, uint16_t>> textures = {{1, 2}};
    struct Case {
        const char* name;
        std::string stripped;
        std::vector<unsigned> order;
    };
    const Case cases[] = {
        {"version 0x12, no texture table", PropWriteStripped({At(0, 0), At(10, 10, 1)}, {{7, 1}}, nullptr, 0x12),
         {0, 1, 2, 3, 4, 0xFF}},
        {"with a texture table", PropWriteStripped({At(0, 0), At(10, 10, 1)}, {}, &textures),
         {0, 1, 2, 3, 4, 6, 0xFF}},
        {"no props", PropWriteStripped({}), {0, 1, 2, 3, 4, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_EQ(Bloat(c.stripped, &kNames, &out), 1);
        EXPECT_EQ(U32At(out, 0), PROPS_SIGNATURE);
        const Bloated b = Split(out);
        EXPECT_EQ(b.version, 0x11);
        EXPECT_EQ(b.order, c.order);
        EXPECT_EQ(b.fields.at(0xFF), "");
        // Tags 1 to 3 hold points, layers and portals. Each opens with a four-byte count, so four
        // zero bytes are an empty list.
        for (unsigned tag : {1u, 2u, 3u})
            EXPECT_EQ(b.fields.at(tag), std::string(4, '\0')) << "props without models give empty path data " << tag;
        Props* props = Import(out, &kNames, 0);
        ASSERT_TRUE(props);
        PropsDestroy(props);
    }
}

TEST(PropsChunk, AnImportMakesThePropsWithTheirTables) {
    PropStrippedDesc scripted = At(30, 40, 1), kept = At(-30, 40), plain = At(0, -50);
    kept.flags = PROP_FLAG_KEEP_FLAGS;
    plain.outline = {{1, 2}, {3, 4}, {5, 6}};
    const std::vector<std::pair<uint16_t, uint16_t>> textures = {{2, 2}};
    std::string out;
    // An id entry is an id and then a prop index, a texture entry a prop index and then a name
    // index: {500, 0} gives prop 0 the id 500, and {2, 2} gives prop 2 the name tex.dds.
    ASSERT_EQ(Bloat(PropWriteStripped({scripted, kept, plain}, {{500, 0}, {501, 1}}, &textures), &kNames, &out), 1);
    Props* props = Import(out, &kNames, 0);
    ASSERT_TRUE(props);
    ASSERT_EQ(PropsGetCount(props), 3u);
    // No flags were set on prop 0, so its scripted flag comes from having an id. Prop 1 has an id
    // as well, but PROP_FLAG_KEEP_FLAGS leaves its flags as they were written.
    EXPECT_EQ(props->propArray[0]->flags, (uint32_t)PROP_FLAG_SCRIPTED);
    EXPECT_EQ(props->propArray[1]->flags, (uint32_t)PROP_FLAG_KEEP_FLAGS);
    EXPECT_EQ(PropsFindById(props, 500), 0);
    EXPECT_EQ(PropsFindById(props, 501), 1);
    EXPECT_EQ(std::u16string(props->propArray[0]->modelData->name), u"b.mdl");
    EXPECT_EQ(std::u16string(props->propArray[2]->textureName), u"tex.dds");
    EXPECT_EQ(props->propArray[2]->outlineCount, 3u);
    // outlineFirst is an index into the array that holds the outlines of the props together. The
    // third vertex, offset (5, 6) from (0, -50), lands on (5, -44).
    EXPECT_EQ(props->m_vertexArray[props->propArray[2]->outlineFirst + 2].x, 5.0f);
    EXPECT_EQ(props->m_vertexArray[props->propArray[2]->outlineFirst + 2].y, -44.0f);
    PropsDestroy(props);
}

// A body whose path fields hold data: an ordinary import checks them and keeps nothing,
// a conversion's import keeps them.
TEST(PropsChunk, PathDataIsKeptOnlyWhenAsked) {
    std::string out;
    ASSERT_EQ(Bloat(PropWriteStripped({At(0, 0)}), &kNames, &out), 1);
    Bloated b = Split(out);
    std::string body = out.substr(0, 5);
    auto field = [&](unsigned tag, const std::string& content) {
        body.push_back((char)tag);
        PropWriteU32(&body, (uint32_t)content.size());
        body += content;
    };
    std::string points, layers, portals;
    // After the count a point takes 24 bytes: x, y, z, layer and flags of four bytes each, then a
    // portal id and a portal target of two bytes each.
    PropWriteU32(&points, 1);
    for (float f : {1.0f, 2.0f, 3.0f})
        PropWriteF32(&points, f);
    PropWriteU32(&points, 7);
    PropWriteU32(&points, 0x06);
    PropWriteU16(&points, 9);
    PropWriteU16(&points, 4);
    PropWriteU32(&layers, 2);
    PropWriteU16(&layers, 0);
    PropWriteU16(&layers, 0);
    PropWriteU32(&portals, 2);
    for (float f : {1.0f, 2.0f, 5.0f, 6.0f})
        PropWriteF32(&portals, f);
    field(0, b.fields[0]);
    field(1, points);
    field(2, layers);
    field(3, portals);
    field(4, b.fields[4]);
    field(0xFF, "");

    Props* ordinary = Import(body, &kNames, 0);
    ASSERT_TRUE(ordinary);
    EXPECT_EQ(ordinary->collisionPoints.Count(), 0u);
    EXPECT_EQ(ordinary->layerProps.Count(), 0u);
    EXPECT_EQ(ordinary->portalPoints.Count(), 0u);
    PropsDestroy(ordinary);

    Props* kept = Import(body, &kNames, 1);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->collisionPoints.Count(), 1u);
    const PropCollisionPoint& p = kept->collisionPoints[0];
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(p.layer, 7u);
    EXPECT_EQ(p.flags, 6u);
    EXPECT_EQ(p.portalId, 9);
    EXPECT_EQ(p.portalTarget, 4);
    EXPECT_EQ(kept->layerProps.Count(), 2u);
    ASSERT_EQ(kept->portalPoints.Count(), 2u);
    EXPECT_EQ(kept->portalPoints[1].x, 5.0f);
    PropsDestroy(kept);

    // A point count the field cannot hold fails the ordinary import too.
    const size_t countAt = body.find(points);
    std::string lying = body;
    // The count's low byte goes from 1 to 2, which asks for 48 bytes of points where the field has
    // 24. Keep is 0 below, so the count has to be checked even though the points would be dropped.
    lying[countAt] = 2;
    LogCapture log;
    EXPECT_EQ(Import(lying, &kNames, 0), nullptr);
}

TEST(PropsChunk, MalformedBodiesAreRefusedWithNothingLeft) {
    const std::vector<std::pair<uint16_t, uint16_t>> badVersion = {{0, 0}};
    const std::vector<std::pair<uint16_t, uint16_t>> textureProp = {{2, 0}};
    const std::vector<std::pair<uint16_t, uint16_t>> textureName = {{0, 3}};
    const std::string good = PropWriteStripped({At(0, 0), At(5, 5, 1)}, {{9, 1}});
    std::string good2Bloated;
    ASSERT_EQ(Bloat(good, &kNames, &good2Bloated), 1);
    PropStrippedDesc outlined = At(0, 0);
    outlined.outline = {{1, 1}, {2, 2}};
    const std::string withOutline = PropWriteStripped({outlined});
    PropStrippedDesc farName = At(0, 0, 3);

    struct Case {
        const char* name;
        std::string body;
        bool bloated; // an import of a Bloated body, else a bloat of a Stripped one
        bool names;
    };
    // The bad indexes are the first ones out of range: name 3 of 3, prop 1 of 1, prop 2 of 2. The
    // cuts in the Bloated body are measured from its 5-byte end field: losing 5 bytes removes just
    // that field, while losing 6 also takes the last byte of the id table, whose stated size then
    // runs past the body.
    const Case cases[] = {
        {"wrong signature", "\x01" + good.substr(1), false, true},
        {"version 0x13", good.substr(0, 4) + "\x13" + good.substr(5), false, true},
        {"a record past the body", withOutline.substr(0, withOutline.size() - 9), false, true},
        {"a name index beyond the names", PropWriteStripped({farName}), false, true},
        {"props and no names", good, false, false},
        {"an id naming a prop beyond the props", PropWriteStripped({At(0, 0)}, {{9, 1}}), false, true},
        {"a texture entry naming a prop beyond the props", PropWriteStripped({At(0, 0), At(1, 1)}, {}, &textureProp),
         false, true},
        {"a texture entry naming a name beyond the names",
         PropWriteStripped({At(0, 0)}, {}, &textureName), false, true},
        {"a texture table of version 1", PropWriteStripped({At(0, 0)}, {}, &badVersion, 0x11, 1), false, true},
        {"no end tag", PropWriteStripped({At(0, 0)}, {}, nullptr, 0x11, 0, false), false, true},
        {"no id table", good.substr(0, good.size() - 8) + "\xFF", false, true},
        {"a Bloated body cut short", good2Bloated.substr(0, good2Bloated.size() - 6), true, true},
        {"a Bloated body without names", good2Bloated, true, false},
        {"a Bloated body without its end", good2Bloated.substr(0, good2Bloated.size() - 5), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        if (c.bloated) {
            EXPECT_EQ(Import(c.body, c.names ? &kNames : nullptr, 1), nullptr);
        } else {
            std::string out;
            EXPECT_EQ(Bloat(c.body, c.names ? &kNames : nullptr, &out), 0);
            EXPECT_EQ(out, "") << "the buffer is left as it was";
        }
        EXPECT_FALSE(g_logged.empty()) << "the refusal is logged";
    }
}

// The same refusals through an import of a Bloated body made by hand from a good one:
// the id and texture tables' indexes are checked there as well.
TEST(PropsChunk, AnImportChecksItsTablesIndexes) {
    std::string out;
    const std::vector<std::pair<uint16_t, uint16_t>> textures = {{0, 2}};
    ASSERT_EQ(Bloat(PropWriteStripped({At(0, 0)}, {{4, 0}}, &textures), &kNames, &out), 1);
    const Bloated b = Split(out);
    // Writes the fields again in their old order with the id table and the texture table replaced.
    // The sizes are taken from the new contents, so the framing stays whole and a refusal has to
    // come from the indexes inside.
    auto rebuild = [&](const std::string& ids, const std::string& tex) {
        std::string body = out.substr(0, 5);
        for (unsigned tag : b.order) {
            const std::string& content = tag == 4 ? ids : tag == 6 ? tex : b.fields.at(tag);
            body.push_back((char)tag);
            PropWriteU32(&body, (uint32_t)content.size());
            body += content;
        }
        return body;
    };
    const std::string ids = b.fields.at(4), tex = b.fields.at(6);
    std::string badIds = ids, badProp = tex, badName = tex;
    // The prop index starts at byte 4 of the id table; in the texture table the prop index starts
    // at byte 3 and the name index at byte 5. The high bytes are already 0, so changing the low
    // byte sets the whole index.
    badIds[4] = 1;  // prop index 1 of 1 prop
    badProp[3] = 1; // prop index 1
    badName[5] = 3; // name index 3 of 3 names
    // The unchanged tables go through first. This shows that a rebuilt body can be imported, so
    // the refusals below come from the one changed byte.
    Props* fine = Import(rebuild(ids, tex), &kNames, 0);
    ASSERT_TRUE(fine);
    PropsDestroy(fine);
    for (const std::string& body : {rebuild(badIds, tex), rebuild(ids, badProp), rebuild(ids, badName)}) {
        LogCapture log;
        EXPECT_EQ(Import(body, &kNames, 0), nullptr);
    }
}

} // namespace PropsChunkTestLocal
