#!/usr/bin/env python3
"""Writes a small gzip shader object that makes a reader do much work, and prints the size
of its decoded text.

    make_hostile.py shared FILE [ARRAYS [FLOATS]]
        ARRAYS (500) matrix arrays whose first operator assigns one constant array of
        FLOATS (10000) floats: whole defaults of ARRAYS * FLOATS * 16 numbers, from a file of
        a few kilobytes.
    make_hostile.py zeros FILE [LINES]
        LINES (400 million) lines of "0" in the float section of a shader of one float
        parameter: under a megabyte of gzip that decodes to twice LINES bytes.

Both are sound shader objects. The zeros are written as one gzip member per million
lines, all the same (a reader takes members one after another), so that writing them costs
no more than compressing one.
"""
import sys
import zlib


def member(text):
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    return compressor.compress(text) + compressor.flush()


def shared(arrays, floats):
    symbols = arrays + 1
    lines = [
        "shader_obj 4.0 2",
        "made by make_hostile.py: %d matrix arrays that assign one constant of %d floats"
        % (arrays, floats),
        "shared %d 0 0 0 %d 0 0 0 0 0 13" % (symbols, arrays),
        "0 0",
        str(floats),
    ]
    lines += ["0.5"] * floats
    lines += ["0", str(symbols)]
    lines += ["m%d 20 5 -1 -1 3 1 0 %d 0 0 0 %d" % (i, i + 1, floats) for i in range(arrays)]
    lines.append("$CA 4 2 -1 0 3 0 0 0 0 0 0 %d" % floats)
    lines.append(str(2 * arrays))
    lines += ["%d %d" % (i, arrays) for i in range(arrays)]
    lines += ["_assignmatrix\t2 %d" % (2 * i) for i in range(arrays)]
    text = ("\n".join(lines) + "\n").encode()
    return [member(text)], len(text)


def zeros(count):
    head = (
        "shader_obj 4.0 2\n"
        "made by make_hostile.py: %d lines of 0 in the float section\n"
        "zeros 2 0 0 0 1 0 0 0 0 0 13\n"
        "0 0\n"
        "%d\n" % (count, count)
    ).encode()
    tail = b"0\n2\nKd 4 5 -1 -1 3 1 0 1 0 0 0\n$c0 4 2 -1 0 3 0 0 0 0 0 0\n2\n0 1\n_assign\t2 0\n"
    block = 1000000
    members = [member(head)]
    whole, rest = divmod(count, block)
    if whole:
        repeated = member(b"0\n" * block)
        members += [repeated] * whole
    if rest:
        members.append(member(b"0\n" * rest))
    members.append(member(tail))
    return members, len(head) + 2 * count + len(tail)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("shared", "zeros"):
        sys.exit(__doc__)
    numbers = [int(n) for n in argv[3:]]
    if argv[1] == "shared":
        members, size = shared(*(numbers + [500, 10000][len(numbers):]))
    else:
        members, size = zeros(*(numbers or [400000000]))
    with open(argv[2], "wb") as out:
        for data in members:
            out.write(data)
    print(size)


if __name__ == "__main__":
    main(sys.argv)
