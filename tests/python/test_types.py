"""The module's types: `mypy --strict` of Debian's Python (for Python 3.8, MYPYPATH at the
package of the build tree) accepts examples/api/params.py and a client of every name; and
every name the client uses is one the module has."""

import ast
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import knobwright
from conftest import SOURCE_DIR

CLIENT = Path(__file__).resolve().parent / "typed_client.py"
PACKAGE = Path(knobwright.__file__).resolve().parent


@pytest.mark.skipif(shutil.which("mypy") is None and not Path("/usr/bin/mypy").exists(),
                    reason="mypy is not installed")
@pytest.mark.parametrize("checked", [SOURCE_DIR / "examples" / "api" / "params.py", CLIENT])
def test_mypy_strict(checked, tmp_path):
    environment = dict(os.environ, MYPYPATH=str(PACKAGE.parent))
    completed = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--python-version", "3.8",
         "--no-incremental", "--cache-dir", str(tmp_path / "cache"), str(checked)],
        env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        check=False)
    assert completed.returncode == 0, completed.stdout


def test_the_stub_names_what_the_module_has():
    stub = ast.parse((PACKAGE / "__init__.pyi").read_text())
    public = {node.name for node in stub.body
              if isinstance(node, (ast.ClassDef, ast.FunctionDef)) and
              not node.name.startswith("_")}
    assert public <= set(dir(knobwright))
    assert public | {"__version__"} == set(knobwright.__all__)
    for node in stub.body:
        if isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            runtime = getattr(knobwright, node.name)
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    assert hasattr(runtime, member.name), f"{node.name}.{member.name}"
