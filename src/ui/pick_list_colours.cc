#include "ui/pick_list_colours.h"

namespace zev::ui {

uint8_t MonochromeAttribute(uint8_t colour) {
  const uint8_t blink = colour & 0x80;
  const uint8_t background = (colour >> 4) & 0x07;
  const uint8_t foreground = colour & 0x0F;
  if (background >= 2 || (background == 1 && foreground == 0)) return 112 | blink;
  uint8_t mono;
  if (foreground <= 1) {
    mono = foreground;  // black stays hidden, blue is the underline attribute
  } else if (foreground <= 13) {
    mono = 7;
  } else {
    mono = 15;
  }
  return mono | blink;
}

ColourPair DerivedPair(uint8_t colour) { return ColourPair{colour, MonochromeAttribute(colour)}; }

ColourSet KitDefaultColours() {
  // The kit's own choice: grey text on blue, bright frame and headers, the
  // highlight and the scroll bar's arrows in black on grey.
  ColourSet set;
  set.fill(DerivedPair(0x17));
  set[0] = DerivedPair(0x17);  // interior and items
  set[1] = DerivedPair(0x17);
  set[2] = DerivedPair(0x1F);   // frame
  set[3] = DerivedPair(0x1E);   // headers
  set[12] = DerivedPair(0x17);  // scroll bar track
  set[13] = DerivedPair(0x1F);  // scroll bar slider
  set[14] = ColourPair{0x70, 0x07};
  set[20] = DerivedPair(0x70);  // highlighted item
  set[21] = DerivedPair(0x13);  // skipped items
  set[23] = DerivedPair(0x1B);  // alternate items
  set[24] = DerivedPair(0x30);  // alternate item highlighted
  return set;
}

}  // namespace zev::ui
