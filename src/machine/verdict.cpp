/*
 * Puts the result of a run into words and a status number. When the script reported, judgeRun
 * compares the report with the plan: it checks the expectations first, then picks the status and
 * sentence from how the run stopped, and last adds the stop phrase and the started and ran flags.
 * When MAME itself did not get that far, runProblem explains why from the outcome, the ROM folder
 * and MAME's output. Neither keeps state between calls.
 */
#include "machine/verdict.h"

#include <cstdio>
#include <cstring>

namespace {

// Three decimals throughout, so 1.5 reads "1.500".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string port(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", number);
    return text;
}

} // namespace

// The branches run from the gravest cause to the mildest and the first match wins, so their order
// decides the status. A load failure gives 3, a failed start 4, a reported failure, BASIC error or
// failed expectation 1, untyped keys 5, an unmet until condition 2, and otherwise 0 from the empty
// verdict.
RunVerdict judgeRun(const RunPlan &plan, const RunReport &report)
{
    RunVerdict v{};
    bool until = !plan.untilText.empty() || plan.untilPc >= 0;
    // An expectation with no matching entry in found counts as not held, so a short report cannot
    // pass.
    for (std::size_t i = 0; i < plan.expects.size(); i++)
        v.held.push_back(i < report.found.size() && report.found[i] == plan.expects[i].bytes);
    const std::string &stop = report.stop;
    if (stop == "loaderror" || stop == "loadtimeout") {
        v.status = 3;
        v.said = stop == "loaderror" ? "the tape did not load: " + report.detail
                                     : "the tape did not load: CLOAD never came back";
    } else if (stop == "boottimeout") {
        v.status = 4;
        v.said = "the machine did not start: " + report.detail;
    } else if (stop == "exit" && report.exitValue != 0) {
        // This comes before the test for untyped keys, so a failure the program reported itself is
        // never hidden by keys left over.
        v.status = 1;
        v.said = "the program reported that it failed: it wrote " + std::to_string(report.exitValue) + " to port " +
                 port(plan.exitPort);
    } else if (stop == "error" && !plan.allowError) {
        v.status = 1;
        v.said = "the program stopped with an error: " + report.detail;
    } else if (report.untyped > 0 && stop != "text" && stop != "pc") {
        // Keys that were never given are no run of what was asked.
        v.status = 5;
        // One key left when the time ran out reads "1 key was never typed: the run ended first
        // (give more --seconds)". Stops by text or pc are exempt, since there the watched
        // condition ended the run.
        v.said = std::to_string(report.untyped) + (report.untyped == 1 ? " key was" : " keys were") +
                 " never typed: the run ended first (" + (stop == "time" ? "give more --seconds" : "the program "
                 "was back at Ok with keys left") + ")";
    } else if (stop == "running") {
        // Status stays 0 here and the expectations have no say in it.
        v.said = "the program was started; MAME ran until its window was closed";
    } else if (until && stop != "text" && stop != "pc" && stop != "exit") {
        // An exit with value 0 is accepted in place of the until condition; a nonzero one was
        // taken above.
        v.status = 2;
        v.said = stop == "ok" || stop == "error" ? "the program returned to Ok before the --until condition was met"
                              : "the --until condition was not met within " + seconds(plan.seconds) +
                                    " emulated seconds";
    } else {
        // One failure sticks: held values true, false, true give 0, 1, 1.
        for (bool h : v.held)
            v.status = h ? v.status : 1;
        v.said = v.status == 0 ? (plan.expects.empty() ? "done" : "every expectation held")
                               : "an expectation failed";
        if (stop == "exit")
            v.said = v.status == 0 ? "the program reported that it passed" +
                                         std::string(plan.expects.empty() ? "" : ", and every expectation held")
                                   : "the program reported that it passed, but an expectation failed";
        // An error gets this far only when it is allowed and no until condition was set.
        if (stop == "error")
            v.said += " (BASIC's error, allowed: " + report.detail + ")";
    }
    static const char *const stops[][2] = {
        {"ok", "until it returned to Ok"},           {"text", "until the text appeared"},
        {"pc", "until the CPU reached the address"}, {"time", "until the time ran out"},
        {"running", "until it started"},             {"error", "until BASIC reported an error"},
        {"exit", "until it wrote to the exit port"}};
    // A stop without a row, such as a load failure, leaves the phrase as the empty verdict had it.
    for (const auto &s : stops)
        if (stop == s[0])
            v.stopped = s[1];
    // An allowed error ends the run at the Ok after it.
    if (stop == "error" && plan.allowError)
        v.stopped = "until it returned to Ok after BASIC's error";
    // A program that prints for p6run but never gives its verdict: said.
    if (!report.printed.empty() && stop != "exit" && stop != "running")
        v.said += " (it never wrote to the exit port " + port(plan.exitPort) + ")";
    v.started = stop != "boottimeout";
    // A tape that failed to load still counts as started, but not as ran.
    v.ran = v.started && stop != "loaderror" && stop != "loadtimeout";
    return v;
}

// Returns an empty string for the outcomes that need no explanation here: a report was made, or a
// signal ended the run.
std::string runProblem(const MameRun &run, const std::string &mame, const std::string &system,
                       const std::string &rompath)
{
    if (run.outcome == mameNotStarted)
        return mame + ": " + std::strerror(run.error);
    if (run.outcome == mameMissingRoms) {
        // What the folder holds says more than MAME's list: a folder one
        // level too deep, or the one file that is missing.
        std::string why = romProblem(rompath, system);
        // An empty answer means the folder check found nothing to blame, so MAME's own list of
        // missing files is used instead.
        if (!why.empty())
            return "MAME cannot run " + system + ": " + why + " (p6run --rompath DIR lists what a folder holds)";
        std::string files;
        // Joins three names as "a, b and c" and two as "a and b".
        for (std::size_t i = 0; i < run.missing.size(); i++)
            files += (i == 0 ? "" : i + 1 == run.missing.size() ? " and " : ", ") + run.missing[i];
        return "MAME cannot run " + system + ": it looked for " + files + " in " +
               (rompath.empty() ? std::string("the ROM folders of its configuration") : rompath) +
               " and found none of them. Give the folder that holds them with --rompath or "
               "P6RUN_ROMPATH (the README's \"ROMs\" says where to get them and how to lay them out).";
    }
    if (run.outcome == mameSilent)
        return run.lastLines.empty() ? "MAME ended without a result from the script, and printed nothing"
                                     : "MAME ended without a result from the script; its last lines:\n" +
                                           run.lastLines;
    return "";
}
