#include <windows.h>

#include "vpn/include/MessagePump.h"

DWORD MessagePumpWait(const HANDLE* handles, uint32_t count, uint32_t milliseconds, bool noPump) {
  if (noPump) return WaitForMultipleObjects(count, handles, FALSE, milliseconds);

  const DWORD start = GetTickCount();
  DWORD elapsed = 0;  // unsigned differences stay right across the tick count's wrap
  do {
    DWORD remaining = milliseconds == INFINITE ? INFINITE : milliseconds - elapsed;
    // MWMO_INPUTAVAILABLE: without it the wait wakes only for input that
    // arrived since the queue was last looked at, so the second of two queued
    // messages would stay undispatched until a third one came.
    DWORD result = MsgWaitForMultipleObjectsEx(count, handles, remaining, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result != WAIT_OBJECT_0 + count) return result;
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The thread's own loop must still see it.
        PostMessageW(nullptr, WM_QUIT, msg.wParam, msg.lParam);
        return WAIT_TIMEOUT;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    elapsed = GetTickCount() - start;
  } while (milliseconds == INFINITE || elapsed < milliseconds);
  return WAIT_TIMEOUT;
}

void MessagePumpSleep(uint32_t milliseconds, bool plain) {
  if (plain) {
    Sleep(milliseconds);
  } else {
    MessagePumpWait(nullptr, 0, milliseconds, false);
  }
}
