// An unbounded multi-producer queue between threads.
//
// The lock is held only to push or to pop one item, never while an item is handled.
// Pushing never blocks. Once closed, the channel drops what it held and every later push;
// a closed channel is how the receiving side says it will never look again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::serial {

template <class T> class Channel {
  public:
    // Queues `item`; returns false (and drops it) when the channel is closed.
    bool push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
        return true;
    }

    // The oldest item, or nothing when the channel is empty. Never blocks.
    std::optional<T> try_pop() {
        std::lock_guard lock(mutex_);
        return take();
    }

    // The oldest item when `wanted` holds for it, else nothing. Never blocks.
    template <class Pred> std::optional<T> try_pop_if(Pred&& wanted) {
        std::lock_guard lock(mutex_);
        if (items_.empty() || !wanted(items_.front())) return std::nullopt;
        return take();
    }

    // The oldest item, waiting up to `limit` for one to arrive.
    std::optional<T> pop_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, limit, [&] { return !items_.empty() || closed_; });
        return take();
    }

    // The oldest item, waiting for one as long as it takes; nothing once the channel is
    // closed.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        return take();
    }

    // Waits up to `limit` for an item (or the close) without taking it; true when one is
    // there.
    bool wait_for(std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, limit, [&] { return !items_.empty() || closed_; });
        return !items_.empty();
    }

    void close() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(items_);
        }
        ready_.notify_all();
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return items_.empty();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

  private:
    std::optional<T> take() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        return item;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
};

} // namespace velmora::serial
