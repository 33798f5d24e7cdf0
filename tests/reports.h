// What the tests read of the family's reports and manual pages: the key
// paths and problem kinds of a JSON report, and the lists a page gives
// under one of its sections.
#ifndef P6TAPE_TESTS_REPORTS_H
#define P6TAPE_TESTS_REPORTS_H

#include <set>
#include <string>
#include <vector>

// The key paths of a JSON text: "a", "a.b", "list[].c". An array of
// anything but objects, or an empty one, gives only its own path. The keys
// of a problem, in any list of problems or notes, count as
// "problems[].kind" and so on wherever it stands; its values are not
// looked into. Throws on text that is not JSON.
std::set<std::string> jsonKeyPaths(const std::string &json);

// The kinds of the problems in every list named key, in order.
std::vector<std::string> jsonKinds(const std::string &json, const std::string &key = "problems");

// The names a manual page lists under .SH section: each .B line after a
// .TP, as far as the next .SH.
std::vector<std::string> manualList(const std::string &program, const std::string &section);

#endif
