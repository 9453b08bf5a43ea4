// The command line as DOS hands it over: the command tail, the text typed
// after the program name, ended by a carriage return. The program splits it
// itself (double quotes group words, so an argument can hold blanks); both
// operations scan the whole tail from its start on every call, and agree: an
// argument k exists exactly when k <= ArgumentCount().
#ifndef ZEV_SHELL_COMMAND_LINE_H_
#define ZEV_SHELL_COMMAND_LINE_H_

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace zev {

// The longest command tail the program holds: DOS carries 127 characters, a
// Linux path is often longer, and 255 is the longest text of the program.
inline constexpr size_t kMaxCommandTail = 255;

// Rebuilds the command tail from the process arguments (without the program
// name): a blank, then the arguments joined by blanks, an argument that is
// empty or holds a blank or a carriage return written in double quotes. The
// result is not cut: a tail longer than kMaxCommandTail ends the run.
Text BuildCommandTail(const std::vector<Text>& args);

// The number of arguments in `tail` (the characters before the carriage
// return, which the scan adds itself).
uint16_t CountArguments(std::string_view tail);
// Argument k (k >= 1) of `tail`, or the empty text for k beyond the count.
Text ArgumentOf(std::string_view tail, uint16_t k);

class CommandLine {
 public:
  // `programPath` answers argument 0: the program's own full path.
  CommandLine(Text tail, std::function<Text()> programPath)
      : tail_(std::move(tail)), programPath_(std::move(programPath)) {}

  const Text& CommandTail() const { return tail_; }
  uint16_t ArgumentCount() const { return CountArguments(tail_); }
  // 0: the program's path; 1 to ArgumentCount(): that argument; else empty.
  Text ArgumentText(uint16_t k) const;

 private:
  Text tail_;
  std::function<Text()> programPath_;
};

}  // namespace zev

#endif  // ZEV_SHELL_COMMAND_LINE_H_
