// The limits and defaults that every host gives its users: the program's
// options, the Python package's arguments and the page's fields. A host in
// another language is handed them (a module constant, a wasm call), never
// retypes them.
#ifndef MELODY_HOST_SETTINGS_LIMITS_H
#define MELODY_HOST_SETTINGS_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace melody::host {

inline constexpr double default_unit_seconds = 0.25;  // seconds a step of a score
inline constexpr std::int32_t default_harmonics = 8;  // sine partials a note
inline constexpr std::int32_t max_harmonics = 512;
inline constexpr std::int32_t max_jobs = 1024;  // threads that render one input

// A bad line's message quotes the line: one longer than this many bytes is
// cut there and marked.
inline constexpr std::size_t max_line_message = 200;

}  // namespace melody::host

#endif  // MELODY_HOST_SETTINGS_LIMITS_H
