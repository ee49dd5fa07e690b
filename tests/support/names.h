// File names in any script for the tests: UTF-8 names as Windows' wide
// functions see them, and long names made of one piece repeated.
#pragma once
#include <windows.h>

#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

// The UTF-16 form of a UTF-8 text; empty when it is not valid UTF-8.
inline std::wstring Wide(const std::string& utf8)
{
    std::wstring wide(utf8.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, &wide[0], (int)wide.size());
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

// text, count times over.
inline std::string Repeat(const char* text, int count)
{
    std::string result;
    for (int i = 0; i < count; i++)
        result += text;
    return result;
}

// A folder and a file name without its extension.
struct NameCase {
    const char* label;
    std::string folder;
    std::string stem;
};

// Japanese, Greek, Cyrillic and an emoji (four bytes in UTF-8, a surrogate
// pair in UTF-16) in a Cyrillic folder; and a folder and a file of 80
// Japanese characters each, about 550 bytes of UTF-8 in all but fewer than
// 260 UTF-16 units. (A file system of Unix keeps at most 255 bytes in one
// name, so the length is spread over two.)
inline std::vector<NameCase> NameCases()
{
    return {
        {"any script", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", "\xE6\xB3\xA2\xCE\xA9\xD0\xB6\xD1\x91\xF0\x9F\x98\x80"},
        {"long", Repeat("\xE9\x95\xB7", 80), Repeat("\xE5\x90\x8D", 80)},
    };
}

// The names in a folder as the wide functions list them, sorted, without
// "." and "..": a name the ANSI side garbled shows here as it is on disk.
inline std::vector<std::wstring> WideNamesIn(const std::string& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((Wide(folder) + L"/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}
