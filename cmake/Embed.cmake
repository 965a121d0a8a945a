# Turns a file into a C++ source that defines `std::string_view vorn::SYMBOL()`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace vorn {\nstatic const unsigned char data_[${size} + 1] = {\n${bytes}0x00};\nstd::string_view ${SYMBOL}() { return {reinterpret_cast<const char*>(data_), ${size}}; }\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
