// EnvChunkWriter: builds Environment chunk bodies of maps for tests and fuzz seeds.
//
// Written from the chunk's format alone: a signature and version, eight tables of
// setting groups (tags 0 to 7, each a 16-bit count and fixed-size entries), the global
// row (tag 8), local environments (tag 9), tags (tag 11), optional polygons (tag 12)
// and the end tag 255, little-endian throughout. Every count and byte can be set to
// anything, to build damaged chunks. Colours are given as bytes blue, green, red.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Turns plain public fields into the byte string of one chunk. A caller changes the fields it
// cares about and calls Bytes(), which walks them in a fixed tag order and leaves them unchanged,
// so the same object can be altered and written again. Each table goes through Table(), which
// takes its count from the vector and hands each entry to a small writer built on the Byte, Le16,
// Le32 and Float helpers. Values are not checked against each other, so a row may point past the
// end of its table. Names() stands apart and builds a separate UTF-16 block.
class EnvChunkWriter {
public:
    static constexpr uint32_t kSignature = 0x92991030;
    static constexpr uint16_t kNoName = 0xFFFF;

    struct Cloud {
        uint8_t opacity = 255, terrainFade = 0;
        uint32_t altitude = 1600;
        uint8_t scale = 48, speed = 128;
        uint16_t texture = kNoName;
    };
    struct Post {
        uint8_t bloom = 0, tint0 = 0, tint1 = 0;
        uint8_t color[3] = {255, 255, 255};
    };
    struct Haze {
        uint8_t color[3] = {128, 128, 96};
        uint32_t nearDist = 5000, farDist = 15000;
        int32_t height0 = -1000, height1 = -1000;
    };
    struct Light {
        uint8_t ambient[3] = {255, 200, 200};
        uint8_t ambientIntensity = 179;
        uint8_t sun[3] = {128, 255, 255};
        uint8_t sunIntensity = 205;
    };
    struct Sky {
        uint8_t dome2Scale = 255;
        uint16_t texture0 = kNoName, texture1 = kNoName, texture2 = kNoName, discTexture = kNoName;
        uint8_t hazeHeight = 0;
        uint16_t scroll0 = 32768, scroll1 = 32768;
        uint8_t discSize = 0;
        uint8_t hazeOffset = 0; // written only in 16-byte entries (minor version 1 and up)
    };
    struct Water {
        uint8_t type = 1, flags = 7;
        float level = 0;
        float values[9] = {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f};
        uint32_t color0 = 0xC080B0D0, color1 = 0x60808080;
        uint16_t texture0 = kNoName, texture1 = kNoName;
    };
    struct Wind {
        uint8_t azimuth = 0, elevation = 0, gust = 0, strength = 0;
    };
    // Indices into the tables: cloud, post, haze, light, aux, sky, water, wind.
    struct Row {
        // One index per table in tag order, 0 to 7. The zeros select the first entry of each
        // table, which the one-entry defaults below supply; emptying a table leaves these indices
        // pointing at nothing.
        uint16_t index[8] = {};
    };
    struct Local {
        Row row;
        int32_t x = 0, y = 0;
        uint32_t inner = 0, outer = 0;
    };
    struct Tag {
        uint16_t tag = 0, index = 0xFFFF;
        uint8_t flags = 0;
    };
    struct Polygon {
        uint16_t envIndex = 0;
        // Keep the length even: the point count is half of it, rounded down, yet every float is
        // written.
        std::vector<float> xy; // x, y pairs
    };

    // Goes into the version word and also selects the sky entry's size: 0 gives 15 bytes, anything
    // higher 16.
    uint16_t minor = 1;
    // Each of the eight tables starts with one default entry, so an untouched writer gives a
    // complete chunk of 179 bytes.
    std::vector<Cloud> clouds{Cloud{}};
    std::vector<Post> posts{Post{}};
    std::vector<Haze> hazes{Haze{}};
    std::vector<Light> lights{Light{}};
    std::vector<uint16_t> auxes{kNoName};
    std::vector<Sky> skies{Sky{}};
    std::vector<Water> waters{Water{}};
    std::vector<Wind> winds{Wind{}};
    Row global;
    uint8_t sunAngle = 32;
    std::vector<Local> locals;
    std::vector<Tag> tags;
    bool polygonField = false; // write tag 12 even without polygons
    std::vector<Polygon> polygons;
    bool endTag = true;

    // Fields are written one by one instead of copying the structs, whose padding would otherwise
    // end up in the chunk.
    std::string Bytes() const {
        std::string out;
        Le32(&out, kSignature);
        // The low half is the constant 16 and the high half the minor version: minor 1 gives
        // 0x00010010, stored as 10 00 01 00.
        Le32(&out, (uint32_t)minor << 16 | 16);
        Table(&out, 0, clouds, [](std::string* o, const Cloud& c) {
            Byte(o, c.opacity);
            Byte(o, c.terrainFade);
            Le32(o, c.altitude);
            Byte(o, c.scale);
            Byte(o, c.speed);
            Le16(o, c.texture);
        });
        Table(&out, 1, posts, [](std::string* o, const Post& p) {
            Byte(o, p.bloom);
            Byte(o, p.tint0);
            Byte(o, p.tint1);
            o->append((const char*)p.color, 3);
        });
        Table(&out, 2, hazes, [](std::string* o, const Haze& h) {
            o->append((const char*)h.color, 3);
            Le32(o, h.nearDist);
            Le32(o, h.farDist);
            // The cast keeps the two's complement bits: -1000 becomes 0xFFFFFC18, stored as 18 FC
            // FF FF.
            Le32(o, (uint32_t)h.height0);
            Le32(o, (uint32_t)h.height1);
        });
        Table(&out, 3, lights, [](std::string* o, const Light& l) {
            o->append((const char*)l.ambient, 3);
            Byte(o, l.ambientIntensity);
            o->append((const char*)l.sun, 3);
            Byte(o, l.sunIntensity);
        });
        Table(&out, 4, auxes, [](std::string* o, const uint16_t& name) { Le16(o, name); });
        // Copied to a local so that the entry writer can capture the flag without capturing this.
        const bool longSky = minor >= 1;
        Table(&out, 5, skies, [longSky](std::string* o, const Sky& s) {
            Byte(o, s.dome2Scale);
            Le16(o, s.texture0);
            Le16(o, s.texture1);
            Le16(o, s.texture2);
            Le16(o, s.discTexture);
            Byte(o, s.hazeHeight);
            Le16(o, s.scroll0);
            Le16(o, s.scroll1);
            Byte(o, s.discSize);
            if (longSky)
                Byte(o, s.hazeOffset);
        });
        Table(&out, 6, waters, [](std::string* o, const Water& w) {
            Byte(o, w.type);
            Byte(o, w.flags);
            // Three zero bytes put the level at offset 5 of the 57-byte entry; without them every
            // later field would shift.
            o->append(3, '\0');
            Float(o, w.level);
            for (float v : w.values)
                Float(o, v);
            Le32(o, w.color0);
            Le32(o, w.color1);
            Le16(o, w.texture0);
            Le16(o, w.texture1);
        });
        Table(&out, 7, winds, [](std::string* o, const Wind& w) {
            Byte(o, w.azimuth);
            Byte(o, w.elevation);
            Byte(o, w.gust);
            Byte(o, w.strength);
        });
        // The global row has no count, unlike the tables: the tag is followed directly by eight
        // indices and the sun angle, 18 bytes in all.
        Byte(&out, 8);
        RowBytes(&out, global);
        Byte(&out, sunAngle);
        Table(&out, 9, locals, [](std::string* o, const Local& l) {
            RowBytes(o, l.row);
            Le32(o, (uint32_t)l.x);
            Le32(o, (uint32_t)l.y);
            Le32(o, l.inner);
            Le32(o, l.outer);
        });
        Table(&out, 11, tags, [](std::string* o, const Tag& t) {
            Le16(o, t.tag);
            Le16(o, t.index);
            Byte(o, t.flags);
        });
        if (polygonField || !polygons.empty())
            Table(&out, 12, polygons, [](std::string* o, const Polygon& p) {
                // The point count is a single byte: six floats give 3 and an entry of 27 bytes,
                // while 256 points would wrap to 0 with all their floats still following.
                Byte(o, (uint8_t)(p.xy.size() / 2));
                Le16(o, p.envIndex);
                for (float v : p.xy)
                    Float(o, v);
            });
        if (endTag)
            Byte(&out, 255);
        return out;
    }

    // A name block: each name with its NUL, then an empty name.
    static std::u16string Names(const std::vector<std::u16string>& names) {
        std::u16string block;
        for (const std::u16string& name : names) {
            block += name;
            block += u'\0';
        }
        // An empty list therefore gives a single NUL. An empty name inside the list looks just
        // like this terminator.
        block += u'\0';
        return block;
    }

    // The string may hold NUL bytes anywhere, so its length must come from size(), not from a C
    // string function.
    static void Byte(std::string* o, uint8_t b) { o->push_back((char)b); }
    static void Le16(std::string* o, uint16_t v) {
        Byte(o, (uint8_t)v);
        Byte(o, (uint8_t)(v >> 8));
    }
    static void Le32(std::string* o, uint32_t v) {
        // Shifting from the low byte up gives little-endian output whatever the host's byte order.
        for (int i = 0; i < 4; ++i)
            Byte(o, (uint8_t)(v >> (8 * i)));
    }
    static void Float(std::string* o, float f) {
        uint32_t bits;
        // Copying the bits avoids a pointer cast that would break the aliasing rules; 0.5f is
        // 0x3F000000, stored as 00 00 00 3F.
        memcpy(&bits, &f, 4);
        Le32(o, bits);
    }
    static void RowBytes(std::string* o, const Row& row) {
        for (uint16_t index : row.index)
            Le16(o, index);
    }

private:
    // Writes the tag, the count and then the entries, so an empty table still takes three bytes.
    // The count keeps only the low 16 bits of the size: 65537 entries would be announced as 1,
    // though all are written.
    template <class T, class F>
    static void Table(std::string* out, uint8_t tag, const std::vector<T>& entries, F write) {
        Byte(out, tag);
        Le16(out, (uint16_t)entries.size());
        for (const T& entry : entries)
            write(out, entry);
    }
};
