#pragma once
// Folder-tree operations for file work off the main thread: private work
// folders named with a UUID, copying a package folder, and moving it into
// place so that a reader never sees half of it.
#include "platform/core/Result.h"

#include <QString>

namespace vellor {

// Creates "<parent>/<prefix><UUID>" readable by the owner only (missing
// parents are created). Fails when it cannot be made.
Result<QString> createWorkFolder(const QString& parent, const QString& prefix);

// Copies the file `from` to `to` (which must not exist) with its
// permissions; on failure nothing is left at `to` and the error gives the
// reason in words a user reads ("Could not copy <from>: The disk is full").
Status copyFile(const QString& from, const QString& to);

// Copies the folder tree `from` to `to` (which must not exist): folders and
// regular files only; symlinks, special files and leftovers of interrupted
// atomic writes are left out, and links never followed. Stops at the first failure; what was copied stays.
Status copyTree(const QString& from, const QString& to);

// Puts the folder `from` at `to` (which must not exist) in one step: a
// rename when both lie on one disk, else a copy into a hidden folder beside
// `to` that is then renamed. On failure `to` does not exist and `from` is
// left as it was.
Status moveTreeInto(const QString& from, const QString& to);

// Removes a folder tree when it goes out of scope, or earlier through
// removeNow() (errors ignored).
class RemoveOnExit {
public:
    explicit RemoveOnExit(QString path) : path_(std::move(path)) {}
    ~RemoveOnExit() { removeNow(); }
    void removeNow();
    const QString& path() const { return path_; }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    QString path_;
};

} // namespace vellor
