// The socket channel: framing of full 32 KB reads, and messages from a loopback server cut into
// events on the io thread (the per-frame delivery to scripts is not part of it).
#include "shell/net/ByteBuffer.h"
#include "shell/net/Protocal.h"
#include "shell/net/SocketClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace nacre;

namespace {

std::string frames(size_t count, size_t body)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += char(body & 0xFF);
        out += char(body >> 8);
        out.append(body, 'x');
    }
    return out;
}

// A read of 32 KB carrying frames of the given body size (the last one cut mid-way).
void BM_CutFrames(benchmark::State& state)
{
    size_t body = size_t(state.range(0));
    std::string wire = frames(SocketClient::MAX_READ / (body + 2) + 1, body).substr(0, SocketClient::MAX_READ);
    std::vector<uint8_t> mem;
    size_t messages = 0;
    for (auto _ : state) {
        SocketClient::cutFrames(mem, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(),
                                [&](const uint8_t*, size_t) { ++messages; });
        mem.clear();
    }
    state.SetItemsProcessed(int64_t(messages));
    state.SetBytesProcessed(int64_t(state.iterations() * wire.size()));
}
BENCHMARK(BM_CutFrames)->Arg(16)->Arg(256)->Arg(4096);

// 20,000 messages written by a loopback server as fast as it can; the clock runs until the io
// thread has cut the last one into its ByteBuffer event.
void BM_LoopbackMessages(benchmark::State& state)
{
    constexpr size_t kMessages = 20000;
    size_t body = size_t(state.range(0));
    std::string wire = frames(kMessages, body);
    for (auto _ : state) {
        int ls = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(ls, 1);
        socklen_t len = sizeof a;
        ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);

        std::atomic<size_t> received{0};
        std::atomic<bool> connected{false};
        SocketClient client([&](int32_t code, MessgeEventArg) {
            if (code == Protocal::Connect)
                connected = true;
            if (code == Protocal::RecvData)
                ++received;
        });
        client.connect("127.0.0.1", ntohs(a.sin_port));
        int peer = ::accept(ls, nullptr, nullptr);
        while (!connected)
            std::this_thread::yield();
        auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < wire.size();) {
            ssize_t n = ::send(peer, wire.data() + at, wire.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += size_t(n);
        }
        while (received < kMessages)
            std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::close(peer);
        ::close(ls);
        state.PauseTiming();
        client.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kMessages));
    state.SetBytesProcessed(int64_t(state.iterations() * wire.size()));
}
BENCHMARK(BM_LoopbackMessages)->Arg(16)->Arg(256)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
