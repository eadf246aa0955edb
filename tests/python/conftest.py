"""Shared setup of the Python module's tests.

CTest runs pytest with KNOBWRIGHT_PROGRAM (the built program), KNOBWRIGHT_SOURCE_DIR and a
PYTHONPATH that reaches the built package. The library reads its configuration once per
process, at the first load: this file empties that configuration for the tests that load in
the test process itself (HOME and ZEVIZADU are empty folders, so the shader path is "." and
the standard one "."), before any test runs. A test that needs a configuration of its own runs
its loads in a subprocess (run_loads).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE_DIR = Path(os.environ["KNOBWRIGHT_SOURCE_DIR"])
PROGRAM = os.environ["KNOBWRIGHT_PROGRAM"]
EXAMPLES = SOURCE_DIR / "examples"
E2E_CASES = SOURCE_DIR / "tests" / "e2e" / "cases"
FIXTURES = Path(__file__).resolve().parent / "fixtures"
LOAD_NAMES = Path(__file__).resolve().parent / "load_names.py"

# Read by the configuration and the search paths; nothing of the caller's may reach a test.
CONFIGURATION_VARIABLES = ("RMANCONFIG", "ZEVIZADU", "RDIR", "HOME", "VIVI_DUMP_DEFAULTS",
                           "VIVI_ARCHITECTURE", "KNOBWRIGHT_VERBOSE")

_empty = Path(tempfile.mkdtemp(prefix="knobwright-pytest-"))
for _variable in CONFIGURATION_VARIABLES:
    os.environ.pop(_variable, None)
os.environ["HOME"] = str(_empty / "home")
os.environ["ZEVIZADU"] = str(_empty / "voriv")
(_empty / "home").mkdir()
(_empty / "voriv").mkdir()


def pytest_sessionfinish(session, exitstatus):
    shutil.rmtree(_empty, ignore_errors=True)


def controlled_environment(home, settings=(), unset=()):
    """The environment of a subprocess: the case's settings over a fixed base, as
    tests/e2e/run_case.sh gives the program."""
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
                   "SOURCE_DATE_EPOCH": "0", "TZ": "UTC", "LC_ALL": "C"}
    for name, value in settings:
        environment[name] = value
    for name in unset:
        environment.pop(name, None)
    # What the Python of the subprocess needs to find the package and the library.
    for passed in ("PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONDONTWRITEBYTECODE"):
        if passed in os.environ:
            environment[passed] = os.environ[passed]
    return environment


def run_listing(work, environment, names):
    """The parsed output of `knobwright --json NAMES`, run in work."""
    completed = subprocess.run([PROGRAM, "--json", "--", *names], cwd=work, env=environment,
                               stdout=subprocess.PIPE, check=False)
    assert completed.returncode in (0, 3), completed
    return json.loads(completed.stdout)


def run_loads(work, environment, names):
    """The outcome of knobwright.load for each name, in a Python of its own run in work:
    {"shader": to_dict()} or {"error": [file, line, reason, str(error)]}."""
    completed = subprocess.run([sys.executable, str(LOAD_NAMES), *names], cwd=work,
                               env=environment, stdout=subprocess.PIPE, check=True)
    return json.loads(completed.stdout)
