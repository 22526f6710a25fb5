#include "platform/Paths.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace reel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// Runs the test in another current directory and goes back afterwards.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Sets or clears an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string Canonical(const std::string& p) { return fs::weakly_canonical(p).string(); }

TEST(Paths, ExecutableDirIsTheFolderOfThisProgram) {
    EXPECT_EQ(Canonical(ExecutableDir()), Canonical(test::BuildDir() + "/tests"));
}

TEST(Paths, DataFilesAreFoundInTheCurrentFolderFirstThenBesideTheProgram) {
    TempDir cwd;
    ScopedCwd inside(cwd.path());
    const std::string name = "paths-test-data.txt";
    const std::string besideExe = ExecutableDir() + "/" + name;
    ASSERT_TRUE(WriteFile(besideExe, "exe"));
    EXPECT_EQ(FindDataFile(name), besideExe);

    ASSERT_TRUE(WriteFile(cwd.file(name), "cwd"));
    EXPECT_EQ(Canonical(FindDataFile(name)), Canonical(cwd.file(name)));

    fs::create_directories(cwd.file("help"));
    ASSERT_TRUE(WriteFile(cwd.file("help/index.html"), "<html/>"));
    EXPECT_EQ(Canonical(FindDataFile("help/index.html")), Canonical(cwd.file("help/index.html")));

    EXPECT_EQ(FindDataFile("no-such-data-file.xml"), "");
    EXPECT_EQ(FindDataFile(""), "");
    fs::remove(besideExe);
}

TEST(Paths, SkinFolderMatchesAnyCaseButFileNamesExactly) {
    TempDir cwd;
    ScopedCwd inside(cwd.path());
    fs::create_directories(cwd.file("SKIN"));
    ASSERT_TRUE(WriteFile(cwd.file("SKIN/MP4.bmp"), "bmp"));
    ASSERT_TRUE(WriteFile(cwd.file("SKIN/HD MOV.bmp"), "bmp"));
    const std::string mp4 = Canonical(cwd.file("SKIN/MP4.bmp"));

    EXPECT_EQ(Canonical(FindSkinFile("MP4.bmp")), mp4);
    EXPECT_EQ(FindSkinFile("mp4.bmp"), "");

    struct Case {
        const char* path;
        const char* expected;  // relative to cwd, "" when not found
    } cases[] = {
        {"\\Skin\\MP4.bmp", "SKIN/MP4.bmp"},
        {".\\skin\\MP4.bmp", "SKIN/MP4.bmp"},
        {"skin/MP4.bmp", "SKIN/MP4.bmp"},
        {"\\Skin\\HD MOV.bmp", "SKIN/HD MOV.bmp"},
        {"\\Skin\\Mp4.bmp", ""},
        {"\\Skins\\MP4.bmp", ""},
    };
    for (const Case& c : cases) {
        std::string found = ResolveDataPath(c.path);
        if (*c.expected) EXPECT_EQ(Canonical(found), Canonical(cwd.file(c.expected))) << c.path;
        else EXPECT_EQ(found, "") << c.path;
    }
}

TEST(Paths, DefaultMediaFolderIsTheVideosFolderOrHome) {
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path());
    ScopedEnv configEnv("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(DefaultMediaFolder(), home.path());  // no Videos folder at all

    fs::create_directories(home.file("Videos"));
    EXPECT_EQ(DefaultMediaFolder(), home.file("Videos"));

    fs::create_directories(home.file(".config"));
    fs::create_directories(home.file("Filme"));
    ASSERT_TRUE(WriteFile(home.file(".config/user-dirs.dirs"),
                          "# written by xdg-user-dirs-update\n"
                          "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                          "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"));
    EXPECT_EQ(DefaultMediaFolder(), home.file("Filme"));

    // A configured folder that does not exist falls back.
    ASSERT_TRUE(WriteFile(home.file(".config/user-dirs.dirs"), "XDG_VIDEOS_DIR=\"$HOME/Gone\"\n"));
    EXPECT_EQ(DefaultMediaFolder(), home.file("Videos"));
}

}  // namespace
}  // namespace reel
