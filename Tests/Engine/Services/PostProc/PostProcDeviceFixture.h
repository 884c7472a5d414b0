// PostProcDeviceFixture: post-processing on the recording device: a default device
// with chosen capability word, video memory and back-buffer size, whose command
// buffers are kept as decoded text with the post-processing constants that the back
// end would read at each draw.
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Services/PostProc/PostProcLocal.h"
#include "Tests/Engine/Services/PostProc/PostProcPassWriter.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <cstdlib>
#include <string>

namespace postproc {

inline DdiEntryProc s_recording;
inline std::string s_stream;
inline float s_lastConstants[POSTPROC_CONSTS][4];

// The constants of the post-processing that changed since the last draw, as text.
inline std::string ConstantsLine() {
    CIGrDevice* device = GrDeviceDeref(nullptr);
    if (!device)
        return "";
    std::string line;
    for (unsigned i = 0; i < POSTPROC_CONSTS; ++i) {
        const uint32_t id = s_postProcConstIds[i];
        if (id >= device->m_constants.Count())
            continue;
        const float* v = device->m_constants.Data()[id].value;
        if (!memcmp(v, s_lastConstants[i], sizeof(float) * 4))
            continue;
        memcpy(s_lastConstants[i], v, sizeof(float) * 4);
        char text[160];
        snprintf(text, sizeof text, " %s={%.6g %.6g %.6g %.6g}", g_postProcConstNames[i], v[0], v[1], v[2], v[3]);
        line += text;
    }
    return line.empty() ? "" : "  constants" + line + "\n";
}

// The stream with its object ids numbered by first appearance, kind by kind, and
// without the residency masks of those ids, so that it does not depend on which ids
// earlier tests of the process left taken.
inline std::string NormalizeIds(const std::string& text) {
    static const std::set<std::string> kinds = {"texture", "shader", "model", "geoset", "view", "key"};
    std::map<std::string, std::map<std::string, unsigned>> numbers;
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 10, "residency ") == 0)
            continue;
        const size_t indent = line.find_first_not_of(' ');
        out += line.substr(0, indent == std::string::npos ? line.size() : indent);
        std::istringstream words(line);
        bool first = true;
        for (std::string word; words >> word; first = false) {
            const size_t eq = word.find('=');
            const std::string kind = eq == std::string::npos ? "" : word.substr(0, eq);
            if (kinds.count(kind)) {
                const std::string value = word.substr(eq + 1);
                auto& seen = numbers[kind];
                word = kind + "=" +
                       (value == "0xffffffff"
                            ? "none"
                            : std::to_string(seen.emplace(value, (unsigned)seen.size() + 1).first->second));
            }
            out += (first ? "" : " ") + word;
        }
        out += "\n";
    }
    return out;
}

inline uint32_t TapEntry(uint32_t context, uint32_t bytes, const void* buffer) {
    if (buffer) {
        const std::string text = GrCmdDecode(buffer, bytes);
        s_stream += text;
        if (text.find("draw-batch") != std::string::npos)
            s_stream += ConstantsLine();
    }
    return s_recording(context, bytes, buffer);
}

// Render targets with the depth buffer, textures of any size, pixel shaders 1.1 and 2.0.
constexpr uint32_t kCapable = 0x80000 | 0x4000 | 0x8000 | 0x20000;

class PostProcDeviceTest : public testing::Test {
protected:
    void SetUp() override { GrIdResetTable(); }
    void TearDown() override {
        PostProcShutdown();
        if (s_recording)
            GrDdiSetEntry(DDI_INTERFACE_DX9, s_recording);
        s_recording = nullptr;
        GrTestReset();
    }
    // The default device over the recording entry, windowed, shader detail 3.
    HGrDevice Open(uint32_t caps, uint32_t videoMemory, uint32_t width, uint32_t height) {
        const GrTestMetric metrics[] = {{GR_METRIC_CAPS, caps},
                                        {GR_METRIC_VIDEO_MEMORY, videoMemory},
                                        {GR_METRIC_WIDTH, width},
                                        {GR_METRIC_HEIGHT, height},
                                        {GR_METRIC_SHADER_DETAIL, 3}};
        m_device = GrTestCreateDevice(GR_MODE_WINDOWED, metrics, sizeof metrics / sizeof metrics[0]);
        EXPECT_TRUE(m_device);
        s_recording = GrDdiSetEntry(DDI_INTERFACE_DX9, TapEntry);
        s_stream.clear();
        memset(s_lastConstants, 0, sizeof s_lastConstants);
        return m_device;
    }
    HGrDevice OpenCapable(uint32_t width = 103, uint32_t height = 77) {
        return Open(kCapable, 0x2000000, width, height);
    }
    void SetMetric(unsigned metric, uint32_t value) {
        GrDeviceSetMetricById(GrDeviceDeref(m_device)->m_id, GR_MODE_WINDOWED, metric, value, 0);
    }
    static ImgDims DimsOf(HGrTexture texture) {
        CIGrTexture2dData* data = texture ? GrTextureDataOf(texture) : nullptr;
        return data ? data->m_dims : ImgDims{0, 0};
    }
    // The text against its golden file beside the tests.
    static void ExpectGolden(const std::string& name, const std::string& actual) {
        ExpectSourceFile("Tests/Engine/Services/PostProc/Golden/" + name + ".txt", NormalizeIds(actual));
    }

    HGrDevice m_device = nullptr;
};

} // namespace postproc
