// The platform's processes and threads: a thread's name, the program's own file and arguments,
// and the standard streams and their terminals.
#pragma once

#include <string>
#include <vector>

namespace qm::platform {

// Whether the program may start threads of its own. A browser's engine built without threads
// (or loaded where the page may not share memory with a worker) has none: the work a thread
// would do beside the caller is then done by the caller, in turn.
bool threadsAvailable();
// Whether the C library's buffered streams drop their buffer at every seek (the browser's musl
// does), so that a reader that seeks before each small read is better served by reads by position.
bool streamsRefillAtEverySeek();

// Names the calling thread as tools (ps, top, a debugger) show it; at most 15 characters.
void nameThisThread(const char* name);

// The running program's own file; empty when the system does not say.
std::string programFile();

// The program's arguments, its own name first, as UTF-8: on POSIX the bytes of `argv` as they
// are (a name need not be valid in any encoding); on Windows the command line's own UTF-16, which
// the narrow `argv` holds only in the ANSI code page (where "表.xlsx" becomes "?.xlsx").
std::vector<std::string> programArguments(int argc, char* argv[]);

// Standard input, output and error carry the program's bytes as they are, and a console shows
// the UTF-8 the program writes: on Windows the C library's streams are otherwise text streams
// that write "\r\n" for "\n", and a console takes its own code page. Call at the start of main.
void useBinaryStandardStreams();

enum class StandardStream { Output, Error };
// Whether the stream is a terminal, and how many columns wide (80 when it does not say).
bool isTerminal(StandardStream stream);
int terminalColumns(StandardStream stream);

}  // namespace qm::platform
