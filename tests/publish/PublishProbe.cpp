// A publisher in a process of its own, for the test of the Last Will: it connects to the
// broker on the port given, says "online" on the status topic and waits to be killed.
//
//   publish_probe PORT STATUS_TOPIC

#include "publish/Publisher.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    vantrel::CPublisherSetup setup;
    setup.m_address.m_host = "127.0.0.1";
    setup.m_address.m_port = std::uint16_t(std::atoi(argv[1]));
    setup.m_clientId = "vantrel-probe";
    setup.m_statusTopic = argv[2];
    setup.m_keepAliveSeconds = 5;
    std::string error;
    auto publisher = vantrel::CPublisher::Start(setup, {}, error);
    if (!publisher) {
        return 1;
    }
    publisher->SetStatus(R"({"state":"online"})");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
