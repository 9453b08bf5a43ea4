// zev-pick-demo: the pick list on the terminal without the rest of the
// program, configured as CD configures it, for the terminal tests.
//   zev-pick-demo N [K=TEXT | K#HEX]...
// shows items 1 to N (C:\DIR001, ...; item K given as TEXT or as hex bytes),
// then prints what was chosen, or the message CD would end with, and the
// exit code it returns (0 chosen, 16 otherwise).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/text.h"
#include "platform/dos/console.h"
#include "platform/host.h"
#include "ui/pick_list.h"
#include "ui/pick_list_colours.h"
#include "ui/terminal/terminal_view.h"

namespace {

using zev::Text;
using namespace zev::ui;

Text FromHex(const char* hex) {
  Text bytes;
  for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    const char pair[3] = {hex[i], hex[i + 1], '\0'};
    bytes.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
  }
  return bytes;
}

zev::ColourSet StartUpColours() {
  zev::ColourSet set = KitDefaultColours();
  for (int pair : {0, 1, 2, 12, 13}) set[pair] = DerivedPair(0x1F);
  set[3] = DerivedPair(0x1E);
  set[20] = DerivedPair(0x70);
  return set;
}

int Finish(const std::string& line, int code) {
  std::printf("%s\nexit code %d\n", line.c_str(), code);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // The locale and TERM as the program takes them: from the host, through
  // its console.
  std::unique_ptr<zev::platform::Host> system = zev::platform::MakeSystemHost();
  zev::platform::Host& host = *system;
  zev::platform::Console console(host);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zev-pick-demo N [K=TEXT | K#HEX]...\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  if (count < 0 || count > 65535) return 2;
  std::map<long, Text> given;
  for (int i = 2; i < argc; ++i) {
    char* rest = nullptr;
    const long item = std::strtol(argv[i], &rest, 10);
    if (*rest == '=') given[item] = rest + 1;
    if (*rest == '#') given[item] = FromHex(rest + 1);
  }
  auto itemText = [&given](uint16_t item, ItemPurpose, ItemKind*) -> Text {
    auto found = given.find(item);
    if (found != given.end()) return found->second;
    char text[32];
    std::snprintf(text, sizeof text, "C:\\DIR%03u", static_cast<unsigned>(item));
    return text;
  };

  std::unique_ptr<PickListView> view = NewTerminalPickListView(host, console);
  PickList list;
  if (!list.CreatePickList(*view, PickListWindow{2, 2, 79, 14}, StartUpColours(), true, 77,
                           static_cast<uint16_t>(count), itemText, zev::CaseMapTable::BuiltIn())) {
    if (!list.StatusHint().empty()) console.WriteErrorLine(list.StatusHint());
    return Finish("\nFailed to init picklist, status " + zev::DecimalText(list.PickListStatus()),
                  16);
  }
  list.EnableSearch();
  list.SetItemMargins(1, 0);
  list.AddFrameHeader(" Pick a directory ", kFrameTopLeft);
  list.AddFrameHeader(" ZEV V  1.12    ", kFrameTopRight);
  list.AddFrameHeader(" (c) ZEV contributors      ", kFrameBottomRight);
  list.AddScrollBar(kFrameRightEdge, 1, static_cast<uint16_t>(count));
  list.RunPickList();
  list.ErasePickList();
  if (list.PickListEnding() != EndingCommand::kSelect) {
    list.DisposePickList();
    return Finish("\nNo choice was made", 16);
  }
  const uint16_t chosen = list.ChosenItem();
  const Text text = list.ChosenItemText();
  list.DisposePickList();
  return Finish("Chosen " + zev::DecimalText(chosen) + ": " + console.Shown(text), 0);
}
