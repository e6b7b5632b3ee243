// `vantrel list`: the bootloader devices present. One that we may not open is listed
// as such, with the fix; one with other IDs is listed as not used. None is hidden.

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/ShownText.h"
#include "platform/Clock.h"
#include "session/OutcomeReport.h"
#include "station/DeviceCensus.h"
#include "usb/DeviceSelector.h"
#include "usb/TransportFactory.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

namespace vantrel {
namespace {

struct CListOptions {
    std::string m_device = "hid";
    bool m_json = false;
};

std::string VendorProduct(const CDeviceInfo& device) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", device.m_vendorId, device.m_productId);
    return text;
}

int RunList(CCliContext& context, const CListOptions& options) {
    CSteadyClock clock;
    std::string error;
    auto transport = CreateTransport(options.m_device, clock, error);
    if (!transport) {
        return context.Fail(ECliOutcome::UsageError, error,
                            "use --device hid, hid:PATH, socket:PATH or sim[:options]");
    }
    CDeviceCensus census = TakeDeviceCensus(*transport);
    if (ParseDeviceSpec(options.m_device).m_spec.m_kind == CDeviceSpec::EKind::Hid &&
        ParseDeviceSpec(options.m_device).m_spec.m_path.empty()) {
        // The search for any bootloader sees every HID device of the machine (keyboards,
        // mice); only a device that was named is worth showing with other IDs.
        census.m_other.clear();
    }
    std::ostream& out = context.Out();
    if (options.m_json) {
        nlohmann::ordered_json devices = nlohmann::ordered_json::array();
        for (const auto* group : {&census.m_usable, &census.m_locked, &census.m_other}) {
            for (const CDeviceInfo& device : *group) {
                nlohmann::ordered_json entry = {{"path", device.m_path},
                                                {"vendor_id", device.m_vendorId},
                                                {"product_id", device.m_productId},
                                                {"accessible", device.m_accessible}};
                if (!device.m_location.empty()) {
                    entry["usb_port"] = device.m_location;
                }
                if (group == &census.m_other) {
                    entry["problem"] = "not a Korvane RX4 bootloader (04D8:003C); not used";
                } else if (!device.m_accessible) {
                    entry["problem"] = device.m_problem;
                    entry["fix"] = PermissionHint();
                }
                devices.push_back(entry);
            }
        }
        out << nlohmann::ordered_json{{"devices", devices}}.dump(
                   -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << '\n';
    } else {
        if (census.m_usable.empty() && census.m_locked.empty()) {
            out << "No bootloader device (04D8:003C) found.\n";
        }
        for (const CDeviceInfo& device : census.m_usable) {
            out << ShownText(device.m_path) << "  " << VendorProduct(device)
                << (device.m_location.empty() ? "" : "  USB port " + ShownText(device.m_location))
                << '\n';
        }
        for (const CDeviceInfo& device : census.m_locked) {
            out << ShownText(device.m_path) << "  " << VendorProduct(device) << "  no permission\n"
                << "  " << ShownText(device.m_problem) << "\n  fix: " << PermissionHint() << '\n';
        }
        for (const CDeviceInfo& device : census.m_other) {
            out << ShownText(device.m_path) << "  " << VendorProduct(device)
                << "  not a Korvane RX4 bootloader (04D8:003C); not used\n";
        }
    }
    out.flush();
    return ExitCodeOf(ECliOutcome::Success);
}

} // namespace

void AddListCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CListOptions>();
    CLI::App* command = app.add_subcommand("list", "List the bootloader devices present");
    command
        ->add_option("--device", options->m_device, "hid, hid:PATH, socket:PATH or sim[:options]")
        ->type_name("SPEC")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](const std::string& text) {
                return text.empty() ? std::string("--device: the device spec is empty; use hid, "
                                                  "hid:PATH, socket:PATH or sim[:options]")
                                    : std::string();
            },
            ""));
    command->add_flag("--json", options->m_json, "Print one JSON object instead of text");
    command->footer("A device named with --device hid:PATH or socket:PATH is listed even when its\n"
                    "IDs are not 04D8:003C, marked as not used.");
    command->callback([&context, options] {
        context.SetAction([&context, options] { return RunList(context, *options); });
    });
}

} // namespace vantrel
