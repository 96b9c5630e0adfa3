/*
 * Builds the application's two colour schemes and applies them. coloursOf picks a colour set by
 * style name, StylePalette turns that set into a QPalette, and ApplyStyle installs Fusion, that
 * palette and a style sheet made from the same colours. Any name other than the dark style's gets
 * the light colours. ApplyInterfaceFont changes only the font families of the application font, so
 * its size and weight stay.
 */
#include "ui/styles.h"

#include "base/mixed_fonts.h"

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>

namespace {

// kLight and kDark fill these fields by position, so reordering the fields silently moves every
// colour to another role.
struct StyleColours {
    QColor window, windowText, base, alternateBase, button, text, highlight, highlightedText,
        disabledText, placeholder, link, border;
};

// Close to the system colours of the desktop these styles are named after.
const StyleColours kLight{
    QColor(0xf3, 0xf3, 0xf3), QColor(0x1b, 0x1b, 0x1b), QColor(0xff, 0xff, 0xff),
    QColor(0xf9, 0xf9, 0xf9), QColor(0xfb, 0xfb, 0xfb), QColor(0x1b, 0x1b, 0x1b),
    QColor(0x00, 0x5f, 0xb8), QColor(0xff, 0xff, 0xff), QColor(0x9e, 0x9e, 0x9e),
    QColor(0x76, 0x76, 0x76), QColor(0x00, 0x5f, 0xb8), QColor(0xd0, 0xd0, 0xd0)};
const StyleColours kDark{
    QColor(0x20, 0x20, 0x20), QColor(0xff, 0xff, 0xff), QColor(0x2b, 0x2b, 0x2b),
    QColor(0x32, 0x32, 0x32), QColor(0x2d, 0x2d, 0x2d), QColor(0xff, 0xff, 0xff),
    QColor(0x60, 0xcd, 0xff), QColor(0x00, 0x00, 0x00), QColor(0x78, 0x78, 0x78),
    QColor(0x9d, 0x9d, 0x9d), QColor(0x60, 0xcd, 0xff), QColor(0x45, 0x45, 0x45)};

// An exact, case-sensitive comparison: any other string, empty included, gives kLight.
const StyleColours &coloursOf(const QString &name) {
    return name == kDarkStyleName ? kDark : kLight;
}

// Only what the palette cannot say: rounder, roomier menus, lists and tool tips.
QString styleSheetOf(const StyleColours &c) {
    // QString::arg with several arguments replaces every occurrence of each marker, so %4 and %5
    // serve both the menus and the lists; name() writes each colour as #rrggbb, without alpha.
    return QStringLiteral("QToolTip { color: %1; background-color: %2; border: 1px solid %3;"
                          " padding: 4px; }\n"
                          "QMenu { padding: 4px; }\n"
                          "QMenu::item { padding: 5px 24px 5px 12px; border-radius: 4px; }\n"
                          "QMenu::item:selected { background-color: %4; color: %5; }\n"
                          "QListWidget::item { padding: 4px 6px; border-radius: 4px; }\n"
                          "QListWidget::item:selected { background-color: %4; color: %5; }\n")
        .arg(c.text.name(), c.base.name(), c.border.name(), c.highlight.name(),
             c.highlightedText.name());
}

} // namespace

QStringList StyleNames() {
    return {kDarkStyleName, kLightStyleName};
}

QPalette StylePalette(const QString &name) {
    const StyleColours &c = coloursOf(name);
    // This constructor derives the roles that are never set below (light, dark, mid and shadow
    // shades) from the button and window colours.
    QPalette palette(c.button, c.window);
    palette.setColor(QPalette::WindowText, c.windowText);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::AlternateBase, c.alternateBase);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::BrightText, c.highlight);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    palette.setColor(QPalette::ToolTipBase, c.base);
    palette.setColor(QPalette::ToolTipText, c.text);
    palette.setColor(QPalette::PlaceholderText, c.placeholder);
    palette.setColor(QPalette::Link, c.link);
    palette.setColor(QPalette::LinkVisited, c.link);
    // setColor without a group sets all groups, so only these roles get a separate disabled
    // colour, after the general calls above.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c.disabledText);
    return palette;
}

void ApplyStyle(const QString &name) {
    // When Fusion cannot be created, the current style stays, but the palette and style sheet are
    // still applied.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(StylePalette(name));
    // The new sheet replaces the whole previous one, so switching styles leaves nothing of the old
    // colours.
    qApp->setStyleSheet(styleSheetOf(coloursOf(name)));
}

void ApplyInterfaceFont(const QString &languageId) {
    QFont font = QApplication::font();
    // The interface language comes first and the system locale's name second, so the locale
    // decides only where the language does not.
    font.setFamilies(
        MixedScriptFamilies(QStringLiteral("Segoe UI"), {languageId, QLocale::system().name()}));
    QApplication::setFont(font);
}
