/*
 * Checks where the program looks for its files. Data is searched beside the executable, then in
 * its ../share/reelconv, then under the XDG data variables, but never in the current folder, and
 * the first hit wins. Configuration and video folders come from the XDG variables or their
 * defaults under HOME. Skin paths written Windows-style match the folder name in any case but the
 * file name exactly. Scoped helpers change the working folder or environment and restore them at
 * scope end, so one test does not leak into the next.
 */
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
    // The old folder is saved before the change, so the destructor can return to it.
    explicit ScopedCwd(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Sets or clears an environment variable for the scope.
class ScopedEnv {
public:
    // Remembers whether the variable was set and to what, so the destructor can restore either
    // state.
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
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

// Resolves "..", "." and symlinks of the existing part, so two spellings of one path compare
// equal.
std::string Canonical(const std::string& p) { return fs::weakly_canonical(p).string(); }

TEST(Paths, ExecutableDirIsTheFolderOfThisProgram) {
    EXPECT_EQ(Canonical(ExecutableDir()), Canonical(test::BuildDir() + "/tests"));
}

// The usual search places, with the XDG variables pointed at scratch folders.
struct XdgScratch {
    // Members are built in order, so the folders exist before the ScopedEnv members read their
    // paths. They are destroyed in reverse, so the variables are restored before the folders go.
    TempDir dataHome, dataDir1, dataDir2;
    ScopedEnv home{"XDG_DATA_HOME", dataHome.path()};
    // The relative entry in the middle must be dropped: the expected list holds only the two
    // absolute folders.
    ScopedEnv dirs{"XDG_DATA_DIRS", dataDir1.path() + ":relative/ignored:" + dataDir2.path()};
};

TEST(Paths, DataIsSearchedBesideTheProgramThenShareThenXdgButNeverInTheCurrentFolder) {
    XdgScratch xdg;
    const std::string exe = ExecutableDir();
    // Expected order: the program's folder, its ../share/reelconv, then XDG_DATA_HOME and each
    // absolute XDG_DATA_DIRS entry, each with reelconv appended.
    const std::vector<std::string> expected = {
        exe, fs::path(exe).parent_path().string() + "/share/reelconv", xdg.dataHome.file("reelconv"),
        xdg.dataDir1.file("reelconv"), xdg.dataDir2.file("reelconv")};
    EXPECT_EQ(DataDirs(), expected);

    const std::string name = "paths-test-data.txt";
    TempDir cwd;
    // Moves into a folder that holds the file, to prove FindDataFile still returns "".
    ScopedCwd inside(cwd.path());
    ASSERT_TRUE(WriteFile(cwd.file(name), "stray"));
    EXPECT_EQ(FindDataFile(name), "") << "the current folder is not searched";

    fs::create_directories(xdg.dataDir2.file("reelconv/paths-test"));
    ASSERT_TRUE(WriteFile(xdg.dataDir2.file("reelconv/paths-test/page.html"), "<html/>"));
    EXPECT_EQ(FindDataFile("paths-test/page.html"), xdg.dataDir2.file("reelconv/paths-test/page.html"));

    // The same name is placed in ever earlier places (dir2, then the data home, then the program's
    // folder), and each time the earlier place wins.
    ASSERT_TRUE(WriteFile(xdg.dataDir2.file("reelconv/" + name), "dir2"));
    EXPECT_EQ(FindDataFile(name), xdg.dataDir2.file("reelconv/" + name));
    fs::create_directories(xdg.dataHome.file("reelconv"));
    ASSERT_TRUE(WriteFile(xdg.dataHome.file("reelconv/" + name), "home"));
    EXPECT_EQ(FindDataFile(name), xdg.dataHome.file("reelconv/" + name));
    const std::string besideExe = exe + "/" + name;
    ASSERT_TRUE(WriteFile(besideExe, "exe"));
    EXPECT_EQ(FindDataFile(name), besideExe);
    // Removes the copy in the build folder so later runs do not find it.
    fs::remove(besideExe);

    EXPECT_EQ(FindDataFile("no-such-data-file.xml"), "");
    EXPECT_EQ(FindDataFile(""), "");
}

TEST(Paths, WithoutXdgVariablesTheDefaultsApply) {
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path());
    ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    ScopedEnv dataDirs("XDG_DATA_DIRS", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const std::vector<std::string> dirs = DataDirs();
    // With HOME set and the XDG variables unset, there are five places. The third is under
    // ~/.local/share, followed by /usr/local/share and /usr/share.
    ASSERT_EQ(dirs.size(), 5u);
    EXPECT_EQ(dirs[2], home.file(".local/share/reelconv"));
    EXPECT_EQ(dirs[3], "/usr/local/share/reelconv");
    EXPECT_EQ(dirs[4], "/usr/share/reelconv");
    EXPECT_EQ(ConfigDir(), home.file(".config/reelconv"));

    // A relative XDG_CONFIG_HOME is ignored and an absolute one is used. The two ScopedEnvs undo
    // each other in reverse order at scope end.
    ScopedEnv relative("XDG_CONFIG_HOME", "not/absolute");
    EXPECT_EQ(ConfigDir(), home.file(".config/reelconv"));
    ScopedEnv set("XDG_CONFIG_HOME", home.file("cfg"));
    EXPECT_EQ(ConfigDir(), home.file("cfg/reelconv"));
}

TEST(Paths, SkinFolderMatchesAnyCaseButFileNamesExactly) {
    TempDir data;
    // The search list becomes just this scratch folder for the lookups below.
    OverrideDataDirs({data.path()});
    fs::create_directories(data.file("SKIN"));
    ASSERT_TRUE(WriteFile(data.file("SKIN/MP4.bmp"), "bmp"));
    ASSERT_TRUE(WriteFile(data.file("SKIN/HD MOV.bmp"), "bmp"));
    const std::string mp4 = Canonical(data.file("SKIN/MP4.bmp"));

    EXPECT_EQ(Canonical(FindSkinFile("MP4.bmp")), mp4);
    // The file name must match exactly: "mp4.bmp" misses "MP4.bmp".
    EXPECT_EQ(FindSkinFile("mp4.bmp"), "");

    struct Case {
        const char* path;
        const char* expected;  // relative to the data folder, "" when not found
    } cases[] = {
        {"\\Skin\\MP4.bmp", "SKIN/MP4.bmp"},
        {".\\skin\\MP4.bmp", "SKIN/MP4.bmp"},
        {"skin/MP4.bmp", "SKIN/MP4.bmp"},
        {"\\Skin\\HD MOV.bmp", "SKIN/HD MOV.bmp"},
        {"\\Skin\\Mp4.bmp", ""},
        {"\\Skins\\MP4.bmp", ""},
    };
    // Backslashes, a leading "\" or ".\", and any case of "Skin" all reach SKIN. "Mp4.bmp" misses
    // on the file name's case, and "Skins" names no folder.
    for (const Case& c : cases) {
        std::string found = ResolveDataPath(c.path);
        if (*c.expected) EXPECT_EQ(Canonical(found), Canonical(data.file(c.expected))) << c.path;
        else EXPECT_EQ(found, "") << c.path;
    }
    OverrideDataDirs({});
}

// Trace: with no Videos folder, HOME is returned. Once Videos exists, it is returned. A
// user-dirs.dirs entry with $HOME expanded then points to Filme. An entry naming the missing Gone
// falls back to Videos.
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
