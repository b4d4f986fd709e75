# Sanitizer settings shared by scripts/test (the suite) and scripts/fuzz (the fuzz targets).
# Any finding stops the process that made it. The suppression files beside this one list
# third-party code only, each entry with the library it belongs to.
sanitizers_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# allocator_may_return_null: a refused huge allocation throws std::bad_alloc as it does without
# ASan, which is what the size checks under test rely on.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$sanitizers_dir/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$sanitizers_dir/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitizers_dir/tsan.supp"
