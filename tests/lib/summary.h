// The whole of a loaded shader as one text, for comparing two loads of the same shader.
#pragma once

#include "knobwright/knobwright.h"

#include <cstdio>
#include <string>

// Everything a shader hands out but the name it was loaded under and the file read: its own
// name, version, kind, roles, methods, fault and every parameter with its whole default.
inline std::string kw_Summary(const kw_shader* shader) {
    auto text = [](const char* value) { return value != nullptr ? std::string(value) : "(null)"; };
    std::string out = text(kw_shader_name(shader));
    int major = -1, minor = -1;
    kw_shader_version(shader, &major, &minor);
    out += " " + std::to_string(major) + "." + std::to_string(minor) + " " +
           text(kw_shader_kind(shader)) + "\n  kinds:";
    for (size_t i = 0; i < kw_shader_kind_count(shader); ++i)
        out += " " + text(kw_shader_kind_at(shader, i));
    out += "\n  methods:";
    for (size_t i = 0; i < kw_shader_method_count(shader); ++i)
        out += " " + text(kw_shader_method_at(shader, i));
    out += "\n  error: " + text(kw_shader_error(shader)) + "\n";
    for (size_t i = 0; i < kw_shader_parameter_count(shader); ++i) {
        const kw_parameter* p = kw_shader_parameter_at(shader, i);
        out += "  " + text(kw_parameter_name(p)) + " " + text(kw_parameter_type(p)) + " " +
               text(kw_parameter_storage(p)) + " " + text(kw_parameter_detail(p)) + " [" +
               text(kw_parameter_space(p)) + "] " + std::to_string(kw_parameter_array_length(p)) +
               (kw_parameter_is_output(p) != 0 ? " out" : " in") + " =";
        int floats = kw_parameter_value_floats(p);
        for (size_t v = 0; v < kw_parameter_default_count(p); ++v) {
            out += " {";
            if (floats == 0) {
                out += "\"" + text(kw_parameter_default_text(p, v)) + "\"";
            } else {
                const float* values = kw_parameter_default_floats(p, v);
                for (int f = 0; f < floats; ++f) {
                    char number[32];
                    std::snprintf(number, sizeof number, f > 0 ? " %.9g" : "%.9g",
                                  static_cast<double>(values[f]));
                    out += number;
                }
            }
            out += "}";
        }
        out += "\n";
    }
    return out;
}
