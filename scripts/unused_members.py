#!/usr/bin/env python3
"""Lists the member functions of the program that nothing uses.

    scripts/unused_members.py [ROOT]      (default: the project's folder)

A member function is a one-line declaration inside a class of a header under
src (indented, ending in ";" or in an inline body), neither virtual, an
override nor one of Qt's. Its name is used when it occurs in the sources of
src, tests, bench, app or tools (comments blanked; strings kept, for the XML
binding generator writes its calls into strings) other than in its own
declarations and its definitions ("Class::name(" at the start of a line).
Prints "file:line  name" per member nothing uses and exits with 1 when there
is one.
"""
import os
import re
import sys

FOLDERS = ("src", "tests", "bench", "app", "tools")
COMMENTS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
DECLARATION = re.compile(
    r"^[ \t]+(?!virtual\b|static\b|friend\b|using\b|typedef\b|return\b|explicit\b|else\b|delete\b|throw\b|new\b|case\b|goto\b)"
    r"[\w:<>,*&]+[ \t][\w:<>,*& \t]*?\b(\w+)\s*\([^;{}()\n]*(?:\([^;{}()\n]*\)[^;{}()\n]*)*\)"
    r"[ \t]*(?:const[ \t]*)?(?:noexcept[ \t]*)?(?:;|\{[^{}\n]*\})[ \t]*$",
    re.M,
)
DEFINITION = re.compile(r"^(?:[\w:<>,*&]+[ \t]+)*[*&]?\w+::(\w+)[ \t]*\(", re.M)


def without_comments(text):
    """The text with its comments blanked (strings and newlines kept)."""
    return COMMENTS.sub(lambda m: m.group(0) if m.group(0)[0] in "\"'" else re.sub(r"[^\n]", " ", m.group(0)), text)


def sources(root):
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h", ".cc")):
                    path = os.path.join(base, name)
                    with open(path, encoding="utf-8") as f:
                        yield os.path.relpath(path, root), without_comments(f.read())


def unused_members(root):
    texts = dict(sources(root))
    uses = {}
    for text in texts.values():
        for word in re.findall(r"\w+", text):
            uses[word] = uses.get(word, 0) + 1
    declared = []
    for path, text in texts.items():
        if not (path.startswith("src" + os.sep) and path.endswith(".h")):
            continue
        for m in DECLARATION.finditer(text):
            if re.search(r"\boverride\b|\bQ_|\boperator\b", m.group(0)):
                continue
            declared.append((path, text.count("\n", 0, m.start()) + 1, m.group(1)))
    declarations = {}
    for _, _, name in declared:
        declarations[name] = declarations.get(name, 0) + 1
    definitions = {}
    for text in texts.values():
        for name in DEFINITION.findall(text):
            definitions[name] = definitions.get(name, 0) + 1
    found = []
    for path, line, name in declared:
        if uses.get(name, 0) <= declarations[name] + definitions.get(name, 0):
            found.append(f"{path}:{line}  {name}")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = unused_members(root)
    for place in found:
        print(place)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
