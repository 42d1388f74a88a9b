#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/local_test_server.h"

namespace ps::test {

// An HTTP server on 127.0.0.1 that answers GET requests from a table of paths (the query
// included): 200 with the body, else 404; or every request with `failure`'s status line
// ("500 Internal Server Error"). It keeps the paths asked for.
class DatabaseTestServer {
  public:
    explicit DatabaseTestServer(std::map<std::string, std::string> files, std::string failure = {})
        : files_(std::move(files)),
          failure_(std::move(failure)),
          server_([this](ServerConnection& c, int) { answer(c); }) {}

    std::string base() const { return "http://127.0.0.1:" + server_.portText(); }
    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

  private:
    void answer(ServerConnection& c) {
        std::string line;
        if (!c.readLine(line)) {
            return;
        }
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string header;
        while (c.readLine(header) && header != "\r" && !header.empty()) {
        }
        const std::size_t space = line.find(' ');
        const std::string path = line.substr(space + 1, line.rfind(' ') - space - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            asked_.push_back(path);
        }
        if (!failure_.empty()) {
            c.send("HTTP/1.0 " + failure_ + "\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const auto found = files_.find(path);
        if (found == files_.end()) {
            c.send("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nNot Found");
            return;
        }
        c.send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(found->second.size()) +
               "\r\n\r\n" + found->second);
    }

    std::map<std::string, std::string> files_;
    std::string failure_;
    std::mutex mutex_;
    std::vector<std::string> asked_;
    LocalTestServer server_;
};

}  // namespace ps::test
