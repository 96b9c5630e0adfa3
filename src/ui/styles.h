#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

// The application's two visual styles: Fusion with a palette and a small style sheet each.
inline const QString kLightStyleName = QStringLiteral("Windows11 Modern Light");
inline const QString kDarkStyleName = QStringLiteral("Windows11 Modern Dark");

// The names of every style ApplyStyle knows.
QStringList StyleNames();

// The palette of the named style; an unknown name gives the light one.
QPalette StylePalette(const QString &name);

// Switches the whole application to the named style; an unknown name applies the light one.
void ApplyStyle(const QString &name);

// Sets the application's font families for the interface language languageId: Latin from a
// proportional Latin face ("Segoe UI" where installed), CJK in that language's glyph forms
// (the user's locale decides when the interface language is not CJK). Size and weight stay.
void ApplyInterfaceFont(const QString &languageId);
