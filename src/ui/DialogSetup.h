#pragma once
// What a dialog of vantrel-gui starts with, whatever its toolkit.

#include "settings/Settings.h"
#include "usb/ReportTransport.h"

#include <memory>

namespace vantrel {

struct CDialogSetup {
    CToolSettings m_settings;
    // What the device link talks through; null leaves the link without a device.
    std::unique_ptr<IReportTransport> m_transport;
};

} // namespace vantrel
