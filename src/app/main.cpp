/*
 * Prepares the process, fetches the arguments through the platform layer and passes them with the
 * console and its window's ownership to runWithErrorReport, whose result becomes the exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/console.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    bsp::platform::initialiseProcess();
    const std::vector<std::string> arguments = bsp::platform::commandLineArguments(argc, argv);
    bsp::Console console(stdout, stdin);
    const auto window = bsp::platform::ownsConsoleWindow() ? bsp::ConsoleWindow::Owned : bsp::ConsoleWindow::Shared;
    return bsp::runWithErrorReport(arguments, console, stderr, window);
}
