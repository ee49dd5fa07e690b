// Answering the program's modal dialogs from inside the program's own thread,
// for the GUI tests: a timer of the thread looks for a new
// dialog every few milliseconds inside any modal loop and answers it with the
// next queued answer, or with the answer for the unexpected.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// What was seen of one modal dialog.
struct ModalSeen {
    std::string caption;
    std::string text;  // the static texts, joined by '|'
    HWND owner;
    bool yesNo;        // has Yes and No buttons
    bool ok;           // has an OK button
    HICON icon;        // the message box icon, or NULL
};
typedef std::function<void(HWND dialog, const ModalSeen& seen)> ModalAnswer;

// Starts the timer (once per thread; again after StopAnsweringModals);
// false when the thread has no timer.
bool StartAnsweringModals();
void StopAnsweringModals();

// Queues the answer for the next modal dialog that opens. A dialog that comes
// with no answer queued is recorded as unexpected and given the answer for
// the unexpected: Cancel, unless AnswerUnexpectedWith set another.
void ExpectModal(ModalAnswer answer);
void AnswerUnexpectedWith(ModalAnswer answer);
std::vector<ModalSeen>& SeenModals();
std::vector<ModalSeen>& UnexpectedModals();
size_t PendingAnswers();
// Forgets the queued answers and what was seen; the answer for the
// unexpected is Cancel again.
void ForgetModals();

// Runs every pending message of the thread through the program's own loop
// step. A WM_QUIT is not run: the result says whether one came, and its code
// goes to *quitCode.
bool PumpMessages(int* quitCode = NULL);

// Ready-made answers.
void PressButton(HWND dialog, int id);
ModalAnswer Press(int id);
// For the Open and Save As dialogs.
std::string FileDialogName(HWND dialog);
int FileDialogFilterIndex(HWND dialog);
ModalAnswer ChooseFile(const std::string& path, std::string* proposedName = NULL,
                       int* filterIndex = NULL);
// Chooses the type of filter index (counted from 1) as a user does, then the
// name; typeName receives the type's text as the dialog lists it.
ModalAnswer ChooseFileOfType(const std::string& path, int filterIndex, std::string* typeName = NULL);
// For the colour chooser: sets red, green and blue, then OK.
ModalAnswer ChooseColour(COLORREF colour, std::string* caption = NULL);

std::string WindowText(HWND window);
