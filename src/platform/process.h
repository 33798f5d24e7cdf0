// Other programs run from this one (MAME, for p6run), and signals that
// end this one. With files.h the only place in src/ that knows the
// platform.
#ifndef P6TAPE_PLATFORM_PROCESS_H
#define P6TAPE_PLATFORM_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

// A program this one runs and waits for, with its standard output and
// standard error going to a file.
struct Child {
    std::intptr_t id; // the process, as the platform names it
};

// Starts argv[0], a path or a name found on the PATH, with the
// environment's NAME=value entries set besides this program's own (where
// the platform lets a child have its own). Returns 0, or the errno of why
// it could not be started.
int startChild(const std::vector<std::string> &argv, const std::string &log, Child *child,
               const std::vector<std::string> &environment = {});

// Waits for the child to end, at most timeoutSeconds (0: no limit), and
// returns its exit status, or -1 when it did not exit by itself. SIGINT,
// SIGTERM and SIGHUP that reach this program from startChild on end the
// child at once, not this program; *stopSignal is then that signal, else
// 0. *timedOut tells that the limit ended it.
// While it waits, tick (if given) is called with context some ten times a
// second.
int waitChild(Child *child, double timeoutSeconds, int *stopSignal, bool *timedOut,
              void (*tick)(void *context) = nullptr, void *context = nullptr);

// Whether a program's window can be shown here; else *why says why not.
bool canShowWindow(std::string *why);

// Ends this program as signal would have, after the caller has cleaned up.
void endBySignal(int signal);

// Where name is found on the PATH, or empty.
std::string findOnPath(const char *name);

#endif
