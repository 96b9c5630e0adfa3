#pragma once

#include <cstdint>

// The picture the X11 test windows paint: diagonal bands of eight colours in 16-pixel cells,
// so a shift in either direction changes pixels.
constexpr int kX11TestPatternCell = 16;
constexpr int kX11TestPatternColours = 8;

int x11TestPatternIndex(int x, int y);
std::uint32_t x11TestPatternColour(int index); // 0xRRGGBB
std::uint32_t x11TestPatternPixel(int x, int y);
