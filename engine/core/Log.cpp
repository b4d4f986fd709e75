/*
 * Passes each log line to the console and to the added sinks under one mutex, so lines from
 * different threads reach every sink in the same order. The list shares ownership of its sinks, so
 * one stays alive until it is removed. CaptureSink has a lock of its own because its readers don't
 * go through Log.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <cstdio>

namespace nacre {

namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    std::shared_ptr<ConsoleSink> console = std::make_shared<ConsoleSink>();
    bool consoleEnabled = true;
};

LogState& state()
{
    static LogState s;
    return s;
}

} // namespace

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "info";
}

void ConsoleSink::write(LogLevel level, std::string_view text)
{
    // The explicit length is needed because a string_view need not end in a zero byte.
    std::fprintf(stderr, "[%s] %.*s\n", logLevelName(level), int(text.size()), text.data());
}

// Append mode keeps what the file already holds. If opening fails, m_file is null and write drops
// its lines; isOpen tells the two cases apart.
FileSink::FileSink(const std::string& path) : m_file(std::fopen(path.c_str(), "a")) {}

FileSink::~FileSink()
{
    if (m_file)
        std::fclose(m_file);
}

void FileSink::write(LogLevel level, std::string_view text)
{
    if (!m_file)
        return;
    std::fprintf(m_file, "%s %.*s\n", logLevelName(level), int(text.size()), text.data());
    std::fflush(m_file);
}

void CaptureSink::write(LogLevel level, std::string_view text)
{
    std::lock_guard lock(m_mutex);
    m_lines.push_back({level, std::string(text)});
}

std::vector<CaptureSink::Line> CaptureSink::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

// Takes no lock here: count locks m_mutex, which can't be locked twice by one thread.
bool CaptureSink::contains(std::string_view fragment) const { return count(fragment) > 0; }

bool CaptureSink::containsAt(LogLevel level, std::string_view fragment) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const Line& l) {
        return l.level == level && l.text.find(fragment) != std::string::npos;
    });
}

size_t CaptureSink::count(std::string_view fragment) const
{
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_lines.begin(), m_lines.end(),
                                [&](const Line& l) { return l.text.find(fragment) != std::string::npos; }));
}

void CaptureSink::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void Log::write(LogLevel level, std::string_view text)
{
    auto& s = state();
    // Held while the sinks write, so a sink must not log or add or remove sinks from its own
    // write. In return, no write is still running in a sink once removeSink has returned.
    std::lock_guard lock(s.mutex);
    if (s.consoleEnabled)
        s.console->write(level, text);
    for (auto& sink : s.sinks)
        sink->write(level, text);
}

void Log::addSink(std::shared_ptr<LogSink> sink)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::move(sink));
}

void Log::removeSink(const std::shared_ptr<LogSink>& sink)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Matches by pointer and removes every entry for it, even if the sink was added twice; an
    // unknown sink changes nothing.
    s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), sink), s.sinks.end());
}

void Log::setConsoleEnabled(bool enabled)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.consoleEnabled = enabled;
}

ScopedLogCapture::ScopedLogCapture() : m_sink(std::make_shared<CaptureSink>()) { Log::addSink(m_sink); }

ScopedLogCapture::~ScopedLogCapture() { Log::removeSink(m_sink); }

} // namespace nacre
