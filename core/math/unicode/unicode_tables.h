// The generated Unicode tables (unicode_tables.cpp, written by gen_tables.py beside it): sorted
// code point ranges for the properties the formula tokenizer and name comparisons use, and sorted
// case mappings. Only unicode.cpp reads them.
#pragma once

#include <cstddef>

namespace nucleo::math::unicode::tables {

struct Range {
    char32_t lo;
    char32_t hi;
};

struct Map {
    char32_t from;
    char32_t to;
};

// A mapping to two or three code points; unused slots hold 0.
struct Multi {
    char32_t from;
    char32_t to[3];
};

extern const Range kWhiteSpace[];
extern const std::size_t kWhiteSpaceSize;
extern const Range kSpaceSeparator[];
extern const std::size_t kSpaceSeparatorSize;
extern const Range kAlphabetic[];
extern const std::size_t kAlphabeticSize;
extern const Range kNumeric[];
extern const std::size_t kNumericSize;
extern const Map kUpper[];
extern const std::size_t kUpperSize;
extern const Map kLower[];
extern const std::size_t kLowerSize;
extern const Multi kUpperMulti[];
extern const std::size_t kUpperMultiSize;
extern const Multi kLowerMulti[];
extern const std::size_t kLowerMultiSize;

}  // namespace nucleo::math::unicode::tables
