#!/usr/bin/env python3
"""Lists the functions of the C++ sources longer than a limit (150 lines).

    scripts/long_functions.py [--limit N] [folder ...]      (default: src)

A function's length is counted from the line of its name to the line of its
closing brace. Bodies are found by matching braces in the text without
comments, strings and character literals: a brace block at namespace or class
level whose head has a parameter list is a function (a lambda counts towards
the function around it); namespace, class, struct, union and enum blocks are
walked into; initialisers ("= {", "T x{...}") are skipped. Prints one line per
function, longest first, "lines  file:line  name", and exits with 1 when any
is over the limit.
"""
import argparse
import os
import re
import sys

SCOPE = re.compile(r"\b(namespace|class|struct|union|enum)\b")
NAME = re.compile(r"([~\w:]+(?:<[^()]*>)?|operator\s*[^\s(]+)\s*\($")


def strip(text):
    """The text with comments, strings and character literals blanked (newlines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator 1'000
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(path):
    """(first line, last line, name) of every function body of the file."""
    text = strip(open(path, encoding="utf-8", errors="replace").read())
    text = re.sub(r"^\s*#.*$", lambda m: " " * len(m.group(0)), text, flags=re.M)
    found = []
    stack = []  # per open brace: "scope", "skip" or "function"
    head_start = 0  # where the text before the next brace begins
    depth_function = None
    for i, c in enumerate(text):
        if c in ";":
            if depth_function is None:
                head_start = i + 1
        elif c == "{":
            if depth_function is not None:
                stack.append("inner")
                continue
            head = text[head_start:i]
            flat = " ".join(head.split())
            if SCOPE.search(flat) and "(" not in flat.split("{")[-1].split(SCOPE.search(flat).group(0))[-1]:
                stack.append("scope")
            elif re.search(r"(=|\breturn)\s*[\w:<>]*\s*$", flat) or "(" not in flat:
                stack.append("skip")
                depth_function = len(stack)
            else:
                stack.append("function")
                depth_function = len(stack)
                name_head = flat
                # a constructor's initialisers: the name is before the parameter list that ends the head
                m = re.search(r"([~\w:]+(?:<[^()]*>)?|operator\s*\S+?)\s*\((?:[^()]|\([^()]*\))*\)\s*(?:const|noexcept|override|final|mutable|->[^{]*|\s)*(?::.*)?$", name_head)
                name = m.group(1) if m else name_head[-60:]
                first = text.count("\n", 0, head_start + len(head) - len(head.lstrip())) + 1
                # the line of the name
                pos = head.find(name.split("::")[-1]) if m else -1
                if pos >= 0:
                    first = text.count("\n", 0, head_start + pos) + 1
                found.append([first, None, name])
            head_start = i + 1
        elif c == "}":
            if not stack:
                continue
            kind = stack.pop()
            if depth_function is not None and len(stack) + 1 == depth_function:
                if kind == "function":
                    found[-1][1] = text.count("\n", 0, i) + 1
                depth_function = None
            if depth_function is None:
                head_start = i + 1
    return [(a, b, n) for a, b, n in found if b is not None]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=int, default=150)
    parser.add_argument("folders", nargs="*", default=["src"])
    args = parser.parse_args()
    long = []
    for folder in args.folders:
        for root, _, files in os.walk(folder):
            for f in files:
                if f.endswith((".cpp", ".h")):
                    path = os.path.join(root, f)
                    for first, last, name in functions(path):
                        if last - first + 1 > args.limit:
                            long.append((last - first + 1, path, first, name))
    for lines, path, first, name in sorted(long, reverse=True):
        print(f"{lines:5d}  {path}:{first}  {name}")
    return 1 if long else 0


if __name__ == "__main__":
    sys.exit(main())
