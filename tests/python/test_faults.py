"""Three faults the module once had: names of files that are not UTF-8, the name of a shader
read from bytes, and memory that runs out while a shader's Python objects are built."""

import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import knobwright
from conftest import EXAMPLES, FIXTURES, PROGRAM, SOURCE_DIR, run_listing


def test_a_name_that_is_not_utf8_names_its_file(tmp_path, monkeypatch):
    # caf\xe9.slo, a link to the example plastic.slo: the name is Latin-1, not UTF-8.
    monkeypatch.chdir(tmp_path)
    os.symlink(EXAMPLES / "plastic.slo", os.fsencode(tmp_path) + b"/caf\xe9.slo")
    for name in (b"caf\xe9", os.fsdecode(b"caf\xe9"), b"caf\xe9.slo"):
        shader = knobwright.load(name)
        assert os.fsencode(shader.path) == b"./caf\xe9.slo"
        assert os.fsencode(shader.file) == (name if isinstance(name, bytes) else
                                            os.fsencode(name))
        with open(shader.path, "rb") as opened:
            assert opened.read() == (EXAMPLES / "plastic.slo").read_bytes()
        assert knobwright.load(shader.file).path == shader.path
    # to_dict() stays the listing's entry, with the other bytes as Latin-1.
    listing = run_listing(tmp_path, dict(os.environ), [os.fsdecode(b"caf\xe9.slo")])
    (entry,) = listing["shaders"]
    assert entry["path"] == "./café.slo"
    assert knobwright.load(b"caf\xe9.slo").to_dict() == entry
    # The error of a missing one names it as the file system does.
    with pytest.raises(knobwright.LoadError) as raised:
        knobwright.load(b"th\xe9")
    assert os.fsencode(raised.value.file) == b"th\xe9.slo"
    assert raised.value.file == os.fsdecode(b"th\xe9.slo")


@pytest.mark.parametrize("given", ["plastic.slo", "plastic", b"plastic.slo"])
def test_loads_lists_the_name_as_load_and_the_listing_do(tmp_path, given):
    shutil.copyfile(EXAMPLES / "plastic.slo", tmp_path / "plastic.slo")
    (entry,) = run_listing(tmp_path, dict(os.environ), ["plastic.slo"])["shaders"]
    shader = knobwright.loads((EXAMPLES / "plastic.slo").read_bytes(), given)
    assert shader.name == entry["name"] == "plastic"
    assert shader.file == os.fsdecode(given)
    assert shader.to_dict() == dict(entry, file=os.fsdecode(given), path=None)


def huge_array_shader(count):
    """A shader whose one parameter, a float array, takes a whole constant array of count
    floats: a few bytes a float in C, many more as Python floats in a list."""
    values = "\n".join(f"{index}.5" for index in range(count))
    return textwrap.dedent(f"""\
        shader_obj 4.0 1
        huge 0 0 0 0 2 0 0 0 0 0 13
        0 0
        {count}
        {{values}}
        0
        2
        big 4 5 -1 -1 3 1 0 1 0 0 0 {count}
        $CA0 4 2 -1 0 3 0 0 0 0 0 0 {count}
        2
        0 1
        _assign\t2 0
        _return\t0 -1
        """).replace("{values}", values).encode()


# Two walks under a falling limit of the address space (the space in use plus a room), each try
# in a child forked from a process that has built no objects, so that no memory an earlier try
# freed makes room for it. The load walk: loads() and every object under a room that halves
# from 64 MiB until a try fails, then, from the last room that worked, falls in steps of a 64th
# of it until loads() itself fails. The objects walk: a shader loaded before the limit, its
# objects built under a room that falls from 16 MiB to nothing in steps of 128 KiB. Prints both
# lists of outcomes: "ok", or where a try failed ("load", "to_dict" or "record", built by the
# extension, "python" in the package's own code) and the name of the exception, or "crashed"
# for a child that ended without one.
UNDER_LIMITS = r"""
import json, os, resource, sys
import knobwright
data = sys.stdin.buffer.read()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)

def in_use():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

def attempt(room, shader):
    stage = "load"
    try:
        resource.setrlimit(resource.RLIMIT_AS, (in_use() + room, hard))
        if shader is None:
            shader = knobwright.loads(data, "huge.slo")
        stage = "to_dict"
        shader.to_dict()
        stage = "record"
        shader.kind
        stage = "python"
        shader["big"].default
        hash(shader)
        return "ok"
    except BaseException as error:
        return stage + " " + type(error).__name__

def within(room, shader=None):
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(read)
        os.write(write, attempt(room, shader).encode())
        os._exit(0)
    os.close(write)
    with os.fdopen(read, "rb") as stream:
        outcome = stream.read().decode()
    os.waitpid(child, 0)
    return outcome or "crashed"

loads = []
room = 64 << 20
while room > 0:
    loads.append(within(room))
    if loads[-1] != "ok":
        break
    room //= 2
step = max(2 * room // 64, 1)
room = 2 * room
while room > 0 and not loads[-1].startswith("load "):
    room -= step
    loads.append(within(room))
loaded = knobwright.loads(data, "huge.slo")
objects = [within(room, loaded) for room in range(16 << 20, -1, -(128 << 10))]
print(json.dumps([loads, objects]))
"""


def test_every_allocation_failure_is_memory_error():
    data = huge_array_shader(100_000)
    full = knobwright.loads(data, "huge.slo")
    assert len(full["big"].default) == 100_000 and full["big"].default[-1] == 99999.5
    # Large blocks are mapped and unmapped on their own, so that what a load frees goes back to
    # the system and the limit falls where the objects are built.
    environment = dict(os.environ, MALLOC_MMAP_THRESHOLD_="65536")
    completed = subprocess.run([sys.executable, "-c", UNDER_LIMITS], input=data,
                               env=environment, stdout=subprocess.PIPE, check=True)
    loads, objects = json.loads(completed.stdout)
    for outcomes in (loads, objects):
        assert outcomes[0] == "ok", outcomes
        assert {outcome.split()[-1] for outcome in outcomes} == {"ok", "MemoryError"}, outcomes
    # The load walk went on until the load itself failed; the objects walk failed inside the
    # extension while it built them.
    assert loads[-1] == "load MemoryError", loads
    assert {"to_dict MemoryError", "record MemoryError"} & set(objects), objects


# The growth of the peak resident memory over a load from bytes and every object built from
# it, in KiB.
PEAK_GROWTH = r"""
import resource, sys
import knobwright
data = open(sys.argv[1], "rb").read()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
shader = knobwright.loads(data, "shared.slo")
entry = shader.to_dict()
defaults = [parameter.default for parameter in shader]
hash(shader)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


def test_many_arrays_of_one_shared_constant_stay_small(tmp_path):
    # 500 matrix arrays that each assign one constant of 10,000 floats, a file of a few KB.
    fixture = tmp_path / "shared.slo"
    decoded = int(subprocess.run(
        [sys.executable, str(SOURCE_DIR / "tests" / "lib" / "make_hostile.py"), "shared",
         str(fixture), "500", "10000"], stdout=subprocess.PIPE, text=True, check=True).stdout)
    growth = int(subprocess.run([sys.executable, "-c", PEAK_GROWTH, str(fixture)],
                                stdout=subprocess.PIPE, text=True, check=True).stdout)
    # Python objects take tens of bytes a value; the values are bounded by the file's tables.
    assert growth <= 32 * decoded // 1024 + 16384, (growth, decoded)
