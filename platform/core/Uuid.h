#pragma once
// Identifiers the program makes itself (setlist ids, entry ids, work folder
// names): fresh random UUIDs in their 36-character text form with upper-case
// hexadecimal digits and four hyphens, e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
#include <QString>
#include <string>

namespace vellor {

QString newUuid();
std::string newUuidString();

} // namespace vellor
