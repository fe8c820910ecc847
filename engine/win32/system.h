// Win32 pieces of the engine's system layer that the dialog host shares: the owner of every
// message box and the application's title.
#pragma once

#include <string>

#include "engine/system.h"

namespace hx::win32 {

// The window that owns every message box (the dialog). Set by the host once the dialog exists and
// cleared before it goes; boxes shown meanwhile from any thread are owned by it.
void SetMessageBoxOwner(void* hwnd);

// The program's file name without its extension: the caption of every message box.
std::u16string AppTitle();

// A modal message box owned by the registered owner window, captioned with AppTitle().
MbResult ShowMessageBox(const std::u16string& text, MbButtons buttons, MbIcon icon);

// What a failed CreateMutexW of the logger lock means, by its last error. Access denied is a mutex
// that another user's copy made: held.
LockFault MutexFault(unsigned long error);

// What MessageBoxW's result means to the engine. Only Yes on a Yes/No box is consent: a box that
// could not be shown (0 on Windows, -1 under wine) answers No.
MbResult BoxAnswer(int returned, MbButtons buttons);

}  // namespace hx::win32
