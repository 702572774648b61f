// What the simulated camera sees, and its frames.
//
// Frames: 160 x 120 pixels, 3 bytes each, 480-byte rows, delivered in the order a Windows
// bitmap stores them: the bottom row of the picture first, each pixel as blue, green, red. A
// 24-bit BMP made of these bytes unchanged therefore opens upright in true colours.
//
// The scene: a person's head, its hottest point 37.0 degC at the frame centre, in front of a
// cooler wall, and a hot mug circling the head. The head shows a sensor's noise, which grows from
// none at the centre to 0.2 degC at its edge, so that every frame differs from the one before
// all over the head, as a real camera's do. Each frame is a function of its number alone, so
// runs are repeatable. Temperatures are mapped to an "iron" false-colour palette over the
// low..high range given by SetTempBoundary (30..44 degC by default); the third value is kept but
// does not change the picture.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kChannels = 3;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * kChannels;

// The palette's range when no one has set it.
constexpr double kDefaultLow = 30.0;
constexpr double kDefaultHigh = 44.0;

// Temperature in degC at column x, row y (row 0 at the top) of frame `frame`.
double sceneTemperature(double x, double y, long long frame);

// Frame `frame` into `frame_bytes` (kFrameBytes), its colours spread over low..high.
void renderScene(uint8_t* frame_bytes, long long frame, double low, double high);

// Every pixel the colour of a closed shutter (blank_camera).
void renderBlank(uint8_t* frame_bytes, double low, double high);
