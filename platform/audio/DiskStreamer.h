#pragma once
// Streaming audio files from disk.
//
// A FileStream keeps a pool of chunks (a few seconds of stereo audio at the
// graph's rate). Reader threads of the DiskStreamer decode the file into free
// chunks ahead of the play position; the audio thread takes filled chunks and
// hands them back once played. Both directions are wait-free queues.
//
// Every play from a new position opens a read session, numbered by an epoch:
// the reader starts decoding at the session's position and tags each chunk
// with the epoch, and the audio thread drops chunks of other sessions. When
// the audio thread runs ahead of the reader (a late disk read) it plays
// silence for the missing frames and moves on; the reader notices and skips
// ahead to where the audio thread is.
#include "platform/audio/LockFree.h"
#include "platform/core/Result.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct sf_private_tag;
struct SRC_STATE_tag;

namespace vellor::audio {

inline constexpr int kStreamChunkFrames = 4096;

class DiskStreamer;

class FileStream {
public:
    // Opens the file for streaming at `outputRate`; nothing is decoded until a
    // session is requested.
    static Result<std::shared_ptr<FileStream>> open(const QString& path, double outputRate,
                                                    double readAheadSeconds = 3.0);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    const QString& path() const { return path_; }
    std::int64_t lengthFrames() const { return length_; } // at the output rate
    double fileSampleRate() const { return fileRate_; }
    int fileChannels() const { return fileChannels_; }

    // Main thread: the reader fills the pool from `position` (output frames)
    // for session `epoch` from now on.
    void request(std::uint16_t epoch, std::int64_t position);

    // Audio thread: writes `frames` frames of session `epoch` starting at
    // `position` into left and right. Frames past the end of the file are
    // silent. Frames whose data has not arrived are silent too, unless `wait`
    // is set (offline rendering), in which case the call waits for the reader.
    // Returns the number of frames that were missing.
    int read(std::uint16_t epoch, std::int64_t position, float* left, float* right, int frames, bool wait) noexcept;

    // Audio thread: what is buffered of session `epoch` from `position` on,
    // up to `frames` frames, never waiting and never giving back a chunk of
    // another session (a new one queued behind it); returns the frames
    // written, from the first on (the rest are left as they were).
    int readBuffered(std::uint16_t epoch, std::int64_t position, float* left, float* right, int frames) noexcept;

    // Audio thread: gives back every chunk buffered for other sessions, so
    // that the reader can fill the new session before it is played.
    void dropOtherSessions(std::uint16_t epoch) noexcept;

    // Reader threads: decodes a few chunks when there is room; returns
    // whether it did any work. `played` is set when the audio thread has read
    // on since the last call.
    bool service(bool& played);

private:
    friend class DiskStreamer;
    struct Chunk {
        std::int64_t start = 0;
        int frames = 0;
        std::uint16_t epoch = 0;
    };
    FileStream(const QString& path, double outputRate, int chunks);
    float* chunkData(int index, int channel) {
        return data_.get() + (static_cast<std::size_t>(index) * 2 + static_cast<std::size_t>(channel)) * kStreamChunkFrames;
    }
    std::size_t poolBytes() const {
        return static_cast<std::size_t>(chunkCount_) * 2 * kStreamChunkFrames * sizeof(float);
    }
    const Chunk* chunkFor(std::uint16_t epoch, std::int64_t position) noexcept;
    void prefetch(std::uint16_t epoch, std::int64_t position, int frames) noexcept;
    void startSession(std::uint16_t epoch, std::int64_t position);
    void seekTo(std::int64_t position);
    int decode(float* left, float* right, int maxFrames);
    int readFileFrames(int maxFrames); // into fileBuf_, returns frames read
    void signalProgress();
    void warmAhead(std::uint64_t consumer) noexcept;

    QString path_;
    double outputRate_;
    double fileRate_ = 0;
    int fileChannels_ = 0;
    std::int64_t fileFrames_ = 0;
    std::int64_t length_ = 0;
    int chunkCount_;

    std::vector<Chunk> meta_;
    // Left uninitialised: a reader writes a chunk before it is read (locking
    // it in memory, where allowed, brings its pages in at open).
    std::unique_ptr<float[]> data_;
    bool locked_ = false; // data_ is locked in memory
    SpscQueue<std::uint16_t> filled_; // reader -> audio
    SpscQueue<std::uint16_t> free_;   // audio -> reader

    // Audio thread.
    int current_ = -1;

    // Reader side (under ioMutex_).
    std::mutex ioMutex_;
    sf_private_tag* sf_ = nullptr;
    SRC_STATE_tag* src_ = nullptr;
    std::vector<float> fileBuf_; // interleaved as in the file
    std::vector<float> inBuf_;   // stereo interleaved, at the file's rate
    std::vector<float> outBuf_;  // stereo interleaved, at the output rate
    long inFrames_ = 0;
    long inOffset_ = 0;
    bool fileEof_ = false;
    bool active_ = false;
    bool eof_ = false;
    std::uint16_t readEpoch_ = 0;
    std::int64_t readPos_ = 0;
    int spare_ = -1;
    // The chunks handed to the audio thread and not yet played, oldest
    // first (a ring of chunkCount_ entries).
    struct Handed {
        int index;
        Chunk chunk;
        bool warm;
    };
    std::vector<Handed> handed_;
    int handedFirst_ = 0;
    int handedCount_ = 0;

    // Main thread -> reader.
    std::mutex requestMutex_;
    bool requestPending_ = false;
    std::uint16_t requestEpoch_ = 0;
    std::int64_t requestPos_ = 0;

    std::atomic<std::uint64_t> consumer_; // (epoch, position) the audio thread reached
    std::uint64_t consumerSeen_ = ~std::uint64_t{0}; // readers, under ioMutex_: consumer_ at the last service()
    std::atomic<std::uint64_t> end_;      // (epoch, position) where the session's data ends
    std::atomic<std::uint32_t> progress_{0};
    std::atomic<bool> removed_{false};
    std::atomic<DiskStreamer*> streamer_{nullptr};
};

class DiskStreamer {
public:
    explicit DiskStreamer(int threads = 2);
    ~DiskStreamer();
    DiskStreamer(const DiskStreamer&) = delete;
    DiskStreamer& operator=(const DiskStreamer&) = delete;

    void add(const std::shared_ptr<FileStream>& stream);
    // Returns once no reader thread works on the stream any more.
    void remove(FileStream* stream);

    // Wakes the reader threads. `force`: also when they are between checks
    // (used by waiting offline renders); otherwise only sleeping ones.
    void wake(bool force = false);

    // While held, no reader decodes anything: a disk that does not answer
    // (lets tests starve a player on purpose). Holding returns once no reader
    // is working any more.
    void setHeld(bool held);

private:
    void run();

    int threadCount_;
    std::mutex listMutex_;
    std::vector<std::shared_ptr<FileStream>> streams_;
    std::atomic<std::uint64_t> listVersion_{0};

    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool wakeFlag_ = false;
    std::atomic<bool> wakePending_{false}; // a wake() without force is on its way
    std::atomic<int> sleeping_{0};
    std::atomic<bool> quit_{false};
    std::atomic<bool> held_{false};
    std::atomic<int> busy_{0};
    std::vector<std::thread> threads_;
};

} // namespace vellor::audio
