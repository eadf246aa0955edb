"""The module as `cmake --install` puts it: the python component into KNOBWRIGHT_PYTHON_SITEDIR
(below the prefix when relative, as for Debian's Python; below DESTDIR when absolute), running
there on the runtime component's library, found through LD_LIBRARY_PATH alone (no installed
file carries an RPATH)."""

import os
import subprocess
import sys
import sysconfig

from conftest import EXAMPLES


def test_installed_module_loads_from_its_prefix(tmp_path):
    sitedir = os.environ["KNOBWRIGHT_PYTHON_SITEDIR"]
    install_environment = dict(os.environ, DESTDIR=str(tmp_path))
    for component in ("runtime", "python"):
        subprocess.run([os.environ["KNOBWRIGHT_CMAKE"], "--install",
                        os.environ["KNOBWRIGHT_BUILD_DIR"], "--prefix", "/prefix",
                        "--component", component], env=install_environment, check=True,
                       stdout=subprocess.DEVNULL)
    package = tmp_path / "prefix" / sitedir / "knobwright"
    if os.path.isabs(sitedir):
        package = tmp_path / sitedir.lstrip("/") / "knobwright"
    extension = "_knobwright" + sysconfig.get_config_var("EXT_SUFFIX")
    assert sorted(path.name for path in package.iterdir()) == sorted(
        ["__init__.py", "__init__.pyi", "py.typed", extension])
    (library,) = tmp_path.rglob("libknobwright.so.0")
    for installed in (package / extension, library):
        dynamic = subprocess.run(["readelf", "-d", str(installed)], stdout=subprocess.PIPE,
                                 text=True, check=True).stdout
        assert "RPATH" not in dynamic and "RUNPATH" not in dynamic, installed
    environment = dict(os.environ, PYTHONPATH=str(package.parent),
                       LD_LIBRARY_PATH=str(library.parent))
    completed = subprocess.run(
        [sys.executable, "-c",
         "import knobwright, sys; shader = knobwright.load('plastic', path=sys.argv[1]); "
         "print(knobwright.__file__, shader['Kd'].default)", str(EXAMPLES)],
        env=environment, stdout=subprocess.PIPE, text=True, check=True)
    assert completed.stdout == f"{package / '__init__.py'} 0.5\n"
