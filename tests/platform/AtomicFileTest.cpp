// Whole-file writes: the new bytes, the old permissions, links kept, and a
// failed write that leaves the old file and nothing else behind.
#include "platform/AtomicFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace reel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

size_t EntriesIn(const std::string& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AtomicFile, WritesWholeFilesKeepingPermissionsAndLinks) {
    TempDir dir;
    std::string error;
    const std::string file = dir.file("a.ini");
    ASSERT_TRUE(WriteFileAtomically(file, "one\n", error)) << error;
    EXPECT_EQ(ReadFile(file), "one\n");
    EXPECT_EQ(ModeOf(file), 0644u);

    // A private file stays private; the bytes may hold anything.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const std::string bytes("two\0three", 9);
    ASSERT_TRUE(WriteFileAtomically(file, bytes, error)) << error;
    EXPECT_EQ(ReadFile(file), bytes);
    EXPECT_EQ(ModeOf(file), 0600u);
    ASSERT_TRUE(WriteFileAtomically(file, "", error)) << error;
    EXPECT_EQ(ReadFile(file), "");

    // A link keeps pointing at the file, which gets the new bytes.
    fs::create_directory(dir.file("real"));
    const std::string real = dir.file("real/b.ini");
    ASSERT_TRUE(test::WriteFile(real, "old"));
    fs::create_symlink(real, dir.file("link.ini"));
    ASSERT_TRUE(WriteFileAtomically(dir.file("link.ini"), "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.file("link.ini")));
    EXPECT_EQ(ReadFile(real), "new");

    // No temporary file is left anywhere.
    EXPECT_EQ(EntriesIn(dir.path()), 3u);  // a.ini, real, link.ini
    EXPECT_EQ(EntriesIn(dir.file("real")), 1u);
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(dir.file("missing/a.ini"), "x", error));
    EXPECT_EQ(error, "cannot write " + dir.file("missing/a.ini") + ": No such file or directory");

    // A name held by a folder cannot be replaced.
    fs::create_directories(dir.file("held/inside"));
    EXPECT_FALSE(WriteFileAtomically(dir.file("held"), "x", error));
    EXPECT_NE(error.find("cannot write " + dir.file("held") + ": "), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir.file("held/inside")));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);

    // Folder permissions do not hold back the superuser.
    if (::geteuid() == 0) return;
    const std::string folder = dir.file("ro");
    fs::create_directory(folder);
    ASSERT_TRUE(test::WriteFile(folder + "/a.ini", "old"));
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_FALSE(WriteFileAtomically(folder + "/a.ini", "new", error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(folder + "/a.ini"), "old");
    EXPECT_EQ(EntriesIn(folder), 1u);
    ::chmod(folder.c_str(), 0755);
}

}  // namespace
}  // namespace reel
