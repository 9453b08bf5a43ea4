#include "platform/dos/short_alias.h"

#include <algorithm>
#include <cassert>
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
  for (char c : AsciiUpper(s)) {
    auto ch = static_cast<uint8_t>(c);
    if (out.size() < max && ch < 128 && ch != '~' && Is83Char(ch)) out += c;
  }
  return out;
}

uint32_t Fnv1a(std::string_view bytes, uint32_t hash = 2166136261u) {
  for (char c : bytes) {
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

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
// The most levels: at the last one the prefix has given up every character
// and seven characters of hash stand behind the '~'.
constexpr unsigned kLastLevel = 4;
// How many attempts a name makes at one level before it moves on to the
// next: far more than a level that still has a free alias needs (a level
// with one alias left takes 32,768 attempts on average), so that only a
// level so full that finding its last aliases would cost more than the
// whole directory passes names on.
constexpr uint64_t kAttemptsPerLevel = uint64_t{1} << 21;

// The readable parts a generated alias is made of.
struct AliasParts {
  Text prefix;     // up to 4 readable characters of the base
  Text extension;  // up to 3 readable characters of the last extension
};

AliasParts PartsOf(std::string_view name) {
  std::string_view rest = name.substr(std::min(name.find_first_not_of('.'), name.size()));
  size_t dot = rest.rfind('.');
  std::string_view base = rest;
  std::string_view ext;
  if (dot != std::string_view::npos && dot > 0) {
    base = rest.substr(0, dot);
    ext = rest.substr(dot + 1);
  }
  return {Readable(base, 4), Readable(ext, 3)};
}

// The hash characters at `level`: 3 at level 0, one more at each level.
unsigned HashLength(unsigned level) { return 3 + level; }

// How many aliases one prefix and extension give at `level`: 32 to the
// power of its hash length.
uint64_t SpaceOf(unsigned level) { return uint64_t{1} << (5 * HashLength(level)); }

// The prefix at `level`: it gives up characters to the hash so that the
// base keeps to 8 characters (down to none at the last level).
std::string_view PrefixAt(const AliasParts& parts, unsigned level) {
  size_t keep = std::min<size_t>(parts.prefix.size(), 7 - HashLength(level));
  return std::string_view(parts.prefix).substr(0, keep);
}

Text Assemble(std::string_view prefix, uint64_t hash, unsigned level, const Text& extension) {
  Text alias(prefix);
  alias += '~';
  for (unsigned i = 0; i < HashLength(level); ++i) alias += kDigits[(hash >> (5 * i)) & 31];
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

// The hash of a name at a level above 0: FNV-1a of 64 bits over the name
// and the salt "~LEVEL.ATTEMPT", so that the seven characters of the last
// level are all hash.
uint64_t WideHash(std::string_view name, unsigned level, uint64_t attempt) {
  uint64_t hash = 14695981039346656037u;
  auto mix = [&hash](std::string_view bytes) {
    for (char c : bytes) {
      hash ^= static_cast<uint8_t>(c);
      hash *= 1099511628211u;
    }
  };
  mix(name);
  mix("~" + std::to_string(level) + "." + std::to_string(attempt));
  // FNV-1a spreads its last bytes only upwards; the finaliser of splitmix64
  // brings every bit into the low ones the alias takes.
  hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9u;
  hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBu;
  return hash ^ (hash >> 31);
}

Text AliasAt(std::string_view name, const AliasParts& parts, unsigned level, uint64_t attempt) {
  if (level == 0) {
    uint32_t hash = Fnv1a(name);
    if (attempt > 0) hash = Fnv1a("~" + std::to_string(attempt), hash);
    hash ^= hash >> 15;
    return Assemble(parts.prefix, hash, 0, parts.extension);
  }
  return Assemble(PrefixAt(parts, level), WideHash(name, level, attempt), level, parts.extension);
}

// The group of aliases one prefix, hash length and extension give, packed
// into one number: 7 bits for each of up to 4 prefix and 3 extension
// characters (all ASCII), and the three lengths.
uint64_t GroupKey(std::string_view prefix, size_t hashLength, std::string_view extension) {
  uint64_t key = 0;
  for (char c : prefix) key = (key << 7) | static_cast<uint8_t>(c);
  for (char c : extension) key = (key << 7) | static_cast<uint8_t>(c);
  return (key << 9) | (prefix.size() << 6) | (hashLength << 2) | extension.size();
}

// The group of a text that has the shape of a generated alias (readable
// prefix, '~', 3 to 7 hash characters, an optional readable extension, a
// base of at most 8); false for any other text.
bool GroupOfText(std::string_view text, uint64_t* key) {
  size_t tilde = text.find('~');
  if (tilde == std::string_view::npos || tilde > 4) return false;
  size_t dot = text.find('.', tilde);
  std::string_view hash =
      text.substr(tilde + 1, dot == std::string_view::npos ? dot : dot - tilde - 1);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (hash.size() < 3 || hash.size() > 7 || tilde + 1 + hash.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : hash) {
    if (std::string_view(kDigits).find(c) == std::string_view::npos) return false;
  }
  std::string_view prefix = text.substr(0, tilde);
  if (Readable(prefix, 4) != prefix || Readable(ext, 3) != ext) return false;
  *key = GroupKey(prefix, hash.size(), ext);
  return true;
}

uint64_t GroupAt(const AliasParts& parts, unsigned level) {
  return GroupKey(PrefixAt(parts, level), HashLength(level), parts.extension);
}

}  // namespace

Text GeneratedAlias(std::string_view name, unsigned attempt) {
  return AliasAt(name, PartsOf(name), 0, attempt);
}

Text GeneratedAliasAt(std::string_view name, unsigned level, uint64_t attempt) {
  return AliasAt(name, PartsOf(name), std::min(level, kLastLevel), attempt);
}

std::vector<Text> ShortAliases(const std::vector<Text>& names) {
  return ShortAliases(names, std::vector<Text>(names.size()));
}

std::vector<Text> ShortAliases(const std::vector<Text>& names,
                               const std::vector<Text>& hostShortNames) {
  assert(hostShortNames.size() == names.size());
  std::vector<Text> upper;
  upper.reserve(names.size());
  for (const Text& name : names) upper.push_back(AsciiUpper(name));
  // Every upper-cased name with the number of entries that share it, and
  // then every alias generated: what a generated alias must not equal. The
  // keys are views of `upper` and `aliases`, which stay put from here on.
  std::unordered_map<std::string_view, int> taken;
  taken.reserve(names.size() * 2);
  // How many texts of `taken` lie in each group of generated aliases: a
  // group whose every alias is taken passes its names on to the next level.
  // Counted only in a directory large enough to fill a group (the names
  // and the aliases given fill `taken`, and the smallest group has 32,768).
  const bool mayFill = names.size() * 2 >= SpaceOf(0);
  std::unordered_map<uint64_t, uint64_t> used;
  for (const Text& u : upper) {
    auto [it, fresh] = taken.emplace(u, 0);
    ++it->second;
    uint64_t group;
    if (mayFill && fresh && GroupOfText(u, &group)) ++used[group];
  }
  std::vector<Text> aliases(names.size());
  std::vector<bool> own(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    own[i] = taken.find(upper[i])->second == 1 && IsValid83(upper[i]);
  }
  // The file system's own short names, before any alias is generated, so
  // that no generated alias equals one of them.
  std::vector<bool> fromHost(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (own[i] || hostShortNames[i].empty()) continue;
    Text hostShort = AsciiUpper(hostShortNames[i]);
    if (!IsValid83(hostShort) || taken.count(hostShort) != 0) continue;
    uint64_t group;
    if (mayFill && GroupOfText(hostShort, &group)) ++used[group];
    fromHost[i] = true;
    aliases[i] = std::move(hostShort);
    taken.emplace(aliases[i], 1);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (own[i] || fromHost[i]) continue;
    AliasParts parts = PartsOf(names[i]);
    Text alias;
    unsigned level = 0;
    for (; alias.empty(); ++level) {
      // A full group takes its first attempt too, so the count is looked at
      // only after a collision.
      Text first = AliasAt(names[i], parts, level, 0);
      if (taken.count(first) == 0) {
        alias = std::move(first);
        break;
      }
      if (mayFill && level < kLastLevel) {
        auto count = used.find(GroupAt(parts, level));
        if (count != used.end() && count->second >= SpaceOf(level)) continue;
      }
      for (uint64_t attempt = 1; attempt < kAttemptsPerLevel; ++attempt) {
        Text candidate = AliasAt(names[i], parts, level, attempt);
        if (taken.count(candidate) == 0) {
          alias = std::move(candidate);
          break;
        }
      }
      if (!alias.empty()) break;
      if (level < kLastLevel) continue;
      // The last level has 32 to the 7th aliases per extension, more than a
      // directory holds: its free ones are found by counting on from the
      // name's hash, which ends on the first.
      uint64_t hash = WideHash(names[i], level, 0);
      for (uint64_t step = 0; alias.empty() && step < SpaceOf(level); ++step) {
        Text candidate = Assemble("", hash + step, level, parts.extension);
        if (taken.count(candidate) == 0) alias = std::move(candidate);
      }
      break;  // past it: not reached, no directory holds 32^7 such names
    }
    if (mayFill) ++used[GroupAt(parts, std::min(level, kLastLevel))];
    aliases[i] = std::move(alias);
    taken.emplace(aliases[i], 1);
  }
  taken.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    if (own[i]) aliases[i] = std::move(upper[i]);
  }
  return aliases;
}

}  // namespace zev::platform
