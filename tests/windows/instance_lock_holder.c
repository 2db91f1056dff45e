/* Holds the session's instance lock of the program (lock port 19876) without opening a door, as
   a Kanvio that hangs or another program that took the name would, for scripts/build-windows:
   a start beside it shows the box that says Kanvio is running. Ends after 120 s. */
#include <windows.h>

int main(void) {
    HANDLE lock = CreateMutexW(NULL, FALSE, L"Local\\Kanvio-instance-19876");
    if (lock == NULL || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
    Sleep(120000);
    CloseHandle(lock);
    return 0;
}
