#include <cstdio>
#include <string>
#include <vector>

#include "app/driver.h"
#include "support/console.h"
#include "support/platform.h"

int main(int argc, char** argv) {
    bsp::platform::initialiseProcess();
    std::vector<std::string> arguments(argv, argv + argc);
    bsp::Console console(stdout, stdin);
    return bsp::runWithErrorReport(arguments, console, stderr);
}
