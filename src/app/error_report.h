#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The one form of the program's reports on standard error: "bspconvert: <kind>: <message>".

namespace bsp {

void writeReport(std::FILE* errors, std::string_view kind, const std::string& message);

// Reports the error that is being handled (call it inside a catch block). Reports of file errors
// name the file already; the others get the input's path in front of their message.
void reportCurrentError(std::FILE* errors, const std::string& inputPath);

}  // namespace bsp
