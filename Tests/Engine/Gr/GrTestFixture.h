// GrTestFixture: what the graphics core's suites share: the recording entry as
// interface 1, a fresh device table and hooks, devices closed after each test, and
// helpers that read a device's queues and the recorded buffers as decoded text.
#pragma once

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

// A plain id object of any kind, for the id bookkeeping.
class GrTestIdObject : public CIGrIdObject {};

// A texture data object standing in for the texture modules' own: it counts its
// owners like theirs, answers PrepareModify as told and clones itself.
class GrFakeTextureData : public CIGrTextureData {
public:
    explicit GrFakeTextureData(uint32_t flags, uint32_t format = 0) : m_flags(flags), m_format(format) {
        GrIdAssign(this, DDI_KIND_TEXTURE);
    }
    void AddOwner(CIGrTexture*, int readOnly) override {
        HandleObjectAddRef(this);
        ++m_owners;
        m_readOnlyOwners += readOnly ? 1 : 0;
    }
    void RemoveOwner(CIGrTexture*) override {
        --m_owners;
        HandleObjectRelease(this);
    }
    CIGrTextureData* Clone(uint32_t flags) override {
        GrFakeTextureData* clone = new GrFakeTextureData(flags, m_format);
        clone->m_clonedFrom = this;
        return clone;
    }
    void Complete() override { ++m_completed; }
    uint32_t GetFlags() override { return m_flags; }
    uint32_t GetFormat() override { return m_format; }
    uint32_t GetType() override { return m_type; }
    int IsReady() override { return m_ready; }
    int PrepareModify() override { return m_prepareAnswer; }

    uint32_t m_flags, m_format;
    uint32_t m_type = DDI_TEXTURE_2D;
    int m_owners = 0, m_readOnlyOwners = 0, m_completed = 0, m_prepareAnswer = 0, m_ready = 1;
    GrFakeTextureData* m_clonedFrom = nullptr;
};

// A texture handle over a new fake data object (which its handle objects keep alive).
inline HGrTexture GrNewFakeTexture(uint32_t flags, GrFakeTextureData** data = nullptr) {
    GrFakeTextureData* fake = new GrFakeTextureData(flags);
    if (data)
        *data = fake;
    CIGrTexture* object = GrTextureObjectCreate(fake, 1);
    return (HGrTexture)GrHandleCreate(object, "HGrTexture", GR_KEY_TEXTURE);
}

// An image block of a packed format whose every level shows one ARGB colour.
inline void** GrSolidImage(unsigned format, ImgDims dims, unsigned levels, uint32_t argb) {
    void** bits = GrImageAlloc(format, dims, levels, nullptr);
    const unsigned bytes = ImgFmtGetBitsPerPixel(format) / 8;
    for (unsigned level = 0; level < levels; ++level) {
        const size_t texels = (size_t)(dims.x >> level ? dims.x >> level : 1) * (dims.y >> level ? dims.y >> level : 1);
        const uint32_t value = ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, argb);
        for (size_t i = 0; i < texels; ++i)
            memcpy((uint8_t*)bits[level] + i * bytes, &value, bytes);
    }
    return bits;
}

class GrTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrHooksReset();
        GrIdResetTable();
        GrRecordingInstall();
        GrDeviceResetDefaultInterface();
        s_log.clear();
        LogAddSink(LogSink);
    }
    void TearDown() override {
        for (HGrDevice device : m_devices)
            HandleClose(device);
        m_devices.clear();
        LogRemoveSink(LogSink);
        GrRecordingUninstall();
        GrDeviceResetDefaultInterface();
        GrHooksReset();
        GrIdResetTable();
    }

    // A device on the recording entry, closed by TearDown.
    HGrDevice NewDevice(HGrDevice templateDevice = nullptr) {
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, templateDevice);
        EXPECT_TRUE(device);
        if (device)
            m_devices.push_back(device);
        return device;
    }
    static CIGrDevice* Ptr(HGrDevice device) { return GrDeviceDeref(device); }

    // The records waiting in one queue of a device, decoded.
    static std::string Queue(HGrDevice device, unsigned queue) {
        CIGrDevice* ptr = Ptr(device);
        return GrCmdDecode(ptr->m_queues[queue].Data(), ptr->m_queues[queue].Count());
    }
    // Every buffer the entry received since the last call, decoded and joined.
    static std::string Sent() {
        std::string text;
        for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
            text += GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
        GrRecordingClearBuffers();
        return text;
    }

    static inline std::vector<std::string> s_log;
    static void LogSink(int, const char16_t* text) {
        std::string narrow;
        for (const char16_t* p = text; *p; ++p)
            narrow += (char)*p;
        s_log.push_back(narrow);
    }
    static bool Logged(const std::string& text) {
        for (const std::string& line : s_log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<HGrDevice> m_devices;
};

// A device and the transform stacks in their initial state, the view cache emptied
// after each test.
class GrViewTestBase : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransformStartup();
        NewDevice();
    }
    void TearDown() override {
        GrViewShutdown();
        GrTransformStartup();
        GrTest::TearDown();
    }
};
