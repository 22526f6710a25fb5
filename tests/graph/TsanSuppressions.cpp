// Thread-sanitizer suppressions for the render, conversion and job tests,
// read by the sanitizer at start-up (no effect in other builds). Only
// libraries that are not built with the sanitizer are listed: their own
// locking is invisible to it.
extern "C" const char* __tsan_default_suppressions() {
    return
        // Qt's raster engine hands image drawing to its thread pool and
        // waits on a QWaitCondition (futex-based, uninstrumented).
        "race:QWaitCondition\n"
        // PulseAudio's client threads, started when Qt looks for outputs.
        "race:libpulsecommon\n"
        "race:libpulse.so\n"
        // A decoder's frame threads allocate and fill pictures and hand them
        // over through FFmpeg's atomics (progress, reference counts), which
        // the sanitizer does not see: reads of a decoded picture race with
        // its allocation (av_malloc, or av_buffer_allocz for a zeroed
        // pool buffer), and the last av_buffer_unref with the frame thread's
        // writes. Pictures then go to the encoder thread by reference; a
        // decoder's own reference to a picture may be the last one, so the
        // free of the pool's buffers at the decoder's close races with the
        // encoder's reads in the sanitizer's eyes.
        "race:av_malloc\n"
        "race:av_buffer_allocz\n"
        "race:av_buffer_unref\n"
        "race:av_buffer_pool_uninit\n";
}
