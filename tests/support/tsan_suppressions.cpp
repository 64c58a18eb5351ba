// ThreadSanitizer's built-in suppressions for the test programs of the thread
// build. An exception that a worker's task throws reaches its waiter through
// the future as a shared exception object. libstdc++ counts its references
// with atomics in code built without ThreadSanitizer, so the sanitizer does not
// see that the waiter's last use comes before the worker frees the object,
// whichever thread drops the last reference. Only races whose stack goes
// through that release are suppressed: the future's result being destroyed
// (frames of our own build, always unwound) or the exception pointer's release
// (inside libstdc++, whose frames are not always unwound).
extern "C" const char* __tsan_default_suppressions() {
    return "race:std::__future_base::_Result*_M_destroy\n"
           "race:std::__exception_ptr::exception_ptr::_M_release\n";
}
