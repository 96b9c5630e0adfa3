#pragma once

#include "capture/capture_rect.h"
#include "settings/settings_store.h"

#include <QString>

// The kinds a setting can have: the type its accessors take and give.
namespace setting_kind {
struct Text {
    using Type = QString;
    using Param = const QString &;
};
struct Secret : Text {};
struct Integer {
    using Type = int;
    using Param = int;
};
// An integer read back within Lowest..Highest: a stored value outside reads as the nearest
// end, so a hand-edited row cannot reach its users. The setter stores what it is given.
template<int Min, int Max>
struct Bounded : Integer {
    static_assert(Min <= Max);
    static constexpr int Lowest = Min;
    static constexpr int Highest = Max;
};
using DelayIndex = Bounded<0, 9>;
using WatchSettle = Bounded<50, 10000>;     // milliseconds
using WatchThreshold = Bounded<0, 10000>;   // hundredths of a percent of the watched pixels
using WatchRate = Bounded<1, 600>;          // requests a minute
using ImageSide = Bounded<0, 16384>;        // pixels; 0: no limit
using AnswerLength = Bounded<0, 100000000>; // characters; 0: no bound
using HistorySize = Bounded<1, 1000000>;    // entries kept
struct Flag {
    using Type = bool;
    using Param = bool;
};
} // namespace setting_kind

// Every setting with its key, kind and default (app_settings_list.h). Nothing is cached: each
// call reads or writes the store. API keys pass through TDPAPI and never leave this class
// protected.
class TAppSettings : public TSettings {
public:
#define QUILLMERE_SETTING(Kind, Key, Initial)                                                      \
    static setting_kind::Kind::Type Key();                                                         \
    static void Set##Key(setting_kind::Kind::Param value);
#include "settings/app_settings_list.h"
#undef QUILLMERE_SETTING

    // Slots 1 to 9; any other index raises EArgumentOutOfRange before the store is touched.
    static TCaptureRect GetOcrRect(int index);
    static void SetOcrRect(int index, const TCaptureRect &value);

private:
    template<typename Kind>
    friend struct SettingAccess;
    static QString readProtected(const QString &key);
    static void writeProtected(const QString &key, const QString &value);
};
