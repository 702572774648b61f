// A thrown type's name as a reader writes it, from the name its compiler gave it. Allocates
// nothing: it runs inside the crash handler.
#pragma once

#include <cstddef>

// "std::runtime_error" from a plain class name, decorated by Visual C++
// (".?AVruntime_error@std@@", ".?AUstate@camera@@") or mangled by GCC and clang
// ("St13runtime_error", "N6camera5errorE"); any other name (a template's, say) as it stands. The
// result is cut to fit `out`.
void readableTypeName(const char* name, char* out, size_t out_size);
