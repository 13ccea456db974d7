// Cataloguing from a drive that holds a stack of diskette images.
#include <gtest/gtest.h>

#include "tests/catalog/cataloging_fixture.h"
#include "tests/platform/image_fixture.h"

namespace kiv {
namespace {

std::string test_upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class ImageStackTest : public CatalogingTest {};

TEST_F(ImageStackTest, EachEnterAtTheInsertPromptPutsTheNextImageIn) {
  // The images are made out of name order, so that the order in which they are put in below has to
  // come from their names.
  for (const char* name : {"disk2", "disk1", "disk3"}) {
    std::string img = disk.at(std::string(name) + ".img");
    test::must("mkfs.fat -C -F 12 -n " + std::string(name) + "LBL " + test::sq(img) + " 360");
    test::must("mlabel -i " + test::sq(img) + " ::" + name + "LBL");
  }
  // The pattern stands for the whole stack, and each Enter at the prompt moves one image on.
  dos_map_image('A', disk.at("*.img"));
  std::strcpy(cataloging.filter, "A:\\*.*");
  for (const char* name : {"disk1", "disk2", "disk3"}) {
    SCOPED_TRACE(name);
    // The key is queued before the call, which would otherwise find no input at its prompt.
    keys("\r");
    EXPECT_EQ(check_drive_and_insert(), DriveCheck::kReady);
    // The prompt's own words, then the image that Enter puts in.
    EXPECT_NE(message().find(" Insert DISKETTE into Drive A: .... <ENTER> continue  <ESC> cancel"), std::string::npos);
    EXPECT_NE(message().find(std::string(name) + ".img"), std::string::npos) << message();
    read_disk_statistics();
    EXPECT_STREQ(catalog_fields().volumeid, test_upper(std::string(name) + "LBL").c_str());
    // Refused, so that the question stays on the line.
    keys("n");
    EXPECT_EQ(read_diskette(), -1);
    EXPECT_NE(message().find("Is this acceptable? .. <Y/N>"), std::string::npos);
    EXPECT_NE(message().find(std::string(name) + ".img"), std::string::npos) << message();
  }
  // A fourth Enter goes past the last image. The check still reports ready; the empty drive shows
  // up only when the statistics are read, as a missing label and a not-ready error.
  keys("\r");
  EXPECT_EQ(check_drive_and_insert(), DriveCheck::kReady);
  EXPECT_NE(message().find("(no image)"), std::string::npos) << message();
  read_disk_statistics();
  EXPECT_STREQ(catalog_fields().volumeid, "NO LABEL");
  EXPECT_EQ(dos_last_error(), kDosErrNotReady);
}

}  // namespace
}  // namespace kiv
