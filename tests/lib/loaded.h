// A shader, or the error that came instead of it, freed at the end of the scope.
#pragma once

#include "knobwright/knobwright.h"

#include <string>

struct Loaded {
    kw_shader* shader = nullptr;
    kw_error* error = nullptr;
    Loaded() = default;
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    ~Loaded() {
        kw_shader_free(shader);
        kw_error_free(error);
    }
    std::string ErrorText() const {
        const char* text = kw_error_text(error);
        return text != nullptr ? text : "(no error)";
    }
};
