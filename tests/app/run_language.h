// Texts of the run's language, for the tests that start the program or read
// its resources: the expected texts are written in UTF-8 here, Windows keeps
// them as UTF-16.
#pragma once
#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/texts.h"

inline std::wstring W(const char* utf8)
{
    wchar_t buffer[1024];
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, buffer, 1024);
    return n > 0 ? std::wstring(buffer) : std::wstring(L"<bad UTF-8>");
}

inline std::wstring Expected(const char* english, const char* japanese)
{
    return W(JapaneseRun() ? japanese : english);
}

inline std::wstring Expected(const ResourceText& text)
{
    return W(InRunLanguage(text));
}

inline std::wstring WindowText(HWND window)
{
    wchar_t buffer[1024] = L"";
    GetWindowTextW(window, buffer, 1024);
    return buffer;
}
