// The console window a program gets of its own when it is started from Explorer (a double-click,
// a shortcut) closes the moment the program ends, before the operator has read how it ended.
// Started from a shell (a Command Prompt, PowerShell, Windows Terminal, a script) the window is
// the shell's, and stays.
#pragma once

namespace platform {

// Where the program's console window is its own (Windows: its parent is Explorer, and standard
// input and output are that console), writes "Press any key to close this window." on the first
// free row and waits for a key to be pressed: the keys typed before are dropped, and a modifier
// (Shift, Ctrl, Alt) alone is no key; Ctrl-C ends the wait at once. Returns at once otherwise,
// and always on POSIX, where a terminal is the shell's.
//
// A console's list of processes does not tell: under Wine a program started from a Unix
// terminal is alone on its console too, as one started from Explorer is.
void holdOwnWindowOpen();

}  // namespace platform
