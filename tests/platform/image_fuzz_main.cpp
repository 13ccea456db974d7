// libFuzzer target over diskette images.
#include "image_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiv::fuzz_image_walk(data, size);
  return 0;
}
