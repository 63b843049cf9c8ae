#pragma once
// The one colour palette of the application. Every colour a screen or a
// custom-drawn control uses is named here once; QML reads the same values
// through the Theme singleton (ThemeObject.h), C++ painters through these
// constants. Components are sRGB on a 0 to 1 scale, fully opaque; opacities
// are applied where a colour is used (withAlpha).
#include <QColor>

namespace vellor::ui {

struct Rgb {
    double r, g, b;
};

inline QColor toColor(Rgb c, double alpha = 1.0) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(alpha)); }
inline QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}
// Pure black or white at an opacity, as the controls' layers use them.
inline QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); }
inline QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

namespace palette {

// Console (channel effects panel): dark brown-black ground, cream knobs, gold.
inline constexpr Rgb neveBg{0.10, 0.09, 0.08};
inline constexpr Rgb nevePanel{0.14, 0.13, 0.11};
inline constexpr Rgb neveBorder{0.35, 0.30, 0.22};
inline constexpr Rgb neveKnob{0.88, 0.84, 0.72};
inline constexpr Rgb neveKnobDark{0.62, 0.58, 0.48};
inline constexpr Rgb neveGold{0.78, 0.64, 0.32};
inline constexpr Rgb neveGoldDim{0.55, 0.44, 0.22};
inline constexpr Rgb neveCream{0.90, 0.87, 0.78};
inline constexpr Rgb neveRed{0.85, 0.22, 0.18};
inline constexpr Rgb neveGreen{0.25, 0.78, 0.38};
inline constexpr Rgb neveActive{0.95, 0.78, 0.25};

// Mixer screen.
inline constexpr Rgb mixerBg{0.08, 0.08, 0.09};
inline constexpr Rgb stripBg{0.11, 0.11, 0.12};
inline constexpr Rgb stripBgAlt{0.095, 0.095, 0.105};
inline constexpr Rgb transportBg{0.065, 0.065, 0.075};
inline constexpr Rgb meterBg{0.05, 0.05, 0.06};
inline constexpr Rgb playGreen{0.2, 0.85, 0.4};
inline constexpr Rgb stopGray{0.5, 0.5, 0.52};
inline constexpr Rgb muteRed{0.9, 0.25, 0.2};
inline constexpr Rgb soloYellow{0.95, 0.82, 0.15};
inline constexpr Rgb clickOrange{1.0, 0.6, 0.15};
inline constexpr Rgb labelDim{0.45, 0.45, 0.48};
inline constexpr Rgb labelBright{0.78, 0.78, 0.82};
inline constexpr Rgb voxColor{0.95, 0.78, 0.15};
inline constexpr Rgb bassColor{0.3, 0.82, 0.45};
inline constexpr Rgb drumColor{0.65, 0.4, 0.9};
inline constexpr Rgb gtrColor{0.9, 0.35, 0.3};
inline constexpr Rgb keysColor{0.4, 0.5, 0.95};
inline constexpr Rgb otherColor{0.85, 0.55, 0.2};

// Level meter segments.
inline constexpr Rgb vuGreen{0.2, 0.85, 0.4};
inline constexpr Rgb vuAmber{0.95, 0.8, 0.1};
inline constexpr Rgb vuRed{1.0, 0.15, 0.1};

// Named system colours of the dark appearance (sidebar, song page, sheets,
// help topics, instrument colours of the routing sheet and stem cards).
inline constexpr Rgb systemRed{1.0, 0.271, 0.227};
inline constexpr Rgb systemOrange{1.0, 0.624, 0.039};
inline constexpr Rgb systemYellow{1.0, 0.839, 0.039};
inline constexpr Rgb systemGreen{0.188, 0.820, 0.345};
inline constexpr Rgb systemMint{0.388, 0.902, 0.886};
inline constexpr Rgb systemTeal{0.251, 0.784, 0.878};
inline constexpr Rgb systemCyan{0.392, 0.824, 1.0};
inline constexpr Rgb systemBlue{0.039, 0.518, 1.0};
inline constexpr Rgb systemIndigo{0.369, 0.361, 0.902};
inline constexpr Rgb systemPurple{0.749, 0.353, 0.949};
inline constexpr Rgb systemPink{1.0, 0.216, 0.373};
inline constexpr Rgb systemGray{0.557, 0.557, 0.576};

// Window chrome of the dark appearance.
inline constexpr Rgb windowBg{0.118, 0.118, 0.118};
inline constexpr Rgb controlBg{0.098, 0.098, 0.102};
inline constexpr Rgb sheetBg{0.157, 0.157, 0.165};
inline constexpr Rgb fillBase{0.463, 0.463, 0.502}; // the system fills at 36/32/24/18 %

} // namespace palette

// Text and fill colours of the dark appearance, with their opacities.
inline QColor primaryText() { return white(0.88); }
inline QColor secondaryText() { return white(0.55); }
inline QColor tertiaryText() { return white(0.28); }
inline QColor quaternaryFill() { return toColor(palette::fillBase, 0.18); }
inline QColor separatorColor() { return white(0.10); }

} // namespace vellor::ui
