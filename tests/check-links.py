#!/usr/bin/env python3
"""Fails on any relative link in the given Markdown files that leads nowhere:
a missing file or folder, or an anchor that no heading of the target makes.
Links to the web are left alone: nothing here can reach it.

Usage: check-links.py FILE.md...    check-links.py --self-test
"""
import os
import re
import sys
import tempfile

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """The lines outside code: fenced blocks and indented blocks after a blank line."""
    in_fence = False
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        blank = not line.strip()
        if not in_fence:
            if line.startswith(("    ", "\t")) and (previous_blank or in_indented):
                in_indented = True
            elif not blank:
                in_indented = False
            if not in_indented:
                yield number, line
        previous_blank = blank


def slug(heading):
    """The anchor a heading gets on GitHub."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"[^\w\- ]", "", text.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    made = set()
    seen = {}
    for _, line in prose_lines(open(path, encoding="utf-8").read()):
        match = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        base = slug(match.group(1))
        count = seen.get(base, 0)
        seen[base] = count + 1
        made.add(base if count == 0 else f"{base}-{count}")
    return made


def broken_links(path):
    text = open(path, encoding="utf-8").read()
    folder = os.path.dirname(os.path.abspath(path))
    for number, line in prose_lines(text):
        for match in LINK.finditer(re.sub(r"`[^`]*`", "", line)):
            target = match.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue
            file_part, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(folder, file_part)) if file_part else path
            where = f"{path}:{number}: {target}"
            if not os.path.exists(resolved):
                yield f"{where}: no such file"
            elif anchor and (not resolved.endswith(".md") or anchor not in anchors(resolved)):
                yield f"{where}: no such anchor"


def self_test():
    """The check must find what is broken, not just pass: a page with one of each."""
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, "docs"))
        pages = {
            "README.md": "# Tool\n\n## Use it (now)\n\n## Use it (now)\n\nSee [a](docs/a.md#part-two),\n"
            "[b](#use-it-now-1), [c](docs/), [web](https://example.invalid/x),\n"
            "![shot](docs/missing.png) and [gone](docs/a.md#nowhere).\n\n"
            "    [in code](nowhere.md)\n\n`[inline](nowhere.md)` [d](docs/gone.md)\n",
            "docs/a.md": "# A\n\n## Part `two`\n\n```\n# not a heading\n[x](nowhere.md)\n```\n"
            "Back to the [tool](../README.md#tool); [bad](#not-a-heading).\n",
        }
        for name, text in pages.items():
            with open(os.path.join(root, name), "w", encoding="utf-8") as page:
                page.write(text)
        found = []
        for name in pages:
            found += [line.split(": ", 1)[1] for line in broken_links(os.path.join(root, name))]
        expected = [
            "docs/missing.png: no such file",
            "docs/a.md#nowhere: no such anchor",
            "docs/gone.md: no such file",
            "#not-a-heading: no such anchor",
        ]
        if found != expected:
            print("self-test: found", found, "expected", expected)
            return 1
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = [problem for path in arguments for problem in broken_links(path)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
