// Tests of the host platform's picture: each ISP value it is rendered from has
// its effect, mirroring moves pixels exactly, the PNG holds the picture, and a
// frame of the user's replaces the generated scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceRoot.h"
#include "HostControls.h"

using testsupport::DeviceRootTest;

namespace {

// Values are set and pictures rendered on this one channel. The simulator keeps channels apart, so
// the two must agree.
const int kChannel = 0;

// The simulator's state is shared by the whole process, so it is reset on both sides of each test:
// before, to start from the neutral picture, and after, to leave nothing for other suites.
class HostPictureTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        host::resetSimulation();
    }
    void TearDown() override {
        // Teardown runs in the reverse order of setup, so the simulation is cleared while the
        // device root is still there.
        host::resetSimulation();
        DeviceRootTest::TearDown();
    }
};

// With the ends excluded, x1 - x0 is the width and the measures can divide by it directly: kDisc
// is 30 by 30, 900 pixels. A region must not be empty, as the means divide by its pixel count.
struct Region {
    int x0, y0, x1, y1;  // in pixels, end excluded
};
const Region kWhole = {0, 0, host::kPictureWidth, host::kPictureHeight};
// The 1-pixel vertical lines, the inside of the red disc, the middle and a corner.
const Region kFineLines = {20, 200, 84, 260};
// The disc is one flat colour, so brightness differences inside it come from noise rather than
// from the scene.
const Region kDisc = {370, 250, 400, 280};
const Region kCentre = {300, 180, 340, 220};
const Region kCorner = {0, 330, 40, 360};

// Brightness of one pixel with the BT.601 weights, from 0 to 255. Pixels are three packed bytes,
// row after row without padding: in a picture 640 wide, pixel (2, 1) starts at byte (640 + 2) * 3
// = 1926. Coordinates are not checked.
double luma(const host::Picture& p, int x, int y) {
    const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    return 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
}

double meanLuma(const host::Picture& p, const Region& r) {
    double sum = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) sum += luma(p, x, y);
    return sum / ((r.x1 - r.x0) * (r.y1 - r.y0));
}

double lumaSpread(const host::Picture& p, const Region& r) {
    // Standard deviation in two passes, as the mean must be known first. It is 0 for an even area
    // and grows with contrast or noise.
    double mean = meanLuma(p, r), sum = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) sum += (luma(p, x, y) - mean) * (luma(p, x, y) - mean);
    return std::sqrt(sum / ((r.x1 - r.x0) * (r.y1 - r.y0)));
}

// Mean step between horizontal neighbours: the fine detail.
double detail(const host::Picture& p, const Region& r) {
    // A row of n pixels has n - 1 steps, hence the shorter loop and the divisor: kFineLines is 64
    // wide and gives 63 steps per row. The region must be at least two pixels wide.
    double sum = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x + 1 < r.x1; ++x) sum += std::fabs(luma(p, x + 1, y) - luma(p, x, y));
    return sum / ((r.x1 - r.x0 - 1) * (r.y1 - r.y0));
}

// Mean difference between the largest and the smallest channel: the colour.
double colour(const host::Picture& p, const Region& r) {
    double sum = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
            // Grey pixels have equal channels and add 0, while a pixel of 200, 50, 50 adds 150.
            // Brightness alone therefore does not count as colour.
            sum += std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]});
        }
    }
    return sum / ((r.x1 - r.x0) * (r.y1 - r.y0));
}

// Resets before it sets anything, so each picture depends only on the listed values and not on an
// earlier case. The reset also drops whatever state the test had set up before the call.
host::Picture renderWith(const std::vector<std::pair<uint32_t, int32_t>>& values) {
    host::resetSimulation();
    for (const auto& v : values) host::ispSetValue(kChannel, v.first, v.second);
    return host::renderPicture(kChannel);
}

TEST_F(HostPictureTest, EachValueMovesItsMeasureAgainstTheNeutralPicture) {
    using Measure = std::function<double(const host::Picture&)>;
    const Measure brightness = [](const host::Picture& p) { return meanLuma(p, kWhole); };
    const Measure contrast = [](const host::Picture& p) { return lumaSpread(p, kWhole); };
    const Measure sharpness = [](const host::Picture& p) { return detail(p, kFineLines); };
    const Measure noise = [](const host::Picture& p) { return lumaSpread(p, kDisc); };
    const Measure saturation = [](const host::Picture& p) { return colour(p, kWhole); };
    // A difference between middle and corner, so light that raises both equally cancels out and
    // only a bright centre counts.
    const Measure glow = [](const host::Picture& p) { return meanLuma(p, kCentre) - meanLuma(p, kCorner); };
    struct Case {
        const char* what;
        // A base is given where the neutral picture would mix two effects. The infrared lamp is
        // compared with plain night, for example, so the darkening caused by night itself is not
        // counted against it.
        std::vector<std::pair<uint32_t, int32_t>> base;  // the picture compared with (neutral when empty)
        std::vector<std::pair<uint32_t, int32_t>> values;
        Measure measure;
        bool raises;
    } cases[] = {
        {"brightness up", {}, {{34, 80}}, brightness, true},
        {"brightness down", {}, {{34, 20}}, brightness, false},
        {"contrast up", {}, {{2353, 90}}, contrast, true},
        {"contrast down", {}, {{2353, 10}}, contrast, false},
        {"gamma 2.4 is brighter in the mid tones than 1.6", {{2528, 0}}, {{2528, 4}}, brightness, true},
        {"gamma 1.6 darkens them", {}, {{2528, 0}}, brightness, false},
        {"sharpness up", {}, {{2321, 100}}, sharpness, true},
        {"sharpness down", {}, {{2321, 0}}, sharpness, false},
        {"saturation up", {}, {{2337, 100}}, saturation, true},
        {"2D noise reduction", {}, {{2304, 1}, {2306, 100}}, noise, false},
        {"2D noise reduction, manual strength",
         {{2304, 1}, {2305, 1}, {2307, 0}},
         {{2304, 1}, {2305, 1}, {2307, 100}},
         noise,
         false},
        {"3D noise reduction", {}, {{2308, 1}, {2312, 100}}, noise, false},
        {"defog clears the haze", {}, {{2400, 1}, {2401, 100}}, contrast, true},
        {"night is darker", {}, {{153, 1}}, brightness, false},
        {"night is noisier", {}, {{153, 1}}, noise, true},
        {"the infrared lamp lights the middle at night", {{153, 1}}, {{153, 1}, {160, 1}}, glow, true},
        {"SmartIR holds back its hot spot", {{153, 1}, {160, 1}}, {{153, 1}, {160, 1}, {161, 2}}, glow, false},
        {"the white light gives colour back at night", {{153, 1}}, {{153, 1}, {168, 1}}, saturation, true},
    };
    for (const Case& c : cases) {
        const double before = c.measure(renderWith(c.base));
        const double after = c.measure(renderWith(c.values));
        // The change must exceed 5 percent plus 0.5, so tiny differences do not pass. From a
        // measure of 100, a rise has to go above 105.5 and a fall below 94.5; the fixed part still
        // asks for a real change when the measure is close to 0.
        if (c.raises)
            EXPECT_GT(after, before * 1.05 + 0.5) << c.what;
        else
            EXPECT_LT(after, before * 0.95 - 0.5) << c.what;
    }
}

TEST_F(HostPictureTest, NightIsBlackAndWhiteAndSaturationZeroIsGrey) {
    for (const auto& values : {std::vector<std::pair<uint32_t, int32_t>>{{153, 2}},
                               std::vector<std::pair<uint32_t, int32_t>>{{153, 1}, {160, 1}},
                               std::vector<std::pair<uint32_t, int32_t>>{{2337, 0}}}) {
        host::Picture p = renderWith(values);
        // Exact comparison with 0.0 is sound here: equal channels make every term an integer zero,
        // and a single tinted pixel would make the sum positive. The second case shows that the
        // infrared lamp brings no colour back.
        EXPECT_EQ(0.0, colour(p, kWhole)) << values.front().first;
    }
    // Guards the zeros above, which would prove nothing if the scene had no colour to begin with.
    EXPECT_GT(colour(renderWith({}), kWhole), 20.0) << "the day picture has colour";
}

TEST_F(HostPictureTest, MirrorValuesMirrorFlipAndRotateThePixels) {
    const host::Picture normal = renderWith({});
    const int w = normal.width, h = normal.height;
    struct Case {
        int mirror;
        bool hflip, vflip;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        const host::Picture p = renderWith({{2384, c.mirror}});
        // Two counts are needed: wrong compares with the mirrored position and must stay small,
        // while moved compares with the same position and must be large. A picture that ignored
        // the mirror value would fail the second.
        int wrong = 0, moved = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The noise belongs to the sensor, not the scene: compare with a margin.
                int sx = c.hflip ? w - 1 - x : x, sy = c.vflip ? h - 1 - y : y;
                // For a horizontal mirror in a picture 640 wide, x = 0 is compared with column 639
                // of the normal picture; the vertical flip does the same with rows, and mirror 3
                // does both.
                if (std::fabs(luma(p, x, y) - luma(normal, sx, sy)) > 16) ++wrong;
                if (std::fabs(luma(p, x, y) - luma(normal, x, y)) > 16) ++moved;
            }
        }
        // Up to one percent of the pixels may miss the margin, which leaves room for noise at its
        // extremes.
        EXPECT_LT(wrong, w * h / 100) << "mirror " << c.mirror;
        EXPECT_GT(moved, w * h / 5) << "mirror " << c.mirror << " changes the picture";
    }
}

TEST_F(HostPictureTest, PngHoldsThePictureAndTheFileIsWritten) {
    // Brightness and mirror differ from neutral, so the round trip is not checked on the default
    // picture alone.
    const host::Picture p = renderWith({{34, 70}, {2384, 1}});
    ASSERT_EQ(host::kPictureWidth, p.width);
    ASSERT_EQ(host::kPictureHeight, p.height);
    std::vector<uint8_t> png;
    ASSERT_TRUE(host::encodePng(p, png));
    host::Picture back;
    ASSERT_TRUE(host::decodePng(png, back));
    EXPECT_EQ(p.width, back.width);
    EXPECT_EQ(p.height, back.height);
    EXPECT_TRUE(p.rgb == back.rgb) << "PNG is lossless";
    // The PNG signature and header chunk take 33 bytes, so 40 bytes end inside the following
    // chunk, before the pixel data is complete.
    EXPECT_FALSE(host::decodePng(std::vector<uint8_t>(png.begin(), png.begin() + 40), back)) << "a cut PNG";

    const std::string path = host::deviceRoot() + "/picture.png";
    std::string error;
    ASSERT_TRUE(host::writePicturePng(kChannel, path, error)) << error;
    // The picture is rendered a second time for the file. Equal sizes are expected because the ISP
    // state has not changed since p was made.
    EXPECT_EQ(png.size(), std::filesystem::file_size(path));
    // The target directory does not exist; the call has to fail with a reason in error instead of
    // creating it.
    EXPECT_FALSE(host::writePicturePng(kChannel, host::deviceRoot() + "/no/such/dir/p.png", error));
    EXPECT_NE(std::string::npos, error.find("cannot open")) << error;
    EXPECT_TRUE(host::trace().empty()) << "the picture reads the ISP's state without calls";
}

// A frame of w x h pixels, each the colour the function gives, as a PNG file.
std::string writeFrame(const std::string& name, int w, int h, const std::function<std::vector<uint8_t>(int, int)>& at) {
    host::Picture frame;
    frame.width = w;
    frame.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (uint8_t c : at(x, y)) frame.rgb.push_back(c);
    std::vector<uint8_t> png;
    EXPECT_TRUE(host::encodePng(frame, png));
    const std::string path = host::deviceRoot() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f);
    if (f != nullptr) {
        fwrite(png.data(), 1, png.size(), f);
        fclose(f);
    }
    return path;
}

class HostSceneTest : public HostPictureTest {
protected:
    void TearDown() override {
        host::clearScene();
        HostPictureTest::TearDown();
    }
};

TEST_F(HostSceneTest, AFrameReplacesTheSceneFittedAndFollowsTheValues) {
    // 16:9, left half red, right half blue, twice the picture's size.
    const std::string wide = writeFrame("wide.png", 1280, 720, [](int x, int) {
        return x < 640 ? std::vector<uint8_t>{200, 30, 30} : std::vector<uint8_t>{30, 30, 200};
    });
    std::string error;
    ASSERT_TRUE(host::setScenePng(wide, error)) << error;
    const host::Picture p = renderWith({});
    const Region left = {40, 40, 280, 320}, right = {360, 40, 600, 320};
    auto mean = [&](const Region& r, int c) {
        double sum = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) sum += p.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c];
        return sum / ((r.x1 - r.x0) * (r.y1 - r.y0));
    };
    EXPECT_GT(mean(left, 0), mean(left, 2) + 80) << "the frame's red half";
    EXPECT_GT(mean(right, 2), mean(right, 0) + 80) << "the frame's blue half";
    EXPECT_GT(meanLuma(renderWith({{34, 90}}), kWhole), meanLuma(p, kWhole) + 30) << "brightness works on the frame";

    // 4:3 in the 16:9 picture: grey bars left and right without colour, the frame between.
    const std::string square = writeFrame("square.png", 400, 300, [](int, int) {
        return std::vector<uint8_t>{40, 190, 60};
    });
    ASSERT_TRUE(host::setScenePng(square, error)) << error;
    const host::Picture q = renderWith({});
    EXPECT_LT(colour(q, {0, 0, 70, 360}), 2.0) << "the bar left of the frame";
    EXPECT_LT(colour(q, {570, 0, 640, 360}), 2.0) << "the bar right of the frame";
    EXPECT_GT(colour(q, {100, 20, 540, 340}), 60.0) << "the frame";
}

TEST_F(HostSceneTest, AFileThatIsNoFrameIsRefusedAndTheSceneStays) {
    const host::Picture generated = renderWith({});
    const std::string text = host::deviceRoot() + "/notes.png";
    FILE* f = fopen(text.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs("not a picture", f);
    fclose(f);
    const std::string huge = writeFrame("huge.png", 9000, 1, [](int, int) { return std::vector<uint8_t>{1, 2, 3}; });
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {host::deviceRoot() + "/missing.png", "No such file"},
        {text, "not a PNG file"},
        {huge, "more than 8192 pixels a side"},
        {host::deviceRoot(), "cannot read it"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(host::setScenePng(c.path, error)) << c.path;
        EXPECT_NE(std::string::npos, error.find(c.path)) << error;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    }
    EXPECT_TRUE(renderWith({}).rgb == generated.rgb) << "the generated scene is still in use";
    std::string error;
    const std::string frame = writeFrame("frame.png", 64, 36, [](int, int) { return std::vector<uint8_t>{9, 9, 9}; });
    ASSERT_TRUE(host::setScenePng(frame, error)) << error;
    EXPECT_FALSE(renderWith({}).rgb == generated.rgb);
    host::clearScene();
    EXPECT_TRUE(renderWith({}).rgb == generated.rgb) << "clearScene goes back to the generated scene";
}

}  // namespace
