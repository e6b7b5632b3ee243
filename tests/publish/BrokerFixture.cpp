#include "BrokerFixture.h"

#include <arpa/inet.h>
#include <fstream>
#include <functional>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vantrel::test {
namespace {

const char* const kBroker = "/usr/sbin/mosquitto";
const char* const kPasswd = "/usr/bin/mosquitto_passwd";
const char* const kOpenssl = "/usr/bin/openssl";

std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool Listens(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool RunOpenssl(const std::filesystem::path& dir, const std::vector<std::string>& args,
                std::string& error) {
    CChildProcess openssl;
    if (!openssl.Start(kOpenssl, args, {}, dir / "openssl.out", dir / "openssl.err", error)) {
        return false;
    }
    if (!openssl.WaitUntil(CChildProcess::Clock::now() + std::chrono::seconds(30)) ||
        openssl.ExitCode() != 0) {
        std::ifstream in(dir / "openssl.err");
        std::string line;
        std::getline(in, line);
        error = "openssl " + args.front() + " failed: " + line;
        return false;
    }
    return true;
}

// A certificate for `names` (subjectAltName entries), signed by the authority.
bool MakeCertificate(const std::filesystem::path& dir, const std::string& stem,
                     const std::string& names, const CTlsFiles& files, std::string& error) {
    const std::filesystem::path request = dir / (stem + ".csr");
    const std::filesystem::path extensions = dir / (stem + ".ext");
    std::ofstream(extensions) << "basicConstraints = CA:FALSE\n"
                              << "subjectAltName = " << names << "\n";
    return RunOpenssl(dir,
                      {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-subj", "/CN=" + stem, "-keyout", (dir / (stem + ".key")).string(), "-out",
                       request.string()},
                      error) &&
           RunOpenssl(dir,
                      {"x509", "-req", "-in", request.string(), "-CA", files.m_ca.string(),
                       "-CAkey", (dir / "ca.key").string(), "-set_serial",
                       std::to_string(stem.size()), "-days", "2", "-extfile", extensions.string(),
                       "-out", (dir / (stem + ".pem")).string()},
                      error);
}

bool MakeAuthority(const std::filesystem::path& dir, const std::string& stem, std::string& error) {
    return RunOpenssl(dir,
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=Vantrel test " + stem, "-keyout",
                       (dir / (stem + ".key")).string(), "-out", (dir / (stem + ".pem")).string()},
                      error);
}

} // namespace

bool HaveBroker() {
    return access(kBroker, X_OK) == 0;
}

bool HaveOpenssl() {
    return access(kOpenssl, X_OK) == 0;
}

bool MakeTlsFiles(const std::filesystem::path& dir, CTlsFiles& files, std::string& error) {
    std::filesystem::create_directories(dir);
    files.m_ca = dir / "ca.pem";
    files.m_otherCa = dir / "other-ca.pem";
    files.m_cert = dir / "broker.pem";
    files.m_key = dir / "broker.key";
    files.m_otherCert = dir / "elsewhere.pem";
    files.m_otherKey = dir / "elsewhere.key";
    return MakeAuthority(dir, "ca", error) && MakeAuthority(dir, "other-ca", error) &&
           MakeCertificate(dir, "broker", "IP:127.0.0.1, DNS:localhost", files, error) &&
           MakeCertificate(dir, "elsewhere", "DNS:elsewhere.example", files, error);
}

bool CBroker::Start(std::string& error, const std::string& user, const std::string& password) {
    if (m_port == 0) {
        m_port = FreePort(); // kept across restarts: the clients come back to it
    }
    const std::filesystem::path config = m_dir / "mosquitto.conf";
    {
        std::ofstream out(config);
        // Run by root, the broker would become the mosquitto user, who may read neither
        // the test's folder nor its keys.
        if (const passwd* me = getpwuid(geteuid())) {
            out << "user " << me->pw_name << "\n";
        }
        out << "listener " << m_port << " 127.0.0.1\n";
        if (m_tls) {
            if (m_tlsPort == 0) {
                m_tlsPort = FreePort();
                m_otherHostPort = FreePort();
            }
            out << "listener " << m_tlsPort << " 127.0.0.1\n"
                << "certfile " << m_tls->m_cert.string() << "\n"
                << "keyfile " << m_tls->m_key.string() << "\n"
                << "listener " << m_otherHostPort << " 127.0.0.1\n"
                << "certfile " << m_tls->m_otherCert.string() << "\n"
                << "keyfile " << m_tls->m_otherKey.string() << "\n";
        }
        out << "persistence true\n"
            << "persistence_location " << m_dir.string() << "/\n"
            << "autosave_interval 1\n";
        if (user.empty()) {
            out << "allow_anonymous true\n";
        } else {
            out << "allow_anonymous false\n"
                << "password_file " << (m_dir / "passwords").string() << "\n";
        }
    }
    if (!user.empty()) {
        CChildProcess passwd;
        if (!passwd.Start(kPasswd, {"-b", "-c", (m_dir / "passwords").string(), user, password}, {},
                          m_dir / "passwd.out", m_dir / "passwd.err", error) ||
            !passwd.WaitUntil(CChildProcess::Clock::now() + std::chrono::seconds(10))) {
            error = "mosquitto_passwd: " + error;
            return false;
        }
    }
    if (!m_process.Start(kBroker, {"-c", config.string()}, {}, m_dir / "broker.out",
                         m_dir / "broker.err", error)) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listens(m_port) || (m_tls && (!Listens(m_tlsPort) || !Listens(m_otherHostPort)))) {
        if (std::chrono::steady_clock::now() > deadline || !m_process.Running()) {
            error = "the broker did not listen on port " + std::to_string(m_port);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void CBroker::Stop() {
    m_process.Stop(std::chrono::seconds(5));
}

CSubscriber::CSubscriber(std::uint16_t port, const std::string& topic, const std::string& clientId)
    : m_topic(topic) {
    mosquitto_lib_init();
    m_mosq = mosquitto_new(clientId.c_str(), false, this);
    mosquitto_connect_callback_set(m_mosq, &CSubscriber::OnConnect);
    mosquitto_subscribe_callback_set(m_mosq, &CSubscriber::OnSubscribe);
    mosquitto_message_callback_set(m_mosq, &CSubscriber::OnMessage);
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10);
    mosquitto_loop_start(m_mosq);
    // A message published before the broker knows of the subscription is not kept for it.
    std::unique_lock lock(m_mutex);
    m_subscribedChanged.wait_for(lock, std::chrono::seconds(10), [this] { return m_subscribed; });
}

CSubscriber::~CSubscriber() {
    // Not forced: a cancelled loop may hold the library's locks as it goes.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

void CSubscriber::OnConnect(mosquitto* mosq, void* self, int rc) {
    if (rc == 0) {
        mosquitto_subscribe(mosq, nullptr, static_cast<CSubscriber*>(self)->m_topic.c_str(), 1);
    }
}

void CSubscriber::OnSubscribe(mosquitto* /*mosq*/, void* self, int /*mid*/, int /*count*/,
                              const int* /*granted*/) {
    auto& subscriber = *static_cast<CSubscriber*>(self);
    {
        std::lock_guard lock(subscriber.m_mutex);
        subscriber.m_subscribed = true;
    }
    subscriber.m_subscribedChanged.notify_all();
}

void CSubscriber::OnMessage(mosquitto* /*mosq*/, void* self, const mosquitto_message* message) {
    auto& subscriber = *static_cast<CSubscriber*>(self);
    std::lock_guard lock(subscriber.m_mutex);
    subscriber.m_received.emplace_back(static_cast<const char*>(message->payload),
                                       std::size_t(message->payloadlen));
}

std::vector<std::string> CSubscriber::Received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool CSubscriber::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                          std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(Received())) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace vantrel::test
