// Short (8.3) aliases of host names. The algorithm is part of the database
// format (ShortPath fields hold aliases), so it is fixed by the test vectors
// of short_alias_test.cc and must never change. Upper-casing here is ASCII
// only, so that an alias does not depend on the locale.
#ifndef ZEV_PLATFORM_SHORT_ALIAS_H_
#define ZEV_PLATFORM_SHORT_ALIAS_H_

#include <string_view>
#include <vector>

#include "core/text.h"

namespace zev::platform {

// a-z become A-Z; every other byte stays.
Text AsciiUpper(std::string_view s);

// A valid 8.3 name: a base of 1 to 8 and an optional extension of 1 to 3
// characters from A-Z, 0-9, ! # $ % & ' ( ) - @ ^ _ ` { } ~ and 128-255.
bool IsValid83(std::string_view name);

// Whether a host name can be written as a DOS path component: not empty,
// not made only of dots, without '\', ':' or a control character (below 32
// and 127). Other names are neither listed nor reachable.
bool IsListableName(std::string_view name);

// The alias made from the name alone: up to 4 readable upper-case characters
// of its base, '~', 3 characters of the FNV-1a hash of the name's bytes (in
// base 32), and up to 3 readable characters of its last extension. `attempt`
// above 0 salts the hash, to resolve a collision.
Text GeneratedAlias(std::string_view name, unsigned attempt = 0);

// The aliases of all entries of one directory, `names` in byte order:
// 1. a name that, upper-cased, is a valid 8.3 name shared by no other entry
//    (case-blind) is its own alias;
// 2. every other name, in byte order, takes the first GeneratedAlias
//    (attempt 0, 1, ...) that equals no entry's upper-cased name and no alias
//    given before it.
// So aliases are unique case-blind, and depend on the siblings only when
// such a collision occurs.
std::vector<Text> ShortAliases(const std::vector<Text>& names);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_SHORT_ALIAS_H_
