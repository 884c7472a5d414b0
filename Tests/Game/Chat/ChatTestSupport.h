// ChatTestSupport: the chat tests' files in the test's own QV_ROOT (the user data
// folder, a phrase file written as a UTF-16 profile with its byte-order mark) and the
// completion set split into its coded texts.
#pragma once

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPath.h"
#include "Engine/Text/Text.h"
#include "Game/Chat/Chat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ChatTestSupportLocal {

// The user data folder (POSIX form), made when missing.
inline std::string UserDataPosix() {
    char16_t folder[MAX_PATH] = {};
    EXPECT_TRUE(InstallGetUserDataPath(folder, MAX_PATH));
    char posix[4096] = {};
    EXPECT_TRUE(OsPathToPosix(folder, posix, sizeof(posix)));
    std::filesystem::create_directories(posix);
    return posix;
}

// UTF-16 little-endian bytes of a text, with the byte-order mark when asked.
inline std::string Utf16Bytes(const std::u16string& text, bool mark) {
    std::string out;
    if (mark)
        out += "\xFF\xFE";
    for (char16_t c : text) {
        out.push_back((char)(c & 0xFF));
        out.push_back((char)(c >> 8));
    }
    return out;
}

// Writes "ChatFilter.ini" in the user data folder: the section and one line a key.
inline void WriteFilterFile(const std::vector<std::u16string>& lines) {
    std::u16string text = u"[ChatFilter]\r\n";
    for (const std::u16string& line : lines)
        text += line + u"\r\n";
    std::ofstream(UserDataPosix() + "/ChatFilter.ini", std::ios::binary | std::ios::trunc) << Utf16Bytes(text, true);
}

// The coded text of a completion entry (string 8 with the name in slot 7).
inline std::u16string NameEntry(const char16_t* name) {
    return TextMakeCodedParams(8, {TextParamText(7, name)});
}

// The completion set, split into its coded texts.
inline std::vector<std::u16string> NameSet() {
    TArray<char16_t> set;
    ChatEditCopyNameSet(&set);
    std::vector<std::u16string> out;
    std::u16string current;
    for (char16_t c : set) {
        if (c) {
            current.push_back(c);
            continue;
        }
        out.push_back(current);
        current.clear();
    }
    return out;
}

inline std::vector<std::u16string> NameEntries(std::initializer_list<const char16_t*> names) {
    std::vector<std::u16string> out;
    for (const char16_t* name : names)
        out.push_back(NameEntry(name));
    return out;
}

} // namespace ChatTestSupportLocal
