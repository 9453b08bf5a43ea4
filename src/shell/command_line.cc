// The tokenizer of the command tail. Positions count from 1, the first
// character after the length byte; position L + 1 is the carriage return, so
// the scan always meets a separator at the end.
#include "shell/command_line.h"

namespace zev {

namespace {

constexpr char kCarriageReturn = '\r';

enum class CharClass { kSeparator, kQuote, kOrdinary };

CharClass ClassOf(char ch) {
  if (ch == ' ' || ch == kCarriageReturn) return CharClass::kSeparator;
  if (ch == '"') return CharClass::kQuote;
  return CharClass::kOrdinary;  // a tab too
}

// Walks the tail as both operations do. With `wanted` 0 it only counts;
// otherwise it stops at argument `wanted` and stores it in `*text`.
uint16_t Scan(std::string_view tail, uint16_t wanted, Text* text) {
  const size_t length = tail.size();
  bool quoted = false;
  size_t start = 1;
  uint16_t count = 0;
  // The characters from `start` to i - 1: the argument that ends at i.
  auto take = [&](size_t i) { *text = Text(tail.substr(start - 1, i - start)); };
  for (size_t i = 1; i <= length + 1; ++i) {
    const char ch = i <= length ? tail[i - 1] : kCarriageReturn;
    // The wanted argument is open once it has been counted; it ends at a
    // separator outside quotes or at any quote.
    const bool open = wanted != 0 && count == wanted;
    switch (ClassOf(ch)) {
      case CharClass::kSeparator:
        if (!quoted) {
          if (open) {
            take(i);
            return count;
          }
          start = i + 1;
        } else if (i == start) {
          ++count;  // a blank right after an opening quote begins an argument
        }
        break;
      case CharClass::kQuote:
        if (open) {
          take(i);
          return count;
        }
        if (!quoted) {
          quoted = true;
        } else {
          quoted = false;
          if (i == start) {
            ++count;  // an empty pair of quotes is an empty argument
            if (count == wanted) {
              take(i);
              return count;
            }
          }
        }
        start = i + 1;
        break;
      case CharClass::kOrdinary:
        if (i == start) ++count;
        break;
    }
  }
  // A quote never closed: the last argument runs to the end of the text.
  if (wanted != 0 && count == wanted) *text = Text(tail.substr(start - 1));
  return count;
}

bool NeedsQuotes(std::string_view arg) {
  return arg.empty() || arg.find(' ') != std::string_view::npos ||
         arg.find(kCarriageReturn) != std::string_view::npos;
}

}  // namespace

Text BuildCommandTail(const std::vector<Text>& args) {
  Text tail;
  for (const Text& arg : args) {
    tail += ' ';
    if (NeedsQuotes(arg)) {
      tail += '"' + arg + '"';
    } else {
      tail += arg;
    }
  }
  return tail;
}

uint16_t CountArguments(std::string_view tail) { return Scan(tail, 0, nullptr); }

Text ArgumentOf(std::string_view tail, uint16_t k) {
  Text text;
  if (k == 0) return text;
  Scan(tail, k, &text);
  return CutText(text);
}

Text CommandLine::ArgumentText(uint16_t k) const {
  if (k == 0) return programPath_ ? programPath_() : Text();
  return ArgumentOf(tail_, k);
}

}  // namespace zev
