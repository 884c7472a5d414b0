// Composite painting end to end: a writer-made data file and its part textures in the
// archive; a model with three composite textures gets a face and a tinted body in its
// skin layer, a dyed chest piece (through its dye mask) and undyed leggings in its
// armour layer, and a guild emblem, for professions 0 and 5, both sexes, at full and
// half resolution. The textures are read back, decoded from DXT, and laid one above
// the other (skin, armour, emblem) into a picture that equals
// Golden/Paint-p<profession>-<sex>-<resolution>.png (QV_UPDATE_GOLDEN=1 writes them
// anew; look at them before committing). At full size only profession 0 male and
// profession 5 female are kept (between them every difference of profession and sex
// the parts show); the other two are painted all the same and compared at half size.
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Composite/CpsTestFixture.h"

#include "Game/Const/Programmer/ConstGuild.h"

namespace CpsPaintEndToEndTestLocal {

namespace {

constexpr uint32_t kFace = 0x7000, kBody = 0x7010, kBodyMask = 0x7020, kChest = 0x7030, kChestMask = 0x7040,
                   kLegsMale = 0x7050, kLegsFemale = 0x7060;
enum : uint32_t { FACE = 1, BODY, CHEST, LEGS };

uint32_t Argb(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return a << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
}

CpsWriterFile PaintFile() {
    CpsWriterFile f;
    f.tables = {CpsWriterTable{}};
    f.records.push_back(CpsWriterRecord{});
    // Skin layers are texture 2 (slots 3 and 8), tint masks texture 3 (4 and 9); armour
    // layers texture 0 (1 and 6), dye masks texture 1 (2 and 7).
    f.records.push_back(CpsWriterPart(10, 0, {{0, 0x100}, {3, kFace}, {5, 0x101}, {8, kFace}}));
    f.records.push_back(CpsWriterPart(3, 0, {{0, 0x200}, {3, kBody}, {4, kBodyMask}, {5, 0x201}, {8, kBody}, {9, kBodyMask}}));
    f.records.push_back(CpsWriterPart(16, 0, {{0, 0x300}, {1, kChest}, {2, kChestMask}, {5, 0x301}, {6, kChest}, {7, kChestMask}}));
    f.records.push_back(CpsWriterPart(17, 0, {{0, 0x400}, {1, kLegsMale}, {5, 0x401}, {6, kLegsFemale}}));
    return f;
}

CArchiveBuilder PaintTextures() {
    CArchiveBuilder b;
    // A face: a warm gradient with two dark eyes.
    CpsWriterAddPartTexture(&b, kFace, 256, 128, [](unsigned x, unsigned y) {
        const bool eye = (y / 16 == 3) && (x / 32 == 2 || x / 32 == 5);
        return eye ? Argb(30, 20, 20) : Argb(200 + x / 8, 150 + y / 4, 120);
    });
    // A body in stripes; its tint mask covers the upper half.
    CpsWriterAddPartTexture(&b, kBody, 256, 256,
                            [](unsigned x, unsigned y) { return (y / 32) % 2 ? Argb(190, 140, 110) : Argb(170, 120, 90); });
    CpsWriterAddPartTexture(&b, kBodyMask, 256, 256,
                            [](unsigned, unsigned y) { return y < 128 ? Argb(255, 255, 255) : Argb(0, 0, 0, 0); });
    // A chest piece of grey checks; its dye mask covers the left half.
    CpsWriterAddPartTexture(&b, kChest, 256, 128, [](unsigned x, unsigned y) {
        return ((x / 32) + (y / 32)) % 2 ? Argb(160, 160, 170) : Argb(90, 90, 100);
    });
    CpsWriterAddPartTexture(&b, kChestMask, 256, 128,
                            [](unsigned x, unsigned) { return x < 128 ? Argb(255, 255, 255) : Argb(0, 0, 0, 0); });
    // Leggings: blue with a vertical seam; the female ones reach one rectangle further
    // (the male union is 256 x 192, kept in a texture of a power-of-two height).
    CpsWriterAddPartTexture(&b, kLegsMale, 256, 256,
                            [](unsigned x, unsigned y) { return x / 8 == 16 ? Argb(240, 220, 60) : Argb(40, 60, 150 + y / 4); });
    CpsWriterAddPartTexture(&b, kLegsFemale, 256, 256,
                            [](unsigned x, unsigned y) { return x / 8 == 16 ? Argb(240, 220, 60) : Argb(40, 60, 150 + y / 4); });
    // The emblem's shape (base and pattern), design and emblem files.
    auto dxt = [&b](uint32_t id, uint32_t w, uint32_t h, std::function<uint32_t(unsigned, unsigned)> c) {
        CpsWriterAddPartTexture(&b, id, w, h, c, true);
    };
    const ConstCapeShape* shape = ConstCapeGetShape(3);
    dxt(shape->fileId[0], 256, 128, [](unsigned x, unsigned y) {
        const bool inside = x >= 16 && x < 240 && y < 112 + (x < 128 ? x : 255 - x) / 16;
        return inside ? Argb(220, 220, 220) : Argb(0, 0, 0, 0);
    });
    dxt(shape->fileId[1], 256, 128, [](unsigned x, unsigned) { return Argb(255, 255, 255, x % 64 < 16 ? 255 : 0); });
    dxt(ConstCapeGetTrim(5), 256, 128, [](unsigned, unsigned y) { return Argb(255, 255, 255, y > 80 ? 255 : 0); });
    dxt(ConstEmblemGetFileId(40), 64, 64, [](unsigned x, unsigned y) {
        const int dx = (int)x - 32, dy = (int)y - 32;
        return Argb(255, 255, 255, dx * dx + dy * dy < 24 * 24 ? 255 : 0);
    });
    return b;
}

class CpsPaintTest : public CpsTest {};

TEST_F(CpsPaintTest, SkinArmourAndEmblemArePaintedForEachProfessionSexAndResolution) {
    LoadData(PaintFile().Bytes(), PaintTextures());
    const CpsTabard tabard = {0x23, 0x7A, 0xC4, 3, 5, 40, 7};
    for (unsigned profession : {0u, 5u}) {
        for (unsigned sex : {0u, 1u}) {
            for (unsigned resolution : {0u, 1u}) {
                HGrTexture blits[MODEL_NUM_TEX_BLITIDS];
                HModel model = BlitModel(resolution, blits);
                CpsComponent parts[4];
                const uint32_t ids[4] = {FACE, BODY, CHEST, LEGS};
                const unsigned components[4] = {0, 3, 4, 2}; // of types 10, 3, 16 and 17
                for (unsigned i = 0; i < 4; ++i) {
                    ComponentInit(&parts[i]);
                    bool pending = true;
                    ComponentSetup(&parts[i], ids[i], sex, resolution, &pending);
                    EXPECT_FALSE(pending) << "every file is in the archive";
                }
                ComponentSetColorB(&parts[0], 140, 64, 10, 64, 128); // skin colour
                ComponentSetColorB(&parts[1], 140, 64, 10, 64, 128);
                ComponentSetDye(&parts[2], 0, 1, 2.5f, 1.5f, 1); // a dyed chest
                ComponentSetDye(&parts[3], 0, 1, 2.5f, 1.5f, 1); // no dye mask: stays undyed
                for (unsigned i = 0; i < 4; ++i)
                    ComponentApply(&parts[i], model, profession, sex, components[i], resolution);
                CpsTexPaintEmblem(blits[CPS_BLIT_EMBLEM], resolution, 0, &tabard);
                Settle();

                // Skin over armour over emblem, on a black ground.
                const uint32_t d = resolution + 1, width = 512 / d, height = (256 + 512 + 128) / d;
                std::vector<uint32_t> sheet((size_t)width * height, 0xFF000000);
                uint32_t top = 0;
                for (unsigned slot = 0; slot < 3; ++slot) {
                    const CIGrTexture2dData* data = GrTextureDataOf(blits[slot]);
                    const std::vector<uint32_t> texels = Texels(blits[slot]);
                    for (uint32_t y = 0; y < data->m_dims.y; ++y)
                        for (uint32_t x = 0; x < data->m_dims.x; ++x)
                            sheet[(size_t)(top + y) * width + x] = texels[(size_t)y * data->m_dims.x + x];
                    top += data->m_dims.y;
                }
                const std::string name = "Paint-p" + std::to_string(profession) + (sex ? "-female" : "-male") +
                                         (resolution ? "-half" : "-full");
                const bool kept = resolution == 1 || (profession == 0) == (sex == 0);
                if (kept) {
                    EXPECT_EQ(D3dCompareGolden("Tests/Game/Composite/Golden/" + name + ".png", D3dOpaqueBytes(sheet),
                                               width, height, false),
                              "")
                        << name;
                }
                for (CpsComponent& part : parts)
                    ComponentClear(&part);
                Close(model);
                for (unsigned slot = 0; slot < 3; ++slot) {
                    m_textures.erase(std::find(m_textures.begin(), m_textures.end(), blits[slot]));
                    HandleClose(blits[slot]);
                }
            }
        }
    }
}

} // namespace

} // namespace CpsPaintEndToEndTestLocal
