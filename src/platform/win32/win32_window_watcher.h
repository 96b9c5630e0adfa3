#pragma once

#include "platform/window_watcher.h"

#include <memory>

// Windows tells no other process what a window draws, so the watcher looks: four times a
// second it reads the target's client area (as a capture does) and compares it with the last
// reading in tiles; what differs is reported. A minimised or hidden window is not read.
class Win32WindowWatcher : public WindowWatcher {
    Q_OBJECT

public:
    explicit Win32WindowWatcher(QObject *parent = nullptr);
    ~Win32WindowWatcher() override;

    void watch(WId target) override;
    void stop() override;

    static constexpr int kLookIntervalMs = 250;
    static constexpr int kTileSize = 32;

    // The bounding rectangle of the tiles in which the two images differ; empty when they
    // are the same. Images of different sizes differ everywhere.
    static QRect changedArea(const QImage &before, const QImage &after);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
