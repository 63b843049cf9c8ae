#pragma once
// Limits of the process that the desktop sets lower than the system allows.

namespace vellor {

// Raises the soft limit of open descriptors to the hard limit, so that many
// phones and controllers cannot use up the descriptors the app needs for its
// own threads and files. Logs when the limit cannot be raised.
void raiseOpenFileLimit();

} // namespace vellor
