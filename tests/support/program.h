// The program under test, and the ways the tests start it.
#pragma once

#include <string>
#include <vector>

std::string programPath();

// A command that runs the program, and every process it starts, under strace with these options
// (fault injection, mostly); strace's own report goes to `report`.
std::vector<std::string> programUnderStrace(std::vector<std::string> straceOptions,
                                            const std::string& report = "/dev/null");
