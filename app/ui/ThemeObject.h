/*
 * Holds a set of colours that are filled in once, when the object is built, and read by QML as
 * constant properties. Most members convert an entry of the palette namespace with toColor; the
 * text colours, the quaternary fill and the separator come from functions instead. There is no
 * change signal, so a binding would not notice a colour altered after construction. The two
 * invokable helpers work from their arguments alone and read none of the stored colours.
 */
#pragma once
// QML singleton "Theme": the palette of Palette.h, one read-only colour
// property per named colour (Theme.mixerBg, Theme.neveGold, Theme.systemTeal,
// Theme.secondaryText ...), plus the colour helpers the screens share.
#include "app/ui/Palette.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

// A new colour needs two lines: a Q_PROPERTY and a member whose name matches the one after MEMBER,
// or the generated meta-object code does not compile. CONSTANT also keeps the property read-only,
// since a MEMBER property without it could be assigned from QML. The constructors inherited from
// QObject include the one without arguments, which the QML engine needs to create the singleton by
// itself.
class ThemeObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor neveBg MEMBER neveBg_ CONSTANT)
    Q_PROPERTY(QColor nevePanel MEMBER nevePanel_ CONSTANT)
    Q_PROPERTY(QColor neveBorder MEMBER neveBorder_ CONSTANT)
    Q_PROPERTY(QColor neveKnob MEMBER neveKnob_ CONSTANT)
    Q_PROPERTY(QColor neveKnobDark MEMBER neveKnobDark_ CONSTANT)
    Q_PROPERTY(QColor neveGold MEMBER neveGold_ CONSTANT)
    Q_PROPERTY(QColor neveGoldDim MEMBER neveGoldDim_ CONSTANT)
    Q_PROPERTY(QColor neveCream MEMBER neveCream_ CONSTANT)
    Q_PROPERTY(QColor neveRed MEMBER neveRed_ CONSTANT)
    Q_PROPERTY(QColor neveGreen MEMBER neveGreen_ CONSTANT)
    Q_PROPERTY(QColor neveActive MEMBER neveActive_ CONSTANT)
    Q_PROPERTY(QColor mixerBg MEMBER mixerBg_ CONSTANT)
    Q_PROPERTY(QColor stripBg MEMBER stripBg_ CONSTANT)
    Q_PROPERTY(QColor stripBgAlt MEMBER stripBgAlt_ CONSTANT)
    Q_PROPERTY(QColor transportBg MEMBER transportBg_ CONSTANT)
    Q_PROPERTY(QColor meterBg MEMBER meterBg_ CONSTANT)
    Q_PROPERTY(QColor playGreen MEMBER playGreen_ CONSTANT)
    Q_PROPERTY(QColor stopGray MEMBER stopGray_ CONSTANT)
    Q_PROPERTY(QColor muteRed MEMBER muteRed_ CONSTANT)
    Q_PROPERTY(QColor soloYellow MEMBER soloYellow_ CONSTANT)
    Q_PROPERTY(QColor clickOrange MEMBER clickOrange_ CONSTANT)
    Q_PROPERTY(QColor labelDim MEMBER labelDim_ CONSTANT)
    Q_PROPERTY(QColor labelBright MEMBER labelBright_ CONSTANT)
    Q_PROPERTY(QColor voxColor MEMBER voxColor_ CONSTANT)
    Q_PROPERTY(QColor bassColor MEMBER bassColor_ CONSTANT)
    Q_PROPERTY(QColor drumColor MEMBER drumColor_ CONSTANT)
    Q_PROPERTY(QColor gtrColor MEMBER gtrColor_ CONSTANT)
    Q_PROPERTY(QColor keysColor MEMBER keysColor_ CONSTANT)
    Q_PROPERTY(QColor otherColor MEMBER otherColor_ CONSTANT)
    Q_PROPERTY(QColor vuGreen MEMBER vuGreen_ CONSTANT)
    Q_PROPERTY(QColor vuAmber MEMBER vuAmber_ CONSTANT)
    Q_PROPERTY(QColor vuRed MEMBER vuRed_ CONSTANT)
    Q_PROPERTY(QColor systemRed MEMBER systemRed_ CONSTANT)
    Q_PROPERTY(QColor systemOrange MEMBER systemOrange_ CONSTANT)
    Q_PROPERTY(QColor systemYellow MEMBER systemYellow_ CONSTANT)
    Q_PROPERTY(QColor systemGreen MEMBER systemGreen_ CONSTANT)
    Q_PROPERTY(QColor systemMint MEMBER systemMint_ CONSTANT)
    Q_PROPERTY(QColor systemTeal MEMBER systemTeal_ CONSTANT)
    Q_PROPERTY(QColor systemCyan MEMBER systemCyan_ CONSTANT)
    Q_PROPERTY(QColor systemBlue MEMBER systemBlue_ CONSTANT)
    Q_PROPERTY(QColor systemIndigo MEMBER systemIndigo_ CONSTANT)
    Q_PROPERTY(QColor systemPurple MEMBER systemPurple_ CONSTANT)
    Q_PROPERTY(QColor systemPink MEMBER systemPink_ CONSTANT)
    Q_PROPERTY(QColor systemGray MEMBER systemGray_ CONSTANT)
    Q_PROPERTY(QColor windowBg MEMBER windowBg_ CONSTANT)
    Q_PROPERTY(QColor controlBg MEMBER controlBg_ CONSTANT)
    Q_PROPERTY(QColor sheetBg MEMBER sheetBg_ CONSTANT)
    Q_PROPERTY(QColor fillBase MEMBER fillBase_ CONSTANT)
    Q_PROPERTY(QColor primaryText MEMBER primaryText_ CONSTANT)
    Q_PROPERTY(QColor secondaryText MEMBER secondaryText_ CONSTANT)
    Q_PROPERTY(QColor tertiaryText MEMBER tertiaryText_ CONSTANT)
    Q_PROPERTY(QColor quaternaryFill MEMBER quaternaryFill_ CONSTANT)
    Q_PROPERTY(QColor separator MEMBER separator_ CONSTANT)
public:
    using QObject::QObject;

    // A colour at an opacity: Theme.alpha(Theme.playGreen, 0.15).
    Q_INVOKABLE QColor alpha(const QColor& color, double opacity) const { return withAlpha(color, opacity); }
    // Colour of a lit level-meter segment by its threshold (0..1).
    Q_INVOKABLE QColor vuSegmentColor(double ratio) const;

private:
    // No initialiser reads another member, so the order of these lines does not matter. Each
    // member is a QColor of its own, and changing one does not touch the palette entry it came
    // from.
    QColor neveBg_ = toColor(palette::neveBg);
    QColor nevePanel_ = toColor(palette::nevePanel);
    QColor neveBorder_ = toColor(palette::neveBorder);
    QColor neveKnob_ = toColor(palette::neveKnob);
    QColor neveKnobDark_ = toColor(palette::neveKnobDark);
    QColor neveGold_ = toColor(palette::neveGold);
    QColor neveGoldDim_ = toColor(palette::neveGoldDim);
    QColor neveCream_ = toColor(palette::neveCream);
    QColor neveRed_ = toColor(palette::neveRed);
    QColor neveGreen_ = toColor(palette::neveGreen);
    QColor neveActive_ = toColor(palette::neveActive);
    QColor mixerBg_ = toColor(palette::mixerBg);
    QColor stripBg_ = toColor(palette::stripBg);
    QColor stripBgAlt_ = toColor(palette::stripBgAlt);
    QColor transportBg_ = toColor(palette::transportBg);
    QColor meterBg_ = toColor(palette::meterBg);
    QColor playGreen_ = toColor(palette::playGreen);
    QColor stopGray_ = toColor(palette::stopGray);
    QColor muteRed_ = toColor(palette::muteRed);
    QColor soloYellow_ = toColor(palette::soloYellow);
    QColor clickOrange_ = toColor(palette::clickOrange);
    QColor labelDim_ = toColor(palette::labelDim);
    QColor labelBright_ = toColor(palette::labelBright);
    // Nothing in this class ties an instrument to one of these colours; they are only offered by
    // name.
    QColor voxColor_ = toColor(palette::voxColor);
    QColor bassColor_ = toColor(palette::bassColor);
    QColor drumColor_ = toColor(palette::drumColor);
    QColor gtrColor_ = toColor(palette::gtrColor);
    QColor keysColor_ = toColor(palette::keysColor);
    QColor otherColor_ = toColor(palette::otherColor);
    // vuSegmentColor does not read these three members. It asks the free function of the same
    // name, so a new initialiser here would change what Theme.vuGreen gives but not the colour of
    // a segment obtained through the helper.
    QColor vuGreen_ = toColor(palette::vuGreen);
    QColor vuAmber_ = toColor(palette::vuAmber);
    QColor vuRed_ = toColor(palette::vuRed);
    // In spite of their names these are taken from the palette namespace like the ones above, and
    // only once, so a later change of the desktop's colours does not reach them.
    QColor systemRed_ = toColor(palette::systemRed);
    QColor systemOrange_ = toColor(palette::systemOrange);
    QColor systemYellow_ = toColor(palette::systemYellow);
    QColor systemGreen_ = toColor(palette::systemGreen);
    QColor systemMint_ = toColor(palette::systemMint);
    QColor systemTeal_ = toColor(palette::systemTeal);
    QColor systemCyan_ = toColor(palette::systemCyan);
    QColor systemBlue_ = toColor(palette::systemBlue);
    QColor systemIndigo_ = toColor(palette::systemIndigo);
    QColor systemPurple_ = toColor(palette::systemPurple);
    QColor systemPink_ = toColor(palette::systemPink);
    QColor systemGray_ = toColor(palette::systemGray);
    QColor windowBg_ = toColor(palette::windowBg);
    QColor controlBg_ = toColor(palette::controlBg);
    QColor sheetBg_ = toColor(palette::sheetBg);
    QColor fillBase_ = toColor(palette::fillBase);
    // From here on the values come from functions, not from toColor. The unqualified calls reach
    // the functions of the namespace because the members carry a trailing underscore; a member
    // named plain primaryText would hide the function and break the initialiser.
    QColor primaryText_ = primaryText();
    QColor secondaryText_ = secondaryText();
    QColor tertiaryText_ = tertiaryText();
    QColor quaternaryFill_ = quaternaryFill();
    // The function is separatorColor but the property is separator, so QML writes Theme.separator,
    // and a search for one name can miss uses of the other.
    QColor separator_ = separatorColor();
};

} // namespace vellor::ui
