"""The parameters of compiled shader objects (.slo), read by libknobwright.

    import knobwright
    shader = knobwright.load("plastic")           # along the shader path, as --list finds it
    for parameter in shader:
        print(parameter.name, parameter.type, parameter.default)
    shader["Kd"].default                          # 0.5; KeyError when there is no Kd

load() finds a shader by name along the shader path (path, when given, takes the form of the
program's -p option); loads() reads the bytes of a shader object, plain or gzip. Both raise
LoadError when the shader cannot be found or read, as `knobwright --json` then lists it as not
loaded. A shader read from a damaged file still loads and carries the damage in .error.

A Shader is a value: everything is copied out of the file when it is loaded, and every
attribute is one of Python's own types (str, float, int, bool, None, tuple, list, dict).
Shader.to_dict() is the shader's entry in the parsed output of `knobwright --json NAME`.

The configuration files (diruruze.ini, found through RMANCONFIG, ZEVIZADU, RDIR and HOME) are
read once per process, at the first load; later changes are not seen by the process.
"""

import math
import os

from . import _knobwright

__all__ = ["LoadError", "Parameter", "Shader", "load", "loads", "__version__"]

__version__ = _knobwright.version()


class LoadError(Exception):
    """A shader that could not be found or read.

    .file is the name it was asked for, .line the line of the file the reason concerns (an int,
    or None), .reason the reason; str() is "FILE[:LINE]: REASON", the line that
    `knobwright --strict` prints for it without "knobwright: ".
    """

    def __init__(self, file, line, reason, text=None):
        super().__init__(file, line, reason)
        self.file = file
        self.line = line
        self.reason = reason
        # The library's own text, which stays the program's line where that shortens a
        # very long name.
        self._text = text

    def __str__(self):
        if self._text is not None:
            return self._text
        if self.line is None:
            return f"{self.file}: {self.reason}"
        return f"{self.file}:{self.line}: {self.reason}"


def _json_value(value):
    # The listings write infinities and NaN as strings, and every sequence as a JSON array.
    if isinstance(value, float):
        if math.isnan(value):
            return "nan"
        if math.isinf(value):
            return "inf" if value > 0 else "-inf"
        return value
    if isinstance(value, (tuple, list)):
        return [_json_value(element) for element in value]
    return value


def _field(index, doc):
    # A read-only attribute: entry index of the record the library's answers were copied into.
    return property(lambda self: self._record[index], doc=doc)


class Parameter:
    """One parameter of a shader, in the file's order.

    .name, .type ("float", "color", ...), .storage ("parameter" or "output parameter"),
    .detail ("uniform", "varying"), .space ("" when none): str. .array_length: int, 0 for no
    array, the length, or a negative number for an array of variable length. .output: bool.
    .default: None (no default), a float, a tuple of 3 floats (color, point, vector, normal)
    or 16 (matrix, row by row), a str, or for an array a list of its elements' values.
    """

    __slots__ = ("_record",)

    def __init__(self, record):
        self._record = record

    name = _field(0, doc="The parameter's name.")
    type = _field(1, doc='The type\'s label ("float", "color", "matrix", ...).')
    storage = _field(2, doc='"parameter" or "output parameter".')
    detail = _field(3, doc='"uniform", "varying" or "unknown detail".')
    space = _field(4, doc='The space\'s name ("rgb", "current", ...); "" for none.')
    array_length = _field(5, doc="0, the array's length, or < 0 for any length.")
    output = _field(6, doc="True for an output parameter.")
    @property
    def default(self):
        """The default value, or None."""
        value = self._record[7]
        # An array's list is the caller's own, so the parameter stays as it was loaded.
        return list(value) if isinstance(value, list) else value

    def to_dict(self):
        """The parameter as `knobwright --json` lists it."""
        return {
            "name": self.name,
            "type": self.type,
            "storage": self.storage,
            "detail": self.detail,
            "arrayLength": self.array_length,
            "space": self.space,
            "default": _json_value(self.default),
            "output": self.output,
        }

    def __repr__(self):
        return f"<knobwright.Parameter {self.type} {self.name!r} = {self.default!r}>"


class Shader:
    """A loaded shader.

    .file: the name it was loaded by, as given to load() or loads(). .name: for load(), that
    name without ".slo", as the listings give it; for loads(), the name given. .path: the
    file read, as it was opened (None for loads). .version: (major, minor) of the file's
    format. .kind: the kind's label ("surface",
    "light", "class", "unknown type", ...). .kinds, .methods: tuples of str, the roles it is
    written as and its methods. .error: None, or the damage of the file it was read from, as
    `knobwright --strict` prints it. .parameters: a tuple of Parameter.

    len(shader) is the number of parameters, iter(shader) walks them, shader["Kd"] is the
    first one named Kd (KeyError when there is none), and "Kd" in shader tells whether there
    is one.
    """

    __slots__ = ("_record", "_parameters", "_named")

    def __init__(self, record):
        self._record = record
        self._parameters = tuple(Parameter(entry) for entry in record[8])
        self._named = {}
        for parameter in self._parameters:
            self._named.setdefault(parameter.name, parameter)

    file = _field(0, doc="The name the shader was loaded by.")
    name = _field(1, doc='The name loaded under (without ".slo" for load()).')
    path = _field(2, doc="The file read; None for loads().")
    version = _field(3, doc="(major, minor) of the file's format.")
    kind = _field(4, doc="The kind's label.")
    kinds = _field(5, doc="The roles, a tuple of str.")
    methods = _field(6, doc="The methods, a tuple of str.")
    error = _field(7, doc="The damage of the file, or None.")
    parameters = property(lambda self: self._parameters, doc="A tuple of Parameter.")

    def __len__(self):
        return len(self._parameters)

    def __iter__(self):
        return iter(self._parameters)

    def __getitem__(self, name):
        if not isinstance(name, str):
            raise TypeError(f"parameter names are str, not {type(name).__name__}")
        try:
            return self._named[name]
        except KeyError:
            raise KeyError(name) from None

    def __contains__(self, name):
        return isinstance(name, str) and name in self._named

    def to_dict(self):
        """The shader's entry in the parsed output of `knobwright --json NAME`."""
        return {
            "file": self.file,
            "name": self.name,
            "loaded": True,
            "kind": self.kind,
            "kinds": list(self.kinds),
            "methods": list(self.methods),
            "path": self.path,
            "version": list(self.version),
            "error": self.error,
            "parameters": [parameter.to_dict() for parameter in self._parameters],
        }

    def __repr__(self):
        return f"<knobwright.Shader {self.kind} {self.name!r} ({len(self)} parameters)>"


def _file_name(value, what):
    # Names go to the library as the file system's bytes; a C text ends at its first NUL.
    if not isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be str, bytes or os.PathLike, not {type(value).__name__}")
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError(f"{what} must not contain a NUL character")
    return encoded


def _outcome(pair):
    record, error = pair
    if record is not None:
        return Shader(record)
    code, text, file, line, reason = error
    if code == _knobwright.ERROR_NOT_LOADED:
        raise LoadError(file, line, reason, text)
    if code == _knobwright.ERROR_ARGUMENT:
        raise ValueError(text)
    raise MemoryError(text)


def load(name, path=None):
    """Loads the shader NAME ("plastic" or "plastic.slo") as the listings find it.

    path, when given, is the shader path for this load alone, in the form of the program's
    -p option: a /shaderpath entry, with & for the configured path and @ for the standard
    one. Raises LoadError when the shader cannot be found or read.
    """
    name = _file_name(name, "name")
    if path is not None:
        path = _file_name(path, "path")
    return _outcome(_knobwright.load(name, path))


def loads(data, name):
    """Loads a shader from DATA, the bytes of a shader object, plain or gzip.

    name names it in .file and in the messages; .path is None. Raises LoadError when the
    bytes hold no shader that can be read.
    """
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"data must be bytes-like, not {type(data).__name__}") from None
    if not view.c_contiguous:
        view = memoryview(view.tobytes())
    return _outcome(_knobwright.load_bytes(view, _file_name(name, "name")))
