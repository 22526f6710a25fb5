// The picture conversion stage of the media source: the "vconv" thread, which
// converts and delivers the pictures the video decoder ("vdec") stages, so
// the decoder goes on with the next packet meanwhile.
//
// vdec starts the stage (Start) when the process may use two cores and ends
// it (End) before it ends itself; on one core the stage stays off and vdec
// converts and delivers itself. Pictures travel by reference through a ring
// of kDepth slots: vdec fills the slot after the last taken one (Put, which
// waits for room), vconv empties the first and hands it to the work given at
// construction. The slots' first and count are guarded by the owner's lock,
// and every change of them wakes the owner's condition, so the owner can
// count the stage into its own waits (EmptyLocked: a decoder is idle only
// once its stage is empty). A slot belongs to whichever side the count
// says. On abort (the owner's predicate) Put gives up and vconv drops what
// it holds instead of delivering it; every wait of the stage ends then.
#pragma once

#include "media/FFmpegPtr.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace reel {

class PictureStage {
public:
    static constexpr int kDepth = 3;

    using Work = std::function<void(const AVFrame* picture, double start, double end)>;
    using Aborted = std::function<bool()>;

    // `lock` and `cv` are the owner's; `work` converts and delivers one
    // picture on the vconv thread. Throws std::bad_alloc.
    PictureStage(std::mutex& lock, std::condition_variable& cv, Aborted aborted, Work work);
    ~PictureStage();
    PictureStage(const PictureStage&) = delete;
    PictureStage& operator=(const PictureStage&) = delete;

    // vdec: starts vconv when two cores may be used; on() says whether it runs.
    void Start();
    // vdec: lets vconv deliver what is staged, then joins it.
    void End();
    // Whether vconv runs (vdec's own flag).
    bool on() const { return on_; }
    // vdec: stages a reference to `picture`, waiting for a free slot; drops
    // it on abort or when memory runs out.
    void Put(const AVFrame* picture, double start, double end);
    // vdec: waits until every staged picture is delivered (or dropped).
    void WaitEmpty();
    // Nothing is staged or being converted (owner's lock held).
    bool EmptyLocked() const { return count_ == 0; }

private:
    struct Slot {
        FramePtr frame;
        double start = 0;
        double end = 0;
    };

    void Main();

    std::mutex& lock_;
    std::condition_variable& cv_;
    const Aborted aborted_;
    const Work work_;
    std::thread thread_;
    bool on_ = false;   // vdec's
    // Owner's lock:
    bool run_ = false;  // cleared to end vconv once it is empty
    int first_ = 0;
    int count_ = 0;     // waiting or being converted
    std::array<Slot, kDepth> ring_;
};

}  // namespace reel
