// A local HTTPS server for service tests: a test certificate authority made with the openssl tool at test time,
// a server certificate for "*.localhost" names signed by it, and a loopback server that answers each request
// with what the test's handler returns. Clients trust it through SSL_CERT_FILE = ca_file().
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback.hpp"
#include "temp_dir.hpp"

namespace kestrova::testing {

// Runs the openssl tool in three steps: a self-signed authority, a key with its signing request,
// and the request signed by that authority. A failing step throws out of the constructor. The
// files live in dir_ and go with this object, so it must outlive clients that still read
// ca_file().
class TestAuthority {
 public:
  // A new authority and one server certificate valid for `hosts` (DNS names).
  explicit TestAuthority(const std::vector<std::string>& hosts) {
    // -nodes leaves the private keys unencrypted; otherwise openssl would ask for a pass phrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509" + ec + " -days 2 -subj '/CN=Kestrova test authority' -keyout " + arg("ca.key") +
        " -out " + arg("ca.pem") + " -addext 'basicConstraints=critical,CA:TRUE'" +
        " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
    // Hosts a.localhost and b.localhost give "DNS:a.localhost,DNS:b.localhost".
    std::string names;
    for (const auto& host : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + host;
    // The extensions go in at signing time through -extfile, as clients match the host name
    // against subjectAltName.
    write_file(dir_ / "server.ext", "subjectAltName=" + names +
                                        "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // The first host also becomes the subject, so `hosts` must not be empty.
    run("openssl req" + ec + " -subj '/CN=" + hosts.front() + "' -keyout " + arg("server.key") + " -out " +
        arg("server.csr"));
    run("openssl x509 -req -days 2 -in " + arg("server.csr") + " -CA " + arg("ca.pem") + " -CAkey " + arg("ca.key") +
        " -CAcreateserial -out " + arg("server.pem") + " -extfile " + arg("server.ext"));
  }

  std::string ca_file() const { return (dir_ / "ca.pem").string(); }
  std::string certificate_file() const { return (dir_ / "server.pem").string(); }
  std::string key_file() const { return (dir_ / "server.key").string(); }

 private:
  std::string arg(const std::string& name) const { return shell_quoted(dir_ / name); }
  TempDir dir_;
};

struct HttpExchange {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

  // `name` must be in lower case to match. A repeated header gives its first value, an absent one
  // nullptr; the pointer lives no longer than this exchange.
  const std::string* header(const std::string& name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return &value;
    return nullptr;
  }
};

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  bool chunked = false;  // Transfer-Encoding: chunked, so no length is announced
  std::string location = "";  // a Location header, when not empty
};

class HttpsServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpExchange&)>;

  // The handler runs on the server's thread: state it shares with the test needs its own
  // synchronisation, and an exception leaving it would end the process.
  HttpsServer(const TestAuthority& authority, Handler handler) : handler_(std::move(handler)) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up early must not end the test process
    context_.reset(SSL_CTX_new(TLS_server_method()));
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_.get(), authority.certificate_file().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), authority.key_file().c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("cannot set up the test server's TLS context");
    listener_ = listen_on_loopback(port_);
    // Started last, because serve() uses context_ and listener_ at once.
    thread_ = std::thread([this] { serve(); });
  }

  // The order matters: shutdown makes accept fail so that serve() returns, join waits for an
  // exchange still in progress, and only then is the descriptor closed, when the thread can no
  // longer use it.
  ~HttpsServer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
    thread_.join();
    ::close(listener_);
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, so a test may look at it while the server goes on
  // recording.
  std::vector<HttpExchange> requests() const {
    std::scoped_lock guard(lock_);
    return requests_;
  }

 private:
  struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };

  // Serves one connection at a time and ends at the first failed accept, which is how the
  // destructor stops it.
  void serve() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_.get()));
      // SSL_set_fd does not take over the descriptor, so it is closed separately below.
      SSL_set_fd(ssl.get(), fd);
      // A failed handshake, such as from a client that rejects the certificate, records no request
      // and leaves the loop running.
      if (SSL_accept(ssl.get()) == 1) answer(ssl.get());
      SSL_shutdown(ssl.get());
      ::close(fd);
    }
  }

  // Reads up to the blank line that ends the request head, records the request, then sends the
  // handler's reply. A client that leaves before that line is not recorded; a request body is not
  // kept.
  void answer(SSL* ssl) {
    std::string data;
    char buffer[4096];
    while (data.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    HttpExchange exchange;
    const auto line_end = data.find("\r\n");
    const std::string first = data.substr(0, line_end);
    exchange.method = first.substr(0, first.find(' '));
    // The path lies between the first and last blank: in "GET /a HTTP/1.1" these are at 3 and 6,
    // so two characters from 4 on give "/a".
    exchange.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    // The blank-line match starts at the last header's own line end, so stepping past that end
    // stops the loop; with no headers it never starts.
    for (std::size_t at = line_end + 2; at < data.find("\r\n\r\n");) {
      const auto end = data.find("\r\n", at);
      const std::string header = data.substr(at, end - at);
      std::string name = header.substr(0, header.find(':'));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      exchange.headers.emplace_back(name, header.substr(header.find(':') + 2));
      at = end + 2;
    }
    {
      // Recorded before the reply goes out, so a client that has its answer finds the request in
      // requests(). The lock is released before the handler runs, which may therefore call
      // requests() itself.
      std::scoped_lock guard(lock_);
      requests_.push_back(exchange);
    }
    const HttpAnswer reply = handler_(exchange);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\nContent-Type: " + reply.content_type +
                       "\r\nConnection: close\r\n";
    if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
    head += reply.chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                          : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    if (!send(ssl, head)) return;
    if (!reply.chunked) {
      send(ssl, reply.body);
      return;
    }
    // A chunked body of 25000 bytes goes out as pieces of 10000, 10000 and 5000, announced in
    // hexadecimal as 2710, 2710 and 1388.
    constexpr std::size_t kChunk = 10000;
    for (std::size_t at = 0; at < reply.body.size(); at += kChunk) {
      const std::string piece = reply.body.substr(at, kChunk);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      if (!send(ssl, size + piece + "\r\n")) return;
    }
    // The zero-length chunk marks the end of the body; an empty body consists of this chunk alone.
    send(ssl, "0\r\n\r\n");
  }

  static bool send(SSL* ssl, const std::string& bytes) {
    // Empty input never reaches SSL_write, whose behaviour for zero bytes is undefined, and counts
    // as sent.
    for (std::size_t sent = 0; sent < bytes.size();) {
      const int n = SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  Handler handler_;
  std::unique_ptr<SSL_CTX, ContextFree> context_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<HttpExchange> requests_;
};

}  // namespace kestrova::testing
