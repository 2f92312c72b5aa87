// accesscfg-bench-echo: the simulator's baseline in ./bench, a bare UDP echo on 127.0.0.1 with
// nothing per datagram but recvfrom and sendto. Prints "listening on 127.0.0.1:PORT" and ends
// after 60 s without a datagram (or with ./bench, which kills it).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        std::perror("accesscfg-bench-echo: bind 127.0.0.1:0");
        return 1;
    }
    // The idle limit rides on the blocking receive, so the loop makes no extra call per datagram.
    const timeval idle{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    std::printf("listening on 127.0.0.1:%u\n", ntohs(local.sin_port));
    std::fflush(stdout);

    unsigned char buffer[8192];
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const ssize_t n =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : 1;
        }
        // The peer is whoever sent to 127.0.0.1, so the answer stays on loopback too.
        ::sendto(fd, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&peer),
                 peerSize);
    }
}
