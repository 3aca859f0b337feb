// The platform's processes and threads: the processes running, the user this one runs as, a
// thread's name, the program's own file, and the terminals of the standard streams.
#pragma once

#include <string>
#include <vector>

namespace qm::platform {

// A running process, as far as the test for a running spreadsheet application looks at it.
struct ProcessInfo {
    unsigned uid = 0;   // real user id
    std::string comm;   // the kernel's short name
    std::string argv0;  // the first word of the command line
};

// Every process the system shows; those that end while being read are left out.
std::vector<ProcessInfo> runningProcesses();

// The real user id of this process.
unsigned currentUser();

// Names the calling thread as tools (ps, top, a debugger) show it; at most 15 characters.
void nameThisThread(const char* name);

// The running program's own file; empty when the system does not say.
std::string programFile();

enum class StandardStream { Output, Error };
// Whether the stream is a terminal, and how many columns wide (80 when it does not say).
bool isTerminal(StandardStream stream);
int terminalColumns(StandardStream stream);

}  // namespace qm::platform
