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
