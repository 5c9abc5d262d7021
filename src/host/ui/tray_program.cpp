#include "host/ui/tray_program.h"

#include <cstdio>

namespace bathsrv {

int runTrayProgram(int& argc, char** argv, const CommandLine& line)
{
    (void)argc;
    (void)argv;
    (void)line;
    std::fputs("bathsrv: the tray program is not built yet\n", stderr);
    return 2;
}

}  // namespace bathsrv
