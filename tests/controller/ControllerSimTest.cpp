// A whole upgrade against the simulated bootloader: the real engine and worker on a
// steady clock, the simulator with its timing turned off, notifications and removal
// events delivered on the test thread as a host would.

#include "ControllerTestKit.h"
#include "controller/UpgradeController.h"
#include "image/FlashLayout.h"
#include "usb/SimTransport.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

const CCipherSettings kSettings{0x3C, 0x0BADF00Du};

// The controller and the engine over the in-process simulator, with a recording host.
class CControllerSimTest : public ::testing::Test {
protected:
    // Puts a simulated board with these options on the engine's link.
    void PlugIn(const char* simulatorOptions) {
        CSimulatorOptions options;
        std::string error;
        ASSERT_TRUE(ParseSimulatorOptions(simulatorOptions, options, error)) << error;
        options.m_startWord = kSettings.m_startWord;
        auto transport = std::make_unique<CSimTransport>(options, m_clock);
        m_device = transport->Device();
        m_engine.Link().SetTransport(std::move(transport));
    }

    test::CTempDir m_dir;
    CSteadyClock m_clock;
    test::CRecordingSink m_sink;
    test::CFakeHost m_host;
    CLoaderEngine m_engine{m_clock};
    CUpgradeController m_controller{m_host, m_engine, m_sink, kSettings};
    std::shared_ptr<CDeviceSimulator> m_device;
};

TEST_F(CControllerSimTest, UpgradeWritesTheImageAndStartsTheDevice) {
    ASSERT_NO_FATAL_FAILURE(PlugIn("fast"));

    // Notifications in the order the worker posted them, each one named.
    auto deliverNext = [&](std::uint32_t message, std::uint8_t command) {
        const std::optional<CLoaderNotification> next = m_sink.Take();
        if (!next || next->m_message != message || next->m_command != command) {
            return false;
        }
        m_controller.OnNotification(*next);
        return true;
    };

    m_controller.ResetController();
    m_controller.OnTimer(TIMER_CONNECT);
    ASSERT_TRUE(deliverNext(WM_LOADER_REPLY, CMD_QUERY));
    ASSERT_EQ(m_host.m_status, "Connected");

    // Two regions with a gap, so the window holds bytes the file never wrote.
    std::string text = test::MakeHexText(300);
    text.insert(text.rfind(':'), test::Record(kRecordData, 0x2000, {0xC0, 0xFF, 0xEE, 0x00}));
    test::LoadChosen(m_controller, m_dir.Write("firmware.hex", test::Encipher(text, kSettings)));
    ASSERT_TRUE(m_host.Upgrade());

    m_controller.OnBnClickedUpgrade();
    ASSERT_TRUE(deliverNext(WM_LOADER_REPLY, CMD_ERASE));
    ASSERT_TRUE(deliverNext(WM_LOADER_REPLY, CMD_PROGRAM));
    ASSERT_TRUE(deliverNext(WM_LOADER_REPLY, CMD_VERIFY));
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    EXPECT_EQ(m_host.m_boxes[0].m_text, "Programming completed!");
    EXPECT_EQ(m_host.m_boxes[0].m_caption, "Upgrade finished");

    // The run request makes the device leave; its removal reaches the controller.
    ASSERT_TRUE(test::WaitUntil([&] { return !m_device->IsPluggedIn(); }));
    EXPECT_EQ(m_device->UnplugReason(), ESimUnplugReason::Run);
    IReportTransport& link = *m_engine.Link().Transport();
    std::vector<CDeviceEvent> events;
    ASSERT_TRUE(test::WaitUntil([&] {
        for (CDeviceEvent& event : link.TakeEvents()) {
            events.push_back(std::move(event));
        }
        return !events.empty();
    }));
    for (const CDeviceEvent& event : events) {
        m_controller.OnDeviceChange(event.m_event, &event);
    }
    EXPECT_EQ(m_host.m_status, "Disconnected");
    EXPECT_EQ(m_host.Timer(TIMER_CONNECT), 400u);

    const ImageSummary window = m_engine.File().BuildImage();
    ASSERT_GT(window.m_length, 300u * 16);
    const std::span<const std::uint8_t> image = m_engine.File().FlashImage();
    const std::vector<std::uint8_t> expected(
        image.begin() + (window.m_start - kFlashImageBase),
        image.begin() + (window.m_start - kFlashImageBase + window.m_length));
    EXPECT_EQ(m_device->ReadFlash(window.m_start, window.m_length), expected);
}

// After a completed upgrade the board leaves its bootloader and, here, comes back into
// it. Its return is a connection like any other: no failure box, "Loader" to press.
TEST_F(CControllerSimTest, BoardReturningAfterAnUpgradeConnectsWithoutAFailure) {
    ASSERT_NO_FATAL_FAILURE(PlugIn("fast,return_after=300"));

    // One turn of a host's loop: every notification, then every device event.
    auto turn = [&] {
        while (const std::optional<CLoaderNotification> next =
                   m_sink.Take(std::chrono::milliseconds(0))) {
            m_controller.OnNotification(*next);
        }
        if (IReportTransport* link = m_engine.Link().Transport()) {
            for (const CDeviceEvent& event : link->TakeEvents()) {
                m_controller.OnDeviceChange(event.m_event, &event);
            }
        }
    };
    // Polls at the connect timer's own pace until "Loader" may be pressed.
    auto connect = [&] {
        auto nextTick = std::chrono::steady_clock::now();
        return test::WaitUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            if (!m_controller.Connected() && m_host.Timer(TIMER_CONNECT) && now >= nextTick) {
                m_controller.OnTimer(TIMER_CONNECT);
                nextTick = now + std::chrono::milliseconds(m_host.Timer(TIMER_CONNECT).value_or(0));
            }
            turn();
            return m_host.Loader();
        });
    };

    m_controller.ResetController();
    ASSERT_TRUE(connect());
    test::LoadChosen(m_controller,
                     m_dir.Write("firmware.hex", test::Encipher(test::MakeHexText(40), kSettings)));
    m_controller.OnBnClickedUpgrade();
    ASSERT_TRUE(test::WaitUntil([&] {
        turn();
        return !m_host.m_boxes.empty();
    }));
    ASSERT_EQ(m_host.m_boxes[0].m_text, "Programming completed!");

    // The removal reaches the host a few milliseconds after the board left, while the
    // worker is still running its passes, as in a dialog busy drawing its box.
    ASSERT_TRUE(test::WaitUntil([&] { return !m_device->IsPluggedIn(); }));
    m_clock.Sleep(10);
    ASSERT_TRUE(test::WaitUntil([&] {
        turn();
        return m_host.m_status == "Disconnected";
    }));
    ASSERT_TRUE(connect());
    EXPECT_EQ(m_device->Counters().m_unplugs, 1u);
    // Long enough for anything left over from the earlier link to have been reported.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < settle) {
        turn();
        m_clock.Sleep(10);
    }
    ASSERT_EQ(m_host.m_boxes.size(), 1u) << m_host.m_boxes.back().m_text;
    EXPECT_EQ(m_host.m_status, "Connected");
    EXPECT_TRUE(m_host.Loader());
}

} // namespace
} // namespace vantrel
