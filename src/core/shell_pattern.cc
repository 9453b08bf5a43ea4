// The matcher walks pattern and text together and remembers only the last
// `*` it passed: when a later element fails, that star takes one more byte
// and the elements after it start again. Each element (a byte, `?`, an
// escape, a bracket expression) takes exactly one text byte, so the leftmost
// place of each star-free stretch is the only one worth trying, and the
// last star alone ever needs to move.
//
// Bracket expressions are read as fnmatch reads them, including where that
// is surprising: a `]` first in the list (after `!` or `^`) is a member; a
// list with no closing `]` makes the `[` an ordinary byte; `[:name:]` classes,
// `[=c=]` and `[.c.]` of one byte; a range's end may be escaped or `[.c.]`.
#include "core/shell_pattern.h"

#include <string>

namespace zev {

namespace {

// The longest class name the matcher reads; a longer one fails the match.
constexpr size_t kMaxClassName = 256;

unsigned char Fold(unsigned char c, bool caseBlind) {
  return caseBlind && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Membership of byte `c` in the C locale's class `name`; -1 for a name that
// is no class.
int InClass(std::string_view name, unsigned char c) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool alpha = upper || lower;
  const bool graph = c > 0x20 && c < 0x7F;
  if (name == "alnum") return alpha || digit;
  if (name == "alpha") return alpha;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7F;
  if (name == "digit") return digit;
  if (name == "graph") return graph;
  if (name == "lower") return lower;
  if (name == "print") return graph || c == ' ';
  if (name == "punct") return graph && !alpha && !digit;
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
  return -1;
}

class Matcher {
 public:
  Matcher(std::string_view pattern, ShellPatternRules rules) : p_(pattern), rules_(rules) {}

  // Compares the element at pattern position `at` with text byte `t`. On a
  // match sets *next to the position after the element.
  bool Element(size_t at, unsigned char t, size_t* next) const {
    const unsigned char c = At(at);
    if (c == '?') {
      *next = at + 1;
      return true;
    }
    if (c == '\\' && rules_.backslashEscapes) {
      const unsigned char escaped = At(at + 1);
      *next = at + 2;
      return escaped != 0 && Fold(escaped) == Fold(t);
    }
    if (c == '[') return Bracket(at, t, next);
    *next = at + 1;
    return Fold(c) == Fold(t);
  }

  unsigned char At(size_t i) const { return i < p_.size() ? static_cast<unsigned char>(p_[i]) : 0; }

 private:
  unsigned char Fold(unsigned char c) const { return zev::Fold(c, rules_.caseBlind); }

  // A `[.c.]` whose `[` is just before `q` (q at the `.`): moves q past the
  // closing `.]` and gives the byte, or 0 when it is not one byte or is not
  // closed.
  unsigned char CollatingSymbol(size_t* q) const {
    const size_t start = *q;
    size_t length = 0;
    for (;;) {
      const unsigned char c = At(++*q);
      if (c == '.' && At(*q + 1) == ']') {
        *q += 2;
        break;
      }
      if (c == 0) return 0;
      ++length;
    }
    return length == 1 ? At(start + 1) : 0;
  }

  bool Bracket(size_t open, unsigned char t, size_t* next) const {
    size_t q = open + 1;
    const bool negated = At(q) == '!' || At(q) == '^';
    if (negated) ++q;
    const unsigned char folded = Fold(t);
    bool inList = false;
    unsigned char c = At(q++);
    for (;;) {
      unsigned char low = 0;
      bool ordinary = false;
      if (rules_.backslashEscapes && c == '\\') {
        if (At(q) == 0) return false;
        c = Fold(At(q++));
        ordinary = true;
      } else if (c == '[' && At(q) == ':') {
        const size_t start = q;
        std::string name;
        bool isClass = true;
        for (;;) {
          if (name.size() == kMaxClassName) return false;
          const unsigned char n = At(++q);
          if (n == ':' && At(q + 1) == ']') {
            q += 2;
            break;
          }
          if (n < 'a' || n >= 'z') {  // no class name: the '[' is a member
            q = start;
            isClass = false;
            break;
          }
          name += static_cast<char>(n);
        }
        if (isClass) {
          const int member = InClass(name, t);
          if (member < 0) return false;
          if (member == 1) {
            inList = true;
            break;
          }
          c = At(q++);
          if (c == ']') break;
          continue;
        }
        ordinary = true;  // c is still '['
      } else if (c == '[' && At(q) == '=') {
        const size_t start = q;
        const unsigned char symbol = At(q + 1);
        if (symbol != 0 && At(q + 2) == '=' && At(q + 3) == ']') {
          q += 4;
          if (t == symbol) {
            inList = true;
            break;
          }
          c = At(q++);
          if (c == ']') break;
          continue;
        }
        q = start;
        ordinary = true;
      } else if (c == 0) {
        // No closing ']': the '[' is an ordinary byte.
        *next = open + 1;
        return folded == '[';
      }
      if (!ordinary && c == '[' && At(q) == '.') {
        const unsigned char symbol = CollatingSymbol(&q);
        if (symbol == 0) return false;
        const bool isRange = At(q) == '-' && At(q + 1) != 0;
        if (!isRange && t == symbol) {
          inList = true;
          break;
        }
        low = symbol;
      } else {
        if (!ordinary) c = Fold(c);
        const bool isRange = At(q) == '-' && At(q + 1) != 0 && At(q + 1) != ']';
        if (!isRange && c == folded) {
          inList = true;
          break;
        }
        low = c;
      }
      c = At(q++);
      if (c == '-' && At(q) != ']') {
        unsigned char high = At(q++);
        if (high == '[' && At(q) == '.') {
          high = CollatingSymbol(&q);
          if (high == 0) return false;
        } else {
          if (rules_.backslashEscapes && high == '\\') high = At(q++);
          if (high == 0) return false;
          high = Fold(high);
        }
        if (low <= folded && folded <= high) {
          inList = true;
          break;
        }
        c = At(q++);
      }
      if (c == ']') break;
    }
    if (inList) {
      switch (SkipRest(&q)) {
        case Rest::kClosed:
          break;
        case Rest::kUnclosed:  // as when no member matched
          *next = open + 1;
          return folded == '[';
        case Rest::kBroken:
          return false;
      }
    }
    *next = q;
    return inList != negated;
  }

  enum class Rest { kClosed, kUnclosed, kBroken };

  // After a member matched: moves q past the list's closing ']'. A list that
  // is never closed makes its '[' an ordinary byte; a broken escape, `[=` or
  // `[.` in the rest fails the match.
  Rest SkipRest(size_t* q) const {
    for (;;) {
      const unsigned char c = At((*q)++);
      if (c == ']') return Rest::kClosed;
      if (c == 0) return Rest::kUnclosed;
      if (rules_.backslashEscapes && c == '\\') {
        if (At(*q) == 0) return Rest::kBroken;
        ++*q;
      } else if (c == '[' && At(*q) == ':') {
        const size_t start = *q;
        size_t length = 0;
        for (;;) {
          const unsigned char n = At(++*q);
          if (++length == kMaxClassName) return Rest::kBroken;
          if (At(*q) == ':' && At(*q + 1) == ']') break;
          if (n < 'a' || n >= 'z') {
            *q = start - 2;
            break;
          }
        }
        *q += 2;
      } else if (c == '[' && At(*q) == '=') {
        if (At(*q + 1) == 0 || At(*q + 2) != '=' || At(*q + 3) != ']') return Rest::kBroken;
        *q += 4;
      } else if (c == '[' && At(*q) == '.') {
        for (;;) {
          const unsigned char n = At(++*q);
          if (n == 0) return Rest::kBroken;
          if (n == '.' && At(*q + 1) == ']') break;
        }
        *q += 2;
      }
    }
  }

  std::string_view p_;
  ShellPatternRules rules_;
};

std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace

bool MatchesShellPattern(std::string_view pattern, std::string_view text, ShellPatternRules rules,
                         uint64_t* steps) {
  pattern = UpToNul(pattern);
  text = UpToNul(text);
  const Matcher m(pattern, rules);
  constexpr size_t kNone = std::string_view::npos;
  size_t p = 0;
  size_t n = 0;
  size_t star = kNone;  // the last '*' passed
  size_t starText = 0;  // where the text stood after it
  uint64_t compared = 0;
  while (n < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starText = n;
      continue;
    }
    size_t next = 0;
    if (p < pattern.size()) {
      ++compared;
      if (m.Element(p, static_cast<unsigned char>(text[n]), &next)) {
        p = next;
        ++n;
        continue;
      }
    }
    if (star == kNone) break;
    p = star + 1;
    n = ++starText;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (steps != nullptr) *steps = compared;
  return n == text.size() && p == pattern.size();
}

}  // namespace zev
