"""params: one line for each parameter of the shaders named on the command line, with its
name, type and default, read through the Python module knobwright (as params.c does in C).

    python3 params.py plastic.slo lib/matte

A line is "SHADER PARAMETER TYPE DEFAULT": an array's type ends in [N] ([] for one of
variable length), its default is its elements in braces, a colour's or point's numbers are
in brackets, a text is quoted, and "-" stands for no default. A shader that cannot be loaded
gets a line on standard error, and the status is then 1.
"""

import sys
from typing import List, Tuple, Union

import knobwright


def value_text(value: Union[float, Tuple[float, ...], str]) -> str:
    if isinstance(value, str):
        return f'"{value}"'
    if isinstance(value, tuple):
        return "[" + " ".join("%g" % number for number in value) + "]"
    return "%g" % value


def parameter_line(shader: knobwright.Shader, parameter: knobwright.Parameter) -> str:
    kind = parameter.type
    if parameter.array_length > 0:
        kind += f"[{parameter.array_length}]"
    elif parameter.array_length < 0:
        kind += "[]"
    default = parameter.default
    if default is None:
        text = "-"
    elif isinstance(default, list):
        text = "{" + ", ".join(value_text(element) for element in default) + "}"
    else:
        text = value_text(default)
    return f"{shader.name} {parameter.name} {kind} {text}"


def main(names: List[str]) -> int:
    status = 0
    for name in names:
        try:
            shader = knobwright.load(name)
        except knobwright.LoadError as error:
            print(f"params: {error}", file=sys.stderr)
            status = 1
            continue
        for parameter in shader:
            print(parameter_line(shader, parameter))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
