/* Test support for Quenda's unit tests: temporary folders, an independent writer of the
 * wire format (its own CRC, built bit by bit), and a scripted loopback server. Every wait
 * here is bounded. */
#ifndef QUENDA_TEST_SUPPORT_H
#define QUENDA_TEST_SUPPORT_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "str8583.h"
#include "wire/frame.h"
#include "wire/photo_block.h"

namespace qtest {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

/* A fresh folder under the system's temporary folder, removed with its content. */
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("quenda-test-" + std::to_string(plat::current_process_id()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void WriteBytes(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
inline Bytes ReadBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
/* The names in a folder, sorted: what a transfer left behind. */
inline std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
/* 0, 1, 2, ... mod 251, so misplaced blocks show. */
inline Bytes Pattern(std::size_t n, unsigned seed = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i + seed) % 251);
    return b;
}

/* The reflected IEEE CRC, bit by bit, register started at all ones, no final complement. */
inline std::uint32_t Crc(const unsigned char* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c;
}
inline std::uint32_t Crc(const Bytes& b) { return Crc(b.data(), b.size()); }

inline void PutLe32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline std::uint32_t GetLe32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline Bytes HeadBytes(const BAGHEAD& h) {
    Bytes b(wire::kFrameHeadSize);
    std::memcpy(b.data(), &h, sizeof h);
    return b;
}

/* A whole frame: header, checksum, body, checksum. */
inline Bytes Frame(const BAGHEAD& head, const Bytes& body) {
    Bytes f = HeadBytes(head);
    PutLe32(f, Crc(f));
    f.insert(f.end(), body.begin(), body.end());
    PutLe32(f, Crc(body));
    return f;
}

/* One photo block: head, checksum, data, checksum. */
struct BlockSpec {
    std::int32_t file_len;
    std::int32_t number;
    std::int32_t count;  // as announced; data may differ
    Bytes data;
    std::string name = "p.jpg";
};
inline Bytes Block(const BlockSpec& s) {
    Bytes h(sizeof(wire::FILEHEAD), 0);
    h[wire::kBlockFlagAt] = wire::kBlockFlag;
    std::memcpy(h.data() + wire::kBlockFileNameAt, s.name.data(),
                std::min<std::size_t>(s.name.size(), wire::kBlockFileNameSize));
    auto put = [&](std::size_t at, std::int32_t v) { std::memcpy(h.data() + at, &v, sizeof v); };
    put(wire::kBlockFileLenAt, s.file_len);
    put(wire::kBlockNoAt, s.number);
    put(wire::kBlockDataLenAt, s.count);
    Bytes b = h;
    PutLe32(b, Crc(h));
    b.insert(b.end(), s.data.begin(), s.data.end());
    PutLe32(b, Crc(s.data));
    return b;
}

/* Reads until the peer shuts down its sending side (or limit bytes, or a 5 s silence). */
inline Bytes ReadToEnd(plat::Socket s, std::size_t limit = 1 << 20) {
    Bytes all;
    unsigned char buf[4096];
    plat::set_recv_timeout(s, 5000);
    while (all.size() < limit) {
        std::ptrdiff_t n = plat::tcp_recv(s, buf, sizeof buf);
        if (n <= 0) break;
        all.insert(all.end(), buf, buf + n);
    }
    return all;
}
/* Reads exactly n bytes; fewer when the peer ends first. */
inline Bytes ReadExactly(plat::Socket s, std::size_t n) {
    Bytes all(n);
    std::size_t got = 0;
    plat::set_recv_timeout(s, 5000);
    while (got < n) {
        std::ptrdiff_t r = plat::tcp_recv(s, all.data() + got, n - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    all.resize(got);
    return all;
}
inline bool SendBytes(plat::Socket s, const Bytes& b) {
    std::size_t done = 0;
    while (done < b.size()) {
        std::ptrdiff_t n = plat::tcp_send(s, b.data() + done, b.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

/* A loopback server that runs a script for each accepted connection, each on a thread of
 * its own (index counts connections from 0). Stops and joins when it goes. */
class LoopbackServer {
public:
    using Script = std::function<void(plat::Socket, int index)>;

    explicit LoopbackServer(Script script) : script_(std::move(script)) {
        plat::net_start();
        if (plat::tcp_listen(&listener_, "127.0.0.1", 0, 64) != plat::kOk) return;
        plat::tcp_local_port(listener_, &port_);
        acceptor_ = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : workers_) t.join();
        plat::tcp_close(&listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }
    /* Lets scripts that stall give up at once. */
    bool stopping() const { return stop_; }

private:
    void Run() {
        // Bounded: at most 60 s and 1000 connections per server.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && accepted_ < 1000 && std::chrono::steady_clock::now() < deadline) {
            if (plat::wait_readable(listener_, 50) != 1) continue;
            plat::Socket s = plat::kNoSocket;
            if (plat::tcp_accept(listener_, &s) != plat::kOk) continue;
            int index = accepted_++;
            workers_.emplace_back([this, s, index]() mutable {
                script_(s, index);
                plat::tcp_close(&s);
            });
        }
    }

    Script script_;
    plat::Socket listener_ = plat::kNoSocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

}  // namespace qtest

#endif
