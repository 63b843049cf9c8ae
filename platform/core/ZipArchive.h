#pragma once
// Zip archives through the system tools "/usr/bin/zip" and "/usr/bin/unzip",
// with the checks every archive from outside goes through before anything of
// it is used:
//   1. list the members first ("unzip -Z1" for names, "unzip -Z" for each
//      member's type and the total unpacked size);
//   2. refuse absolute names, ".." components, backslashes, symlinks and
//      special files, more entries than allowed and a total size above the
//      limit;
//   3. unpack into a fresh folder the caller owns;
//   4. walk what was unpacked and refuse any symlink or special file found.
//
// Every function here blocks until the tool ends: call them from a worker
// thread, never from the main thread. Each run has a time-out and stops
// early (the tool is killed) once `cancel` becomes true.
#include "platform/core/Result.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

namespace vellor::zip {

struct Error {
    enum class Kind {
        ToolFailed, // the tool could not start, failed or ended with a status other than 0
        Refused,    // the archive breaks one of the safety rules
        Cancelled,
        TimedOut,
    };
    Kind kind = Kind::ToolFailed;
    // ToolFailed: the tool's captured output (standard output and error
    // together); otherwise a readable reason.
    QString text;
};

struct Member {
    QString name;       // as stored, relative to the archive root; folders end with "/"
    QChar type = u'-';  // first letter of the listed mode: '-' file, 'd' folder, 'l' symlink, ...
};

struct Listing {
    std::vector<Member> members;
    std::uint64_t totalBytes = 0; // sum of the listed unpacked sizes
};

struct Limits {
    std::size_t maxEntries = 10000;
    std::uint64_t maxTotalBytes = std::numeric_limits<std::uint64_t>::max();
};

using Cancel = std::atomic<bool>;
using Timeout = std::chrono::milliseconds;

inline constexpr Timeout kListTimeout{std::chrono::minutes(2)};
inline constexpr Timeout kPackTimeout{std::chrono::hours(1)};

// Lists the archive's members. A file that is not a zip archive, a missing
// file and an empty archive are ToolFailed with unzip's own words.
Result<Listing, Error> list(const QString& archive, const Cancel* cancel = nullptr, Timeout timeout = kListTimeout);

// The reason the listing is refused, or an empty text when it passes.
QString refusalReason(const Listing& listing, const Limits& limits);

// The reason a folder tree is refused (a symlink or special file inside), or
// an empty text when it holds only folders and regular files.
QString treeRefusalReason(const QString& folder);

// list, check, unpack into `destination` (which must exist and should be
// empty and private), check the unpacked tree.
Result<Listing, Error> extractChecked(const QString& archive, const QString& destination, const Limits& limits,
                                      const Cancel* cancel = nullptr, Timeout timeout = kPackTimeout);

// Packs the contents of `folder` (relative names, as "zip -r -0 <archive> ."
// run inside it: stored without compression) into `archive`.
Result<void, Error> packFolder(const QString& folder, const QString& archive, const Cancel* cancel = nullptr,
                               Timeout timeout = kPackTimeout);

} // namespace vellor::zip
