// Qt's libraries are not built with AddressSanitizer, so when Qt itself reads a widget that a handler deleted during
// the widget's own event, it sees the stale object and carries on. Filling freed memory with a marker byte makes
// such a read fail at once, in the test that caused it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "max_free_fill_size=4096";
}
