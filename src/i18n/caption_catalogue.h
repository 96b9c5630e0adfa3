#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

// How a text's default is chosen.
enum class TCaptionUse {
    Window, // applied by the window's SetCaptions; the default is the property's current text
    OnUse,  // looked up each time it is needed; the default is the built-in text below
};

// The property a text sets; None for messages, prompts and other texts not bound to one control.
enum class TCaptionProperty { None, Title, Caption, Hint };

struct TCaptionEntry {
    QStringView window;      // Main, Capture, SelectWindow, SettingsDialog, Instruction, OcrRect,
                             // History
    QStringView key;         // the dotted key a language file defines
    QStringView defaultText; // the built-in (mostly Japanese) text; line breaks are CR LF
    TCaptionUse use;
    QStringView control; // object name of the control; empty for the window itself or none
    TCaptionProperty property;
};

// Every text of the user interface, window by window, each window's rows in the order its
// SetCaptions applies them. A key that labels several controls has one row per control.
std::span<const TCaptionEntry> captionEntries();

// The distinct keys of captionEntries(), in order of first appearance.
QStringList captionKeys();

// The built-in default of a key; an empty string for a key that is not in the catalogue.
QString builtInCaption(QStringView key);
