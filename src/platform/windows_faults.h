// A seam for the tests of the Windows build: a Windows call made to fail as the system would fail
// it, where what the program does around that very call, or the console showing the error, is
// the thing tested and a test cannot fail it for real: the move that must give a read-only file
// its attribute back (MoveFileExW), the listing that must not end early (FindNextFileW), the open
// of a file that is there but cannot be read (CreateFileW, for TOLVANE.CFG), a read and a
// write that fail while the console shows the screens (ReadFile, WriteFile), and a move or a
// removal refused while another program holds the file for a while (MoveFileExW, DeleteFileW).
// Every call failing in turn is the model disk's sweep, in the unit tests. Compiled in only where
// TOLLVANE_TEST_FAULTS is defined, as in builds with tests; the program as shipped reads no such
// setting.
//
// The environment's TOLLVANE_TEST_FAULT=CALL:FILE:ERROR[:WHEN] makes the Windows call CALL fail
// with the Windows error number ERROR wherever it concerns the file FILE, named as the program
// names it ("." for the folder itself); with WHEN, only the WHEN-th such call; with FROM-TO,
// those from the FROM-th to the TO-th (a file held while the program tries again).
#pragma once

#include <string_view>

namespace platform {

#ifdef TOLLVANE_TEST_FAULTS
// True, with the error set for GetLastError(), when this call of `call` on `file` is to fail.
bool injectedFault(std::string_view call, std::string_view file);
#else
constexpr bool injectedFault(std::string_view, std::string_view) { return false; }
#endif

}  // namespace platform
