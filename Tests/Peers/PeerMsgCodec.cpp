// PeerMsgCodec: the peer's field codec and the record layouts it predicts.
#include "Tests/Peers/PeerMsgCodec.h"

#include <algorithm>
#include <cstring>

namespace {

enum : uint32_t {
    T_DWORD = 0,
    T_FLOAT = 1,
    T_VEC2 = 2,
    T_VEC3 = 3,
    T_INT = 4,
    T_BLOB = 5,
    T_ARRAY = 6,
    T_STRING = 7,
    T_INT_B = 8,
    T_BLOB_B = 9,
    T_ARRAY_B = 10,
    T_ARRAY_SIZE = 11,
    T_STRUCT = 12,
};

uint32_t Type(uint32_t cmd) {
    return cmd & 15;
}
uint32_t Index(uint32_t cmd) {
    return (cmd >> 4) & 15;
}
uint32_t Count(uint32_t cmd) {
    return cmd >> 8;
}

void PutLe(PeerBytes* out, uint32_t value, unsigned bytes) {
    for (unsigned k = 0; k < bytes; ++k)
        out->push_back((uint8_t)(value >> (8 * k)));
}

// Fixed slot size of field c of a descriptor (arrays take the maximum that the size
// field before them announces).
size_t SlotBytes(const PeerDesc& d, uint32_t c) {
    const uint32_t cmd = d.cmds[c], n = Count(cmd);
    switch (Type(cmd)) {
        case T_VEC2:
            return 8;
        case T_VEC3:
            return 12;
        case T_BLOB:
        case T_BLOB_B:
            return n;
        case T_ARRAY:
        case T_ARRAY_B:
            return c > 1 ? (size_t)Count(d.cmds[c - 1]) << Index(d.cmds[c - 1]) : 0;
        case T_STRING:
            return 2 * (size_t)n;
        default:
            return 4;
    }
}

// Walks the fields of msg in wire order with the item loop of the descriptor.
// field(c, value) sees every field; items(c, k) follows the last item of the type-12
// field c. False when msg has too few or too many fields.
template <class FieldFn, class ItemsFn>
bool Walk(const PeerDesc& d, const PeerMsg& m, FieldFn field, ItemsFn items) {
    size_t f = 0;
    for (uint32_t c = 1; c < d.count; ++c) {
        if (f >= m.fields.size())
            return false;
        field(c, m.fields[f++]);
        if (Type(d.cmds[c]) != T_STRUCT)
            continue;
        const uint32_t k = m.fields[f - 1].w[0];
        for (uint32_t item = 0; item < k; ++item)
            for (uint32_t c2 = c + 1; c2 < d.count; ++c2) {
                if (f >= m.fields.size())
                    return false;
                field(c2, m.fields[f++]);
            }
        items(c, k);
        break;
    }
    return f == m.fields.size();
}

class Reader {
public:
    Reader(const uint8_t* data, size_t bytes) : m_data(data), m_bytes(bytes) {}
    bool Get(size_t n, uint32_t* value) {
        if (m_bytes - m_at < n)
            return false;
        *value = 0;
        for (size_t k = 0; k < n; ++k)
            *value |= (uint32_t)m_data[m_at + k] << (8 * k);
        m_at += n;
        return true;
    }
    bool Bytes(size_t n, PeerBytes* out) {
        if (m_bytes - m_at < n)
            return false;
        out->assign(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return true;
    }
    size_t At() const { return m_at; }

private:
    const uint8_t* m_data;
    size_t m_bytes;
    size_t m_at = 0;
};

} // namespace

bool PeerEncode(const PeerDesc& d, const PeerMsg& m, uint32_t wireId, PeerBytes* wire) {
    PeerBytes out;
    PutLe(&out, wireId, 2);
    const bool ok = Walk(
        d, m,
        [&](uint32_t c, const PeerField& v) {
            const uint32_t cmd = d.cmds[c];
            switch (Type(cmd)) {
                case T_DWORD:
                case T_FLOAT:
                case T_VEC2:
                case T_VEC3:
                    for (uint32_t k = 0; k < std::max<uint32_t>(1, Type(cmd)); ++k)
                        PutLe(&out, v.w[k], 4);
                    break;
                case T_INT:
                case T_INT_B:
                    PutLe(&out, v.w[0], Count(cmd));
                    break;
                case T_ARRAY_SIZE:
                    PutLe(&out, v.w[0], 2);
                    break;
                case T_STRUCT:
                    PutLe(&out, v.w[0], 1);
                    break;
                case T_STRING:
                    PutLe(&out, (uint32_t)v.text.size(), 2);
                    for (char16_t unit : v.text)
                        PutLe(&out, unit, 2);
                    break;
                default: // blobs and arrays: the bytes as they are
                    out.insert(out.end(), v.bytes.begin(), v.bytes.end());
                    break;
            }
        },
        [](uint32_t, uint32_t) {});
    if (ok)
        wire->insert(wire->end(), out.begin(), out.end());
    return ok;
}

PeerDecodeResult PeerDecode(PeerFindProc find, void* context, bool sentByClient, const uint8_t* data, size_t bytes,
                            size_t* used, PeerMsg* msg, std::string* why) {
    Reader r(data, bytes);
    uint32_t id = 0;
    if (!r.Get(2, &id))
        return PEER_DECODE_MORE;
    if (sentByClient) {
        if (!(id & 0x8000)) {
            *why = "id " + std::to_string(id) + " without bit 15";
            return PEER_DECODE_BAD;
        }
        id &= 0x7FFF;
    }
    const PeerDesc* d = find(id, context);
    if (!d) {
        *why = "unknown id " + std::to_string(id);
        return PEER_DECODE_BAD;
    }
    PeerMsg m;
    m.id = id;
    uint32_t c = 1, itemStart = 0, itemsLeft = 0, arrayBytes = 0;
    for (;;) {
        if (c == d->count) {
            if (!itemsLeft)
                break;
            --itemsLeft;
            c = itemStart;
            continue;
        }
        const uint32_t cmd = d->cmds[c], n = Count(cmd);
        PeerField v;
        bool have = true, done = false;
        switch (Type(cmd)) {
            case T_DWORD:
            case T_FLOAT:
            case T_VEC2:
            case T_VEC3:
                for (uint32_t k = 0; k < std::max<uint32_t>(1, Type(cmd)) && have; ++k)
                    have = r.Get(4, &v.w[k]);
                break;
            case T_INT:
            case T_INT_B:
                have = r.Get(n, &v.w[0]);
                break;
            case T_BLOB:
            case T_BLOB_B:
                have = r.Bytes(n, &v.bytes);
                break;
            case T_ARRAY_SIZE:
                have = r.Get(2, &v.w[0]);
                if (have && v.w[0] > n) {
                    *why = "array count " + std::to_string(v.w[0]) + " above " + std::to_string(n);
                    return PEER_DECODE_BAD;
                }
                arrayBytes = v.w[0] << Index(cmd);
                break;
            case T_ARRAY:
            case T_ARRAY_B:
                have = r.Bytes(arrayBytes, &v.bytes);
                break;
            case T_STRING: {
                uint32_t length = 0;
                have = r.Get(2, &length);
                if (have && length >= n) {
                    *why = "string of " + std::to_string(length) + " units in a slot of " + std::to_string(n);
                    return PEER_DECODE_BAD;
                }
                for (uint32_t k = 0; k < length && have; ++k) {
                    uint32_t unit = 0;
                    have = r.Get(2, &unit);
                    v.text.push_back((char16_t)unit);
                }
                break;
            }
            case T_STRUCT:
                have = r.Get(1, &v.w[0]);
                if (have && v.w[0] > n) {
                    *why = "item count " + std::to_string(v.w[0]) + " above " + std::to_string(n);
                    return PEER_DECODE_BAD;
                }
                if (have && !v.w[0])
                    done = true;
                itemStart = c + 1;
                itemsLeft = v.w[0] ? v.w[0] - 1 : 0;
                break;
            default:
                *why = "bad field word";
                return PEER_DECODE_BAD;
        }
        if (!have)
            return PEER_DECODE_MORE;
        m.fields.push_back(std::move(v));
        if (done)
            break;
        ++c;
    }
    *used = r.At();
    *msg = std::move(m);
    return PEER_DECODE_OK;
}

PeerMsg PeerRandomMsg(std::mt19937& rng, const PeerDesc& d, uint32_t maxItems) {
    PeerMsg m;
    m.id = d.cmds[0];
    uint32_t arrayBytes = 0;
    auto one = [&](uint32_t c) {
        const uint32_t cmd = d.cmds[c], n = Count(cmd);
        PeerField v;
        switch (Type(cmd)) {
            case T_DWORD:
            case T_FLOAT:
            case T_VEC2:
            case T_VEC3:
                for (uint32_t& w : v.w)
                    w = (uint32_t)rng();
                if (Type(cmd) < T_VEC3)
                    v.w[2] = 0;
                if (Type(cmd) < T_VEC2)
                    v.w[1] = 0;
                break;
            case T_INT:
            case T_INT_B:
                v.w[0] = n >= 4 ? (uint32_t)rng() : (uint32_t)rng() & ((1u << (8 * n)) - 1);
                break;
            case T_BLOB:
            case T_BLOB_B:
                for (uint32_t k = 0; k < n; ++k)
                    v.bytes.push_back((uint8_t)rng());
                break;
            case T_ARRAY_SIZE:
                v.w[0] = (uint32_t)(rng() % (n + 1));
                arrayBytes = v.w[0] << Index(cmd);
                break;
            case T_ARRAY:
            case T_ARRAY_B:
                for (uint32_t k = 0; k < arrayBytes; ++k)
                    v.bytes.push_back((uint8_t)rng());
                break;
            case T_STRING: {
                const uint32_t length = (uint32_t)(rng() % n);
                for (uint32_t k = 0; k < length; ++k)
                    v.text.push_back((char16_t)(1 + rng() % 0xFFFF));
                break;
            }
            case T_STRUCT: {
                const uint32_t cap = maxItems && maxItems < n ? maxItems : n;
                v.w[0] = (uint32_t)(rng() % (cap + 1));
                break;
            }
        }
        m.fields.push_back(std::move(v));
    };
    for (uint32_t c = 1; c < d.count; ++c) {
        one(c);
        if (Type(d.cmds[c]) != T_STRUCT)
            continue;
        const uint32_t k = m.fields.back().w[0];
        for (uint32_t item = 0; item < k; ++item)
            for (uint32_t c2 = c + 1; c2 < d.count; ++c2)
                one(c2);
        break;
    }
    return m;
}

size_t PeerRecordBytes(const PeerDesc& d) {
    size_t size = 4, itemStart = 0;
    uint32_t maxItems = 0;
    for (uint32_t c = 1; c < d.count; ++c) {
        size += SlotBytes(d, c);
        if (Type(d.cmds[c]) == T_STRUCT) {
            itemStart = size;
            maxItems = Count(d.cmds[c]);
        }
    }
    if (itemStart)
        size += (size - itemStart) * (maxItems - 1);
    return size;
}

namespace {

// Writes the record form of msg at out (packed: unused room zero; received: unused
// room untouched).
void LayOut(const PeerDesc& d, const PeerMsg& m, bool packed, PeerBytes* out) {
    size_t at = 0;
    auto put = [&](const void* p, size_t n) {
        if (out->size() < at + n)
            out->resize(at + n, 0);
        if (n)
            memcpy(out->data() + at, p, n);
        at += n;
    };
    auto skip = [&](size_t n) {
        if (packed) {
            PeerBytes zeros(n, 0);
            put(zeros.data(), n);
        } else {
            at += n;
        }
    };
    put(&m.id, 4);
    Walk(
        d, m,
        [&](uint32_t c, const PeerField& v) {
            const uint32_t cmd = d.cmds[c];
            switch (Type(cmd)) {
                case T_VEC2:
                case T_VEC3:
                    put(v.w, 4 * Type(cmd));
                    break;
                case T_BLOB:
                case T_BLOB_B:
                    put(v.bytes.data(), v.bytes.size());
                    break;
                case T_ARRAY:
                case T_ARRAY_B:
                    put(v.bytes.data(), v.bytes.size());
                    skip(SlotBytes(d, c) - v.bytes.size());
                    break;
                case T_STRING: {
                    const char16_t zero = 0;
                    put(v.text.data(), 2 * v.text.size());
                    put(&zero, 2);
                    skip(SlotBytes(d, c) - 2 * v.text.size() - 2);
                    break;
                }
                default:
                    put(v.w, 4);
                    break;
            }
        },
        [&](uint32_t c, uint32_t k) {
            if (!packed)
                return;
            size_t item = 0;
            for (uint32_t c2 = c + 1; c2 < d.count; ++c2)
                item += SlotBytes(d, c2);
            skip(item * (Count(d.cmds[c]) - k));
        });
}

} // namespace

PeerBytes PeerPackedRecord(const PeerDesc& d, const PeerMsg& m) {
    PeerBytes out;
    LayOut(d, m, true, &out);
    return out;
}

void PeerApplyReceivedRecord(const PeerDesc& d, const PeerMsg& m, PeerBytes* record) {
    const size_t size = record->size();
    LayOut(d, m, false, record);
    if (record->size() < size)
        record->resize(size);
}

std::vector<uintptr_t> PeerWords(const PeerDesc& d, const PeerMsg& m) {
    std::vector<uintptr_t> words{m.id};
    Walk(
        d, m,
        [&](uint32_t c, const PeerField& v) {
            const uint32_t cmd = d.cmds[c];
            switch (Type(cmd)) {
                case T_VEC2:
                case T_VEC3:
                    for (uint32_t k = 0; k < Type(cmd); ++k)
                        words.push_back(v.w[k]);
                    break;
                case T_BLOB:
                case T_BLOB_B:
                case T_ARRAY:
                case T_ARRAY_B:
                    words.push_back((uintptr_t)v.bytes.data());
                    break;
                case T_STRING:
                    words.push_back((uintptr_t)v.text.c_str());
                    break;
                default:
                    words.push_back(v.w[0]);
                    break;
            }
        },
        [](uint32_t, uint32_t) {});
    return words;
}
