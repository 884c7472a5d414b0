// ContentPack: the sample content set that `make run` and the whole-process tests serve
// to the client: the form file of the pre-game screens and the game view, fonts rendered
// from DejaVu Sans (fonts-dejavu-core) into the client's glyph format, the English string
// files with the texts those screens show, the licence agreement's text, the pictures of
// the controls and the heads-up windows, the pre-game scene's models and textures, the
// characters' looks, the sounds, and one map to enter the world on. Everything is made
// here by the test fixtures' writers; nothing is read but the free font.
//
// Guarantees: the set is a function of the font files' bytes alone (no clock, no
// random numbers, maps in key order), so two builds on one machine give the same bytes;
// a missing font fails the build with its reason instead of giving a set without text.
#pragma once

#include "Tests/Fixtures/FileListWriter.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The set's files by archive base id.
typedef std::map<uint32_t, std::vector<uint8_t>> ContentPackFiles;

// The TrueType face the fonts are rendered from.
constexpr const char* CONTENT_PACK_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* CONTENT_PACK_FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The archive id a client table's file path names (the inverse of its id-to-path rule);
// 0 for a path that is not one.
inline uint32_t ContentPackPathFileId(const char16_t* path) {
    if (!path || path[0] < 0x100 || path[1] < 0x100 || path[2])
        return 0;
    return (uint32_t)(path[0] - 0x100) + (uint32_t)(path[1] - 0x100) * 0xFF00u + 1;
}

// A whole file's bytes; false when it cannot be read or is empty.
bool ContentPackReadFile(const std::string& path, std::vector<uint8_t>* bytes);

// Makes the whole set; false with the reason when a source is missing.
bool ContentPackBuild(ContentPackFiles* files, std::string* why);

// The set made once for the whole process (later calls share it); when it cannot be
// made, the reason is printed once to the standard error and the set is empty.
const ContentPackFiles& ContentPackShared();

// Each file as a file server sends it whole: the compressor's plain form, or the bytes
// themselves where coding saves nothing (what the peers' encoder makes of a file that
// is no delta), by base id.
ContentPackFiles ContentPackPack(const ContentPackFiles& files);

// The set as a folder: one file a base id (its eight hexadecimal digits as the name)
// and its packed form beside it (the same name with ".packed"), then the index, which
// lists every id with both sizes and is written last, so that a folder whose writing
// stopped half-way has none. A peer that reads the packed forms sends each file without
// compressing it again at every start. False with the reason when a file cannot be
// written.
bool ContentPackWriteFolder(const ContentPackFiles& files, const std::string& folder, std::string* why);
// The set a whole folder holds, and its packed forms when packed is given; false (and
// both empty) when the folder, its index or a file the index names is missing, or a
// file's size is not the index's.
bool ContentPackReadFolder(const std::string& folder, ContentPackFiles* files, ContentPackFiles* packed = nullptr);

// The parts, for the tests.
std::vector<uint8_t> ContentPackForms();
// The font files the client's font table names; false when a face cannot be read.
bool ContentPackFonts(ContentPackFiles* files, std::string* why);
// The string files of the client's languages (English texts in each).
void ContentPackStrings(ContentPackFiles* files);
// A line of text in DejaVu Sans (bold when asked) as coverage, width x height bytes,
// rows top down, cut to the line's height; false when the face cannot be read.
bool ContentPackTextCoverage(const char* text, unsigned pixelHeight, bool bold, unsigned* width, unsigned* height,
                             std::vector<uint8_t>* coverage);
// The interface pictures (panels, fields, buttons, pointers) as TGA files.
void ContentPackArt(ContentPackFiles* files);
// The game view's heads-up windows' pictures (bars, panels, the compass) as TGA files.
void ContentPackHud(ContentPackFiles* files);
// The pre-game scene's models and their textures.
void ContentPackScene(ContentPackFiles* files);
// The characters' looks: the composite data file, the skeletons, the pieces and their
// textures.
void ContentPackLooks(ContentPackFiles* files);
// The maps the peer's two characters stand on, the first a new character's too: the
// first maps of chapter 1 in the map table (0 where the table has too few).
std::vector<uint32_t> ContentPackCharacterMaps();
// The height of the characters' head point, where the select screen's portraits look and
// where the client places the pre-game scene's mark under the shown character.
constexpr float CONTENT_PACK_HEAD_HEIGHT = 60;
// The skin or hair colour (the appearance field's value) the looks' face and hair of the
// profession and sex are drawn for: a character of that colour shows them as drawn.
uint32_t ContentPackLookColour(unsigned profession, unsigned sex, bool hair);
// The world's map (on every map the characters stand on), its ground's tile textures,
// sky, clouds and water textures, and its props' models and textures.
void ContentPackWorld(ContentPackFiles* files);
// The archive file of a map id; 0 for a map the client's table lacks.
uint32_t ContentPackMapFile(uint32_t mapId);
// The ground's height above the start's level at a point of the map (the start, the
// origin, is level ground at 0).
float ContentPackWorldHeight(float x, float y);
// The lake: its centre x, y and about its radius; the water's height.
constexpr float CONTENT_PACK_LAKE[3] = {1500, -1200, 650};
constexpr float CONTENT_PACK_WATER_HEIGHT = -70;
// A walk the peer's other characters make on the map's tracks: from the first point
// through the others, stopping at the last.
struct ContentPackWalk {
    std::vector<std::array<float, 2>> points;
};
const std::vector<ContentPackWalk>& ContentPackWalks();
// The licence agreement's text files (UTF-16 with its byte-order mark).
void ContentPackLicence(ContentPackFiles* files);
// The English text of a string id the set carries; empty when it has none.
std::u16string ContentPackString(uint32_t stringId);

// Publishes the set on a file server: each file under a version id of its own, a record
// of the dependency list each, and every file a dependency of the first record (a file
// of the start-up manifest), so that the client's start-up update fetches the whole set.
// Records already naming a base of the set are served the set's bytes instead.
void ContentPackPublish(const ContentPackFiles& files, uint32_t versionOffset, std::vector<FileListRecord>* records,
                        std::map<uint32_t, std::vector<uint8_t>>* catalogue);
