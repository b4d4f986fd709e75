/*
 * Collects LuaJIT's profiler samples in one process-wide record and turns them into a text report.
 * start() hands that record to the VM, which passes it back to onSample; there the samples are
 * added to the totals per VM state and to two maps, by function and by line. report() copies the
 * totals and the sorted heads of both maps, format() lays them out as text, and writeReport()
 * joins the two. Only clear() resets the counts.
 */
#include "engine/lua/LuaProfiler.h"

#include "engine/core/AtomicFile.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace nacre {

namespace {

struct Counts {
    lua_State* L = nullptr; // the state being profiled, null when none is
    int intervalMs = LuaProfiler::kDefaultIntervalMs;
    uint64_t samples = 0;
    uint64_t interpreted = 0, compiled = 0, inC = 0, collecting = 0, compiling = 0;
    std::unordered_map<std::string, uint64_t> functions;
    std::unordered_map<std::string, uint64_t> lines;
    std::string reportFile;
};

// A function-local static is built on first use, so the report file can be set before any
// profiling starts.
Counts& counts()
{
    static Counts c;
    return c;
}

// Called by the VM at a safe point (never inside a signal handler), so it may allocate.
void onSample(void* data, lua_State* L, int samples, int vmstate)
{
    auto& c = *static_cast<Counts*>(data);
    // One callback can stand for several samples, so everything below adds n rather than 1.
    const auto n = uint64_t(samples > 0 ? samples : 0);
    c.samples += n;
    switch (vmstate) {
    case 'N': c.compiled += n; break;
    case 'I': c.interpreted += n; break;
    case 'C': c.inC += n; break;
    case 'G': c.collecting += n; break;
    case 'J': c.compiling += n; break;
    default: break;
    }
    size_t len = 0;
    // "p": chunk names whole ("ui/main/Login.lua"), not cut to the file's name.
    const char* f = luaJIT_profile_dumpstack(L, "pF", 1, &len);
    // The dumped text is not zero-terminated and lives in a buffer the next dump reuses, so it is
    // copied by length before the second call.
    c.functions[std::string(f, len)] += n;
    const char* l = luaJIT_profile_dumpstack(L, "pl", 1, &len);
    c.lines[std::string(l, len)] += n;
}

std::vector<LuaProfiler::Entry> hottest(const std::unordered_map<std::string, uint64_t>& map, size_t top)
{
    std::vector<LuaProfiler::Entry> out;
    out.reserve(map.size());
    for (auto& [where, samples] : map)
        out.push_back({where, samples});
    // Equal counts are ordered by name, because the map's own order is unspecified and the report
    // would otherwise vary. With a:5, b:9, c:5 and top 2, the result is b, a.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.samples != b.samples ? a.samples > b.samples : a.where < b.where;
    });
    if (out.size() > top)
        out.resize(top);
    return out;
}

} // namespace

bool LuaProfiler::start(lua_State* L, int intervalMs, std::string* why)
{
    Counts& c = counts();
    // A second start on the same state succeeds but keeps the interval already running.
    if (c.L == L)
        return true;
    if (c.L) {
        if (why)
            *why = "another script state is being profiled";
        return false;
    }
    // An interval of 0 becomes 1 and 5000 becomes 1000; the report shows the clamped value.
    c.intervalMs = std::clamp(intervalMs, 1, 1000);
    // "l": samples at line granularity, so both the function and the line of each are known.
    std::string mode = "li" + std::to_string(c.intervalMs);
    luaJIT_profile_start(L, mode.c_str(), onSample, &c);
    c.L = L;
    return true;
}

void LuaProfiler::stop(lua_State* L)
{
    Counts& c = counts();
    if (!c.L || c.L != L)
        return;
    luaJIT_profile_stop(c.L);
    c.L = nullptr;
}

bool LuaProfiler::isRunning() { return counts().L != nullptr; }

void LuaProfiler::clear()
{
    // The profiled state, interval and report file stay, so a running profiler goes on counting
    // from zero.
    Counts& c = counts();
    c.samples = c.interpreted = c.compiled = c.inC = c.collecting = c.compiling = 0;
    c.functions.clear();
    c.lines.clear();
}

LuaProfiler::Report LuaProfiler::report(size_t top)
{
    const Counts& c = counts();
    Report r;
    r.samples = c.samples;
    r.intervalMs = c.intervalMs;
    r.interpreted = c.interpreted;
    r.compiled = c.compiled;
    r.inC = c.inC;
    r.collecting = c.collecting;
    r.compiling = c.compiling;
    r.functions = hottest(c.functions, top);
    r.lines = hottest(c.lines, top);
    return r;
}

std::string LuaProfiler::format(const Report& r)
{
    // Shares are of all samples, 50 of 200 giving 25.0, so a table cut to its top entries can add
    // up to less than 100. With no samples every share is 0.
    auto percent = [&](uint64_t n) { return r.samples ? 100.0 * double(n) / double(r.samples) : 0.0; };
    std::string out;
    char line[512];
    // The kernel may deliver CPU-time timers more coarsely than asked, so no duration is claimed.
    std::snprintf(line, sizeof line, "Lua profile: %llu samples, asked for every %d ms of CPU time\n",
                  static_cast<unsigned long long>(r.samples), r.intervalMs);
    out += line;
    std::snprintf(line, sizeof line,
                  "Where the VM was: interpreted %.1f%%, compiled %.1f%%, C %.1f%%, garbage collector %.1f%%, "
                  "JIT compiler %.1f%%\n",
                  percent(r.interpreted), percent(r.compiled), percent(r.inC), percent(r.collecting), percent(r.compiling));
    out += line;
    auto table = [&](const char* title, const std::vector<Entry>& entries) {
        out += "\n";
        out += title;
        out += "\n  samples       %  where\n";
        for (const Entry& e : entries) {
            std::snprintf(line, sizeof line, "  %7llu  %5.1f%%  ", static_cast<unsigned long long>(e.samples),
                          percent(e.samples));
            // The name is appended outside the fixed buffer, so a long one is not cut.
            out += line;
            out += e.where;
            out += "\n";
        }
    };
    table("Hottest functions", r.functions);
    table("Hottest lines", r.lines);
    return out;
}

void LuaProfiler::setReportFile(std::string path) { counts().reportFile = std::move(path); }

const std::string& LuaProfiler::reportFile() { return counts().reportFile; }

bool LuaProfiler::writeReport(std::string* why)
{
    const std::string& path = reportFile();
    if (path.empty()) {
        if (why)
            *why = "no report file is set";
        return false;
    }
    // report() is called with its default limit of 30 entries per table.
    return AtomicFile::write(path, format(report()), why);
}

} // namespace nacre
