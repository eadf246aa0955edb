"""The build backend of `pip install`: the module knobwright, built by CMake, as a wheel.

pip runs it from the source tree (pyproject.toml names this folder in backend-path) with the
interpreter it installs into; it needs the standard library alone. build_wheel configures
and builds the project's Python module in a temporary folder (never the tree's build/),
linked with the static library so that the wheel needs no other file, installs the python
component there and zips it as a wheel tagged for this interpreter (cp312-cp312-linux_x86_64
and the like). The version is the project's, read from CMakeLists.txt.

Environment: CMAKE (the cmake to run, "cmake" on PATH by default), CMAKE_ARGS (more options of
the configure step, as a shell splits them), CMAKE_GENERATOR (Ninja when ninja is on PATH),
CMAKE_BUILD_PARALLEL_LEVEL (jobs of the build), CXX.
"""

import base64
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile
from pathlib import Path

NAME = "knobwright"
SUMMARY = "Reads the parameters of compiled VazeroZor shader objects (.slo)"


class BuildError(Exception):
    """A build that cannot go on; its text says why and what to do."""


def _source():
    # PEP 517 runs the backend in the source tree.
    return Path.cwd()


def _version():
    text = (_source() / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*knobwright\s+VERSION\s+([0-9][0-9.]*)", text)
    if found is None:
        raise BuildError("knobwright: no project(knobwright VERSION ...) in CMakeLists.txt")
    return found.group(1)


def _check_interpreter():
    if sys.implementation.name != "cpython" or sys.version_info < (3, 8):
        found = f"{sys.version_info[0]}.{sys.version_info[1]}"
        if sys.implementation.name != "cpython":
            found = f"{sys.implementation.name} {found}"
        raise BuildError(f"knobwright: the Python module needs CPython 3.8 or later "
                         f"(found {found})")


def _tag():
    # The interpreter's own tag: cpXY, its ABI (t for a build without the GIL, d for a debug
    # build) and the platform as pip spells it.
    version = f"{sys.version_info[0]}{sys.version_info[1]}"
    abi = "cp" + version
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        abi += "t"
    if hasattr(sys, "gettotalrefcount"):
        abi += "d"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"cp{version}-{abi}-{platform}"


def _metadata(version):
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {version}\nSummary: {SUMMARY}\n"
            f"License: Apache-2.0\nRequires-Python: >=3.8\n")


def _wheel_file(tag):
    return (f"Wheel-Version: 1.0\nGenerator: knobwright_pep517\nRoot-Is-Purelib: false\n"
            f"Tag: {tag}\n")


def _reasons(output):
    # The project's own messages ("knobwright: ..."), each joined again from the lines CMake
    # wraps it into.
    reasons = []
    for line in output.splitlines():
        line = line.strip()
        if line.startswith("knobwright:"):
            reasons.append(line)
        elif reasons and reasons[-1] is not None and line:
            reasons[-1] += " " + line
        elif reasons:
            reasons.append(None)
    return [reason for reason in reasons if reason is not None]


def _run(command, log):
    # The output is kept, and shown only when the step fails.
    completed = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, errors="replace", check=False)
    log.append("$ " + " ".join(str(part) for part in command) + "\n" + completed.stdout)
    if completed.returncode != 0:
        raise BuildError("\n".join(log + _reasons(completed.stdout)))


def _build_module(work, log):
    """Builds and installs the python component below work; returns the package's folder."""
    cmake = os.environ.get("CMAKE", "cmake")
    if shutil.which(cmake) is None:
        raise BuildError("knobwright: building the Python module needs CMake 3.25 or later "
                         "(Debian package cmake)")
    site = work / "site"
    configure = [cmake, "-S", str(_source()), "-B", str(work / "cmake"),
                 "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                 "-DKNOBWRIGHT_PYTHON=ON", "-DKNOBWRIGHT_PYTHON_STATIC=ON",
                 f"-DPython_EXECUTABLE={sys.executable}",
                 f"-DKNOBWRIGHT_PYTHON_SITEDIR={site}"]
    if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja") is not None:
        configure += ["-G", "Ninja"]
    configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
    _run(configure, log)
    # The python component also holds the Debian package's change log, made by the second.
    _run([cmake, "--build", str(work / "cmake"), "--target", "kw_python",
          "knobwright_compressed_docs"], log)
    _run([cmake, "--install", str(work / "cmake"), "--component", "python", "--strip",
          "--prefix", str(work / "prefix")], log)
    return site / NAME


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def _write_wheel(wheel_directory, package, version, tag):
    dist_info = f"{NAME}-{version}.dist-info"
    files = [(f"{NAME}/{path.name}", path.read_bytes())
             for path in sorted(package.iterdir()) if path.is_file()]
    files += [(f"{dist_info}/METADATA", _metadata(version).encode()),
              (f"{dist_info}/WHEEL", _wheel_file(tag).encode()),
              (f"{dist_info}/LICENSE", (_source() / "LICENSE").read_bytes())]
    record = "".join(_record_line(name, data) for name, data in files)
    record += f"{dist_info}/RECORD,,\n"
    files.append((f"{dist_info}/RECORD", record.encode()))
    wheel_name = f"{NAME}-{version}-{tag}.whl"
    # Written beside, then renamed: pip never sees half a wheel.
    target = Path(wheel_directory) / wheel_name
    partial = target.with_name(wheel_name + ".part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            # Regular files; the extension executable, the rest readable.
            mode = 0o755 if name.endswith(".so") else 0o644
            info.external_attr = (0o100000 | mode) << 16
            wheel.writestr(info, data)
    os.replace(partial, target)
    return wheel_name


def _report(error):
    # pip shows what the backend writes; the reason comes last, where it is seen.
    print(str(error), file=sys.stderr)
    raise SystemExit(1)


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    try:
        _check_interpreter()
        version = _version()
    except BuildError as error:
        _report(error)
    dist_info = Path(metadata_directory) / f"{NAME}-{version}.dist-info"
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata(version), encoding="utf-8")
    (dist_info / "WHEEL").write_text(_wheel_file(_tag()), encoding="utf-8")
    return dist_info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    work = Path(tempfile.mkdtemp(prefix="knobwright-wheel-"))
    try:
        _check_interpreter()
        version = _version()
        package = _build_module(work, [])
        return _write_wheel(wheel_directory, package, version, _tag())
    except BuildError as error:
        _report(error)
    finally:
        shutil.rmtree(work, ignore_errors=True)


# What a source archive leaves out: version control, build trees, what a run leaves behind.
_SDIST_SKIPPED = re.compile(r"(^|/)(\.git|build|out|__pycache__)(/|$)|\.ds$")


def build_sdist(sdist_directory, config_settings=None):
    try:
        version = _version()
    except BuildError as error:
        _report(error)
    base = f"{NAME}-{version}"
    target = Path(sdist_directory) / f"{base}.tar.gz"
    source = _source()
    info = tarfile.TarInfo(f"{base}/PKG-INFO")
    metadata = _metadata(version).encode()
    info.size = len(metadata)
    with tarfile.open(target, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for path in sorted(source.rglob("*")):
            relative = path.relative_to(source).as_posix()
            if _SDIST_SKIPPED.search(relative) or path.is_dir():
                continue
            archive.add(path, f"{base}/{relative}", recursive=False)
        archive.addfile(info, io.BytesIO(metadata))
    return target.name
