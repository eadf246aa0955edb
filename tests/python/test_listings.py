"""Shader.to_dict() against `knobwright --json`: for every shader of the bundled examples, of
these tests' fixtures and of the end-to-end cases' inputs, run from the same folder with the
same configuration, load() gives the listing's entry, and raises LoadError exactly for the
entries listed as not loaded, with the listing's "error" as its text."""

import json
import shutil

import pytest

from conftest import (E2E_CASES, EXAMPLES, FIXTURES, SOURCE_DIR, controlled_environment,
                      run_listing, run_loads)


def assert_loads_match_listing(work, environment, names):
    listing = run_listing(work, environment, names)
    assert listing["schema"] == 2
    entries = listing["shaders"]
    outcomes = run_loads(work, environment, names)
    assert len(outcomes) == len(entries) == len(names)
    for name, entry, outcome in zip(names, entries, outcomes):
        if entry["loaded"]:
            assert outcome == {"shader": entry}, name
            # Equal as values and as JSON: a float stays a float, never an int.
            assert json.dumps(outcome["shader"], sort_keys=True) == json.dumps(entry,
                                                                               sort_keys=True)
        else:
            assert "error" in outcome, name
            assert outcome["error"][3] == entry["error"], name


def line_breaks(text):
    return text.replace("@LF@", "\n").replace("@CR@", "\r")


def prepare_case(case, root):
    """The case's working and home folders and environment, as tests/e2e/run_case.sh makes
    them; returns (work, environment, the names of the .slo files of its input)."""
    work, home = root / "work", root / "home"
    work.mkdir()
    home.mkdir()
    if (case / "input-from").is_file():
        source = SOURCE_DIR / (case / "input-from").read_text().strip()
        # What a run of the README's command left beside the examples is no input.
        shutil.copytree(source, work, symlinks=True, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("*.ds"))
    # Links are copied as links, as cp -a does: a case's link to /dev/full must not be read.
    if (case / "input").is_dir():
        shutil.copytree(case / "input", work, symlinks=True, dirs_exist_ok=True)
    if (case / "home").is_dir():
        shutil.copytree(case / "home", home, symlinks=True, dirs_exist_ok=True)
    for path in sorted(work.rglob("*"), key=lambda p: len(p.parts), reverse=True):
        if "@LF@" in path.name or "@CR@" in path.name:
            path.rename(path.with_name(line_breaks(path.name)))
    settings, unset = [], []
    if (case / "env").is_file():
        for line in (case / "env").read_text().splitlines():
            line = line.replace("@WORK@", str(work)).replace("@HOME@", str(home))
            if not line or line.startswith("#"):
                continue
            if line.startswith("-"):
                unset.append(line[1:])
            else:
                name, _, value = line.partition("=")
                settings.append((name, value))
    names = sorted(line_breaks(path.name) for path in (case / "input").glob("*.slo")
                   if path.is_file())
    for name in shader_arguments(case, work, home):
        if name not in names:
            names.append(name)
    return work, controlled_environment(home, settings, unset), names


def shader_arguments(case, work, home):
    """The shader names among the case's arguments: those after the options (and after the
    values of -o and -p)."""
    if not (case / "args").is_file():
        return []
    arguments = [line_breaks(line.replace("@WORK@", str(work)).replace("@HOME@", str(home)))
                 for line in (case / "args").read_text().splitlines()]
    names, options = [], True
    value_follows = False
    for argument in arguments:
        if value_follows:
            value_follows = False
        elif options and argument == "--":
            options = False
        elif options and argument in ("-o", "-p"):
            value_follows = True
        elif options and argument.startswith("-") and not argument.endswith(".slo"):
            pass
        else:
            names.append(argument)
    return names


def test_examples(tmp_path):
    work, home = tmp_path / "work", tmp_path / "home"
    shutil.copytree(EXAMPLES, work, symlinks=True, ignore=shutil.ignore_patterns("*.ds"))
    home.mkdir()
    (work / "folder.slo").mkdir()
    shaders = sorted(path.name for path in EXAMPLES.glob("*.slo"))
    # Each by its file name and by its base name, and two that cannot be read.
    names = shaders + [name[:-4] for name in shaders] + ["missing.slo", "folder"]
    assert_loads_match_listing(work, controlled_environment(home), names)


def test_fixtures(tmp_path):
    work, home = tmp_path / "work", tmp_path / "home"
    shutil.copytree(FIXTURES, work, symlinks=True)
    home.mkdir()
    names = sorted(path.name for path in FIXTURES.glob("*.slo"))
    assert_loads_match_listing(work, controlled_environment(home), names)


# Every case that names a shader or holds one: the configuration cases find theirs along
# the paths their configuration sets.
E2E_INPUTS = sorted(case for case in E2E_CASES.iterdir()
                    if any(path.is_file() for path in (case / "input").glob("*.slo"))
                    or shader_arguments(case, case, case))


@pytest.mark.parametrize("case", E2E_INPUTS, ids=[case.name for case in E2E_INPUTS])
def test_end_to_end_inputs(case, tmp_path):
    work, environment, names = prepare_case(case, tmp_path)
    assert_loads_match_listing(work, environment, names)
