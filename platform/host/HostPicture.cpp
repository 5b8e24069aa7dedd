// Host picture: the simulated sensor's view of a fixed test scene, rendered from
// the ISP's current values, and its PNG form (libpng).
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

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

// The scene and its 3x3 box blur, made once: every picture starts from them.
struct Scene {
    std::vector<Rgb> sharp;
    std::vector<Rgb> soft;
};

const Scene& scene() {
    static Scene s;
    static std::once_flag once;
    std::call_once(once, [] {
        const int w = kPictureWidth, h = kPictureHeight;
        s.sharp.resize(static_cast<size_t>(w) * h);
        s.soft.resize(s.sharp.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s.sharp[static_cast<size_t>(y) * w + x] = scenePixel(x, y);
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
    });
    return s;
}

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
    const Scene& s = scene();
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

bool encodePng(const Picture& picture, std::vector<uint8_t>& png) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
        return false;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;  // speed over size: the picture follows every change
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    png.resize(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        png.clear();
        return false;
    }
    png.resize(size);
    return true;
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
