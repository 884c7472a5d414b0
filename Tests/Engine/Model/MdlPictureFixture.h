// MdlPictureFixture: the Direct3D 9 stand-in's frame fixture run from inside a model
// suite's own fixture, for the end-to-end suites that compare pictures: started in the
// profile given ("minimal" by default), its device, frames and golden comparison open
// to the suite.
#pragma once

#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <functional>
#include <vector>

namespace {

struct MdlDx9Frames : dx9frame::Dx9FrameFixture {
    void TestBody() override {}
    void Start(const char* profile = nullptr) {
        m_profile = profile;
        SetUp();
    }
    void Stop() { TearDown(); }
    // Closes the suite's recording devices and starts in their place; answers the
    // stand-in's device (null after a failed expectation).
    HGrDevice StartInPlaceOf(std::vector<HGrDevice>* recording, const char* profile = nullptr) {
        for (HGrDevice device : *recording)
            HandleClose(device);
        recording->clear();
        Start(profile);
        return OpenDevice();
    }
    using Dx9FrameFixture::DrawFrame;
    using Dx9FrameFixture::ExpectPicture;
    using Dx9FrameFixture::m_device;
    using Dx9FrameFixture::OpenDevice;
};

// A 16 x 16 ARGB texture file, each texel's colour from its place.
inline ImgFileBytes MdlPictureTexture(const std::function<uint32_t(unsigned x, unsigned y)>& colour) {
    ImgFileBytes pixels;
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x < 16; ++x) {
            const uint32_t c = colour(x, y);
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), pixels);
}

} // namespace
