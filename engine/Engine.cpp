// The engine library's version, for log lines and the control protocol.
namespace vellor {
const char* engineVersion() { return "0.1.0"; }
} // namespace vellor
