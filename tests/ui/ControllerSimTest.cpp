// A whole upgrade against the simulated bootloader: the real engine and worker on a
// steady clock, the simulator with its timing turned off, notifications and removal
// events delivered on the test thread as a host would.

#include "ControllerTestKit.h"
#include "image/FlashLayout.h"
#include "ui/UpgradeController.h"
#include "usb/SimTransport.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

const CCipherSettings kSettings{0x3C, 0x0BADF00Du};

TEST(ControllerSimTest, UpgradeWritesTheImageAndStartsTheDevice) {
    test::CTempDir dir;
    CSteadyClock clock;
    test::CRecordingSink sink;
    test::CFakeHost host;
    CLoaderEngine engine(clock);
    CUpgradeController controller(host, engine, sink, kSettings);

    CSimulatorOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimulatorOptions("fast", options, error)) << error;
    options.m_startWord = kSettings.m_startWord;
    auto transport = std::make_unique<CSimTransport>(options, clock);
    const std::shared_ptr<CDeviceSimulator> device = transport->Device();
    engine.Link().SetTransport(std::move(transport));

    // Notifications in the order the worker posted them, each one named.
    auto deliverNext = [&](std::uint32_t message, std::uint8_t command) {
        const std::optional<CLoaderNotification> next = sink.Take();
        if (!next || next->m_message != message || next->m_command != command) {
            return false;
        }
        controller.OnNotification(*next);
        return true;
    };

    controller.ResetController();
    controller.OnTimer(TIMER_CONNECT);
    ASSERT_TRUE(deliverNext(WM_LOADER_REPLY, CMD_QUERY));
    ASSERT_EQ(host.m_status, "Connected");

    // Two regions with a gap, so the window holds bytes the file never wrote.
    std::string text = test::MakeHexText(300);
    text.insert(text.rfind(':'), test::Record(kRecordData, 0x2000, {0xC0, 0xFF, 0xEE, 0x00}));
    host.m_chosenFile = dir.Write("firmware.hex", test::Encipher(text, kSettings));
    controller.OnBnClickedLoader();
    ASSERT_TRUE(host.Upgrade());

    controller.OnBnClickedUpgrade();
    ASSERT_TRUE(deliverNext(WM_LOADER_REPLY, CMD_ERASE));
    ASSERT_TRUE(deliverNext(WM_LOADER_REPLY, CMD_PROGRAM));
    ASSERT_TRUE(deliverNext(WM_LOADER_REPLY, CMD_VERIFY));
    ASSERT_EQ(host.m_boxes.size(), 1u);
    EXPECT_EQ(host.m_boxes[0].m_text, "Programming completed!");
    EXPECT_EQ(host.m_boxes[0].m_caption, "Upgrade finished");

    // The run request makes the device leave; its removal reaches the controller.
    ASSERT_TRUE(test::WaitUntil([&] { return !device->IsPluggedIn(); }));
    EXPECT_EQ(device->UnplugReason(), ESimUnplugReason::Run);
    IReportTransport& link = *engine.Link().Transport();
    std::vector<CDeviceEvent> events;
    ASSERT_TRUE(test::WaitUntil([&] {
        for (CDeviceEvent& event : link.TakeEvents()) {
            events.push_back(std::move(event));
        }
        return !events.empty();
    }));
    for (const CDeviceEvent& event : events) {
        controller.OnDeviceChange(event.m_event, &event);
    }
    EXPECT_EQ(host.m_status, "Disconnected");
    EXPECT_EQ(host.Timer(TIMER_CONNECT), 400u);

    const ImageSummary window = engine.File().BuildImage();
    ASSERT_GT(window.m_length, 300u * 16);
    const std::span<const std::uint8_t> image = engine.File().FlashImage();
    const std::vector<std::uint8_t> expected(
        image.begin() + (window.m_start - kFlashImageBase),
        image.begin() + (window.m_start - kFlashImageBase + window.m_length));
    EXPECT_EQ(device->ReadFlash(window.m_start, window.m_length), expected);
}

// After a completed upgrade the board leaves its bootloader and, here, comes back into
// it. Its return is a connection like any other: no failure box, "Loader" to press.
TEST(ControllerSimTest, BoardReturningAfterAnUpgradeConnectsWithoutAFailure) {
    test::CTempDir dir;
    CSteadyClock clock;
    test::CRecordingSink sink;
    test::CFakeHost host;
    CLoaderEngine engine(clock);
    CUpgradeController controller(host, engine, sink, kSettings);

    CSimulatorOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimulatorOptions("fast,return_after=300", options, error)) << error;
    options.m_startWord = kSettings.m_startWord;
    auto transport = std::make_unique<CSimTransport>(options, clock);
    const std::shared_ptr<CDeviceSimulator> device = transport->Device();
    engine.Link().SetTransport(std::move(transport));

    // One turn of a host's loop: every notification, then every device event.
    auto turn = [&] {
        while (const std::optional<CLoaderNotification> next =
                   sink.Take(std::chrono::milliseconds(0))) {
            controller.OnNotification(*next);
        }
        if (IReportTransport* link = engine.Link().Transport()) {
            for (const CDeviceEvent& event : link->TakeEvents()) {
                controller.OnDeviceChange(event.m_event, &event);
            }
        }
    };
    // Polls at the connect timer's own pace until "Loader" may be pressed.
    auto connect = [&] {
        auto nextTick = std::chrono::steady_clock::now();
        return test::WaitUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            if (!controller.Connected() && host.Timer(TIMER_CONNECT) && now >= nextTick) {
                controller.OnTimer(TIMER_CONNECT);
                nextTick = now + std::chrono::milliseconds(host.Timer(TIMER_CONNECT).value_or(0));
            }
            turn();
            return host.Loader();
        });
    };

    controller.ResetController();
    ASSERT_TRUE(connect());
    host.m_chosenFile = dir.Write("firmware.hex", test::Encipher(test::MakeHexText(40), kSettings));
    controller.OnBnClickedLoader();
    controller.OnBnClickedUpgrade();
    ASSERT_TRUE(test::WaitUntil([&] {
        turn();
        return !host.m_boxes.empty();
    }));
    ASSERT_EQ(host.m_boxes[0].m_text, "Programming completed!");

    // The removal reaches the host a few milliseconds after the board left, while the
    // worker is still running its passes, as in a dialog busy drawing its box.
    ASSERT_TRUE(test::WaitUntil([&] { return !device->IsPluggedIn(); }));
    clock.Sleep(10);
    ASSERT_TRUE(test::WaitUntil([&] {
        turn();
        return host.m_status == "Disconnected";
    }));
    ASSERT_TRUE(connect());
    EXPECT_EQ(device->Counters().m_unplugs, 1u);
    // Long enough for anything left over from the earlier link to have been reported.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < settle) {
        turn();
        clock.Sleep(10);
    }
    ASSERT_EQ(host.m_boxes.size(), 1u) << host.m_boxes.back().m_text;
    EXPECT_EQ(host.m_status, "Connected");
    EXPECT_TRUE(host.Loader());
}

// A line of boards: the first is pulled out mid-programming, then two are upgraded as
// they come, with no box and no button pressed, and the counts follow.
TEST(ControllerSimTest, EveryBoardThatConnectsIsUpgradedAndCounted) {
    test::CTempDir dir;
    CSteadyClock clock;
    test::CRecordingSink sink;
    test::CFakeHost host;
    CLoaderEngine engine(clock);
    CUpgradeController controller(host, engine, sink, kSettings);

    CSimulatorOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimulatorOptions("fast,unplug_in=program,return_after=200", options, error))
        << error;
    options.m_startWord = kSettings.m_startWord;
    auto transport = std::make_unique<CSimTransport>(options, clock);
    const std::shared_ptr<CDeviceSimulator> device = transport->Device();
    engine.Link().SetTransport(std::move(transport));

    // A host's loop: the connect timer at its own pace, the watchdog, every notification
    // and every device event.
    auto nextTick = std::chrono::steady_clock::now();
    auto turn = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!controller.Connected() && host.Timer(TIMER_CONNECT) && now >= nextTick) {
            controller.OnTimer(TIMER_CONNECT);
            nextTick = now + std::chrono::milliseconds(host.Timer(TIMER_CONNECT).value_or(0));
        }
        while (const std::optional<CLoaderNotification> next =
                   sink.Take(std::chrono::milliseconds(0))) {
            controller.OnNotification(*next);
        }
        if (IReportTransport* link = engine.Link().Transport()) {
            for (const CDeviceEvent& event : link->TakeEvents()) {
                controller.OnDeviceChange(event.m_event, &event);
            }
        }
    };

    controller.ResetController();
    host.m_chosenFile = dir.Write("firmware.hex", test::Encipher(test::MakeHexText(40), kSettings));
    controller.OnBnClickedLoader();
    controller.SetUpgradeEachBoard(true);
    ASSERT_TRUE(test::WaitUntil([&] {
        turn();
        return host.m_units.size() >= 3;
    })) << host.m_units.size()
        << " units";
    using CUnit = test::CFakeHost::CUnit;
    EXPECT_EQ(host.m_units, (std::vector<CUnit>{{"Programming failed!", 0, 1},
                                                {"Programming completed!", 1, 1},
                                                {"Programming completed!", 2, 1}}));
    EXPECT_TRUE(host.m_boxes.empty()) << host.m_boxes[0].m_text;
    EXPECT_EQ(device->Counters().Frames(CMD_ERASE), 3u);

    // Off: the board that comes back after the last run is left alone.
    controller.SetUpgradeEachBoard(false);
    ASSERT_TRUE(test::WaitUntil([&] {
        turn();
        return device->Counters().m_unplugs == 3 && controller.Connected() && host.Loader();
    }));
    // Long enough for the board to have left, come back and been connected again.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < settle) {
        turn();
        clock.Sleep(10);
    }
    EXPECT_TRUE(controller.Connected());
    EXPECT_FALSE(controller.Upgrading());
    EXPECT_EQ(device->Counters().Frames(CMD_ERASE), 3u);
    EXPECT_EQ(host.m_units.size(), 3u);
}

} // namespace
} // namespace vantrel
