// libFuzzer target over damaged database files.
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiv::fuzz_open_and_walk(data, size);
  return 0;
}
