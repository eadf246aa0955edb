#!/usr/bin/env python3
"""Checks knobwright --json output against the listing's JSON Schema.

    check-schema.py SCHEMA CASES PROGRAM FIXTURE_DIR...

Validates the expected standard output of every end-to-end case under CASES that runs
--json, and the --json listing of every shader object of each FIXTURE_DIR (the program run
with -p on that folder, in an empty working directory and home), against SCHEMA with
Debian's python3-jsonschema (draft 2020-12). Then checks that the schema refuses documents
that are not listings: each member of each level missing, of a wrong type or with a value
outside its set, and an unknown member at each level. Exits 1 with a message on the first
thing that is not so.
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

SCHEMA_ID = "urn:knobwright:json-listing:2"
DRAFT = "https://json-schema.org/draft/2020-12/schema"


def fail(message):
    sys.exit(f"check-schema: {message}")


def validate(validator, where, document):
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
    if errors:
        error = errors[0]
        path = "/".join(str(part) for part in error.absolute_path)
        fail(f"{where}: /{path}: {error.message}")


def json_cases(cases):
    """(case name, parsed expected stdout) of every case whose arguments hold --json."""
    found = []
    for name in sorted(os.listdir(cases)):
        folder = os.path.join(cases, name)
        args = os.path.join(folder, "args")
        stdout = os.path.join(folder, "expected", "stdout")
        if not os.path.isfile(args) or not os.path.isfile(stdout):
            continue
        # What such a case compares is not the program's whole standard output.
        if any(os.path.exists(os.path.join(folder, marker))
               for marker in ("stdout-reader", "stdout-to", "stdout-closed")):
            continue
        with open(args, encoding="utf-8", errors="surrogateescape") as stream:
            if "--json" not in stream.read().splitlines():
                continue
        with open(stdout, "rb") as stream:
            data = stream.read()
        # A case that refuses its arguments prints no listing.
        if data:
            found.append((name, json.loads(data.decode("utf-8"))))
    return found


def fixture_listing(program, folder):
    """The --json listing of every .slo file of folder, read along -p folder."""
    names = sorted(entry[:-4] for entry in os.listdir(folder) if entry.endswith(".slo"))
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.mkdir(home)
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                       "TZ": "UTC", "LC_ALL": "C", "SOURCE_DATE_EPOCH": "0"}
        for passed in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if passed in os.environ:
                environment[passed] = os.environ[passed]
        run = subprocess.run([os.path.abspath(program), "--json", "-q", "-p", os.path.abspath(folder), "--"]
                             + names, cwd=work, env=environment, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, check=False)
    # 3: a shader of the folder could not be read, and is listed as not loaded.
    if run.returncode not in (0, 3):
        fail(f"--json of {folder}: status {run.returncode}: {run.stderr.decode(errors='replace')}")
    return len(names), json.loads(run.stdout.decode("utf-8"))


def refused(validator, document):
    return not validator.is_valid(document)


def check_refusals(validator, listing):
    """Every kind of document that is not a listing is refused; listing is a valid one with
    a shader that has a parameter."""
    if not validator.is_valid(listing):
        fail("the sample listing itself is refused")
    shader = next(s for s in listing["shaders"] if s["parameters"])
    index = listing["shaders"].index(shader)

    def changed(level, member, value):
        document = copy.deepcopy(listing)
        record = {"listing": document, "shader": document["shaders"][index],
                  "parameter": document["shaders"][index]["parameters"][0]}[level]
        if value is KeyError:
            del record[member]
        else:
            record[member] = value
        return document

    wrong = [
        ("listing", "schema", 3), ("listing", "schema", "2"), ("listing", "shaders", {}),
        ("shader", "file", 1), ("shader", "name", None), ("shader", "loaded", "true"),
        ("shader", "kind", "shader"), ("shader", "kind", "unknown"), ("shader", "path", 7),
        ("shader", "path", ""), ("shader", "version", [4]), ("shader", "version", [4, 0, 1]),
        ("shader", "version", ["4", "0"]), ("shader", "version", [4.5, 0]),
        ("shader", "error", ""), ("shader", "error", False), ("shader", "kinds", "surface"),
        ("shader", "kinds", ["surface", "surface"]), ("shader", "methods", [1]),
        ("shader", "parameters", {}),
        ("parameter", "name", 1), ("parameter", "type", "int"), ("parameter", "type", None),
        ("parameter", "storage", "constant"), ("parameter", "detail", "constant"),
        ("parameter", "arrayLength", "0"), ("parameter", "arrayLength", 1.5),
        ("parameter", "space", None), ("parameter", "output", 0),
        ("parameter", "output", not shader["parameters"][0]["output"]),
    ]
    for level, member, value in wrong:
        if not refused(validator, changed(level, member, value)):
            fail(f"a {level} with {member} = {value!r} is not refused")
    for level, members in (("listing", ("schema", "shaders")),
                           ("shader", tuple(shader)),
                           ("parameter", tuple(shader["parameters"][0]))):
        for member in members:
            if not refused(validator, changed(level, member, KeyError)):
                fail(f"a {level} without {member} is not refused")
        for extra in ("extra", "Name", "schema" if level != "listing" else "version"):
            if not refused(validator, changed(level, extra, None)):
                fail(f"a {level} with an unknown member {extra!r} is not refused")

    # Defaults of the wrong form for the parameter's type, and the rules between members.
    def parameter(**members):
        record = {"name": "p", "type": "float", "storage": "parameter", "detail": "uniform",
                  "arrayLength": 0, "space": "", "output": False, "default": None}
        record.update(members)
        document = copy.deepcopy(listing)
        document["shaders"][index]["parameters"] = [record]
        return document

    good = [
        {}, {"default": 1.0}, {"default": "inf"}, {"default": "-inf"}, {"default": "nan"},
        {"type": "string", "default": "a"}, {"type": "color", "default": [1.0, 0.0, "nan"]},
        {"type": "matrix", "default": [0.0] * 16}, {"arrayLength": 2, "default": [1.0]},
        {"arrayLength": -1, "type": "string", "default": ["a", "b"]},
        {"arrayLength": 3, "type": "point", "default": [[0.0, 0.0, 0.0]]},
        {"type": "surface"}, {"storage": "output parameter", "output": True},
    ]
    bad = [
        {"default": "1.0"}, {"default": [1.0]}, {"default": True}, {"default": "Infinity"},
        {"type": "string", "default": 1.0}, {"type": "color", "default": [1.0, 0.0]},
        {"type": "vector", "default": 1.0}, {"type": "matrix", "default": [0.0] * 9},
        {"arrayLength": 2, "default": 1.0}, {"arrayLength": 2, "default": []},
        {"arrayLength": 2, "default": [None]}, {"arrayLength": 2, "type": "normal",
                                                "default": [1.0, 2.0, 3.0]},
        {"type": "surface", "default": "s"}, {"storage": "output parameter", "output": False},
        {"storage": "parameter", "output": True},
    ]
    for members in good:
        validate(validator, f"a parameter with {members}", parameter(**members))
    for members in bad:
        if not refused(validator, parameter(**members)):
            fail(f"a parameter with {members} is not refused")

    absent = {"file": "x", "name": "x", "loaded": False, "kind": "unknown type", "path": None,
              "version": None, "error": "x.slo: not found along the shader path (.:.)",
              "kinds": [], "methods": [], "parameters": []}
    cls = {"file": "c", "name": "c", "loaded": True, "kind": "class", "path": "./c.slo",
           "version": [6, 0], "error": None, "kinds": ["surface", "volume"],
           "methods": ["surface", "volume"], "parameters": []}
    shaders_good = [absent, cls, dict(cls, kinds=[]), dict(absent, loaded=True, path="./x.slo",
                                                          version=[3, 0], error=None)]
    shaders_bad = [
        dict(absent, error=None), dict(absent, path="./x.slo"), dict(absent, version=[4, 0]),
        dict(absent, kind="surface", kinds=["surface"]), dict(absent, methods=["m"]),
        dict(absent, parameters=listing["shaders"][index]["parameters"]),
        dict(cls, version=None), dict(cls, kinds=["volume", "surface"]),
        dict(cls, kinds=["imager"]), dict(cls, methods=[]),
        dict(cls, kind="surface"), dict(cls, kind="light", kinds=["surface"]),
        dict(cls, kind="imager", kinds=[]),
    ]
    for record in shaders_good:
        validate(validator, f"a shader {record}", {"schema": 2, "shaders": [record]})
    for record in shaders_bad:
        if not refused(validator, {"schema": 2, "shaders": [record]}):
            fail(f"a shader {record} is not refused")


def main():
    schema_file, cases, program, *fixtures = sys.argv[1:]
    with open(schema_file, encoding="utf-8") as stream:
        schema = json.load(stream)
    if schema.get("$schema") != DRAFT or schema.get("$id") != SCHEMA_ID:
        fail(f"{schema_file}: $schema {schema.get('$schema')!r}, $id {schema.get('$id')!r}")
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    documents = json_cases(cases)
    # The listing cases exist; a glob that found none would check nothing.
    if len(documents) < 5:
        fail(f"only {len(documents)} --json cases under {cases}")
    for name, document in documents:
        validate(validator, f"case {name}", document)
    shaders = sum(len(document["shaders"]) for _, document in documents)

    listed = 0
    for folder in fixtures:
        count, document = fixture_listing(program, folder)
        validate(validator, f"--json of the fixtures in {folder}", document)
        if len(document["shaders"]) != count:
            fail(f"{folder}: {len(document['shaders'])} shaders listed of {count}")
        listed += count

    sample = next((document for _, document in documents
                   if any(s["parameters"] for s in document["shaders"])), None)
    if sample is None:
        fail("no case lists a shader with a parameter")
    check_refusals(validator, sample)
    print(f"check-schema: {len(documents)} cases ({shaders} shaders) and {listed} fixtures "
          f"valid; wrong types, values and unknown members refused")


if __name__ == "__main__":
    main()
