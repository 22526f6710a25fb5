// What the window tests share: the application object, fixtures, and a
// scratch folder that is the current folder while a test runs, holding a
// small Format.xml and the built skin.
#pragma once

#include "platform/FakeServices.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace reel::test {

// Registers the QApplication of the test program.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    QApplication* app_ = nullptr;
};

// A small video with sound (160x120, 25 fps), `seconds` long, named `name`.
std::string ClipFixture(const std::string& name, int seconds = 2);
// Video only, and sound only.
std::string VideoOnlyFixture(const std::string& name, int seconds = 3);
std::string AudioOnlyFixture(const std::string& name, int seconds = 3);

// 20 s of numbered pictures (160x64, 25 fps, H.264 with B-frames and a key
// frame every 2 s) with AAC sound, in MP4: picture n shows n in binary in
// ten columns 16 pixels wide, bit i in column i, white for 1, black for 0.
std::string NumberedFixture();
constexpr int kNumberedFps = 25;
// The number a picture of NumberedFixture shows at any size (read along its
// middle row); -1 for a null picture or a column neither black nor white.
int PictureNumber(const QImage& picture);

// A Format.xml of `count` whole profiles: "Profile n(*.ext)", extension
// ".mp4" except profile 1 ".avi", profile 12 ".aac" and profile 21 ".mov".
std::string FormatXml(int count);
// The extension FormatXml gives profile `id`.
std::string ExtensionOf(int id);

// Makes a fresh folder the current folder and the only data folder for the
// object's life, with Format.xml (unless `withCatalog` is false), Set.xml and
// a link to the built skin. Services are the recording fake meanwhile.
class ScratchFolder {
public:
    explicit ScratchFolder(bool withCatalog = true, int profiles = 30);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    FakeServices& fake() { return fake_; }

private:
    TempDir dir_;
    std::filesystem::path previous_;
    FakeServices fake_;
    ScopedServices installed_{fake_};
};

inline constexpr char kHomePage[] = "https://reel.example.org/";

}  // namespace reel::test
