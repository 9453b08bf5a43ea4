// The message file's entries, byte for byte, and its I/O results.
#include "isam/message_file.h"

#include <gtest/gtest.h>

#include "platform/memory/fault_injecting_file_system.h"
#include "platform/memory/memory_host.h"

namespace zev::isam {
namespace {

// Checks MessageEntry as plain text building, then runs MessageFile on an in-memory host: first
// through creation, appending and close, then against a missing directory and a full disk. The
// tests that touch files make their own host, so their order does not matter.
TEST(MessageFileTest, Entries) {
  // The length is given because the record begins with zero bytes, where a plain C string would
  // end. The literal is split since \x05 followed by C would read as one longer hex escape; 5 + 7
  // bytes make 12.
  Text record(
      "\0\0\0\0\x05"
      "C:\\A\r\n\xFF",
      12);
  std::span<const uint8_t> dump(reinterpret_cast<const uint8_t*>(record.data()), record.size());
  struct Case {
    std::string_view key;
    int keyNumber;
    int32_t ref;
    bool withDump;
    Text expect;
  } cases[] = {
      {"C:\\TOOLS", 1, 17, false, "Key:<C:\\TOOLS> KeyNr: 1 Ref: 17 not added\r\n"},
      {"", 2, 100000, false, "Key:<> KeyNr: 2 Ref: 100000 not added\r\n"},
      {"C:\\PROGRA~1", 2, 3, true,
       "Key:<C:\\PROGRA~1> KeyNr: 2 Ref: 3 not added\r\nData record deleted - Dump follows\r\n" +
           record + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageEntry(c.key, c.keyNumber, c.ref, c.withDump ? &dump : nullptr), c.expect);
  }
}

TEST(MessageFileTest, CreatedAtTheFirstEntryAndAppended) {
  platform::MemoryHost host;
  host.AddDirectory("/db");
  MessageFile file(host, "/db/ZEV.MSG");
  EXPECT_FALSE(host.FileExists("/db/ZEV.MSG"));
  EXPECT_EQ(file.Write("one\r\n"), 0);
  EXPECT_EQ(file.Write("two\r\n"), 0);
  EXPECT_TRUE(file.Created());
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(host.Contents("/db/ZEV.MSG"), "one\r\ntwo\r\n");
}

TEST(MessageFileTest, IoResults) {
  platform::MemoryHost host;
  host.AddDirectory("/db");
  {
    MessageFile file(host, "/missing/ZEV.MSG");
    EXPECT_EQ(file.Write("x"), platform::kDosPathNotFound);
    EXPECT_FALSE(file.Created());
  }
  platform::FaultInjectingFileSystem faults(host);
  faults.SetDiskFull(true);
  MessageFile file(faults, "/db/ZEV.MSG");
  // The create succeeds and only the write fails, so Created() is true beside the error.
  EXPECT_EQ(file.Write("x"), kIoDiskWriteError);
  EXPECT_TRUE(file.Created());
}

}  // namespace
}  // namespace zev::isam
