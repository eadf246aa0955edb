"""A client of every name of the module knobwright, for `mypy --strict` alone (test_types.py):
each annotation below is what the module's types promise."""

import errno
import os
from typing import Dict, List, Optional, Set, Tuple, Union

import knobwright


def every_attribute(shader: knobwright.Shader) -> List[object]:
    parameter: knobwright.Parameter = shader["Kd"]
    values: List[object] = [parameter.name, parameter.type, parameter.storage,
                            parameter.detail, parameter.space, parameter.array_length,
                            parameter.output, parameter.default, parameter.to_dict()]
    file: str = shader.file
    name: str = shader.name
    path: Optional[str] = shader.path
    version: Tuple[int, int] = shader.version
    kinds: Tuple[str, ...] = shader.kinds
    methods: Tuple[str, ...] = shader.methods
    error: Optional[str] = shader.error
    error_line: Optional[int] = shader.error_line
    parameters: Tuple[knobwright.Parameter, ...] = shader.parameters
    count: int = len(shader)
    named: bool = "Kd" in shader
    walked: List[str] = [each.name for each in shader]
    entry: Dict[str, object] = shader.to_dict()
    kind: str = shader.kind
    values += [file, name, path, version, kinds, methods, error, error_line, parameters,
               count, named, walked, entry, kind]
    return values


def defaults(parameter: knobwright.Parameter) -> List[float]:
    default = parameter.default
    if isinstance(default, float):
        return [default]
    if isinstance(default, tuple):
        return list(default)
    if isinstance(default, list):
        return [value for value in default if isinstance(value, float)]
    return []


def errors(name: Union[str, bytes, "os.PathLike[str]"]) -> Optional[str]:
    try:
        knobwright.load(name, path="&:@")
    except knobwright.NotFoundError as missing:
        number: int = missing.errno
        assert number == errno.ENOENT
        return missing.filename + missing.strerror
    except (knobwright.UnreadableError, knobwright.DamagedError, knobwright.TooNewError,
            knobwright.TooLargeError) as other:
        line: Optional[int] = other.line
        return f"{other.file} {line} {other.reason} {other.cause}"
    except knobwright.LoadError as failed:
        return str(failed)
    except FileNotFoundError:
        return None
    return None


def contexts() -> List[Tuple[str, str]]:
    context = knobwright.Context(path="&:/shaders", environ={"HOME": "/home/td"},
                                 max_bytes=1 << 20)
    searched: str = context.path
    limit: int = context.max_bytes
    shaders: Set[knobwright.Shader] = {context.load("plastic"),
                                       context.loads(b"", "plastic.slo")}
    by_shader: Dict[knobwright.Shader, int] = {shader: len(shader) for shader in shaders}
    assert searched and limit and by_shader
    return context.find() + knobwright.find() + knobwright.find(path=b"/shaders")


def main() -> None:
    shader = knobwright.load("plastic")
    same: bool = shader == knobwright.loads(open("plastic.slo", "rb").read(), "plastic.slo")
    every_attribute(shader)
    defaults(shader["Kd"])
    errors("missing")
    contexts()
    version: str = knobwright.__version__
    names: List[str] = knobwright.__all__
    print(same, version, names, hash(shader), hash(shader["Kd"]))


if __name__ == "__main__":
    main()
