"""Contexts, errors by cause, find() and loads from many threads: each Context reads its own
configuration from the environment it is given, so these tests load in the test process."""

import errno
import gzip
import os
import pickle
import shutil
import subprocess
import sys
import threading

import pytest

import knobwright
from conftest import EXAMPLES, FIXTURES, PROGRAM, controlled_environment

EXAMPLE_NAMES = sorted(path.stem for path in EXAMPLES.glob("*.slo"))


def home_with_shaders(home, shaders):
    """A HOME whose diruruze.ini puts HOME/shaders on the shader path, holding shaders
    (name: source file)."""
    (home / "shaders").mkdir(parents=True)
    (home / "diruruze.ini").write_text("/shaderpath &:${HOME}/shaders\n")
    for name, source in shaders.items():
        shutil.copyfile(source, home / "shaders" / f"{name}.slo")
    return home


def test_contexts_with_their_own_environments(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    first = home_with_shaders(tmp_path / "first", {"plastic": EXAMPLES / "plastic.slo"})
    second = home_with_shaders(tmp_path / "second", {"plastic": FIXTURES / "arrays.slo"})
    one, other = knobwright.Context(environ={"HOME": str(first)}), \
        knobwright.Context(environ={"HOME": str(second)})
    # & is the configured path before this file's line (the current directory).
    assert one.path.endswith(f".:{first}/shaders") and other.path.endswith(f".:{second}/shaders")
    assert one.load("plastic")["Kd"].default == 0.5
    assert other.load("plastic")["w"].array_length == 3
    assert os.path.samefile(one.load("plastic").path, first / "shaders" / "plastic.slo")
    # A variable environ lacks is unset for the context, whatever the process has.
    monkeypatch.setenv("HOME", str(first))
    with pytest.raises(knobwright.NotFoundError):
        knobwright.Context(environ={}).load("plastic")
    assert knobwright.Context().load("plastic")["Kd"].default == 0.5
    # The environment is read when the context is made, never again.
    monkeypatch.setenv("HOME", str(second))
    assert one.load("plastic")["Kd"].default == 0.5
    # Equal to a load of the same name through the program's configuration.
    listing = subprocess.run([PROGRAM, "--json", "plastic"], cwd=tmp_path,
                             env=controlled_environment(first), stdout=subprocess.PIPE,
                             check=True).stdout
    assert one.load("plastic").to_dict() == __import__("json").loads(listing)["shaders"][0]


def test_context_with_a_path(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    context = knobwright.Context(path=f"{EXAMPLES}:&")
    assert context.path.startswith(f"{EXAMPLES}:.")
    assert os.path.samefile(context.load("plastic").path, EXAMPLES / "plastic.slo")
    assert context.load("plastic") == knobwright.load("plastic", path=f"{EXAMPLES}:&")
    data = (EXAMPLES / "plastic.slo").read_bytes()
    assert context.loads(gzip.compress(data), "plastic.slo") == knobwright.loads(data,
                                                                               "plastic.slo")
    # Shaders outlive their context.
    shader = context.load("matte")
    expected = shader.to_dict()
    del context
    assert shader.to_dict() == expected and shader.parameters


def test_find(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    first, second = tmp_path / "first", tmp_path / "second"
    for folder in (first, second):
        folder.mkdir()
    for name in ("plastic", "matte"):
        shutil.copyfile(EXAMPLES / f"{name}.slo", first / f"{name}.slo")
    for name in ("matte", "fog"):
        shutil.copyfile(EXAMPLES / f"{name}.slo", second / f"{name}.slo")
    (second / "sub").mkdir()
    shutil.copyfile(EXAMPLES / "dented.slo", second / "sub" / "dented.slo")
    (second / "notes.txt").write_text("")
    path = f"{first}:{second}"
    expected = [("fog", f"{second}/fog.slo"), ("matte", f"{first}/matte.slo"),
                ("plastic", f"{first}/plastic.slo")]
    assert knobwright.Context(path=path).find() == expected
    assert knobwright.find(path) == expected
    # Each file is the one a load by that name opens.
    context = knobwright.Context(path=path)
    for name, file in context.find():
        assert os.path.samefile(context.load(name).path, file)
    assert knobwright.find(str(tmp_path / "none")) == []


def causes(tmp_path):
    (tmp_path / "folder.slo").mkdir()
    for fixture in ("cut", "future", "damaged"):
        shutil.copyfile(FIXTURES / f"{fixture}.slo", tmp_path / f"{fixture}.slo")
    shutil.copyfile(EXAMPLES / "plastic.slo", tmp_path / "plastic.slo")
    return knobwright.Context(path=str(tmp_path))


@pytest.mark.parametrize("name, error, cause", [
    ("missing", knobwright.NotFoundError, "not-found"),
    ("folder", knobwright.UnreadableError, "unreadable"),
    ("cut", knobwright.DamagedError, "damaged"),
    ("future", knobwright.TooNewError, "too-new"),
    ("plastic", knobwright.TooLargeError, "too-large"),
])
def test_each_cause_its_exception(tmp_path, name, error, cause):
    context = causes(tmp_path)
    if cause == "too-large":
        context.max_bytes = 100
    with pytest.raises(error) as raised:
        context.load(name)
    failure = raised.value
    assert isinstance(failure, knobwright.LoadError) and failure.cause == cause
    assert failure.file == f"{name}.slo" and str(failure).startswith(f"{name}.slo")
    copy = pickle.loads(pickle.dumps(failure))
    assert type(copy) is error and (copy.cause, str(copy)) == (cause, str(failure))
    if cause == "too-large":
        assert failure.reason == "larger than the 100 bytes this program reads"
        context.max_bytes = 0
        assert context.load(name)["Kd"].default == 0.5
    if cause in ("damaged", "too-new"):
        with pytest.raises(error):
            knobwright.loads((tmp_path / f"{name}.slo").read_bytes(), f"{name}.slo")


def test_not_found_is_a_missing_file_to_oserror_code(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError) as raised:
        knobwright.load("missing")
    failure = raised.value
    assert isinstance(failure, knobwright.NotFoundError) and isinstance(failure, OSError)
    assert failure.errno == errno.ENOENT
    assert failure.filename == "missing.slo" == failure.file
    assert failure.strerror == failure.reason == "not found along the shader path (.:.)"
    assert str(failure) == "missing.slo: not found along the shader path (.:.)"


def test_error_line(tmp_path):
    shader = knobwright.loads((FIXTURES / "damaged.slo").read_bytes(), "damaged.slo")
    assert shader.error_line == 91 and shader.error.startswith("damaged.slo:91: ")
    assert knobwright.load("plastic", path=str(EXAMPLES)).error_line is None


def test_a_long_name_keeps_the_errors_parts():
    name = "a" * 5000 + ".slo"
    with pytest.raises(knobwright.DamagedError) as raised:
        knobwright.loads((FIXTURES / "cut.slo").read_bytes(), name)
    failure = raised.value
    assert (failure.file, failure.line) == (name, 17)
    assert failure.reason == "file ends inside the constant section (15 declared, 8 read)"
    # Only the text shortens the name, as the program prints it.
    assert str(failure).startswith("a" * 100) and len(str(failure)) < len(name)


@pytest.mark.parametrize("call, error", [
    (lambda: knobwright.Context(environ=5), TypeError),
    (lambda: knobwright.Context(environ={"A=B": "x"}), ValueError),
    (lambda: knobwright.Context(environ={"": "x"}), ValueError),
    (lambda: knobwright.Context(environ={"HOME": "a\0b"}), ValueError),
    (lambda: knobwright.Context(environ={"HOME": 5}), TypeError),
    (lambda: knobwright.Context(path=5), TypeError),
    (lambda: knobwright.Context(path="a\0b"), ValueError),
    (lambda: knobwright.Context(max_bytes=-1), ValueError),
    (lambda: knobwright.Context(max_bytes="10"), TypeError),
    (lambda: knobwright.Context(max_bytes=True), TypeError),
    (lambda: knobwright.Context().load(5), TypeError),
    (lambda: knobwright.Context().loads("text", "x.slo"), TypeError),
    (lambda: knobwright.find(5), TypeError),
])
def test_wrong_arguments(call, error):
    with pytest.raises(error):
        call()


def test_eight_threads_on_shared_and_own_contexts(monkeypatch):
    monkeypatch.chdir(EXAMPLES)
    shared = knobwright.Context()
    expected = {name: shared.load(name).to_dict() for name in EXAMPLE_NAMES}
    data = {name: (EXAMPLES / f"{name}.slo").read_bytes() for name in EXAMPLE_NAMES}
    failures = []

    def load_all(index):
        try:
            for round in range(10):
                context = shared if index % 2 else knobwright.Context()
                for name in EXAMPLE_NAMES:
                    assert context.load(name).to_dict() == expected[name]
                    assert knobwright.load(name).to_dict() == expected[name]
                    assert context.loads(data[name], name).to_dict() == \
                        dict(expected[name], path=None)
        except Exception as failure:  # noqa: BLE001 - reported by the main thread
            failures.append(failure)

    threads = [threading.Thread(target=load_all, args=(index,)) for index in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


# A load of a FIFO blocks in the library until a writer opens it: the writer here is the
# main thread, which runs only if the loading thread let go of the interpreter's lock.
WITHOUT_THE_LOCK = r"""
import os, sys, threading, time
import knobwright
fifo, data = sys.argv[1], open(sys.argv[2], "rb").read()
os.mkfifo(fifo + ".slo")
for load in (lambda: knobwright.load(fifo), lambda: knobwright.Context().load(fifo)):
    outcome = []
    thread = threading.Thread(target=lambda: outcome.append(load()))
    thread.start()
    while True:
        try:
            writer = os.open(fifo + ".slo", os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError:
            time.sleep(0.01)
    os.set_blocking(writer, True)
    os.write(writer, data)
    os.close(writer)
    thread.join()
    print(outcome[0]["Kd"].default)
"""


def test_a_load_lets_other_threads_run(tmp_path):
    completed = subprocess.run([sys.executable, "-c", WITHOUT_THE_LOCK, "pipe",
                                str(EXAMPLES / "plastic.slo")], cwd=tmp_path,
                               env=controlled_environment(tmp_path / "home"),
                               stdout=subprocess.PIPE, text=True, timeout=60, check=True)
    assert completed.stdout == "0.5\n0.5\n"


# A thread that takes the interpreter's lock back after a load is waited for, awake, by the
# next thread whose load is done, until its own next load. Here the threads that last took it
# back never load again: one ended, one runs Python without end, one sleeps. Loads from the
# main thread must still go on, each after a bounded wait.
AFTER_THE_HOLDER_WENT = r"""
import threading, time
import knobwright
knobwright.load("plastic")
ended = threading.Thread(target=lambda: knobwright.load("plastic"))
ended.start()
ended.join()
stop = threading.Event()
def busy():
    knobwright.load("plastic")
    while not stop.is_set():
        pass
def sleeping():
    knobwright.load("plastic")
    stop.wait()
others = [threading.Thread(target=busy), threading.Thread(target=sleeping)]
for thread in others:
    thread.start()
defaults = {knobwright.load("plastic")["Kd"].default for _ in range(200)}
stop.set()
for thread in others:
    thread.join()
print(defaults)
"""


def test_loads_go_on_when_the_last_holder_loads_no_more(tmp_path):
    completed = subprocess.run([sys.executable, "-c", AFTER_THE_HOLDER_WENT], cwd=EXAMPLES,
                               env=controlled_environment(tmp_path / "home"),
                               stdout=subprocess.PIPE, text=True, timeout=60, check=True)
    assert completed.stdout == "{0.5}\n"
