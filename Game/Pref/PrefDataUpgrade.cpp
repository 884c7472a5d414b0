// PrefDataUpgrade: the conversions that bring account blobs of versions 1 to 7 and
// character blobs of versions 2 to 4 to the current form, one version at a time.
//
// Blobs of versions 1 to 3 (account) and 2 to 4 (character) have sections without a
// length field, so each step parses every section of its version's form and fails on
// a tag that form does not have or on a section that does not fit: an old blob is
// either converted whole or not used. Guarantees: a step reads only the bytes it was
// given and writes a complete blob of the next version or reports failure.
#include "Game/Pref/Pref.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Services/DataVersion.h"
#include "Game/Pref/PrefDataLocal.h"

using namespace PrefData;

namespace {

// The step's input after its version word.
bool StepInput(unsigned bytes, const void* data, Reader* reader) {
    if (!data || bytes < 2)
        return false;
    *reader = {(const uint8_t*)data + 2, bytes - 2};
    return true;
}

// {count byte n, 2n bytes}: the old key bindings (and flag masks from version 3 on).
bool ReadCounted(Reader* in, uint8_t* n, const uint8_t** body) {
    return in->U8(n) && in->Bytes(2u * *n, body);
}

// A 'k' section of the forms without length fields, passed on unchanged.
bool CopyKeys(Reader* in, TArray<uint8_t>* out) {
    uint8_t n;
    const uint8_t* body;
    if (!ReadCounted(in, &n, &body))
        return false;
    PutU8(out, 'k');
    PutU8(out, n);
    PutBytes(out, body, 2u * n);
    return true;
}

// ---- account ---------------------------------------------------------------------------------

// Version 1: 'f' is one flag word W; version 2 carries a presence word and a value word.
bool AccountStep1(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    Reader in;
    if (!StepInput(bytes, data, &in))
        return false;
    PutU16(out, 2);
    while (in.left) {
        uint8_t tag;
        uint16_t word;
        in.U8(&tag);
        if (tag == 'f') {
            if (!in.U16(&word))
                return false;
            PutU8(out, 'f');
            PutU16(out, 0x0078);
            PutU16(out, (uint16_t)((word & 0x38) | (~word & 0x40)));
        } else if (tag == 'k') {
            if (!CopyKeys(&in, out))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Version 2 to 3: the flag words get the count byte of the later masks.
bool AccountStep2(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    Reader in;
    if (!StepInput(bytes, data, &in))
        return false;
    PutU16(out, 3);
    while (in.left) {
        uint8_t tag;
        const uint8_t* body;
        in.U8(&tag);
        if (tag == 'f') {
            if (!in.Bytes(4, &body))
                return false;
            PutU8(out, 'f');
            PutU8(out, 2);
            PutBytes(out, body, 4);
        } else if (tag == 'k') {
            if (!CopyKeys(&in, out))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Appends {tag, length, bytes}; false when the body is too long for a length field.
bool PutSection(TArray<uint8_t>* out, uint8_t tag, const uint8_t* body, unsigned length) {
    if (length > 0xFFFFu)
        return false;
    PutU8(out, tag);
    PutU16(out, (uint16_t)length);
    PutBytes(out, body, length);
    return true;
}

// Version 3 to 4: every section gets its length field; windows 44 to 72 start hidden.
bool AccountStep3(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    Reader in;
    if (!StepInput(bytes, data, &in))
        return false;
    PutU16(out, 4);
    while (in.left) {
        const uint8_t* start = in.p;
        uint8_t tag, n;
        const uint8_t* body;
        in.U8(&tag);
        ++start;
        if (tag == 'f' || tag == 'k' || tag == 's') {
            if (!ReadCounted(&in, &n, &body) || !PutSection(out, tag, start, (unsigned)(in.p - start)))
                return false;
        } else if (tag == 'w') {
            const uint8_t* mask;
            if (!in.U8(&n) || !in.Bytes(n, &mask))
                return false;
            TArray<uint8_t> section;
            PutU8(&section, n);
            PutBytes(&section, mask, n);
            for (unsigned id = 0; id < 8u * n; ++id) {
                if (!MaskTest(mask, id))
                    continue;
                uint8_t f;
                const uint8_t* pairs;
                if (!in.U8(&f) || !in.Bytes(PackedPairBytes(f), &pairs))
                    return false;
                unsigned window;
                if (PrefFindWindowInfo(id, &window, nullptr) && window >= 44 && window <= 72)
                    f &= (uint8_t)~1u;
                PutU8(&section, f);
                PutBytes(&section, pairs, PackedPairBytes(f));
            }
            if (!PutSection(out, 'w', section.Data(), section.Count()))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Versions 4 to 7: the form stayed; only the version word moves on.
bool AccountRaiseVersion(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    if (!data || bytes < 2)
        return false;
    const uint8_t* blob = (const uint8_t*)data;
    PutU16(out, (uint16_t)((blob[0] | (blob[1] << 8)) + 1));
    PutBytes(out, blob + 2, bytes - 2);
    return true;
}

const DataVersionUpgradeProc s_accountSteps[PREF_BLOB_VERSION_ACCT] = {
    nullptr,
    AccountStep1,
    AccountStep2,
    AccountStep3,
    AccountRaiseVersion,
    AccountRaiseVersion,
    AccountRaiseVersion,
    AccountRaiseVersion,
};

// ---- character -------------------------------------------------------------------------------

// Version 2 held a flag byte and bare key pairs.
bool CharacterStep2(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    Reader in;
    if (!StepInput(bytes, data, &in))
        return false;
    PutU16(out, 3);
    uint8_t b;
    if (!in.U8(&b))
        return true;
    PutU8(out, 'f');
    PutU16(out, (uint16_t)(((b & 1) ? 0x08 : 0) | ((b & 2) ? 0x10 : 0) | ((b & 4) ? 0x20 : 0)));
    const unsigned pairs = in.left / 2;
    if (pairs > 0xFF)
        return false;
    if (pairs) {
        PutU8(out, 'k');
        PutU8(out, (uint8_t)pairs);
        PutBytes(out, in.p, 2 * pairs);
    }
    return true;
}

// Version 3 to 4: the flag word becomes presence and values (only set flags travel).
bool CharacterStep3(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    Reader in;
    if (!StepInput(bytes, data, &in))
        return false;
    PutU16(out, 4);
    while (in.left) {
        uint8_t tag;
        uint16_t word;
        in.U8(&tag);
        if (tag == 'f') {
            if (!in.U16(&word))
                return false;
            PutU8(out, 'f');
            PutU16(out, word);
            PutU16(out, word);
        } else if (tag == 'k') {
            if (!CopyKeys(&in, out))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Version 4 to 5: flags become a current section; bindings and windows are dropped.
bool CharacterStep4(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    Reader in;
    if (!StepInput(bytes, data, &in))
        return false;
    PutU16(out, 5);
    while (in.left) {
        uint8_t tag, n;
        const uint8_t* body;
        in.U8(&tag);
        if (tag == 'f') {
            if (!in.Bytes(4, &body))
                return false;
            PutU8(out, 'f');
            PutU16(out, 5);
            PutU8(out, 2);
            PutBytes(out, body, 4);
        } else if (tag == 'k') {
            if (!ReadCounted(&in, &n, &body))
                return false;
        } else if (tag == 'w') {
            if (!in.U8(&n))
                return false;
            for (unsigned i = 0; i < n; ++i) {
                uint8_t id, f;
                if (!in.U8(&id) || !in.U8(&f) || !in.Bytes(PackedPairBytes(f), &body))
                    return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

const DataVersionUpgradeProc s_characterSteps[PREF_BLOB_VERSION_CHAR] = {
    nullptr, nullptr, CharacterStep2, CharacterStep3, CharacterStep4,
};

unsigned Upgrade(unsigned bytes, const void* data, unsigned target, const DataVersionUpgradeProc* steps,
                 TArray<uint8_t>* out) {
    ASSERT(out);
    if (!out)
        return 0;
    ArraySetCount(out, 0);
    if (!data || bytes < 2)
        return 0;
    const uint8_t* blob = (const uint8_t*)data;
    const unsigned version = (unsigned)(blob[0] | (blob[1] << 8));
    return DataVersionUpgrade(bytes, data, version, target, steps, nullptr, out);
}

} // namespace

unsigned PrefUpgradeAccount(unsigned bytes, const void* data, TArray<uint8_t>* out) {
    return Upgrade(bytes, data, PREF_BLOB_VERSION_ACCT, s_accountSteps, out);
}

unsigned PrefUpgradeCharacter(unsigned bytes, const void* data, TArray<uint8_t>* out) {
    return Upgrade(bytes, data, PREF_BLOB_VERSION_CHAR, s_characterSteps, out);
}
