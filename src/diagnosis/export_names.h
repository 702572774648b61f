// The exports of a library that loaded but lacks some of the harness's exports: decorated names
// (C++, stdcall, fastcall) that stand for the absent plain C names, which a lookup by plain name
// does not find. Runs after a successful load; only where libraries are PE images.
#pragma once

#include <cstddef>

#include "diagnosis/diagnosis_words.h"

// For each absent name, the decorated exports of the file at `library_path` that stand for it,
// one line each, in the order of the export name table.
void tellDecoratedExports(const char* library_path, const char* const* absent, int absent_count);

// What kind of decorated name `exported` (its first `length` bytes; `whole` when that is all of
// it) is for the plain C name `plain`: MSVC's "?plain@..." or GCC's "_Z5plainv" (C++),
// "_plain@8" or "plain@8" (stdcall), "@plain@8" (fastcall), or none.
DecoratedKind decoratedNameKind(const char* exported, size_t length, bool whole, const char* plain);
