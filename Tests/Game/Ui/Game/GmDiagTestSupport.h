// GmDiagTestSupport: what the suites of the animation monitor, the performance frame and
// the promotion popup share: the game's own texts they decode (the plain number, the
// literal, the performance line) as string files of language 1 beside the controls' text
// fixture's language 0, so a decoded text reads as a person reads it; and the event
// context's step on its fake clock, which fires the context's timers.
#pragma once

#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Base/Rtl/File.h"
#include "Engine/Text/Text.h"
#include "Tests/Fixtures/StringFileWriter.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace GmDiagTestSupport {

constexpr uint32_t kLanguage = 1;
constexpr uint32_t kFileBase = 23000; // archive file ids of the texts' files

// The texts, by string index, become a language (1 unless named; the fixture's strings per
// file) and the current language.
inline void UseTexts(FrTestArchive* archive, const std::map<uint32_t, std::u16string>& texts,
                     uint32_t language = kLanguage) {
    StringFileSet set;
    set.stringsPerFile = STRING_TEST_PER_FILE;
    const uint32_t last = texts.empty() ? 0 : texts.rbegin()->first;
    for (uint32_t k = 0; k <= last / STRING_TEST_PER_FILE; ++k)
        set.fileIds.push_back(kFileBase + 1000 * language + k);
    for (const auto& [index, text] : texts)
        set.records[index] = StringRecordPlain(text);
    for (unsigned k = 0; k < set.fileIds.size(); ++k) {
        const StringBytes bytes = set.File(k);
        archive->Write(set.fileIds[k], std::string(bytes.begin(), bytes.end()));
    }
    const std::vector<std::u16string> paths = set.Paths();
    std::vector<const char16_t*> pointers;
    for (const std::u16string& path : paths)
        pointers.push_back(path.c_str());
    TextSetLanguageFiles(language, (unsigned)pointers.size(), pointers.data());
    TextSetLanguage(language);
}

// The plain number and the literal the windows label themselves with.
inline std::map<uint32_t, std::u16string> BaseTexts() {
    return {{4, u"%num1%"}, {8, u"%str1%"}};
}

inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; p && *p; ++p)
        out += *p < 0x80 ? (char)*p : '?';
    return out;
}

} // namespace GmDiagTestSupport
