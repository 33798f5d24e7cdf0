// Running other programs and waiting for them, on each platform.
#include "platform/process.h"

#include "platform/files.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The child a signal must end as well.
volatile std::sig_atomic_t stopRequested;
#ifdef _WIN32
// Set by startChild once the process exists and cleared by waitChild after it has closed the
// handle. Null tells stopChild there is nothing to end. There is room for one child at a time.
HANDLE childHandle;
#else
// 0 while no child runs. The handlers test for more than 0 before they call kill, because kill
// with 0 would signal this program's whole process group.
volatile pid_t childPid;
#endif

// The child is ended at once: MAME ignores a signal while its script
// runs, and nothing it would save on its way out is wanted, so a grace
// would only keep the user waiting (and, on a loaded machine, long).
extern "C" void stopChild(int signal)
{
    // Noted before the child is looked for: a signal that comes while startChild has no id yet
    // leaves its trace here, and startChild acts on it.
    stopRequested = signal;
#ifdef _WIN32
    if (childHandle != nullptr)
        TerminateProcess(childHandle, 1);
#else
    if (childPid > 0)
        kill(childPid, SIGKILL);
#endif
}

#ifndef _WIN32
// Tells waitChild that the time limit ended the child. The wait status alone cannot, since
// stopChild kills with SIGKILL too.
volatile std::sig_atomic_t alarmRang;

// Only sets a flag and kills. The waitpid loop in waitChild then collects the child as it would
// after any other end.
extern "C" void childTooLong(int)
{
    alarmRang = 1;
    if (childPid > 0)
        kill(childPid, SIGKILL);
}
#endif

const int passedSignals[] = {SIGINT, SIGTERM,
#ifdef SIGHUP
                             SIGHUP
#endif
};
const int passedCount = static_cast<int>(sizeof passedSignals / sizeof passedSignals[0]);
// Three is the most passedSignals can hold; a signal added there needs a place here.
void (*passedBefore[3])(int) = {};

// From before the child starts to after it has ended, a signal ends the
// child, not this program: one that came while it was being started ends
// it as soon as it is there.
void guardSignals()
{
    // Cleared before the handlers go in, so a signal that ended an earlier child does not end this
    // one, and one that arrives from now on is not wiped out.
    stopRequested = 0;
    for (int i = 0; i < passedCount; i++)
        passedBefore[i] = std::signal(passedSignals[i], stopChild);
}

// Must follow each guardSignals once: a second guardSignals before it would save stopChild itself
// as the handler to put back. SIG_ERR is no handler, so the default action stands in for it.
void unguardSignals()
{
    for (int i = 0; i < passedCount; i++)
        std::signal(passedSignals[i], passedBefore[i] == SIG_ERR ? SIG_DFL : passedBefore[i]);
}

} // namespace

// The platform's part of startChild, run with the signals already guarded. Returns 0 with
// child->id set, or an errno value with the id left at 0.
static int startGuarded(const std::vector<std::string> &argv, const std::string &log, Child *child,
                        const std::vector<std::string> &environment);

// After a success the guard stays on until waitChild lifts it, so a started child has to be waited
// for. After a failure it is lifted here.
int startChild(const std::vector<std::string> &argv, const std::string &log, Child *child,
               const std::vector<std::string> &environment)
{
    child->id = 0;
    guardSignals();
    int error = startGuarded(argv, log, child, environment);
    if (error != 0) {
        unguardSignals();
        return error;
    }
#ifdef _WIN32
    childHandle = reinterpret_cast<HANDLE>(child->id);
    if (stopRequested != 0)
        TerminateProcess(childHandle, 1);
#else
    // First the id is stored, then the flag is tested. A signal before the store is found by the
    // test, one after it finds the id in stopChild. Both may kill, which does no harm: the child
    // has not been waited for, so its id cannot belong to another process.
    childPid = static_cast<pid_t>(child->id);
    if (stopRequested != 0)
        kill(childPid, SIGKILL);
#endif
    return 0;
}

static int startGuarded(const std::vector<std::string> &argv, const std::string &log, Child *child,
                        const std::vector<std::string> &environment)
{
#ifdef _WIN32
    // Only MAME's Unix libraries leave files in the temporary folder.
    (void)environment;
    std::string line;
    for (const std::string &arg : argv) {
        // Quoted as the C runtime of the child splits its command line.
        line += line.empty() ? "\"" : " \"";
        // Backslashes are held back until it is known what follows them, as they are special only
        // before a quote. C:\x keeps its single one, while a\"b is written a\\\"b: 2 * 1 + 1
        // backslashes, then the quote.
        std::size_t slashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                slashes++;
                continue;
            }
            line.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
            slashes = 0;
            line += c;
        }
        line.append(2 * slashes, '\\');
        line += '"';
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return EACCES;
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = out;
    start.hStdError = out;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &start, &process);
    CloseHandle(out);
    if (!started)
        return ENOENT;
    CloseHandle(process.hThread);
    child->id = reinterpret_cast<std::intptr_t>(process.hProcess);
    return 0;
#else
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return errno;
    // The child reports whether exec worked through a pipe that exec closes.
    int report[2];
    if (pipe(report) != 0) {
        int error = errno;
        close(fd);
        return error;
    }
    fcntl(report[1], F_SETFD, FD_CLOEXEC);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        // Both streams share one open file and so one position in it; opened twice, they would
        // overwrite each other's output.
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        // Runs in the child alone, so this program's environment stays as it was, and before
        // execvp, whose search then uses a PATH set here. The first = divides: A=b=c sets A to
        // b=c. An entry without one is skipped.
        for (const std::string &entry : environment) {
            std::size_t equals = entry.find('=');
            if (equals != std::string::npos)
                setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
        }
        execvp(args[0], args.data());
        int error = errno;
        ssize_t written = write(report[1], &error, sizeof error);
        (void)written;
        // Not exit, which would flush the parent's buffered output a second time from this copy
        // and run its exit handlers.
        _exit(127);
    }
    int error = pid < 0 ? errno : 0;
    close(fd);
    // Has to come before the read below: while this program holds the writing end itself, the read
    // would never see the pipe end after a successful exec.
    close(report[1]);
    if (pid > 0) {
        int failed = 0;
        ssize_t got;
        while ((got = read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
        }
        // A whole int is the errno of a failed exec, and that child is collected here since no
        // waitChild will follow. No bytes mean that exec closed the pipe and the program runs.
        if (got == static_cast<ssize_t>(sizeof failed)) {
            waitpid(pid, nullptr, 0);
            error = failed;
        } else {
            child->id = pid;
        }
    }
    close(report[0]);
    return error;
#endif
}

int waitChild(Child *child, double timeoutSeconds, int *stopSignal, bool *timedOut, void (*tick)(void *context),
              void *context)
{
    *stopSignal = 0;
    *timedOut = false;
#ifdef _WIN32
    DWORD waited = 0, wait = WAIT_TIMEOUT;
    // Time is counted in steps of 100 ms: a limit of 1.5 seconds allows 15 waits. With 0 or less
    // the loop ends only with the child.
    while (wait == WAIT_TIMEOUT && (timeoutSeconds <= 0 || waited < static_cast<DWORD>(timeoutSeconds * 1000))) {
        wait = WaitForSingleObject(childHandle, 100);
        waited += 100;
        if (wait == WAIT_TIMEOUT && tick != nullptr)
            tick(context);
    }
    if (wait == WAIT_TIMEOUT) {
        *timedOut = true;
        TerminateProcess(childHandle, 1);
        WaitForSingleObject(childHandle, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(childHandle, &code);
    CloseHandle(childHandle);
    childHandle = nullptr;
    int status = *timedOut ? -1 : static_cast<int>(code);
#else
    alarmRang = 0;
    void (*previousAlarm)(int) = std::signal(SIGALRM, childTooLong);
    // alarm takes whole seconds, so one is added before the fraction is cut off: 2.5 gives 3, and
    // 2 gives 3 as well. The child never gets less than was asked.
    if (timeoutSeconds > 0)
        alarm(static_cast<unsigned>(timeoutSeconds + 1));
    int wstatus = 0;
    for (;;) {
        // With a tick this only looks and returns 0 while the child runs, hence the sleep below;
        // without one it blocks, and the 0 branch, which calls tick, is not reached. EINTR, after
        // one of the handlers has run, leads to another round.
        pid_t done = waitpid(childPid, &wstatus, tick != nullptr ? WNOHANG : 0);
        if (done == childPid || (done < 0 && errno != EINTR))
            break;
        if (done == 0) {
            usleep(100000);
            tick(context);
        }
    }
    // Cancelled before the old handler returns, or a late alarm would reach that one, which by
    // default ends the program.
    alarm(0);
    std::signal(SIGALRM, previousAlarm);
    // Once collected, the number may be given to another process, which a late signal must not
    // kill.
    childPid = 0;
    *timedOut = alarmRang != 0;
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
#endif
    unguardSignals();
    *stopSignal = stopRequested;
    child->id = 0;
    return status;
}

bool canShowWindow(std::string *why)
{
#if defined(_WIN32) || defined(__APPLE__)
    (void)why;
    return true;
#else
    const char *x = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0')
        return true;
    if (x == nullptr || *x == '\0') {
        *why = "there is no display to show a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    // A display on this machine is a socket an X server listens on; MAME
    // given one that nothing serves shows nothing and never ends. One on
    // another host is left to MAME.
    std::string display = x;
    // Cuts four characters and keeps the colon: unix:0 becomes :0.
    if (display.compare(0, 5, "unix:") == 0)
        display = display.substr(4);
    if (display.empty() || display[0] != ':')
        return true;
    // The display number without the screen: :0.1 gives 0, and :10 gives 10.
    std::string number = display.substr(1, display.find('.') == std::string::npos ? std::string::npos
                                                                                   : display.find('.') - 1);
    std::string path = "/tmp/.X11-unix/X" + number;
    // The first round tries the socket file, the second the abstract name, which is the same path
    // after a zero byte that the cleared address already holds.
    for (int abstract = 0; abstract < 2; abstract++) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return true;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Linux's X servers listen in the abstract namespace as well.
        std::strncpy(address.sun_path + abstract, path.c_str(), sizeof address.sun_path - 2);
        // The exact length matters for an abstract name: it has no terminator, and zeros counted
        // in after it would make it another name.
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract + path.size());
        bool open = connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
        close(fd);
        if (open)
            return true;
    }
    *why = std::string("the display DISPLAY=") + x + " does not open: no X server listens there";
    return false;
#endif
}

void endBySignal(int signal)
{
    // With the default action back, raise ends the program by the signal itself, so whoever
    // started it sees that and not an ordinary exit status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string findOnPath(const char *name)
{
    const char *path = std::getenv("PATH");
    if (path == nullptr)
        return "";
#ifdef _WIN32
    const char separator = ';';
    const char *suffixes[] = {".exe", ""};
#else
    const char separator = ':';
    const char *suffixes[] = {""};
#endif
    std::string list = path;
    std::size_t from = 0;
    // Not less than but up to the size, so that a separator at the end still yields its empty
    // entry: for "a:" the second round starts at 2, the size, and tries the current folder.
    while (from <= list.size()) {
        std::size_t to = list.find(separator, from);
        if (to == std::string::npos)
            to = list.size();
        std::string dir = list.substr(from, to - from);
        if (dir.empty())
            dir = ".";
        for (const char *suffix : suffixes) {
            std::string candidate = dir + "/" + name + suffix;
            if (isExecutable(candidate.c_str()))
                return candidate;
        }
        from = to + 1;
    }
    return "";
}

