// Thread-sanitizer suppressions for the render tests, read by the sanitizer
// at start-up (no effect in other builds). Only libraries that are not built
// with the sanitizer are listed: their own locking is invisible to it.
extern "C" const char* __tsan_default_suppressions() {
    return
        // Qt's raster engine hands image drawing to its thread pool and
        // waits on a QWaitCondition (futex-based, uninstrumented).
        "race:QWaitCondition\n"
        // PulseAudio's client threads, started when Qt looks for outputs.
        "race:libpulsecommon\n"
        "race:libpulse.so\n";
}
