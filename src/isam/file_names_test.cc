// The file-name rule: split at ';', extension replaced or added, only
// leading and trailing blanks dropped, names above 255 characters refused.
#include "isam/file_names.h"

#include <gtest/gtest.h>

#include "isam/errors.h"

namespace zev::isam {
namespace {

TEST(FileNamesTest, FormsTheFourNames) {
  struct Case {
    const char* path;
    const char* data;
    const char* index;
    const char* dialog;
    const char* save;
  };
  const Case cases[] = {
      {"C:\\ZEV\\ZEV", "C:\\ZEV\\ZEV.DAT", "C:\\ZEV\\ZEV.IX", "C:\\ZEV\\ZEV.DIA",
       "C:\\ZEV\\ZEV.SAV"},
      {"C:\\ZEV\\ZEV.OLD", "C:\\ZEV\\ZEV.DAT", "C:\\ZEV\\ZEV.IX", "C:\\ZEV\\ZEV.DIA",
       "C:\\ZEV\\ZEV.SAV"},
      // A '.' in a directory name does not start the extension.
      {"C:\\A.B\\ZEV", "C:\\A.B\\ZEV.DAT", "C:\\A.B\\ZEV.IX", "C:\\A.B\\ZEV.DIA",
       "C:\\A.B\\ZEV.SAV"},
      {"/home/u/.cfg/zev", "/home/u/.cfg/zev.DAT", "/home/u/.cfg/zev.IX", "/home/u/.cfg/zev.DIA",
       "/home/u/.cfg/zev.SAV"},
      {"  C:\\ZEV  ", "C:\\ZEV.DAT", "C:\\ZEV.IX", "C:\\ZEV.DIA", "C:\\ZEV.SAV"},
      // Inner blanks are part of the name on a host with long names.
      {"C:\\MY DB\\ZEV", "C:\\MY DB\\ZEV.DAT", "C:\\MY DB\\ZEV.IX", "C:\\MY DB\\ZEV.DIA",
       "C:\\MY DB\\ZEV.SAV"},
      {"C:\\D;D:\\I.X", "C:\\D.DAT", "D:\\I.IX", "C:\\D.DIA", "C:\\D.SAV"},
      {"C:\\D ; D:\\I ; E:\\S", "C:\\D.DAT", "D:\\I.IX", "C:\\D.DIA", "E:\\S.SAV"},
  };
  for (const Case& c : cases) {
    FileNames n;
    ASSERT_EQ(FormFileNames(c.path, &n), 0) << c.path;
    EXPECT_EQ(n.data, c.data) << c.path;
    EXPECT_EQ(n.index, c.index) << c.path;
    EXPECT_EQ(n.dialog, c.dialog) << c.path;
    EXPECT_EQ(n.save, c.save) << c.path;
  }
}

TEST(FileNamesTest, NamesAbove255AreRefusedNotCut) {
  FileNames n;
  Text fits(251, 'a');  // + ".DAT" = 255
  EXPECT_EQ(FormFileNames(fits, &n), 0);
  EXPECT_EQ(n.data.size(), 255u);
  EXPECT_EQ(FormFileNames(fits + "b", &n), kErrInvalidPath);
  EXPECT_EQ(FormFileNames("C:\\D;" + Text(300, 'i'), &n), kErrInvalidPath);
}

TEST(FileNamesTest, WithExtensionReplacesOrAdds) {
  EXPECT_EQ(WithExtension("C:\\ZEV.DAT", "MSG"), "C:\\ZEV.MSG");
  EXPECT_EQ(WithExtension("C:\\ZEV", "MSG"), "C:\\ZEV.MSG");
  EXPECT_EQ(WithExtension("C:\\X.Y\\ZEV", "IX"), "C:\\X.Y\\ZEV.IX");
  EXPECT_EQ(WithExtension("a/b.c/d", "IX"), "a/b.c/d.IX");
}

}  // namespace
}  // namespace zev::isam
