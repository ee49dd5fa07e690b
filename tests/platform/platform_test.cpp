// The ground the other tests stand on: the language Wine gives a run, and a
// real window on the display.
#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

bool JapaneseRun()
{
    const char* lang = getenv("LANG");
    return lang && strncmp(lang, "ja", 2) == 0;
}

UINT SystemAnsiCodePage()
{
    wchar_t text[16] = L"";
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, text, 16);
    return (UINT)wcstoul(text, NULL, 10);
}

TEST(Platform, UserLanguageFollowsTheRun)
{
    // The Japanese runs must really pick the Japanese resources, or the
    // tests in both languages would test English twice. The system's own
    // ANSI code page is the language's, as a Windows that ignores the
    // manifest would use it.
    if (JapaneseRun()) {
        EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_JAPANESE);
        EXPECT_EQ(SystemAnsiCodePage(), 932u);
    } else {
        EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_ENGLISH);
        EXPECT_EQ(SystemAnsiCodePage(), 1252u);
    }
}

TEST(Platform, ManifestMakesTheAnsiCodePageUtf8)
{
    // This program carries the manifest of the programs, whose
    // activeCodePage makes the ANSI code page UTF-8 in every language.
    EXPECT_EQ(GetACP(), (UINT)CP_UTF8);
}

TEST(Platform, WindowsCanBeCreated)
{
    HWND window = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPED, 0, 0, 100, 100,
                                  NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(window, (HWND)NULL) << "no display for the window tests";
    DestroyWindow(window);
}

}  // namespace
