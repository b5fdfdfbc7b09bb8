#pragma once
// A real web server for the benchmarks: nginx, started by the benchmark on
// 127.0.0.1 and a free port with a configuration of its own in a private
// folder (no system configuration, log or pid file is read or written), and
// stopped with the object. The tests keep the Python fixture server; this one
// exists so that the server is not what a benchmark measures.
// One object belongs to the benchmark's main thread.
#include "support/run_program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class nginx_server {
public:
    // Serves `root_folder` (its files by their paths below it); with a
    // `rate_limit` (nginx's size syntax, e.g. "256k"), each response is sent
    // at most that many bytes a second, like a busy server's.
    explicit nginx_server(const std::string& root_folder, const std::string& rate_limit = {})
    {
        std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        std::string pattern = base + "/bench_nginx_XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("nginx: no private folder");
        m_folder = pattern + "/";
        // A port can be taken between our probe and nginx's bind: try a few.
        for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt) {
            m_port = free_port();
            write_configuration(root_folder, rate_limit);
            start();
        }
        if (m_pid < 0)
            throw std::runtime_error("nginx did not start; see " + m_folder + "error.log");
    }

    ~nginx_server()
    {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    nginx_server(const nginx_server&) = delete;
    nginx_server& operator=(const nginx_server&) = delete;

    int port() const { return m_port; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    static int free_port()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("nginx: no free port");
        }
        ::close(fd);
        return ntohs(address.sin_port);
    }

    void write_configuration(const std::string& root_folder, const std::string& rate_limit)
    {
        std::ofstream conf(m_folder + "nginx.conf");
        // Started as root, nginx would run its workers as "nobody", who cannot
        // read a private temporary folder; it may keep our own user instead.
        if (geteuid() == 0)
            conf << "user root;\n";
        conf << "daemon off;\n"
                "worker_processes 4;\n"
                "pid " << m_folder << "nginx.pid;\n"
                "error_log " << m_folder << "error.log warn;\n"
                "events { worker_connections 1024; }\n"
                "http {\n"
                "  access_log off;\n"
                "  sendfile on;\n"
                "  tcp_nopush on;\n"
                "  keepalive_requests 100000;\n"
                "  default_type application/octet-stream;\n"
                "  client_body_temp_path " << m_folder << "body;\n"
                "  proxy_temp_path " << m_folder << "proxy;\n"
                "  fastcgi_temp_path " << m_folder << "fastcgi;\n"
                "  uwsgi_temp_path " << m_folder << "uwsgi;\n"
                "  scgi_temp_path " << m_folder << "scgi;\n"
                "  server {\n"
                "    listen 127.0.0.1:" << m_port << ";\n"
                "    root " << root_folder << ";\n";
        if (!rate_limit.empty())
            conf << "    limit_rate " << rate_limit << ";\n";
        conf << "  }\n"
                "}\n";
    }

    void start()
    {
        std::string program = std::filesystem::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
        pid_t pid = start_program({program, "-p", m_folder, "-c", m_folder + "nginx.conf", "-e", m_folder + "error.log"});
        if (pid < 0)
            return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return; // it ended: the port was taken or the configuration refused
            if (accepts_connections()) {
                m_pid = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    bool accepts_connections() const
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return connected;
    }

    void stop()
    {
        if (m_pid < 0)
            return;
        ::kill(m_pid, SIGTERM); // the master ends its workers
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    std::string m_folder; // ends in '/'
    int m_port = 0;
    pid_t m_pid = -1;
};
