// Host picture: the simulated sensor's view of a fixed test scene, rendered from
// the ISP's current values, and its PNG form (libpng).
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "HostControls.h"

namespace host {
namespace {

// ISP commands the picture reads (and the keys that set them).
enum PictureCmd : uint32_t {
    kCmdBrightness = 34,      // KEY_BRIGHTNESS
    kCmdDnState = 153,        // day/night state
    kCmdIrSwitch = 160,       // KEY_IR_SWITCH
    kCmdIrMode = 161,         // KEY_IR_MODE
    kCmdWhiteSwitch = 168,    // KEY_WHITE_SWITCH (key 170)
    kCmdWhiteStrength = 170,  // KEY_WHITE_MANUAL_STRG (key 172)
    kCmdNr2dSwitch = 2304,
    kCmdNr2dMode = 2305,
    kCmdNr2dAuto = 2306,
    kCmdNr2dManual = 2307,
    kCmdNr3dSwitch = 2308,
    kCmdNr3dMode = 2309,
    kCmdNr3dAuto = 2312,
    kCmdNr3dManual = 2313,
    kCmdSharpness = 2321,
    kCmdSaturation = 2337,
    kCmdContrast = 2353,
    kCmdMirror = 2384,  // KEY_MIRROR
    kCmdDefogSwitch = 2400,
    kCmdDefogStrength = 2401,
    kCmdGamma = 2528,  // KEY_GAMMA: menu index of 1.6 1.8 2.0 2.2 2.4
};

const float kGammaOfIndex[] = {1.6f, 1.8f, 2.0f, 2.2f, 2.4f};
const int kGammaNeutralIndex = 3;  // 2.2: the scene as it is
const int kSmartIr = 2;            // KEY_IR_MODE option that holds back the glow's hot spot

// The values one picture is rendered from: the ISP's, or the neutral default
// of a command that was never set.
struct PictureValues {
    int brightness, contrast, saturation, sharpness, gamma, mirror;
    bool night, ir, smartIr, white;
    int whiteStrength;
    float nr2d, nr3d;  // 0 (off) to 1
    float defog;       // 0 (off) to 1
};

int value(int channel, uint32_t cmd, int neutral) {
    return ispHasValue(channel, cmd) ? ispValue(channel, cmd) : neutral;
}

// Strength 0..100 of a noise reduction stage as 0..1, 0 when it is off.
float nrStrength(int channel, uint32_t onCmd, uint32_t modeCmd, uint32_t autoCmd, uint32_t manualCmd) {
    if (value(channel, onCmd, 0) == 0) return 0.0f;
    int strength = value(channel, value(channel, modeCmd, 0) == 1 ? manualCmd : autoCmd, 50);
    return static_cast<float>(std::clamp(strength, 0, 100)) / 100.0f;
}

PictureValues readValues(int channel) {
    PictureValues v;
    v.brightness = std::clamp(value(channel, kCmdBrightness, 50), 0, 100);
    v.contrast = std::clamp(value(channel, kCmdContrast, 50), 0, 100);
    v.saturation = std::clamp(value(channel, kCmdSaturation, 50), 0, 100);
    v.sharpness = std::clamp(value(channel, kCmdSharpness, 50), 0, 100);
    v.gamma = std::clamp(value(channel, kCmdGamma, kGammaNeutralIndex), 0, 4);
    v.mirror = value(channel, kCmdMirror, 0);
    v.night = value(channel, kCmdDnState, 0) != 0;
    v.ir = value(channel, kCmdIrSwitch, 0) != 0;
    v.smartIr = value(channel, kCmdIrMode, 0) == kSmartIr;
    v.white = value(channel, kCmdWhiteSwitch, 0) != 0;
    v.whiteStrength = std::clamp(value(channel, kCmdWhiteStrength, 50), 0, 100);
    v.nr2d = nrStrength(channel, kCmdNr2dSwitch, kCmdNr2dMode, kCmdNr2dAuto, kCmdNr2dManual);
    v.nr3d = nrStrength(channel, kCmdNr3dSwitch, kCmdNr3dMode, kCmdNr3dAuto, kCmdNr3dManual);
    v.defog = value(channel, kCmdDefogSwitch, 0) != 0
                  ? static_cast<float>(std::clamp(value(channel, kCmdDefogStrength, 50), 0, 100)) / 100.0f
                  : 0.0f;
    return v;
}

// ---- The scene -----------------------------------------------------------------

struct Rgb {
    float r, g, b;
};

// 75 % colour bars, left to right.
const Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                     {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};

bool insideTriangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
    float d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
    float d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
    float d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
    bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// One pixel of the scene (0..255 a channel): colour bars on top, a grey ramp
// below them, then fine line patterns on the left and shapes on the right.
Rgb scenePixel(int x, int y) {
    const float w = static_cast<float>(kPictureWidth), h = static_cast<float>(kPictureHeight);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (fy < 0.38f * h) return kBars[x * 8 / kPictureWidth];
    if (fy < 0.50f * h) {
        float level = 16.0f + 219.0f * fx / (w - 1.0f);
        return {level, level, level};
    }
    // Lower part: a dim backdrop darkening downwards.
    float t = (fy - 0.50f * h) / (0.50f * h);
    Rgb back = {110.0f - 40.0f * t, 122.0f - 42.0f * t, 140.0f - 45.0f * t};
    const float top = 0.54f * h, mid = 0.75f * h, bottom = 0.96f * h;
    if (fx < 0.46f * w) {
        bool on = false;
        if (fy >= top && fy < mid) {
            if (fx >= 0.02f * w && fx < 0.14f * w) {
                on = (x & 1) != 0;  // 1-pixel vertical lines
            } else if (fx >= 0.16f * w && fx < 0.28f * w) {
                on = (y & 1) != 0;  // 1-pixel horizontal lines
            } else if (fx >= 0.30f * w && fx < 0.44f * w) {
                on = ((x + y) / 2 & 1) != 0;  // diagonal lines
            } else {
                return back;
            }
        } else if (fy >= mid + 0.02f * h && fy < bottom && fx >= 0.02f * w && fx < 0.44f * w) {
            // Frequency sweep: stripes from wide to one pixel.
            float u = (fx - 0.02f * w) / (0.42f * w);
            float phase = 3.14159265f * (2.0f + 60.0f * u * u) * u * 4.0f;
            float level = 128.0f + 110.0f * std::cos(phase);
            return {level, level, level};
        } else {
            return back;
        }
        float level = on ? 235.0f : 20.0f;
        return {level, level, level};
    }
    // Shapes: a red disc, a green triangle, a blue square and a yellow bar.
    float dx = fx - 0.60f * w, dy = fy - 0.74f * h, radius = 0.15f * h;
    if (dx * dx + dy * dy < radius * radius) return {200, 40, 40};
    if (insideTriangle(fx, fy, 0.76f * w, 0.56f * h, 0.69f * w, 0.93f * h, 0.84f * w, 0.93f * h)) return {40, 180, 60};
    if (fx >= 0.87f * w && fx < 0.97f * w && fy >= 0.60f * h && fy < 0.60f * h + 0.10f * w) return {40, 70, 210};
    if (fx >= 0.87f * w && fx < 0.97f * w && fy >= 0.84f * h && fy < 0.90f * h) return {230, 200, 40};
    return back;
}

// A scene and its 3x3 box blur: every picture starts from them.
struct Scene {
    std::vector<Rgb> sharp;
    std::vector<Rgb> soft;
};

// The scene of the given pixels (kPictureWidth x kPictureHeight), with its blur.
std::shared_ptr<const Scene> makeScene(std::vector<Rgb> p_vecSharp) {
    auto made = std::make_shared<Scene>();
    Scene& s = *made;
    const int w = kPictureWidth, h = kPictureHeight;
    s.sharp.swap(p_vecSharp);
    s.soft.resize(s.sharp.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb sum = {0, 0, 0};
            int n = 0;
            for (int j = std::max(0, y - 1); j <= std::min(h - 1, y + 1); ++j) {
                for (int i = std::max(0, x - 1); i <= std::min(w - 1, x + 1); ++i) {
                    const Rgb& p = s.sharp[static_cast<size_t>(j) * w + i];
                    sum.r += p.r;
                    sum.g += p.g;
                    sum.b += p.b;
                    ++n;
                }
            }
            s.soft[static_cast<size_t>(y) * w + x] = {sum.r / n, sum.g / n, sum.b / n};
        }
    }
    return made;
}

std::shared_ptr<const Scene> generatedScene() {
    std::vector<Rgb> sharp(static_cast<size_t>(kPictureWidth) * kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) sharp[static_cast<size_t>(y) * kPictureWidth + x] = scenePixel(x, y);
    return makeScene(std::move(sharp));
}

// A frame fitted into the picture: each pixel the mean of the frame's pixels
// it covers, black bars where the shapes differ.
std::vector<Rgb> fitFrame(const Picture& p_stFrame) {
    const int w = kPictureWidth, h = kPictureHeight;
    std::vector<Rgb> out(static_cast<size_t>(w) * h, Rgb{0, 0, 0});
    const double scale = std::min(static_cast<double>(w) / p_stFrame.width, static_cast<double>(h) / p_stFrame.height);
    const int fw = std::max(1, static_cast<int>(std::lround(p_stFrame.width * scale)));
    const int fh = std::max(1, static_cast<int>(std::lround(p_stFrame.height * scale)));
    const int ox = (w - fw) / 2, oy = (h - fh) / 2;
    for (int y = 0; y < fh; ++y) {
        const int y0 = std::min(p_stFrame.height - 1, static_cast<int>(y / scale));
        const int y1 = std::max(y0 + 1, std::min(p_stFrame.height, static_cast<int>((y + 1) / scale)));
        for (int x = 0; x < fw; ++x) {
            const int x0 = std::min(p_stFrame.width - 1, static_cast<int>(x / scale));
            const int x1 = std::max(x0 + 1, std::min(p_stFrame.width, static_cast<int>((x + 1) / scale)));
            Rgb sum = {0, 0, 0};
            for (int j = y0; j < y1; ++j) {
                const uint8_t* p = &p_stFrame.rgb[(static_cast<size_t>(j) * p_stFrame.width + x0) * 3];
                for (int i = x0; i < x1; ++i, p += 3) {
                    sum.r += p[0];
                    sum.g += p[1];
                    sum.b += p[2];
                }
            }
            const float n = static_cast<float>((y1 - y0) * (x1 - x0));
            out[static_cast<size_t>(y + oy) * w + (x + ox)] = {sum.r / n, sum.g / n, sum.b / n};
        }
    }
    return out;
}

// The scene pictures are rendered from; null until the first picture (the generated one).
std::mutex g_objSceneMutex;
std::shared_ptr<const Scene> g_pScene;

std::shared_ptr<const Scene> scene() {
    std::lock_guard<std::mutex> lock(g_objSceneMutex);
    if (!g_pScene) g_pScene = generatedScene();
    return g_pScene;
}

const long kMaxSceneFileBytes = 64L * 1024 * 1024;
const int kMaxSceneSide = 8192;

// Fixed sensor noise in -1..1 for a pixel (the same on every picture).
float noiseAt(int x, int y) {
    uint32_t n = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    n = (n ^ (n >> 13)) * 1274126177u;
    n ^= n >> 16;
    return static_cast<float>(n & 0xffff) / 32767.5f - 1.0f;
}

}  // namespace

Picture renderPicture(int channel) {
    const PictureValues v = readValues(channel);
    const std::shared_ptr<const Scene> held = scene();
    const Scene& s = *held;
    const int w = kPictureWidth, h = kPictureHeight;

    // Spatial: sharpness from blurred (0) through the scene (50) to twice its
    // detail (100); 2D noise reduction softens the detail as well.
    const float detail = static_cast<float>(v.sharpness) / 50.0f * (1.0f - 0.5f * v.nr2d);
    const float haze = 0.22f * (1.0f - v.defog);  // the scene is a little hazy; defog clears it
    const float noise = (v.night ? 22.0f : 6.0f) * (1.0f - 0.75f * v.nr2d) * (1.0f - 0.6f * v.nr3d);
    const float saturation = static_cast<float>(v.saturation) / 50.0f;
    const float contrast = 0.25f + 1.5f * static_cast<float>(v.contrast) / 100.0f;
    const float brightness = (static_cast<float>(v.brightness) - 50.0f) * 1.6f;
    const bool grey = v.night && !v.white;  // the white light gives colour back at night
    const bool hflip = v.mirror == 1 || v.mirror == 3;
    const bool vflip = v.mirror == 2 || v.mirror == 3;

    // Tone curve after the colour steps: gamma as a table over 0..255.
    uint8_t tone[256];
    const float exponent = kGammaOfIndex[kGammaNeutralIndex] / kGammaOfIndex[v.gamma];
    for (int i = 0; i < 256; ++i)
        tone[i] = static_cast<uint8_t>(std::lround(255.0f * std::pow(static_cast<float>(i) / 255.0f, exponent)));

    Picture picture;
    picture.width = w;
    picture.height = h;
    picture.rgb.resize(static_cast<size_t>(w) * h * 3);
    uint8_t* out = picture.rgb.data();
    const float cx = 0.5f * w, cy = 0.55f * h;
    const float irSpread = 2.0f * (0.30f * w) * (0.30f * w);
    const float whiteSpread = 2.0f * (0.45f * w) * (0.45f * w);
    for (int y = 0; y < h; ++y) {
        const int sy = vflip ? h - 1 - y : y;
        for (int x = 0; x < w; ++x) {
            const int sx = hflip ? w - 1 - x : x;
            const size_t at = static_cast<size_t>(sy) * w + sx;
            const Rgb& a = s.sharp[at];
            const Rgb& b = s.soft[at];
            float r = b.r + detail * (a.r - b.r);
            float g = b.g + detail * (a.g - b.g);
            float bl = b.b + detail * (a.b - b.b);
            r += haze * (205.0f - r);
            g += haze * (205.0f - g);
            bl += haze * (210.0f - bl);
            if (v.night) {
                // Little ambient light; the infrared lamp lights the middle, SmartIR
                // holds back its hot spot; the white light lights wider and warm.
                const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                float gain = 0.28f;
                float warm = 0.0f;
                if (v.ir) gain += (v.smartIr ? 0.75f : 1.25f) * std::exp(-d2 / irSpread);
                if (v.white) {
                    warm = static_cast<float>(v.whiteStrength) / 100.0f * 1.1f * std::exp(-d2 / whiteSpread);
                    gain += warm;
                }
                r *= gain + 0.08f * warm;
                g *= gain;
                bl *= gain - 0.15f * warm;
            }
            const float luma = 0.299f * r + 0.587f * g + 0.114f * bl;
            if (grey) {
                r = g = bl = luma;
            } else {
                r = luma + saturation * (r - luma);
                g = luma + saturation * (g - luma);
                bl = luma + saturation * (bl - luma);
            }
            const float n = noise * noiseAt(x, y);
            const float offset = brightness + n - 128.0f * contrast + 128.0f;
            r = r * contrast + offset;
            g = g * contrast + offset;
            bl = bl * contrast + offset;
            *out++ = tone[static_cast<int>(std::clamp(r, 0.0f, 255.0f))];
            *out++ = tone[static_cast<int>(std::clamp(g, 0.0f, 255.0f))];
            *out++ = tone[static_cast<int>(std::clamp(bl, 0.0f, 255.0f))];
        }
    }
    return picture;
}

namespace {

void appendPngBytes(png_structp p_pPng, png_bytep p_pData, png_size_t p_nLength) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p_pPng));
    out->insert(out->end(), p_pData, p_pData + p_nLength);
}

void flushPngBytes(png_structp) {}

// The rows of an RGB picture into out as a PNG: no filters and zlib level 1,
// the cheapest encoding, as the picture goes over loopback after every change.
bool writePngRows(const Picture& picture, std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {  // libpng reports its errors by longjmp
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendPngBytes, flushPngBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_NO_FILTERS);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, const_cast<png_bytep>(picture.rgb.data() + stride * static_cast<size_t>(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool encodePng(const Picture& picture, std::vector<uint8_t>& png) {
    png.clear();
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
        return false;
    png.reserve(picture.rgb.size() / 2);
    if (!writePngRows(picture, &png)) {
        png.clear();
        return false;
    }
    return true;
}

bool setScenePng(const std::string& path, std::string& error) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t n = 0;
    while ((n = fread(block, 1, sizeof block, file)) > 0 && static_cast<long>(bytes.size()) <= kMaxSceneFileBytes)
        bytes.insert(bytes.end(), block, block + n);
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        error = path + ": cannot read it";
        return false;
    }
    if (static_cast<long>(bytes.size()) > kMaxSceneFileBytes) {
        error = path + ": more than " + std::to_string(kMaxSceneFileBytes) + " bytes";
        return false;
    }
    png_image header;
    memset(&header, 0, sizeof header);
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&header, bytes.data(), bytes.size())) {
        error = path + ": not a PNG file";
        return false;
    }
    const bool tooLarge = header.width > kMaxSceneSide || header.height > kMaxSceneSide;
    png_image_free(&header);
    if (tooLarge) {
        error = path + ": more than " + std::to_string(kMaxSceneSide) + " pixels a side";
        return false;
    }
    Picture frame;
    if (!decodePng(bytes, frame) || frame.width <= 0 || frame.height <= 0) {
        error = path + ": not a PNG file that can be read";
        return false;
    }
    std::shared_ptr<const Scene> made = makeScene(fitFrame(frame));
    std::lock_guard<std::mutex> lock(g_objSceneMutex);
    g_pScene = std::move(made);
    return true;
}

void clearScene() {
    std::lock_guard<std::mutex> lock(g_objSceneMutex);
    g_pScene.reset();
}

bool decodePng(const std::vector<uint8_t>& png, Picture& picture) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.swap(rgb);
    return true;
}

bool writePicturePng(int channel, const std::string& path, std::string& error) {
    std::vector<uint8_t> png;
    if (!encodePng(renderPicture(channel), png)) {
        error = "cannot encode the picture";
        return false;
    }
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
    ok = fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

}  // namespace host
