// A thread that delivers an output pin's samples in order, so that the
// producer hands a sample over and goes on instead of waiting for the
// receiver (a renderer drawing the preview).
//
// Receive queues a sample and returns; while the queue holds `maxLength`
// items it waits for room (the bound), unless the queue is flushing or being
// destroyed, when the sample is dropped at once. End of stream is queued
// behind the samples. BeginFlush drops everything queued, releases a waiting
// producer and passes the flush on at once; EndFlush waits until the thread
// is out of its current delivery and passes it on. The destructor ends the
// thread and releases what is queued.
//
// The pin must stay connected while the queue exists (the owner makes the
// queue when the pin becomes active and destroys it when it becomes
// inactive). The destructor does not wait on the receiver: when the thread
// is inside a delivery it flushes the receiver (begin and end) to get it
// back.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "graph/core/Filter.h"

namespace reel {

class OutputQueue {
public:
    // Starts the thread (named `threadName`). Throws std::system_error when
    // no thread can be started.
    OutputQueue(BaseOutputPin* pin, size_t maxLength, std::string threadName = "output-queue");
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // Ok when queued; Flushing when dropped (flushing or closing).
    Flow Receive(const SampleRef& sample);
    Flow EndOfStream();
    Flow BeginFlush();
    Flow EndFlush();

    // Items waiting (not counting one being delivered).
    size_t Length() const;
    // Result of the latest delivery.
    Flow LastResult() const;

private:
    struct Item {
        SampleRef sample;  // empty: end of stream
    };
    void Main(std::string name);

    BaseOutputPin* const pin_;
    const size_t maxLength_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    // Protected by lock_.
    std::deque<Item> queue_;
    bool flushing_ = false;
    uint64_t flushes_ = 0;  // a waiting producer gives up when this moves
    bool quit_ = false;
    bool busy_ = false;  // the thread is inside a call to the pin
    Flow lastResult_ = Flow::Ok;

    std::thread thread_;
};

}  // namespace reel
