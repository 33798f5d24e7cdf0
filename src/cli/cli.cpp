#include "cli/cli.h"

#include "cli/options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

const char familyVersion[] = P6TAPE_VERSION;

namespace {

// The scanner's view of the options: their letters, and their words.
struct Table {
    std::string letters;
    std::vector<LongOption> words;
};

Table tableOf(const CliOption *options)
{
    Table table;
    for (const CliOption *o = options; o->code != 0; o++) {
        if (o->letter != 0) {
            table.letters += static_cast<char>(o->letter);
            if (o->takesArgument)
                table.letters += ':';
        }
        if (o->word != nullptr)
            table.words.push_back({o->word, o->takesArgument, o->code});
    }
    table.words.push_back({nullptr, false, 0});
    return table;
}

const CliOption *byCode(const CliOption *options, int code)
{
    for (const CliOption *o = options; o->code != 0; o++)
        if (o->code == code)
            return o;
    return nullptr;
}

// What went wrong in the scanner, in words.
std::string scanError(const OptionScanner &scan)
{
    std::string option = scan.error == '-' ? std::string(scan.word, std::strcspn(scan.word, "="))
                                           : std::string("-") + static_cast<char>(scan.error);
    if (scan.missing)
        return "option " + option + " needs an argument";
    if (scan.error == '-' && std::strchr(scan.word, '=') != nullptr)
        return "option " + option + " takes no argument";
    return "unknown option " + option;
}

} // namespace

int cliWrong(const CliProgram &program, const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n%s", program.name, text.c_str(), program.usage);
    return program.wrongStatus;
}

int cliFail(const CliProgram &program, int status, const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n", program.name, text.c_str());
    return status;
}

void cliWarn(const CliProgram &program, const std::string &text)
{
    std::fprintf(stderr, "%s: warning: %s\n", program.name, text.c_str());
}

void cliHelp(const CliProgram &program)
{
    std::printf("%s%s", program.usage, program.help);
}

int cliParse(const CliProgram &program, int argc, char *argv[], CliLine *line)
{
    *line = CliLine{};
    Table table = tableOf(program.options);
    OptionScanner scan;
    startOptions(&scan);
    for (;;) {
        int code = scan.endSeen ? -1 : nextOption(&scan, argc, argv, table.letters.c_str(),
                                                  table.words.data());
        if (code == -1) {
            if (scan.index >= argc)
                break;
            line->inputs.push_back(argv[scan.index++]);
            continue;
        }
        if (code == optionHelp) {
            cliHelp(program);
            return 0;
        }
        if (code == optionVersion) {
            std::printf("%s %s\n", program.name, familyVersion);
            return 0;
        }
        if (code == '?')
            return cliWrong(program, scanError(scan));
        const CliOption *option = byCode(program.options, code);
        CliGiven given;
        given.code = code;
        given.argument = option != nullptr && option->takesArgument ? scan.argument : nullptr;
        given.spelled = scan.word[1] == '-' ? std::string(scan.word, std::strcspn(scan.word, "="))
                                            : std::string("-") + static_cast<char>(code);
        line->options.push_back(given);
    }
    if (line->inputs.empty() && !program.noInputsAllowed)
        return cliWrong(program, std::string("no ") + program.inputs + " given");
    if (program.maxInputs == 1 && line->inputs.size() > 1)
        return cliWrong(program, std::string("only one ") + program.inputs +
                                     " can be given, not also " + line->inputs[1]);
    return -1;
}

bool cliOutputIsInput(const CliProgram &program, const char *out,
                      const std::vector<const char *> &inputs, const char *option)
{
    for (const char *in : inputs) {
        if (sameFile(in, out)) {
            cliFail(program, 1,
                    std::string(out) + " is the input " + in + "; it is left as it is: give " +
                        option + " another name");
            return true;
        }
    }
    return false;
}

bool cliOutputsClash(const CliProgram &program, const char *a, const char *optionA, const char *b,
                     const char *optionB)
{
    if (std::strcmp(a, "-") == 0 || std::strcmp(b, "-") == 0 || !sameTarget(a, b))
        return false;
    cliFail(program, 2,
            std::string(a) + " is given to both " + optionA + " and " + optionB +
                ": give each its own name");
    return true;
}

int cliCheckOutput(const CliProgram &program, const char *target)
{
    int error = outCheck(target);
    if (error == 0)
        return -1;
    return cliFail(program, 2, std::string(target) + ": " + std::strerror(error));
}

int cliWriteFile(const CliProgram &program, const char *target, const std::vector<unsigned char> &bytes)
{
    OutFile file;
    if (outOpen(&file, target) != 0)
        return cliFail(program, 2, std::string(target) + ": " + std::strerror(file.error));
    if (!outWrite(&file, bytes.data(), bytes.size())) {
        outAbort(&file);
        return cliFail(program, 2, std::string(target) + ": " + std::strerror(file.error));
    }
    if (outCommit(&file) != 0)
        return cliFail(program, 2, std::string(target) + ": " + std::strerror(file.error));
    return 0;
}

void progressStart(CliProgress *progress, const CliProgram &program, bool worthShowing)
{
    progress->shown = worthShowing && stderrIsTerminal();
    progress->drawn = false;
    progress->name = program.name;
    progress->last = std::chrono::steady_clock::now();
}

void progressUpdate(CliProgress *progress, uint64_t done, uint64_t total)
{
    if (!progress->shown || total == 0)
        return;
    auto now = std::chrono::steady_clock::now();
    if (progress->drawn && now - progress->last < std::chrono::milliseconds(100))
        return;
    progress->last = now;
    progress->drawn = true;
    std::fprintf(stderr, "\r%s: %3d%%", progress->name, static_cast<int>(done * 100 / total));
}

void progressEnd(CliProgress *progress)
{
    if (progress->drawn)
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(std::strlen(progress->name)) + 6, "");
    progress->drawn = false;
}
