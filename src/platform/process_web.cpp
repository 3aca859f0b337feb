// The browser's processes: the engine runs in a Web Worker, with threads only where the page
// was built with them and may share memory with its workers; it has no terminal, no program
// file and no thread names to set.
#include <emscripten/threading.h>

#include "platform/process.h"

namespace qm::platform {

bool threadsAvailable() { return emscripten_has_threading_support(); }
bool streamsRefillAtEverySeek() { return true; }

void nameThisThread(const char*) {}

std::string programFile() { return {}; }

bool isTerminal(StandardStream) { return false; }

int terminalColumns(StandardStream) { return 80; }

}  // namespace qm::platform
