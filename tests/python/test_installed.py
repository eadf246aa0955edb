"""The module as `cmake --install` puts it: the python component into the interpreter's site
directory below the prefix, running there on the runtime component's library, found through
LD_LIBRARY_PATH alone (no installed file carries an RPATH)."""

import os
import subprocess
import sys
import sysconfig

from conftest import EXAMPLES


def test_installed_module_loads_from_its_prefix(tmp_path):
    for component in ("runtime", "python"):
        subprocess.run([os.environ["KNOBWRIGHT_CMAKE"], "--install",
                        os.environ["KNOBWRIGHT_BUILD_DIR"], "--prefix", str(tmp_path),
                        "--component", component], check=True, stdout=subprocess.DEVNULL)
    package = tmp_path / os.environ["KNOBWRIGHT_PYTHON_SITEDIR"] / "knobwright"
    extension = "_knobwright" + sysconfig.get_config_var("EXT_SUFFIX")
    assert sorted(path.name for path in package.iterdir()) == ["__init__.py", extension]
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
