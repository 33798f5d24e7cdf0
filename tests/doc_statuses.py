#!/usr/bin/env python3
"""The README's table of exit statuses and each manual page's list of the
family's statuses must say the same: every row of the table, as the line
"0: ...; 1: ...; 2: ..." below the program's name.

usage: doc_statuses.py [--write] README.md PAGE.1...
  --write puts the README's statuses into each page, after its EXIT STATUS.
"""
import re
import sys


def readme_rows(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    start = lines.index("<!-- statuses -->")
    rows = {}
    for line in lines[start + 3:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        program, statuses = cells[0], cells[1:]
        parts = []
        for code, text in zip(["0", "1", "2", None], statuses):
            if text:
                parts.append(text if code is None else f"{code}: {text}")
        rows[program] = "; ".join(parts) + "."
    return rows


def page_rows(path):
    text = open(path, encoding="utf-8").read()
    section = text.split(".SS The family's statuses\n", 1)
    if len(section) < 2:
        return None
    rows = {}
    for match in re.finditer(r"^\.TP\n\.B (\S+)\n((?:[^.\n][^\n]*\n)+)", section[1], re.M):
        rows[match.group(1)] = " ".join(match.group(2).split()).replace("\\-", "-")
    return rows


def section_for(rows):
    out = [".SS The family's statuses"]
    for program, line in rows.items():
        out += [".TP", ".B " + program]
        current = ""
        for word in line.split():
            if current and len(current) + len(word) + 1 > 72:
                out.append(current)
                current = word
            else:
                current = word if not current else current + " " + word
        out.append(current)
    return "\n".join(out) + "\n"


def write(readme, pages):
    section = section_for(readme_rows(readme))
    for page in pages:
        text = open(page, encoding="utf-8").read()
        text = re.sub(r"\.SS The family's statuses\n(?:(?!\.SH)[^\n]*\n)*", "", text)
        head, rest = text.split(".SH EXIT STATUS\n", 1)
        after = rest.find("\n.SH ")
        text = head + ".SH EXIT STATUS\n" + rest[:after + 1] + section + rest[after + 1:]
        open(page, "w", encoding="utf-8").write(text)


def main():
    if sys.argv[1] == "--write":
        write(sys.argv[2], sys.argv[3:])
        return
    want = readme_rows(sys.argv[1])
    failed = False
    for page in sys.argv[2:]:
        got = page_rows(page)
        if got != want:
            failed = True
            print(f"{page} does not list the family's statuses as the README does", file=sys.stderr)
            for program in want:
                if got is None or got.get(program) != want[program]:
                    print(f"  {program}: README: {want[program]}", file=sys.stderr)
                    print(f"  {program}: page:   {None if got is None else got.get(program)}",
                          file=sys.stderr)
    if failed:
        sys.exit(1)
    print(f"{len(sys.argv) - 2} manual pages list the statuses of {len(want)} programs as the README does")


if __name__ == "__main__":
    main()
