// KmetWriter: writes model effects files (KMET, version 1) for the material tests, the
// fuzz corpus and the benchmark, from a description: effects with their layers and
// replacement records, references by archive file id or by wide path relative to the
// art root, textures, colours, setting names and values. Every offset is self-relative
// (counted from the field that holds it) and computed from the layout as it is written;
// the writer also reports where its offset and count fields and the ends of its
// counted arrays lie, so tests can damage each one.
//
// Header-only and free of GoogleTest, so fuzz seeds come from the same writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct KmetLayer {
    uint32_t op = 0;   // file value
    uint32_t type = 0; // 0 colour, 1 texture, 2 none
    uint32_t index = 0;
    uint32_t flags = 0; // file bits
    int32_t texSet = 0;
};
struct KmetSetting {
    uint32_t nameIndex = 0;
    uint32_t type = 3; // 3 constant value, 4 the material's own constant
    uint32_t value = 0;
};
struct KmetReplacement {
    uint32_t fileId = 0;                           // with file ids (0: no replacement)
    std::u16string path;                           // with paths (empty: no replacement)
    std::vector<std::array<uint32_t, 2>> textures; // {type, index}
    std::vector<KmetSetting> settings;
};
struct KmetEffect {
    uint32_t key = 0;
    uint32_t flags = 0;
    std::vector<KmetLayer> layers;
    std::vector<KmetReplacement> replacements; // one per replacement key, in key order
};
struct KmetFile {
    bool byFileId = true;
    std::vector<KmetEffect> effects; // in key order
    std::vector<uint32_t> replaceIds;
    std::vector<std::u16string> replacePaths; // lower-case, in order
    std::vector<std::string> settingNames;
    std::vector<uint32_t> textureIds;
    std::vector<std::u16string> texturePaths;
    std::vector<uint32_t> colors;
    std::vector<std::array<float, 4>> values;
};
// Where the fields lie in a written file.
struct KmetLayout {
    std::vector<size_t> offsetFields; // every self-relative offset the loader checks
    std::vector<size_t> countFields;  // every count
    std::vector<size_t> arrayEnds;    // the end of every counted array and string
};

class CKmetWriter {
public:
    std::vector<uint8_t> Write(const KmetFile& f, KmetLayout* layout = nullptr) {
        m_bytes.assign(76, 0);
        m_layout = KmetLayout{};
        Put(0, 'K' | 'M' << 8 | 'E' << 16 | (uint32_t)'T' << 24);
        Put(4, 1);
        Put(12, f.byFileId ? 1 : 0);
        const uint32_t effects = (uint32_t)f.effects.size();
        const uint32_t replaces = (uint32_t)(f.byFileId ? f.replaceIds.size() : f.replacePaths.size());
        const uint32_t textures = (uint32_t)(f.byFileId ? f.textureIds.size() : f.texturePaths.size());
        Count(16, effects);
        Count(32, replaces);
        Count(52, textures);
        Count(60, (uint32_t)f.colors.size());
        // Effect keys.
        std::vector<uint32_t> keys;
        for (const KmetEffect& e : f.effects)
            keys.push_back(e.key);
        Ref(20, Words(keys));
        // Effect records, through a table of offsets.
        const size_t effectTable = Reserve(4 * effects);
        Ref(28, effectTable);
        for (uint32_t i = 0; i < effects; ++i) {
            const KmetEffect& e = f.effects[i];
            const size_t record = Reserve(28);
            Ref(effectTable + 4 * i, record);
            Put(record, e.flags);
            Count(record + 4, (uint32_t)e.layers.size());
            std::vector<uint32_t> ops, types, indices, flags, sets;
            for (const KmetLayer& l : e.layers) {
                ops.push_back(l.op);
                types.push_back(l.type);
                indices.push_back(l.index);
                flags.push_back(l.flags);
                sets.push_back((uint32_t)l.texSet);
            }
            Ref(record + 8, Words(ops));
            Ref(record + 12, Words(types));
            Ref(record + 16, Words(indices));
            Ref(record + 20, Words(flags));
            Ref(record + 24, Words(sets));
        }
        // Replacement keys.
        if (f.byFileId) {
            Ref(36, Words(f.replaceIds));
        } else {
            const size_t table = Reserve(4 * replaces);
            Ref(36, table);
            for (uint32_t i = 0; i < replaces; ++i)
                Ref(table + 4 * i, Wide(f.replacePaths[i]));
        }
        // Per effect, R replacement records of 32 bytes.
        const size_t replaceTable = Reserve(4 * effects);
        Ref(40, replaceTable);
        for (uint32_t i = 0; i < effects; ++i) {
            const size_t records = Reserve(32 * replaces);
            Ref(replaceTable + 4 * i, records);
            for (uint32_t r = 0; r < replaces; ++r) {
                const KmetReplacement none;
                const KmetReplacement& rep = r < f.effects[i].replacements.size() ? f.effects[i].replacements[r] : none;
                const size_t at = records + 32 * r;
                if (f.byFileId)
                    Put(at, rep.fileId);
                else
                    Ref(at, Wide(rep.path));
                Count(at + 4, (uint32_t)rep.textures.size());
                std::vector<uint32_t> texTypes, texIndices, names, types, values;
                for (const auto& t : rep.textures) {
                    texTypes.push_back(t[0]);
                    texIndices.push_back(t[1]);
                }
                Ref(at + 8, Words(texTypes));
                Ref(at + 12, Words(texIndices));
                Count(at + 16, (uint32_t)rep.settings.size());
                for (const KmetSetting& s : rep.settings) {
                    names.push_back(s.nameIndex);
                    types.push_back(s.type);
                    values.push_back(s.value);
                }
                Ref(at + 20, Words(names));
                Ref(at + 24, Words(types));
                Ref(at + 28, Words(values));
            }
        }
        // Setting names: a table of offsets to narrow strings (uncounted: not an array end).
        const size_t nameTable = Reserve(4 * f.settingNames.size(), false);
        Ref(48, nameTable, false);
        for (size_t i = 0; i < f.settingNames.size(); ++i) {
            const size_t at = m_bytes.size();
            m_bytes.insert(m_bytes.end(), f.settingNames[i].begin(), f.settingNames[i].end());
            m_bytes.push_back(0);
            Align();
            PutRef(nameTable + 4 * i, at);
        }
        // Textures.
        if (f.byFileId) {
            Ref(56, Words(f.textureIds));
        } else {
            const size_t table = Reserve(4 * textures);
            Ref(56, table);
            for (uint32_t i = 0; i < textures; ++i)
                Ref(table + 4 * i, Wide(f.texturePaths[i]));
        }
        Ref(64, Words(f.colors));
        // Setting values (uncounted).
        const size_t values = m_bytes.size();
        for (const auto& v : f.values)
            for (float x : v) {
                uint32_t bits;
                memcpy(&bits, &x, 4);
                m_bytes.resize(m_bytes.size() + 4);
                Put(m_bytes.size() - 4, bits);
            }
        Ref(72, values, false);
        m_bytes.resize(m_bytes.size() + 4); // a tail, so the offset at 8 can lie inside
        Put(8, 76);
        if (layout)
            *layout = m_layout;
        return m_bytes;
    }

private:
    void Put(size_t at, uint32_t v) {
        for (unsigned k = 0; k < 4; ++k)
            m_bytes[at + k] = (uint8_t)(v >> (8 * k));
    }
    void PutRef(size_t field, size_t target) { Put(field, (uint32_t)(int32_t)((int64_t)target - (int64_t)field)); }
    void Ref(size_t field, size_t target, bool checked = true) {
        PutRef(field, target);
        if (checked)
            m_layout.offsetFields.push_back(field);
    }
    void Count(size_t field, uint32_t value) {
        Put(field, value);
        m_layout.countFields.push_back(field);
    }
    size_t Reserve(size_t bytes, bool counted = true) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + bytes, 0);
        if (bytes && counted)
            m_layout.arrayEnds.push_back(at + bytes);
        return at;
    }
    size_t Words(const std::vector<uint32_t>& words) {
        const size_t at = Reserve(4 * words.size());
        for (size_t i = 0; i < words.size(); ++i)
            Put(at + 4 * i, words[i]);
        return at;
    }
    size_t Wide(const std::u16string& s) {
        const size_t at = m_bytes.size();
        for (char16_t c : s) {
            m_bytes.push_back((uint8_t)c);
            m_bytes.push_back((uint8_t)(c >> 8));
        }
        m_bytes.push_back(0);
        m_bytes.push_back(0);
        m_layout.arrayEnds.push_back(m_bytes.size());
        Align();
        return at;
    }
    void Align() {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
    }

    std::vector<uint8_t> m_bytes;
    KmetLayout m_layout;
};

inline std::vector<uint8_t> KmetWrite(const KmetFile& f, KmetLayout* layout = nullptr) {
    return CKmetWriter().Write(f, layout);
}
