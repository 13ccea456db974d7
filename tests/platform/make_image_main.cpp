// kiv_make_image FORMAT RAW OUT: a raw diskette image in another container
// (imd, td0, cqm), for the shell tests' fixtures.
#include <cstdio>
#include <string>

#include "tests/platform/image_fixture.h"
#include "tests/platform/image_writers.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kiv_make_image imd|td0|cqm RAW OUT\n");
    return 2;
  }
  const std::string format = argv[1];
  const auto raw = kiv::test::bytes_of(argv[2]);
  if (raw.size() < 512) return 1;
  if (format == "imd") kiv::test::write_bytes(argv[3], kiv::test::imd_from_raw(raw));
  else if (format == "td0") kiv::test::write_bytes(argv[3], kiv::test::td0_from_raw(raw));
  else if (format == "cqm") kiv::test::write_bytes(argv[3], kiv::test::cqm_from_raw(raw));
  else return 2;
  return 0;
}
