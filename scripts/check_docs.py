#!/usr/bin/env python3
"""Runs the examples the documentation marks as checked, on a fresh copy of
the repository, and compares what they print with what the pages show.

    scripts/check_docs.py [--keep] [PAGE.md ...]

The copy holds the files git knows (tracked, or untracked and not ignored)
as they are in the working tree, the way a fresh clone has them, so every
example runs as it would for a new user. The pages run in order: README.md
first (its build commands make the engine every later example uses), then
the pages of docs/ by name, or only the pages named. --keep leaves the copy
for a look.

A mark is an HTML comment on the line before a fenced block:

    <!-- checked -->                 a sh block runs in bash from the copy's
                                     root and must end with status 0; in a
                                     text block each line "$ COMMAND" runs,
                                     and what it prints (standard output and
                                     error together) must be the lines below
                                     it, up to the next "$ " line
    <!-- checked: session CMD -->    a text block: the lines starting "> "
                                     go to CMD's standard input, and what it
                                     prints must be the other lines

In the expected lines, a line "…" stands for any number of lines and a "…"
within a line for any text. After "checked:" the mark may also hold, split by
";", "needs PROGRAM ..." (skipped, and said so, when one is not installed)
and '"TEXT" -> "OTHER"' (TEXT is replaced before the example runs: a shorter
match, a smaller data set). Exits 1 when an example fails or a mark is
malformed.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARK = re.compile(r"^<!--\s*checked(?::\s*(.*?))?\s*-->\s*$")
FENCE = re.compile(r"^```(\w*)\s*$")
REPLACE = re.compile(r'^"(.*)"\s*->\s*"(.*)"$')
TIMEOUT = 900  # seconds an example may take
ELLIPSIS = "…"


class Example:
    def __init__(self, page, line, lang, text, options):
        self.page, self.line, self.lang, self.text = page, line, lang, text
        self.session, self.needs, self.replacements = None, [], []
        for item in filter(None, (o.strip() for o in (options or "").split(";"))):
            if item.startswith("session "):
                self.session = item[len("session "):].strip()
            elif item.startswith("needs "):
                self.needs += item[len("needs "):].split()
            elif REPLACE.match(item):
                self.replacements.append(REPLACE.match(item).groups())
            else:
                raise ValueError(f"{page}:{line}: unknown option in the mark: {item}")
        for old, new in self.replacements:
            if old not in self.text:
                raise ValueError(f"{page}:{line}: the block has no {old!r} to replace")
            self.text = self.text.replace(old, new)

    def where(self):
        return f"{self.page}:{self.line}"


def examples(page):
    """The marked blocks of a page, in order."""
    lines = open(os.path.join(ROOT, page), encoding="utf-8").read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        m = MARK.match(lines[i])
        if not m:
            i += 1
            continue
        fence = FENCE.match(lines[i + 1]) if i + 1 < len(lines) else None
        if not fence:
            raise ValueError(f"{page}:{i + 1}: a mark must stand right above a fenced block")
        end = i + 2
        while end < len(lines) and lines[end].rstrip() != "```":
            end += 1
        if end == len(lines):
            raise ValueError(f"{page}:{i + 2}: the block is not closed")
        found.append(Example(page, i + 2, fence.group(1), "\n".join(lines[i + 2 : end]), m.group(1)))
        i = end + 1
    return found


def line_matches(pattern, line):
    parts = [re.escape(p) for p in pattern.split(ELLIPSIS)]
    return re.fullmatch(".*".join(parts), line, re.S) is not None


def matches(expected, actual):
    """Whether the actual lines fit the expected ones, "…" lines and all."""
    memo = {}

    def fit(i, j):
        if (i, j) not in memo:
            if i == len(expected):
                memo[(i, j)] = j == len(actual)
            elif expected[i].strip() == ELLIPSIS:
                memo[(i, j)] = fit(i + 1, j) or (j < len(actual) and fit(i, j + 1))
            else:
                memo[(i, j)] = j < len(actual) and line_matches(expected[i], actual[j]) and fit(i + 1, j + 1)
        return memo[(i, j)]

    sys.setrecursionlimit(max(10000, 4 * (len(expected) + len(actual))))
    return fit(0, 0)


def trimmed(lines):
    lines = [l.rstrip() for l in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def run(command, cwd, stdin=None):
    """Exit status and the lines printed, standard error among them."""
    try:
        p = subprocess.run(["bash", "-c", command], cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, stdin=None if stdin is not None else subprocess.DEVNULL,
                           timeout=TIMEOUT, text=True, errors="replace")
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
        return None, out.split("\n")
    return p.returncode, p.stdout.split("\n")


def compare(what, command, expected, status, actual):
    """A failure's report, or None."""
    actual = trimmed(actual)
    if status is None:
        return f"{what}: `{command}` took more than {TIMEOUT} s\n" + "\n".join(actual[-20:])
    if status != 0:
        return f"{what}: `{command}` ended with status {status}\n" + "\n".join(actual[-20:])
    if not matches(trimmed(expected), actual):
        return (f"{what}: `{command}` printed\n" + "\n".join("    " + l for l in actual) +
                "\n  where the page shows\n" + "\n".join("    " + l for l in trimmed(expected)))
    return None


def check(example, copy):
    """None when the example holds, else what went wrong."""
    lines = example.text.split("\n")
    if example.session:
        feed = "".join(l[2:] + "\n" for l in lines if l.startswith("> "))
        expected = [l for l in lines if not l.startswith("> ")]
        status, actual = run(example.session, copy, stdin=feed)
        return compare(example.where(), example.session, expected, status, actual)
    if example.lang in ("sh", "bash", "shell"):
        status, actual = run("set -euo pipefail\n" + example.text, copy)
        if status != 0:
            tail = "\n".join(trimmed(actual)[-20:])
            return f"{example.where()}: the block ended with status {status}\n{tail}"
        return None
    if any(l.startswith("$ ") for l in lines):
        if not lines[0].startswith("$ "):
            return f"{example.where()}: a transcript starts with a '$ ' line"
        starts = [k for k, l in enumerate(lines) if l.startswith("$ ")] + [len(lines)]
        for a, b in zip(starts, starts[1:]):
            command = lines[a][2:]
            status, actual = run(command, copy)
            failure = compare(example.where(), command, lines[a + 1 : b], status, actual)
            if failure:
                return failure
        return None
    return f"{example.where()}: a checked text block needs '$ ' lines or a session"


def missing(programs):
    return [p for p in programs if not (shutil.which(p) or (os.path.isabs(p) and os.access(p, os.X_OK)))]


def fresh_copy():
    copy = tempfile.mkdtemp(prefix="tarvix-docs-")
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                            stdout=subprocess.PIPE, check=True).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = os.path.join(ROOT, name)
        if not os.path.isfile(source):  # deleted in the working tree
            continue
        target = os.path.join(copy, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)
    return copy


def main(argv):
    keep = "--keep" in argv
    named = [a for a in argv if a != "--keep"]
    pages = ["README.md"] + (
        [p for p in named if p != "README.md"] if named else
        sorted(os.path.join("docs", f) for f in os.listdir(os.path.join(ROOT, "docs")) if f.endswith(".md")))
    try:
        todo = [e for page in pages for e in examples(page)]
    except (ValueError, OSError) as e:
        print(f"check_docs: {e}")
        return 1

    copy = fresh_copy()
    passed, failed, skipped = 0, 0, 0
    print(f"check_docs: {len(todo)} examples of {len(pages)} pages, in {copy}", flush=True)
    for example in todo:
        lacking = missing(example.needs)
        if lacking:
            skipped += 1
            print(f"skip {example.where()}: needs {' '.join(lacking)}", flush=True)
            continue
        failure = check(example, copy)
        if failure:
            failed += 1
            print(f"FAIL {failure}", flush=True)
        else:
            passed += 1
            print(f"ok   {example.where()}", flush=True)
    if keep:
        print(f"check_docs: the copy stays in {copy}")
    else:
        shutil.rmtree(copy, ignore_errors=True)
    print(f"check_docs: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
