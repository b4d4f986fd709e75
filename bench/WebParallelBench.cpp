// Parallel GETs through the web requests, against the server that bench/web_parallel.sh starts:
// NACRE_WEB_BENCH_URL is the base URL, NACRE_WEB_BENCH_COUNT the number of files f0..fN-1 under it,
// NACRE_WEB_BENCH_PER_HOST optionally overrides the per-host connection cap.
#include "engine/core/MainThread.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebTransport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace nacre;

static void BM_ParallelGets(benchmark::State& state)
{
    const char* base = std::getenv("NACRE_WEB_BENCH_URL");
    if (!base) {
        state.SkipWithError("NACRE_WEB_BENCH_URL is not set; run bench/web_parallel.sh");
        return;
    }
    const char* countText = std::getenv("NACRE_WEB_BENCH_COUNT");
    int count = countText ? std::atoi(countText) : 500;
    if (const char* perHost = std::getenv("NACRE_WEB_BENCH_PER_HOST")) {
        auto settings = WebTransport::instance().settings();
        settings.maxConnectionsPerHost = std::atoi(perHost);
        WebTransport::instance().configure(settings);
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        std::vector<WebRequestPtr> requests;
        requests.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            requests.push_back(WebRequest::get(std::string(base) + "f" + std::to_string(i)));
        // A frame loop that does nothing but drain.
        for (;;) {
            MainThread::drain();
            bool all = true;
            for (auto& r : requests)
                all = all && r->isDone();
            if (all)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        for (auto& r : requests) {
            if (!r->error().empty() || r->responseCode() != 200) {
                state.SkipWithError(("request failed: " + r->url() + ": " + r->error()).c_str());
                return;
            }
            bytes += r->bytes().size();
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ParallelGets)->Unit(benchmark::kMillisecond)->UseRealTime();
