#pragma once
// Wait-free building blocks shared by the main thread, the disk reader and the
// audio thread. None of the audio-thread operations locks or allocates.
//
//   SpscQueue<T>    bounded single-producer/single-consumer queue
//   TripleBuffer<T> latest-value mailbox: one writer, one reader, both wait-free
//   RcuCell<T>      an object published by the main thread, adopted by the audio
//                   thread at a block boundary; what the audio thread lets go of
//                   is handed back and destroyed on the main thread. The audio
//                   thread may keep the object it replaced for a cross-fade.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace vellor::audio {

inline constexpr std::size_t kCacheLine = 64;

template <class T>
class SpscQueue {
    static_assert(std::is_trivially_copyable_v<T>, "SpscQueue holds plain values");

public:
    // Capacity is rounded up to a power of two.
    explicit SpscQueue(std::size_t capacity) {
        std::size_t c = 2;
        while (c < capacity) c <<= 1;
        slots_.resize(c);
        mask_ = c - 1;
    }
    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    std::size_t capacity() const noexcept { return mask_ + 1; }

    // Producer side.
    bool push(const T& v) noexcept {
        const std::size_t t = tail_.load(std::memory_order_relaxed);
        if (t - head_.load(std::memory_order_acquire) > mask_) return false;
        slots_[t & mask_] = v;
        tail_.store(t + 1, std::memory_order_release);
        return true;
    }
    bool full() const noexcept {
        return tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire) > mask_;
    }

    // Consumer side.
    bool pop(T& out) noexcept {
        const std::size_t h = head_.load(std::memory_order_relaxed);
        if (h == tail_.load(std::memory_order_acquire)) return false;
        out = slots_[h & mask_];
        head_.store(h + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: the next value without taking it, or null.
    const T* front() const noexcept {
        const std::size_t h = head_.load(std::memory_order_relaxed);
        if (h == tail_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[h & mask_];
    }

    // Either side; exact only when the other side is idle.
    std::size_t size() const noexcept {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }

private:
    std::vector<T> slots_;
    std::size_t mask_ = 0;
    alignas(kCacheLine) std::atomic<std::size_t> head_{0};
    alignas(kCacheLine) std::atomic<std::size_t> tail_{0};
};

// The reader always sees the most recent complete value the writer stored.
template <class T>
class TripleBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "TripleBuffer holds plain values");

public:
    explicit TripleBuffer(const T& initial = T{}) {
        for (auto& s : slots_) s = initial;
    }

    // Writer side.
    void write(const T& v) noexcept {
        slots_[back_] = v;
        back_ = state_.exchange(static_cast<std::uint8_t>(back_ | kFresh), std::memory_order_acq_rel) & kIndex;
    }

    // Reader side: the latest value (the same one again when nothing new came).
    const T& read() noexcept {
        if (state_.load(std::memory_order_relaxed) & kFresh)
            front_ = state_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return slots_[front_];
    }

private:
    static constexpr std::uint8_t kIndex = 3;
    static constexpr std::uint8_t kFresh = 4;
    T slots_[3];
    std::uint8_t back_ = 0;   // writer's
    std::uint8_t front_ = 1;  // reader's
    std::atomic<std::uint8_t> state_{2};
};

// One published object of type T. publish() and collect() run on the main
// thread; acquire() on the audio thread. An object stays alive while the audio
// thread may still use it and is released by the next collect() after that.
template <class T>
class RcuCell {
    struct Holder {
        std::shared_ptr<T> object;
    };

public:
    explicit RcuCell(std::size_t retireCapacity = 64) : retired_(retireCapacity) {}
    RcuCell(const RcuCell&) = delete;
    RcuCell& operator=(const RcuCell&) = delete;
    // The owner makes sure the audio thread no longer calls acquire().
    ~RcuCell() {
        delete pending_.load(std::memory_order_acquire);
        for (Holder* h : {current_, previous_}) {
            if (h && keeper_) keeper_(std::move(h->object));
            delete h;
        }
        collect();
    }

    // Main thread. A published object that the audio thread never picked up is
    // dropped here directly.
    void publish(std::shared_ptr<T> object) {
        latest_ = object;
        delete pending_.exchange(new Holder{std::move(object)}, std::memory_order_acq_rel);
        collect();
    }

    // Main thread: what was published last.
    const std::shared_ptr<T>& latest() const noexcept { return latest_; }

    // Main thread: frees what the audio thread has let go of (or hands it to
    // the keeper, when one is set).
    void collect() {
        Holder* h = nullptr;
        while (retired_.pop(h)) {
            if (keeper_) keeper_(std::move(h->object));
            delete h;
        }
    }
    // Main thread: objects the audio thread lets go of go to `keeper` from
    // now on, for an owner whose other threads may still use them.
    void setKeeper(std::function<void(std::shared_ptr<T>)> keeper) { keeper_ = std::move(keeper); }

    // Audio thread: the current object, adopting a newly published one first.
    T* acquire() noexcept {
        if (pending_.load(std::memory_order_relaxed) != nullptr && !retired_.full()) {
            if (Holder* h = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
                if (current_) retired_.push(current_);
                current_ = h;
            }
        }
        return current_ ? current_->object.get() : nullptr;
    }

    // Audio thread: like acquire(), but the object a newly published one
    // replaces stays alive as previous() until releasePrevious(), so the two
    // can run side by side for a while. While one is kept, a newly published
    // object waits.
    T* acquireKeepingPrevious() noexcept {
        if (previous_ == nullptr && pending_.load(std::memory_order_relaxed) != nullptr) {
            if (Holder* h = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
                previous_ = current_;
                current_ = h;
            }
        }
        return current_ ? current_->object.get() : nullptr;
    }
    // Audio thread: whether a newly published object waits to be taken over.
    bool hasPending() const noexcept { return pending_.load(std::memory_order_relaxed) != nullptr; }
    // Audio thread: the object kept by acquireKeepingPrevious(), or null.
    T* previous() const noexcept { return previous_ ? previous_->object.get() : nullptr; }
    // Audio thread: hands previous() back to the main thread (false, and kept,
    // while the hand-back queue is full).
    bool releasePrevious() noexcept { return release(previous_); }
    // Audio thread: hands the current object back; acquire() gives null until
    // something new is published.
    bool releaseCurrent() noexcept { return release(current_); }

private:
    bool release(Holder*& h) noexcept {
        if (h == nullptr) return true;
        if (!retired_.push(h)) return false;
        h = nullptr;
        return true;
    }

    std::atomic<Holder*> pending_{nullptr};
    Holder* current_ = nullptr;  // audio thread
    Holder* previous_ = nullptr; // audio thread
    SpscQueue<Holder*> retired_;
    std::shared_ptr<T> latest_; // main thread
    std::function<void(std::shared_ptr<T>)> keeper_; // main thread
};

// Raises `a` to at least v (lock-free compare-and-swap loop).
inline void atomicMax(std::atomic<float>& a, float v) noexcept {
    float cur = a.load(std::memory_order_relaxed);
    while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

} // namespace vellor::audio
