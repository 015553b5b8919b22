/*
 * Exercises the checking and storing of product photos on real files in a temporary folder.
 * inspectImage judges a file by its size and leading bytes, while prepareNow takes the data
 * folder, the current stored reference, the new selection and, for imports, the CSV folder. Its
 * result pairs the path to keep with the path of a file it created; the second stays empty when
 * nothing was written. The last test runs the same work as tasks and discards the created file
 * again. Refusals travel as ProductImageException, which refusalOf turns into text for comparison.
 */
#include "inventory/product_image_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core_domain/crypto.h"
#include "test_support/run_task.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// The eight-byte PNG signature. The size-limit test subtracts its size() to reach an exact file
// length.
const std::string kPngHead("\x89PNG\r\n\x1a\n", 8);

// Replaces whatever the file held, which one test uses to empty a stored photo. The stream is a
// temporary, so the file is flushed and closed before the next statement reads it.
void writeFile(const fs::path& path, const std::string& bytes) {
    // ofstream creates no folders, so without this a nested path would give no file and no error.
    fs::create_directories(path.parent_path());
    // Binary mode keeps the line-end bytes inside the PNG signature unchanged on Windows.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Passes as a PNG by its signature alone, as the tail is no picture data. Another tail gives
// another hash and so another stored name.
std::string png(const std::string& tail = "pixels") { return kPngHead + tail; }

// "RIFF", a four-byte size holding zero bytes, then the tag.
std::string riff(const std::string& tag) { return std::string("RIFF\x10\0\0\0", 8) + tag; }

// The refusal message of a photo check, or "" when it passes.
std::string refusalOf(const std::function<void()>& action) {
    // Other exception types are not caught, so they fail the test instead of passing for a
    // refusal.
    try {
        action();
    } catch (const ProductImageException& error) {
        return error.message();
    }
    return "";
}

// Lists one level only, sorted because directory_iterator promises no order.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    // The store may not have been created yet, and directory_iterator throws on a missing folder.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object, and with it a new dir, for each test. data() and store()
// only compose paths and create no folder.
class ProductImageServiceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string data() const { return (dir / "data").string(); }
    // Must match the folder prepareNow stores into, as tests compare whole paths with it.
    fs::path store() const { return dir / "data" / "product_images"; }
};

// Several cases sit right at a limit: two bytes are enough for BMP and three for JPG, while
// short_riff has 8 + 3 = 11 bytes and so ends one byte before a WEBP tag would be complete. The
// wave case shows that RIFF alone does not pass. Empty and missing files have messages of their
// own.
TEST_F(ProductImageServiceTest, ChecksSizeAndSignature) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"bmp_two_bytes", "BM", ""},
        {"one_byte", "B", "Choose a valid PNG, JPG, GIF, WebP, or BMP product photo."},
        {"empty", "", "The selected product photo is empty."},
        {"png", png(), ""},
        {"jpg", "\xFF\xD8\xFF", ""},
        {"gif87", "GIF87a", ""},
        {"gif89", "GIF89a", ""},
        {"webp", riff("WEBPVP8 "), ""},
        {"wave", riff("WAVEfmt "), "Choose a valid PNG, JPG, GIF, WebP, or BMP product photo."},
        {"short_riff", riff("WEB"), "Choose a valid PNG, JPG, GIF, WebP, or BMP product photo."},
        {"text", "hello world", "Choose a valid PNG, JPG, GIF, WebP, or BMP product photo."},
    };
    for (const Case& c : cases) {
        // The .bin ending gives no hint of the format, so a pass rests on the bytes.
        const fs::path file = dir / (c.name + ".bin");
        writeFile(file, c.bytes);
        EXPECT_EQ(refusalOf([&] { ProductImageService::inspectImage(file.string()); }), c.refusal) << c.name;
    }
    EXPECT_EQ(refusalOf([&] { ProductImageService::inspectImage((dir / "missing.png").string()); }),
              "The selected product photo could not be found.");
}

TEST_F(ProductImageServiceTest, AcceptsTenMebibytesAndRefusesOneByteMore) {
    const fs::path exact = dir / "exact.png";
    // The tail is kMaxBytes - 8 long, so with the 8-byte signature the file has exactly kMaxBytes,
    // the largest size accepted.
    writeFile(exact, png(std::string(ProductImageService::kMaxBytes - kPngHead.size(), 'x')));
    EXPECT_EQ(ProductImageService::inspectImage(exact.string()), "png");
    const fs::path over = dir / "over.png";
    writeFile(over, png(std::string(ProductImageService::kMaxBytes - kPngHead.size() + 1, 'x')));
    EXPECT_EQ(refusalOf([&] { ProductImageService::inspectImage(over.string()); }),
              "Product photos must be 10 MB or smaller.");
}

// photo.jpg and copy.gif both hold PNG bytes: the stored name takes its ending from the content
// and its stem from the SHA-256 of the whole file.
TEST_F(ProductImageServiceTest, StoresByContentHashWithTheDetectedExtension) {
    const fs::path picked = dir / "picked" / "photo.jpg";
    writeFile(picked, png());
    const ProductImagePreparation first = ProductImageService::prepareNow(data(), std::nullopt, picked.string());
    const std::string expected = (store() / (crypto::sha256Hex(png()) + ".png")).string();
    EXPECT_EQ(first.storedPath, expected);
    EXPECT_EQ(first.createdFilePath, expected);

    // A second product with the same picture shares the file and created nothing.
    const fs::path again = dir / "elsewhere" / "copy.gif";
    writeFile(again, png());
    const ProductImagePreparation second = ProductImageService::prepareNow(data(), std::nullopt, again.string());
    EXPECT_EQ(second.storedPath, expected);
    EXPECT_EQ(second.createdFilePath, std::nullopt);
    EXPECT_EQ(filesIn(store()), std::vector<std::string>{crypto::sha256Hex(png()) + ".png"});
}

// The second argument is the reference the product already has, the third the selection. A blank
// selection gives an empty result even though a reference exists; a selection equal to the
// reference counts as unchanged.
TEST_F(ProductImageServiceTest, BlankSelectionAndUntouchedReferenceReadNothing) {
    EXPECT_EQ(ProductImageService::prepareNow(data(), "/x/y.png", "  "), ProductImagePreparation{});
    // The stored reference, even to a file that is gone or lies outside the store, is kept and never copied.
    const fs::path outside = dir / "outside.bmp";
    writeFile(outside, "BM");
    const ProductImagePreparation kept = ProductImageService::prepareNow(data(), outside.string(), outside.string());
    EXPECT_EQ(kept.storedPath, outside.string());
    EXPECT_EQ(kept.createdFilePath, std::nullopt);
    EXPECT_TRUE(filesIn(store()).empty());
    const std::string gone = (store() / "deleted.png").string();
    EXPECT_EQ(ProductImageService::prepareNow(data(), gone, gone).storedPath, gone);
    // With no current reference the same path is a new pick, so now the file has to exist.
    EXPECT_EQ(refusalOf([&] { ProductImageService::prepareNow(data(), std::nullopt, gone); }),
              "The selected product photo no longer exists. Choose the photo again.");
}

// A photo already below the store, even in a subfolder, is neither copied nor renamed to its hash.
TEST_F(ProductImageServiceTest, PhotoInsideTheStoreStaysWhereItIs) {
    const fs::path inside = store() / "old" / "cola.png";
    writeFile(inside, png());
    const ProductImagePreparation kept = ProductImageService::prepareNow(data(), std::nullopt, inside.string());
    EXPECT_EQ(kept.storedPath, inside.string());
    EXPECT_EQ(kept.createdFilePath, std::nullopt);
}

TEST_F(ProductImageServiceTest, StoredFileThatNoLongerPassesTheCheckRefusesTheSameContent) {
    const fs::path picked = dir / "a.png";
    writeFile(picked, png());
    const std::string stored = *ProductImageService::prepareNow(data(), std::nullopt, picked.string()).storedPath;
    // The hash name still exists, but its file is now empty. A match by name is not enough: the
    // stored file is checked again, and the refusal is about it, not about the intact picked file.
    writeFile(stored, "");
    EXPECT_EQ(refusalOf([&] { ProductImageService::prepareNow(data(), std::nullopt, picked.string()); }),
              "The selected product photo is empty.");
}

TEST_F(ProductImageServiceTest, CsvPathsStayInsideTheCsvFolder) {
    const fs::path csv = dir / "export";
    writeFile(csv / "images" / "cola.png", png("cola"));
    writeFile(dir / "secret.png", png("secret"));
    const std::string base = csv.string();
    EXPECT_TRUE(ProductImageService::prepareNow(data(), std::nullopt, "images/cola.png", base).createdFilePath);
    // Backslashes count as separators too. The line before already stored this content, so only
    // storedPath can be expected here.
    EXPECT_TRUE(ProductImageService::prepareNow(data(), std::nullopt, "images\\cola.png", base).storedPath);
    // Each of these resolves to dir/secret.png, which exists, so the refusal comes from leaving
    // the CSV folder. The text is the same as for a missing file.
    for (const std::string escape : {"images/../../secret.png", "../secret.png", "images/../../export/../secret.png"}) {
        EXPECT_EQ(refusalOf([&] { ProductImageService::prepareNow(data(), std::nullopt, escape, base); }),
                  "The product photo \"" + escape +
                      "\" could not be found beside the stock CSV. Keep its image folder with the CSV and try again.")
            << escape;
    }
    EXPECT_EQ(refusalOf([&] { ProductImageService::prepareNow(data(), std::nullopt, "images/missing.png", base); }),
              "The product photo \"images/missing.png\" could not be found beside the stock CSV. Keep its image "
              "folder with the CSV and try again.");
}

TEST_F(ProductImageServiceTest, StoredNameFromAnExportIsTakenFromTheStore) {
    const fs::path picked = dir / "p.png";
    writeFile(picked, png("exported"));
    const std::string stored = *ProductImageService::prepareNow(data(), std::nullopt, picked.string()).storedPath;
    // Only the hash name is passed on, and the csv folder is never created, so the photo can come
    // from nowhere but the store.
    const std::string name = fs::path(stored).filename().string();
    const ProductImagePreparation imported =
        ProductImageService::prepareNow(data(), std::nullopt, name, (dir / "csv").string());
    EXPECT_EQ(imported.storedPath, stored);
    EXPECT_EQ(imported.createdFilePath, std::nullopt);
    // Any other missing name stays a missing photo.
    EXPECT_NE(
        refusalOf([&] { ProductImageService::prepareNow(data(), std::nullopt, "cola.png", (dir / "csv").string()); }),
        "");
}

// The flag picks the Windows rules, so both sets can be tested on one platform. Under them a
// rooted path without a drive is not absolute, and neither is C:pics, which depends on the drive's
// current folder. Without the flag a drive path is just a relative name.
TEST_F(ProductImageServiceTest, AbsolutePathForms) {
    EXPECT_TRUE(ProductImageService::isAbsolutePath("/srv/pics/a.png", false));
    EXPECT_FALSE(ProductImageService::isAbsolutePath("images/a.png", false));
    EXPECT_FALSE(ProductImageService::isAbsolutePath("  ", false));
    EXPECT_FALSE(ProductImageService::isAbsolutePath("C:\\pics\\a.png", false));
    EXPECT_TRUE(ProductImageService::isAbsolutePath("C:\\pics\\a.png", true));
    EXPECT_TRUE(ProductImageService::isAbsolutePath("d:/pics/a.png", true));
    EXPECT_TRUE(ProductImageService::isAbsolutePath("\\\\server\\share\\a.png", true));
    EXPECT_FALSE(ProductImageService::isAbsolutePath("\\images\\a.png", true));
    EXPECT_FALSE(ProductImageService::isAbsolutePath("C:pics", true));
}

TEST_F(ProductImageServiceTest, ConcurrentPreparationsOfOneContentLeaveOneFile) {
    const fs::path picked = dir / "same.png";
    writeFile(picked, png("shared"));
    // Repeats the race, since in a single round the threads may happen to run one after the other.
    for (int round = 0; round < 20; ++round) {
        // Otherwise the file of the round before would be reused and neither thread would create
        // one.
        fs::remove_all(store());
        ProductImagePreparation a, b;
        std::thread first([&] { a = ProductImageService::prepareNow(data(), std::nullopt, picked.string()); });
        std::thread second([&] { b = ProductImageService::prepareNow(data(), std::nullopt, picked.string()); });
        // Both joins must come before a and b are read, as the threads write them by reference.
        first.join();
        second.join();
        EXPECT_EQ(a.storedPath, b.storedPath);
        // Exactly one of them created the file.
        EXPECT_NE(a.createdFilePath.has_value(), b.createdFilePath.has_value());
        // Also shows that the thread that created nothing left no extra file behind.
        EXPECT_EQ(filesIn(store()), std::vector<std::string>{crypto::sha256Hex(png("shared")) + ".png"});
    }
}

TEST_F(ProductImageServiceTest, AsyncPrepareAndDiscard) {
    test::qtApplication();
    const fs::path picked = dir / "async.webp";
    writeFile(picked, riff("WEBPVP8 "));
    const ProductImagePreparation prepared =
        test::runTask(ProductImageService::prepare(data(), std::nullopt, picked.string()));
    // Stops the test when empty, as the next lines dereference it.
    ASSERT_TRUE(prepared.createdFilePath);
    EXPECT_TRUE(fs::exists(*prepared.createdFilePath));
    // Deletes the file but leaves the path in prepared, so the path can still be checked
    // afterwards.
    test::runTask(prepared.discardCreatedFile());
    EXPECT_FALSE(fs::exists(*prepared.createdFilePath));
    test::runTask(prepared.discardCreatedFile());  // nothing left: no error

    const fs::path empty = dir / "empty.png";
    writeFile(empty, "");
    // The added blanks must be trimmed, or the path would name no file and the message would be
    // the one for a missing photo.
    EXPECT_EQ(refusalOf([&] { test::runTask(ProductImageService::validateSelectedImage(" " + empty.string() + " ")); }),
              "The selected product photo is empty.");
    // An exception raised inside the task reaches the caller of runTask with its message.
    EXPECT_EQ(refusalOf([&] { test::runTask(ProductImageService::prepare(data(), std::nullopt, empty.string())); }),
              "The selected product photo is empty.");
    for (const std::string& name : filesIn(store())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

}  // namespace
}  // namespace pos
