#!/usr/bin/env python3
"""Checks that a file is one listing of knobwright --json.

    check-json.py FILE

The file must be UTF-8 and one RFC 8259 JSON document (no NaN or Infinity literals, no
member twice), shaped as the listing is: {"schema": 2, "shaders": [...]}, each shader and
each parameter with exactly its members, of their types, a shader's kinds that fit its
kind, a shader that was not read without a path or version and with the reason, and a
default of the parameter's type: for an array a non-empty list of such values. Every
number of a default is a float written with a decimal point or an exponent, in the
shortest text that reads back as the same 32-bit float.
Exits 1 with a message on the first thing that is not so.
"""
import json
import struct
import sys

SCHEMA = 2
SHADER = {"file": str, "name": str, "loaded": bool, "kind": str, "path": object,
          "version": object, "error": object, "kinds": list, "methods": list,
          "parameters": list}
PARAMETER = {"name": str, "type": str, "storage": str, "detail": str, "arrayLength": int,
             "space": str, "output": bool, "default": object}
KINDS = {"surface", "light", "displacement", "volume", "imager", "class", "unknown type"}
ROLES = ["surface", "light", "displacement", "volume"]
STORAGES = {"parameter", "output parameter"}
DETAILS = {"varying", "uniform", "unknown detail"}
LENGTHS = {"point": 3, "vector": 3, "normal": 3, "color": 3, "matrix": 16}
SPECIAL_NUMBERS = {"inf", "-inf", "nan"}


def fail(where, message):
    sys.exit(f"check-json: {where}: {message}")


def unique_members(pairs):
    names = [name for name, _ in pairs]
    for name in names:
        if names.count(name) > 1:
            raise ValueError(f"member {name!r} twice")
    return dict(pairs)


def no_constant(name):
    raise ValueError(f"{name} is not JSON")


def to_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def significant_digits(text):
    mantissa = text.lower().split("e")[0].lstrip("-").replace(".", "")
    return len(mantissa.strip("0")) or 1


class Float(float):
    """A JSON number with a fraction or an exponent, with the text it was read from."""

    def __new__(cls, text):
        number = super().__new__(cls, text)
        number.text = text
        return number


def read_float(text):
    """Reads a float of a default: it must read back as one 32-bit float, and no text of
    fewer significant digits may read as the same."""
    try:
        value = to_float32(float(text))
    except OverflowError:
        raise ValueError(f"{text} is no 32-bit float")
    mantissa = text.lower().split("e")[0]
    if "." in mantissa and mantissa.endswith("0") and not mantissa.endswith(".0"):
        raise ValueError(f"{text} has trailing zeros")
    if "." in mantissa and "e" in text.lower() and mantissa.endswith(".0"):
        raise ValueError(f"{text} has a fraction of zero before its exponent")
    for digits in range(1, significant_digits(text)):
        if to_float32(float(f"{value:.{digits - 1}e}")) == value:
            raise ValueError(f"{text} is not the shortest text of its float")
    return Float(text)


def is_number(value):
    """A float as the listing writes it, or the string of a value JSON has no number for."""
    return isinstance(value, Float) or value in SPECIAL_NUMBERS


def check_members(where, record, members):
    if not isinstance(record, dict) or set(record) != set(members):
        fail(where, f"members {sorted(record) if isinstance(record, dict) else record!r}, "
                    f"not {sorted(members)}")
    for name, kind in members.items():
        value = record[name]
        if kind is int and (isinstance(value, bool) or not isinstance(value, int)):
            fail(where, f"{name} is not an integer")
        if kind is not object and kind is not int and not isinstance(value, kind):
            fail(where, f"{name} is not of type {kind.__name__}")


def check_value(kind, value):
    if kind == "string":
        ok = isinstance(value, str)
    elif kind == "float":
        ok = is_number(value)
    elif kind in LENGTHS:
        ok = (isinstance(value, list) and len(value) == LENGTHS[kind]
              and all(is_number(v) for v in value))
    else:
        ok = False
    return ok


def check_default(where, parameter):
    value, kind = parameter["default"], parameter["type"]
    if value is None:
        return
    if parameter["arrayLength"] != 0:
        # The elements for as long as each has a value; no default at all is null.
        ok = (isinstance(value, list) and value
              and all(check_value(kind, element) for element in value))
    else:
        ok = check_value(kind, value)
    if not ok:
        fail(where, f"default {value!r} does not fit type {kind!r}")


def check_source(where, shader):
    path, version, error = shader["path"], shader["version"], shader["error"]
    if error is not None and (not isinstance(error, str) or not error):
        fail(where, f"error {error!r}")
    if not shader["loaded"]:
        if path is not None or version is not None or error is None:
            fail(where, "not loaded, yet with a path or version, or without the reason")
        return
    if path is not None and (not isinstance(path, str) or not path):
        fail(where, f"path {path!r}")
    if (not isinstance(version, list) or len(version) != 2
            or not all(isinstance(n, int) and not isinstance(n, bool) for n in version)):
        fail(where, f"version {version!r} is not [major, minor]")


def main():
    path = sys.argv[1]
    with open(path, "rb") as stream:
        data = stream.read()
    try:
        text = data.decode("utf-8", errors="strict")
        document = json.loads(text, object_pairs_hook=unique_members,
                              parse_constant=no_constant, parse_float=read_float)
    except ValueError as error:
        fail(path, error)
    check_members(path, document, {"schema": int, "shaders": list})
    if document["schema"] != SCHEMA or list(document)[0] != "schema":
        fail(path, f"schema {document['schema']!r} first, not {SCHEMA}")
    for i, shader in enumerate(document["shaders"]):
        where = f"{path}: shader {i + 1}"
        check_members(where, shader, SHADER)
        if shader["kind"] not in KINDS:
            fail(where, f"kind {shader['kind']!r}")
        if not shader["loaded"] and (shader["kind"] != "unknown type" or shader["parameters"]
                                     or shader["kinds"] or shader["methods"]):
            fail(where, "not loaded, yet with a kind, parameters or methods")
        check_source(where, shader)
        if not all(isinstance(name, str) for name in shader["methods"]):
            fail(where, f"methods {shader['methods']!r} are not all strings")
        kind, kinds = shader["kind"], shader["kinds"]
        if kind == "class":
            # A class's roles, each once, in the order surface, light, displacement, volume.
            if kinds != [role for role in ROLES if role in kinds] or not shader["methods"]:
                fail(where, f"class with kinds {kinds!r} and methods {shader['methods']!r}")
        elif kinds != ([] if kind == "unknown type" else [kind]):
            fail(where, f"kinds {kinds!r} of a shader of kind {kind!r}")
        for j, parameter in enumerate(shader["parameters"]):
            where = f"{path}: shader {i + 1}, parameter {j + 1}"
            check_members(where, parameter, PARAMETER)
            if parameter["storage"] not in STORAGES or parameter["detail"] not in DETAILS:
                fail(where, f"storage {parameter['storage']!r}, detail {parameter['detail']!r}")
            if parameter["output"] != (parameter["storage"] == "output parameter"):
                fail(where, f"output {parameter['output']!r} with storage "
                            f"{parameter['storage']!r}")
            check_default(where, parameter)


if __name__ == "__main__":
    main()
