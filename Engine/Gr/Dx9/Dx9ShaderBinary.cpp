// Dx9ShaderBinary: materials drawn with their own compiled techniques (the DX9S chunk
// of material data): validation of the chunk, the choice of a technique by the shader
// detail level and the device's shader versions, the loading of its passes through
// the shader cache, and the application of a pass.
//
// Guarantees: the chunk is outside data, so every offset, array, name, count and
// index in it is checked at both ends before anything is read or asserted; a chunk
// that breaks any rule is refused whole with "Invalid shader data for %u." and the
// material is drawn through its layers. Every shader the object adds to the cache is
// released when it is destroyed.
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDdi.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <bit>
#include <vector>

namespace {

// The first character lands in the lowest byte, so the result equals LoadLe32 of the four
// characters in file order: 'D','X','9','S' gives 0x53395844. The inner casts keep a negative char
// from spreading its sign over the higher bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return (uint32_t)(uint8_t)a | (uint32_t)(uint8_t)b << 8 | (uint32_t)(uint8_t)c << 16 | (uint32_t)(uint8_t)d << 24;
}
constexpr uint32_t KMAT_DATA_CHUNK_DX9 = FourCc('D', 'X', '9', 'S');
constexpr uint32_t KMAT_DATA_CHUNK_TECHNIQUE = FourCc('T', 'E', 'C', 'H');
constexpr uint32_t KMAT_DATA_CHUNK_PASS = FourCc('P', 'A', 'S', 'S');
// Record sizes in bytes. The chunk head is three {count, offset} word pairs, a sampler block is
// {texture, value count, offset}, a technique ends with two 16-bit shader versions at 24 and 26,
// and a pass ends with its flags word at 48. Reading a further field of a record means raising its
// size here, because Entry proves only this many bytes.
constexpr uint32_t kChunkHead = 24, kSamplerBlock = 12, kTechnique = 28, kPass = 52;
constexpr uint32_t kMaxTexGen = 7;
// Direct3D 9 version tokens carry 0xFFFF in the upper half for pixel shaders and 0xFFFE for vertex
// shaders, so one comparison against this value tells them apart.
constexpr uint32_t kPixelShaderToken = 0xFFFF0000;
// Material shader flags the technique reads.
constexpr uint32_t kShaderCullCcw = 0x4, kShaderCullCw = 0x8, kShaderCullNone = 0x10, kShaderLitSpecular = 0x1000;
constexpr uint32_t kLightingSpecular = 0x10;
// Bit n of a sampler mask stands for sampler state n. These are the three states the anisotropy
// upgrade writes, whether or not the block sets them.
constexpr uint32_t kSamplerFilterBits = 1u << D3DSAMP_MINFILTER | 1u << D3DSAMP_MIPFILTER | 1u << D3DSAMP_MAXANISOTROPY;

// A view of the chunk's payload: every read is of a position proven inside it.
struct Chunk {
    const uint8_t* p;
    uint32_t size;

    // Checks nothing itself: the caller must have proven the four bytes at `at` through Ref, Span
    // or a record size.
    uint32_t U32(int64_t at) const { return LoadLe32(p + at); }
    // The target of the self-relative offset at `at`, or -1 when the word or the
    // target lies outside the payload.
    int64_t Ref(int64_t at) const {
        if (at < 0 || at + 4 > size)
            return -1;
        // Offsets are signed and count from their own word, so a target may lie before it: -8
        // stored at 20 leads to 12. The sum is 64-bit and cannot wrap.
        const int64_t target = at + (int32_t)U32(at);
        return target >= 0 && target < size ? target : -1;
    }
    // The target of the offset at `at` when `bytes` bytes fit there, else -1.
    int64_t Span(int64_t at, uint64_t bytes) const {
        const int64_t target = Ref(at);
        // Ref proves only the first byte of the target, this the whole length. Callers form
        // `bytes` in 64 bits (4ull * count), so a huge count fails here instead of wrapping to a
        // small one. A target at the very end fails even for zero bytes.
        return target >= 0 && (uint64_t)target + bytes <= size ? target : -1;
    }
    // A name counts only if its terminating zero lies inside this view. For the narrowed view of a
    // shader record that means inside the record, not just somewhere in the chunk.
    bool Name(int64_t at) const {
        const int64_t start = Ref(at);
        if (start < 0)
            return false;
        for (int64_t i = start; i < size; ++i)
            if (!p[i])
                return true;
        return false;
    }
    // Entry i of a table of offsets to records of at least `bytes` bytes.
    int64_t Entry(int64_t table, uint32_t i, uint32_t bytes) const { return Span(table + 4 * (int64_t)i, bytes); }
};

// Positions and entry counts of the chunk's three offset tables. A position may be -1 when its
// count is 0, so test an index against the count before passing it to Entry.
struct Tables {
    int64_t samplers, shaders, techniques;
    uint32_t samplerCount, shaderCount, techniqueCount;
};

bool ReadTables(const Chunk& c, Tables* t) {
    if (c.size < kChunkHead)
        return false;
    t->samplerCount = c.U32(0);
    t->shaderCount = c.U32(8);
    t->techniqueCount = c.U32(16);
    t->samplers = c.Span(4, 4ull * t->samplerCount);
    t->shaders = c.Span(12, 4ull * t->shaderCount);
    t->techniques = c.Span(20, 4ull * t->techniqueCount);
    // An empty table may point anywhere: nothing of it is read.
    return (t->samplers >= 0 || !t->samplerCount) && (t->shaders >= 0 || !t->shaderCount) &&
           (t->techniques >= 0 || !t->techniqueCount);
}

// The block leads to a list of one mask word followed by one value per set bit. The stored count
// must equal the number of bits, because BuildSamplerStates and ApplyPass later size the list from
// the mask alone: mask 0x60 needs exactly two values.
bool ValidSamplerBlock(const Chunk& c, int64_t block, uint32_t textureCount) {
    if (block < 0 || c.U32(block) >= textureCount)
        return false;
    const uint32_t values = c.U32(block + 4);
    const int64_t list = c.Span(block + 8, 4ull + 4ull * values);
    return list >= 0 && (uint32_t)std::popcount(c.U32(list)) == values;
}

// A shader record: every part inside its own 8 + size bytes, at least one token, and
// every constant a register range of at least one register with a terminated name.
bool ValidShaderRecord(const Chunk& c, int64_t record) {
    if (record < 0)
        return false;
    // Summed in 64 bits, so a size field near 0xFFFFFFFF cannot wrap to a small record. The
    // narrowing to 32 bits below loses nothing, since by then bytes is at most the chunk's size.
    const uint64_t bytes = 8ull + c.U32(record + 4);
    if (bytes < DX_SHADER_RECORD_HEADER || (uint64_t)record + bytes > c.size)
        return false;
    // A view of the record alone: its offsets are checked against its own end, because
    // LoadTechnique hands just these bytes to the shader cache.
    const Chunk r{c.p + record, (uint32_t)bytes};
    const uint32_t tokens = r.U32(8), constants = r.U32(16);
    if (!tokens || r.Span(12, 4ull * tokens) < 0)
        return false;
    if (!constants)
        return true;
    const int64_t words = r.Span(20, 4ull * constants), names = r.Span(24, 4ull * constants);
    if (words < 0 || names < 0)
        return false;
    // A constant word is first register | count << 16, so anything below 0x10000 covers no
    // register. 0x00040010 is four registers from 16.
    for (uint32_t i = 0; i < constants; ++i)
        if (r.U32(words + 4 * i) < 0x10000 || !r.Name(names + 4 * i))
            return false;
    return true;
}

// Reads the first token through the record's offset without checks, so the record must already
// have passed ValidShaderRecord, which also guarantees at least one token.
bool IsPixelShaderRecord(const Chunk& c, int64_t record) {
    return c.U32(c.Ref(record + 12)) >= kPixelShaderToken;
}

bool ValidTexGen(uint32_t word) {
    if (word == SHADER_TEXGEN_UNUSED)
        return true;
    const uint32_t kind = word & SHADER_TEXGEN_KIND_MASK;
    return kind != 14 && kind != 15;
}

// Checks one pass against tables whose shader records are already proven. A count of zero for
// states, samplers or texGen means that its offset is not looked at.
bool ValidPass(const Chunk& c, const Tables& t, int64_t pass, uint32_t textureCount) {
    if (pass < 0 || c.U32(pass) != KMAT_DATA_CHUNK_PASS)
        return false;
    const uint32_t states = c.U32(pass + 8);
    if (states) {
        const int64_t list = c.Span(pass + 12, 4ull * states);
        // A state list is two mask words, then one value per bit set in either: masks with 3 and 1
        // bits need states == 6. The test for fewer than 2 comes before the second mask is read,
        // as a one-word list would end before it.
        if (list < 0 || states < 2 ||
            states != 2u + (uint32_t)(std::popcount(c.U32(list)) + std::popcount(c.U32(list + 4))))
            return false;
    }
    const uint32_t samplers = c.U32(pass + 16);
    if (samplers) {
        const int64_t list = c.Span(pass + 20, 4ull * samplers);
        if (list < 0)
            return false;
        for (uint32_t i = 0; i < samplers; ++i) {
            const uint32_t index = c.U32(list + 4 * i);
            if (index >= t.samplerCount ||
                !ValidSamplerBlock(c, c.Entry(t.samplers, index, kSamplerBlock), textureCount))
                return false;
        }
    }
    const uint32_t pixel = c.U32(pass + 24), vertex = c.U32(pass + 28);
    // A pass must name a pixel shader. The vertex index is optional: any value from shaderCount up
    // means the pass brings none and LoadTechnique keeps the generated one. An index inside the
    // table must not name a pixel shader.
    if (pixel >= t.shaderCount || !IsPixelShaderRecord(c, c.Entry(t.shaders, pixel, DX_SHADER_RECORD_HEADER)))
        return false;
    if (vertex < t.shaderCount && IsPixelShaderRecord(c, c.Entry(t.shaders, vertex, DX_SHADER_RECORD_HEADER)))
        return false;
    const uint32_t texGen = c.U32(pass + 32);
    if (texGen > kMaxTexGen)
        return false;
    if (texGen) {
        // Two parallel arrays, one entry per output. Transform entries are not checked for range
        // here, since LoadTechnique turns an index outside the material's transforms into "none".
        const int64_t words = c.Span(pass + 36, 4ull * texGen), transforms = c.Span(pass + 40, 4ull * texGen);
        if (words < 0 || transforms < 0)
            return false;
        for (uint32_t i = 0; i < texGen; ++i)
            if (!ValidTexGen(c.U32(words + 4 * i)))
                return false;
    }
    return true;
}

// A technique without passes is accepted. If it is chosen, the object ends up without passes and
// Create marks it as not valid.
bool ValidTechnique(const Chunk& c, const Tables& t, int64_t technique, uint32_t textureCount) {
    if (technique < 0 || c.U32(technique) != KMAT_DATA_CHUNK_TECHNIQUE || !c.Name(technique + 8))
        return false;
    const uint32_t passes = c.U32(technique + 16);
    const int64_t table = c.Span(technique + 20, 4ull * passes);
    if (passes && table < 0)
        return false;
    for (uint32_t i = 0; i < passes; ++i)
        if (!ValidPass(c, t, c.Entry(table, i, kPass), textureCount))
            return false;
    return true;
}

// ---- the object --------------------------------------------------------------------------------

struct PassEntry {
    uint32_t cullMode = D3DCULL_NONE;
    // The two defaults mean "nothing held". ReleasePasses skips them, which lets it run over
    // passes that were only partly loaded.
    uint32_t pixelShader = DX_SHADER_NO_ID;
    uint32_t vertexShader = DX_VERTEX_SHADER_GENERATED;
    uint32_t lightingFlags = 0;
    std::vector<uint32_t> samplerTextures;
    // As Dx9PassInfo hands it out: transform index, with 0x100 for bump matrices, or 0xFFFFFFFF
    // for none.
    std::vector<uint32_t> texTransforms;
    std::vector<uint32_t> samplerStates; // {n, start of block i..., blocks {mask, values}}
    // From the pass record.
    std::vector<uint32_t> renderStates;
    uint32_t texGenCount = 0;
    std::vector<uint32_t> texGen;
    uint32_t passFlags = 0;
};

// Built in three steps: construct, attach to the context, Create. After Create the pass entries
// stay unchanged until destruction, which the pointers given out by ApplyPass and GetVertexInfo
// depend on.
class Dx9ShaderBinary final : public Dx9Shader {
public:
    Dx9ShaderBinary(DxContext* context, uint32_t shaderId) : m_context(context), m_shaderId(shaderId) {}
    ~Dx9ShaderBinary() override;
    // Releases every shader the passes added and forgets the passes.
    void ReleasePasses();
    uint32_t ApplyPass(unsigned pass, Dx9PassInfo* info) override;
    uint32_t GetPassCount() const override { return (uint32_t)m_passes.size(); }
    void GetVertexInfo(unsigned pass, uint32_t* vertexShaderId, uint32_t* lightingFlags, uint32_t* texGenCount,
                       const uint32_t** texGen) override;
    // Create sets the technique back to -1 when no pass was loaded, so true also means there is at
    // least one pass.
    bool IsValid() const override { return m_technique != (unsigned)-1; }

    // Loads from the chunk (null: none) with the anisotropy level of the upgrade (0: none).
    void Create(const DdiShaderBinary* binary, uint32_t anisotropyLevel);

private:
    bool ChooseTechnique(const Chunk& c, const Tables& t);
    bool LoadTechnique(const Chunk& c, const Tables& t, const DdiShaderBinary& binary);
    void BuildSamplerStates(const Chunk& c, const Tables& t, int64_t samplerList, uint32_t samplers, PassEntry* entry);
    uint32_t m_anisotropy = 0;

    DxContext* m_context;
    const uint8_t* m_data = nullptr;
    uint32_t m_shaderId;
    std::vector<PassEntry> m_passes;
    unsigned m_technique = (unsigned)-1;
};

// Expects to be attached under its id. The slot is cleared only while it still points here, so
// another object's entry is left alone. The context's shader cache must still exist, as the passes
// give their references back to it.
Dx9ShaderBinary::~Dx9ShaderBinary() {
    ASSERTMSG(m_shaderId < m_context->shaderArray.size() && m_context->shaderArray[m_shaderId] == this,
              "m_context->shaderArray[m_shaderId] == this");
    if (m_shaderId < m_context->shaderArray.size() && m_context->shaderArray[m_shaderId] == this)
        m_context->shaderArray[m_shaderId] = nullptr;
    ReleasePasses();
}

// Gives back one reference for each successful add. Passes that share a record each took their
// own, so each releases it.
void Dx9ShaderBinary::ReleasePasses() {
    for (const PassEntry& entry : m_passes) {
        if (entry.pixelShader != DX_SHADER_NO_ID)
            Dx9ShaderCacheRelease(m_context->shaderCache, entry.pixelShader);
        if (entry.vertexShader != DX_VERTEX_SHADER_GENERATED)
            Dx9ShaderCacheRelease(m_context->shaderCache, entry.vertexShader);
    }
    m_passes.clear();
}

// Validates the whole chunk before choosing from it. Whatever goes wrong, the object stays usable
// with zero passes, which is how callers recognise that the material needs another shader.
void Dx9ShaderBinary::Create(const DdiShaderBinary* found, uint32_t anisotropyLevel) {
    m_anisotropy = anisotropyLevel;
    if (found && found->chunk) {
        const DdiShaderBinary& binary = *found;
        const Chunk c{binary.chunk, binary.bytes};
        Tables t;
        if (!Dx9ShaderBinaryValidate(binary.chunk, binary.bytes, binary.textureCount) || !ReadTables(c, &t)) {
            LogMsgAnsi(LOG_ERROR, "Invalid shader data for %u.", m_shaderId);
        } else {
            m_data = binary.chunk;
            // No fitting technique is not a data error, so that case logs nothing here. A failed
            // load may already hold references from earlier passes, and ReleasePasses returns
            // them.
            if (ChooseTechnique(c, t) && !LoadTechnique(c, t, binary)) {
                LogMsgAnsi(LOG_ERROR, "Invalid shader data for %u.", m_shaderId);
                ReleasePasses();
            }
        }
    }
    if (!m_passes.empty()) {
        if (auto mark = DxCallback<DdiIdMarkProc>(DDI_CB_ID_MARK))
            mark(m_context->ddiIndex, DDI_KIND_SHADER, m_shaderId);
    } else {
        m_data = nullptr;
        m_technique = (unsigned)-1;
    }
}

// Takes the first technique the device supports whose name suits the detail level: 'h' needs 3,
// 'm' needs 2, 'l' needs 1. Until one fits, the last supported one is kept, so with h, m, l at
// level 2 the second wins, while a lone 'h' at level 1 is still used. Level 0 turns compiled
// techniques off.
bool Dx9ShaderBinary::ChooseTechnique(const Chunk& c, const Tables& t) {
    const uint32_t level = m_context->shaderDetail;
    if (!level)
        return false;
    // The low half of a Direct3D version word is major << 8 | minor, the form the technique's two
    // requirements are compared in: a device at 0x0200 passes over a technique that asks for
    // 0x0300.
    const uint32_t ps = m_context->adapter.pixelShaderVersion & 0xFFFF;
    const uint32_t vs = m_context->adapter.vertexShaderVersion & 0xFFFF;
    unsigned candidate = (unsigned)-1;
    for (uint32_t i = 0; i < t.techniqueCount; ++i) {
        const int64_t tech = c.Entry(t.techniques, i, kTechnique);
        if ((uint32_t)LoadLe16(c.p + tech + 24) > ps || (uint32_t)LoadLe16(c.p + tech + 26) > vs)
            continue;
        candidate = i;
        const char first = (char)c.p[c.Ref(tech + 8)];
        if ((first == 'h' && level >= 3) || (first == 'm' && level >= 2) || (first == 'l' && level >= 1))
            break;
        // The candidate is already set at this point, so a technique with another first letter is
        // reported, ends the search and is still the one chosen.
        if (first != 'h' && first != 'm' && first != 'l') {
            LogMsgAnsi(LOG_ERROR, "Invalid shader technique name for %u.", m_shaderId);
            break;
        }
    }
    m_technique = candidate;
    return candidate != (unsigned)-1;
}

// Packs all samplers into one array: the count, one start index each, then the blocks. With two
// samplers and two values in the first block, the starts are 3 and 6. When anisotropyLevel allows
// it, filters are replaced on the way.
void Dx9ShaderBinary::BuildSamplerStates(const Chunk& c, const Tables& t, int64_t samplerList, uint32_t samplers,
                                         PassEntry* entry) {
    const uint32_t level = m_anisotropy;
    // Lives outside the loop on purpose of its effect: the first sampler that does not qualify
    // ends the upgrade for itself and all later ones, while earlier ones keep theirs.
    bool upgrading = level != 0;
    std::vector<uint32_t>& out = entry->samplerStates;
    out.assign(1 + samplers, 0);
    out[0] = samplers;
    for (uint32_t i = 0; i < samplers; ++i) {
        const int64_t block = c.Entry(t.samplers, c.U32(samplerList + 4 * i), kSamplerBlock);
        entry->samplerTextures.push_back(c.U32(block));
        const int64_t list = c.Ref(block + 8);
        const uint32_t mask = c.U32(list);
        std::vector<uint32_t> values;
        for (uint32_t k = 0; k < (uint32_t)std::popcount(mask); ++k)
            values.push_back(c.U32(list + 4 + 4 * k));
        // The value of a state the block sets, or `absent`.
        auto value = [&](uint32_t state, uint32_t absent) {
            if (!(mask & 1u << state))
                return absent;
            // Values are stored in bit order, so a state's place is the number of set bits below
            // its own: in mask 0x60, state 6 is values[1].
            return values[(size_t)std::popcount(mask & ((1u << state) - 1))];
        };
        if (upgrading) {
            const uint32_t min = value(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
            const uint32_t mip = value(D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            const uint32_t anisotropy = value(D3DSAMP_MAXANISOTROPY, 0);
            upgrading = min != D3DTEXF_POINT && mip != D3DTEXF_NONE && mip != D3DTEXF_POINT && anisotropy <= level;
        }
        out[1 + i] = (uint32_t)out.size();
        if (!upgrading) {
            out.push_back(mask);
            out.insert(out.end(), values.begin(), values.end());
            continue;
        }
        const uint32_t upgraded = mask | kSamplerFilterBits;
        out.push_back(upgraded);
        // Walks the bits from the lowest, the order a block's values must have. A mask of 0x20
        // grows to 0x4E0 and gets four values. Bits other than the three filter states come from
        // the block's own mask, so value() finds them.
        for (uint32_t bits = upgraded; bits; bits &= bits - 1) {
            const uint32_t state = (uint32_t)std::countr_zero(bits);
            out.push_back(state == D3DSAMP_MINFILTER       ? D3DTEXF_ANISOTROPIC
                          : state == D3DSAMP_MIPFILTER     ? D3DTEXF_LINEAR
                          : state == D3DSAMP_MAXANISOTROPY ? level
                                                           : value(state, 0));
        }
    }
}

// Relies on the chunk having passed validation and does not test positions again. On false the
// caller must run ReleasePasses, since passes loaded so far hold cache references.
bool Dx9ShaderBinary::LoadTechnique(const Chunk& c, const Tables& t, const DdiShaderBinary& binary) {
    const int64_t tech = c.Entry(t.techniques, m_technique, kTechnique);
    const uint32_t passes = c.U32(tech + 16);
    const int64_t table = c.Ref(tech + 20);
    // Sized once before the loop, so the reference to each entry stays valid, and passes not
    // reached keep their "nothing held" defaults.
    m_passes.resize(passes);
    for (uint32_t i = 0; i < passes; ++i) {
        const int64_t pass = c.Entry(table, i, kPass);
        PassEntry& e = m_passes[i];
        const uint32_t passFlags = c.U32(pass + 48);
        // The material's flags win over the pass's own bits: with kShaderCullNone set, a pass with
        // bit 0x1 is still drawn without culling.
        e.cullMode = binary.shaderFlags & kShaderCullCcw    ? D3DCULL_CCW
                     : binary.shaderFlags & kShaderCullCw   ? D3DCULL_CW
                     : binary.shaderFlags & kShaderCullNone ? D3DCULL_NONE
                     : passFlags & 0x1                      ? D3DCULL_CCW
                     : passFlags & 0x2                      ? D3DCULL_CW
                                                            : D3DCULL_NONE;
        e.passFlags = passFlags;
        e.texGenCount = c.U32(pass + 32);
        if (e.texGenCount) {
            const int64_t words = c.Ref(pass + 36), transforms = c.Ref(pass + 40);
            for (uint32_t k = 0; k < e.texGenCount; ++k) {
                e.texGen.push_back(c.U32(words + 4 * k));
                const uint32_t entry = c.U32(transforms + 4 * k);
                // The low byte picks one of the material's transforms and bit 0x100 is carried
                // over: entry 0x102 with transforms[2] == 5 becomes 0x105.
                const uint32_t index = entry & 0xFF;
                e.texTransforms.push_back(entry == 0xFFFFFFFF || index >= binary.transformCount
                                              ? 0xFFFFFFFF
                                              : binary.transforms[index] | (entry & 0x100));
            }
        }
        const uint32_t pixel = c.U32(pass + 24), vertex = c.U32(pass + 28);
        auto add = [&](uint32_t index) {
            const int64_t record = c.Entry(t.shaders, index, DX_SHADER_RECORD_HEADER);
            // Passes the full record length, 8 + its size field, which ValidShaderRecord proved to
            // fit the chunk. Each success takes one reference that this object must return.
            return Dx9ShaderCacheAdd(m_context->shaderCache, c.p + record, 8 + c.U32(record + 4));
        };
        // Stored in the entry before anything else can fail, so that a refused vertex shader still
        // leads to this reference being released.
        e.pixelShader = add(pixel);
        if (e.pixelShader == DX_SHADER_NO_ID)
            return false;
        if (vertex < t.shaderCount) {
            const uint32_t id = add(vertex);
            if (id == DX_SHADER_NO_ID)
                return false;
            e.vertexShader = id;
        }
        e.lightingFlags = c.U32(pass + 44) | (binary.shaderFlags & kShaderLitSpecular ? kLightingSpecular : 0);
        const uint32_t samplers = c.U32(pass + 16);
        // With no samplers the list position is a dummy that is never read, and samplerStates
        // becomes just {0}.
        BuildSamplerStates(c, t, samplers ? c.Ref(pass + 20) : 0, samplers, &e);
        // Copied, so the device's words never depend on the data's alignment.
        const uint32_t states = c.U32(pass + 8);
        if (states) {
            const int64_t list = c.Ref(pass + 12);
            for (uint32_t k = 0; k < states; ++k)
                e.renderStates.push_back(c.U32(list + 4 * k));
        }
    }
    return true;
}

// Replays the pass in a fixed order: render states, cull mode, stage and sampler states, pixel
// shader, fog colour. Then it describes the pass to the draw path.
uint32_t Dx9ShaderBinary::ApplyPass(unsigned pass, Dx9PassInfo* info) {
    if (pass >= m_passes.size())
        return 0;
    const PassEntry& e = m_passes[pass];
    DxContext* context = m_context;
    if (!e.renderStates.empty())
        ApplyRenderStates(context, (unsigned)e.renderStates.size(), e.renderStates.data());
    // Set after the pass's list, so the cull mode worked out from the material's flags has the
    // last word.
    SetCachedRenderState(context, D3DRS_CULLMODE, e.cullMode);
    const uint32_t samplers = e.samplerStates.empty() ? 0 : e.samplerStates[0];
    for (uint32_t i = 0; i < samplers && i < SHADER_MAX_STAGES; ++i) {
        // Bit 0x100 of a texGen word asks for projected lookup on that stage. The lists are {mask,
        // values...} and the count is in words, so the plain case passes a single empty mask.
        if (i < e.texGenCount && e.texGen[i] != SHADER_TEXGEN_UNUSED && (e.texGen[i] & 0x100)) {
            const uint32_t projected[] = {1u << D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED};
            ApplyStageStates(context, i, 2, projected);
        } else {
            const uint32_t none[] = {0};
            ApplyStageStates(context, i, 1, none);
        }
        // Start indices count from the beginning of samplerStates, and the block's length follows
        // from its mask: one word plus one per set bit.
        const uint32_t* block = e.samplerStates.data() + e.samplerStates[1 + i];
        ApplySamplerStates(context, i, 1 + (unsigned)std::popcount(block[0]), block);
    }
    Dx9BindingList constants = {nullptr, 0};
    // May create the device shader on first use, and also fills in the constants. The result can
    // be null, and setting null leaves the device without a pixel shader.
    IDirect3DPixelShader9* shader = Dx9ShaderCacheGetPixelShader(context->shaderCache, e.pixelShader, &constants);
    if (shader != context->pixelShader) {
        context->pixelShader = shader;
        if (context->device)
            REPORT_IF_FAILED(context->device->SetPixelShader(shader));
    }
    if (context->hazeEnabled) {
        // The first flag that matches wins: 0x80 black, 0x100 mid grey, 0x200 white, otherwise the
        // current haze colour. With haze off, the fog colour is left as it was.
        const uint32_t fog = e.passFlags & 0x80    ? 0
                             : e.passFlags & 0x100 ? 0xFF7F7F7Fu
                             : e.passFlags & 0x200 ? 0xFFFFFFFFu
                                                   : context->hazeColorWord;
        // Only the value is cached: the fog colour is no part of any list.
        if (fog != context->rsValues[D3DRS_FOGCOLOR]) {
            context->rsValues[D3DRS_FOGCOLOR] = fog;
            if (context->device)
                REPORT_IF_FAILED(context->device->SetRenderState(D3DRS_FOGCOLOR, fog));
        }
    }
    info->constants = constants;
    info->samplerCount = samplers;
    info->texLayers = e.samplerTextures.data();
    info->texCoordCount = e.texGenCount;
    info->texGen = e.texGen.data();
    info->texTransform = e.texTransforms.data();
    info->passFlags = e.passFlags;
    return 1;
}

void Dx9ShaderBinary::GetVertexInfo(unsigned pass, uint32_t* vertexShaderId, uint32_t* lightingFlags,
                                    uint32_t* texGenCount, const uint32_t** texGen) {
    ASSERTMSG(pass < m_passes.size(), "passIndex < m_passes.Count()");
    ASSERTMSG(m_technique != (unsigned)-1, "m_technique != (unsigned)-1");
    // Unlike ApplyPass, a pass out of range counts as a caller's error, yet the outputs are still
    // filled: generated shader, no lighting flags, no texGen words.
    if (pass >= m_passes.size()) {
        *vertexShaderId = DX_VERTEX_SHADER_GENERATED;
        *lightingFlags = *texGenCount = 0;
        *texGen = nullptr;
        return;
    }
    const PassEntry& e = m_passes[pass];
    *vertexShaderId = e.vertexShader;
    *lightingFlags = e.lightingFlags;
    *texGenCount = e.texGenCount;
    *texGen = e.texGen.data();
}

} // namespace

// Covers the whole chunk, including techniques this device would never choose, so the verdict does
// not depend on the device or the detail level.
bool Dx9ShaderBinaryValidate(const uint8_t* chunk, uint32_t bytes, uint32_t textureCount) {
    if (!chunk)
        return false;
    const Chunk c{chunk, bytes};
    Tables t;
    if (!ReadTables(c, &t))
        return false;
    for (uint32_t i = 0; i < t.samplerCount; ++i)
        if (!ValidSamplerBlock(c, c.Entry(t.samplers, i, kSamplerBlock), textureCount))
            return false;
    // Must come before the techniques: ValidPass reads the first token of the shaders it names
    // without checking their records again.
    for (uint32_t i = 0; i < t.shaderCount; ++i)
        if (!ValidShaderRecord(c, c.Entry(t.shaders, i, DX_SHADER_RECORD_HEADER)))
            return false;
    for (uint32_t i = 0; i < t.techniqueCount; ++i)
        if (!ValidTechnique(c, t, c.Entry(t.techniques, i, kTechnique), textureCount))
            return false;
    return true;
}

Dx9Shader* Dx9ShaderBinaryCreate(DxContext* context, uint32_t shaderId) {
    DdiShaderBinary binary = {};
    auto get = DxCallback<DdiShaderGetBinaryProc>(DDI_CB_SHADER_GET_BINARY);
    // With no callback or no chunk, null goes on to Dx9ShaderBinaryCreateFrom, which still returns
    // an object, only without passes.
    const bool found = get && get(shaderId, KMAT_DATA_CHUNK_DX9, &binary);
    // Anisotropic filtering replaces a technique's filters only where the user asked for
    // it (metric 12 = 1), at the best level the device offers.
    uint32_t metric12 = 0, caps = 0;
    DxGetMetric(context, GR_METRIC_ANISOTROPY, &metric12);
    DxGetMetric(context, GR_METRIC_CAPS, &caps);
    // The highest capability bit present decides: caps 0x6 gives 8. Any metric value other than 1,
    // or none of the three bits, gives 0, which keeps the technique's own filters.
    const uint32_t level = metric12 != 1 ? 0 : caps & 0x8 ? 16 : caps & 0x4 ? 8 : caps & 0x2 ? 4 : 0;
    return Dx9ShaderBinaryCreateFrom(context, shaderId, found ? &binary : nullptr, level);
}

Dx9Shader* Dx9ShaderBinaryCreateFrom(DxContext* context, uint32_t shaderId, const DdiShaderBinary* binary,
                                     uint32_t anisotropyLevel) {
    Dx9ShaderBinary* shader = new Dx9ShaderBinary(context, shaderId);
    // Attached before loading, because the destructor expects the context's slot for this id to
    // hold the object. The slot must be empty beforehand.
    Dx9ShaderAttach(context, shader, shaderId);
    shader->Create(binary, anisotropyLevel);
    return shader;
}
