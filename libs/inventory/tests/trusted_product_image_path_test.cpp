/*
 * Checks that a stored photo path resolves only to a hash-named file directly in the
 * product_images folder under the data folder. A full path and a bare name both come back as the
 * full path there.
 */
#include "inventory/trusted_product_image_path.h"

#include <gtest/gtest.h>

#include <vector>

namespace pos {
namespace {

TEST(ProductImagePath, OnlyHashedFilesInTheImagesFolder) {
    const QString data = "/data/pos";
    const std::string hash(64, 'a');
    EXPECT_EQ(trustedProductImagePath("/data/pos/product_images/" + hash + ".png", data),
              "/data/pos/product_images/" + QString::fromStdString(hash) + ".png");
    EXPECT_EQ(trustedProductImagePath(hash + ".jpg", data),
              "/data/pos/product_images/" + QString::fromStdString(hash) + ".jpg");
    // The hash-named entries fail because of where they point, while photo.png is in the right
    // folder and fails on its name.
    for (const std::string& bad : std::vector<std::string>{
             "/etc/passwd", "\\\\server\\share\\" + hash + ".png", "//server/share/" + hash + ".png",
             "/data/pos/product_images/../" + hash + ".png", "/data/pos/product_images/photo.png",
             "/other/product_images/" + hash + ".png", "sub/" + hash + ".png", std::string(" ")}) {
        EXPECT_FALSE(trustedProductImagePath(bad, data)) << bad;
    }
}

}  // namespace
}  // namespace pos
