// ContentPackLooks: the characters' looks of the sample content set: the composite data
// file and the pieces it names, so that a character of every profession, either sex and
// every race stands as a simple figure: boots and trousers, a tunic with sleeves in the
// profession's colours, hands, a head with a face, and a hair style, all in the colours
// the client paints from the character's appearance (skin and hair tinted, clothes as
// drawn).
//
// The client tints the skin and the hair by the colours of its own tables, each a shift
// of the texture's brightness, contrast, hue, saturation and lightness. The face and
// hair textures of each profession and sex are drawn for one colour of those tables,
// the one that reaches a natural skin tone or a brown most nearly
// (ContentPackLookColour): painted in that colour, they show as drawn; the table's other
// colours shift them as the client shifts them.
//
// The pieces are boxes made by the fixtures' model writer; each shows its part of the
// composite textures the client paints: the face's texture in the skin layer (the hands
// and the neck show its plain corner, so they take the skin's tint too), the hair and
// the clothes in the armour layer, each where the client's layout puts that part. The
// textures are drawn here, rectangle by rectangle, as DXT5 files with their
// half-resolution companions; the same bytes on every build.
//
// The figure's coordinates are the client's (x to the right, y towards the camera, z
// downwards); it stands on the origin, about 70 units tall.
#include "Tools/ContentPack.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBltLocal.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstColorHair.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Const/Tool/ConstComposite.h"
#include "Game/Ui/Char/UiChar.h"
#include "Tests/Fixtures/CompositeDataWriter.h"
#include "Tools/ContentPackMesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr unsigned kRaces = 3;
constexpr unsigned kSexes = 2;

// The looks' files: two skeletons, the pieces of each sex, the clothes of each
// profession (four textures), and the face and hair of each profession and sex; every
// texture has its half-size companion under the next id.
enum : uint32_t {
    kSkeleton = 302000,   // + sex
    kPieces = 302010,     // + 10 * sex + piece
    kTexClothes = 302100, // + 10 * profession + 2 * part
    kTexFace = 302300,    // + 4 * profession + 2 * sex
    kTexHair = 302400,    // + 4 * profession + 2 * sex
};
enum Piece : uint32_t {
    PIECE_HEAD,
    PIECE_TRUNK,
    PIECE_ARM_LEFT,
    PIECE_ARM_RIGHT,
    PIECE_LEGS,
    PIECE_HAIR_SHORT,
    PIECE_HAIR_LONG,
    PIECE_HAIR_TIED,
    PIECE_COUNT,
};
constexpr uint32_t kHeadPoint = 0x9A20; // see CONTENT_PACK_HEAD_HEIGHT

// The composite data file's part types: skeletons for the dolls and for the pre-game
// model, the four body parts (trunk, legs, left and right arm), faces and hair styles by
// sex (female first).
enum : unsigned {
    TYPE_DOLL = 1,
    TYPE_MODEL = 2,
    TYPE_TRUNK = 3,
    TYPE_LEGS = 4,
    TYPE_ARM_LEFT = 5,
    TYPE_ARM_RIGHT = 6,
    TYPE_FACE_FEMALE = 10,
    TYPE_FACE_MALE = 11,
    TYPE_HAIR_FEMALE = 12,
    TYPE_HAIR_MALE = 13,
};

// The clothes of a profession: tunic, trim, trousers and boots.
struct Clothes {
    uint32_t tunic, trim, trousers, boots;
};
const Clothes s_clothes[CHAR_PROFESSIONS] = {
    {0xFF807868, 0xFFB0A080, 0xFF4A4038, 0xFF2A2018}, // no profession: undyed linen
    {0xFF8C2A24, 0xFFD0A040, 0xFF4A3A2C, 0xFF2C1E14}, // red and gold
    {0xFF3A6E3C, 0xFFC8B078, 0xFF5A4A32, 0xFF30241A}, // forest green and tan
    {0xFF2E4C8C, 0xFFC8CCD8, 0xFF38383C, 0xFF1E1E24}, // blue and silver
    {0xFF5E3478, 0xFFD8B048, 0xFF3A2C40, 0xFF201826}, // purple and gold
    {0xFFD8D0BC, 0xFF3A64A8, 0xFF8A8270, 0xFF4A3A2A}, // white robe with blue trim
    {0xFF34343C, 0xFF58A058, 0xFF26262C, 0xFF141418}, // black with green trim
    {0xFFB8662A, 0xFF3A2A1E, 0xFF5C4632, 0xFF2C2016}, // orange and brown
    {0xFFB89A34, 0xFF6A2A20, 0xFF4C4030, 0xFF261E16}, // ochre and rust
    {0xFF7A1E2E, 0xFF202020, 0xFF2A2A2A, 0xFF141414}, // crimson and black
    {0xFF6A9CC8, 0xFFF0F0F0, 0xFF3C4A5C, 0xFF1E2630}, // sky blue and white
};

uint32_t Mix(uint32_t argb, int percent) {
    uint32_t out = 0xFF000000u;
    for (unsigned shift : {0u, 8u, 16u}) {
        const int c = std::clamp((int)(argb >> shift & 0xFF) * percent / 100, 0, 255);
        out |= (uint32_t)c << shift;
    }
    return out;
}

// ---- the client's tints -----------------------------------------------------------------------

// The colours a texture is drawn to show after the tint: a warm skin and a mid brown.
constexpr uint32_t kSkin = 0xFFD8A07C;
constexpr uint32_t kHair = 0xFF6A4428;

// A tint as the client applies it: the colour matrix of its shifts (rows blue, green,
// red; three factors and a constant each).
struct Tint {
    float m[IMG_ADJ_MATRIX_FLOATS];
};

Tint TintOf(const ConstDye& dye) {
    ConstColorShift c;
    ConstColorUnpackDye(&dye, &c);
    Tint t;
    ImgAdjMatrixIdentity(t.m);
    if (c.shift0 != 0 || c.shift1 != 1)
        ImgAdjMatrixBrightnessContrastGrey(c.shift0, c.shift1, t.m);
    if (c.angle != 0 || c.shift3 != 1 || c.shift4 != 1)
        ImgAdjMatrixHue(c.angle, c.shift3, c.shift4, t.m);
    return t;
}

// The tint undone: the colour (blue, green, red) to paint so that the tint shows a
// colour is inverse x (colour - offset).
struct Untint {
    float inverse[3][3] = {};
    float offset[3] = {};
    bool invertible = false;

    explicit Untint(const Tint& t) {
        float a[3][6];
        for (unsigned r = 0; r < 3; ++r) {
            offset[r] = t.m[r * 4 + 3];
            for (unsigned c = 0; c < 3; ++c) {
                a[r][c] = t.m[r * 4 + c];
                a[r][3 + c] = r == c ? 1.0f : 0.0f;
            }
        }
        for (unsigned c = 0; c < 3; ++c) {
            unsigned pivot = c;
            for (unsigned r = c + 1; r < 3; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                    pivot = r;
            std::swap(a[c], a[pivot]);
            if (std::fabs(a[c][c]) < 1e-6f)
                return;
            for (unsigned r = 0; r < 3; ++r) {
                if (r == c)
                    continue;
                const float f = a[r][c] / a[c][c];
                for (unsigned k = 0; k < 6; ++k)
                    a[r][k] -= f * a[c][k];
            }
        }
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 3; ++c)
                inverse[r][c] = a[r][3 + c] / a[r][r];
        invertible = true;
    }

    // The colour to paint for `want` (clamped to what a texel holds); *overshoot is how
    // far out of range the exact answer lies (huge when the tint cannot be undone).
    void Apply(const float want[3], float out[3], float* overshoot) const {
        *overshoot = invertible ? 0.0f : 1e9f;
        for (unsigned r = 0; r < 3; ++r) {
            float v = 0;
            for (unsigned c = 0; c < 3; ++c)
                v += inverse[r][c] * (want[c] - offset[c]);
            if (invertible)
                *overshoot = std::max(*overshoot, std::max(-v, v - 255));
            out[r] = std::clamp(v, 0.0f, 255.0f);
        }
    }
};

const ConstDye* Dyes(unsigned profession, unsigned sex, bool hair, unsigned* count) {
    return hair ? ConstColorHairGetInfo(0, sex, profession, count) : ConstColorSkinGetInfo(0, sex, profession, count);
}

// The colour a texture drawn as `argb` must be painted in for the tint to show it.
uint32_t Untinted(const Untint& t, uint32_t argb) {
    const float want[3] = {(float)(argb & 0xFF), (float)(argb >> 8 & 0xFF), (float)(argb >> 16 & 0xFF)};
    float out[3], overshoot = 0;
    t.Apply(want, out, &overshoot);
    return (argb & 0xFF000000u) | (uint32_t)std::lround(out[2]) << 16 | (uint32_t)std::lround(out[1]) << 8 |
           (uint32_t)std::lround(out[0]);
}

Tint LookTint(unsigned profession, unsigned sex, bool hair) {
    unsigned count = 0;
    const ConstDye* dyes = Dyes(profession, sex, hair, &count);
    if (!dyes || !count)
        return TintOf(ConstDye{{128, 64, 0, 64, 128}}); // no tint: nothing is painted for it
    return TintOf(dyes[ContentPackLookColour(profession, sex, hair) % count]);
}

// ---- textures --------------------------------------------------------------------------------

void AddTexture(ContentPackFiles* files, uint32_t fileId, uint32_t width, uint32_t height,
                const std::function<uint32_t(unsigned x, unsigned y)>& colour) {
    (*files)[fileId] = CpsWriterTextureDxt5(width, height, colour);
    (*files)[fileId + 1] =
        CpsWriterTextureDxt5(width / 2, height / 2, [&](unsigned x, unsigned y) { return colour(2 * x, 2 * y); });
}

// The face's texture is the skin layer's 256 x 128 face rectangle: the face itself
// drawn in its left square, plain skin in the right one (the head's other sides, the
// neck and the hands).

uint32_t FacePixel(unsigned x, unsigned y, unsigned sex) {
    if (x >= 128)
        return Mix(kSkin, 100 - (int)(y % 64 < 2 ? 4 : 0));
    const int dx = (int)x - 64, dy = (int)y - 64;
    // Eyes: white with a dark iris, under a brow in the hair's shade.
    for (int side : {-1, 1}) {
        const int ex = dx - side * 24, ey = dy + 4;
        if (std::abs(ex) <= 12 && ey >= -18 && ey <= -13 && (sex == 0 || std::abs(ex) <= 10))
            return 0xFF4A3020;
        if (ex * ex * 4 + ey * ey * 16 <= 12 * 12 * 4) {
            if (ex * ex + ey * ey <= 25)
                return sex ? 0xFF3A6A40 : 0xFF2A4A78;
            return 0xFFF2EEE6;
        }
    }
    // The nose's shadow and the mouth.
    if (std::abs(dx) <= 3 && dy >= 0 && dy <= 18)
        return Mix(kSkin, 86);
    if (std::abs(dx) <= (sex ? 12 : 14) && dy >= 30 && dy <= (sex ? 35 : 33))
        return sex ? 0xFFB8444C : 0xFF8A4A40;
    // A little shade towards the cheeks' edges.
    return Mix(kSkin, 100 - std::max(0, std::abs(dx) - 44) / 2);
}

// The hair: strands of brown.
uint32_t HairPixel(unsigned x, unsigned y) {
    const unsigned strand = (x * 7 + (y / 16) * 3) % 11;
    return Mix(kHair, 84 + (int)strand * 3);
}

// Each profession's and sex's face and hair, drawn for the colour of its look.
void AddFacesAndHair(ContentPackFiles* files) {
    for (unsigned p = 0; p < CHAR_PROFESSIONS; ++p)
        for (unsigned sex = 0; sex < kSexes; ++sex) {
            const Untint skin(LookTint(p, sex, false)), hair(LookTint(p, sex, true));
            AddTexture(files, kTexFace + 4 * p + 2 * sex, 256, 128,
                       [&](unsigned x, unsigned y) { return Untinted(skin, FacePixel(x, y, sex)); });
            AddTexture(files, kTexHair + 4 * p + 2 * sex, 256, 256,
                       [&](unsigned x, unsigned y) { return Untinted(hair, HairPixel(x, y)); });
        }
}

// The clothes' parts, each the union of its rectangles in the armour layer.
enum ClothesPart : unsigned { CLOTHES_TRUNK, CLOTHES_ARM_LEFT, CLOTHES_ARM_RIGHT, CLOTHES_LEGS };

// The tunic (its 256 x 256 rectangle): collar and hem in the trim, a belt, a seam down
// the middle.
uint32_t TunicPixel(const Clothes& c, unsigned x, unsigned y) {
    if (y < 20 || y >= 236)
        return c.trim;
    if (y >= 150 && y < 172)
        return y < 154 || y >= 168 ? Mix(c.boots, 140) : (std::abs((int)x - 128) < 12 ? c.trim : c.boots);
    if (x >= 124 && x < 132)
        return Mix(c.tunic, 80);
    return Mix(c.tunic, 100 - (int)(y % 48 < 3 ? 8 : 0));
}

// A sleeve (256 x 128, the shoulder at the top): the tunic's cloth with a cuff.
uint32_t SleevePixel(const Clothes& c, unsigned, unsigned y) {
    return y >= 104 ? c.trim : Mix(c.tunic, 96 - (int)(y % 32 < 2 ? 6 : 0));
}

// The legs (256 x 128, the hips at the top): trousers, then boots with a turned-down top.
uint32_t LegPixel(const Clothes& c, unsigned x, unsigned y) {
    if (y >= 84)
        return y < 90 ? Mix(c.boots, 150) : c.boots;
    return Mix(c.trousers, 100 - (int)(x % 64 < 3 ? 10 : 0));
}

// The union of a part's rectangles in the layer, and the first rectangle (the one the
// piece shows) in texture coordinates of the whole layer.
struct PartPlace {
    uint32_t bounds[4];
    ContentPackUv uv;
};

PartPlace Place(unsigned profession, unsigned sex, unsigned layer, unsigned component) {
    PartPlace place = {};
    CpsTexGetBlitBounds(profession, sex, layer, component, place.bounds);
    unsigned count = 0;
    const ConstCompositeBlit* rects = ConstCompositeGetBlits(profession, sex, layer, component, &count);
    const ConstCompositeDims* dims = ConstCompositeGetDims(layer);
    if (count) {
        place.uv = {(float)rects[0].x0 / (float)dims->width, (float)rects[0].y0 / (float)dims->height,
                    (float)rects[0].x1 / (float)dims->width, (float)rects[0].y1 / (float)dims->height};
    }
    return place;
}

// A sub-rectangle of a rectangle, in fractions of it.
ContentPackUv Sub(const ContentPackUv& r, float u0, float v0, float u1, float v1) {
    const float w = r.u1 - r.u0, h = r.v1 - r.v0;
    return {r.u0 + u0 * w, r.v0 + v0 * h, r.u0 + u1 * w, r.v0 + v1 * h};
}

// The clothes of every profession. A part's texture covers its union of rectangles; the
// drawing fills its first rectangle (the one the piece shows) and repeats into the rest.
void AddClothes(ContentPackFiles* files) {
    const unsigned components[4] = {3, 4, 5, 6}; // trunk, left arm, right arm, legs
    for (unsigned p = 0; p < CHAR_PROFESSIONS; ++p) {
        const Clothes& c = s_clothes[p];
        for (unsigned part = 0; part < 4; ++part) {
            const PartPlace place = Place(p, 0, CPS_BLIT_ARMOR, components[part]);
            const uint32_t w = place.bounds[2] - place.bounds[0], h = place.bounds[3] - place.bounds[1];
            AddTexture(files, kTexClothes + 10 * p + 2 * part, w, h, [&](unsigned x, unsigned y) {
                switch (part) {
                    case CLOTHES_TRUNK:
                        return TunicPixel(c, x % 256, y % 256);
                    case CLOTHES_LEGS:
                        return LegPixel(c, x % 256, y % 128);
                    default:
                        return SleevePixel(c, x % 256, y % 128);
                }
            });
        }
    }
}

// ---- pieces ----------------------------------------------------------------------------------

// The figure's measures by sex: shoulder half-width, hip half-width, heights of the
// hips, the shoulders, the chin and the crown.
struct Build {
    float shoulder, hip, hipZ, shoulderZ, chinZ, crownZ;
};
const Build s_builds[kSexes] = {{12, 9, 33, 55, 59, 71}, {10, 9.5f, 32, 52, 56, 67}};

// A piece: its geosets on one bone, each a material of the layer it shows (1 skin, 2
// armour), named textures as the client's pieces name theirs.
std::vector<uint8_t> PieceFile(const std::vector<std::pair<ContentPackMesh, unsigned>>& parts, uint32_t texture) {
    MdlDesc d;
    for (size_t k = 0; k < parts.size(); ++k) {
        MdlDescLayeredMtl material;
        material.layers = {MdlDescLayer{0, 0, 0, 0, 0, (uint8_t)(parts[k].second + 1)}};
        d.geometry.layered.push_back(material);
        d.geometry.geosets.push_back(ContentPackGeoset(parts[k].first, (uint16_t)k));
    }
    d.geometry.forceGroup = true;
    d.geometry.header.blitSlotFlag = 1; // the layers name their composite layers
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    char16_t path[4];
    FileIdToPath(path, texture);
    d.textures = {path};
    const std::string bytes = MdlWritePackedFile(d);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The same rectangle on every face of a box.
void Box(ContentPackMesh* mesh, float x0, float y0, float x1, float y1, float z0, float z1, const ContentPackUv& uv) {
    ContentPackBoxUv(mesh, x0, y0, x1, y1, z0, z1, uv, uv, uv, uv, uv);
}

// The skin's plain corner of the face's rectangle: the right half of it.
ContentPackUv PlainSkin(const ContentPackUv& face) {
    return Sub(face, 0.55f, 0.1f, 0.95f, 0.9f);
}

void AddPieces(ContentPackFiles* files) {
    for (unsigned sex = 0; sex < kSexes; ++sex) {
        const Build& b = s_builds[sex];
        // Every profession shares the layout of the parts the pieces show (the first
        // rectangle of each), so one set of pieces serves them all.
        const ContentPackUv face = Place(1, sex, CPS_BLIT_SKIN, 0).uv;
        const ContentPackUv skin = PlainSkin(face);
        const ContentPackUv hair = Place(1, sex, CPS_BLIT_ARMOR, 2).uv;
        const ContentPackUv tunic = Place(1, sex, CPS_BLIT_ARMOR, 3).uv;
        const ContentPackUv sleeveLeft = Place(1, sex, CPS_BLIT_ARMOR, 4).uv;
        const ContentPackUv sleeveRight = Place(1, sex, CPS_BLIT_ARMOR, 5).uv;
        const ContentPackUv legs = Place(1, sex, CPS_BLIT_ARMOR, 6).uv;
        const uint32_t base = kPieces + 10 * sex;
        const float headHalf = sex ? 5.5f : 6.0f;
        const float headZ = b.chinZ + 0.5f;

        // The head: the face in front, plain skin on the other sides; the neck under it.
        ContentPackMesh head, neck;
        ContentPackBoxUv(&head, -headHalf, -headHalf, headHalf, headHalf, b.chinZ, b.crownZ, Sub(face, 0, 0, 0.5f, 1),
                         skin, skin, skin, skin);
        Box(&neck, -2.5f, -2.5f, 2.5f, 2.5f, b.shoulderZ - 1, headZ, skin);
        (*files)[base + PIECE_HEAD] = PieceFile({{head, CPS_BLIT_SKIN}, {neck, CPS_BLIT_SKIN}}, kTexFace + 2 * sex);

        // The trunk: the tunic from the hips (lower for the skirt of the second build)
        // to the shoulders.
        ContentPackMesh trunk;
        const float waist = sex ? b.hip - 1.5f : b.shoulder - 1.5f;
        Box(&trunk, -waist, -5, waist, 5, b.hipZ - 2, b.shoulderZ - 6, Sub(tunic, 0, 0.25f, 1, 0.85f));
        Box(&trunk, -b.shoulder, -5.5f, b.shoulder, 5.5f, b.shoulderZ - 6, b.shoulderZ, Sub(tunic, 0, 0, 1, 0.25f));
        if (sex)
            Box(&trunk, -b.hip - 2.5f, -7, b.hip + 2.5f, 7, b.hipZ - 12, b.hipZ - 2, Sub(tunic, 0, 0.85f, 1, 1));
        (*files)[base + PIECE_TRUNK] = PieceFile({{trunk, CPS_BLIT_ARMOR}}, kTexClothes + 10);

        // The arms: a sleeve from the shoulder down beside the trunk, and a hand.
        for (unsigned side = 0; side < 2; ++side) {
            ContentPackMesh sleeve, hand;
            const float outer = b.shoulder + 4.5f, inner = b.shoulder;
            const float x0 = side ? inner : -outer, x1 = side ? outer : -inner;
            Box(&sleeve, x0, -2.5f, x1, 2.5f, b.hipZ - 3, b.shoulderZ, side ? sleeveRight : sleeveLeft);
            Box(&hand, x0 + 0.5f, -2, x1 - 0.5f, 2, b.hipZ - 8, b.hipZ - 3, skin);
            (*files)[base + (side ? PIECE_ARM_RIGHT : PIECE_ARM_LEFT)] =
                PieceFile({{sleeve, CPS_BLIT_ARMOR}, {hand, CPS_BLIT_SKIN}}, kTexClothes + 10);
        }

        // The legs: two, trousers down to the boots.
        ContentPackMesh leg;
        Box(&leg, -b.hip + 0.5f, -3.5f, -1, 3.5f, 0, b.hipZ, legs);
        Box(&leg, 1, -3.5f, b.hip - 0.5f, 3.5f, 0, b.hipZ, legs);
        (*files)[base + PIECE_LEGS] = PieceFile({{leg, CPS_BLIT_ARMOR}}, kTexClothes + 10);

        // The hair styles: a cap over the crown, the back and the temples, with a fringe;
        // longer at the back, or tied into a tail.
        const float h = headHalf + 0.8f, top = b.crownZ + 1.5f;
        const auto cap = [&](ContentPackMesh* m, float backTo) {
            Box(m, -h, -h, h, h, b.crownZ - 1.5f, top, Sub(hair, 0, 0, 1, 0.3f));
            Box(m, -h, -h, h, -headHalf, backTo, b.crownZ - 1.5f, Sub(hair, 0, 0.3f, 1, 1));
            Box(m, -h, -h, -headHalf, headHalf * 0.3f, b.chinZ + 5, b.crownZ - 1.5f, Sub(hair, 0, 0.3f, 0.3f, 1));
            Box(m, headHalf, -h, h, headHalf * 0.3f, b.chinZ + 5, b.crownZ - 1.5f, Sub(hair, 0.7f, 0.3f, 1, 1));
        };
        ContentPackMesh hairShort, hairLong, hairTied;
        cap(&hairShort, b.chinZ + 3);
        cap(&hairLong, b.shoulderZ - 12);
        Box(&hairLong, -h, -h, -headHalf, headHalf * 0.3f, b.shoulderZ - 8, b.chinZ + 5, Sub(hair, 0, 0.3f, 0.3f, 1));
        Box(&hairLong, headHalf, -h, h, headHalf * 0.3f, b.shoulderZ - 8, b.chinZ + 5, Sub(hair, 0.7f, 0.3f, 1, 1));
        cap(&hairTied, b.chinZ + 2);
        Box(&hairTied, -2, -h - 3, 2, -h, b.shoulderZ - 14, b.chinZ + 4, Sub(hair, 0.4f, 0.3f, 0.6f, 1));
        (*files)[base + PIECE_HAIR_SHORT] = PieceFile({{hairShort, CPS_BLIT_ARMOR}}, kTexHair + 2 * sex);
        (*files)[base + PIECE_HAIR_LONG] = PieceFile({{hairLong, CPS_BLIT_ARMOR}}, kTexHair + 2 * sex);
        (*files)[base + PIECE_HAIR_TIED] = PieceFile({{hairTied, CPS_BLIT_ARMOR}}, kTexHair + 2 * sex);
    }
}

// The skeleton the pieces hang on: one bone, the head's point, the bound cylinder the
// screens frame the character by, and the idle sequences the pre-game screens ask for
// (still: the figure stands).
std::vector<uint8_t> Skeleton(unsigned sex) {
    const Build& b = s_builds[sex];
    MdlDesc d;
    MdlDescLayeredMtl material;
    material.layers = {MdlDescLayer{0, 0, 0, 0, 0, 0}};
    d.geometry.layered = {material};
    d.geometry.header.blitSlotFlag = 1;
    d.skeleton.header.scale = 1;
    d.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.bones[0].flags = 1u << 8; // the head's point
    d.skeleton.rootDepth = 1;
    d.skeleton.actionPoints = {MdlActionPoint{kHeadPoint, {0, 0, -CONTENT_PACK_HEAD_HEIGHT}, 0, 0}};
    d.skeleton.cylinders = {MdlCylinder{0, b.shoulder + 4, b.crownZ + 1.5f, 0}};
    for (uint32_t id : {UI_CH_SEQ_LIST6, UI_CH_SEQ_LIST3, UI_CH_SEQ_LIST1, UI_CH_SEQ_LIST4, UI_CH_SEQ_LIST5})
        d.skeleton.sequences.push_back(MdlPackedSequence{id, 0, 2000, 0, 0, 1.0f, 0});
    char16_t path[4];
    FileIdToPath(path, kTexFace + 2 * sex);
    d.textures = {path};
    const std::string bytes = MdlWritePackedFile(d);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ---- the composite data file -----------------------------------------------------------------

// A record of the type and profession whose files are the piece of each sex (geometry
// slots 0 and 5) and, when given, a texture of each sex in the slot (1 armour, 3 skin).
CpsWriterRecord Record(unsigned type, unsigned profession, Piece piece, unsigned textureSlot, uint32_t texture,
                       uint32_t textureStepBySex = 0) {
    CpsWriterRecord record;
    record.type = type;
    record.profession = profession;
    for (unsigned sex = 0; sex < kSexes; ++sex) {
        const unsigned base = sex ? CPS_FILE_BASE_FEMALE : 0;
        record.files[base] = type == TYPE_DOLL || type == TYPE_MODEL ? kSkeleton + sex : kPieces + 10 * sex + piece;
        if (texture)
            record.files[base + textureSlot] = texture + textureStepBySex * sex;
    }
    return record;
}

std::vector<uint8_t> DataFile() {
    CpsWriterFile f;
    f.tables.assign(kRaces, CpsWriterTable{});
    f.records.resize(1); // record 0 is no part
    const auto add = [&](const CpsWriterRecord& record) {
        f.records.push_back(record);
        return (uint16_t)(f.records.size() - 1);
    };
    for (unsigned p = 1; p < CHAR_PROFESSIONS; ++p) {
        const uint32_t clothes = kTexClothes + 10 * p;
        std::array<std::vector<uint16_t>, 20> lists;
        lists[TYPE_DOLL] = {add(Record(TYPE_DOLL, p, PIECE_HEAD, 0, 0))};
        lists[TYPE_MODEL] = {add(Record(TYPE_MODEL, p, PIECE_HEAD, 0, 0))};
        lists[TYPE_TRUNK] = {add(Record(TYPE_TRUNK, p, PIECE_TRUNK, 1, clothes + 2 * CLOTHES_TRUNK))};
        lists[TYPE_LEGS] = {add(Record(TYPE_LEGS, p, PIECE_LEGS, 1, clothes + 2 * CLOTHES_LEGS))};
        lists[TYPE_ARM_LEFT] = {add(Record(TYPE_ARM_LEFT, p, PIECE_ARM_LEFT, 1, clothes + 2 * CLOTHES_ARM_LEFT))};
        lists[TYPE_ARM_RIGHT] = {add(Record(TYPE_ARM_RIGHT, p, PIECE_ARM_RIGHT, 1, clothes + 2 * CLOTHES_ARM_RIGHT))};
        const uint32_t face = kTexFace + 4 * p, hair = kTexHair + 4 * p;
        lists[TYPE_FACE_FEMALE] = {add(Record(TYPE_FACE_FEMALE, p, PIECE_HEAD, 3, face, 2))};
        lists[TYPE_FACE_MALE] = {add(Record(TYPE_FACE_MALE, p, PIECE_HEAD, 3, face, 2))};
        // Hair styles: the first of each sex's list is what a new character wears.
        for (Piece style : {PIECE_HAIR_LONG, PIECE_HAIR_TIED, PIECE_HAIR_SHORT})
            lists[TYPE_HAIR_FEMALE].push_back(add(Record(TYPE_HAIR_FEMALE, p, style, 1, hair, 2)));
        for (Piece style : {PIECE_HAIR_SHORT, PIECE_HAIR_LONG, PIECE_HAIR_TIED})
            lists[TYPE_HAIR_MALE].push_back(add(Record(TYPE_HAIR_MALE, p, style, 1, hair, 2)));
        for (unsigned race = 0; race < kRaces; ++race)
            f.tables[race][p] = lists;
    }
    return f.Bytes();
}

} // namespace

uint32_t ContentPackLookColour(unsigned profession, unsigned sex, bool hair) {
    unsigned count = 0;
    const ConstDye* dyes =
        profession < CHAR_PROFESSIONS && sex < kSexes ? Dyes(profession, sex, hair, &count) : nullptr;
    // The field's values that choose the first colour set are the colours' indices.
    const unsigned kind = hair ? CHAR_APPEARANCE_HAIR_COLOR : CHAR_APPEARANCE_SKIN_COLOR;
    const unsigned offered = profession ? ConstCharGetAppearance(kind, 0, profession, sex) : count;
    const uint32_t target = hair ? kHair : kSkin;
    const float want[3] = {(float)(target & 0xFF), (float)(target >> 8 & 0xFF), (float)(target >> 16 & 0xFF)};
    uint32_t best = 0;
    float bestOvershoot = 2e9f;
    for (unsigned i = 0; dyes && i < std::min(count, offered); ++i) {
        float out[3], overshoot = 0;
        Untint(TintOf(dyes[i])).Apply(want, out, &overshoot);
        if (overshoot < bestOvershoot) {
            bestOvershoot = overshoot;
            best = i;
        }
    }
    return best;
}

void ContentPackLooks(ContentPackFiles* files) {
    // The textures are encoded by the image library's blits, which a program that draws
    // nothing has not started yet (starting them again is nothing).
    ImgBltStartup();
    (*files)[CPS_DATA_FILE_ID] = DataFile();
    for (unsigned sex = 0; sex < kSexes; ++sex)
        (*files)[kSkeleton + sex] = Skeleton(sex);
    AddFacesAndHair(files);
    AddClothes(files);
    AddPieces(files);
}
