// The threads of the running test program, for tests that check that work
// on the worker pool leaves none behind, and one thread ended on purpose, for
// tests that use up the address space.
#pragma once
#include <windows.h>
#include <tlhelp32.h>

// How many threads this process has now; -1 when the system cannot say.
inline int ThreadsOfThisProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

inline DWORD WINAPI ReturnAtOnceProc(void*)
{
    return 0;
}

// Under Wine, the first thread to end in a process has the host's C library
// load its unwinder (libgcc_s) from disk. When a test has used up the
// address space, that load fails and the process is aborted ("libgcc_s.so.1
// must be installed for pthread_exit to work"), whichever thread was ending
// and why. Tests that use up the address space call this first: one thread
// ends while there is still room, and the unwinder stays loaded.
inline void EndOneThreadWhileThereIsRoom()
{
    static bool ended = false;
    if (ended)
        return;
    HANDLE thread = CreateThread(NULL, 0, ReturnAtOnceProc, NULL, 0, NULL);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        ended = true;
    }
}
