/*
 * Expands the rows of P6_PROBLEM_KINDS and P6_PROBLEM_VALUES into lookup tables, and builds and
 * queries problems with them. The tables keep the row order of the enums, so a kind or value id is
 * its own index. A problem starts in problemOf and gains values through addNumber and addWords,
 * which accept values its kind does not list; valuesFit tells whether they match the kind's row.
 */
#include "model/problem.h"

#include <cmath>

namespace {

const char *const kindNames[] = {
#define P6_KIND_NAME(kind, name, sort, ...) name,
    P6_PROBLEM_KINDS(P6_KIND_NAME)
#undef P6_KIND_NAME
};

// The first letter of the row's sort decides: note gives true, problem false.
const bool kindIsNote[] = {
#define P6_KIND_NOTE(kind, name, sort, ...) #sort[0] == 'n',
    P6_PROBLEM_KINDS(P6_KIND_NOTE)
#undef P6_KIND_NOTE
};

// The added value_none ends each list, which is where valuesFit stops.
#define P6_KIND_VALUES(kind, name, sort, ...) const ProblemValueId kind##Values[] = {__VA_ARGS__, value_none};
P6_PROBLEM_KINDS(P6_KIND_VALUES)
#undef P6_KIND_VALUES

const ProblemValueId *const kindValues[] = {
#define P6_KIND_VALUE_LIST(kind, name, sort, ...) kind##Values,
    P6_PROBLEM_KINDS(P6_KIND_VALUE_LIST)
#undef P6_KIND_VALUE_LIST
};

// The empty entry holds the place of value_none, id 0, so address is at index 1.
const char *const valueNames[] = {
    "",
#define P6_VALUE_NAME(id, name, type) name,
    P6_PROBLEM_VALUES(P6_VALUE_NAME)
#undef P6_VALUE_NAME
};

// Goes by id because two ids can share a name, as first and firstRecording do. Of duplicates, the
// earliest added wins.
const ProblemValue *find(const Problem &p, ProblemValueId id)
{
    for (const ProblemValue &v : p.values)
        if (v.id == id)
            return &v;
    return nullptr;
}

} // namespace

const char *problemName(ProblemKind kind)
{
    return kind >= 0 && kind < problemKinds ? kindNames[kind] : "unknown";
}

bool isNote(ProblemKind kind)
{
    return kind >= 0 && kind < problemKinds && kindIsNote[kind];
}

bool valuesFit(const Problem &problem)
{
    if (problem.kind < 0 || problem.kind >= problemKinds)
        return false;
    for (const ProblemValue &v : problem.values) {
        const ProblemValueId *id = kindValues[problem.kind];
        while (*id != value_none && *id != v.id)
            id++;
        if (*id == value_none)
            return false;
    }
    return true;
}

Problem problemOf(ProblemKind kind, std::size_t file)
{
    Problem p;
    p.kind = kind;
    p.file = file;
    p.offset = -1;
    p.line = -1;
    p.seconds = -1;
    return p;
}

void addNumber(Problem *problem, NumberValue value, double number)
{
    problem->values.push_back({value.id, valueNames[value.id], number, "", false});
}

void addWords(Problem *problem, WordsValue value, const std::string &words)
{
    problem->values.push_back({value.id, valueNames[value.id], 0, words, true});
}

double numberOf(const Problem &problem, NumberValue value)
{
    const ProblemValue *v = find(problem, value.id);
    // A missing value and a stored 0 look the same to the caller.
    return v != nullptr ? v->number : 0;
}

long integerOf(const Problem &problem, NumberValue value)
{
    // Rounds halves away from zero: 2.5 gives 3.
    return std::lround(numberOf(problem, value));
}

std::string wordsOf(const Problem &problem, WordsValue value)
{
    const ProblemValue *v = find(problem, value.id);
    return v != nullptr ? v->words : "";
}

bool hasProblem(const std::vector<Problem> &problems, ProblemKind kind)
{
    for (const Problem &p : problems)
        if (p.kind == kind)
            return true;
    return false;
}
