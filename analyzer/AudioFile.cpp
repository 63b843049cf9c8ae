/*
 * Decodes audio files to mono float samples, converts sample rates and writes mono signals out as
 * WAV. Decoding tries libsndfile first and starts ffmpeg only when libsndfile cannot open the
 * file; a file that opens but has a refused header ends there. The ffmpeg path spawns a child,
 * drains its two pipes until both close, collects its exit status and only then turns the bytes
 * into samples. Decoding and writing report failure as false with a text in `error`, while
 * resampling returns an empty vector.
 */
#include "analyzer/AudioFile.h"

#include "platform/audio/HeaderLimits.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vellor::analysis {
namespace {

// Raw f32le output carries no header, so the rate asked of ffmpeg and the rate stored in the
// result must be this same constant.
constexpr int kFfmpegRate = 44100;

// What libsndfile made of a file.
enum class Sndfile { decoded, notOpened, refused };

// Sets `error` only for refused. With notOpened both `out` and `error` are still untouched when
// ffmpeg takes over.
Sndfile decodeWithSndfile(const std::string& path, MonoAudio& out, std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return Sndfile::notOpened;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    // Runs before the channel count sizes a buffer or divides a sum. A failed size query is passed
    // on as 0, not as the huge error value file_size returns.
    if (const std::string why = audio::headerProblem(info, ec ? 0 : static_cast<std::int64_t>(bytes)); !why.empty()) {
        sf_close(f);
        error = "Unusable audio file: its header claims " + why;
        return Sndfile::refused;
    }
    const int ch = info.channels;
    out.sampleRate = info.samplerate;
    out.samples.clear();
    // The header's length is a hint: the reservation is bounded, the rest
    // grows with what really decodes.
    constexpr sf_count_t kMaxReserve = sf_count_t{48000} * 60 * 20;
    // The cap is 57.6 million frames, about 230 MB of floats; a negative frame count reserves
    // nothing.
    out.samples.reserve(static_cast<size_t>(std::clamp<sf_count_t>(info.frames, 0, kMaxReserve)));
    constexpr sf_count_t kChunk = 32768;
    std::vector<float> buf(static_cast<size_t>(kChunk * ch));
    for (;;) {
        // Counts frames, not single values: 32768 stereo frames fill 65536 floats, which is why
        // the buffer is kChunk * ch long.
        const sf_count_t n = sf_readf_float(f, buf.data(), kChunk);
        // A file that opens but yields no frames still counts as decoded; loadForAnalysis catches
        // the empty result.
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n; ++i) {
            float sum = 0.f;
            for (int c = 0; c < ch; ++c) sum += buf[static_cast<size_t>(i * ch + c)];
            // Averaging keeps the mix within the range of its channels: 0.8 and 0.4 give 0.6.
            out.samples.push_back(sum / static_cast<float>(ch));
        }
    }
    sf_close(f);
    return Sndfile::decoded;
}

// Runs ffmpeg with an argument list (no shell), collecting raw float samples
// from its standard output and its messages from standard error.
bool decodeWithFfmpeg(const std::string& path, MonoAudio& out, std::string& error) {
    // "file:" keeps a name with a colon from being read as a protocol, and the
    // whitelist keeps playlists or other containers from reaching the network.
    const std::string input = "file:" + std::filesystem::absolute(path).string();
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error",
                                     "-protocol_whitelist", "file", "-i", input,
                                     "-vn", "-ac", "1", "-ar", std::to_string(kFfmpegRate),
                                     "-f", "f32le", "-acodec", "pcm_f32le", "-"};
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn
    // has returned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of ffmpeg. The dup2 copies at 1 and 2 do not
    // carry the flag and survive.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        error = "Cannot create pipe";
        return false;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        error = "Cannot create pipe";
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write ends, or read would never report end of file and the loop
    // below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    // posix_spawnp returns the error number itself, so the message uses rc and not errno.
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        error = std::string("Unsupported audio file and ffmpeg could not be started: ") + std::strerror(rc);
        return false;
    }

    std::vector<char> raw;
    std::string messages;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    // Both pipes are served together: if only one were read, ffmpeg could block on the other once
    // it was full, and neither side would go on.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (auto& p : fds) {
            // poll skips a negative descriptor, so -1 marks a finished pipe. A hang-up is read as
            // well, to fetch the remaining bytes and then the 0 that closes it.
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(p.fd, buf, sizeof buf);
            if (n > 0) {
                // Past the limit, messages are still read but thrown away, so that the pipe keeps
                // moving.
                if (p.fd == outPipe[0]) raw.insert(raw.end(), buf, buf + n);
                else if (messages.size() < 16384) messages.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(p.fd);
                p.fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A clean exit with less than one whole sample is a failure too.
    if (!ok || raw.size() < sizeof(float)) {
        while (!messages.empty() && (messages.back() == '\n' || messages.back() == '\r')) messages.pop_back();
        // Only the last line is reported: "a\nb\n" loses its final newline and gives "b".
        const auto nl = messages.rfind('\n');
        const std::string last = nl == std::string::npos ? messages : messages.substr(nl + 1);
        error = "Cannot decode audio file" + (last.empty() ? std::string() : ": " + last);
        return false;
    }
    out.sampleRate = kFfmpegRate;
    // The division drops an incomplete last sample: 10 bytes make 2 floats.
    out.samples.resize(raw.size() / sizeof(float));
    std::memcpy(out.samples.data(), raw.data(), out.samples.size() * sizeof(float));
    // A single NaN would otherwise spread through every sum it enters.
    for (auto& s : out.samples)
        if (!std::isfinite(s)) s = 0.f;
    return true;
}

} // namespace

bool decodeMono(const std::string& path, MonoAudio& out, std::string& error) {
    std::error_code ec;
    // With `ec` this does not throw; a directory or a failed lookup gives the same message as a
    // missing file.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "No such audio file: " + path;
        return false;
    }
    switch (decodeWithSndfile(path, out, error)) {
    case Sndfile::decoded: return true;
    case Sndfile::refused: return false;
    case Sndfile::notOpened: break;
    }
    return decodeWithFfmpeg(path, out, error);
}

std::vector<float> resample(const std::vector<float>& in, int fromRate, int toRate) {
    if (fromRate == toRate || in.empty() || fromRate <= 0 || toRate <= 0) return in;
    const double ratio = static_cast<double>(toRate) / fromRate;
    if (!src_is_valid_ratio(ratio)) return {};
    // The spare 16 frames leave room for rounding: 1000 samples at ratio 2 get space for 2016, and
    // the resize below trims to what was produced.
    std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = ratio;
    if (src_simple(&d, SRC_SINC_FASTEST, 1) != 0) return {};
    out.resize(static_cast<size_t>(d.output_frames_gen));
    return out;
}

bool writeWav16(const std::string& path, const std::vector<float>& mono, int rate, int channels,
                std::string& error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        // There is no handle after a failed open, so the null argument asks for the library's last
        // open error.
        error = sf_strerror(nullptr);
        return false;
    }
    constexpr size_t kChunk = 16384;
    std::vector<float> buf(kChunk * static_cast<size_t>(channels));
    for (size_t pos = 0; pos < mono.size(); pos += kChunk) {
        const size_t n = std::min(kChunk, mono.size() - pos);
        for (size_t i = 0; i < n; ++i) {
            // libsndfile does not clip by default, and a value beyond full scale could wrap round
            // in 16 bits.
            const float s = std::clamp(mono[pos + i], -1.f, 1.f);
            // Channels are interleaved: in stereo, frame 2 fills positions 4 and 5.
            for (int c = 0; c < channels; ++c) buf[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = s;
        }
        if (sf_writef_float(f, buf.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
            // The text must be fetched before sf_close, which ends the handle.
            error = sf_strerror(f);
            sf_close(f);
            return false;
        }
    }
    sf_close(f);
    return true;
}

} // namespace vellor::analysis
