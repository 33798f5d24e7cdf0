/*
 * Gives the tests their inputs and runs programs for them. HEX text, tape images and software
 * lists are built in memory from the caller's bytes, and the file helpers write files, read them
 * back and clear scratch folders away. A run goes from runProgram to runOnce, which forks a child,
 * collects its two output streams and its exit status, and may be repeated under a runner. The
 * child's user, standard input and home come from three static variables, which keep their values
 * for later runs until a setter changes them, so a test that sets one has to set it back.
 */
#include "support.h"

#include "formats/digest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

void append(Bytes &to, const Bytes &from)
{
    to.reserve(to.size() + from.size());
    for (uint8_t b : from)
        to.push_back(b);
}

std::string hexRecord(int address, const Bytes &data, int type)
{
    Bytes record = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                    static_cast<uint8_t>(address), static_cast<uint8_t>(type)};
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : record)
        sum += b;
    // The two's complement of the sum makes all bytes of the record add up to 0 modulo 256: the
    // end record 00 00 00 01 sums to 1 and gets FF.
    record.push_back(static_cast<uint8_t>(-sum));

    std::string line = ":";
    char pair[3];
    for (uint8_t b : record) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + "\n";
}

std::string hexFile(int address, const Bytes &data)
{
    std::string text;
    for (std::size_t i = 0; i < data.size(); i += 16) {
        std::size_t n = data.size() - i < 16 ? data.size() - i : 16;
        text += hexRecord(address + static_cast<int>(i),
                          Bytes(data.begin() + i, data.begin() + i + n));
    }
    return text + ":00000001FF\n";
}

Bytes pattern(std::size_t count, unsigned seed)
{
    Bytes bytes(count);
    unsigned state = seed * 2654435761u + 1;
    for (auto &b : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so the byte is taken from
        // bits 16 to 23.
        b = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

Bytes casImage(const std::string &name6, const char *page, const Bytes &nine,
               const Bytes &code)
{
    Bytes image(10, 0xD3);
    append(image, Bytes(name6.begin(), name6.end()));
    // With page 84 and the text at 0x8401 this line is 12 bytes long, so its link word is 0x840D.
    // The entry &H8412 is then the fourth of the nine bytes, and code starts at 0x841B, offset 42
    // of the image. The name before it is not padded here and has to come with all six bytes.
    append(image, {0x0D, 0x84, 0x0A, 0x00, 0xA5, '&', 'H', static_cast<uint8_t>(page[0]),
                   static_cast<uint8_t>(page[1]), '1', '2', 0x00, 0x00, 0x00});
    append(image, nine);
    append(image, {0xC9, 0x00, 0x00});
    append(image, code);
    append(image, Bytes(12, 0x00));
    return image;
}

std::string readFile(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        throw std::runtime_error("cannot open " + path);
    std::string content;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        content.append(buffer, n);
    std::fclose(f);
    return content;
}

Bytes readBytes(const std::string &path)
{
    std::string content = readFile(path);
    return Bytes(content.begin(), content.end());
}

void writeFile(const std::string &path, const std::string &content)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw std::runtime_error("cannot create " + path);
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // Closing comes first in the test so that the file is closed even after a short write, and
    // because buffered data may fail to reach the disk only then.
    if (std::fclose(f) != 0 || !ok)
        throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string makeScratchDir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/p6tape-test-XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return templ;
}

static int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return std::remove(path);
}

void removeTree(const std::string &path)
{
    // Depth first empties each folder before removeEntry gets to it, as std::remove takes only
    // empty ones; FTW_PHYS removes a link itself and leaves what it points to alone.
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> listDir(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr)
        throw std::runtime_error("cannot list " + path);
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> listFiles(const std::string &path)
{
    std::vector<std::string> files;
    for (const std::string &name : listDir(path)) {
        struct stat st;
        std::string full = path + "/" + name;
        // A link to a folder is listed as a file and not entered, so links cannot lead the walk in
        // circles. Empty folders leave no entry.
        if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string &inner : listFiles(full))
                files.push_back(name + "/" + inner);
        } else {
            files.push_back(name);
        }
    }
    // Sorted folder by folder is not sorted as whole paths: a before a.b gives a/x before a.b, but
    // the dot sorts before the slash.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads a pipe to its end.
static std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        // A signal may break off a read without the pipe being at its end, so a read that fails
        // with EINTR is tried again.
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fd);
    return text;
}

#ifndef P6TAPE_RUNNER
#define P6TAPE_RUNNER ""
#endif

bool underRunner() { return P6TAPE_RUNNER[0] != '\0'; }

std::string shownProgram(const std::string &program)
{
    if (!underRunner())
        return program;
    // Wine shows a Unix path on its drive Z:.
    std::string shown = "Z:" + program;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

static std::string lineFeeds(const std::string &text)
{
    std::string out;
    // Only a CR right before a LF is dropped: a lone CR stays, and CR CR LF becomes CR LF.
    for (std::size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

static RunResult runOnce(const std::string &program, const std::vector<std::string> &args,
                         const std::string &cwd, bool binaryOut);

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &cwd, bool binaryOut)
{
    RunResult result = runOnce(program, args, cwd, binaryOut);
    // Wine now and then fails to start a program, which then prints nothing
    // at all; every program here prints something whenever it fails.
    for (int retry = 0; retry < 2 && underRunner() && result.status != 0 &&
                        result.out.empty() && result.err.empty();
         retry++)
        result = runOnce(program, args, cwd, binaryOut);
    return result;
}

// A negative uid, an empty input path and an empty home each mean that nothing was chosen: runOnce
// then keeps the user and the standard input, and takes testHome for the home.
static long runUser = -1;
static std::string runInput;
static std::string runHome;

void runWithHome(const std::string &path)
{
    runHome = path;
}

// A home of the tests' own, whose mame.ini names a folder of no software
// lists, so that what the machine has installed never enters a report.
struct TestHome {
    std::string path;
    ~TestHome()
    {
        if (!path.empty())
            removeTree(path);
    }
};

static const std::string &testHome()
{
    static TestHome home;
    if (home.path.empty()) {
        home.path = makeScratchDir();
        mkdir((home.path + "/.mame").c_str(), 0700);
        writeFile(home.path + "/.mame/mame.ini", "hashpath                  $HOME/hash\n");
    }
    return home.path;
}

void runAsUser(long uid)
{
    runUser = uid;
}

void runWithInput(const std::string &path)
{
    runInput = path;
}

static RunResult runOnce(const std::string &program, const std::vector<std::string> &args,
                         const std::string &cwd, bool binaryOut)
{
    // Standard error goes to a file so that neither pipe can fill while the
    // other is read.
    std::string home = underRunner() ? "" : runHome.empty() ? testHome() : runHome;
    std::string errPath = makeScratchDir();
    std::string errFile = errPath + "/stderr";
    int outPipe[2];
    if (pipe(outPipe) != 0)
        throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char *> argv;
        const char *runner = P6TAPE_RUNNER;
        if (underRunner()) {
            argv.push_back(const_cast<char *>(runner));
            setenv("WINEDEBUG", "-all", 1);
        } else {
            setenv("HOME", home.c_str(), 1);
        }
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // Opened before the change of user, since the scratch folder admits only the user who made
        // it; the descriptor stays usable afterwards.
        int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The group has to change first: once setuid has given up root, setgid would be refused.
        if (runUser >= 0 && geteuid() == 0 &&
            (setgid(static_cast<gid_t>(runUser)) != 0 || setuid(static_cast<uid_t>(runUser)) != 0))
            _exit(126);
        if (errFd < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        // Opened after the change of user and of folder, so that user must be able to read the
        // file, and a relative path starts from cwd.
        if (!runInput.empty()) {
            int inFd = open(runInput.c_str(), O_RDONLY);
            if (inFd < 0 || dup2(inFd, 0) < 0)
                _exit(126);
            close(inFd);
        }
        dup2(outPipe[1], 1);
        dup2(errFd, 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errFd);
        if (underRunner())
            execvp(runner, argv.data());
        else
            execv(program.c_str(), argv.data());
        // Reached only if exec failed. _exit skips the static destructors, which in this copy of
        // the process would remove the test home the parent still uses.
        _exit(127);
    }
    // While the parent holds a write end too, drain would never see the end of the pipe.
    close(outPipe[1]);
    RunResult result;
    // Read before waiting: a child with more output than the pipe holds blocks until someone
    // reads, and would never exit.
    result.out = drain(outPipe[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.err = readFile(errFile);
    removeTree(errPath);
    if (underRunner()) {
        result.err = lineFeeds(result.err);
        if (!binaryOut)
            result.out = lineFeeds(result.out);
    }
    return result;
}

// A file of data after a program, as a loader reads it: its first two
// bytes are a link word, to CLOAD, that points into no text area (0xB782)
// or, for a damaged BASIC program, into one (0x8410).
Bytes dataFile(unsigned char low, unsigned char high)
{
    Bytes image(10, 0xD3);
    append(image, {'D', 'A', 'T', 'A', 0, 0});
    Bytes data = pattern(600, 5);
    data[0] = low;
    data[1] = high;
    // With zeros turned to 1, the ten zero bytes behind the data are the only zero run after the
    // name. A zero given as low or high is changed as well.
    for (unsigned char &byte : data)
        byte = byte == 0 ? 1 : byte;
    append(image, data);
    append(image, Bytes(10, 0));
    return image;
}

std::string softwareListXml(const std::string &list, const std::vector<ListEntry> &entries)
{
    // The list's name alone picks the kind of part, so a list of carts needs cart in its name.
    // Names, usage and file names go into the XML unescaped.
    bool cart = list.find("cart") != std::string::npos;
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE softwarelist SYSTEM \"softwarelist.dtd\">\n"
                      "<softwarelist name=\"" + list + "\" description=\"made by a test\">\n";
    for (const ListEntry &e : entries) {
        std::string size = std::to_string(e.bytes.size());
        xml += "\t<software name=\"" + e.name + "\">\n\t\t<description>" + e.name +
               " &amp; more</description>\n\t\t<year>1983</year>\n\t\t<publisher>Test</publisher>\n";
        if (!e.usage.empty())
            xml += "\t\t<info name=\"usage\" value=\"" + e.usage + "\"/>\n";
        xml += std::string("\t\t<part name=\"") + (cart ? "cart\" interface=\"pc6001_cart\">\n\t\t\t<dataarea name=\"rom\""
                                                      : "snap\" interface=\"pc6001_snap\">\n\t\t\t<dataarea name=\"snap\"") +
               " size=\"" + size + "\">\n\t\t\t\t<rom name=\"" + e.file + "\" size=\"" + size + "\" crc=\"" +
               crc32Of(e.bytes.data(), e.bytes.size()) + "\" sha1=\"" + sha1Of(e.bytes.data(), e.bytes.size()) +
               "\" offset=\"0\" />\n\t\t\t</dataarea>\n\t\t</part>\n\t</software>\n";
    }
    return xml + "</softwarelist>\n";
}

std::string name6(const char *text)
{
    std::string padded(text);
    padded.resize(6, '\0');
    return padded;
}
