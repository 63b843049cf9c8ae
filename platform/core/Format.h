#pragma once
// Number and time formats used by log lines and texts.
#include <QString>
#include <string>

namespace vellor::fmt {

// printf-style fixed decimals: fixed(120.456, 1) == "120.5".
std::string fixed(double v, int decimals);
QString qfixed(double v, int decimals);
// The same with the sign always shown, as "%+.*f": signedFixed(12.5, 1) == "+12.5".
std::string signedFixed(double v, int decimals);

// Shortest text that reads back to the same double ("0.1", "120", "1e+20").
std::string shortest(double v);

// A double as the program's texts show it: shortest round-trip form, with
// ".0" added to whole numbers ("120.0", "92.5", "0.001"). "nan", "inf" and
// "-inf" for non-finite values.
std::string decimal(double v);
QString qdecimal(double v);

// Whole number with no decimals (saturating): whole(119.6) == "120".
std::string whole(double v);

// Minutes and seconds, "%d:%02d", from seconds (negative and non-finite give 0:00).
QString minutesSeconds(double seconds);

} // namespace vellor::fmt
