"""The Python module knobwright in the test process, whose configuration conftest.py empties:
the shader path is ".", so a test chooses its shaders by the folder it runs in."""

import gzip
import math
import os
import pathlib
import pickle
import subprocess
import sys
import threading

import pytest

import knobwright
from conftest import EXAMPLES, FIXTURES, PROGRAM

INF = float("inf")

# tests/python/fixtures/arrays.slo, by parameter: (type, array length, output, default).
ARRAYS = {
    "w": ("float", 3, False, [1.0, 2.0, 3.0]),                # _arrayassign 0, 1, 2
    "res": ("float", 2, False, [1024.0, 512.0]),              # _assign from a constant array
    "shuffled": ("float", 3, False, [0.25, 2.0, 3.0]),        # 2, 0, 1, then 0 again: last wins
    "tints": ("color", 2, False, [(0.25, 0.25, 0.25), (0.5, 0.5, 0.5)]),  # one float, 3 parts
    "names": ("string", 2, False, ["a.tex", "b.tex"]),        # a constant array of strings
    "open": ("float", -1, False, [0.5, 0.25]),                # variable length
    "gap": ("float", 4, False, [1.0]),                        # 0 and 2 set: the list stops at 1
    "tenth": ("float", 0, False, 0.1),
    "big": ("float", 0, False, INF),
    "small": ("float", 0, False, -INF),
    "tiny": ("float", 0, False, 1e-45),
    "Cout": ("color", 0, True, (0.5, 0.5, 0.5)),
}


@pytest.fixture
def in_fixtures(monkeypatch):
    monkeypatch.chdir(FIXTURES)


@pytest.fixture
def in_examples(monkeypatch):
    monkeypatch.chdir(EXAMPLES)


def assert_python_values(value):
    """Everything the module hands out is one of Python's own types, all the way down."""
    if isinstance(value, (tuple, list)):
        assert type(value) in (tuple, list)
        for element in value:
            assert_python_values(element)
    elif isinstance(value, dict):
        assert type(value) is dict
        for key, element in value.items():
            assert type(key) is str
            assert_python_values(element)
    else:
        assert value is None or type(value) in (str, float, int, bool), repr(value)


def test_version_is_the_programs():
    completed = subprocess.run([PROGRAM, "--version"], stdout=subprocess.PIPE, text=True,
                               check=True)
    assert completed.stdout == f"knobwright {knobwright.__version__}\n"


def test_arrays_and_numbers(in_fixtures):
    shader = knobwright.load("arrays")
    assert [parameter.name for parameter in shader] == list(ARRAYS)
    for parameter in shader:
        kind, length, output, default = ARRAYS[parameter.name]
        assert (parameter.type, parameter.array_length, parameter.output) == (kind, length,
                                                                              output)
        assert parameter.default == default, parameter.name
        assert type(parameter.default) is type(default), parameter.name
        assert parameter.storage == ("output parameter" if output else "parameter")
    assert shader["tints"].space == "rgb" and shader["w"].space == ""
    assert shader["Cout"].detail == "varying" and shader["w"].detail == "uniform"
    # The JSON's forms of the same values.
    entries = {entry["name"]: entry for entry in shader.to_dict()["parameters"]}
    assert entries["big"]["default"] == "inf" and entries["small"]["default"] == "-inf"
    assert entries["tints"]["default"] == [[0.25, 0.25, 0.25], [0.5, 0.5, 0.5]]
    assert entries["tenth"]["default"] == 0.1
    assert entries["open"]["arrayLength"] == -1


def test_shader_attributes(in_examples):
    shader = knobwright.load("plastic.slo")
    assert (shader.file, shader.name, shader.kind) == ("plastic.slo", "plastic", "surface")
    assert shader.version == (4, 0) and type(shader.version) is tuple
    assert shader.kinds == ("surface",) and shader.methods == ()
    assert shader.error is None
    assert os.path.samefile(shader.path, EXAMPLES / "plastic.slo")
    assert shader["xform"].default == (1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0,
                                       0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0)
    assert shader["tint"].default == (1.0, 0.5, 0.25)
    assert shader["texturename"].default == ""
    assert shader["roughness"].default == 0.1


@pytest.mark.parametrize("name", sorted(path.stem for path in EXAMPLES.glob("*.slo")))
def test_only_python_types(in_examples, name):
    shader = knobwright.load(name)
    assert_python_values(shader.to_dict())
    assert_python_values([shader.file, shader.name, shader.path, shader.version, shader.kind,
                          shader.kinds, shader.methods, shader.error])
    assert type(shader.parameters) is tuple
    for parameter in shader:
        assert_python_values([parameter.name, parameter.type, parameter.storage,
                              parameter.detail, parameter.space, parameter.array_length,
                              parameter.output, parameter.default])
        assert type(parameter.output) is bool and type(parameter.array_length) is int


def test_iteration_and_lookup(in_fixtures):
    shader = knobwright.load("arrays")
    assert len(shader) == len(shader.parameters) == len(ARRAYS)
    assert list(shader) == list(shader.parameters) == list(iter(shader))
    assert shader["w"] is shader.parameters[0]
    assert shader["Cout"] is shader.parameters[-1]
    assert "w" in shader and "W" not in shader and 0 not in shader
    with pytest.raises(KeyError) as raised:
        shader["W"]
    assert raised.value.args == ("W",)
    with pytest.raises(TypeError):
        shader[0]
    # A value: changing what to_dict() or an array's default gave changes nothing of it.
    entry = shader.to_dict()
    entry["parameters"].clear()
    assert len(shader.to_dict()["parameters"]) == len(ARRAYS)
    names = shader["names"].default
    shader["names"].default.append("c.tex")
    assert shader["names"].default == names
    with pytest.raises(AttributeError):
        shader.name = "other"


def test_a_shader_outlives_others_and_is_read_after_later_loads(in_examples):
    first = knobwright.load("plastic")
    expected = first.to_dict()
    others = [knobwright.load(name) for name in ("matte", "dented", "plastic", "fog")]
    del others
    assert first.to_dict() == expected


@pytest.mark.parametrize("name, text, line", [
    ("missing", "missing.slo: not found along the shader path (.:.)", None),
    ("cut", "cut.slo:17: file ends inside the constant section (15 declared, 8 read)", 17),
    ("future", "future.slo:1: format version 7.0 is newer than this program reads (up to 6)", 1),
])
def test_load_errors(in_fixtures, name, text, line):
    with pytest.raises(knobwright.LoadError) as raised:
        knobwright.load(name)
    error = raised.value
    assert str(error) == text
    assert error.file == f"{name}.slo"
    assert error.line == line and (line is None or type(error.line) is int)
    assert text.endswith(": " + error.reason)
    assert isinstance(error, Exception)
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.file, copy.line, copy.reason, str(copy)) == (error.file, error.line,
                                                             error.reason, text)


def test_damaged_file_loads_with_its_fault(in_fixtures):
    shader = knobwright.load("damaged")
    assert shader.error == "damaged.slo:91: file ends inside the operator section " \
                           "(34 declared, 17 read)"
    assert shader.to_dict()["error"] == shader.error
    assert shader["Kd"].default == 0.5


def test_loads_plain_and_gzip(in_fixtures):
    data = (FIXTURES / "arrays.slo").read_bytes()
    loaded = knobwright.load("arrays.slo").to_dict()
    # The name given is the shader's file, and without ".slo" its name; there is no path.
    expected = dict(loaded, path=None)
    for given in (data, gzip.compress(data), bytearray(data), memoryview(data),
                  memoryview(gzip.compress(data))):
        shader = knobwright.loads(given, "arrays.slo")
        assert shader.path is None and shader.file == "arrays.slo"
        assert shader.to_dict() == expected
    # Every other byte of a buffer: not contiguous, taken all the same, and no shader.
    with pytest.raises(knobwright.LoadError):
        knobwright.loads(memoryview(data)[::2], "halves.slo")


@pytest.mark.parametrize("fixture, text", [
    ("cut.slo", "cut.slo:17: file ends inside the constant section (15 declared, 8 read)"),
    ("future.slo", "future.slo:1: format version 7.0 is newer than this program reads "
                   "(up to 6)"),
])
def test_loads_errors_name_the_given_name(fixture, text):
    data = (FIXTURES / fixture).read_bytes()
    for given in (data, gzip.compress(data)):
        with pytest.raises(knobwright.LoadError) as raised:
            knobwright.loads(given, fixture)
        assert str(raised.value) == text


def test_loads_of_nothing_and_of_a_damaged_file():
    with pytest.raises(knobwright.LoadError) as raised:
        knobwright.loads(b"", "empty.slo")
    assert raised.value.file == "empty.slo"
    shader = knobwright.loads((FIXTURES / "damaged.slo").read_bytes(), "damaged.slo")
    assert shader.error == "damaged.slo:91: file ends inside the operator section " \
                           "(34 declared, 17 read)"


def test_shader_path_of_one_load(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(knobwright.LoadError):
        knobwright.load("plastic")
    shader = knobwright.load("plastic", path=str(EXAMPLES))
    assert os.path.samefile(shader.path, EXAMPLES / "plastic.slo")
    # & is the configured path ("."), searched first.
    (tmp_path / "plastic.slo").write_bytes((FIXTURES / "arrays.slo").read_bytes())
    assert knobwright.load("plastic", path=f"&:{EXAMPLES}")["w"].array_length == 3
    assert knobwright.load("plastic", path=f"{EXAMPLES}:&")["Kd"].default == 0.5
    assert knobwright.load(pathlib.Path("plastic.slo"), path=pathlib.Path(EXAMPLES)).name == \
        "plastic"


@pytest.mark.parametrize("call, error", [
    (lambda: knobwright.load(5), TypeError),
    (lambda: knobwright.load(None), TypeError),
    (lambda: knobwright.load("plastic", path=3), TypeError),
    (lambda: knobwright.load("plastic", 3), TypeError),
    (lambda: knobwright.load("pla\0stic"), ValueError),
    (lambda: knobwright.load("plastic", path="a\0b"), ValueError),
    (lambda: knobwright.load(), TypeError),
    (lambda: knobwright.loads("text of a shader", "x.slo"), TypeError),
    (lambda: knobwright.loads(b"data", 5), TypeError),
    (lambda: knobwright.loads(b"data", "x\0.slo"), ValueError),
    (lambda: knobwright.loads(b"data"), TypeError),
])
def test_wrong_arguments(call, error):
    with pytest.raises(error):
        call()


def test_loads_from_eight_threads_at_once(in_examples):
    names = sorted(path.stem for path in EXAMPLES.glob("*.slo"))
    expected = {name: knobwright.load(name).to_dict() for name in names}
    data = {name: gzip.compress((EXAMPLES / f"{name}.slo").read_bytes()) for name in names}
    failures = []

    def load_all():
        try:
            for _ in range(20):
                for name in names:
                    assert knobwright.load(name).to_dict() == expected[name]
                    assert knobwright.loads(data[name], f"{name}.slo").to_dict() == \
                        dict(expected[name], file=f"{name}.slo", path=None)
        except Exception as failure:  # noqa: BLE001 - reported by the main thread
            failures.append(failure)

    threads = [threading.Thread(target=load_all) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_nan_and_infinities_in_to_dict():
    # No file can hold a NaN constant; the JSON form of every non-finite float is checked on
    # a parameter built from a record as the extension gives one.
    parameter = knobwright.Parameter(("x", "color", "parameter", "uniform", "rgb", 0, False,
                                      (math.nan, INF, -INF)))
    assert parameter.to_dict()["default"] == ["nan", "inf", "-inf"]


def test_shaders_and_parameters_are_values(in_fixtures):
    first, second = knobwright.load("arrays"), knobwright.load("arrays")
    assert first == second and not first != second and hash(first) == hash(second)
    assert len({first, second, knobwright.load("damaged")}) == 2
    assert {first: "arrays"}[second] == "arrays"
    assert first["tints"] == second["tints"] and hash(first["tints"]) == hash(second["tints"])
    assert first["w"] != first["res"] and first != first["w"] and first != first.to_dict()
    # Equal exactly when to_dict() is: a shader from bytes has another path.
    from_bytes = knobwright.loads((FIXTURES / "arrays.slo").read_bytes(), "arrays")
    assert from_bytes != first and from_bytes.to_dict() != first.to_dict()
    assert from_bytes == knobwright.loads(gzip.compress((FIXTURES / "arrays.slo").read_bytes()),
                                          "arrays")


@pytest.mark.parametrize("left, right, equal", [
    (math.nan, float("nan"), True),          # every NaN is one value
    (-0.0, 0.0, True),
    ((math.nan, 1.0, 2.0), (float("nan"), 1.0, 2.0), True),
    ([0.1, 0.2], [0.1, 0.2], True),
    ([0.1, 0.2], (0.1, 0.2), True),          # a list is compared as a tuple
    (0.1, 0.2, False),
    ("a.tex", "b.tex", False),
    (None, 0.0, False),
])
def test_parameter_equality_of_defaults(left, right, equal):
    def parameter(default):
        return knobwright.Parameter(("x", "float", "parameter", "uniform", "", 0, False,
                                     default))
    a, b = parameter(left), parameter(right)
    assert (a == b) is equal and (a != b) is not equal
    if equal:
        assert hash(a) == hash(b) and len({a, b}) == 1
    assert a == a and hash(a) == hash(a)


def test_constructors_say_they_are_not_for_users():
    for constructor in (knobwright.Shader.__init__, knobwright.Parameter.__init__):
        assert "Not for users" in constructor.__doc__


def test_params_example_prints_what_params_c_does(tmp_path):
    for shader in EXAMPLES.glob("*.slo"):
        (tmp_path / shader.name).write_bytes(shader.read_bytes())
    names = sorted(path.name for path in tmp_path.glob("*.slo"))
    script = [sys.executable, str(EXAMPLES / "api" / "params.py")]
    completed = subprocess.run(script + names, cwd=tmp_path, stdout=subprocess.PIPE,
                               text=True, check=True)
    lines = completed.stdout.splitlines()
    for line in ("plastic Kd float 0.5", "plastic tint color [1 0.5 0.25]",
                 'plastic texturename string ""', "background bgcolor color [1 1 1]",
                 "plastic xform matrix [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]",
                 "pointlight from point [0 0 0]"):
        assert line in lines
    assert len(lines) == 27
    missing = subprocess.run(script + ["matte", "nothere"], cwd=tmp_path,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             check=False)
    assert missing.returncode == 1 and len(missing.stdout.splitlines()) == 2
    assert missing.stderr == "params: nothere.slo: not found along the shader path (.:.)\n"


def test_shaders_pickle_and_copy_as_values(in_fixtures):
    shader = knobwright.load("arrays")
    for copy in (pickle.loads(pickle.dumps(shader)), __import__("copy").deepcopy(shader)):
        assert copy == shader and hash(copy) == hash(shader)
        assert copy.to_dict() == shader.to_dict() and copy.path == shader.path
        assert copy["names"].default == ["a.tex", "b.tex"]
        copy.to_dict()["parameters"].clear()
        assert len(copy.to_dict()["parameters"]) == len(ARRAYS)
