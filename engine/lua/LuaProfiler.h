// The bridge's profiler: LuaJIT's sampling profiler over one script state, counting the functions
// and lines the samples fall in and where the virtual machine was (interpreting, running compiled
// code, in C, collecting garbage, compiling), for a report of the hottest. LuaJIT has one profiler
// per process, so this is one too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace nacre {

class LuaProfiler {
public:
    static constexpr int kDefaultIntervalMs = 1;

    // Starts sampling the state every intervalMs of CPU time (1 to 1000), counts kept from an
    // earlier run of the same state unless cleared. False, with the reason in *why, when another
    // state is being profiled.
    static bool start(lua_State* L, int intervalMs = kDefaultIntervalMs, std::string* why = nullptr);
    // Stops sampling; the counts stay for the report. Only the state being profiled stops it.
    static void stop(lua_State* L);
    static bool isRunning();
    // Forgets the counts.
    static void clear();

    struct Entry {
        std::string where; // "ui/main/Login.lua:12" for a line; a function's name and module for a function
        uint64_t samples = 0;
    };
    struct Report {
        uint64_t samples = 0;
        int intervalMs = kDefaultIntervalMs;
        // Samples by where the VM was: interpreted, compiled, C, garbage collector, JIT compiler.
        uint64_t interpreted = 0, compiled = 0, inC = 0, collecting = 0, compiling = 0;
        std::vector<Entry> functions; // the hottest first
        std::vector<Entry> lines;
    };
    // The counts so far, the `top` hottest functions and lines.
    static Report report(size_t top = 30);
    static std::string format(const Report& report);

    // `nacre run --profile FILE`: the runtime host profiles its state from its start and writes the
    // report here when it closes. Empty: no profiling.
    static void setReportFile(std::string path);
    static const std::string& reportFile();
    // Writes format(report()) to reportFile() whole (atomically); false with the reason in *why.
    static bool writeReport(std::string* why = nullptr);
};

} // namespace nacre
