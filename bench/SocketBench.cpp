// The socket channel against the wire and against a plain LuaSocket client. Messages from a
// loopback server delivered to a script's onServerMessage with a three-field parse (int32, uint16,
// counted string), side by side in the same run with a LuaSocket client in Lua cutting the same
// frames from the same kind of server and with a bare receive loop taking the same bytes; a server
// flooding the connection while frames run on the real clock (frame lengths, the most the queue
// held); and the framing of full 32 KB reads.
#include "engine/Engine.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/lua/LuaState.h"
#include "shell/Shell.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/LuaConst.h"
#include "shell/net/NetworkManager.h"
#include "shell/net/SocketClient.h"
#include "shell/script/LuaClient.h"

#include "shell/net/TcpTestServer.h" // tests/: the tests' TCP server

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace nacre;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// `count` frames whose bodies hold an int32, a uint16 and a counted string filling `body` bytes.
std::string frames(size_t count, size_t body)
{
    std::string out;
    size_t text = body - 8;
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = uint32_t(i * 2654435761u);
        out += char(body & 0xFF);
        out += char(body >> 8);
        for (int b = 0; b < 4; ++b)
            out += char(v >> (8 * b));
        out += char(i & 0xFF);
        out += char((i >> 8) & 0xFF);
        out += char(text & 0xFF);
        out += char(text >> 8);
        out.append(text, char('a' + i % 26));
    }
    return out;
}

// A loopback server that accepts one client and writes `block` over and over, `rounds` times
// (0: until stopped), then closes.
class FloodServer {
public:
    FloodServer(std::string block, size_t rounds) : m_block(std::move(block)), m_rounds(rounds)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~FloodServer()
    {
        m_stop = true;
        if (m_accepted)
            m_server.shutdownClient(); // ends a send that waits on a client no longer reading
        m_thread.join();
    }
    int port() const { return m_server.port(); }

private:
    void run()
    {
        while (!m_stop && !m_server.accept(0.05)) {
        }
        m_accepted = true;
        try {
            for (size_t r = 0; (m_rounds == 0 || r < m_rounds) && !m_stop; ++r)
                m_server.send(m_block);
        } catch (const std::exception&) { // the client went, or the bench is done
        }
        m_server.shutdownClient(); // the end of the stream; the server closes it when it goes
    }

    test::TcpTestServer m_server;
    std::string m_block;
    size_t m_rounds;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepted{false};
    std::thread m_thread;
};

constexpr size_t kBlockFrames = 4096;

// The plain LuaSocket client: 32 KB receives, frames cut and parsed in Lua.
const char* kPeer = R"(
local socket = require 'socket'
local byte, sub = string.byte, string.sub
function peer(port, total)
  local c = assert(socket.tcp())
  c:setoption('tcp-nodelay', true)
  assert(c:connect('127.0.0.1', port))
  local rest, count, sum = '', 0, 0
  while count < total do
    local data, err, partial = c:receive(32768)
    data = data or partial
    if err == 'closed' and #data == 0 then break end
    local buf = rest .. data
    local pos, len = 1, #buf
    while len - pos > 1 do
      local n = byte(buf, pos) + byte(buf, pos + 1) * 256
      if len - pos - 1 < n then break end
      local b = pos + 2
      local a0, a1, a2, a3 = byte(buf, b, b + 3)
      local i = a0 + a1 * 256 + a2 * 65536 + a3 * 16777216
      if i >= 2147483648 then i = i - 4294967296 end
      local s0, s1 = byte(buf, b + 4, b + 5)
      local l0, l1 = byte(buf, b + 6, b + 7)
      local text = sub(buf, b + 8, b + 7 + l0 + l1 * 256)
      sum = sum + i + s0 + s1 * 256 + #text
      count = count + 1
      pos = b + n
    end
    rest = sub(buf, pos)
  end
  c:close()
  return count
end
)";

// The game's side of the channel: the same parse through ByteBuffer.
const char* kGame = R"(
count, sum = 0, 0
function Main() end
function connect(port)
  NetworkManager.Instance:ConnectServer('127.0.0.1', port, function() end, function() end)
end
function onServerMessage(buf)
  local i = buf:ReadInt()
  local s = buf:ReadShort()
  local text = buf:ReadString()
  sum = sum + i + s + #text
  count = count + 1
end
)";

// A boot object with the channel and the runtime host running kGame, frames on `clock`.
struct Game {
    explicit Game(std::unique_ptr<nacre::Clock> clock = std::make_unique<SimulatedClock>())
    {
        Log::setConsoleEnabled(false);
        registerEngineTypes();
        registerShellTypes();
        World::get().clear();
        dir = std::filesystem::temp_directory_path() / ("nacre-socket-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "data/Android/Lua");
        std::ofstream(dir / "data/Android/Lua/Main.lua") << kGame;
        Application::setPersistentDataPath((dir / "data").string());
        Application::setPackagedContentPath((dir / "package").string());
        LuaConst::reset();
        AssetPath::DestroyInstance();
        LuaConst::zip() = false;
        player = std::make_unique<Player>(std::move(clock));
        SceneObject* boot = SceneObject::create("Boot");
        net = boot->addComponent<NetworkManager>();
        boot->addComponent<LuaClient>();
        L = LuaClient::GetMainState()->L();
    }
    ~Game()
    {
        World::get().clear();
        MainThread::drain();
        player.reset();
        std::filesystem::remove_all(dir);
    }
    double global(const char* name)
    {
        lua_getglobal(L, name);
        double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    void connect(int port) { LuaClient::GetMainState()->doString("connect(" + std::to_string(port) + ")"); }

    std::filesystem::path dir;
    std::unique_ptr<Player> player;
    NetworkManager* net = nullptr;
    lua_State* L = nullptr;
};

// Frames per second of the peer, reading `total` frames of `body` bytes from a fresh server.
double peerRate(size_t body, size_t total)
{
    LuaState state;
    state.openLibraries(true);
    state.start();
    state.doString(kPeer);
    FloodServer server(frames(kBlockFrames, body), total / kBlockFrames);
    lua_State* L = state.L();
    lua_getglobal(L, "peer");
    lua_pushinteger(L, lua_Integer(server.port()));
    lua_pushinteger(L, lua_Integer(total));
    auto start = Clock::now();
    LuaState::call(L, 2, 1);
    double seconds = since(start);
    size_t got = size_t(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return got == total ? double(total) / seconds : 0;
}

// The wire: a plain blocking receive loop in C++ taking the same bytes in 32 KB reads, no framing.
double wireRate(size_t body, size_t total)
{
    FloodServer server(frames(kBlockFrames, body), total / kBlockFrames);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(server.port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return 0;
    std::vector<char> buf(SocketClient::MAX_READ);
    size_t want = total * (body + 2), got = 0;
    auto start = Clock::now();
    while (got < want) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    double seconds = since(start);
    ::close(fd);
    return got == want ? double(total) / seconds : 0;
}

// The same for the channel: frames run back to back until the script has parsed them all.
double channelRate(size_t body, size_t total)
{
    Game game;
    FloodServer server(frames(kBlockFrames, body), total / kBlockFrames);
    game.connect(server.port());
    while (!game.net->IsConnected())
        game.player->runFrame();
    auto start = Clock::now();
    while (game.global("count") < double(total) && since(start) < 60)
        game.player->runFrame();
    double seconds = since(start);
    return game.global("count") == double(total) ? double(total) / seconds : 0;
}

// Messages delivered to scripts with the three-field parse, per second, for the channel and the
// LuaSocket peer in turn against the same kind of server, and the wire's rate for the same bytes.
void BM_ScriptMessages(benchmark::State& state)
{
    size_t body = size_t(state.range(0));
    size_t total = kBlockFrames * (body <= 64 ? 500 : 100);
    double ours = 0, peer = 0, wire = 0;
    for (auto _ : state) {
        ours += channelRate(body, total);
        peer += peerRate(body, total);
        wire += wireRate(body, total);
    }
    double n = double(state.iterations());
    state.counters["channel_Mmsg/s"] = ours / n / 1e6;
    state.counters["luasocket_Mmsg/s"] = peer / n / 1e6;
    state.counters["wire_Mmsg/s"] = wire / n / 1e6;
    state.counters["vs_luasocket"] = peer > 0 ? ours / peer : 0;
    state.counters["vs_wire"] = wire > 0 ? ours / wire : 0;
}
BENCHMARK(BM_ScriptMessages)->Arg(32)->Arg(512)->Iterations(3)->Unit(benchmark::kMillisecond);

long maxRssKiB()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A server writing as fast as the socket takes it for two seconds while the game runs frames on the
// real clock at 60 a second: the longest frame from start to start (what the player sees), the
// frames' work before pacing (median, 90th percentile, longest), the rate the scripts took
// messages at, and the most the queue held.
void BM_Flood(benchmark::State& state)
{
    size_t body = size_t(state.range(0));
    for (auto _ : state) {
        Game game(std::make_unique<RealClock>());
        FloodServer server(frames(kBlockFrames, body), 0);
        game.connect(server.port());
        while (!game.net->IsConnected())
            game.player->runFrame();
        Clock::time_point frameStart;
        std::vector<double> work; // each frame's start to its end of frame, before pacing
        int hook = Player::addHook(FramePhase::EndOfFrame, [&] { work.push_back(since(frameStart) * 1e3); });
        double longest = 0;
        size_t most = 0;
        long rss = maxRssKiB();
        double count = game.global("count");
        auto start = Clock::now();
        int framesRun = 0;
        while (since(start) < 2) {
            frameStart = Clock::now();
            game.player->runFrame();
            if (framesRun > 0)
                longest = std::max(longest, since(frameStart));
            most = std::max(most, NetworkManager::queuedBytes());
            ++framesRun;
        }
        Player::removeHook(hook);
        std::sort(work.begin(), work.end());
        state.counters["longest_frame_ms"] = longest * 1e3;
        state.counters["work_median_ms"] = work[work.size() / 2];
        state.counters["work_p90_ms"] = work[work.size() * 9 / 10];
        state.counters["work_max_ms"] = work.back();
        state.counters["frames"] = framesRun;
        state.counters["Mmsg/s"] = (game.global("count") - count) / since(start) / 1e6;
        state.counters["queue_peak_MiB"] = double(most) / (1 << 20);
        state.counters["rss_growth_MiB"] = double(maxRssKiB() - rss) / 1024;
    }
}
BENCHMARK(BM_Flood)->Arg(32)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string framesOf(size_t count, size_t body)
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
    std::string wire = framesOf(SocketClient::MAX_READ / (body + 2) + 1, body).substr(0, SocketClient::MAX_READ);
    std::vector<uint8_t> mem, out;
    out.reserve(SocketClient::MAX_READ);
    size_t messages = 0;
    for (auto _ : state) {
        messages += SocketClient::cutFrames(mem, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), out);
        mem.clear();
        out.clear();
    }
    state.SetItemsProcessed(int64_t(messages));
    state.SetBytesProcessed(int64_t(state.iterations() * wire.size()));
}
BENCHMARK(BM_CutFrames)->Arg(16)->Arg(256)->Arg(4096);

} // namespace
