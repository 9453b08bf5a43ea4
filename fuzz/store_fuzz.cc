// libFuzzer entry point of the store fuzz target.
#include <cstddef>
#include <cstdint>

#include "fuzz/store_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zev::fuzz::RunStoreInput(data, size);
  return 0;
}
