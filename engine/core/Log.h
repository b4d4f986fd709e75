// The engine log: three levels, any number of sinks, each line's text kept exactly.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

enum class LogLevel { Info, Warning, Error };

const char* logLevelName(LogLevel level);

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view text) = 0;
};

// Writes "[info] text" lines to stderr.
class ConsoleSink : public LogSink {
public:
    void write(LogLevel level, std::string_view text) override;
};

// Appends "level text" lines to a file, flushed per line so a crash loses nothing.
class FileSink : public LogSink {
public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    bool isOpen() const { return m_file != nullptr; }
    void write(LogLevel level, std::string_view text) override;

private:
    std::FILE* m_file = nullptr;
};

// Keeps every line in memory; tests read it back.
class CaptureSink : public LogSink {
public:
    struct Line {
        LogLevel level;
        std::string text;
    };
    void write(LogLevel level, std::string_view text) override;
    std::vector<Line> lines() const;
    bool contains(std::string_view fragment) const;
    bool containsAt(LogLevel level, std::string_view fragment) const;
    size_t count(std::string_view fragment) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Process-wide log. Thread-safe: workers and the network thread log too.
class Log {
public:
    static void info(std::string_view text) { write(LogLevel::Info, text); }
    static void warning(std::string_view text) { write(LogLevel::Warning, text); }
    static void error(std::string_view text) { write(LogLevel::Error, text); }
    static void write(LogLevel level, std::string_view text);

    static void addSink(std::shared_ptr<LogSink> sink);
    static void removeSink(const std::shared_ptr<LogSink>& sink);
    // The console sink is on by default; headless tests turn it off to keep output short.
    static void setConsoleEnabled(bool enabled);
};

// Installs a capture sink for the lifetime of the object.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    CaptureSink& sink() { return *m_sink; }
    CaptureSink* operator->() { return m_sink.get(); }

private:
    std::shared_ptr<CaptureSink> m_sink;
};

} // namespace nacre
