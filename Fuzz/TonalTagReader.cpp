// Fuzz target for the sound engine's tag reader: the input is a whole sound
// file in memory, offered to the tag reader codec as sound creation offers it
// (ID3v1 and ID3v2 tags at its end and start), then to the raw codec, which
// must read exactly the bytes the tag reader left visible. No input may crash,
// leak or make the reader claim bytes beyond the file; the reader always
// declines and leaves the file at its start.
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_codec_raw.h"
#include "External/Src/Tonal/src/tonal_codec_tag.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace Tonal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22))
        return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    PluginFactory* factory = nullptr;
    if (PluginFactory::create(&factory) != TONAL_OK)
        return 0;
    MemoryFile* file = new (TONAL_Memory_Calloc(sizeof(MemoryFile))) MemoryFile;
    file->open(bytes.data(), false, (unsigned int)size, nullptr);

    Codec* tags = nullptr;
    factory->createCodec(codecTagReaderDescription(), &tags);
    tags->setFile(file);
    FuzzCheck(tags->m_description.open(&tags->m_state, 0, nullptr) == TONAL_ERR_FORMAT);
    unsigned int at = 1;
    file->tell(&at);
    FuzzCheck(at == 0);
    FuzzCheck(file->m_startOffset <= size);
    // Every tag is whole and text tags are terminated.
    TagRecord t;
    for (int i = 0; tags->m_tags && tags->m_tags->get(nullptr, i, &t) == TONAL_OK; ++i) {
        volatile uint8_t sum = 0;
        for (unsigned int b = 0; b < t.dataLength + Tag::terminatorBytes(t.dataType); ++b)
            sum = sum + ((const uint8_t*)t.data)[b];
        (void)sum;
        FuzzCheck(t.name && strlen(t.name) <= 7);
    }
    tags->m_file = nullptr;
    tags->m_state.file = nullptr;
    tags->release();

    // The next codec sees the file from the new start.
    Codec* raw = nullptr;
    factory->createCodec(codecRawDescription(), &raw);
    raw->setFile(file);
    CodecExInfo info = {0, 1, 8000, TONAL_SOUND_FORMAT_PCM8};
    if (raw->m_description.open(&raw->m_state, 0x1000, &info) == TONAL_OK) {
        std::vector<uint8_t> out(size + 1);
        unsigned int got = 0;
        raw->read(out.data(), (unsigned int)out.size(), &got);
        const size_t start = file->m_startOffset;
        FuzzCheck(got == size - start && (!got || memcmp(out.data(), bytes.data() + start, got) == 0));
    }
    raw->release();
    factory->release();
    return 0;
}
