// FormFileWriter: form files as the frame system reads them: profile text in UTF-16
// little-endian (with its byte-order mark unless asked otherwise), one section per
// form, "key=value" lines in table order, CR LF line ends.
#pragma once

#include <string>
#include <vector>

struct FormFileKey {
    std::u16string key;
    std::u16string value;
};
struct FormFileSection {
    std::u16string name;
    std::vector<FormFileKey> keys;
};

// The text of the sections (no byte-order mark).
inline std::u16string FormFileText(const std::vector<FormFileSection>& sections) {
    std::u16string text;
    for (const FormFileSection& section : sections) {
        text += u"[" + section.name + u"]\r\n";
        for (const FormFileKey& key : section.keys)
            text += key.key + u"=" + key.value + u"\r\n";
        text += u"\r\n";
    }
    return text;
}

// The text as file bytes: UTF-16 little-endian, the mark first unless withMark is false.
inline std::string FormFileEncode(const std::u16string& text, bool withMark = true) {
    std::string bytes;
    if (withMark)
        bytes += "\xFF\xFE";
    for (char16_t ch : text) {
        bytes += (char)(ch & 0xFF);
        bytes += (char)(ch >> 8);
    }
    return bytes;
}

inline std::string FormFileBytes(const std::vector<FormFileSection>& sections, bool withMark = true) {
    return FormFileEncode(FormFileText(sections), withMark);
}
