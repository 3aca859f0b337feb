// The platform's processes and threads: a thread's name, the program's own file, and the
// terminals of the standard streams.
#pragma once

#include <string>

namespace qm::platform {

// Whether the program may start threads of its own. A browser's engine built without threads
// (or loaded where the page may not share memory with a worker) has none: the work a thread
// would do beside the caller is then done by the caller, in turn.
bool threadsAvailable();

// Names the calling thread as tools (ps, top, a debugger) show it; at most 15 characters.
void nameThisThread(const char* name);

// The running program's own file; empty when the system does not say.
std::string programFile();

enum class StandardStream { Output, Error };
// Whether the stream is a terminal, and how many columns wide (80 when it does not say).
bool isTerminal(StandardStream stream);
int terminalColumns(StandardStream stream);

}  // namespace qm::platform
