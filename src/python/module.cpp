// knobwright._knobwright: libknobwright's C interface, its answers turned into Python's own values.
//
// The module raises nothing of its own for a failed load: a load returns a pair, a loaded
// shader and None, or None and the error's parts, and the package (knobwright/__init__.py)
// builds the Shader or raises. A loaded shader is a capsule that owns the library's shader;
// the package asks it for the record of the shader (a tuple of str, float, int, bool, None,
// tuple and list alone) or for its JSON entry only when they are first wanted.
//
// Every Python object is made through Python's C calls and checked: a failed allocation
// leaves Python's MemoryError set, which error_already_set raises again as it is.
#include "handoff.h"

#include <knobwright/knobwright.h>

#include <pybind11/pybind11.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

struct ShaderFree {
    void operator()(kw_shader* shader) const { kw_shader_free(shader); }
};
struct ErrorFree {
    void operator()(kw_error* error) const { kw_error_free(error); }
};
using ShaderHandle = std::unique_ptr<kw_shader, ShaderFree>;
using ErrorHandle = std::unique_ptr<kw_error, ErrorFree>;

// What a capsule of a loaded shader owns: the shader, the name it was asked for, and whether
// it was read from bytes.
struct KwpyLoaded {
    ShaderHandle shader;
    std::string file;
    bool fromBytes;
};

constexpr char KWPY_LOADED[] = "knobwright._knobwright.loaded";

// The thread-local data a thread's first C++ throw needs is allocated at that throw; once memory
// has run out, the dynamic loader then ends the process ("cannot allocate memory for
// thread-local data") where the throw would have become MemoryError. So each thread throws
// once, at its first call into the module, while there is memory.
void kwpy_ThreadReady() {
    static thread_local bool ready = false;
    if (ready)
        return;
    try {
        throw ready;
    } catch (bool) {
        ready = true;
    }
}

// A new reference, or the Python error that made it null.
py::object kwpy_Own(PyObject* object) {
    if (object == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

// A tuple of size items, each set by the caller with kwpy_SetItem.
py::object kwpy_Tuple(size_t size) {
    return kwpy_Own(PyTuple_New(static_cast<Py_ssize_t>(size)));
}
void kwpy_SetItem(const py::object& tuple, size_t index, py::object item) {
    PyTuple_SET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(index), item.release().ptr());
}
py::object kwpy_List(size_t size) {
    return kwpy_Own(PyList_New(static_cast<Py_ssize_t>(size)));
}
void kwpy_SetListItem(const py::object& list, size_t index, py::object item) {
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(index), item.release().ptr());
}
void kwpy_SetKey(const py::object& dict, PyObject* key, const py::object& value) {
    if (PyDict_SetItem(dict.ptr(), key, value.ptr()) != 0)
        throw py::error_already_set();
}
// A container of the JSON's form, left to reference counting alone. It holds only texts,
// numbers and containers like it, so it is in no cycle the collector could free; without this
// the collector walks every list and dict of every entry a caller keeps, again and again, and
// takes longer than building them (a cycle a caller makes through such a list is never freed).
py::object kwpy_Untracked(py::object container) {
    PyObject_GC_UnTrack(container.ptr());
    return container;
}
py::object kwpy_None() {
    return py::reinterpret_borrow<py::object>(Py_None);
}
py::object kwpy_Bool(bool value) {
    return py::reinterpret_borrow<py::object>(value ? Py_True : Py_False);
}
py::object kwpy_Int(long long value) {
    return kwpy_Own(PyLong_FromLongLong(value));
}

// The error handler, registered when the module is imported, that decodes each byte
// outside valid UTF-8 as the Latin-1 character of its value, as the JSON listing writes it.
// Python's own UTF-8 decoder is strict as that listing is: no overlong forms, surrogates or
// code points above U+10FFFF.
constexpr char KWPY_LATIN1_ERRORS[] = "knobwright.latin1";

py::object kwpy_Pair(py::object first, py::object second) {
    py::object pair = kwpy_Tuple(2);
    kwpy_SetItem(pair, 0, std::move(first));
    kwpy_SetItem(pair, 1, std::move(second));
    return pair;
}

py::object kwpy_Latin1Byte(const py::object& error) {
    py::ssize_t start = error.attr("start").cast<py::ssize_t>();
    py::bytes object = error.attr("object");
    auto byte = static_cast<unsigned char>(PyBytes_AS_STRING(object.ptr())[start]);
    return kwpy_Pair(kwpy_Own(PyUnicode_FromOrdinal(byte)), kwpy_Int(start + 1));
}

// A text of the file as the JSON listing gives it: valid UTF-8 stays as it is, and every
// other byte is the Latin-1 character of its value. Null gives None.
py::object kwpy_Text(const char* text) {
    if (text == nullptr)
        return kwpy_None();
    return kwpy_Own(
        PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), KWPY_LATIN1_ERRORS));
}

// A file's name as os.fsdecode gives it, so that it names the same file again. Null gives None.
py::object kwpy_FileName(const char* text) {
    if (text == nullptr)
        return kwpy_None();
    return kwpy_Own(PyUnicode_DecodeFSDefault(text));
}

// The double of the shortest text that reads back as the same 32-bit float, so that 0.1f is
// 0.1 as the listings print it; infinities and NaN as they are.
double kwpy_Double(float value) {
    // Infinities, NaN and whole numbers below 2^24 (the most common defaults) are their own
    // shortest text.
    if (!std::isfinite(value) || (std::fabs(value) < 16777216.0f && std::trunc(value) == value))
        return static_cast<double>(value);
    char text[64];
    std::to_chars_result result = std::to_chars(text, text + sizeof text - 1, value);
    if (result.ec != std::errc())
        return static_cast<double>(value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

py::object kwpy_Float(float value) {
    return kwpy_Own(PyFloat_FromDouble(kwpy_Double(value)));
}

// The JSON's form of a float: the number, or "inf", "-inf" and "nan" as texts.
PyObject* kwpy_JsonInf;
PyObject* kwpy_JsonMinusInf;
PyObject* kwpy_JsonNan;

py::object kwpy_JsonFloat(float value) {
    if (std::isnan(value))
        return py::reinterpret_borrow<py::object>(kwpy_JsonNan);
    if (std::isinf(value))
        return py::reinterpret_borrow<py::object>(value > 0 ? kwpy_JsonInf : kwpy_JsonMinusInf);
    return kwpy_Float(value);
}

// Value index of a default: a float, a sequence of 3 or 16 floats (a tuple; a list in the
// JSON's form), or a str.
py::object kwpy_Value(const kw_parameter* parameter, size_t index, bool json) {
    int count = kw_parameter_value_floats(parameter);
    if (count == 0)
        return kwpy_Text(kw_parameter_default_text(parameter, index));
    const float* floats = kw_parameter_default_floats(parameter, index);
    if (floats == nullptr)
        return kwpy_None();
    if (count == 1)
        return json ? kwpy_JsonFloat(floats[0]) : kwpy_Float(floats[0]);
    auto size = static_cast<size_t>(count);
    if (json) {
        py::object values = kwpy_List(size);
        for (size_t i = 0; i < size; ++i)
            kwpy_SetListItem(values, i, kwpy_JsonFloat(floats[i]));
        return kwpy_Untracked(std::move(values));
    }
    py::object values = kwpy_Tuple(size);
    for (size_t i = 0; i < size; ++i)
        kwpy_SetItem(values, i, kwpy_Float(floats[i]));
    return values;
}

// The whole default: None, one value, or for an array the list of its elements' values.
py::object kwpy_Default(const kw_parameter* parameter, bool json) {
    size_t count = kw_parameter_default_count(parameter);
    if (count == 0)
        return kwpy_None();
    if (kw_parameter_array_length(parameter) == 0)
        return kwpy_Value(parameter, 0, json);
    py::object elements = kwpy_List(count);
    for (size_t i = 0; i < count; ++i)
        kwpy_SetListItem(elements, i, kwpy_Value(parameter, i, json));
    return json ? kwpy_Untracked(std::move(elements)) : elements;
}

// (name, type, storage, detail, space, array_length, output, default)
py::object kwpy_ParameterRecord(const kw_parameter* parameter) {
    py::object record = kwpy_Tuple(8);
    kwpy_SetItem(record, 0, kwpy_Text(kw_parameter_name(parameter)));
    kwpy_SetItem(record, 1, kwpy_Text(kw_parameter_type(parameter)));
    kwpy_SetItem(record, 2, kwpy_Text(kw_parameter_storage(parameter)));
    kwpy_SetItem(record, 3, kwpy_Text(kw_parameter_detail(parameter)));
    kwpy_SetItem(record, 4, kwpy_Text(kw_parameter_space(parameter)));
    kwpy_SetItem(record, 5, kwpy_Int(kw_parameter_array_length(parameter)));
    kwpy_SetItem(record, 6, kwpy_Bool(kw_parameter_is_output(parameter) != 0));
    kwpy_SetItem(record, 7, kwpy_Default(parameter, false));
    return record;
}

const KwpyLoaded* kwpy_Loaded(const py::object& capsule) {
    auto* loaded = static_cast<KwpyLoaded*>(PyCapsule_GetPointer(capsule.ptr(), KWPY_LOADED));
    if (loaded == nullptr)
        throw py::error_already_set();
    return loaded;
}

// The name the shader is listed under: the library's, and for bytes the name given without
// ".slo", as a load by that name gives it.
py::object kwpy_ListedName(const KwpyLoaded* loaded) {
    const char* file = kw_shader_file(loaded->shader.get());
    size_t length = std::strlen(file);
    if (loaded->fromBytes && length > 4 && std::strcmp(file + length - 4, ".slo") == 0)
        return kwpy_Own(
            PyUnicode_DecodeUTF8(file, static_cast<Py_ssize_t>(length - 4), KWPY_LATIN1_ERRORS));
    return kwpy_Text(file);
}

py::object kwpy_Texts(size_t count, const kw_shader* shader,
                      const char* (*at)(const kw_shader*, size_t), bool json) {
    py::object texts = json ? kwpy_List(count) : kwpy_Tuple(count);
    for (size_t i = 0; i < count; ++i) {
        if (json)
            kwpy_SetListItem(texts, i, kwpy_Text(at(shader, i)));
        else
            kwpy_SetItem(texts, i, kwpy_Text(at(shader, i)));
    }
    return json ? kwpy_Untracked(std::move(texts)) : texts;
}

py::object kwpy_Version(const kw_shader* shader, bool json) {
    int major = 0, minor = 0;
    kw_shader_version(shader, &major, &minor);
    py::object version = json ? kwpy_List(2) : kwpy_Tuple(2);
    if (json) {
        kwpy_SetListItem(version, 0, kwpy_Int(major));
        kwpy_SetListItem(version, 1, kwpy_Int(minor));
        return kwpy_Untracked(std::move(version));
    } else {
        kwpy_SetItem(version, 0, kwpy_Int(major));
        kwpy_SetItem(version, 1, kwpy_Int(minor));
    }
    return version;
}

// (file, name, path, (major, minor), kind, kinds, methods, error, parameters, error line or
// None): file and path decoded as os.fsdecode does, parameters a tuple of parameter records.
py::object kwpy_Record(const py::object& capsule) {
    kwpy_ThreadReady();
    const KwpyLoaded* loaded = kwpy_Loaded(capsule);
    const kw_shader* shader = loaded->shader.get();
    size_t parameterCount = kw_shader_parameter_count(shader);
    py::object parameters = kwpy_Tuple(parameterCount);
    for (size_t i = 0; i < parameterCount; ++i)
        kwpy_SetItem(parameters, i, kwpy_ParameterRecord(kw_shader_parameter_at(shader, i)));
    py::object record = kwpy_Tuple(10);
    kwpy_SetItem(record, 0, kwpy_FileName(loaded->file.c_str()));
    kwpy_SetItem(record, 1, kwpy_ListedName(loaded));
    kwpy_SetItem(record, 2, kwpy_FileName(kw_shader_path(shader)));
    kwpy_SetItem(record, 3, kwpy_Version(shader, false));
    kwpy_SetItem(record, 4, kwpy_Text(kw_shader_kind(shader)));
    kwpy_SetItem(record, 5,
                 kwpy_Texts(kw_shader_kind_count(shader), shader, kw_shader_kind_at, false));
    kwpy_SetItem(record, 6,
                 kwpy_Texts(kw_shader_method_count(shader), shader, kw_shader_method_at, false));
    kwpy_SetItem(record, 7, kwpy_Text(kw_shader_error(shader)));
    kwpy_SetItem(record, 8, std::move(parameters));
    long long errorLine = kw_shader_error_line(shader);
    kwpy_SetItem(record, 9, kw_shader_error(shader) == nullptr ? kwpy_None() : kwpy_Int(errorLine));
    return record;
}

// The keys of the JSON entries, made once.
enum KwpyKey {
    KEY_FILE,
    KEY_NAME,
    KEY_LOADED,
    KEY_KIND,
    KEY_KINDS,
    KEY_METHODS,
    KEY_PATH,
    KEY_VERSION,
    KEY_ERROR,
    KEY_PARAMETERS,
    KEY_TYPE,
    KEY_STORAGE,
    KEY_DETAIL,
    KEY_ARRAY_LENGTH,
    KEY_SPACE,
    KEY_DEFAULT,
    KEY_OUTPUT,
    KEY_COUNT
};
const char* const kwpyKeyTexts[KEY_COUNT] = {
    "file",   "name",        "loaded", "kind",       "kinds", "methods",
    "path",   "version",     "error",  "parameters", "type",  "storage",
    "detail", "arrayLength", "space",  "default",    "output"};
PyObject* kwpyKeys[KEY_COUNT];

py::object kwpy_ParameterEntry(const kw_parameter* parameter) {
    py::object entry = kwpy_Own(PyDict_New());
    kwpy_SetKey(entry, kwpyKeys[KEY_NAME], kwpy_Text(kw_parameter_name(parameter)));
    kwpy_SetKey(entry, kwpyKeys[KEY_TYPE], kwpy_Text(kw_parameter_type(parameter)));
    kwpy_SetKey(entry, kwpyKeys[KEY_STORAGE], kwpy_Text(kw_parameter_storage(parameter)));
    kwpy_SetKey(entry, kwpyKeys[KEY_DETAIL], kwpy_Text(kw_parameter_detail(parameter)));
    kwpy_SetKey(entry, kwpyKeys[KEY_ARRAY_LENGTH], kwpy_Int(kw_parameter_array_length(parameter)));
    kwpy_SetKey(entry, kwpyKeys[KEY_SPACE], kwpy_Text(kw_parameter_space(parameter)));
    kwpy_SetKey(entry, kwpyKeys[KEY_DEFAULT], kwpy_Default(parameter, true));
    kwpy_SetKey(entry, kwpyKeys[KEY_OUTPUT], kwpy_Bool(kw_parameter_is_output(parameter) != 0));
    return kwpy_Untracked(std::move(entry));
}

// The shader's entry in the parsed output of `knobwright --json`, texts in its form.
py::object kwpy_Entry(const py::object& capsule) {
    kwpy_ThreadReady();
    const KwpyLoaded* loaded = kwpy_Loaded(capsule);
    const kw_shader* shader = loaded->shader.get();
    py::object entry = kwpy_Own(PyDict_New());
    kwpy_SetKey(entry, kwpyKeys[KEY_FILE], kwpy_Text(loaded->file.c_str()));
    kwpy_SetKey(entry, kwpyKeys[KEY_NAME], kwpy_ListedName(loaded));
    kwpy_SetKey(entry, kwpyKeys[KEY_LOADED], kwpy_Bool(true));
    kwpy_SetKey(entry, kwpyKeys[KEY_KIND], kwpy_Text(kw_shader_kind(shader)));
    kwpy_SetKey(entry, kwpyKeys[KEY_KINDS],
                kwpy_Texts(kw_shader_kind_count(shader), shader, kw_shader_kind_at, true));
    kwpy_SetKey(entry, kwpyKeys[KEY_METHODS],
                kwpy_Texts(kw_shader_method_count(shader), shader, kw_shader_method_at, true));
    kwpy_SetKey(entry, kwpyKeys[KEY_PATH], kwpy_Text(kw_shader_path(shader)));
    kwpy_SetKey(entry, kwpyKeys[KEY_VERSION], kwpy_Version(shader, true));
    kwpy_SetKey(entry, kwpyKeys[KEY_ERROR], kwpy_Text(kw_shader_error(shader)));
    size_t parameterCount = kw_shader_parameter_count(shader);
    py::object parameters = kwpy_List(parameterCount);
    for (size_t i = 0; i < parameterCount; ++i)
        kwpy_SetListItem(parameters, i, kwpy_ParameterEntry(kw_shader_parameter_at(shader, i)));
    kwpy_SetKey(entry, kwpyKeys[KEY_PARAMETERS], kwpy_Untracked(std::move(parameters)));
    return kwpy_Untracked(std::move(entry));
}

void kwpy_FreeLoaded(PyObject* capsule) {
    delete static_cast<KwpyLoaded*>(PyCapsule_GetPointer(capsule, KWPY_LOADED));
}

// The causes of a shader that was not loaded, as the package names them.
struct KwpyCause {
    int cause;
    const char* name;
};
const KwpyCause kwpyCauses[] = {
    {KW_CAUSE_NOT_FOUND, "not-found"}, {KW_CAUSE_UNREADABLE, "unreadable"},
    {KW_CAUSE_DAMAGED, "damaged"},     {KW_CAUSE_TOO_NEW, "too-new"},
    {KW_CAUSE_TOO_LARGE, "too-large"},
};

py::object kwpy_Cause(int cause) {
    for (const KwpyCause& row : kwpyCauses)
        if (row.cause == cause)
            return kwpy_Text(row.name);
    return kwpy_None();
}

// (code, cause, text, file, line or None, reason), file decoded as os.fsdecode does.
py::object kwpy_Error(const kw_error* error) {
    long long line = kw_error_line(error);
    py::object parts = kwpy_Tuple(6);
    kwpy_SetItem(parts, 0, kwpy_Int(kw_error_code(error)));
    kwpy_SetItem(parts, 1, kwpy_Cause(kw_error_cause(error)));
    kwpy_SetItem(parts, 2, kwpy_Text(kw_error_text(error)));
    kwpy_SetItem(parts, 3, kwpy_FileName(kw_error_file(error)));
    kwpy_SetItem(parts, 4, line > 0 ? kwpy_Int(line) : kwpy_None());
    kwpy_SetItem(parts, 5, kwpy_Text(kw_error_reason(error)));
    return parts;
}

// The pair of a call that failed: (None, error), the error's parts or, without an error,
// those of memory that ran out.
py::object kwpy_Failed(const kw_error* error) {
    if (error != nullptr)
        return kwpy_Pair(kwpy_None(), kwpy_Error(error));
    py::object parts = kwpy_Tuple(6);
    kwpy_SetItem(parts, 0, kwpy_Int(KW_ERROR_NO_MEMORY));
    for (size_t i = 1; i < 6; ++i)
        kwpy_SetItem(parts, i, kwpy_None());
    return kwpy_Pair(kwpy_None(), std::move(parts));
}

// The pair a load returns: (loaded shader, None) or (None, error).
py::object kwpy_Outcome(kw_shader* shader, kw_error* failed, std::string file, bool fromBytes) {
    auto loaded =
        std::make_unique<KwpyLoaded>(KwpyLoaded{ShaderHandle(shader), std::move(file), fromBytes});
    ErrorHandle error(failed);
    if (loaded->shader != nullptr) {
        py::object capsule = kwpy_Own(PyCapsule_New(loaded.get(), KWPY_LOADED, kwpy_FreeLoaded));
        loaded.release();
        return kwpy_Pair(std::move(capsule), kwpy_None());
    }
    return kwpy_Failed(error.get());
}

// A file's name (str, bytes or os.PathLike) as the file system's bytes, as os.fsencode gives
// them: TypeError for anything else, ValueError for a NUL, which would end a C text.
std::string kwpy_FileBytes(const py::object& name) {
    PyObject* encoded = nullptr;
    if (PyUnicode_FSConverter(name.ptr(), &encoded) == 0)
        throw py::error_already_set();
    py::object owned = py::reinterpret_steal<py::object>(encoded);
    return std::string(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
}

// path None searches the configured shader path. The load runs without the interpreter's
// lock.
py::object kwpy_Load(const py::object& name, const py::object& path) {
    kwpy_ThreadReady();
    std::string nameText = kwpy_FileBytes(name);
    std::string pathText;
    bool hasPath = !path.is_none();
    if (hasPath)
        pathText = kwpy_FileBytes(path);
    kw_shader* shader = nullptr;
    kw_error* error = nullptr;
    {
        KwpyUnlocked unlocked;
        shader = kw_load(nameText.c_str(), hasPath ? pathText.c_str() : nullptr, &error);
    }
    return kwpy_Outcome(shader, error, std::move(nameText), false);
}

// The bytes of a C-contiguous buffer; an empty buffer's pointer may be null, which would
// mean no data to the library.
struct KwpyBytes {
    py::buffer_info view;
    const void* data;
    size_t size;
};

KwpyBytes kwpy_Bytes(const py::buffer& buffer) {
    static const char empty = 0;
    KwpyBytes bytes{buffer.request(), nullptr, 0};
    bytes.size = static_cast<size_t>(bytes.view.size) * static_cast<size_t>(bytes.view.itemsize);
    bytes.data = bytes.size == 0 ? &empty : bytes.view.ptr;
    return bytes;
}

// data is a C-contiguous buffer of a shader object's bytes, plain or gzip.
py::object kwpy_LoadBytes(const py::buffer& data, const py::object& name) {
    kwpy_ThreadReady();
    std::string nameText = kwpy_FileBytes(name);
    KwpyBytes bytes = kwpy_Bytes(data);
    kw_shader* shader = nullptr;
    kw_error* error = nullptr;
    {
        KwpyUnlocked unlocked;
        shader = kw_load_bytes(bytes.data, bytes.size, nameText.c_str(), &error);
    }
    return kwpy_Outcome(shader, error, std::move(nameText), true);
}

// A context is a capsule that owns it; the capsule is freed, and the context with it, when
// the last reference goes, which no call on it can outlive (each call holds one).
constexpr char KWPY_CONTEXT[] = "knobwright._knobwright.context";

void kwpy_FreeContext(PyObject* capsule) {
    kw_context_free(static_cast<kw_context*>(PyCapsule_GetPointer(capsule, KWPY_CONTEXT)));
}

kw_context* kwpy_Context(const py::object& capsule) {
    auto* context = static_cast<kw_context*>(PyCapsule_GetPointer(capsule.ptr(), KWPY_CONTEXT));
    if (context == nullptr)
        throw py::error_already_set();
    return context;
}

// path: bytes or None; environment: a list of b"NAME=value", or None for the process's.
// Returns (context, None) or (None, error); the configuration is read without the lock.
py::object kwpy_ContextNew(const py::object& path, const py::object& environment) {
    kwpy_ThreadReady();
    std::string pathText;
    bool hasPath = !path.is_none();
    if (hasPath)
        pathText = kwpy_FileBytes(path);
    std::vector<std::string> entries;
    std::vector<const char*> pointers;
    bool hasEnvironment = !environment.is_none();
    if (hasEnvironment) {
        for (const py::handle& entry : environment.cast<py::list>())
            entries.push_back(entry.cast<py::bytes>());
        for (const std::string& entry : entries)
            pointers.push_back(entry.c_str());
        pointers.push_back(nullptr);
    }
    kw_context* context = nullptr;
    kw_error* error = nullptr;
    {
        KwpyUnlocked unlocked;
        context = kw_context_new(hasPath ? pathText.c_str() : nullptr,
                                 hasEnvironment ? pointers.data() : nullptr, &error);
    }
    ErrorHandle failed(error);
    if (context == nullptr)
        return kwpy_Failed(failed.get());
    PyObject* capsule = PyCapsule_New(context, KWPY_CONTEXT, kwpy_FreeContext);
    if (capsule == nullptr) {
        kw_context_free(context);
        throw py::error_already_set();
    }
    return kwpy_Pair(py::reinterpret_steal<py::object>(capsule), kwpy_None());
}

py::object kwpy_ContextLoad(const py::object& capsule, const py::object& name) {
    kwpy_ThreadReady();
    kw_context* context = kwpy_Context(capsule);
    std::string nameText = kwpy_FileBytes(name);
    kw_shader* shader = nullptr;
    kw_error* error = nullptr;
    {
        KwpyUnlocked unlocked;
        shader = kw_context_load(context, nameText.c_str(), &error);
    }
    return kwpy_Outcome(shader, error, std::move(nameText), false);
}

py::object kwpy_ContextLoadBytes(const py::object& capsule, const py::buffer& data,
                                 const py::object& name) {
    kwpy_ThreadReady();
    kw_context* context = kwpy_Context(capsule);
    std::string nameText = kwpy_FileBytes(name);
    KwpyBytes bytes = kwpy_Bytes(data);
    kw_shader* shader = nullptr;
    kw_error* error = nullptr;
    {
        KwpyUnlocked unlocked;
        shader = kw_context_load_bytes(context, bytes.data, bytes.size, nameText.c_str(), &error);
    }
    return kwpy_Outcome(shader, error, std::move(nameText), true);
}

py::object kwpy_ContextPath(const py::object& capsule) {
    return kwpy_FileName(kw_context_shader_path(kwpy_Context(capsule)));
}

void kwpy_ContextSetMaxBytes(const py::object& capsule, unsigned long long limit) {
    kw_context_set_max_bytes(kwpy_Context(capsule), limit);
}

struct FoundFree {
    void operator()(kw_found* found) const { kw_found_free(found); }
};

// ([(name, path), ...], None) or (None, error): names and files decoded as os.fsdecode does.
// The walk runs without the lock.
py::object kwpy_ContextFind(const py::object& capsule) {
    kwpy_ThreadReady();
    kw_context* context = kwpy_Context(capsule);
    kw_found* walked = nullptr;
    kw_error* error = nullptr;
    {
        KwpyUnlocked unlocked;
        walked = kw_context_find(context, &error);
    }
    std::unique_ptr<kw_found, FoundFree> found(walked);
    ErrorHandle failed(error);
    if (found == nullptr)
        return kwpy_Failed(failed.get());
    size_t count = kw_found_count(found.get());
    py::object shaders = kwpy_List(count);
    for (size_t i = 0; i < count; ++i)
        kwpy_SetListItem(shaders, i,
                         kwpy_Pair(kwpy_FileName(kw_found_name(found.get(), i)),
                                   kwpy_FileName(kw_found_path(found.get(), i))));
    return kwpy_Pair(std::move(shaders), kwpy_None());
}

PyObject* kwpy_Intern(const char* text) {
    PyObject* interned = PyUnicode_InternFromString(text);
    if (interned == nullptr)
        throw py::error_already_set();
    return interned;
}

} // namespace

PYBIND11_MODULE(_knobwright, module) {
    module.doc() = "libknobwright's C interface; use the knobwright package instead.";
    kwpy_ThreadReady();
    py::module_::import("codecs").attr("register_error")(KWPY_LATIN1_ERRORS,
                                                         py::cpp_function(&kwpy_Latin1Byte));
    // Made once and kept for the life of the process, as the module is.
    for (int key = 0; key < KEY_COUNT; ++key)
        kwpyKeys[key] = kwpy_Intern(kwpyKeyTexts[key]);
    kwpy_JsonInf = kwpy_Intern("inf");
    kwpy_JsonMinusInf = kwpy_Intern("-inf");
    kwpy_JsonNan = kwpy_Intern("nan");
    module.def(
        "version", [] { return kwpy_Text(kw_version_string()); }, "The library's version text.");
    module.def("load", &kwpy_Load, py::arg("name"), py::arg("path"),
               "Loads a shader by name along the shader path: (loaded, None) or (None, error).");
    module.def("load_bytes", &kwpy_LoadBytes, py::arg("data"), py::arg("name"),
               "Loads a shader from a buffer of bytes: (loaded, None) or (None, error).");
    module.def("context_new", &kwpy_ContextNew, py::arg("path"), py::arg("environment"),
               "Makes a context: (context, None) or (None, error).");
    module.def("context_load", &kwpy_ContextLoad, py::arg("context"), py::arg("name"),
               "Loads a shader by name on a context: (loaded, None) or (None, error).");
    module.def("context_load_bytes", &kwpy_ContextLoadBytes, py::arg("context"), py::arg("data"),
               py::arg("name"),
               "Loads a shader from bytes on a context: (loaded, None) or (None, error).");
    module.def("context_path", &kwpy_ContextPath, py::arg("context"),
               "The shader path as the context's loads search it.");
    module.def("context_set_max_bytes", &kwpy_ContextSetMaxBytes, py::arg("context"),
               py::arg("limit"), "Limits the bytes one load on the context decodes (0: none).");
    module.def("context_find", &kwpy_ContextFind, py::arg("context"),
               "Every shader along the context's path: ([(name, path)], None) or (None, error).");
    module.def("record", &kwpy_Record, py::arg("loaded"),
               "The record of a loaded shader, a tuple of Python's own values.");
    module.def("entry", &kwpy_Entry, py::arg("loaded"),
               "The JSON listing's entry of a loaded shader, as a dict.");
    module.attr("ERROR_NOT_LOADED") = static_cast<int>(KW_ERROR_NOT_LOADED);
    module.attr("ERROR_NO_MEMORY") = static_cast<int>(KW_ERROR_NO_MEMORY);
    module.attr("ERROR_ARGUMENT") = static_cast<int>(KW_ERROR_ARGUMENT);
}
