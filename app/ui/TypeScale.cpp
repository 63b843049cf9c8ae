/*
 * Builds the interface's fonts from two families, each looked up once and then kept. The free
 * functions do the work through makeFont(); the TypeScaleObject methods cast QML's int weight and
 * forward to them.
 */
#include "app/ui/TypeScale.h"

#include <QFontDatabase>

namespace vellor::ui {

namespace {

QString firstInstalled(std::initializer_list<const char*> families, QFontDatabase::SystemFont fallback) {
    const QStringList installed = QFontDatabase::families();
    // The list is in order of preference: with both Inter and DejaVu Sans installed, Inter wins,
    // whatever order the database gives.
    for (const char* family : families)
        if (installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive)) return QString::fromLatin1(family);
    return QFontDatabase::systemFont(fallback).family();
}

QFont makeFont(const QString& family, double pixelSize, QFont::Weight weight, double letterSpacing) {
    QFont font(family);
    // QFont refuses a pixel size of zero or less, so 0.4, which rounds to 0, becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    if (letterSpacing != 0.0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

QString sansFamily() {
    // Looked up at the first call, which needs the QGuiApplication; a font installed later goes
    // unnoticed.
    static const QString family = firstInstalled({"Inter", "DejaVu Sans"}, QFontDatabase::GeneralFont);
    return family;
}

QString monoFamily() {
    static const QString family = firstInstalled({"JetBrains Mono", "DejaVu Sans Mono"}, QFontDatabase::FixedFont);
    return family;
}

QFont monoFont(double pixelSize, QFont::Weight weight, double letterSpacing) {
    QFont font = makeFont(monoFamily(), pixelSize, weight, letterSpacing);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont sansFont(double pixelSize, QFont::Weight weight, double letterSpacing) {
    return makeFont(sansFamily(), pixelSize, weight, letterSpacing);
}

QFont TypeScaleObject::monoFont(double pixelSize, int weight, double letterSpacing) const {
    // Without ui:: the name would find this method, which would call itself.
    return ui::monoFont(pixelSize, QFont::Weight(weight), letterSpacing);
}

QFont TypeScaleObject::sansFont(double pixelSize, int weight, double letterSpacing) const {
    return ui::sansFont(pixelSize, QFont::Weight(weight), letterSpacing);
}

} // namespace vellor::ui
