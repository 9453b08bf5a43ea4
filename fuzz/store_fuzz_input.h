// The store fuzz target's input: a ZEV.DAT and a ZEV.IX packed into one byte
// string (a little-endian u32 length of the data file, its bytes, then the
// index file's bytes), and the run over it: open, walk key number 1 to its
// end reading every record, walk key number 2, make a few changes, close,
// and open and walk once more. Whatever the bytes, the store must answer
// with an error number: never crash, hang or read outside a buffer.
#ifndef ZEV_FUZZ_STORE_FUZZ_INPUT_H_
#define ZEV_FUZZ_STORE_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace zev::fuzz {

Text EncodeStoreInput(std::string_view dat, std::string_view ix);

// Runs the store over one input. Returns the number of entries walked.
// Aborts when an open that refused the files wrote into them.
int RunStoreInput(const uint8_t* data, size_t size);

// Opens the input's files with ZEV's layout (records of 359 bytes, key
// numbers of 255 and 68 characters without duplicates), and closes the
// store: true when the open was refused with 10010 and both files are byte
// for byte as they were.
bool RefusedAsDefectUnchanged(const uint8_t* data, size_t size);

}  // namespace zev::fuzz

#endif  // ZEV_FUZZ_STORE_FUZZ_INPUT_H_
