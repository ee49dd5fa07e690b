#include "tests/support/modal.h"

#include <commdlg.h>
#include <dlgs.h>

#include <deque>
#include <set>

#include "shell/shell.h"

static std::deque<ModalAnswer> s_answers;
static ModalAnswer s_unexpectedAnswer;
static std::vector<ModalSeen> s_seen, s_unexpected;
// Dialogs already answered. One stays open for a while after its button press is posted, and must
// not use up a second answer.
static std::set<HWND> s_handled;
static UINT_PTR s_timer = 0;
static bool s_inTimer = false;

void ExpectModal(ModalAnswer answer) { s_answers.push_back(answer); }
void AnswerUnexpectedWith(ModalAnswer answer) { s_unexpectedAnswer = answer; }
std::vector<ModalSeen>& SeenModals() { return s_seen; }
std::vector<ModalSeen>& UnexpectedModals() { return s_unexpected; }
size_t PendingAnswers() { return s_answers.size(); }

void ForgetModals()
{
    // The timer keeps running, and a dialog still open counts as new again once s_handled is
    // cleared.
    s_answers.clear();
    s_unexpectedAnswer = nullptr;
    s_handled.clear();
    s_seen.clear();
    s_unexpected.clear();
}

static std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string WindowText(HWND window)
{
    char text[2048] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

static BOOL CALLBACK FindModal(HWND window, LPARAM found)
{
    if (window == g_hWaveDlg || window == g_hProgressDlg || !IsWindowVisible(window) || !IsWindowEnabled(window))
        return TRUE;
    if (ClassOf(window) != "#32770" || s_handled.count(window))
        return TRUE;
    *(HWND*)found = window;
    return FALSE;
}

static BOOL CALLBACK CollectStatic(HWND child, LPARAM seenPointer)
{
    ModalSeen* seen = (ModalSeen*)seenPointer;
    if (ClassOf(child) != "Static")
        return TRUE;
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        seen->icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
        return TRUE;
    }
    std::string text = WindowText(child);
    if (!text.empty()) {
        if (!seen->text.empty())
            seen->text += "|";
        seen->text += text;
    }
    return TRUE;
}

static void CALLBACK ModalTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    // An answer that runs a message loop can bring the timer back in here; that inner tick does
    // nothing.
    if (s_inTimer)
        return;
    s_inTimer = true;
    // Windows reuses handles, so a destroyed dialog's handle must go before a new dialog can get
    // it.
    for (auto it = s_handled.begin(); it != s_handled.end();)
        it = IsWindow(*it) ? std::next(it) : s_handled.erase(it);
    HWND dialog = NULL;
    EnumThreadWindows(GetCurrentThreadId(), FindModal, (LPARAM)&dialog);
    if (dialog != NULL) {
        s_handled.insert(dialog);
        ModalSeen seen;
        seen.caption = WindowText(dialog);
        seen.owner = GetWindow(dialog, GW_OWNER);
        seen.yesNo = GetDlgItem(dialog, IDYES) && GetDlgItem(dialog, IDNO);
        seen.ok = GetDlgItem(dialog, IDOK) != NULL;
        seen.icon = NULL;
        EnumChildWindows(dialog, CollectStatic, (LPARAM)&seen);
        s_seen.push_back(seen);
        if (!s_answers.empty()) {
            ModalAnswer answer = s_answers.front();
            // Taken off the queue before it runs, so the answer may itself queue others.
            s_answers.pop_front();
            answer(dialog, seen);
        } else {
            s_unexpected.push_back(seen);
            if (s_unexpectedAnswer)
                s_unexpectedAnswer(dialog, seen);
            else
                PressButton(dialog, IDCANCEL);
        }
    }
    s_inTimer = false;
}

bool StartAnsweringModals()
{
    // With no window given, the system picks the timer id, and any loop that dispatches the
    // thread's messages calls the procedure, a dialog's own loop included.
    if (s_timer == 0)
        s_timer = SetTimer(NULL, 0, 15, ModalTimerProc);
    return s_timer != 0;
}

void StopAnsweringModals()
{
    if (s_timer != 0)
        KillTimer(NULL, s_timer);
    s_timer = 0;
}

bool PumpMessages(int* quitCode)
{
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            if (quitCode)
                *quitCode = (int)msg.wParam;
            // Messages behind the WM_QUIT still run; if several come, the last code stays.
            continue;
        }
        ProcessLoopMessage(&msg);
    }
    return quit;
}

void PressButton(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

ModalAnswer Press(int id)
{
    return [id](HWND dialog, const ModalSeen&) { PressButton(dialog, id); };
}

static HWND FileNameControl(HWND dialog)
{
    HWND control = GetDlgItem(dialog, cmb13);
    return control ? control : GetDlgItem(dialog, edt1);
}

std::string FileDialogName(HWND dialog) { return WindowText(FileNameControl(dialog)); }

int FileDialogFilterIndex(HWND dialog)
{
    // The combo box counts from 0 and file dialog filters from 1: the second entry gives 2, no
    // selection (-1) gives 0.
    return (int)SendDlgItemMessageA(dialog, cmb1, CB_GETCURSEL, 0, 0) + 1;
}

ModalAnswer ChooseFile(const std::string& path, std::string* proposedName, int* filterIndex)
{
    // The lambda copies the path but only the pointers, so their targets must live until the
    // dialog is answered.
    return [=](HWND dialog, const ModalSeen&) {
        if (proposedName)
            *proposedName = FileDialogName(dialog);
        if (filterIndex)
            *filterIndex = FileDialogFilterIndex(dialog);
        SetWindowTextA(FileNameControl(dialog), path.c_str());
        PressButton(dialog, IDOK);
    };
}

ModalAnswer ChooseFileOfType(const std::string& path, int filterIndex, std::string* typeName)
{
    return [=](HWND dialog, const ModalSeen&) {
        HWND types = GetDlgItem(dialog, cmb1);
        SendMessageA(types, CB_SETCURSEL, filterIndex - 1, 0);
        // A choice ends in these two notifications; dialogs act on one or the other.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), (LPARAM)types);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), (LPARAM)types);
        if (typeName) {
            char text[512] = "";
            if (SendMessageA(types, CB_GETLBTEXTLEN, filterIndex - 1, 0) < (LRESULT)sizeof text)
                SendMessageA(types, CB_GETLBTEXT, filterIndex - 1, (LPARAM)text);
            *typeName = text;
        }
        SetWindowTextA(FileNameControl(dialog), path.c_str());
        PressButton(dialog, IDOK);
    };
}

// The red, green and blue edits of the colour chooser.
static const int COLOUR_EDITS[3] = {706, 707, 708};

ModalAnswer ChooseColour(COLORREF colour, std::string* caption)
{
    return [=](HWND dialog, const ModalSeen& seen) {
        if (caption)
            *caption = seen.caption;
        SetDlgItemInt(dialog, COLOUR_EDITS[0], GetRValue(colour), FALSE);
        SetDlgItemInt(dialog, COLOUR_EDITS[1], GetGValue(colour), FALSE);
        SetDlgItemInt(dialog, COLOUR_EDITS[2], GetBValue(colour), FALSE);
        PressButton(dialog, IDOK);
    };
}
