#include "scene.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// blank_camera: the one temperature a closed shutter shows.
constexpr double kShutterTemperature = 31.5;

// A sensor's noise: a number in [-0.5, 0.5) for each pixel of each frame, the same in every run.
double sensorNoise(double x, double y, long long frame) {
    uint64_t z = static_cast<uint64_t>(frame) * kWidth * kHeight +
                 static_cast<uint64_t>(y) * kWidth + static_cast<uint64_t>(x);
    // splitmix64's finaliser: neighbouring pixels and frames get unrelated numbers.
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53) - 0.5;
}

// "Iron" palette: black, indigo, purple, red, orange, yellow, white.
void paletteColour(double fraction, uint8_t* blue, uint8_t* green, uint8_t* red) {
    static const double kStops[][4] = {
        {0.00, 0, 0, 0},     {0.15, 30, 0, 100},   {0.35, 140, 0, 150},  {0.55, 225, 45, 40},
        {0.75, 255, 150, 0}, {0.90, 255, 230, 70}, {1.00, 255, 255, 255}};
    if (fraction <= 0.0) {
        fraction = 0.0;
    }
    if (fraction >= 1.0) {
        fraction = 1.0;
    }
    size_t stop = 1;
    while (stop + 1 < sizeof kStops / sizeof kStops[0] && fraction > kStops[stop][0]) {
        ++stop;
    }
    const double* a = kStops[stop - 1];
    const double* b = kStops[stop];
    double along = (fraction - a[0]) / (b[0] - a[0]);
    *red = static_cast<uint8_t>(a[1] + (b[1] - a[1]) * along + 0.5);
    *green = static_cast<uint8_t>(a[2] + (b[2] - a[2]) * along + 0.5);
    *blue = static_cast<uint8_t>(a[3] + (b[3] - a[3]) * along + 0.5);
}

}  // namespace

double sceneTemperature(double x, double y, long long frame) {
    // Wall: warmer towards the ceiling, slightly uneven.
    double t = 31.0 + 1.5 * (1.0 - y / kHeight) + 0.3 * std::sin(x * 0.11) * std::cos(y * 0.07);
    // Shoulders.
    double shoulder = (y - 128.0) / 40.0;
    double shoulder_x = (x - 80.0) / 62.0;
    if (shoulder * shoulder + shoulder_x * shoulder_x < 1.0) {
        t = 33.5 + 0.8 * (1.0 - shoulder_x * shoulder_x);
    }
    // Head: an ellipse whose hottest point, exactly 37.0, is the frame centre.
    double head_x = (x - 80.0) / 26.0;
    double head_y = (y - 60.0) / 33.0;
    double head = head_x * head_x + head_y * head_y;
    if (head < 1.0) {
        // The noise is nothing at the centre, where the probe reads exactly 37.0.
        t = 37.0 - 3.0 * head + 0.4 * head * sensorNoise(x, y, frame);
    }
    // A hot mug circling the head, never near the centre.
    double angle = 2.0 * kPi * static_cast<double>(frame % 150) / 150.0;
    double mug_x = 80.0 + 60.0 * std::cos(angle);
    double mug_y = 60.0 + 44.0 * std::sin(angle);
    double distance2 = (x - mug_x) * (x - mug_x) + (y - mug_y) * (y - mug_y);
    double mug = 30.0 + 25.0 * std::exp(-distance2 / 50.0);
    return mug > t ? mug : t;
}

void renderScene(uint8_t* frame_bytes, long long frame, double low, double high) {
    double span = high > low ? high - low : 1.0;
    for (int row = 0; row < kHeight; ++row) {
        // Bottom row first, as a bitmap stores it.
        uint8_t* out = frame_bytes + static_cast<size_t>(kHeight - 1 - row) * kWidth * kChannels;
        for (int column = 0; column < kWidth; ++column) {
            double t = sceneTemperature(column, row, frame);
            paletteColour((t - low) / span, out, out + 1, out + 2);
            out += kChannels;
        }
    }
}

void renderBlank(uint8_t* frame_bytes, double low, double high) {
    double span = high > low ? high - low : 1.0;
    uint8_t pixel[kChannels];
    paletteColour((kShutterTemperature - low) / span, pixel, pixel + 1, pixel + 2);
    for (size_t at = 0; at < kFrameBytes; at += kChannels) {
        std::memcpy(frame_bytes + at, pixel, kChannels);
    }
}
