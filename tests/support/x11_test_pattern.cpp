/*
 * Gives each pixel one of eight colours by adding its cell column and cell row, so cells with
 * equal sums form diagonal bands.
 */
#include "x11_test_pattern.h"

#include <array>

int x11TestPatternIndex(int x, int y) {
    // For example, x=40 and y=20 fall in cells 2 and 1, so the index is 3; one cell right or down
    // gives 4.
    return (x / kX11TestPatternCell + y / kX11TestPatternCell) % kX11TestPatternColours;
}

std::uint32_t x11TestPatternColour(int index) {
    static constexpr std::array<std::uint32_t, kX11TestPatternColours> colours = {
        0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff, 0xffffff, 0x808080};
    // Expects 0 to 7, which x11TestPatternIndex returns for non-negative coordinates.
    return colours[index];
}

std::uint32_t x11TestPatternPixel(int x, int y) {
    return x11TestPatternColour(x11TestPatternIndex(x, y));
}
