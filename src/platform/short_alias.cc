/*
 * Derives 8.3 aliases for the names of a directory, mostly through pure functions on bytes.
 * ShortAliases upper-cases all names, lets a name keep its own form where it is valid and
 * unshared, and sends the rest to GeneratedAlias, raising the attempt until the result is free.
 * GeneratedAlias joins filtered characters of the name to a hash of its unchanged bytes.
 */
#include "platform/short_alias.h"

#include <cstdint>
#include <unordered_map>

namespace zev::platform {

namespace {

bool Is83Char(uint8_t ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch >= 128) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(ch)) != std::string_view::npos;
}

// The characters that go into a generated alias: 8.3 characters of ASCII,
// without '~' (which marks the hash), so that no UTF-8 character is cut.
Text Readable(std::string_view s, size_t max) {
  Text out;
  // Upper-casing comes first, since the 8.3 set has no lower-case letters. Dropped characters do
  // not count towards `max`: "a b" gives "AB".
  for (char c : AsciiUpper(s)) {
    auto ch = static_cast<uint8_t>(c);
    if (out.size() < max && ch < 128 && ch != '~' && Is83Char(ch)) out += c;
  }
  return out;
}

// Passing an earlier result as `hash` continues it, as if both byte strings had been hashed as
// one. The arithmetic wraps modulo 2^32.
uint32_t Fnv1a(std::string_view bytes, uint32_t hash = 2166136261u) {
  for (char c : bytes) {
    // Without the cast, a signed char of 128 or more would be sign-extended and change the hash.
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

Text AsciiUpper(std::string_view s) {
  Text out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool IsValid83(std::string_view name) {
  // Splitting at the first dot leaves any further dot in the extension, where the character check
  // refuses it: "A.B.C" has the extension "B.C".
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base) {
    if (!Is83Char(static_cast<uint8_t>(c))) return false;
  }
  for (char c : ext) {
    if (!Is83Char(static_cast<uint8_t>(c))) return false;
  }
  return true;
}

bool IsListableName(std::string_view name) {
  if (name.find_first_not_of('.') == std::string_view::npos) return false;  // also ""
  for (char c : name) {
    auto ch = static_cast<uint8_t>(c);
    if (ch < 32 || ch == 127 || c == '\\' || c == ':' || c == '/') return false;
  }
  return true;
}

Text GeneratedAlias(std::string_view name, unsigned attempt) {
  std::string_view rest = name.substr(std::min(name.find_first_not_of('.'), name.size()));
  size_t dot = rest.rfind('.');
  std::string_view base = rest;
  std::string_view ext;
  if (dot != std::string_view::npos && dot > 0) {
    base = rest.substr(0, dot);
    ext = rest.substr(dot + 1);
  }
  uint32_t hash = Fnv1a(name);
  if (attempt > 0) hash = Fnv1a("~" + std::to_string(attempt), hash);
  // Only the low 15 bits become digits, so the higher bits are folded into them first.
  hash ^= hash >> 15;
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  Text alias = Readable(base, 4) + "~";
  // Three groups of 5 bits, lowest group first, give one of 32768 suffixes.
  for (int i = 0; i < 3; ++i) alias += kDigits[(hash >> (5 * i)) & 31];
  Text extension = Readable(ext, 3);
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

std::vector<Text> ShortAliases(const std::vector<Text>& names) {
  std::vector<Text> upper;
  upper.reserve(names.size());
  for (const Text& name : names) upper.push_back(AsciiUpper(name));
  // Every upper-cased name with the number of entries that share it, and
  // then every alias generated: what a generated alias must not equal. The
  // keys are views of `upper` and `aliases`, which stay put from here on.
  std::unordered_map<std::string_view, int> taken;
  taken.reserve(names.size() * 2);
  for (const Text& u : upper) ++taken[u];
  std::vector<Text> aliases(names.size());
  std::vector<bool> own(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // For "FOO", "Foo" and "foo" the count of "FOO" is 3, so none of them keeps its own name.
    own[i] = taken.find(upper[i])->second == 1 && IsValid83(upper[i]);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (own[i]) continue;
    unsigned attempt = 0;
    Text alias = GeneratedAlias(names[i], attempt);
    while (taken.count(alias) != 0) alias = GeneratedAlias(names[i], ++attempt);
    aliases[i] = std::move(alias);
    // The key must view the stored string, not the local `alias`, which ends with this iteration.
    taken.emplace(aliases[i], 1);
  }
  // The keys view strings in `upper` that are about to be moved from, so they go first.
  taken.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    if (own[i]) aliases[i] = std::move(upper[i]);
  }
  return aliases;
}

}  // namespace zev::platform
