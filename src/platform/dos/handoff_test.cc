// The hand-off writer on the in-memory host: only an existing, empty, regular
// file of the user's, not a symbolic link, gets the directory.
#include "platform/dos/handoff.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_host.h"

namespace zev::platform {
namespace {

TEST(HandOffTest, WritesRawBytesOnlyIntoAnEmptyOwnedRegularFile) {
  struct Case {
    const char* name;
    void (*setUp)(MemoryHost&);
    bool written;
    const char* reason;
  } cases[] = {
      {"empty", [](MemoryHost& h) { h.AddFile("/t/cwd", ""); }, true, nullptr},
      {"missing", [](MemoryHost&) {}, false, "does not exist"},
      {"full", [](MemoryHost& h) { h.AddFile("/t/cwd", "/etc"); }, false, "is not empty"},
      {"link",
       [](MemoryHost& h) {
         h.AddFile("/t/target", "");
         h.AddSymlink("/t/cwd", "/t/target");
       },
       false, "is a symbolic link"},
      {"fifo", [](MemoryHost& h) { h.AddSpecial("/t/cwd"); }, false, "is not a regular file"},
      {"directory", [](MemoryHost& h) { h.AddDirectory("/t/cwd"); }, false,
       "is not a regular file"},
      {"other user",
       [](MemoryHost& h) {
         h.AddFile("/t/cwd", "");
         h.SetOwner("/t/cwd", 1234);
       },
       false, "is not owned by the user"},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.AddDirectory("/t");
    c.setUp(host);
    Text before = host.Contents("/t/cwd");
    host.SetEnvironment({"ZEVCWD=/t/cwd"});
    HandOff handOff(host);
    EXPECT_EQ(handOff.Write("/home/u/dir with\nnewline"), c.written) << c.name;
    if (c.written) {
      EXPECT_EQ(host.Contents("/t/cwd"), "/home/u/dir with\nnewline") << "raw bytes, no line end";
      EXPECT_EQ(host.Stderr(), "");
    } else {
      EXPECT_EQ(host.Contents("/t/cwd"), before) << c.name;
      EXPECT_EQ(host.Contents("/t/target"), "") << c.name;
      EXPECT_EQ(host.Stderr(),
                "zev: directory not handed back: ZEVCWD file /t/cwd " + Text(c.reason) + "\n")
          << c.name;
    }
  }
}

TEST(HandOffTest, NoFileNamedMeansNothingToDo) {
  for (const char* env : {"ZEVCWD=", "OTHER=/t/cwd"}) {
    MemoryHost host;
    host.AddFile("/t/cwd", "");
    host.SetEnvironment({env});
    HandOff handOff(host);
    EXPECT_FALSE(handOff.Write("/x")) << env;
    EXPECT_EQ(host.Contents("/t/cwd"), "") << env;
    EXPECT_EQ(host.Stderr(), "") << env;
  }
}

TEST(HandOffTest, ARelativeNameIsTakenFromTheStartDirectoryAndWrittenOnce) {
  MemoryHost host;
  host.AddFile("/start/cwd", "");
  host.AddFile("/later/cwd", "");
  host.SetCurrentDirectoryPath("/start");
  host.SetEnvironment({"ZEVCWD=cwd"});
  HandOff handOff(host);
  host.SetCurrentDirectoryPath("/later");
  EXPECT_TRUE(handOff.Write("/a"));
  EXPECT_EQ(host.Contents("/start/cwd"), "/a");
  EXPECT_EQ(host.Contents("/later/cwd"), "");
  // The file takes one directory.
  EXPECT_FALSE(handOff.Write("/b"));
  EXPECT_EQ(host.Contents("/start/cwd"), "/a");
  EXPECT_EQ(host.Stderr(), "zev: directory not handed back: ZEVCWD file cwd is not empty\n");
}

}  // namespace
}  // namespace zev::platform
