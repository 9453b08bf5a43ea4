// The pick list's colour set: the window kit's default pairs and the rule
// that derives a monochrome attribute from a colour one. Attribute bytes have
// the PC text-mode layout: bits 0-3 foreground, 4-6 background, 7 blink.
// Start-up copies KitDefaultColours into PickListColours and sets its pairs.
#ifndef ZEV_UI_PICK_LIST_COLOURS_H_
#define ZEV_UI_PICK_LIST_COLOURS_H_

#include <cstdint>

#include "core/settings.h"

namespace zev::ui {

// The monochrome attribute for colour attribute `colour`: a background of 2
// or more, or blue with a black foreground, gives reverse (112); otherwise
// black, blue, grey or bright follow the foreground. The blink bit is kept.
// So 31 and 30 give 15, and 112 gives 112.
uint8_t MonochromeAttribute(uint8_t colour);

// The kit's default colour set, before start-up changes any pair. Each
// monochrome attribute is derived by MonochromeAttribute, except where the
// kit gives its own (the scroll bar arrows: 112 and 7).
ColourSet KitDefaultColours();

// A colour pair whose monochrome attribute follows by the rule.
ColourPair DerivedPair(uint8_t colour);

}  // namespace zev::ui

#endif  // ZEV_UI_PICK_LIST_COLOURS_H_
