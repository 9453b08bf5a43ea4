// The pick list's view on the Win32 console: a screen buffer of its own, so
// that the console shows exactly what it showed before once the list ends
// (whichever way it ends: a choice, Escape, Ctrl-C, the input gone, an
// error unwinding through the list); keys read as input records and decoded
// by virtual-key code and control state into the PC keys of the list's key
// table; the PC attributes as the console's own 16 colours. Every console
// call goes through a ConsoleApi, so all of this is tested on any system.
#ifndef ZEV_UI_WIN32CONSOLE_CONSOLE_VIEW_H_
#define ZEV_UI_WIN32CONSOLE_CONSOLE_VIEW_H_

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/dos/console.h"
#include "ui/pick_list_view.h"
#include "ui/win32console/console_api.h"

namespace zev::ui {

// Turns console input records into the list's keys. Key-up records,
// modifier keys alone and Ctrl-Break give none; a key with a character gives
// its UTF-8 bytes (a character beyond U+FFFF arrives as two records, a
// surrogate pair); the keys of the key table by their virtual-key code and
// control state as a PC keyboard gives them (Ctrl+PgUp, Ctrl+Enter as ^J,
// Ctrl+letter as its control character, so Ctrl-C is the character 3);
// Alt with a key and every other key without a character is an extended
// key the table does not name; a repeat count repeats the key.
class ConsoleKeyDecoder {
 public:
  void Decode(const ConsoleInputEvent& event, std::deque<Key>* keys);

 private:
  void AddCharacter(uint32_t codePoint, std::deque<Key>* keys);
  char16_t highSurrogate_ = 0;
};

// The console attribute of PC attribute `attribute`: foreground and
// background by the PC's colour numbers (the console's 16 colours are the
// PC's), the blink bit as the bright background a Windows console shows it
// as.
uint16_t ConsoleAttributeOf(uint8_t attribute);

// The view over `api`. Texts are UTF-8 (the Windows build's), made safe and
// fitted to their rows as `console` shows message lines. Constructing it
// touches nothing; `console` must outlive it.
std::unique_ptr<PickListView> NewConsolePickListView(std::unique_ptr<ConsoleApi> api,
                                                     const platform::Console& console);

}  // namespace zev::ui

#endif  // ZEV_UI_WIN32CONSOLE_CONSOLE_VIEW_H_
