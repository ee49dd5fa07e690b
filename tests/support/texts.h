// The texts of the program's resources as the tests expect them, in English
// and in Japanese, keyed by resource id: the one place where the tests write
// them out. They are UTF-8 here; the readers turn them into what they compare
// with (UTF-16 for the resources, the ANSI code page for the windows).
#pragma once
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "shell/res/resource.h"

// Whether this run has Japanese as the user's language (LANG=ja...).
inline bool JapaneseRun()
{
    const char* lang = getenv("LANG");
    return lang && strncmp(lang, "ja", 2) == 0;
}

struct ResourceText {
    int id;
    const char* english;
    const char* japanese;
};

// The run's language's text, in UTF-8.
inline const char* InRunLanguage(const ResourceText& text)
{
    return JapaneseRun() ? text.japanese : text.english;
}

// The string table, by IDS_ id.
static const ResourceText kStringTexts[] = {
    {IDS_TITLE, "Ondulor by Velbrunn", "Ondulor by Velbrunn"},
    {IDS_TITLE_FILE, "%s - Ondulor by Velbrunn", "%s - Ondulor by Velbrunn"},
    {IDS_OPEN_FILTER_NAME, "Pictures (%s)", "画像 (%s)"},
    {IDS_ALL_FILES_NAME, "All Files (*.*)", "すべてのファイル (*.*)"},
    {IDS_ALL_FILES_PATTERN, "*.*", "*.*"},
    {IDS_BMP_FILTER_NAME, "BMP (%s)", "BMP (%s)"},
    {IDS_GIF_FILTER_NAME, "GIF (%s)", "GIF (%s)"},
    {IDS_JPEG_FILTER_NAME, "JPEG (%s)", "JPEG (%s)"},
    {IDS_PNG_FILTER_NAME, "PNG (%s)", "PNG (%s)"},
    {IDS_CANNOT_OPEN, "Cannot open file.", "ファイルを開けませんでした。"},
    {IDS_CANNOT_SAVE, "Cannot save file.", "ファイルを保存できませんでした。"},
    {IDS_GIF_QUESTION,
     "Saving into this format may cause some loss of color information.\nDo you want to continue?",
     "この形式にすると、色彩の情報が失われる可能性があります。\n続行しますか？"},
    {IDS_BACKGROUND_TITLE, "Input Background Color", "背景色の設定"},
    {IDS_TRANSPARENT_TITLE, "Input GIF's Transparent Color", "GIFの透過色を設定してください"},
    {IDS_TIFF_FILTER_NAME, "TIFF (%s)", "TIFF (%s)"},
    {IDS_UNIT_PERCENT, "%", "%"},
    {IDS_UNIT_PIXELS, "pixels", "ピクセル"},
    {IDS_UNTITLED, "Untitled", "無題"},
    {IDS_ANIM_GIF_FILTER_NAME, "Animated GIF (%s)", "アニメーション GIF (%s)"},
    {IDS_ANIM_PNG_FILTER_NAME, "Animated PNG (%s)", "アニメーション PNG (%s)"},
    {IDS_BAD_FRAMES, "The number of frames must be a whole number from 2 to 360.",
     "フレーム数には 2 から 360 までの整数を入力してください。"},
    {IDS_BAD_DELAY, "The time per frame must be a whole number of milliseconds from 20 to 10000.",
     "1 フレームの時間には 20 から 10000 までの整数 (ミリ秒) を入力してください。"},
    {IDS_BAD_LOOP_COUNT, "The number of times must be a whole number from 1 to 65535.",
     "回数には 1 から 65535 までの整数を入力してください。"},
    {IDS_ANIM_TYPES, "An animation is saved as GIF (.gif) or PNG (.png, .apng).",
     "アニメーションは GIF (.gif) または PNG (.png, .apng) で保存します。"},
    {IDS_GIF_BEST_FILTER_NAME, "GIF, best colours (%s)", "GIF（高画質）(%s)"},
    {IDS_FAILURE_LINES, "%s\n%s: %s", "%s\n%s: %s"},
    {IDS_REASON_NO_FILE, "no such file", "ファイルがありません"},
    {IDS_REASON_FOLDER, "is a folder", "フォルダーです"},
    {IDS_REASON_NO_FOLDER, "no such folder", "保存先のフォルダーがありません"},
    {IDS_REASON_NOT_READABLE, "cannot be read as a %s picture", "%s 画像として読み込めません"},
    {IDS_REASON_NOT_WRITTEN, "cannot be written as a %s file", "%s ファイルとして書き込めません"},
    {IDS_WAVE_TOO_LARGE,
     "The wave is too large for this picture.\nMake it smaller in the Wave Setting dialog to save or copy it.",
     "この画像には波が大きすぎます。\n保存やコピーをするには、波の設定で波を小さくしてください。"},
    {IDS_PROGRESS_OPENING, "Opening %s…", "%s を開いています…"},
    {IDS_PROGRESS_SAVING, "Saving %s…", "%s を保存しています…"},
    {IDS_PROGRESS_ANIMATION, "Saving animation %s…", "アニメーション %s を保存しています…"},
    {IDS_PROGRESS_COPYING, "Copying %s…", "%s をコピーしています…"},
    {IDS_PROGRESS_PASTING, "Pasting %s…", "%s を貼り付けています…"},
};

// The menu's popups, in their order (the id is the position), and its items,
// by IDM_ id.
static const ResourceText kPopupTexts[] = {
    {0, "&File", "ファイル(&F)"},
    {1, "&Edit", "編集(&E)"},
    {2, "&Zoom", "ズーム(&Z)"},
    {3, "&View", "表示(&V)"},
    {4, "&Background", "背景(&B)"},
    {5, "&Help", "ヘルプ(&H)"},
};
static const ResourceText kMenuTexts[] = {
    {IDM_OPEN, "&Open...\tCtrl+O", "開く(&O)...\tCtrl+O"},
    {IDM_SAVEAS, "Save &As...\tShift+Ctrl+S", "名前を付けて保存(&A)...\tShift+Ctrl+S"},
    {IDM_SAVEANIMATION, "Save A&nimation...", "アニメーションの保存(&N)..."},
    {IDM_EXIT, "E&xit\tAlt+F4", "終了(&X)\tAlt+F4"},
    {IDM_COPY, "&Copy\tCtrl+C", "コピー(&C)\tCtrl+C"},
    {IDM_PASTE, "&Paste\tCtrl+V", "貼り付け(&P)\tCtrl+V"},
    {IDM_ZOOMIN, "Zoom &In\tCtrl+I", "ズームイン(&I)\tCtrl+I"},
    {IDM_ZOOMOUT, "Zoom &Out\tCtrl+U", "ズームアウト(&O)\tCtrl+U"},
    {IDM_ZOOMFIT, "&Fit to Window\tCtrl+0", "ウィンドウに合わせる(&F)\tCtrl+0"},
    {IDM_ZOOM25, "25%", "25%"},
    {IDM_ZOOM50, "50%", "50%"},
    {IDM_ZOOM100, "100%", "100%"},
    {IDM_ZOOM150, "150%", "150%"},
    {IDM_ZOOM200, "200%", "200%"},
    {IDM_WAVESETTING, "&Wave Setting", "波の設定(&W)"},
    {IDM_PLAY, "&Play\tCtrl+P", "再生(&P)\tCtrl+P"},
    {IDM_TRANSPARENT, "&Transparent", "背景を透明にする(&T)"},
    {IDM_BACKGROUNDCOLOR, "&Background Color...\tCtrl+B", "背景色(&B)...\tCtrl+B"},
    {IDM_ABOUT, "&About Ondulor", "Ondulor について(&A)"},
};

// The dialogs' captions, by IDD_ id, and their font.
static const ResourceText kCaptionTexts[] = {
    {IDD_WAVESETTING, "Wave Setting", "波の設定"},
    {IDD_ABOUT, "About Ondulor", "Ondulor について"},
    {IDD_ANIMATION, "Save Animation", "アニメーションの保存"},
    {IDD_PROGRESS, "Ondulor", "Ondulor"},
};
static const ResourceText kDialogFont = {0, "MS Shell Dlg", "ＭＳ Ｐゴシック"};

// The Wave Setting dialog's controls in the template's order, by IDC_ id
// (-1: a label); the edits and combo boxes carry no text of their own.
static const ResourceText kWaveSettingTexts[] = {
    {-1, "&Amplitude:", "振幅(&A):"},
    {IDC_AMPLITUDE, "", ""},
    {IDC_AMPLITUDE_UNIT, "", ""},
    {-1, "Wave&length:", "波長(&L):"},
    {IDC_WAVELENGTH, "", ""},
    {IDC_WAVELENGTH_UNIT, "", ""},
    {-1, "&Phase:", "位相(&P):"},
    {IDC_PHASE, "", ""},
    {-1, "degree(s)", "度"},
    {IDC_WAVE_TOO_LARGE, "The wave is too large for this picture.", "この画像には波が大きすぎます。"},
    {-1, "Direction", "波の向き"},
    {IDC_HORIZONTAL, "&Horizontal", "横(&H)"},
    {IDC_VERTICAL, "&Vertical", "縦(&V)"},
    {IDC_SMOOTH, "&Smooth edges", "滑らかにする(&S)"},
    {IDOK, "OK", "OK"},
    {IDCANCEL, "Cancel", "キャンセル"},
};

// The Save Animation dialog's controls in the template's order, by IDC_ id
// (-1: a label); the edits carry no text of their own.
static const ResourceText kAnimationTexts[] = {
    {-1, "Number of &frames:", "フレーム数(&F):"},
    {IDC_FRAMES, "", ""},
    {-1, "&Time per frame:", "1 フレームの時間(&T):"},
    {IDC_DELAY, "", ""},
    {-1, "ms", "ミリ秒"},
    {-1, "Repeat", "繰り返し"},
    {IDC_LOOP_FOREVER, "For&ever", "無限に繰り返す(&E)"},
    {IDC_LOOP_TIMES, "&Number of times:", "回数を指定(&N):"},
    {IDC_LOOP_COUNT, "", ""},
    {IDOK, "OK", "OK"},
    {IDCANCEL, "Cancel", "キャンセル"},
};

// The progress window of long work, by IDC_ id; the text names the work
// when it runs.
static const ResourceText kProgressTexts[] = {
    {IDC_PROGRESS_TEXT, "", ""},
    {IDC_PROGRESS_BAR, "", ""},
    {IDCANCEL, "Cancel", "キャンセル"},
};

// The version block's description of the file.
static const ResourceText kFileDescription = {VS_VERSION_INFO, "This program transforms a picture like a wave.",
                                              "画像を波状に変形するソフトです。"};

// The entry with this id; an entry that names itself missing when there is none.
template <size_t N>
const ResourceText& TextWithId(const ResourceText (&table)[N], int id)
{
    static const ResourceText missing = {-1, "<no such text>", "<no such text>"};
    for (const ResourceText& text : table)
        if (text.id == id)
            return text;
    return missing;
}

inline const ResourceText& StringText(int ids) { return TextWithId(kStringTexts, ids); }
inline const ResourceText& MenuText(int idm) { return TextWithId(kMenuTexts, idm); }
inline const ResourceText& CaptionText(int idd) { return TextWithId(kCaptionTexts, idd); }
