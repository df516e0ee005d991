#pragma once
// The server's listening socket, accepted here rather than inside gRPC: the connections are
// counted and those over the cap closed as they arrive, and running out of descriptors only
// refuses connections until some are free (gRPC's own listener stops accepting for good).
// Each accepted connection is handed to gRPC, which does the TLS and HTTP/2 handshakes.
#include <grpcpp/server_builder.h>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

class UploadGuard;

class ConnectionAcceptor
{
public:
    ConnectionAcceptor() = default;
    ~ConnectionAcceptor();
    ConnectionAcceptor(const ConnectionAcceptor &) = delete;
    ConnectionAcceptor &operator=(const ConnectionAcceptor &) = delete;

    // Binds and listens on HOST:PORT (IPv6 in brackets); the bound port, 0 with the reason.
    int listen(const QString &host, int port, QString *error);
    // Hands connections to `handler` until stop(). A connection is refused (closed at once)
    // when it would take the process's open descriptors past `maxDescriptors`. Every accepted
    // connection is given to `guard` too, whose sweeps run on this thread: at its interval, and
    // soon after bytes arrive on a connection, so that an upload cannot outrun a slow interval.
    void start(std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> handler, int maxDescriptors,
               UploadGuard *guard = nullptr);
    void stop();

private:
    void run();
    void refuseOne();

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_reserve = -1;         // given up to accept and close a connection when none is left
    int m_arrivals = -1;        // epoll over the guarded connections: bytes arriving wake a sweep
    int m_maxDescriptors = 0;
    UploadGuard *m_guard = nullptr;
    std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> m_handler;
    std::thread m_thread;
};
