// Prints the program folder as the program sees it: "qt" as the first argument looks it up with
// an application object in place (as the window and the command do), anything else without.
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include "app/program_paths.h"

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "qt") == 0) {
        QCoreApplication application(argc, argv);
        std::printf("%s\n", qm::app::ProgramFolder().c_str());
    } else {
        std::printf("%s\n", qm::app::ProgramFolder().c_str());
    }
    return 0;
}
