// The one JSON writer of the family: every string escaped so that it
// parses, and objects and arrays spread or kept on a line as asked.
#include "cli/json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonTest, EscapesWhatAStringCannotHold)
{
    struct {
        std::string text;
        bool high;
        const char *quoted;
    } rows[] = {
        {"plain", false, "\"plain\""},
        {"say \"hi\" \\ go", false, "\"say \\\"hi\\\" \\\\ go\""},
        {std::string("a\0b\n\r\t\x1f", 7), false, "\"a\\u0000b\\u000a\\u000d\\u0009\\u001f\""},
        {"\x7f\xe3\x82\xa2", false, "\"\x7f\xe3\x82\xa2\""},           // UTF-8 kept
        {"GAME\xa5\x7f", true, "\"GAME\\u00a5\\u007f\""},                // a tape name's own bytes
    };
    for (const auto &row : rows)
        EXPECT_EQ(jsonQuoted(row.text, row.high), row.quoted) << row.quoted;
}

TEST(JsonTest, SpreadsAndKeepsContainersOnALine)
{
    Json j;
    jsonBegin(&j, '{');
    jsonKey(&j, "n");
    jsonInteger(&j, -3);
    jsonKey(&j, "x");
    jsonNumber(&j, 1.25, "%.2f");
    jsonKey(&j, "none");
    jsonBegin(&j, '[');
    jsonEnd(&j);
    jsonKey(&j, "rows");
    jsonBegin(&j, '[');
    jsonBegin(&j, '{', true);
    jsonKey(&j, "ok");
    jsonBool(&j, true);
    jsonKey(&j, "list");
    jsonBegin(&j, '[');
    jsonInteger(&j, 1);
    jsonInteger(&j, 2);
    jsonEnd(&j);
    jsonEnd(&j);
    jsonString(&j, "last");
    jsonEnd(&j);
    jsonEnd(&j);
    EXPECT_EQ(j.text, "{\n"
                      "  \"n\": -3,\n"
                      "  \"x\": 1.25,\n"
                      "  \"none\": [],\n"
                      "  \"rows\": [\n"
                      "    {\"ok\": true, \"list\": [1, 2]},\n"
                      "    \"last\"\n"
                      "  ]\n"
                      "}\n");
}

} // namespace
