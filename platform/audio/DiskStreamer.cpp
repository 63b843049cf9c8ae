/*
 * Decodes sound files into a pool of chunks ahead of playback and serves those chunks to the
 * render. request() leaves a session for the readers; run() calls service() on the streams, which
 * starts the session, decodes into chunks from free_ and pushes them to filled_; read() copies
 * them out and returns them through free_. consumer_ tells the readers how far playback has come,
 * end_ tells playback where the data stops, and progress_ wakes a read that waits. A stream has to
 * be handed to DiskStreamer::add() before its requests are served.
 */
#include "platform/audio/DiskStreamer.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/ThreadPriority.h"
#include "platform/core/Numeric.h"

#include <QFile>
#include <QFileInfo>

#include <samplerate.h>
#include <sndfile.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vellor::audio {

namespace {

constexpr std::uint64_t kNone = ~std::uint64_t{0};
constexpr std::uint64_t kPosMask = (std::uint64_t{1} << 48) - 1;
constexpr int kChunksPerService = 4;

// Stereo frames into two channels. The chunks are read by the audio thread
// only a while later: the stores bypass the caches (no reading of the old
// contents first, and no pushing out of what the render keeps there). The
// caller fences before it hands the chunk over.
void deinterleave(const float* in, float* left, float* right, int frames) noexcept {
    int i = 0;
#if defined(__SSE2__)
    // _mm_stream_ps needs 16-byte aligned targets; the two addresses or-ed together show a low bit
    // that either has set. A chunk's channel is 4096 floats, a multiple of 16 bytes, so the pool's
    // own alignment decides for the chunks in it.
    if ((reinterpret_cast<std::uintptr_t>(left) | reinterpret_cast<std::uintptr_t>(right)) % 16 == 0) {
        for (; i + 4 <= frames; i += 4) {
            const __m128 a = _mm_loadu_ps(in + 2 * i), b = _mm_loadu_ps(in + 2 * i + 4);
            // With a = L0 R0 L1 R1 and b = L2 R2 L3 R3 this picks L0 L1 L2 L3; the next line picks
            // R0 R1 R2 R3.
            _mm_stream_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_stream_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
#endif
    for (; i < frames; ++i) {
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
}

// Epoch in the top 16 bits, position in the low 48: epoch 2 at frame 4096 becomes (2 << 48) +
// 4096. One atomic word holds both, so no thread can pair the position of one session with the
// epoch of another. Negative positions become 0.
std::uint64_t pack(std::uint16_t epoch, std::int64_t pos) {
    return (static_cast<std::uint64_t>(epoch) << 48) | (static_cast<std::uint64_t>(std::max<std::int64_t>(pos, 0)) & kPosMask);
}
std::uint16_t epochOf(std::uint64_t v) { return static_cast<std::uint16_t>(v >> 48); }
std::int64_t posOf(std::uint64_t v) { return static_cast<std::int64_t>(v & kPosMask); }

} // namespace

// ---------------------------------------------------------------- FileStream

FileStream::FileStream(const QString& path, double outputRate, int chunks)
    : path_(path), outputRate_(outputRate), chunkCount_(chunks), meta_(static_cast<std::size_t>(chunks)),
      data_(new float[static_cast<std::size_t>(chunks) * 2 * kStreamChunkFrames]), filled_(static_cast<std::size_t>(chunks)),
      free_(static_cast<std::size_t>(chunks)), handed_(static_cast<std::size_t>(chunks)), consumer_(kNone), end_(kNone) {
    for (int i = 0; i < chunks; ++i) free_.push(static_cast<std::uint16_t>(i));
    // The pool stays in memory where the limits allow: a chunk paged out
    // would have the render wait for the disk after all.
    locked_ = lockMemory(data_.get(), poolBytes());
}

Result<std::shared_ptr<FileStream>> FileStream::open(const QString& path, double outputRate, double readAheadSeconds) {
    if (!isPositiveFinite(outputRate)) return fail(QStringLiteral("Invalid output sample rate"));
    AudioFileInfo header;
    auto opened = openSoundFile(path, header);
    if (!opened) return fail(opened.error());
    SNDFILE* sf = *opened;
    SF_INFO info{};
    info.frames = header.frames;
    info.samplerate = static_cast<int>(header.sampleRate);
    info.channels = header.channels;
    const double ahead = isPositiveFinite(readAheadSeconds) ? readAheadSeconds : 3.0;
    // 3 seconds at 48000 Hz is 144000 / 4096 = 35.2, so 36 chunks. The saturating cast keeps a
    // huge read-ahead from overflowing int before the clamp.
    const int chunks = std::clamp(saturatingCast<int>(std::ceil(ahead * outputRate / kStreamChunkFrames)), 4, 1024);
    std::shared_ptr<FileStream> s(new FileStream(path, outputRate, chunks));
    s->sf_ = sf;
    s->fileRate_ = info.samplerate;
    s->fileChannels_ = info.channels;
    s->fileFrames_ = info.frames;
    s->length_ = convertFrameCount(info.frames, info.samplerate, outputRate);
    s->fileBuf_.resize(static_cast<std::size_t>(kStreamChunkFrames) * static_cast<std::size_t>(info.channels));
    if (static_cast<double>(info.samplerate) != outputRate) {
        int err = 0;
        s->src_ = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &err);
        if (!s->src_)
            return fail(QStringLiteral("Could not convert “%1”: %2").arg(QFileInfo(path).fileName(), QString::fromUtf8(src_strerror(err))));
        s->inBuf_.resize(static_cast<std::size_t>(kStreamChunkFrames) * 2);
        s->outBuf_.resize(static_cast<std::size_t>(kStreamChunkFrames) * 2);
    }
    return s;
}

FileStream::~FileStream() {
    if (locked_) unlockMemory(data_.get(), poolBytes());
    if (src_) src_delete(src_);
    if (sf_) sf_close(sf_);
}

void FileStream::request(std::uint16_t epoch, std::int64_t position) {
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        requestPending_ = true;
        requestEpoch_ = epoch;
        requestPos_ = std::max<std::int64_t>(0, position);
    }
    // Without a streamer yet, the request stays pending and is found by the first service() after
    // add().
    if (auto* st = streamer_.load(std::memory_order_acquire)) st->wake(true);
}

// Finds the chunk that holds position or, after a gap, the next one of the session, which then
// starts beyond position; read() checks for that. Chunks of other sessions and those that end at
// or before position go back to free_ on the way. Null means that the queue ran empty.
const FileStream::Chunk* FileStream::chunkFor(std::uint16_t epoch, std::int64_t position) noexcept {
    for (;;) {
        if (current_ >= 0) {
            const Chunk& c = meta_[static_cast<std::size_t>(current_)];
            if (c.epoch == epoch && c.start + c.frames > position) return &c;
            free_.push(static_cast<std::uint16_t>(current_));
            current_ = -1;
        }
        std::uint16_t idx = 0;
        if (!filled_.pop(idx)) return nullptr;
        current_ = idx;
    }
}

void FileStream::dropOtherSessions(std::uint16_t epoch) noexcept {
    if (current_ >= 0 && meta_[static_cast<std::size_t>(current_)].epoch != epoch) {
        free_.push(static_cast<std::uint16_t>(current_));
        current_ = -1;
    }
    while (const std::uint16_t* idx = filled_.front()) {
        if (meta_[*idx].epoch == epoch) break;
        std::uint16_t i = 0;
        filled_.pop(i);
        free_.push(i);
    }
}

int FileStream::read(std::uint16_t epoch, std::int64_t position, float* left, float* right, int frames, bool wait) noexcept {
    int missing = 0;
    int i = 0;
    while (i < frames) {
        const std::int64_t pos = position + i;
        const int rest = frames - i;
        if (pos >= length_) {
            std::memset(left + i, 0, sizeof(float) * static_cast<std::size_t>(rest));
            std::memset(right + i, 0, sizeof(float) * static_cast<std::size_t>(rest));
            break;
        }
        // Taken before the queue is looked at. A chunk pushed between the look and the wait below
        // changes the counter, so the wait returns at once; loaded later, that signal would be
        // lost and the call could sleep on with data ready.
        const std::uint32_t seen = progress_.load(std::memory_order_acquire);
        if (const Chunk* c = chunkFor(epoch, pos)) {
            if (c->start <= pos) {
                const int off = static_cast<int>(pos - c->start);
                const int k = std::min(rest, c->frames - off);
                const int idx = static_cast<int>(c - meta_.data());
                std::memcpy(left + i, chunkData(idx, 0) + off, sizeof(float) * static_cast<std::size_t>(k));
                std::memcpy(right + i, chunkData(idx, 1) + off, sizeof(float) * static_cast<std::size_t>(k));
                i += k;
            } else {
                // The session's data resumes later: what lies before it will not come.
                const int k = static_cast<int>(std::min<std::int64_t>(rest, c->start - pos));
                // Position 4000 with a chunk that starts at 4096 gives 96 silent frames, counted
                // as missing; the next turn copies from the chunk.
                std::memset(left + i, 0, sizeof(float) * static_cast<std::size_t>(k));
                std::memset(right + i, 0, sizeof(float) * static_cast<std::size_t>(k));
                missing += k;
                i += k;
            }
            continue;
        }
        const std::uint64_t end = end_.load(std::memory_order_acquire);
        // The position must match as well as the epoch. If the last chunk arrives just after the
        // lookup, end_ lies beyond pos, and a waiting read goes round again for it instead of
        // ending in silence.
        const bool ended = end != kNone && epochOf(end) == epoch && posOf(end) <= pos;
        if (ended || !wait) {
            std::memset(left + i, 0, sizeof(float) * static_cast<std::size_t>(rest));
            std::memset(right + i, 0, sizeof(float) * static_cast<std::size_t>(rest));
            if (!ended) missing += rest;
            break;
        }
        if (auto* st = streamer_.load(std::memory_order_acquire)) st->wake(true);
        progress_.wait(seen, std::memory_order_acquire);
    }
    // Moves on by the whole block even when frames were missing: service() compares this with its
    // own position and skips what has become too late.
    consumer_.store(pack(epoch, position + frames), std::memory_order_release);
    prefetch(epoch, position + frames, frames);
    if (wait && free_.size() * 2 >= static_cast<std::size_t>(chunkCount_)) {
        // Room for half the read-ahead: have the readers refill it, unless
        // the session's data has all been read (the end of the file).
        const std::uint64_t end = end_.load(std::memory_order_acquire);
        if (end == kNone || epochOf(end) != epoch)
            if (auto* st = streamer_.load(std::memory_order_acquire)) st->wake();
    }
    return missing;
}

// Unlike read() it stops at the first gap instead of filling it, and leaves consumer_ alone, so
// the readers do not see these frames as played.
int FileStream::readBuffered(std::uint16_t epoch, std::int64_t position, float* left, float* right, int frames) noexcept {
    int i = 0;
    while (i < frames && position + i < length_) {
        const std::int64_t pos = position + i;
        if (current_ >= 0) {
            const Chunk& c = meta_[static_cast<std::size_t>(current_)];
            if (c.epoch != epoch || c.start > pos) break; // another session's, or its data comes later
            if (pos < c.start + c.frames) {
                const int off = static_cast<int>(pos - c.start);
                const int k = std::min(frames - i, c.frames - off);
                std::memcpy(left + i, chunkData(current_, 0) + off, sizeof(float) * static_cast<std::size_t>(k));
                std::memcpy(right + i, chunkData(current_, 1) + off, sizeof(float) * static_cast<std::size_t>(k));
                i += k;
                continue;
            }
            free_.push(static_cast<std::uint16_t>(current_)); // played
            current_ = -1;
        }
        const std::uint16_t* next = filled_.front();
        if (!next || meta_[*next].epoch != epoch) break;
        std::uint16_t idx = 0;
        filled_.pop(idx);
        current_ = idx;
    }
    return i;
}

void FileStream::prefetch(std::uint16_t epoch, std::int64_t position, int frames) noexcept {
    // The chunks were written by a reader thread a while ago and have left
    // this core's caches; asking for the next block's part now lets it
    // arrive while the rest of this block is rendered.
    if (current_ < 0) return;
    const Chunk& c = meta_[static_cast<std::size_t>(current_)];
    if (c.epoch != epoch || position < c.start || position >= c.start + c.frames) return;
    const int off = static_cast<int>(position - c.start);
    const int n = std::min(frames, c.frames - off);
    constexpr int kLine = 64 / sizeof(float);
    for (int ch = 0; ch < 2; ++ch) {
        const float* p = chunkData(current_, ch) + off;
        // A cache line is taken as 16 floats. The loop runs one step past n and clamps to the last
        // sample, as p may lie in mid-line: n = 20 asks for samples 0, 16 and 19.
        for (int i = 0; i < n + kLine; i += kLine) __builtin_prefetch(p + std::min(i, n - 1));
    }
}

void FileStream::warmAhead(std::uint64_t consumer) noexcept {
    // A chunk is written seconds before it is played. Memory left alone that
    // long may have gone cold beneath the process (on a virtual machine, the
    // host may have taken the page away), and the first touch then stalls
    // for a long while, which the audio thread cannot afford. The reader
    // touches every page of the chunk the audio thread comes to next, a few
    // tens of milliseconds before.
    constexpr std::int64_t kAhead = kStreamChunkFrames / 2;
    constexpr int kPageFloats = 4096 / sizeof(float);
    const bool live = consumer != kNone;
    const std::uint16_t epoch = live ? epochOf(consumer) : 0;
    const std::int64_t pos = live ? posOf(consumer) : 0;
    while (handedCount_ > 0) {
        const Handed& h = handed_[static_cast<std::size_t>(handedFirst_)];
        // Played, or of a session the audio thread has left.
        const bool gone = h.chunk.epoch != readEpoch_ || (live && h.chunk.epoch == epoch && h.chunk.start + h.chunk.frames <= pos);
        if (!gone) break;
        handedFirst_ = (handedFirst_ + 1) % chunkCount_;
        --handedCount_;
    }
    if (!live || epoch != readEpoch_) return;
    for (int k = 0; k < handedCount_; ++k) {
        Handed& h = handed_[static_cast<std::size_t>((handedFirst_ + k) % chunkCount_)];
        if (h.chunk.start > pos + kAhead) break;
        if (h.warm) continue;
        h.warm = true;
        for (int c = 0; c < 2; ++c) {
            const volatile float* p = chunkData(h.index, c);
            for (int i = 0; i < h.chunk.frames; i += kPageFloats) (void)p[i];
        }
    }
}

void FileStream::signalProgress() {
    progress_.fetch_add(1, std::memory_order_release);
    progress_.notify_all();
}

void FileStream::seekTo(std::int64_t position) {
    readPos_ = position;
    eof_ = false;
    inFrames_ = 0;
    inOffset_ = 0;
    fileEof_ = false;
    std::int64_t fileFrame = position;
    // The position counts output frames, the file its own: frame 96000 at 48000 Hz is frame 88200
    // of a 44100 Hz file.
    if (fileRate_ != outputRate_) fileFrame = saturatingRound<std::int64_t>(static_cast<double>(position) * fileRate_ / outputRate_);
    // The converter carries samples from the old place; without the reset they would sound at the
    // start of the new one.
    if (src_) src_reset(src_);
    // A position past the end or a failed seek is treated as the end of the file: decode() then
    // yields nothing and service() marks the session's end.
    if (fileFrame >= fileFrames_ || sf_seek(sf_, fileFrame, SEEK_SET) < 0) fileEof_ = true;
}

void FileStream::startSession(std::uint16_t epoch, std::int64_t position) {
    readEpoch_ = epoch;
    active_ = true;
    // Clears the previous end mark before the new session is decoded. Epochs have 16 bits and can
    // come round again, and an old mark with the same number could cut the session short.
    end_.store(kNone, std::memory_order_release);
    seekTo(position);
}

// maxFrames must not exceed kStreamChunkFrames, which fileBuf_ is sized for. A read error counts
// as the end of the file, and fileEof_ then holds until the next seekTo().
int FileStream::readFileFrames(int maxFrames) {
    if (fileEof_) return 0;
    const sf_count_t got = sf_readf_float(sf_, fileBuf_.data(), maxFrames);
    if (got <= 0) {
        fileEof_ = true;
        return 0;
    }
    return static_cast<int>(got);
}

// May return fewer than maxFrames near the end of the file, and 0 when nothing is left, which
// service() takes as the end of the session. Mono goes to both channels; of more than two channels
// the first two are used.
int FileStream::decode(float* left, float* right, int maxFrames) {
    const int ch = fileChannels_;
    if (!src_) {
        const int got = readFileFrames(maxFrames);
        const float* in = fileBuf_.data();
        if (ch == 2) {
            deinterleave(in, left, right, got);
        } else {
            for (int i = 0; i < got; ++i) {
                left[i] = in[i * ch];
                right[i] = ch > 1 ? in[i * ch + 1] : in[i * ch];
            }
        }
        return got;
    }
    int produced = 0;
    while (produced < maxFrames) {
        // Refills once the input is used up. From 44100 to 48000 Hz a chunk of output needs about
        // 3763 of the 4096 input frames read, so the rest waits in inBuf_ at inOffset_ for the
        // next call.
        if (inFrames_ == 0 && !fileEof_) {
            const int got = readFileFrames(kStreamChunkFrames);
            const float* in = fileBuf_.data();
            for (int i = 0; i < got; ++i) {
                inBuf_[static_cast<std::size_t>(2 * i)] = in[i * ch];
                inBuf_[static_cast<std::size_t>(2 * i + 1)] = ch > 1 ? in[i * ch + 1] : in[i * ch];
            }
            inFrames_ = got;
            inOffset_ = 0;
        }
        SRC_DATA d{};
        d.data_in = inBuf_.data() + 2 * inOffset_;
        d.input_frames = inFrames_;
        d.data_out = outBuf_.data() + 2 * produced;
        d.output_frames = maxFrames - produced;
        d.src_ratio = outputRate_ / fileRate_;
        // At the end of the file the converter still holds samples in its filter; this flag makes
        // it give them out, and the loop ends once a pass neither takes nor yields frames.
        d.end_of_input = fileEof_ ? 1 : 0;
        if (src_process(src_, &d) != 0) break;
        inOffset_ += d.input_frames_used;
        inFrames_ -= d.input_frames_used;
        produced += static_cast<int>(d.output_frames_gen);
        if (fileEof_ && d.output_frames_gen == 0 && d.input_frames_used == 0) break;
    }
    deinterleave(outBuf_.data(), left, right, produced);
    return produced;
}

bool FileStream::service(bool& played) {
    if (removed_.load(std::memory_order_acquire)) return false;
    // One reader at a time per stream: the reader fields have no other guard, and the queues allow
    // a single producer and a single consumer. Trying instead of waiting lets the second thread go
    // on to another stream.
    std::unique_lock<std::mutex> io(ioMutex_, std::try_to_lock);
    if (!io.owns_lock()) return false;
    bool did = false;
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        if (requestPending_) {
            requestPending_ = false;
            startSession(requestEpoch_, requestPos_);
            did = true;
        }
    }
    if (!active_) return did;
    const std::uint64_t consumer = consumer_.load(std::memory_order_acquire);
    if (consumer != consumerSeen_) played = true;
    consumerSeen_ = consumer;
    warmAhead(consumer);
    // Reading on from readPos_ would yield chunks that are already too late. With readPos_ at 8192
    // and playback at 10240, the next chunk starts at 10240.
    if (!eof_ && consumer != kNone && epochOf(consumer) == readEpoch_ && posOf(consumer) > readPos_) seekTo(posOf(consumer));
    if (eof_) return did;

    for (int n = 0; n < kChunksPerService; ++n) {
        // A chunk taken from free_ that got no data is kept in spare_ for the next session, as
        // pushing to free_ is the audio thread's side of that queue.
        int idx = spare_;
        spare_ = -1;
        if (idx < 0) {
            std::uint16_t i = 0;
            if (!free_.pop(i)) break;
            idx = i;
        }
        const int got = decode(chunkData(idx, 0), chunkData(idx, 1), kStreamChunkFrames);
        if (got <= 0) {
            spare_ = idx;
            eof_ = true;
            // Stored before the signal, so that a waiting read() finds the mark when it wakes.
            end_.store(pack(readEpoch_, readPos_), std::memory_order_release);
            signalProgress();
            return true;
        }
        meta_[static_cast<std::size_t>(idx)] = Chunk{readPos_, got, readEpoch_};
        if (handedCount_ < chunkCount_)
            handed_[static_cast<std::size_t>((handedFirst_ + handedCount_++) % chunkCount_)] = {idx, meta_[static_cast<std::size_t>(idx)], false};
        readPos_ += got;
#if defined(__SSE2__)
        _mm_sfence(); // the chunk's streamed stores are visible before it is handed over
#endif
        filled_.push(static_cast<std::uint16_t>(idx));
        signalProgress();
        did = true;
    }
    return did;
}

// ---------------------------------------------------------------- DiskStreamer

DiskStreamer::DiskStreamer(int threads) : threadCount_(std::max(1, threads)) {}

DiskStreamer::~DiskStreamer() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        quit_.store(true);
        wakeFlag_ = true;
    }
    wakeCv_.notify_all();
    for (auto& t : threads_) t.join();
    std::lock_guard<std::mutex> lock(listMutex_);
    // Streams may outlive the streamer through other owners; request() and read() must then find
    // null here rather than a dead pointer.
    for (auto& s : streams_) s->streamer_.store(nullptr);
}

void DiskStreamer::add(const std::shared_ptr<FileStream>& stream) {
    stream->streamer_.store(this);
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        streams_.push_back(stream);
        listVersion_.fetch_add(1);
    }
    if (threads_.empty()) {
        std::vector<std::atomic<pid_t>> ids(static_cast<std::size_t>(threadCount_));
        for (int i = 0; i < threadCount_; ++i)
            threads_.emplace_back([this, id = &ids[static_cast<std::size_t>(i)]] {
                id->store(currentThreadId(), std::memory_order_release);
                run();
            });
        // The threads write into ids, which is local to this call: waiting for each id keeps the
        // vector alive until the last of those writes.
        for (auto& id : ids) {
            while (id.load(std::memory_order_acquire) == 0) std::this_thread::yield();
            raiseThread(id.load(), ThreadRole::AheadOfRender, "Disk reader");
        }
    }
    wake(true);
}

void DiskStreamer::remove(FileStream* stream) {
    // Set first: readers may still have the stream in their own copy of the list, and service()
    // turns back when it sees the flag.
    stream->removed_.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        streams_.erase(std::remove_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s.get() == stream; }),
                       streams_.end());
        listVersion_.fetch_add(1);
    }
    // Wait for a reader that is decoding this stream right now.
    std::lock_guard<std::mutex> io(stream->ioMutex_);
    stream->streamer_.store(nullptr);
}

void DiskStreamer::wake(bool force) {
    if (!force) {
        // Asked block after block by an offline render: once a call is on its
        // way, the readers are awake or about to be.
        if (sleeping_.load(std::memory_order_relaxed) == 0) return;
        if (wakePending_.exchange(true, std::memory_order_relaxed)) return;
    }
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        wakeFlag_ = true;
    }
    wakeCv_.notify_all();
}

void DiskStreamer::setHeld(bool held) {
    // run() raises busy_ and then reads held_; here held_ is set and then busy_ is read. In that
    // order either the reader sees the hold, or this call sees the reader and waits for it.
    held_.store(held);
    if (!held) {
        wake(true);
        return;
    }
    while (busy_.load() > 0) std::this_thread::yield();
}

void DiskStreamer::run() {
    // The audio thread does not wake the readers while it plays (a system
    // call now and then takes longer than a block): they look every few
    // milliseconds while it reads, and rest longer once nothing has been
    // played for a while (a song loaded and stopped), until called. Playing
    // on from where the streams stand finds seconds already read.
    constexpr auto kPlayingLook = std::chrono::milliseconds(5);
    constexpr auto kRestingLook = std::chrono::milliseconds(100);
    constexpr auto kRestAfter = std::chrono::seconds(1);
    std::vector<std::shared_ptr<FileStream>> local;
    std::uint64_t version = ~std::uint64_t{0};
    auto lastPlayed = std::chrono::steady_clock::now();
    while (!quit_.load(std::memory_order_acquire)) {
        if (listVersion_.load(std::memory_order_acquire) != version) {
            std::lock_guard<std::mutex> lock(listMutex_);
            // A private copy lets the readers decode without listMutex_, so add() and remove() do
            // not wait for the disk to get at the list. It also keeps the streams alive during the
            // round.
            local = streams_;
            version = listVersion_.load();
        }
        bool did = false;
        bool played = false;
        busy_.fetch_add(1);
        if (!held_.load())
            for (auto& s : local) did = s->service(played) || did;
        busy_.fetch_sub(1);
        const auto now = std::chrono::steady_clock::now();
        if (played || did) lastPlayed = now;
        if (!did) {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            // A wake() that came during the round is used up here by another round, not slept
            // through.
            if (wakeFlag_) {
                wakeFlag_ = false;
                wakePending_.store(false, std::memory_order_relaxed);
                continue;
            }
            sleeping_.fetch_add(1);
            // quit_ is tested too, as another reader may have cleared the shared wakeFlag_ first.
            // The wait is 5 ms until a second after the last work or playback, then 100 ms.
            wakeCv_.wait_for(lock, now - lastPlayed < kRestAfter ? kPlayingLook : kRestingLook,
                             [this] { return wakeFlag_ || quit_.load(); });
            sleeping_.fetch_sub(1);
            wakeFlag_ = false;
            wakePending_.store(false, std::memory_order_relaxed);
        }
    }
}

} // namespace vellor::audio
