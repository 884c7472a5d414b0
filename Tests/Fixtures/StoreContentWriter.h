// StoreContentWriter: the store's content for tests: labelled art at every art file id
// and size the store uses, and a string file whose texts show their own string id and
// arguments, so that a decoded text or a picture tells which content it came from.
//
// A text reads "#<id>" and, for a text with arguments, "(...)" with them joined by
// "|": string 78936 with arguments "a" and "b" decodes as "#78936(a|b)". Art is an
// uncompressed 32-bit picture: a grid in the file's own colour, with the file id's
// digits drawn in black at the top left.
#pragma once

#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/StringFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t STORE_CONTENT_STRINGS_PER_FILE = 4096;
constexpr uint32_t STORE_CONTENT_STRING_FILE_BASE = 7300;

struct StoreContentArt {
    uint32_t fileId;
    uint32_t width, height;
};

// Every art file of the store kit, with its size.
const std::vector<StoreContentArt>& StoreContentArtFiles();
// A labelled picture of the file id.
ImgFileBytes StoreContentArtBytes(uint32_t fileId, uint32_t width, uint32_t height);
// The colour of the file's grid (opaque).
uint32_t StoreContentArtColor(uint32_t fileId);

// Every string id the store kit shows, with its argument count.
struct StoreContentText {
    uint32_t stringId;
    unsigned arguments;
};
const std::vector<StoreContentText>& StoreContentTexts();
// The language-0 string files (file ids STORE_CONTENT_STRING_FILE_BASE + k).
StringFileSet StoreContentStrings();
// What a text decodes to with the arguments given.
std::u16string StoreContentDecoded(uint32_t stringId, const std::vector<std::u16string>& arguments = {});

// Adds the string files and every art file to an archive being built.
void StoreContentAddTo(CArchiveBuilder* builder);
