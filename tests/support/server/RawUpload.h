#pragma once
// A hostile upload to the network server over plain HTTP/2 on loopback, written by hand so
// that it can do what no gRPC client does: declare a message of one size, send only part of
// it and then stall, with or without a session. It keeps to HTTP/2's flow control (sends only
// what the server's windows allow) and answers pings, as a careful attacker would. Each upload
// runs on its own thread until stop() or until the server closes the connection.
#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class RawUpload
{
public:
    // `declared`: the length in the message's prefix; `sent`: how much of it goes out before
    // the upload stalls (sent == declared sends the whole message and ends the stream).
    RawUpload(int port, qint64 declared, qint64 sent, const std::string &token = {})
        : m_port(port), m_declared(declared), m_sent(sent), m_token(token)
    {
    }
    RawUpload(const RawUpload &) = delete;
    RawUpload &operator=(const RawUpload &) = delete;
    ~RawUpload() { stop(); }

    void start() { m_thread = std::thread([this] { run(); }); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Message bytes the server's windows let through so far.
    qint64 bytesSent() const { return m_bytes; }
    // The server closed the connection or reset the stream.
    bool closedByServer() const { return m_closed; }
    bool stalled() const { return m_stalled; }
    // How the server ended it: E end of stream, X reset, R stream reset, G going away, H answered.
    char how() const { return m_why; }
    // The HTTP/2 error code of a reset or a going away.
    int errorCode() const { return m_code; }

private:
    static void put32(std::string &o, uint32_t v)
    {
        o += char(v >> 24);
        o += char(v >> 16);
        o += char(v >> 8);
        o += char(v);
    }
    static void frame(std::string &o, uint8_t type, uint8_t flags, uint32_t stream, const std::string &payload)
    {
        const uint32_t n = uint32_t(payload.size());
        o += char(n >> 16);
        o += char(n >> 8);
        o += char(n);
        o += char(type);
        o += char(flags);
        put32(o, stream);
        o += payload;
    }
    // A literal header field without indexing, new name, no Huffman (names and values short).
    static void header(std::string &o, const std::string &name, const std::string &value)
    {
        o += char(0);
        o += char(name.size());
        o += name;
        o += char(value.size());
        o += value;
    }

    bool writeAll(const std::string &b)
    {
        size_t off = 0;
        while (off < b.size() && !m_stop) {
            const ssize_t n = ::send(m_fd, b.data() + off, b.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                off += size_t(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 50);
                // The server's frames are read meanwhile, or its window updates would wait
                // behind a full socket on both sides.
                if (!readFrames())
                    return false;
                continue;
            }
            m_why = 'X';
            m_closed = true;
            return false;
        }
        return off == b.size();
    }

    // Sends the answers readFrames() queued, between frames (never inside one).
    bool flush()
    {
        std::string out;
        out.swap(m_out);
        return out.empty() || writeAll(out);
    }

    // Reads what has arrived: window updates, settings and pings (their answers queued).
    // False once the server has closed the connection or reset the stream.
    bool readFrames()
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                m_why = n == 0 ? 'E' : 'X';
                m_closed = true;
                return false;
            }
            if (n < 0)
                break;
            m_in.append(buf, size_t(n));
        }
        std::string &out = m_out;
        while (m_in.size() >= 9) {
            const auto *h = reinterpret_cast<const unsigned char *>(m_in.data());
            const uint32_t len = (uint32_t(h[0]) << 16) | (uint32_t(h[1]) << 8) | h[2];
            if (m_in.size() < 9 + len)
                break;
            const uint8_t type = h[3], flags = h[4];
            const uint32_t stream = ((uint32_t(h[5]) << 24) | (uint32_t(h[6]) << 16) | (uint32_t(h[7]) << 8) | h[8]) & 0x7fffffffu;
            const auto *p = h + 9;
            if (type == 0x8 && len == 4) {  // WINDOW_UPDATE
                const qint64 inc = ((qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | p[3]) & 0x7fffffff;
                (stream == 0 ? m_connWindow : m_streamWindow) += inc;
            } else if (type == 0x4 && !(flags & 1)) {  // SETTINGS
                for (uint32_t i = 0; i + 6 <= len; i += 6) {
                    const uint16_t id = uint16_t((p[i] << 8) | p[i + 1]);
                    const qint64 v = (qint64(p[i + 2]) << 24) | (qint64(p[i + 3]) << 16) | (qint64(p[i + 4]) << 8) | p[i + 5];
                    if (id == 0x4) {  // INITIAL_WINDOW_SIZE
                        m_streamWindow += v - m_initialWindow;
                        m_initialWindow = v;
                    } else if (id == 0x5) {
                        m_maxFrame = v;
                    }
                }
                frame(out, 0x4, 1, 0, {});
            } else if (type == 0x6 && !(flags & 1)) {  // PING
                frame(out, 0x6, 1, 0, std::string(reinterpret_cast<const char *>(p), len));
            } else if (type == 0x3 || type == 0x7 || (type == 0x1 && stream == 1)) {
                // RST_STREAM, GOAWAY, or the server's answer (headers) to the upload.
                m_why = type == 0x3 ? 'R' : type == 0x7 ? 'G' : 'H';
                if (type == 0x3 && len == 4)
                    m_code = int(p[3]);
                else if (type == 0x7 && len >= 8)
                    m_code = int(p[7]);
                m_closed = true;
            }
            m_in.erase(0, 9 + len);
        }
        return !m_closed;
    }

    void run()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(m_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            m_closed = true;
            return;
        }
        std::string start = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
        frame(start, 0x4, 0, 0, {});
        std::string block;
        header(block, ":method", "POST");
        header(block, ":scheme", "http");
        header(block, ":path", "/qy.appserver.v1.AppServer/Call");
        header(block, ":authority", "127.0.0.1");
        header(block, "content-type", "application/grpc");
        header(block, "te", "trailers");
        if (!m_token.empty())
            header(block, "qy-session", m_token);
        frame(start, 0x1, 0x4, 1, block);   // HEADERS, END_HEADERS
        if (!writeAll(start))
            return;
        // The message: gRPC's prefix, then a CallRequest whose parameter (field 2) fills it.
        std::string prefix(1, '\0');
        put32(prefix, uint32_t(m_declared));
        prefix += char(0x12);
        // The parameter's length and its varint fill the rest of the declared length.
        uint64_t length = 0;
        for (int width = 1; width <= 5; ++width) {
            length = uint64_t(std::max<qint64>(0, m_declared - 1 - width));
            if (length < (uint64_t(1) << (7 * width)))
                break;
        }
        for (uint64_t v = length; ; v >>= 7) {
            prefix += char((v & 0x7f) | (v >= 0x80 ? 0x80 : 0));
            if (v < 0x80)
                break;
        }
        qint64 queued = 0;   // message bytes, prefix included
        const qint64 total = m_sent + 5;
        const std::string filler(65536, 'a');
        while (!m_stop && queued < total) {
            if (!readFrames() || !flush())
                return;
            const qint64 room = std::min({m_connWindow, m_streamWindow, m_maxFrame, total - queued});
            if (room <= 0) {
                pollfd p{m_fd, POLLIN, 0};
                ::poll(&p, 1, 20);
                continue;
            }
            std::string payload;
            if (queued < qint64(prefix.size()))
                payload = prefix.substr(size_t(queued), size_t(std::min<qint64>(room, qint64(prefix.size()) - queued)));
            payload += filler.substr(0, size_t(room - qint64(payload.size())));
            const bool last = queued + qint64(payload.size()) == total && m_sent >= m_declared;
            std::string f;
            frame(f, 0x0, last ? 1 : 0, 1, payload);
            if (!writeAll(f))
                return;
            queued += qint64(payload.size());
            m_connWindow -= qint64(payload.size());
            m_streamWindow -= qint64(payload.size());
            m_bytes = queued;
        }
        m_stalled = m_sent < m_declared;
        // Stalled (or done): the connection is kept, its pings answered, until stopped or closed.
        while (!m_stop && readFrames() && flush()) {
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, 50);
        }
    }

    const int m_port;
    const qint64 m_declared;
    const qint64 m_sent;
    const std::string m_token;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<char> m_why{'-'};
    std::atomic<int> m_code{0};
    std::atomic<qint64> m_bytes{0};
    std::string m_in;
    std::string m_out;
    qint64 m_connWindow = 65535;
    qint64 m_streamWindow = 65535;
    qint64 m_initialWindow = 65535;
    qint64 m_maxFrame = 16384;
};
