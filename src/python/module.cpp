// knobwright._knobwright: libknobwright's C interface, its answers turned into Python's own values.
//
// The module holds no state and raises nothing of its own: a load returns a pair, the shader's
// record and None, or None and the error's parts, and the package (knobwright/__init__.py)
// builds the Shader or raises. A record is a tuple of str, float, int, bool, None, tuple and
// list alone, copied out of the shader before it is freed.
#include <knobwright/knobwright.h>

#include <pybind11/pybind11.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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

// The error handler, registered when the module is imported, that decodes each byte
// outside valid UTF-8 as the Latin-1 character of its value, as the JSON listing writes it.
// Python's own UTF-8 decoder is strict as that listing is: no overlong forms, surrogates or
// code points above U+10FFFF.
constexpr char KWPY_LATIN1_ERRORS[] = "knobwright.latin1";

py::tuple kwpy_Latin1Byte(const py::object& error) {
    py::ssize_t start = error.attr("start").cast<py::ssize_t>();
    py::bytes object = error.attr("object");
    auto byte = static_cast<unsigned char>(PyBytes_AS_STRING(object.ptr())[start]);
    return py::make_tuple(py::reinterpret_steal<py::str>(PyUnicode_FromOrdinal(byte)), start + 1);
}

// A text of the file as the JSON listing gives it: valid UTF-8 stays as it is, and every
// other byte is the Latin-1 character of its value. Null gives None.
py::object kwpy_Text(const char* text) {
    if (text == nullptr)
        return py::none();
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text, static_cast<py::ssize_t>(std::strlen(text)), KWPY_LATIN1_ERRORS);
    if (decoded == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// The Python float of the shortest text that reads back as the same 32-bit float, so that
// 0.1f is 0.1 as the listings print it; infinities and NaN as they are.
py::float_ kwpy_Float(float value) {
    if (!std::isfinite(value))
        return py::float_(static_cast<double>(value));
    char text[64];
    std::to_chars_result result = std::to_chars(text, text + sizeof text - 1, value);
    if (result.ec != std::errc())
        return py::float_(static_cast<double>(value));
    *result.ptr = '\0';
    return py::float_(std::strtod(text, nullptr));
}

// Value index of a default: a float, a tuple of 3 or 16 floats, or a str.
py::object kwpy_Value(const kw_parameter* parameter, size_t index) {
    int count = kw_parameter_value_floats(parameter);
    if (count == 0)
        return kwpy_Text(kw_parameter_default_text(parameter, index));
    const float* floats = kw_parameter_default_floats(parameter, index);
    if (floats == nullptr)
        return py::none();
    if (count == 1)
        return kwpy_Float(floats[0]);
    py::tuple values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = kwpy_Float(floats[i]);
    return values;
}

// The whole default: None, one value, or for an array the list of its elements' values.
py::object kwpy_Default(const kw_parameter* parameter) {
    size_t count = kw_parameter_default_count(parameter);
    if (count == 0)
        return py::none();
    if (kw_parameter_array_length(parameter) == 0)
        return kwpy_Value(parameter, 0);
    py::list elements(count);
    for (size_t i = 0; i < count; ++i)
        elements[i] = kwpy_Value(parameter, i);
    return elements;
}

// (name, type, storage, detail, space, array_length, output, default)
py::tuple kwpy_Parameter(const kw_parameter* parameter) {
    return py::make_tuple(
        kwpy_Text(kw_parameter_name(parameter)), kwpy_Text(kw_parameter_type(parameter)),
        kwpy_Text(kw_parameter_storage(parameter)), kwpy_Text(kw_parameter_detail(parameter)),
        kwpy_Text(kw_parameter_space(parameter)), kw_parameter_array_length(parameter),
        py::bool_(kw_parameter_is_output(parameter) != 0), kwpy_Default(parameter));
}

// (file, name, path, (major, minor), kind, kinds, methods, error, parameters), file being the
// text the caller named the shader by.
py::tuple kwpy_Shader(const kw_shader* shader, const std::string& file) {
    int major = 0, minor = 0;
    kw_shader_version(shader, &major, &minor);
    size_t kindCount = kw_shader_kind_count(shader);
    py::tuple kinds(kindCount);
    for (size_t i = 0; i < kindCount; ++i)
        kinds[i] = kwpy_Text(kw_shader_kind_at(shader, i));
    size_t methodCount = kw_shader_method_count(shader);
    py::tuple methods(methodCount);
    for (size_t i = 0; i < methodCount; ++i)
        methods[i] = kwpy_Text(kw_shader_method_at(shader, i));
    size_t parameterCount = kw_shader_parameter_count(shader);
    py::tuple parameters(parameterCount);
    for (size_t i = 0; i < parameterCount; ++i)
        parameters[i] = kwpy_Parameter(kw_shader_parameter_at(shader, i));
    return py::make_tuple(kwpy_Text(file.c_str()), kwpy_Text(kw_shader_file(shader)),
                          kwpy_Text(kw_shader_path(shader)), py::make_tuple(major, minor),
                          kwpy_Text(kw_shader_kind(shader)), kinds, methods,
                          kwpy_Text(kw_shader_error(shader)), parameters);
}

// (code, text, file, line or None, reason)
py::tuple kwpy_Error(const kw_error* error) {
    long line = kw_error_line(error);
    return py::make_tuple(
        kw_error_code(error), kwpy_Text(kw_error_text(error)), kwpy_Text(kw_error_file(error)),
        line > 0 ? py::object(py::int_(line)) : py::none(), kwpy_Text(kw_error_reason(error)));
}

// The pair a load returns: (record, None) or (None, error).
py::tuple kwpy_Outcome(kw_shader* loaded, kw_error* failed, const std::string& file) {
    ShaderHandle shader(loaded);
    ErrorHandle error(failed);
    if (shader != nullptr)
        return py::make_tuple(kwpy_Shader(shader.get(), file), py::none());
    if (error != nullptr)
        return py::make_tuple(py::none(), kwpy_Error(error.get()));
    return py::make_tuple(py::none(),
                          py::make_tuple(static_cast<int>(KW_ERROR_NO_MEMORY), py::none(),
                                         py::none(), py::none(), py::none()));
}

// name and path are bytes as the file system takes them; path None searches the configured
// shader path. The load runs without the interpreter's lock.
py::tuple kwpy_Load(const py::bytes& name, const py::object& path) {
    std::string nameText = name;
    std::string pathText;
    bool hasPath = !path.is_none();
    if (hasPath)
        pathText = path.cast<py::bytes>();
    kw_shader* shader = nullptr;
    kw_error* error = nullptr;
    {
        py::gil_scoped_release unlocked;
        shader = kw_load(nameText.c_str(), hasPath ? pathText.c_str() : nullptr, &error);
    }
    return kwpy_Outcome(shader, error, nameText);
}

// data is a C-contiguous buffer of a shader object's bytes, plain or gzip.
py::tuple kwpy_LoadBytes(const py::buffer& data, const py::bytes& name) {
    std::string nameText = name;
    py::buffer_info view = data.request();
    size_t size = static_cast<size_t>(view.size) * static_cast<size_t>(view.itemsize);
    // A null pointer means no data to the library; an empty buffer's pointer may be null.
    static const char empty = 0;
    const void* bytes = size == 0 ? &empty : view.ptr;
    kw_shader* shader = nullptr;
    kw_error* error = nullptr;
    {
        py::gil_scoped_release unlocked;
        shader = kw_load_bytes(bytes, size, nameText.c_str(), &error);
    }
    return kwpy_Outcome(shader, error, nameText);
}

} // namespace

PYBIND11_MODULE(_knobwright, module) {
    module.doc() = "libknobwright's C interface; use the knobwright package instead.";
    py::module_::import("codecs").attr("register_error")(KWPY_LATIN1_ERRORS,
                                                         py::cpp_function(&kwpy_Latin1Byte));
    module.def(
        "version", [] { return kwpy_Text(kw_version_string()); }, "The library's version text.");
    module.def("load", &kwpy_Load, py::arg("name"), py::arg("path"),
               "Loads a shader by name along the shader path: (record, None) or (None, error).");
    module.def("load_bytes", &kwpy_LoadBytes, py::arg("data"), py::arg("name"),
               "Loads a shader from a buffer of bytes: (record, None) or (None, error).");
    module.attr("ERROR_NOT_LOADED") = static_cast<int>(KW_ERROR_NOT_LOADED);
    module.attr("ERROR_NO_MEMORY") = static_cast<int>(KW_ERROR_NO_MEMORY);
    module.attr("ERROR_ARGUMENT") = static_cast<int>(KW_ERROR_ARGUMENT);
}
