# Common compile settings for every target of the project.
add_library(knobwright_options INTERFACE)
target_compile_options(knobwright_options INTERFACE -Wall -Wextra -Wpedantic)
if(KNOBWRIGHT_SANITIZE)
  target_compile_options(knobwright_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(knobwright_options INTERFACE -fsanitize=address,undefined)
endif()
