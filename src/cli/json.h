// JSON as the family writes its reports for scripts: objects and arrays,
// each either spread one member a line or kept on one line, and every
// string escaped, so that any tape name or screen text still parses.
#ifndef P6TAPE_CLI_JSON_H
#define P6TAPE_CLI_JSON_H

#include "model/problem.h"

#include <string>
#include <vector>

struct Json {
    std::string text;
    struct Level {
        bool inlined; // on one line
        bool empty;
        char close;
    };
    std::vector<Level> open;
    bool afterKey = false;
};

// Opens an object ('{') or an array ('['), as the next value.
void jsonBegin(Json *json, char bracket, bool inlined = false);

// Closes the innermost; the outermost ends with a line end.
void jsonEnd(Json *json);

// The name of the next member of an object.
void jsonKey(Json *json, const char *key);

// Values. Bytes from 0x7F up are escaped too when highEscaped (where they
// are not UTF-8, as in a tape name), else kept.
void jsonString(Json *json, const std::string &text, bool highEscaped = false);
void jsonNumber(Json *json, double value, const char *format = "%.3f");
void jsonInteger(Json *json, long value);
void jsonBool(Json *json, bool value);

// A member of an object: its key, then its value.
void jsonStringField(Json *json, const char *key, const std::string &text, bool highEscaped = false);
void jsonNumberField(Json *json, const char *key, double value, const char *format = "%.3f");
void jsonIntegerField(Json *json, const char *key, long value);
void jsonBoolField(Json *json, const char *key, bool value);

// text as a quoted JSON string.
std::string jsonQuoted(const std::string &text, bool highEscaped);

// Problems as every report of the family writes them, under key: each its
// kind, its words, where it lies (file, offset, line, seconds, where known)
// and the values its words were made of.
void jsonProblems(Json *json, const char *key, const std::vector<Problem> &problems);

#endif
