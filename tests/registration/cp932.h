// Converts UTF-8 text to code page 932 with the system's iconv program, an
// independent conversion to hold the module's stored bytes against.
#pragma once

#include <string>

// The converted bytes; fails the running test and returns "" when iconv
// cannot be run or rejects the text.
std::string to_cp932(const std::string &utf8);

// The bytes as hexadecimal pairs, so that a mismatch shows which byte.
std::string hex_bytes(const std::string &bytes);
