/*
 * Runs a small TLS server on a background thread that lives as long as its object, so a test can
 * drive a git client against it and then look at what the client sent. The constructor prepares
 * the certificate context, two listening sockets and a wake pipe before it starts the thread. That
 * thread polls the sockets, takes one connection at a time through handshake, reading, parsing,
 * recording and reply, and closes it. The test's thread shares only the request list with it under
 * a mutex; the ports are fixed before the thread starts.
 */
#pragma once

// An https server on two ports of 127.0.0.1 with a throwaway self-signed certificate, standing in
// for a repository host an agent serves: a request for "/repo.git/..." without credentials is asked
// for them (401, Basic), and with them is sent elsewhere (302 to the location the test gives); every
// other request is asked for credentials too. It records every request, with its port, path and
// Authorization header. Git reaches it with "http.sslVerify" off in the test's own configuration.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvanta::testing {

class RedirectingHttpsServer {
public:
    struct Request {
        int port = 0;
        std::string path;
        // The header's text after the colon, its leading space included: "Authorization: Basic
        // abc" is kept as " Basic abc". It is empty when the request carried no such header.
        std::optional<std::string> authorization;
    };

    // `location` gives the 302's Location from the two ports.
    explicit RedirectingHttpsServer(std::function<std::string(int port, int otherPort)> location)
        : location_(std::move(location)) {
        context_ = makeContext();
        for (int index = 0; index < 2; ++index)
            listeners_[index] = listen(port_[index]);
        if (::pipe(wake_) != 0)
            throw std::runtime_error("pipe");
        // Started last, because serve() at once reads the context, the listeners and the pipe.
        thread_ = std::thread([this] { serve(); });
    }
    ~RedirectingHttpsServer() {
        // Set before the byte is written, so that the loop finds it true once poll wakes. The
        // thread is joined before the descriptors are closed and the context is freed, since it
        // may still be answering a connection with them.
        stopping_ = true;
        [[maybe_unused]] auto written = ::write(wake_[1], "x", 1);
        thread_.join();
        for (int descriptor : {listeners_[0], listeners_[1], wake_[0], wake_[1]})
            ::close(descriptor);
        SSL_CTX_free(context_);
    }
    RedirectingHttpsServer(const RedirectingHttpsServer&) = delete;
    RedirectingHttpsServer& operator=(const RedirectingHttpsServer&) = delete;

    int port() const { return port_[0]; }
    int otherPort() const { return port_[1]; }
    // Returns a copy made under the lock, so the caller can walk it while the server goes on
    // recording.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    static SSL_CTX* makeContext() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Valid from an hour before now to an hour after it.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name and the key signs its own certificate, which makes
        // it self-signed.
        X509_set_issuer_name(certificate, name);
        X509_sign(certificate, key, EVP_sha256());
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context || SSL_CTX_use_certificate(context, certificate) != 1 ||
            SSL_CTX_use_PrivateKey(context, key) != 1)
            throw std::runtime_error("the stand-in's certificate could not be made");
        // The context holds its own references to both, so the local ones are released here.
        X509_free(certificate);
        EVP_PKEY_free(key);
        return context;
    }

    static int listen(int& port) {
        int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at zero, so the system picks a free one; getsockname then reads back
        // which it was.
        socklen_t size = sizeof address;
        if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(descriptor, 16) != 0 ||
            ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the stand-in could not listen");
        port = ntohs(address.sin_port);
        return descriptor;
    }

    void serve() {
        while (!stopping_) {
            pollfd waits[3] = {{listeners_[0], POLLIN, 0}, {listeners_[1], POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // Waits without a time limit, so only a connection or the pipe's byte wakes it. A
            // failed poll goes back to the check of stopping_.
            if (::poll(waits, 3, -1) < 0)
                continue;
            for (int index = 0; index < 2; ++index)
                if (waits[index].revents & POLLIN)
                    answer(listeners_[index], port_[index]);
        }
    }

    void answer(int listener, int port) {
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        // A client that connects and then stays silent would otherwise hold the only serving
        // thread, and with it the destructor's join. Each receive gives up after ten seconds.
        timeval limit{10, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* tls = SSL_new(context_);
        SSL_set_fd(tls, connection);
        if (SSL_accept(tls) == 1) {
            std::string head;
            char buffer[4096];
            // Reads up to the blank line that ends the headers, or until about 64 KiB have come. A
            // head cut short is still parsed, which needs just a whole request line.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                int read = SSL_read(tls, buffer, sizeof buffer);
                if (read <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(read));
            }
            if (auto request = parse(head, port)) {
                {
                    // Recorded before the reply goes out, so a client that has its answer is
                    // already in requests().
                    std::lock_guard lock(mutex_);
                    requests_.push_back(*request);
                }
                std::string reply =
                    request->authorization && request->path.starts_with("/repo.git/")
                        ? "HTTP/1.1 302 Found\r\nLocation: " + location_(port_[0], port_[1]) + "\r\n"
                        : std::string(
                              "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"stand-in\"\r\n");
                // One request per connection: a client that is asked for credentials connects
                // again to send them.
                reply += "Content-Length: 0\r\nConnection: close\r\n\r\n";
                SSL_write(tls, reply.data(), static_cast<int>(reply.size()));
            }
            SSL_shutdown(tls);
        }
        // Freeing the TLS object leaves the socket open, so it is closed separately.
        SSL_free(tls);
        ::close(connection);
    }

    static std::optional<Request> parse(const std::string& head, int port) {
        auto lineEnd = head.find("\r\n");
        if (lineEnd == std::string::npos)
            return std::nullopt;
        auto line = head.substr(0, lineEnd);
        auto first = line.find(' ');
        auto second = line.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            return std::nullopt;
        // For "GET /repo.git/info/refs HTTP/1.1" the spaces are at 3 and 23, so the path is the 19
        // characters from 4.
        Request request{port, line.substr(first + 1, second - first - 1), std::nullopt};
        std::size_t start = lineEnd + 2;
        while (start < head.size()) {
            auto end = head.find("\r\n", start);
            if (end == std::string::npos || end == start)
                break;
            auto header = head.substr(start, end - start);
            // The lowered copy serves only to match the name in any case; the value is cut from
            // the original, as Basic credentials are case-sensitive. If the header is repeated,
            // the last one stays.
            std::string lower = header;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower.starts_with("authorization:"))
                request.authorization = header.substr(header.find(':') + 1);
            start = end + 2;
        }
        return request;
    }

    std::function<std::string(int, int)> location_;
    SSL_CTX* context_ = nullptr;
    int listeners_[2] = {-1, -1};
    int port_[2] = {0, 0};
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_ = false;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace corvanta::testing
