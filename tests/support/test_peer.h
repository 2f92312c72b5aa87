#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "loopback_socket.h"

namespace accesscfg::testing {

// The device's stand-in for link tests: it listens (on 127.0.0.1 unless told otherwise), records
// each request, and answers it from a script. An answer is a list of datagrams sent in order to
// the request's source, each from the listening socket or from the forger (127.0.0.2 unless told
// otherwise); a request without a scripted answer gets none.
class TestPeer {
  public:
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        bool forged = false;  // sent from the forger's address
    };
    using Answer = std::vector<Datagram>;
    struct Request {
        std::vector<std::uint8_t> bytes;
        std::uint16_t sourcePort;
    };

    explicit TestPeer(const char* address = "127.0.0.1", std::uint16_t port = 0,
                      const char* forger = "127.0.0.2")
        : genuine_(address, port), forger_(forger), stop_(::eventfd(0, EFD_CLOEXEC)) {
        if (stop_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        // Bound beyond loopback only in a test's own network namespace, where requests come from
        // its other addresses.
        if ((ntohl(LoopbackSocket::endpoint(address, 0).sin_addr.s_addr) >> 24) != 127) {
            genuine_.allowAnyDestination();
            forger_.allowAnyDestination();
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~TestPeer() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    std::uint16_t port() const { return genuine_.port(); }
    const LoopbackSocket& genuine() const { return genuine_; }
    const LoopbackSocket& forger() const { return forger_; }

    // The answer to the next request that has none yet.
    void answerNext(Answer answer) {
        const std::lock_guard lock(mutex_);
        script_.push_back(std::move(answer));
    }
    // Answers the next request with one datagram from 127.0.0.1.
    void replyNext(std::vector<std::uint8_t> bytes) { answerNext({{std::move(bytes), false}}); }

    std::vector<Request> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            pollfd entries[2] = {{genuine_.fd(), POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (entries[1].revents) return;
            sockaddr_in source{};
            socklen_t size = sizeof source;
            const ssize_t received = ::recvfrom(genuine_.fd(), buffer.data(), buffer.size(), 0,
                                                reinterpret_cast<sockaddr*>(&source), &size);
            if (received < 0) continue;
            Answer answer;
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back({{buffer.begin(), buffer.begin() + received}, ntohs(source.sin_port)});
                if (!script_.empty()) {
                    answer = std::move(script_.front());
                    script_.pop_front();
                }
            }
            for (const Datagram& datagram : answer) {
                try {
                    (datagram.forged ? forger_ : genuine_).sendTo(source, datagram.bytes);
                } catch (const std::exception&) {
                    // The link sees a missing reply, which the test reports.
                }
            }
        }
    }

    LoopbackSocket genuine_;
    LoopbackSocket forger_;
    int stop_;
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace accesscfg::testing
