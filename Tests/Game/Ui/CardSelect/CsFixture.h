// CsFixture: a card-select carousel in the game's interactive context: a page frame of
// a test class that keeps the carousel's notifications, the control under it, card
// and glow textures written by the image writers into the test's data archive, the
// three interface sounds in the archive, and the sound system on the mute device with
// its play observer.
#pragma once

#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Sound/Sound.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiCardSelectLocal.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/RiffWavWriter.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCsCardTextures = 0x6D01; // card i's texture is file kCsCardTextures + i
constexpr int32_t kCsChildCode = 1;
// The chapters' carousel.
constexpr UiCardSelectParams kCsChapters = {0.5f, 0.5f, 0, 0.5f, 1.0f, 5};

// A notification the carousel gave its page.
struct CsNotice {
    uint32_t id;
    uintptr_t data;
    uintptr_t param;
    bool operator==(const CsNotice& o) const { return id == o.id && data == o.data && param == o.param; }
};
inline std::ostream& operator<<(std::ostream& out, const CsNotice& n) {
    return out << "{" << n.id << ", " << n.data << ", " << n.param << "}";
}

// A 16 x 16 ARGB texture file: a card of one colour with a lighter diagonal band.
inline std::string CsCardTexture(uint32_t rgb) {
    ImgFileBytes texels;
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            const bool band = (x + y) / 4 % 2 == 0;
            uint32_t c = rgb;
            if (band)
                c = (((rgb >> 16 & 0xFF) + 0xFF) / 2) << 16 | (((rgb >> 8 & 0xFF) + 0xFF) / 2) << 8 |
                    ((rgb & 0xFF) + 0xFF) / 2;
            const uint32_t argb = 0xFF000000 | c;
            for (unsigned k = 0; k < 4; ++k)
                texels.push_back((uint8_t)(argb >> (8 * k)));
        }
    const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), texels);
    return std::string(dds.begin(), dds.end());
}

// The glow: gold, bright at v 0.5 and fading out towards v 0 and 1, brighter in u's
// first half so the scroll shows.
inline std::string CsGlowTexture() {
    ImgFileBytes texels;
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            const float v = (y + 0.5f) / 16;
            const float k = (1 - fabsf(v - 0.5f) * 2) * (x < 8 ? 1.0f : 0.6f);
            const uint32_t r = (uint32_t)(255 * k), g = (uint32_t)(200 * k), b = (uint32_t)(80 * k);
            const uint32_t argb = 0xFF000000 | r << 16 | g << 8 | b;
            for (unsigned j = 0; j < 4; ++j)
                texels.push_back((uint8_t)(argb >> (8 * j)));
        }
    const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), texels);
    return std::string(dds.begin(), dds.end());
}

inline std::string CsWave() {
    const RiffWavWriter::Bytes wav =
        RiffWavWriter::wave({RiffWavWriter::chunk("fmt ", RiffWavWriter::fmt(1, 1, 22050, 16)),
                             RiffWavWriter::chunk("data", RiffWavWriter::Bytes(4410, 0))});
    return std::string(wav.begin(), wav.end());
}

inline std::u16string CsPath(uint32_t fileId) {
    char16_t path[4];
    FileIdToPath(path, fileId);
    return path;
}

// Reports are counted, not fatal, while a test expects them.
struct CsAsserts {
    static inline std::vector<std::string> s_texts;
    static bool Hook(const char* expression, const char*, unsigned) {
        s_texts.push_back(expression);
        return true;
    }
};

class CsTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        s_notices.clear();
        UiLanguageResetForTests(0, 0);
        SndUseQuietDeviceForTests(true);
        SndInit(1);
        SndObserverStart();
        for (uint32_t id : {UI_CARD_SELECT_SOUND_APPEAR, UI_CARD_SELECT_SOUND_HIGHLIGHT, UI_CARD_SELECT_SOUND_SELECT})
            m_archive->Write(id, CsWave());
        m_archive->Write(UI_CARD_SELECT_GLOW_FILE, CsGlowTexture());
        Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == FRAME_MSG_RENDERED && s_clear) // a fresh back buffer for the next frame
                GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF202830);
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
                const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
                if (notify->childCode == kCsChildCode && notify->notifyId >= FRAME_NOTIFY_EX)
                    s_notices.push_back(
                        {notify->notifyId, (uintptr_t)notify->notifyData, (uintptr_t)notify->notifyParam});
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_page = Place<3>("page", 0, 0, 50, 150, 640, 480);
        CsAsserts::s_texts.clear();
    }
    void TearDown() override {
        if (m_page && FrameIsValid(m_page))
            FrameDestroy(m_page);
        for (HGrMaterial material : m_materials)
            HandleClose(material);
        m_materials.clear();
        ErrSetAssertHook(nullptr);
        SndObserverStop();
        SndShutdown();
        SndUseQuietDeviceForTests(false);
        UiLanguageResetForTests(0, 0);
        CtlEndToEndTest::TearDown();
    }

    // The carousel under the page, filling it (aspect 4:3).
    uint32_t CreateCarousel(const UiCardSelectParams& params = kCsChapters) {
        UiCardSelectParams copy = params;
        m_control = FrameCreate(m_page, 0, kCsChildCode, UiCardSelectProc, &copy, nullptr);
        FrTestState::s_names[m_control] = "carousel";
        FrameMove(m_control, FrameVec2{0, 0}, FrameVec2{640, 480});
        FrameLayoutPass();
        return m_control;
    }
    CUiCardSelect* Ctl() const { return UiCardSelectFind(m_control); }

    // A face material from card i's texture file, read at once.
    HGrMaterial CardMaterial(unsigned i, uint32_t rgb) {
        m_archive->Write(kCsCardTextures + i, CsCardTexture(rgb));
        const std::u16string path = CsPath(kCsCardTextures + i);
        HGrTexture texture = GrTextureCreateFromFile(path.c_str(), 0x30);
        Finish(path);
        const uint32_t op = GR_TEXOP_LOAD;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT);
        HandleClose(texture);
        m_materials.push_back(material);
        return material;
    }
    static void Finish(const std::u16string& path) {
        CIGrTextureFile* file = GrTextureFindFile(path.c_str(), 0); // read without mip levels
        ASSERT_TRUE(file);
        GrTextureFileCompleteRead(file);
    }
    // n cards of distinct colours; enabled[i] false disables card i.
    void AddCards(unsigned n, const std::vector<bool>& enabled = {}) {
        static const uint32_t kColours[] = {0xC03030, 0x30A040, 0x3050C0, 0xC0A030, 0x9040B0, 0x30A0A0,
                                            0xD06020, 0x607080, 0xA0A0A0, 0x804020, 0x2080F0, 0xF04090};
        for (unsigned i = 0; i < n; ++i) {
            const bool on = i < enabled.size() ? enabled[i] : true;
            UiCardSelectAddCard(m_control, on, CardMaterial(i, kColours[i % 12]), 0, 0, 1, 1);
        }
        Finish(CsPath(UI_CARD_SELECT_GLOW_FILE));
    }
    // Updates of dt seconds each, as the rendered message gives them.
    void Run(unsigned updates, float dt = 1.0f / 60) {
        for (unsigned k = 0; k < updates; ++k)
            Ctl()->Update(dt);
    }
    // Window pixels of card i's centre as the carousel shows it now.
    void CardPixel(unsigned i, int* x, int* y) {
        CUiCardSelect* c = Ctl();
        const float t = c->CardPosition(i);
        ASSERT_TRUE(t >= 0 && t <= 1) << "card " << i << " stands off the path";
        MathVec3 p, tangent;
        UiCardSelectSamplePath(c->m_path, c->CardPosition(i), &p, &tangent);
        const float aspect = c->m_frameSize.x / c->m_frameSize.y;
        const float half = tanf(c->m_fov / 2) * (p.z - UI_CARD_SELECT_EYE_Z);
        const float nx = p.x / half, ny = p.y / (half / aspect);
        const FrameRect r = FrameGetFrameRect(m_control);
        Pixel(r.left + (nx + 1) / 2 * (r.right - r.left), r.bottom + (ny + 1) / 2 * (r.top - r.bottom), x, y);
    }
    void MoveTo(int x, int y) {
        PlatWindowInjectMouseMove(m_window, x, y);
        Step();
    }
    void ClickCard(unsigned i, bool doubleClick = false) {
        int x = 0, y = 0;
        CardPixel(i, &x, &y);
        PlatWindowInjectMouseMove(m_window, x, y);
        PlatWindowInjectButton(m_window, 0, true, doubleClick, x, y);
        PlatWindowInjectButton(m_window, 0, false, false, x, y);
        Step();
    }
    // A direction key (28 down, 29 left, 30 right, 31 up) pressed and released.
    void Direction(uint32_t key) {
        static const uint32_t kScan[4] = {0x50, 0x4B, 0x4D, 0x48}; // the arrows, extended
        PlatWindowInjectKey(m_window, kScan[key - 28], true, true, false);
        PlatWindowInjectKey(m_window, kScan[key - 28], true, false, false);
        Step();
    }
    // The play requests of one content file the observer saw.
    static unsigned Plays(uint32_t fileId) {
        const std::u16string path = CsPath(fileId);
        unsigned count = 0;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* call = SndObserverGet(i);
            count += call->kind == SND_OBSERVED_PLAY && path == call->name;
        }
        return count;
    }
    std::vector<CsNotice> Take() {
        std::vector<CsNotice> taken;
        taken.swap(s_notices);
        return taken;
    }

    static inline std::vector<CsNotice> s_notices;
    static inline bool s_clear = false;
    uint32_t m_page = 0, m_control = 0;
    std::vector<HGrMaterial> m_materials;
};

} // namespace
