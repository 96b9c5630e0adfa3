/*
 * Writes one window's catalogued texts onto Qt properties of the window or its named children,
 * mapping each row's property kind to a Qt property name.
 */
#include "i18n/window_captions.h"

#include "i18n/caption_catalogue.h"
#include "i18n/language.h"

#include <QObject>
#include <QVariant>

namespace {

const char *propertyName(TCaptionProperty property) {
    switch (property) {
    case TCaptionProperty::Title:
        return "windowTitle";
    case TCaptionProperty::Caption:
        return "text";
    case TCaptionProperty::Hint:
        return "toolTip";
    case TCaptionProperty::None:
        break;
    }
    // None has no property, so its rows are skipped.
    return nullptr;
}

} // namespace

QStringList ApplyWindowCaptions(QObject *window, QStringView windowName,
                                const TLanguage &language) {
    QStringList missing;
    for (const TCaptionEntry &entry : captionEntries()) {
        const char *property = propertyName(entry.property);
        if (entry.window != windowName || entry.use != TCaptionUse::Window || !property)
            continue;
        QObject *target = entry.control.isEmpty()
                              ? window
                              : window->findChild<QObject *>(entry.control.toString());
        if (!target) {
            // A missing control is reported by name, and the other rows still apply.
            missing << entry.control.toString();
            continue;
        }
        const QString current = target->property(property).toString();
        target->setProperty(property, language.GetCaption(entry.key.toString(), current));
    }
    return missing;
}
