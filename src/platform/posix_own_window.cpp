#include "platform/own_window.h"

namespace platform {

// A terminal window belongs to the shell that runs the program, and stays open after it.
void holdOwnWindowOpen() {}

}  // namespace platform
