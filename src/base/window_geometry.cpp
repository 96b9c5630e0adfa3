/*
 * The size is clamped before the position, so the moved window always fits.
 */
#include "base/window_geometry.h"

QRect ClampToDesktop(const QRect &window, const QRect &desktop) {
    int left = window.x();
    int top = window.y();
    int width = window.width();
    int height = window.height();
    if (width > desktop.width())
        width = desktop.width();
    if (height > desktop.height())
        height = desktop.height();
    if (left < desktop.x())
        left = desktop.x();
    if (top < desktop.y())
        top = desktop.y();
    // On a 1920-wide desktop at x 0, an 800-wide window at 1500 moves to 1120.
    if (left + width > desktop.x() + desktop.width())
        left = desktop.x() + desktop.width() - width;
    if (top + height > desktop.y() + desktop.height())
        top = desktop.y() + desktop.height() - height;
    return {left, top, width, height};
}
