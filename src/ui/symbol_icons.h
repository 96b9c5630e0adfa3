#pragma once

#include <QIcon>
#include <QString>

// The program's own symbols: one-colour SVG shapes in the resources (":/icons/<name>.svg"),
// drawn at the size asked for, so they stay sharp on a scaled screen, and in the colours of the
// application's palette for the mode and state asked for: the button text colour, the
// palette's disabled text colour for a disabled command, its highlight colour for a checked
// one. A symbol with an accent keeps that colour while it is enabled, so a command that is
// only sometimes available (Stop) stands out when it is.
enum class TSymbolAccent {
    None,
    Alert, // red while enabled
};

QIcon SymbolIcon(const QString &name, TSymbolAccent accent = TSymbolAccent::None);

// The symbol's name for an icon made by SymbolIcon; empty for any other icon.
QString SymbolName(const QIcon &icon);

// False where the SVG image reader is missing: the symbols cannot be drawn there.
bool SymbolsAvailable();
