// The hand-off writer on the in-memory host: only an existing, empty, regular
// file of the user's, not a symbolic link, gets the directory.
#include "platform/dos/handoff.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_host.h"

namespace zev::platform {
namespace {

// Each row prepares /t/cwd in one state and names the reason expected on standard error. The
// directory handed over contains a newline, so the successful row also shows that the bytes pass
// through unchanged.
TEST(HandOffTest, WritesRawBytesOnlyIntoAnEmptyOwnedRegularFile) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*setUp)(MemoryHost&);
    bool written;
    const char* reason;
  } cases[] = {
      {"empty", [](MemoryHost& h) { h.AddFile("/t/cwd", ""); }, true, nullptr},
      {"missing", [](MemoryHost&) {}, false, "does not exist"},
      {"full", [](MemoryHost& h) { h.AddFile("/t/cwd", "/etc"); }, false, "is not empty"},
      {"link",
       [](MemoryHost& h) {
         // The target is itself an empty file, so the link is what gets the hand-off refused.
         h.AddFile("/t/target", "");
         h.AddSymlink("/t/cwd", "/t/target");
       },
       false, "is a symbolic link"},
      {"fifo", [](MemoryHost& h) { h.AddSpecial("/t/cwd"); }, false, "is not a regular file"},
      {"directory", [](MemoryHost& h) { h.AddDirectory("/t/cwd"); }, false,
       "is not a regular file"},
      {"other user",
       [](MemoryHost& h) {
         // The file is empty and regular, which leaves its owner as the reason for refusal.
         h.AddFile("/t/cwd", "");
         h.SetOwner("/t/cwd", 1234);
       },
       false, "is not owned by the user"},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.AddDirectory("/t");
    c.setUp(host);
    // Taken before the hand-off so that a refused row can be compared with it; in the "full" row
    // it is "/etc".
    Text before = host.Contents("/t/cwd");
    // The environment has to be set before the HandOff is built, since the constructor reads it.
    host.SetEnvironment({"ZEVCWD=/t/cwd"});
    HandOff handOff(host);
    EXPECT_EQ(handOff.Write("/home/u/dir with\nnewline"), c.written) << c.name;
    if (c.written) {
      EXPECT_EQ(host.Contents("/t/cwd"), "/home/u/dir with\nnewline") << "raw bytes, no line end";
      EXPECT_EQ(host.Stderr(), "");
    } else {
      EXPECT_EQ(host.Contents("/t/cwd"), before) << c.name;
      // The target exists only in the "link" row, where a write that followed the link would show
      // here.
      EXPECT_EQ(host.Contents("/t/target"), "") << c.name;
      EXPECT_EQ(host.Stderr(),
                "zev: directory not handed back: ZEVCWD file /t/cwd " + Text(c.reason) + "\n")
          << c.name;
    }
  }
}

TEST(HandOffTest, NoFileNamedMeansNothingToDo) {
  // The first entry sets the variable to nothing. The second leaves it unset, with the same path
  // under another name to show that the name decides.
  for (const char* env : {"ZEVCWD=", "OTHER=/t/cwd"}) {
    MemoryHost host;
    // An empty file that could be written is present, so a stray write would be seen.
    host.AddFile("/t/cwd", "");
    host.SetEnvironment({env});
    HandOff handOff(host);
    EXPECT_FALSE(handOff.Write("/x")) << env;
    EXPECT_EQ(host.Contents("/t/cwd"), "") << env;
    EXPECT_EQ(host.Stderr(), "") << env;
  }
}

// Both directories hold an empty file called cwd, so the one that receives "/a" shows which
// directory the relative name was resolved in.
TEST(HandOffTest, ARelativeNameIsTakenFromTheStartDirectoryAndWrittenOnce) {
  MemoryHost host;
  host.AddFile("/start/cwd", "");
  host.AddFile("/later/cwd", "");
  host.SetCurrentDirectoryPath("/start");
  host.SetEnvironment({"ZEVCWD=cwd"});
  HandOff handOff(host);
  // Changed after construction and before Write: opening the file only in Write would pick
  // /later/cwd.
  host.SetCurrentDirectoryPath("/later");
  EXPECT_TRUE(handOff.Write("/a"));
  EXPECT_EQ(host.Contents("/start/cwd"), "/a");
  EXPECT_EQ(host.Contents("/later/cwd"), "");
  // The file takes one directory.
  EXPECT_FALSE(handOff.Write("/b"));
  EXPECT_EQ(host.Contents("/start/cwd"), "/a");
  // The message gives the name as the variable spelled it, not a resolved path. It is also the
  // only line, so the first write reported nothing.
  EXPECT_EQ(host.Stderr(), "zev: directory not handed back: ZEVCWD file cwd is not empty\n");
}

// On Windows cmd.exe reads the file as a line in the console's input code
// page (the ANSI one without a console): the native path in that code page,
// ended by CR LF; the short form where the code page cannot hold the long
// one; nothing (and a line on standard error) where neither can be written.
TEST(HandOffTest, OnWindowsTheLineIsInCmdsCodePageElseInTheShortForm) {
  const Text cafe = "C:/Users/u/caf\xC3\xA9";    // é: in 1252, not in 437
  // The escape \xA9 ends at 'm' because that is not a hexadecimal digit; a following letter from a
  // to f would be read as part of it.
  const Text omega = "C:/Users/u/\xCE\xA9mega";  // Ω: in neither
  const struct Case {
    const char* name;
    // The two code pages differ in every row, so the expected bytes can tell which one was used.
    // With é, console 1252 and ANSI 437 give the byte E9, while console 437 and ANSI 1252 force
    // the short form.
    uint32_t console;
    uint32_t ansi;
    Text directory;
    const char* shortName;  // the directory's short name; null: the volume has none
    const char* handoff;    // ZEV_HANDOFF's value
    bool written;
    // The code page rows end in CR LF, even for the UTF-8 console (65001), whereas the "utf8" row
    // has the same path bytes and no line end.
    Text contents;
  } cases[] = {
      {"ASCII, console code page", 437, 1252, "C:/work/src", nullptr, "", true,
       "C:\\work\\src\r\n"},
      {"the console's code page holds it", 1252, 437, cafe, "CAF~1", "", true,
       "C:\\Users\\u\\caf\xE9\r\n"},
      {"the console's code page does not: short form", 437, 1252, cafe, "CAF~1", "", true,
       "C:\\Users\\u\\CAF~1\r\n"},
      {"no console: the ANSI code page", 0, 1252, cafe, "CAF~1", "", true,
       "C:\\Users\\u\\caf\xE9\r\n"},
      {"UTF-8 console", 65001, 437, omega, nullptr, "", true, "C:\\Users\\u\\\xCE\xA9mega\r\n"},
      {"neither: short form", 437, 1252, omega, "MEGA~1", "", true, "C:\\Users\\u\\MEGA~1\r\n"},
      {"no short form", 0, 1252, omega, nullptr, "", false, ""},
      {"PowerShell: raw UTF-8", 437, 1252, omega, "MEGA~1", "utf8", true,
       "C:\\Users\\u\\\xCE\xA9mega"},
      {"another ZEV_HANDOFF is cmd.exe's", 437, 1252, omega, "MEGA~1", "UTF8", true,
       "C:\\Users\\u\\MEGA~1\r\n"},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.SetWindowsConventions(true);
    host.SetHandOffCodePages(c.console, c.ansi);
    host.AddDirectory(c.directory);
    if (c.shortName != nullptr) host.SetShortName(c.directory, c.shortName);
    host.AddFile("/t/cwd", "");
    // ZEV_HANDOFF is present in every row, so the rows with "" also show that an empty value
    // selects the code page form.
    host.SetEnvironment({"ZEVCWD=/t/cwd", Text("ZEV_HANDOFF=") + c.handoff});
    HandOff handOff(host);
    EXPECT_EQ(handOff.Write(c.directory), c.written) << c.name;
    EXPECT_EQ(host.Contents("/t/cwd"), c.contents) << c.name;
    if (c.written) {
      EXPECT_EQ(host.Stderr(), "") << c.name;
    } else {
      // The text can be fixed because a single row fails: Ω with no console, ANSI code page 1252
      // and no short name. The path appears in its native form as UTF-8, not in the code page that
      // could not hold it.
      EXPECT_EQ(host.Stderr(),
                "zev: directory not handed back: C:\\Users\\u\\\xCE\xA9mega cannot be written in "
                "code page 1252 and has no short form that can\n")
          << c.name;
    }
  }
}

// C:/work is plain ASCII and encodes in 437, so the refusal comes from the file. Its content has
// the form of an earlier hand-off, which must neither be replaced nor added to.
TEST(HandOffTest, OnWindowsTheFileRulesStillHold) {
  MemoryHost host;
  host.SetWindowsConventions(true);
  host.SetHandOffCodePages(437, 1252);
  host.AddDirectory("C:/work");
  host.AddFile("/t/cwd", "C:\\old\r\n");
  host.SetEnvironment({"ZEVCWD=/t/cwd"});
  HandOff handOff(host);
  EXPECT_FALSE(handOff.Write("C:/work"));
  EXPECT_EQ(host.Contents("/t/cwd"), "C:\\old\r\n");
  EXPECT_EQ(host.Stderr(), "zev: directory not handed back: ZEVCWD file /t/cwd is not empty\n");
}

// The same input is printed under both conventions: only the slashes change, and the line ends in
// a bare LF even on Windows, unlike the CR LF of the hand-off file.
TEST(HandOffTest, WithoutAFileTheNativePathIsPrinted) {
  for (bool windows : {false, true}) {
    MemoryHost host;
    host.SetWindowsConventions(windows);
    PrintHandOffPath(host, "C:/work/src");
    EXPECT_EQ(host.Stdout(), windows ? "C:\\work\\src\n" : "C:/work/src\n");
  }
}

}  // namespace
}  // namespace zev::platform
