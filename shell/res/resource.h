// Resource ids shared by the resource script and the shell.
#pragma once

// Icon group, menu, accelerators, dialogs.
#define IDI_ONDULOR 1
#define IDM_MAIN 1
#define IDA_MAIN 1
#define IDD_WAVESETTING 1
#define IDD_ABOUT 2
#define IDD_ANIMATION 3
#define IDD_PROGRESS 4

// String table.
#define IDS_TITLE 1
#define IDS_TITLE_FILE 2
#define IDS_OPEN_FILTER_NAME 3
#define IDS_ALL_FILES_NAME 5
#define IDS_ALL_FILES_PATTERN 6
#define IDS_BMP_FILTER_NAME 7
#define IDS_GIF_FILTER_NAME 9
#define IDS_JPEG_FILTER_NAME 11
#define IDS_PNG_FILTER_NAME 13
#define IDS_CANNOT_OPEN 17
#define IDS_CANNOT_SAVE 18
#define IDS_GIF_QUESTION 19
#define IDS_BACKGROUND_TITLE 20
#define IDS_TRANSPARENT_TITLE 21
#define IDS_TIFF_FILTER_NAME 22
#define IDS_UNIT_PERCENT 24
#define IDS_UNIT_PIXELS 25
#define IDS_UNTITLED 26
#define IDS_ANIM_GIF_FILTER_NAME 30
#define IDS_ANIM_PNG_FILTER_NAME 31
#define IDS_BAD_FRAMES 32
#define IDS_BAD_DELAY 33
#define IDS_BAD_LOOP_COUNT 34
#define IDS_ANIM_TYPES 35
#define IDS_GIF_BEST_FILTER_NAME 36
#define IDS_FAILURE_LINES 37
#define IDS_REASON_NO_FILE 38
#define IDS_REASON_FOLDER 39
#define IDS_REASON_NO_FOLDER 40
#define IDS_REASON_NOT_READABLE 41
#define IDS_REASON_NOT_WRITTEN 42
#define IDS_WAVE_TOO_LARGE 43
#define IDS_PROGRESS_OPENING 44
#define IDS_PROGRESS_SAVING 45
#define IDS_PROGRESS_ANIMATION 46
#define IDS_PROGRESS_COPYING 47
#define IDS_PROGRESS_PASTING 48

// Menu and accelerator commands.
#define IDM_OPEN 100
#define IDM_SAVEAS 102
#define IDM_SAVEANIMATION 104
#define IDM_EXIT 103
#define IDM_COPY 200
#define IDM_PASTE 201
#define IDM_ZOOM25 300
#define IDM_ZOOM50 301
#define IDM_ZOOM100 302
#define IDM_ZOOM150 303
#define IDM_ZOOM200 304
#define IDM_ZOOMIN 305
#define IDM_ZOOMOUT 306
#define IDM_WAVESETTING 307
#define IDM_ZOOMFIT 308
#define IDM_PLAY 309
#define IDM_BACKGROUNDCOLOR 401
#define IDM_TRANSPARENT 402
#define IDM_ABOUT 500

// Wave Setting dialog controls.
#define IDC_AMPLITUDE 600
#define IDC_AMPLITUDE_UNIT 602
#define IDC_WAVELENGTH 603
#define IDC_WAVELENGTH_UNIT 605
#define IDC_PHASE 606
#define IDC_HORIZONTAL 608
#define IDC_VERTICAL 609
#define IDC_SMOOTH 610
#define IDC_WAVE_TOO_LARGE 611

// Save Animation dialog controls.
#define IDC_FRAMES 700
#define IDC_DELAY 701
#define IDC_LOOP_FOREVER 702
#define IDC_LOOP_TIMES 703
#define IDC_LOOP_COUNT 704

// The canvas child window.
#define IDC_CANVAS 1

// The progress window of long work.
#define IDC_PROGRESS_TEXT 800
#define IDC_PROGRESS_BAR 801
