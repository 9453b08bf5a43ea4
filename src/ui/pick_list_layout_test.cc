// Where the list stands on screens of every size from the smallest it takes,
// which headers its frame keeps as it narrows, and how a long item keeps its
// end in view.
#include "ui/pick_list_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/console.h"

namespace zev::ui {
namespace {

// The window CD asks for: interior columns 2 to 79, rows 2 to 14, items 77
// columns wide.
constexpr PickListWindow kCdWindow{2, 2, 79, 14};

struct SizeCase {
  int columns;
  int rows;
  uint16_t items;
  bool fits;
  int frameRight;   // the frame always starts in column 1, row 1 here
  int frameBottom;  // R + 2
  int itemWidth;
};

TEST(PickListLayoutTest, WindowIsFittedToScreensDownTo20By3) {
  const SizeCase cases[] = {
      // Large enough: the window asked for, shrunk to its items.
      {80, 25, 40, true, 80, 15, 77},
      {80, 15, 40, true, 80, 15, 77},
      {80, 15, 13, true, 80, 15, 77},
      {80, 6, 4, true, 80, 6, 77},
      {132, 50, 40, true, 80, 15, 77},
      {80, 3, 1, true, 80, 3, 77},
      // Smaller: the frame as large as the screen allows, items three
      // columns narrower than it, as many rows as fit.
      {80, 14, 40, true, 80, 14, 77},
      {80, 5, 4, true, 80, 5, 77},
      {79, 25, 2, true, 79, 4, 76},
      {70, 24, 40, true, 70, 15, 67},
      {72, 24, 5, true, 72, 7, 69},
      {100, 12, 40, true, 80, 12, 77},
      {40, 25, 2, true, 40, 4, 37},
      {40, 10, 0, true, 40, 3, 37},
      {20, 3, 40, true, 20, 3, 17},
      {20, 15, 40, true, 20, 15, 17},
      // Below 20 x 3 nothing is laid out.
      {19, 25, 40, false, 0, 0, 0},
      {20, 2, 40, false, 0, 0, 0},
      {80, 2, 1, false, 0, 0, 0},
      {19, 2, 1, false, 0, 0, 0},
      {0, 0, 1, false, 0, 0, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << ", " << c.items << " items");
    PickListLayout layout;
    ASSERT_EQ(LayOutPickList(kCdWindow, true, 77, c.items, c.columns, c.rows, &layout), c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(layout.frameLeft, 1);
    EXPECT_EQ(layout.frameTop, 1);
    EXPECT_EQ(layout.frameRight, c.frameRight);
    EXPECT_EQ(layout.frameBottom, c.frameBottom);
    EXPECT_EQ(layout.itemWidth, c.itemWidth);
    EXPECT_EQ(layout.rows, c.frameBottom - 2);
    EXPECT_EQ(layout.window, (PickListWindow{2, 2, static_cast<uint8_t>(c.frameRight - 1),
                                             static_cast<uint8_t>(c.frameBottom - 1)}));
    // The frame lies wholly on the screen.
    EXPECT_LE(layout.frameRight, c.columns);
    EXPECT_LE(layout.frameBottom, c.rows);
  }
}

TEST(PickListLayoutTest, WindowThatFitsStandsWhereItAsked) {
  PickListLayout layout;
  ASSERT_TRUE(LayOutPickList(PickListWindow{11, 6, 40, 9}, true, 28, 10, 80, 25, &layout));
  EXPECT_EQ(layout.window, (PickListWindow{11, 6, 40, 9}));
  EXPECT_EQ(layout.frameLeft, 10);
  EXPECT_EQ(layout.frameTop, 5);
  EXPECT_EQ(layout.frameRight, 41);
  EXPECT_EQ(layout.frameBottom, 10);
  EXPECT_EQ(layout.itemWidth, 28);
  // Without a frame the window itself must fit; fitted, it starts at 1, 1.
  ASSERT_TRUE(LayOutPickList(PickListWindow{1, 1, 80, 13}, false, 80, 40, 60, 8, &layout));
  EXPECT_EQ(layout.window, (PickListWindow{1, 1, 60, 8}));
  EXPECT_EQ(layout.itemWidth, 60);
}

TEST(PickListLayoutTest, MalformedWindowsAreNeverLaidOut) {
  PickListLayout layout;
  const struct {
    PickListWindow window;
    int itemWidth;
  } cases[] = {
      {{2, 2, 1, 14}, 1},    // no columns
      {{2, 5, 79, 4}, 77},   // no rows
      {{2, 2, 79, 14}, 79},  // items wider than the interior
      {{1, 2, 79, 14}, 77},  // the frame would begin in column 0
      {{2, 2, 79, 14}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(LayOutPickList(c.window, true, c.itemWidth, 5, 132, 50, &layout))
        << int{c.window.firstColumn} << "," << int{c.window.firstRow} << " width " << c.itemWidth;
  }
}

struct HeaderCase {
  int frameWidth;
  std::vector<int> starts;
};

TEST(PickListLayoutTest, VersionAndNoticeGoFirstAsTheFrameNarrows) {
  // CD's headers in the order it adds them: the title top left (18), the
  // version top right (16), the maker's notice bottom right (27).
  const std::vector<HeaderRequest> headers = {{18, 2}, {16, 4}, {27, 7}};
  const HeaderCase cases[] = {
      {80, {1, 63, 52}},  // all three, where the full window has them
      {37, {1, 20, 9}},   // one frame column between title and version
      {36, {1, -1, 8}},   // the version would touch the title
      {29, {1, -1, 1}},   // the notice right after the corner
      {28, {1, -1, -1}},  // the notice would cover a corner
      {20, {1, -1, -1}},  // the title alone fills the top row
  };
  for (const HeaderCase& c : cases) {
    EXPECT_EQ(PlaceHeaders(c.frameWidth, headers), c.starts) << "width " << c.frameWidth;
  }
}

TEST(PickListLayoutTest, HeadersNeverOverlapOrTouchEachOther) {
  // A centre header between title and version, and two on the bottom left.
  const std::vector<HeaderRequest> headers = {{18, 2}, {16, 4}, {3, 3}, {5, 5}, {4, 5}, {2, 6}};
  EXPECT_EQ(PlaceHeaders(80, headers), (std::vector<int>{1, 63, 38, 1, -1, 39}));
  // At 42 the centre header (19 to 21) would touch the title (1 to 18); at
  // 43 one frame column lies between them.
  EXPECT_EQ(PlaceHeaders(42, headers)[2], -1);
  EXPECT_EQ(PlaceHeaders(43, headers)[2], 20);
}

struct FitCase {
  const char* name;
  Text shown;
  int width;
  bool utf8;
  Text expected;
};

TEST(PickListLayoutTest, LongItemKeepsItsDriveAndItsEndInView) {
  const Text deep = " C:\\quasar 2015\\Caf\xc3\xa9 Notes 2\\drafts\\final";
  const FitCase cases[] = {
      {"fits whole", " C:\\DIR001", 77, true, " C:\\DIR001"},
      {"exactly the width", " C:\\ABCDEF", 10, false, " C:\\ABCDEF"},
      {"ASCII ellipsis", " C:\\" + std::string(90, 'L') + "\\last", 20, false,
       " C:\\...LLLLLLLL\\last"},
      {"UTF-8 ellipsis", " C:\\" + std::string(90, 'L') + "\\last", 20, true,
       " C:\\\xe2\x80\xa6LLLLLLLLLL\\last"},
      {"the accented letter stays whole", deep, 27, true,
       " C:\\\xe2\x80\xa6\xc3\xa9 Notes 2\\drafts\\final"},
      {"nor is it split", deep, 26, true, " C:\\\xe2\x80\xa6 Notes 2\\drafts\\final"},
      {"a wide character is not halved", " C:\\\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87",
       10, true, " C:\\\xe2\x80\xa6\xe4\xb8\xad\xe6\x96\x87"},
      {"no backslash: only the end", "abcdefghij", 5, true, "\xe2\x80\xa6ghij"},
      {"room for no more than the drive", " C:\\ABCDEF", 4, true, " C:\\"},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Text fitted = FitItemText(c.shown, c.width, c.utf8);
    EXPECT_EQ(fitted, c.expected);
    EXPECT_LE(platform::DisplayColumns(fitted, c.utf8), static_cast<size_t>(c.width));
  }
}

}  // namespace
}  // namespace zev::ui
