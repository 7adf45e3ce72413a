// The program under test, and the ways the tests start it.
#pragma once

#include <string>
#include <vector>

std::string programPath();

// A command that runs the program under strace with these options (fault injection, mostly).
std::vector<std::string> programUnderStrace(std::vector<std::string> straceOptions);
