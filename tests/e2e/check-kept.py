#!/usr/bin/env python3
"""Checks that an update kept the blocks it was not asked to change, byte for byte.

    check-kept.py OLD NEW [NAME ...]

OLD and NEW are dialog-script files as they are on disk (NEW read raw, before any line-end
conversion). Every block of OLD whose name is not one of the NAMEs must appear in NEW with
the same bytes, line ends included, and in the same order.
Exits 1 with a message on the first block that is not so.
"""
import re
import sys

# A block: three comment lines, "command {", and every line up to a line "}".
BLOCK = re.compile(rb"#[^\n]*\n#[^\n]*\n#[^\n]*\ncommand \{\r?\n.*?\n\}(?:\r?\n|$)", re.S)
NAME = re.compile(rb"\n\tname +(\"(?:[^\"\\]|\\.)*\"|[^\s]+)")


def name_of(block):
    found = NAME.search(block)
    if found is None:
        return None
    word = found.group(1)
    if word.startswith(b'"'):
        word = re.sub(rb"\\(.)", rb"\1", word[1:-1], flags=re.S)
    return word.decode("latin-1")


def main():
    old_path, new_path, names = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    old = open(old_path, "rb").read()
    new = open(new_path, "rb").read()
    at = 0
    for match in BLOCK.finditer(old):
        block = match.group(0)
        name = name_of(block)
        if name in names:
            continue
        found = new.find(block, at)
        if found < 0:
            print(f"{new_path}: the block of {name} is not kept as it was in {old_path}")
            return 1
        at = found + len(block)
    return 0


sys.exit(main())
