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

TEST(Platform, UserLanguageFollowsTheRun)
{
    // The Japanese runs must really pick the Japanese resources, or the
    // tests in both languages would test English twice.
    if (JapaneseRun()) {
        EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_JAPANESE);
        EXPECT_EQ(GetACP(), 932u);
    } else {
        EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_ENGLISH);
        EXPECT_EQ(GetACP(), 1252u);
    }
}

TEST(Platform, WindowsCanBeCreated)
{
    HWND window = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPED, 0, 0, 100, 100,
                                  NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(window, (HWND)NULL) << "no display for the window tests";
    DestroyWindow(window);
}

}  // namespace
