"""The installed module knobwright in an interpreter of its own (a fresh virtual environment),
with nothing but the standard library: .ci/python.sh runs it once per interpreter.

    python venv_check.py SOURCE_DIR PROGRAM

Loads and loads() of the example shaders, to_dict() against `PROGRAM --json` run in the same
folder, equality, the exceptions and eight threads loading at once. Prints "ok" and exits 0,
or prints what failed and exits 1.
"""

import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import traceback
from pathlib import Path

SOURCE = Path(sys.argv[1]).resolve()
PROGRAM = os.path.abspath(sys.argv[2])
EXAMPLES = SOURCE / "examples"
FIXTURES = SOURCE / "tests" / "python" / "fixtures"

# No configuration of the caller's reaches the library or the program: the shader path is ".".
ROOT = Path(tempfile.mkdtemp(prefix="knobwright-venv-check-"))
for variable in ("RMANCONFIG", "ZEVIZADU", "RDIR", "VIVI_DUMP_DEFAULTS", "VIVI_ARCHITECTURE",
                 "KNOBWRIGHT_VERBOSE"):
    os.environ.pop(variable, None)
(ROOT / "home").mkdir()
os.environ["HOME"] = str(ROOT / "home")
WORK = ROOT / "work"
WORK.mkdir()
for shader in sorted(EXAMPLES.glob("*.slo")) + sorted(FIXTURES.glob("*.slo")):
    shutil.copyfile(shader, WORK / shader.name)
os.chdir(WORK)

import knobwright  # noqa: E402 - after the environment is fixed, before the first load

EXAMPLE_NAMES = sorted(path.stem for path in EXAMPLES.glob("*.slo"))


def listing(names):
    completed = subprocess.run([PROGRAM, "--json", "--", *names], stdout=subprocess.PIPE,
                               check=False)
    assert completed.returncode in (0, 3), completed
    return {entry["file"]: entry for entry in json.loads(completed.stdout)["shaders"]}


def check_loads_equal_the_listing():
    entries = listing(EXAMPLE_NAMES)
    for name in EXAMPLE_NAMES:
        shader = knobwright.load(name)
        assert shader.to_dict() == entries[name], name
        data = (WORK / f"{name}.slo").read_bytes()
        expected = dict(entries[name], file=f"{name}.slo", path=None)
        for given in (data, gzip.compress(data)):
            from_bytes = knobwright.loads(given, f"{name}.slo")
            assert from_bytes.to_dict() == expected, name
            assert from_bytes.name == shader.name and from_bytes.path is None
        assert shader == knobwright.load(name) and len({shader, knobwright.load(name)}) == 1
    assert knobwright.load("plastic")["Kd"].default == 0.5


def check_exceptions():
    cases = [("missing", "missing.slo: not found along the shader path (.:.)", None,
              knobwright.NotFoundError),
             ("cut", "cut.slo:17: file ends inside the constant section (15 declared, 8 read)",
              17, knobwright.DamagedError),
             ("future", "future.slo:1: format version 7.0 is newer than this program reads "
                        "(up to 6)", 1, knobwright.TooNewError)]
    for name, text, line, kind in cases:
        try:
            knobwright.load(name)
        except knobwright.LoadError as error:
            assert (str(error), error.file, error.line) == (text, f"{name}.slo", line), error
            assert type(error) is kind, error
        else:
            raise AssertionError(f"{name} loaded")
    try:
        knobwright.Context(max_bytes=10).load("plastic")
    except knobwright.TooLargeError as error:
        assert error.cause == "too-large"
    else:
        raise AssertionError("plastic loaded past max_bytes")
    try:
        knobwright.load("missing")
    except FileNotFoundError as error:
        assert error.filename == "missing.slo"
    damaged = knobwright.load("damaged")
    assert damaged.error is not None and damaged["Kd"].default == 0.5
    assert damaged.error_line == 91
    for call, expected in ((lambda: knobwright.load(5), TypeError),
                           (lambda: knobwright.load("a\0b"), ValueError),
                           (lambda: knobwright.loads("text", "x.slo"), TypeError)):
        try:
            call()
        except expected:
            pass
        else:
            raise AssertionError(f"no {expected.__name__}")


def check_eight_threads():
    expected = {name: knobwright.load(name).to_dict() for name in EXAMPLE_NAMES}
    context = knobwright.Context()
    failures = []

    def load_all():
        try:
            for _ in range(20):
                for name in EXAMPLE_NAMES:
                    assert knobwright.load(name).to_dict() == expected[name], name
                    assert context.load(name).to_dict() == expected[name], name
        except Exception:  # noqa: BLE001 - reported by the main thread
            failures.append(traceback.format_exc())

    threads = [threading.Thread(target=load_all) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == [], failures[0]


def main():
    failed = 0
    for check in (check_loads_equal_the_listing, check_exceptions, check_eight_threads):
        try:
            check()
        except Exception:  # noqa: BLE001 - every check runs, each failure is printed
            failed += 1
            print(f"{check.__name__} FAILED", file=sys.stderr)
            traceback.print_exc()
    shutil.rmtree(ROOT, ignore_errors=True)
    print("ok" if failed == 0 else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
