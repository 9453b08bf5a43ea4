// Short (8.3) aliases of host names. The algorithm is part of the database
// format (ShortPath fields hold aliases), so it is fixed by the test vectors
// of short_alias_test.cc and must never change. Upper-casing here is ASCII
// only, so that an alias does not depend on the locale.
#ifndef ZEV_PLATFORM_DOS_SHORT_ALIAS_H_
#define ZEV_PLATFORM_DOS_SHORT_ALIAS_H_

#include <cstdint>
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

// The alias of the name at `level` (0 to 4; more counts as 4): level 0 is
// GeneratedAlias; at each level above it the hash has one more character
// (a salted FNV-1a of 64 bits) and the prefix gives up what the base of 8
// characters no longer holds: 3, 2, 1 and no readable characters before
// the '~' and 4, 5, 6 and 7 hash characters behind it.
Text GeneratedAliasAt(std::string_view name, unsigned level, uint64_t attempt);

// The aliases of all entries of one directory, `names` in byte order:
// 1. a name that, upper-cased, is a valid 8.3 name shared by no other entry
//    (case-blind) is its own alias;
// 2. every other name, in byte order, takes the first GeneratedAlias
//    (attempt 0, 1, ...) that equals no entry's upper-cased name and no alias
//    given before it;
// 3. when every alias of one prefix and extension at a level is taken (the
//    32,768 of level 0 by 32,768 siblings), the name takes the first free
//    GeneratedAliasAt of the next level instead, and so on; a level so full
//    that a name finds nothing free in 2^21 attempts passes it on too, and
//    the last level, whose 32^7 aliases no directory fills, is counted
//    through from the name's hash when its attempts find nothing.
// So aliases are unique case-blind, exist for any number of siblings, are
// found in time linear in the directory's size, and depend on the siblings
// only when such a collision occurs. A directory that fills no level gets
// exactly the aliases of rules 1 and 2 alone.
std::vector<Text> ShortAliases(const std::vector<Text>& names);

// The aliases of a directory whose file system keeps 8.3 names of its own:
// `hostShortNames[i]` is the one of `names[i]` (empty: none). A name that is
// its own alias by rule 1 keeps it; every other name whose host short name,
// upper-cased, is a valid 8.3 name takes that, unless it equals an entry's
// upper-cased name or the host short name of an entry before it in byte
// order; the rest take generated aliases as rules 2 and 3 give them, none
// of which equals a short name taken from the host. Without a valid host
// short name in the directory this is ShortAliases(names).
// REQUIRES: hostShortNames.size() == names.size().
std::vector<Text> ShortAliases(const std::vector<Text>& names,
                               const std::vector<Text>& hostShortNames);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_SHORT_ALIAS_H_
