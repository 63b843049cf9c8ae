#pragma once
// The one type scale: two faces (a sans for text, a monospaced face with heavy
// weights for captions, readouts and numbers) and the sizes the screens use.
// Sizes are in logical pixels, the screens' layout unit. QML reads the same
// values through the TypeScale singleton.
#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

// Font families, resolved once against the installed fonts: Inter and
// JetBrains Mono (Debian fonts-inter, fonts-jetbrains-mono), else DejaVu.
QString sansFamily();
QString monoFamily();

// "Heavy" captions of the consoles use the heaviest weight the mono face has.
inline constexpr QFont::Weight kHeavy = QFont::ExtraBold;

// A monospaced font at a pixel size, weight and letter spacing (pixels),
// with figures of equal width.
QFont monoFont(double pixelSize, QFont::Weight weight, double letterSpacing = 0.0);
QFont sansFont(double pixelSize, QFont::Weight weight, double letterSpacing = 0.0);

// QML singleton "TypeScale": the families and the named sizes.
class TypeScaleObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TypeScale)
    QML_SINGLETON
    Q_PROPERTY(QString sans READ sans CONSTANT)
    Q_PROPERTY(QString mono READ mono CONSTANT)
    // Named sizes, smallest to largest.
    Q_PROPERTY(int micro MEMBER micro_ CONSTANT)     // 7: switch captions, small badges
    Q_PROPERTY(int caption MEMBER caption_ CONSTANT) // 8: knob captions, value texts
    Q_PROPERTY(int label MEMBER label_ CONSTANT)     // 9: strip buttons, readouts, block captions
    Q_PROPERTY(int small MEMBER small_ CONSTANT)     // 10: strip names, secondary lines
    Q_PROPERTY(int body MEMBER body_ CONSTANT)       // 12: list rows, buttons
    Q_PROPERTY(int title MEMBER title_ CONSTANT)     // 13: body text of sheets, product name
    Q_PROPERTY(int heading MEMBER heading_ CONSTANT) // 16: sheet titles
    Q_PROPERTY(int large MEMBER large_ CONSTANT)     // 18: empty-state titles
    Q_PROPERTY(int display MEMBER display_ CONSTANT) // 36: big readouts, drop-card symbols
    // The heavy caption weight, as a QML font weight.
    Q_PROPERTY(int heavy READ heavy CONSTANT)
public:
    using QObject::QObject;
    QString sans() const { return sansFamily(); }
    QString mono() const { return monoFamily(); }
    int heavy() const { return kHeavy; }

    Q_INVOKABLE QFont monoFont(double pixelSize, int weight, double letterSpacing = 0.0) const;
    Q_INVOKABLE QFont sansFont(double pixelSize, int weight, double letterSpacing = 0.0) const;

private:
    int micro_ = 7, caption_ = 8, label_ = 9, small_ = 10, body_ = 12, title_ = 13, heading_ = 16,
        large_ = 18, display_ = 36;
};

} // namespace vellor::ui
