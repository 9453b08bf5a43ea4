#include "core/text.h"

namespace zev {

Text CutText(std::string_view s, size_t max) {
  return Text(s.substr(0, std::min(s.size(), max)));
}

}  // namespace zev
