#pragma once

#include "capture/rect.h"

#include <QString>

// A recorded range: a name and a rectangle, stored as one compact JSON object.
struct TCaptureRect {
    QString Name;
    TRect Rect;

    // {"Name":"...","Rect":{"Left":0,"Top":0,"Right":0,"Bottom":0}}
    QString ToJson() const;
    // Keys are matched without regard to ASCII case; anything unreadable gives the initial value.
    void FromJson(const QString &jsonStr);

    bool isEmpty() const { return Rect.isEmpty(); }
    friend bool operator==(const TCaptureRect &, const TCaptureRect &) = default;
};

// "N: name", plus " (l,t)-(r,b)" when the range is not empty.
QString RangeSlotLine(int slot, const TCaptureRect &range);
