/*
 * Sets up the shared Qt application for the window tests, and builds their media clips and a small
 * profile catalog. A global gtest environment creates the QApplication before the first test and
 * deletes it after the last. The fixtures pass ffmpeg options to Fixture to make the clips, and
 * PictureNumber reads back the number drawn into each picture of NumberedFixture. ScratchFolder
 * changes the process's current folder and data folders for its own lifetime, so only one should
 * be alive at a time.
 */
#include "tests/app/AppTestSupport.h"

#include "platform/Paths.h"

namespace reel::test {

namespace fs = std::filesystem;

void QtEnvironment::SetUp() {
    // QApplication keeps references to argc and argv for its whole life, so these are static.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    // The offscreen platform is the default, which lets the tests run without a display. A
    // platform already set in the environment is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc, argv);
}

void QtEnvironment::TearDown() {
    delete app_;
    app_ = nullptr;
}

namespace {
// Registered during static initialisation, so the application exists before any test's SetUp runs.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

std::string ClipFixture(const std::string& name, int seconds) {
    const std::string d = std::to_string(seconds);
    // A test pattern and a sine tone of the same length. -shortest makes both streams end
    // together.
    return Fixture(name, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=" + d, "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "mpeg4", "-q:v", "5",
                          "-c:a", "pcm_s16le", "-ac", "2", "-shortest"});
}

std::string NumberedFixture() {
    // Each pixel is white (235) or black (16), chosen by bit X/16 of the frame number N. The key
    // frame interval is 50 frames, which is 2 s at 25 fps. The low quantiser keeps the columns
    // close to pure black and white.
    return Fixture("numbered20.mp4",
                   {"-f", "lavfi", "-i",
                    "nullsrc=size=160x64:rate=25:duration=20,"
                    "geq=lum='if(mod(floor(N/pow(2\\,floor(X/16)))\\,2)\\,235\\,16)':cb=128:cr=128",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-c:v", "libx264",
                    "-x264-params", "bframes=3:b-adapt=0:scenecut=0:keyint=50:min-keyint=50", "-qp", "4",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

int PictureNumber(const QImage& picture) {
    if (picture.isNull())
        return -1;
    int number = 0;
    for (int bit = 0; bit < 10; ++bit) {
        // Samples the centre of column `bit`, scaled from the 160-pixel source width. Example: a
        // picture 320 wide gives x = 40 × 2 = 80 for bit 2. Grey above 170 counts as 1, grey up to
        // 80 as 0, and anything between makes the result -1.
        const int x = int((bit * 16 + 8) * picture.width() / 160.0);
        const int grey = qGray(picture.pixel(x, picture.height() / 2));
        if (grey > 170)
            number |= 1 << bit;
        else if (grey > 80)
            return -1;
    }
    return number;
}

std::string VideoOnlyFixture(const std::string& name, int seconds) {
    return Fixture(name, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=" + std::to_string(seconds),
                          "-c:v", "mpeg4", "-q:v", "5"});
}

std::string AudioOnlyFixture(const std::string& name, int seconds) {
    return Fixture(name, {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-c:a",
                          "pcm_s16le"});
}

std::string ExtensionOf(int id) {
    switch (id) {
    case 1: return ".avi";
    case 12: return ".aac";
    case 21: return ".mov";
    default: return ".mp4";
    }
}

std::string FormatXml(int count) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Formats>\n";
    for (int i = 0; i < count; ++i) {
        const std::string ext = ExtensionOf(i);
        // The video bit rate is 500000 plus the index, so each generated profile differs from the
        // others.
        xml += "  <Profile><ProfileName value=\"Profile " + std::to_string(i) + "(*" + ext +
               ")\"/><FormatExt value=\"" + ext +
               "\"/><VideoCodecName value=\"mpeg4\"/><Width value=\"320\"/><Height value=\"240\"/>"
               "<FrameRate value=\"25000\"/><VideoBitRate value=\"" + std::to_string(500000 + i) +
               "\"/><AudioCodecName value=\"aac\"/><SampleRate value=\"44100\"/><AudioBitRate value=\"128000\"/>"
               "<Channel value=\"2\"/><Resolutions value=\"320*240,640*480\"/>"
               "<FrameRates value=\"25000$25 fps\"/><VideoCodecs value=\"mpeg4$MPEG-4\"/>"
               "<VideoBitRates value=\"500000$500 kbps\"/><SampleRates value=\"44100\"/>"
               "<Channels value=\"2$Stereo\"/><AudioCodecs value=\"aac$AAC\"/>"
               "<AudioBitRates value=\"128000$128 kbps\"/></Profile>\n";
    }
    return xml + "</Formats>\n";
}

ScratchFolder::ScratchFolder(bool withCatalog, int profiles) {
    if (withCatalog) {
        // Without a catalog, only Set.xml and the skin link are written.
        EXPECT_TRUE(WriteFile(dir_.file("Format.xml"), FormatXml(profiles)));
    }
    EXPECT_TRUE(WriteFile(dir_.file("Set.xml"),
                          std::string("<Settings><Profile><Title value=\"Reel Test\"/><Url value=\"") + kHomePage +
                              "\"/></Profile></Settings>"));
    std::error_code ec;
    // The skin is linked from the build folder rather than copied.
    fs::create_directory_symlink(fs::path(BuildDir()) / "skin", fs::path(dir_.path()) / "skin", ec);
    EXPECT_FALSE(ec) << ec.message();
    // The previous current folder is saved before changing it, so the destructor can go back to
    // it.
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    OverrideDataDirs({dir_.path()});
}

ScratchFolder::~ScratchFolder() {
    // The data folder override is cleared first. The old current folder is then restored through
    // an error code, so a failure there cannot throw from the destructor.
    OverrideDataDirs({});
    std::error_code ec;
    fs::current_path(previous_, ec);
}

}  // namespace reel::test
