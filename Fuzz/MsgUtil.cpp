// Fuzz target: the key exchange over any group block and secret, the session cipher
// over any key, and the credential encryption over any texts the user may type.
//
// Byte 0 picks the case. Checked: a computed exchange gives values below p and a
// client record that carries A whole; enciphering twice from the same key gives the
// input back; the credential encryption writes 256 bytes exactly when the text's
// UTF-8 fits 214 bytes and otherwise leaves the destination untouched.
#include "Base/Rtl/Str.h"
#include "Base/Services/BigNum.h"
#include "Fuzz/FuzzCheck.h"
#include "Net/Msg/Msg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void FuzzExchange(const uint8_t* data, size_t size) {
    uint8_t block[MSG_DH_PARAMS_BYTES] = {};
    const size_t blockBytes = size < sizeof(block) ? size : sizeof(block);
    memcpy(block, data, blockBytes);
    const uint8_t* secret = data + blockBytes;
    size_t secretBytes = size - blockBytes;
    if (secretBytes > MSG_KEY_BYTES)
        secretBytes = MSG_KEY_BYTES;

    BigNum shared, pub, p;
    if (!MsgDhCompute((uint32_t)sizeof(block), block, (uint32_t)secretBytes, secret, &shared, &pub))
        return;
    BigNumSetBytes(&p, 64, block + 8);
    FuzzCheck(BigNumCompare(&shared, &p) < 0 && BigNumCompare(&pub, &p) < 0);

    uint8_t key[MSG_KEY_BYTES];
    MsgDhSetKey(&shared, key);
    uint8_t record[MSG_HANDSHAKE_RECORD_MAX];
    uint32_t m = 0;
    const uint8_t* a = BigNumGetByteCount(&pub, &m);
    FuzzCheck(MsgDhMakeClientRecord(&pub, record, sizeof(record)) == m + 2);
    FuzzCheck(record[0] == MSG_HANDSHAKE_CLIENT_KEY && record[1] == m + 2 && (!m || !memcmp(record + 2, a, m)));
}

void FuzzCipher(const uint8_t* data, size_t size) {
    const size_t keyBytes = size < MSG_CRYPT_MAX_KEY_BYTES ? size : MSG_CRYPT_MAX_KEY_BYTES;
    MsgCryptState there, back;
    MsgCryptInit(&there, (uint32_t)keyBytes, data);
    back = there;
    std::vector<uint8_t> buffer(data + keyBytes, data + size);
    const size_t half = buffer.size() / 2;
    MsgCrypt(&there, (uint32_t)half, buffer.data(), buffer.data());
    MsgCrypt(&there, (uint32_t)(buffer.size() - half), buffer.data() + half, buffer.data() + half);
    MsgCrypt(&back, (uint32_t)buffer.size(), buffer.data(), buffer.data());
    FuzzCheck(buffer.empty() || !memcmp(buffer.data(), data + keyBytes, buffer.size()));
}

void FuzzCredentials(const uint8_t* data, size_t size) {
    // UTF-16 units; the first 0 unit ends the first text, the rest is the second.
    std::vector<char16_t> units;
    for (size_t k = 0; k + 1 < size; k += 2)
        units.push_back((char16_t)(data[k] | data[k + 1] << 8));
    std::vector<char16_t> first, second;
    size_t k = 0;
    for (; k < units.size() && units[k]; ++k)
        first.push_back(units[k]);
    for (++k; k < units.size(); ++k)
        if (units[k])
            second.push_back(units[k]);
    first.push_back(0);
    second.push_back(0);

    const unsigned utf8 = StrUtf8Bytes(first.data()) - 1 + 1 + StrUtf8Bytes(second.data()) - 1;
    uint8_t out[DMR_CIPHER_BYTES];
    memset(out, 0xA5, sizeof(out));
    const uint32_t n = DmrEncryptCredentials(sizeof(out), out, first.data(), second.data());
    if (utf8 <= DMR_MAX_TEXT_BYTES) {
        FuzzCheck(n == DMR_CIPHER_BYTES);
    } else {
        FuzzCheck(n == 0);
        for (uint8_t b : out)
            FuzzCheck(b == 0xA5);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    switch (data[0] % 3) {
        case 0:
            FuzzExchange(data + 1, size - 1);
            break;
        case 1:
            FuzzCipher(data + 1, size - 1);
            break;
        default:
            FuzzCredentials(data + 1, size - 1);
            break;
    }
    return 0;
}
