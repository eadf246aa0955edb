"""The parameters of compiled shader objects (.slo), read by libknobwright.

    import knobwright
    shader = knobwright.load("plastic")           # along the shader path, as --list finds it
    for parameter in shader:
        print(parameter.name, parameter.type, parameter.default)
    shader["Kd"].default                          # 0.5; KeyError when there is no Kd

load() finds a shader by name along the shader path (path, when given, takes the form of the
program's -p option); loads() reads the bytes of a shader object, plain or gzip. Both raise
LoadError (or one of its kinds: NotFoundError, UnreadableError, DamagedError, TooNewError,
TooLargeError) when the shader cannot be found or read, as `knobwright --json` then lists it
as not loaded. A shader read from a damaged file still loads and carries the damage in
.error.

A Shader is a value: everything is copied out of the file when it is loaded, every attribute
is one of Python's own types (str, float, int, bool, None, tuple, list, dict), and two
shaders are equal (and hash alike) when their contents are. Shader.to_dict() is the shader's
entry in the parsed output of `knobwright --json NAME`.

load() and loads() read the configuration files (diruruze.ini, found through RMANCONFIG,
ZEVIZADU, RDIR and HOME) once per process, at the first load. A Context reads them when it is
made, from the environment it is given, and keeps them: make a new one to see a change.
Loads run without the interpreter's lock, so threads load at the same time.
"""

import errno as _errno
import math
import os
import struct

from . import _knobwright

__all__ = ["Context", "DamagedError", "LoadError", "NotFoundError", "Parameter", "Shader",
           "TooLargeError", "TooNewError", "UnreadableError", "find", "load", "loads",
           "__version__"]

__version__ = _knobwright.version()


class LoadError(Exception):
    """A shader that could not be found or read.

    .file is the name it was asked for (decoded as os.fsdecode does, so that it names the same
    file), .line the line of the file the reason concerns (an int, or None), .reason the
    reason, .cause what went wrong: "not-found", "unreadable", "damaged", "too-new" or
    "too-large". str() is "FILE[:LINE]: REASON", the line that `knobwright --strict` prints for
    it without "knobwright: ". The subclasses tell the causes apart.
    """

    def __init__(self, file, line, reason, text=None, cause=None):
        Exception.__init__(self, file, line, reason)
        self.file = file
        self.line = line
        self.reason = reason
        self.cause = cause
        # The library's own text, which stays the program's line where that shortens a
        # very long name.
        self._text = text

    def __str__(self):
        if self._text is not None:
            return self._text
        if self.line is None:
            return f"{self.file}: {self.reason}"
        return f"{self.file}:{self.line}: {self.reason}"

    def __reduce__(self):
        return (type(self), (self.file, self.line, self.reason, self._text, self.cause))


class NotFoundError(LoadError, FileNotFoundError):
    """No NAME.slo along the shader path (.cause "not-found").

    Also a FileNotFoundError: .errno is ENOENT, .filename the name, .strerror the reason.
    """

    def __init__(self, file, line, reason, text=None, cause="not-found"):
        LoadError.__init__(self, file, line, reason, text, cause)
        self.errno = _errno.ENOENT
        self.strerror = reason
        self.filename = file


class UnreadableError(LoadError):
    """Found, but it could not be opened or read: a directory, no permission, an I/O error
    (.cause "unreadable")."""


class DamagedError(LoadError):
    """Read, but not a shader object that loads (.cause "damaged")."""


class TooNewError(LoadError):
    """A format version later than the library reads (.cause "too-new")."""


class TooLargeError(LoadError):
    """Past the context's max_bytes of decoded bytes (.cause "too-large")."""


_ERRORS = {"not-found": NotFoundError, "unreadable": UnreadableError, "damaged": DamagedError,
           "too-new": TooNewError, "too-large": TooLargeError}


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


_FLOAT_BITS = struct.Struct("<f")
_UINT_BITS = struct.Struct("<I")
_NAN_BITS = 0x7FC00000


def _value_key(value):
    # What equality compares: a float as its 32-bit pattern (one for every NaN, -0.0 as
    # 0.0), so that NaN equals NaN, and every sequence as a tuple, so that it hashes.
    if isinstance(value, float):
        if value != value:
            return _NAN_BITS
        return _UINT_BITS.unpack(_FLOAT_BITS.pack(value + 0.0))[0]
    if isinstance(value, (tuple, list)):
        return tuple([_value_key(element) for element in value])
    return value


def _field(index, doc):
    # A read-only attribute: entry index of the record the library's answers were copied into.
    return property(lambda self: self._record[index], doc=doc)


class _Value:
    # == and hash() on what the class's _identity() gives; the hash is kept in _hash.
    __slots__ = ()

    def __eq__(self, other):
        if not isinstance(other, type(self)):
            return NotImplemented
        return self is other or self._identity() == other._identity()

    def __hash__(self):
        try:
            return self._hash
        except AttributeError:
            value = self._hash = hash(self._identity())
            return value


class Parameter(_Value):
    """One parameter of a shader, in the file's order.

    .name, .type ("float", "color", ...), .storage ("parameter" or "output parameter"),
    .detail ("uniform", "varying"), .space ("" when none): str. .array_length: int, 0 for no
    array, the length, or a negative number for an array of variable length. .output: bool.
    .default: None (no default), a float, a tuple of 3 floats (color, point, vector, normal)
    or 16 (matrix, row by row), a str, or for an array a list of its elements' values.

    Parameters are values: == and hash() compare their contents.
    """

    __slots__ = ("_record", "_key", "_hash")

    def __init__(self, record):
        """Not for users: parameters come from a Shader (shader.parameters, shader["Kd"])."""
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
            "default": _json_value(self._record[7]),
            "output": self.output,
        }

    def _identity(self):
        # What == compares, built at the first comparison and kept, with its hash.
        try:
            return self._key
        except AttributeError:
            record = self._record
            key = self._key = (record[:7], _value_key(record[7]))
            return key

    def __repr__(self):
        return f"<knobwright.Parameter {self.type} {self.name!r} = {self.default!r}>"


def _shader_field(index, doc):
    return property(lambda self: self._fields()[index], doc=doc)


class Shader(_Value):
    """A loaded shader.

    .file: the name it was loaded by, as given to load() or loads(), decoded as os.fsdecode
    does. .name: that name without ".slo", as the listings give it. .path: the file read, as
    it was opened, decoded as os.fsdecode does (None for loads). .version: (major, minor) of
    the file's format. .kind: the kind's label ("surface", "light", "class", "unknown type",
    ...). .kinds, .methods: tuples of str, the roles it is written as and its methods.
    .error: None, or the damage of the file it was read from, as `knobwright --strict` prints
    it; .error_line: the line of that damage (an int), or None. .parameters: a tuple of
    Parameter.

    len(shader) is the number of parameters, iter(shader) walks them, shader["Kd"] is the
    first one named Kd (KeyError when there is none), and "Kd" in shader tells whether there
    is one. Shaders are values: == and hash() compare their contents (what to_dict() gives),
    so two loads of one file are equal and a shader can be a set member or a dict key.
    """

    __slots__ = ("_loaded", "_record", "_parameters", "_named", "_key", "_hash", "_entry")

    def __init__(self, loaded):
        """Not for users: shaders come from load(), loads() and Context."""
        # The rest is built from the library's shader when first asked for; a slot not yet
        # set is what is still to be built.
        self._loaded = loaded

    def _fields(self):
        try:
            return self._record
        except AttributeError:
            record = self._record = _knobwright.record(self._loaded)
            return record

    file = _shader_field(0, doc="The name the shader was loaded by.")
    name = _shader_field(1, doc='The name listed, without ".slo".')
    path = _shader_field(2, doc="The file read; None for loads().")
    version = _shader_field(3, doc="(major, minor) of the file's format.")
    kind = _shader_field(4, doc="The kind's label.")
    kinds = _shader_field(5, doc="The roles, a tuple of str.")
    methods = _shader_field(6, doc="The methods, a tuple of str.")
    error = _shader_field(7, doc="The damage of the file, or None.")
    error_line = _shader_field(9, doc="The line of .error's damage, or None.")

    @property
    def parameters(self):
        """A tuple of Parameter."""
        try:
            return self._parameters
        except AttributeError:
            parameters = self._parameters = tuple(
                [Parameter(entry) for entry in self._fields()[8]])
            return parameters

    def _by_name(self):
        try:
            return self._named
        except AttributeError:
            named = {}
            for parameter in self.parameters:
                named.setdefault(parameter.name, parameter)
            self._named = named
            return named

    def __len__(self):
        return len(self.parameters)

    def __iter__(self):
        return iter(self.parameters)

    def __getitem__(self, name):
        if not isinstance(name, str):
            raise TypeError(f"parameter names are str, not {type(name).__name__}")
        try:
            return self._by_name()[name]
        except KeyError:
            raise KeyError(name) from None

    def __contains__(self, name):
        return isinstance(name, str) and name in self._by_name()

    def to_dict(self):
        """The shader's entry in the parsed output of `knobwright --json NAME`: texts as the
        listing writes them (bytes of a name that are not UTF-8 as Latin-1)."""
        loaded = self._loaded
        if loaded is None:
            return _copied(self._entry)
        return _knobwright.entry(loaded)

    def __reduce__(self):
        # Pickled as its record and its entry, since the library's shader stays here.
        return (_unpickled_shader, (self._fields(), self.to_dict()))

    def _identity(self):
        try:
            return self._key
        except AttributeError:
            record = self._fields()
            key = self._key = (record[:8],
                               tuple([parameter._identity() for parameter in self.parameters]))
            return key

    def __repr__(self):
        return f"<knobwright.Shader {self.kind} {self.name!r} ({len(self)} parameters)>"


def _copied(value):
    # A JSON entry's own copy: its dicts and lists new, the rest shared.
    if isinstance(value, dict):
        return {key: _copied(element) for key, element in value.items()}
    if isinstance(value, list):
        return [_copied(element) for element in value]
    return value


def _unpickled_shader(record, entry):
    shader = Shader(None)
    shader._record = record
    shader._entry = entry
    return shader


def _file_name(value, what):
    # Names go to the library as the file system's bytes; a C text ends at its first NUL.
    if not isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be str, bytes or os.PathLike, not {type(value).__name__}")
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError(f"{what} must not contain a NUL character")
    return encoded


def _raise(error):
    code, cause, text, file, line, reason = error
    if code == _knobwright.ERROR_NOT_LOADED:
        raise _ERRORS.get(cause, LoadError)(file, line, reason, text, cause)
    if code == _knobwright.ERROR_ARGUMENT:
        raise ValueError(text)
    raise MemoryError(text)


def _outcome(pair):
    loaded, error = pair
    if loaded is None:
        _raise(error)
    return Shader(loaded)


def _bytes_view(data):
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"data must be bytes-like, not {type(data).__name__}") from None
    if not view.c_contiguous:
        view = memoryview(view.tobytes())
    return view


def load(name, path=None):
    """Loads the shader NAME ("plastic" or "plastic.slo") as the listings find it.

    path, when given, is the shader path for this load alone, in the form of the program's
    -p option: a /shaderpath entry, with & for the configured path and @ for the standard
    one. Raises LoadError (a subclass by cause) when the shader cannot be found or read.
    """
    # The extension takes str, bytes or os.PathLike as os.fsencode does.
    return _outcome(_knobwright.load(name, path))


def loads(data, name):
    """Loads a shader from DATA, the bytes of a shader object, plain or gzip.

    name names it in .file and in the messages (and, without ".slo", in .name); .path is
    None. Raises LoadError (a subclass by cause) when the bytes hold no shader that can be
    read.
    """
    return _outcome(_knobwright.load_bytes(_bytes_view(data), name))


def _environment(environ):
    # NAME=value entries, as the file system's bytes; None stays the process's environment.
    if environ is None:
        return None
    try:
        items = list(environ.items())
    except AttributeError:
        raise TypeError(f"environ must be a mapping, not {type(environ).__name__}") from None
    entries = []
    for name, value in items:
        encoded_name = _file_name(name, "an environment variable's name")
        if not encoded_name or b"=" in encoded_name:
            raise ValueError(f"{name!r} is not an environment variable's name")
        entries.append(encoded_name + b"=" + _file_name(value, "an environment variable"))
    return entries


def _byte_count(value):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"max_bytes must be an int, not {type(value).__name__}")
    if not 0 <= value < 1 << 64:
        raise ValueError("max_bytes must be 0 (no limit) or a positive number of bytes")
    return value


class Context:
    """A configuration of its own, for loads and for find().

    Context(path=None, environ=None, max_bytes=0) reads the configuration files
    (diruruze.ini, found through RMANCONFIG, ZEVIZADU, RDIR and HOME) and the search paths
    at once, from environ (a mapping of names to values; None: os.environ as it is now),
    and never reads the environment again: make a new Context to see a change. A variable
    that environ lacks is unset for the context. path, when given, is its shader path in the
    form of the program's -p option (& the configured path, @ the standard one). max_bytes
    limits the bytes one load may decode (0: no limit); a load past it raises TooLargeError.

    .load(name) and .loads(data, name) are load() and loads() on this configuration; .find()
    lists every shader along its path; .path is the shader path as its loads search it. A
    context may be used from any number of threads at once; its shaders stay valid after
    it is gone.
    """

    __slots__ = ("_context", "_max_bytes", "__weakref__")

    def __init__(self, path=None, environ=None, max_bytes=0):
        if path is not None:
            path = _file_name(path, "path")
        entries = _environment(environ)
        max_bytes = _byte_count(max_bytes)
        context, error = _knobwright.context_new(path, entries)
        if context is None:
            _raise(error)
        _knobwright.context_set_max_bytes(context, max_bytes)
        self._context = context
        self._max_bytes = max_bytes

    @property
    def path(self):
        """The shader path as the context's loads search it."""
        return _knobwright.context_path(self._context)

    @property
    def max_bytes(self):
        """The bytes one load may decode (0: no limit); a change holds for later loads."""
        return self._max_bytes

    @max_bytes.setter
    def max_bytes(self, value):
        value = _byte_count(value)
        _knobwright.context_set_max_bytes(self._context, value)
        self._max_bytes = value

    def load(self, name):
        """Loads the shader NAME ("plastic" or "plastic.slo") along the context's path, as
        load() does."""
        return _outcome(_knobwright.context_load(self._context, name))

    def loads(self, data, name):
        """Loads a shader from DATA, the bytes of a shader object, as loads() does."""
        return _outcome(_knobwright.context_load_bytes(self._context, _bytes_view(data), name))

    def find(self):
        """Every shader along the context's path: a list of (name, path), the name without
        ".slo" and the file a load by that name opens, each name once, in byte order of the
        names. A directory that cannot be read is skipped."""
        shaders, error = _knobwright.context_find(self._context)
        if shaders is None:
            _raise(error)
        return shaders

    def __repr__(self):
        return f"<knobwright.Context path={self.path!r}>"


def find(path=None):
    """Every shader along path (the form of the program's -p option; None: the configured
    shader path), read from the configuration as it is now: Context(path).find()."""
    return Context(path).find()
