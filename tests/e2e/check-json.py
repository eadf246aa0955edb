#!/usr/bin/env python3
"""Checks that a file is one listing of knobwright --json.

    check-json.py FILE

The file must be UTF-8 and one RFC 8259 JSON document (no NaN or Infinity literals, no
member twice), shaped as the listing is: {"shaders": [...]}, each shader and each
parameter with exactly its members, of their types, a shader's kinds that fit its kind, and
a default of the parameter's type.
Exits 1 with a message on the first thing that is not so.
"""
import json
import sys

SHADER = {"file": str, "name": str, "loaded": bool, "kind": str, "kinds": list, "methods": list,
          "parameters": list}
PARAMETER = {"name": str, "type": str, "storage": str, "detail": str, "arrayLength": int,
             "space": str, "default": object}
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


def is_number(value):
    return (isinstance(value, (int, float)) and not isinstance(value, bool)
            or value in SPECIAL_NUMBERS)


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


def check_default(where, parameter):
    value, kind = parameter["default"], parameter["type"]
    if value is None:
        return
    if kind == "string":
        ok = isinstance(value, str)
    elif kind == "float":
        ok = is_number(value)
    elif kind in LENGTHS:
        ok = (isinstance(value, list) and len(value) == LENGTHS[kind]
              and all(is_number(v) for v in value))
    else:
        ok = False
    if not ok:
        fail(where, f"default {value!r} does not fit type {kind!r}")


def main():
    path = sys.argv[1]
    with open(path, "rb") as stream:
        data = stream.read()
    try:
        text = data.decode("utf-8", errors="strict")
        document = json.loads(text, object_pairs_hook=unique_members,
                              parse_constant=no_constant)
    except ValueError as error:
        fail(path, error)
    check_members(path, document, {"shaders": list})
    for i, shader in enumerate(document["shaders"]):
        where = f"{path}: shader {i + 1}"
        check_members(where, shader, SHADER)
        if shader["kind"] not in KINDS:
            fail(where, f"kind {shader['kind']!r}")
        if not shader["loaded"] and (shader["kind"] != "unknown type" or shader["parameters"]
                                     or shader["kinds"] or shader["methods"]):
            fail(where, "not loaded, yet with a kind, parameters or methods")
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
            check_default(where, parameter)


if __name__ == "__main__":
    main()
