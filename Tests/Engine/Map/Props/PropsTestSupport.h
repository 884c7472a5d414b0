// PropsTestSupport: props made for the props suites from Bloated records written by the
// record writer, read back through the props' own record reader.
#pragma once

#include "Engine/Map/Props/PropsLocal.h"
#include "Tests/Fixtures/PropRecordWriter.h"

#include <gtest/gtest.h>

#include <string>

// The prop of the next index, from the record's bytes; null (after a failed expectation)
// when the bytes do not read.
inline IProps::Prop* PropsTestAdd(Props* props, const char16_t* modelName, const PropRecordDesc& desc) {
    const std::string bytes = PropWriteRecord(desc);
    PropRecord record;
    uint32_t used = 0;
    EXPECT_EQ(PropsReadRecord(bytes.data(), (uint32_t)bytes.size(), &record, &used), 1);
    if (used != bytes.size())
        return nullptr;
    IProps::Prop* prop = PropsCreateProp(props, PropsGetCount(props), modelName, record);
    PropsAddProp(props, prop);
    return prop;
}

inline PropRecordDesc PropsTestAt(float x, float y, uint8_t flags = 0, float radius = 0, float scale = 1) {
    PropRecordDesc desc;
    desc.position[0] = x;
    desc.position[1] = y;
    desc.flags = flags;
    desc.radius = radius;
    desc.scale = scale;
    return desc;
}

// How many times the prop stands in the list.
inline unsigned PropsTestOccurrences(const TArray<IProps::Prop*>& list, const IProps::Prop* prop) {
    unsigned n = 0;
    for (const IProps::Prop* p : list)
        n += p == prop;
    return n;
}

// ---- the Props chunk's Stripped form, written for tests ---------------------------------------------
#include "Engine/Map/Props/Props.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Tests/Fixtures/PropRecordWriter.h"

#include <cstring>
#include <vector>

// A dependency name block: each name with its NUL, then an empty name.
inline std::u16string PropNameBlock(const std::vector<std::u16string>& names) {
    std::u16string block;
    for (const std::u16string& name : names)
        block += name + u'\0';
    return block + u'\0';
}

// A model collision vertex as the collision records chunk stores it: {u8 layer, u8 flags,
// u8 portal, u8 portal target, f32 x, y, z}, carried in the writer's 16-byte record.
inline MdlCollisionRecord PropCollisionVertex(uint8_t layer, uint8_t flags, uint8_t portal, uint8_t target, float x,
                                              float y, float z = 0) {
    MdlCollisionRecord r{};
    const uint32_t head = (uint32_t)layer | (uint32_t)flags << 8 | (uint32_t)portal << 16 | (uint32_t)target << 24;
    memcpy(&r.xyz[0], &head, 4);
    r.xyz[1] = x;
    r.xyz[2] = y;
    memcpy(&r.flags, &z, 4);
    return r;
}
