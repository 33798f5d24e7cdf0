// How files are created, replaced and told apart on each platform, and
// what a signal must clean up.
#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Gives the programs one way to read inputs, write outputs and ask about paths on Windows and
// POSIX systems. Reading goes from readTapeFile through readWholeFile to readStream, which
// enforces the size limit. Writing starts with outOpen, which normally creates a temporary file
// beside the target; outWrite fills it, and then either outCommit renames it over the target or
// outAbort removes it. Until that end the temporary's name sits in a slot table shared with the
// signal handler, so an interrupted run can remove it. Failures are kept as errno values for the
// caller to report.
static bool isSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Replaces the extension of the last path component or adds one: tape.cas becomes tape.p6t, and
// dir.x/tape becomes dir.x/tape.p6t. A leading dot belongs to the name, so .cas becomes .cas.p6t.
std::string withExtension(const char *name, const char *ext)
{
    std::size_t length = std::strlen(name);
    std::size_t component = length; // where the last component starts
    while (component > 0 && !isSeparator(name[component - 1]))
        component--;
    // dot ends up just past the last '.', so the part that is kept includes the dot. The bound
    // component + 1 stops the search before a leading dot.
    std::size_t dot = length;
    while (dot > component + 1 && name[dot - 1] != '.')
        dot--;
    bool hasExt = dot > component + 1;
    std::string result(name, hasExt ? dot : length);
    if (!hasExt)
        result += '.';
    return result + ext;
}

std::FILE *inOpen(const char *path)
{
    if (std::strcmp(path, "-") == 0) {
#ifdef _WIN32
        // In text mode Windows would turn CR LF into LF and take a 0x1A byte as the end of the
        // input.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return stdin;
    }
    return std::fopen(path, "rb");
}

// Pairs with inOpen, which may have handed out stdin; that stream is not ours to close.
void inClose(std::FILE *in)
{
    if (in != stdin)
        std::fclose(in);
}

int readWholeFile(const char *path, std::vector<unsigned char> *out, int *error)
{
    out->clear();
    std::FILE *in = inOpen(path);
    if (in == nullptr) {
        *error = errno;
        return readCannotOpen;
    }
    int result = readStream(in, out, error);
    inClose(in);
    return result;
}

// Shifting by 20 divides by 1048576, which turns bytes into whole MiB.
std::string tooLargeWords(const char *what)
{
    return "more than " + std::to_string(tapeSizeLimit >> 20) + " MiB, too large to be " + what;
}

// Returns 0, or 2 with the reason in message; p6auto passes that number on as its exit status.
int readTapeFile(const char *path, std::vector<unsigned char> *out, std::string *message, const char *what)
{
    int error = 0;
    int read = readWholeFile(path, out, &error);
    if (read == readTooLarge) {
        *message = std::string(path) + " is " + tooLargeWords(what);
        return 2;
    }
    if (read != readOk) {
        *message = std::string(path) + ": " + std::strerror(error);
        return 2;
    }
    return 0;
}

// Appends to out without clearing it first; readWholeFile does that.
int readStream(std::FILE *in, std::vector<unsigned char> *out, int *error)
{
    unsigned char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        // Checked before the bytes are added, so out never grows past the limit through this loop;
        // input of exactly the limit is accepted.
        if (out->size() + got > tapeSizeLimit) {
            out->clear();
            *error = EFBIG;
            return readTooLarge;
        }
        out->insert(out->end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. After an
    // error, out still holds what was read before it.
    if (std::ferror(in) != 0) {
        *error = errno;
        return readFailed;
    }
    return readOk;
}

// Returns how many bytes were read, which is less than count for a short file, or -1 when it
// cannot be opened. Unlike inOpen, it takes "-" as an ordinary file name.
long readFileStart(const char *path, unsigned char *bytes, std::size_t count)
{
    std::FILE *in = std::fopen(path, "rb");
    if (in == nullptr)
        return -1;
    std::size_t got = std::fread(bytes, 1, count, in);
    std::fclose(in);
    return static_cast<long>(got);
}

// The error_code overload makes a missing or unreadable path come back as false instead of an
// exception; the other path questions here do the same.
bool isRegularFile(const char *path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

// symlink_status looks at the link itself, so a link whose target is gone still counts as
// existing.
bool pathExists(const char *path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(path), error));
}

bool isFolder(const char *path)
{
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(path), error);
}

bool isExecutable(const char *path)
{
#ifdef _WIN32
    return isRegularFile(path);
#else
    // The regular-file test is needed because X_OK on a folder means it may be searched, not run.
    return isRegularFile(path) && access(path, X_OK) == 0;
#endif
}

bool sameFile(const char *a, const char *b)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // equivalent compares the files themselves rather than their names, so two hard links, or a
    // link and its target, count as the same.
    if (fs::equivalent(fs::path(a), fs::path(b), error))
        return true;
    // error must be read first, because the exists calls overwrite it. If either file is missing
    // the answer is false; sameTarget handles files yet to be created.
    if (error && fs::exists(fs::path(a), error) && fs::exists(fs::path(b), error)) {
        // The platform could not tell; compare the paths instead.
        fs::path left = fs::weakly_canonical(fs::absolute(fs::path(a), error), error);
        fs::path right = fs::weakly_canonical(fs::absolute(fs::path(b), error), error);
        return !error && left == right;
    }
    return false;
}

namespace {

// The temporary files that are being written, so that a signal that ends
// the program does not leave one behind. The handler only removes the
// names and ends the program as the signal would have.
const int temporarySlots = 8;
// Fixed arrays, because a signal handler must not allocate memory or touch a std::string that may
// be half changed.
char temporaryNames[temporarySlots][4096];
// A nonzero entry means the name in the same slot is complete and may be unlinked. volatile
// sig_atomic_t is the type that a handler may share with the code it interrupts.
volatile std::sig_atomic_t temporaryInUse[temporarySlots];
bool handlersInstalled;

extern "C" void removeTemporaries(int signal)
{
    for (int i = 0; i < temporarySlots; i++)
        if (temporaryInUse[i] != 0)
#ifdef _WIN32
            _unlink(temporaryNames[i]);
#else
            unlink(temporaryNames[i]);
#endif
    // With the default action restored, raising the signal again ends the program by that signal,
    // so its parent sees the true cause rather than an ordinary exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers()
{
    if (handlersInstalled)
        return;
    handlersInstalled = true;
    for (int signal : {SIGINT, SIGTERM
#ifdef SIGHUP
                       , SIGHUP
#endif
         }) {
        // A signal the caller chose to ignore stays ignored.
        void (*previous)(int) = std::signal(signal, removeTemporaries);
        // The earlier setting is known only once it has been replaced, so an ignored signal is put
        // back afterwards. Under nohup, for example, SIGHUP must remain ignored.
        if (previous == SIG_IGN)
            std::signal(signal, SIG_IGN);
    }
}

// Returns the slot that now holds name, or -1 when none is free.
int rememberTemporary(const std::string &name)
{
    // The terminating zero needs a place too, so the longest name that fits is 4095 bytes.
    if (name.size() >= sizeof temporaryNames[0])
        return -1;
    installHandlers();
    for (int i = 0; i < temporarySlots; i++) {
        if (temporaryInUse[i] == 0) {
            std::memcpy(temporaryNames[i], name.c_str(), name.size() + 1);
            // Keeps the compiler from moving the flag ahead of the copy; otherwise a signal
            // between the two could unlink a half-written name.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            temporaryInUse[i] = 1;
            return i;
        }
    }
    // Not fatal: outOpen goes on with slot -1, and the file merely misses the clean-up on a
    // signal.
    return -1;
}

void forgetTemporary(int slot)
{
    if (slot >= 0)
        temporaryInUse[slot] = 0;
}

} // namespace

// Creates path only if no file of that name exists yet.
static std::FILE *createNew(const char *path)
{
#ifdef _WIN32
    int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
    // O_EXCL makes the existence test and the creation one step, so two programs cannot both get
    // the same name. The umask still narrows 0666.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE *stream = fdopen(fd, "wb");
    // Without a stream nothing else owns the descriptor, so it is closed here.
    if (stream == nullptr)
        close(fd);
    return stream;
#endif
}

// Replaces target by source, also where a rename does not replace.
static bool replaceFile(const char *source, const char *target)
{
#ifdef _WIN32
    // A plain rename on Windows fails where the target exists, hence the replace flag. The
    // write-through flag makes the call wait until the move has reached the disk.
    return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    // POSIX rename swaps the name in one step, so another program opening the target finds either
    // the old file or the complete new one.
    return std::rename(source, target) == 0;
#endif
}

// Whether this program may write the existing file at path.
static bool writable(const char *path)
{
#ifdef _WIN32
    return _access(path, 2) == 0;
#else
    return access(path, W_OK) == 0;
#endif
}

// Also works for files that do not exist yet: weakly_canonical resolves the part of the path that
// exists and tidies the rest, so a/../x.p6t and x.p6t can match.
bool sameTarget(const char *a, const char *b)
{
    if (sameFile(a, b))
        return true;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path left = fs::weakly_canonical(fs::absolute(fs::path(a), error), error);
    // Has to be tested before the second path is resolved, since those calls reset error and would
    // hide this failure.
    if (error)
        return false;
    fs::path right = fs::weakly_canonical(fs::absolute(fs::path(b), error), error);
    return !error && left == right;
}

// Whether this program may make files in the folder at path.
static bool canCreateIn(const std::filesystem::path &folder)
{
    std::string name = folder.empty() ? std::string(".") : folder.string();
#ifdef _WIN32
    return _access(name.c_str(), 2) == 0;
#else
    // Making a file in a folder takes both write and search permission on it.
    return access(name.c_str(), W_OK | X_OK) == 0;
#endif
}

// Tells ahead of time, without creating anything, whether outOpen would refuse target. Returns 0
// or the errno value that explains the refusal.
int outCheck(const char *target, bool dashIsStdout)
{
    if (dashIsStdout && std::strcmp(target, "-") == 0)
        return 0;
    if (*target == '\0')
        return ENOENT;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status status = fs::status(fs::path(target), error);
    if (!error && fs::is_directory(status))
        return EISDIR;
    // Something that exists but is no regular file, such as a device, passes here because outOpen
    // writes to it directly.
    if (!error && fs::exists(status))
        return fs::is_regular_file(status) && !writable(target) ? EACCES : 0;
    // A new file: its folder must be there, and open to this program.
    fs::path folder = fs::absolute(fs::path(target), error).parent_path();
    if (error)
        return ENOENT;
    fs::file_status where = fs::status(folder, error);
    if (error || !fs::exists(where))
        return ENOENT;
    if (!fs::is_directory(where))
        return ENOTDIR;
    return canCreateIn(folder) ? 0 : EACCES;
}

// Returns 0 when out is ready for outWrite, else 1 with the reason in out->error. After a success
// the caller must finish with outCommit or outAbort, or the temporary stays behind.
int outOpen(OutFile *out, const char *target, bool dashIsStdout)
{
    out->stream = nullptr;
    out->target = target;
    out->temporary.clear();
    out->error = 0;
    out->toStdout = dashIsStdout && std::strcmp(target, "-") == 0;
    out->direct = false;
    out->slot = -1;
    if (out->toStdout) {
        stdoutBinary();
        out->stream = stdout;
        return 0;
    }
    if (*target == '\0') {
        out->error = ENOENT;
        return 1;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status status = fs::status(fs::path(target), error);
    if (!error && fs::is_directory(status)) {
        out->error = EISDIR;
        return 1;
    }
    // A file that could not be opened for writing is not replaced either.
    if (!error && fs::is_regular_file(status) && !writable(target)) {
        out->error = EACCES;
        return 1;
    }
    // A device or pipe such as /dev/null must be written in place: renaming a temporary over it
    // would put an ordinary file there instead.
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        out->direct = true;
        out->stream = std::fopen(target, "wb");
        out->error = out->stream == nullptr ? errno : 0;
        return out->stream == nullptr ? 1 : 0;
    }
    // A link is followed, so that the file it names is the one replaced.
    if (fs::is_symlink(fs::symlink_status(fs::path(target), error))) {
        fs::path real = fs::canonical(fs::path(target), error);
        if (!error)
            out->target = real.string();
    }
    // The file it replaces keeps its permissions, as with sed -i.
    fs::file_status old = fs::status(fs::path(out->target), error);
    bool replaces = !error && fs::is_regular_file(old);
    // The temporary lies in the target's own folder, because a rename does not work across file
    // systems. For a.p6t the names tried are a.p6t.tmp0 to a.p6t.tmp99, passing over any that
    // exist.
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = out->target + ".tmp" + std::to_string(attempt);
        errno = 0;
        out->stream = createNew(name.c_str());
        if (out->stream != nullptr) {
            out->temporary = name;
            out->slot = rememberTemporary(name);
            if (replaces)
                fs::permissions(fs::path(name), old.permissions(), error);
            return 0;
        }
        // Only a taken name is worth another try; a cause such as a full disk would meet the next
        // number as well.
        if (errno != EEXIST)
            break;
    }
    out->error = errno;
    return 1;
}

// The first error sticks: later writes are refused, and outCommit then discards the temporary
// instead of replacing the target.
bool outWrite(OutFile *out, const void *bytes, std::size_t count)
{
    if (out->error != 0)
        return false;
    // Nothing to write may come with no bytes at all: fwrite is not given
    // a null pointer.
    if (count == 0)
        return true;
    if (std::fwrite(bytes, 1, count, out->stream) != count) {
        // EIO stands in when errno says nothing, because an error of 0 would read as success.
        out->error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

// The order is what protects the target: flush, close, then rename. Buffered bytes may fail to
// reach the disk as late as the flush or the close, and after such a failure the old file must
// stay.
int outCommit(OutFile *out)
{
    if (std::fflush(out->stream) != 0 && out->error == 0)
        out->error = errno != 0 ? errno : EIO;
    // stdout is flushed but left open, as it belongs to the whole program.
    if (out->toStdout)
        return out->error != 0 ? 1 : 0;
    if (std::fclose(out->stream) != 0 && out->error == 0)
        out->error = errno != 0 ? errno : EIO;
    // A null stream makes a later outAbort return without doing anything.
    out->stream = nullptr;
    if (out->direct)
        return out->error != 0 ? 1 : 0;
    if (out->error == 0 && !replaceFile(out->temporary.c_str(), out->target.c_str()))
        out->error = errno != 0 ? errno : EIO;
    if (out->error != 0)
        std::remove(out->temporary.c_str());
    // Released only after the rename or the removal, so that a signal before then still finds the
    // temporary's name.
    forgetTemporary(out->slot);
    out->slot = -1;
    return out->error != 0 ? 1 : 0;
}

// Drops the output and leaves the target as it was. A file opened directly is merely closed, since
// it has no temporary and may already have received bytes.
void outAbort(OutFile *out)
{
    if (out->toStdout || out->stream == nullptr)
        return;
    std::fclose(out->stream);
    out->stream = nullptr;
    if (!out->direct)
        std::remove(out->temporary.c_str());
    forgetTemporary(out->slot);
    out->slot = -1;
}

// Creates a folder named from prefix, process number and attempt, such as x1234-0 for prefix x in
// process 1234. The caller owns it and removes it with removeFolder.
bool makeTempDir(const char *prefix, std::string *path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        return false;
#ifdef _WIN32
    unsigned long seed = GetCurrentProcessId();
#else
    unsigned long seed = static_cast<unsigned long>(getpid());
#endif
    for (int attempt = 0; attempt < 1000; attempt++) {
        fs::path candidate = base / (std::string(prefix) + std::to_string(seed) + "-" + std::to_string(attempt));
        // For a folder that is already there create_directory returns false without an error, and
        // the next number is tried. A real error ends the search below.
        if (fs::create_directory(candidate, error)) {
#ifndef _WIN32
            // Closes the folder to other users, as the temporary directory is usually shared.
            chmod(candidate.string().c_str(), 0700);
#endif
            *path = candidate.string();
            return true;
        }
        if (error)
            return false;
    }
    return false;
}

// Errors are dropped, and a path that does not exist counts as already removed.
void removeFolder(const std::string &path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(path), error);
}

bool stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#elif defined(__EMSCRIPTEN__)
    // In the page there is no terminal: the page shows progress where it
    // asks for it, and p6.run, like a script, gets none.
    return std::getenv("P6_PAGE_PROGRESS") != nullptr;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void stdoutBinary()
{
#ifdef _WIN32
    // In text mode Windows would write CR LF for each 0x0A byte and so damage binary output.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// A list separated by semicolons. $HOME stays in it as plain text; nothing here expands it.
const char *mameIniFolders()
{
#ifdef _WIN32
    return ".;ini;ini/presets";
#else
    // MAME's own, its macOS build's, and Debian's.
    return "$HOME/.mame;$HOME/mame;.;ini;/etc/mame";
#endif
}

const char *mameHashFolders()
{
#ifdef _WIN32
    return "hash";
#else
    // The two literals join into one list, so the first must keep its closing semicolon or two
    // folders would run together.
    return "hash;/usr/share/games/mame/hash;/usr/share/mame/hash;/usr/local/share/games/mame/hash;"
           "/usr/local/share/mame/hash";
#endif
}
