// Font registration from the embedded resources and the fonts of the type scale. Qt matches the
// weight (Regular 400, Medium 500, SemiBold 600) to the registered file of the family, so a
// single family name serves every weight.
#include "ZavoraUI/kit/Fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace zavora::Fonts {

bool registerFirst(const QStringList& folders) {
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists()) continue;
        QStringList ttf;
        const QStringList entries = dir.entryList(QDir::Files, QDir::Name);
        for (const QString& name : entries) {
            const qsizetype dot = name.lastIndexOf(u'.');
            if (dot >= 0 && name.mid(dot + 1) == QLatin1String("ttf")) ttf.append(name);
        }
        if (ttf.isEmpty()) continue;
        for (const QString& name : ttf) QFontDatabase::addApplicationFont(dir.filePath(name));
        return true;
    }
    return false;
}

bool ensureRegistered() {
    static const bool ready = registerFirst({resourceFolder});
    return ready;
}

bool known(const QString& family) {
    static const bool sansKnown = ensureRegistered() && QFontDatabase::hasFamily(sansFamily);
    static const bool monoKnown = ensureRegistered() && QFontDatabase::hasFamily(monoFamily);
    return family == sansFamily ? sansKnown : monoKnown;
}

namespace {

QFont make(const QString& family, int pixelSize, QFont::Weight weight, bool fixed) {
    QFont font = known(family)
                     ? QFont(family)
                     : (fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyleHint(fixed ? QFont::Monospace : QFont::SansSerif);
    return font;
}
}  // namespace

QFont sans(int pixelSize, QFont::Weight weight) {
    return make(sansFamily, pixelSize, weight, false);
}

QFont mono(int pixelSize, QFont::Weight weight) {
    return make(monoFamily, pixelSize, weight, true);
}

}  // namespace zavora::Fonts
