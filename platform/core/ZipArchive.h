#pragma once
// Zip archives through the system tools "/usr/bin/zip" and "/usr/bin/unzip",
// run with ProcessRunner on the main thread's event loop (never blocking it),
// with the checks every archive from outside goes through before anything of
// it is used:
//   1. list the members first ("unzip -Z1" for names, "unzip -Z" for each
//      member's type and the total unpacked size);
//   2. refuse absolute names, ".." components, backslashes, symlinks and
//      special files, more entries than allowed and a total size above the
//      limit;
//   3. unpack into a fresh folder the caller owns, in-process through
//      libarchive on a worker thread, writing each member ourselves: names
//      are checked again as they come (they must be the listed ones), only
//      folders and regular files are made, and the bytes really written are
//      counted against a budget (the smallest of the declared total plus a
//      little slack, Limits::maxBudgetBytes, and the free space less
//      Limits::reserveBytes); a member that inflates more than
//      Limits::maxRatio times its packed size is refused;
//   4. walk what was unpacked and refuse any symlink or special file found.
// A refused or stopped extraction leaves the destination empty.
//
// `owner` owns the runs: when it is destroyed, a run still going is killed
// and `done` is not called. `done` is never called from inside the call.
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace vellor::zip {

struct Error {
    enum class Kind {
        ToolFailed, // the tool could not start, crashed or ended with a status other than 0
        Refused,    // the archive breaks one of the safety rules
        Cancelled,
        TimedOut,
    };
    Kind kind = Kind::ToolFailed;
    // ToolFailed: the tool's output (standard output, then standard error);
    // otherwise a readable reason.
    QString text;
};

struct Member {
    QString name;      // as stored, relative to the archive root; folders end with "/"
    // First letter of the listed mode: '-' file, 'd' folder, 'l' symlink,
    // ...; '?' when the archive stored no type (a file, or a folder by its "/").
    QChar type = u'-';
};

struct Listing {
    std::vector<Member> members;
    std::uint64_t totalBytes = 0; // sum of the listed unpacked sizes
};

struct Limits {
    std::size_t maxEntries = 10000;
    std::uint64_t maxTotalBytes = std::numeric_limits<std::uint64_t>::max();
    // What unpacking may write at the most, whatever the archive declares.
    std::uint64_t maxBudgetBytes = std::uint64_t{4} << 30;
    // Room beyond the declared total (rounding of the listing, folders).
    std::uint64_t slackBytes = 1 << 20;
    // Free space left on the destination's disk at the end, at the least.
    std::uint64_t reserveBytes = 256ull << 20;
    // Unpacked size over packed size that no honest member reaches.
    double maxRatio = 1000.0;
};

inline constexpr std::chrono::milliseconds kListTimeout{std::chrono::minutes(2)};
inline constexpr std::chrono::milliseconds kPackTimeout{std::chrono::hours(1)};

template <class T>
using Done = std::function<void(Result<T, Error>)>;

// Lists the archive's members. A file that is not a zip archive, a missing
// file and an empty archive are ToolFailed with unzip's own words.
void list(const QString& archive, QObject* owner, Done<Listing> done, Scheduler& scheduler = realScheduler());

// list, check, unpack into `destination` (which must exist and should be
// empty and private), check the unpacked tree.
void extractChecked(const QString& archive, const QString& destination, const Limits& limits, QObject* owner,
                    Done<Listing> done, Scheduler& scheduler = realScheduler());

// Packs the contents of `folder` into `archive`, stored without compression,
// with names relative to the folder ("zip -r -0 <archive> ." run inside it).
void packFolder(const QString& folder, const QString& archive, QObject* owner, Done<void> done,
                Scheduler& scheduler = realScheduler());

// The listing of "unzip -Z1" and "unzip -Z" output; Refused when the two do
// not agree or cannot be read.
Result<Listing, Error> parseListing(const QByteArray& names, const QByteArray& details);

// The reason the listing is refused, or an empty text when it passes.
QString refusalReason(const Listing& listing, const Limits& limits);

// The reason a folder tree is refused (a symlink or special file inside), or
// an empty text when it holds only folders and regular files.
QString treeRefusalReason(const QString& folder);

} // namespace vellor::zip
