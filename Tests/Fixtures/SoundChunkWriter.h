// SoundChunkWriter: builds Sound chunk bodies of maps for tests and fuzz seeds.
//
// Written from the chunk's format alone: u32 signature, u32 version, then fields with
// one-byte tags: tag 0 the defaults {u16 name A, u16 name B}, tag 1 a u16 count of
// 24-byte sources {u16 name A, u16 name B, i32 x, i32 y, u32 inner, u32 outer, u32
// middle}, tag 0xFF the end. Little-endian throughout; 0xFFFF names nothing. Every
// field can be given any value, and the bytes cut anywhere, to build damaged chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SoundChunkWriter {
public:
    static constexpr uint32_t kSignature = 0x6D736E64;
    static constexpr uint16_t kNoName = 0xFFFF;

    struct Source {
        uint16_t nameA = kNoName, nameB = kNoName;
        int32_t x = 0, y = 0;
        uint32_t inner = 100, outer = 300, middle = 200;
    };

    uint32_t signature = kSignature;
    uint32_t version = 2;
    uint16_t defaultA = kNoName, defaultB = kNoName;
    std::vector<Source> sources;
    // A count written in place of the number of sources (when set).
    int32_t countOverride = -1;
    bool endTag = true;

    std::string Bytes() const {
        std::string out;
        Le32(&out, signature);
        Le32(&out, version);
        out.push_back('\0');
        Le16(&out, defaultA);
        Le16(&out, defaultB);
        out.push_back('\x01');
        Le16(&out, countOverride >= 0 ? (uint16_t)countOverride : (uint16_t)sources.size());
        for (const Source& s : sources) {
            Le16(&out, s.nameA);
            Le16(&out, s.nameB);
            Le32(&out, (uint32_t)s.x);
            Le32(&out, (uint32_t)s.y);
            Le32(&out, s.inner);
            Le32(&out, s.outer);
            Le32(&out, s.middle);
        }
        if (endTag)
            out.push_back('\xFF');
        return out;
    }

    // A map's sounds for whole-map scenes: defaults A (Wind) and B (Night); a brook and a
    // second brook of the same name around x -2000 and -1200, a market with bells at the
    // origin, a sea with a horn at (2000, 500), and a source whose middle radius lies beyond
    // its outer one (a loader drops it). Names in the order of SceneNames.
    static SoundChunkWriter Scene() {
        SoundChunkWriter w;
        w.defaultA = 1;
        w.defaultB = 6;
        w.sources = {Circle(-2000, 0, 300, 600, 900, 0, kNoName), Circle(-1200, 0, 200, 400, 600, 0, kNoName),
                     Circle(0, 0, 400, 800, 1500, 2, 3), Circle(2000, 500, 500, 1000, 2000, 4, 5),
                     Circle(0, 0, 100, 900, 500, 4, 5)};
        return w;
    }
    static std::vector<std::u16string> SceneNames() {
        return {u"Brook.wav", u"Wind.wav", u"Market.wav", u"Bells.wav", u"Sea.wav", u"Horn.wav", u"Night.wav"};
    }
    static Source Circle(int32_t x, int32_t y, uint32_t inner, uint32_t middle, uint32_t outer, uint16_t nameA,
                         uint16_t nameB) {
        Source s;
        s.x = x;
        s.y = y;
        s.inner = inner;
        s.middle = middle;
        s.outer = outer;
        s.nameA = nameA;
        s.nameB = nameB;
        return s;
    }

    // The dependency name block: each name with its NUL, then an empty name.
    static std::u16string Names(const std::vector<std::u16string>& names) {
        std::u16string block;
        for (const std::u16string& n : names) {
            block += n;
            block += u'\0';
        }
        block += u'\0';
        return block;
    }

private:
    static void Le16(std::string* out, uint16_t v) {
        out->push_back((char)(v & 0xFF));
        out->push_back((char)(v >> 8));
    }
    static void Le32(std::string* out, uint32_t v) {
        for (unsigned i = 0; i < 4; ++i)
            out->push_back((char)(v >> (8 * i)));
    }
};
