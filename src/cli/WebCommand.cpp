// `vantrel web`: the page (the upgrade in the browser, over WebHID) served on this
// computer, and the browser opened on it. 127.0.0.1 is a secure context, so WebHID works
// there without a certificate; other addresses only when asked for.

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/WebPage.h"
#include "platform/Files.h"
#include "platform/HostWait.h"
#include "platform/StopSignals.h"
#include "serve/Address.h"
#include "serve/Server.h"
#include "serve/WebPageSite.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <ostream>

namespace vantrel {
namespace {

// A fixed port keeps the page's origin, and with it the devices the browser was allowed
// to use, from one run to the next.
constexpr std::uint16_t kDefaultPort = 8417;
// How often the wait for Ctrl-C looks at its flag even when no event came.
constexpr int kStopCheckMs = 1000;

struct CWebOptions {
    std::uint16_t m_port = kDefaultPort;
    std::string m_address = "127.0.0.1";
    std::string m_root;
    bool m_noBrowser = false;
};

int RunWeb(CCliContext& context, const CWebOptions& options) {
    const std::string root = options.m_root.empty() ? FindWebPage() : options.m_root;
    std::error_code ignored;
    if (root.empty() ||
        !std::filesystem::is_regular_file(PathFromUtf8(root) / "index.html", ignored)) {
        return context.Fail(ECliOutcome::UsageError,
                            root.empty() ? "web: the page is not installed beside vantrel"
                                         : "web: " + root + " holds no index.html",
                            "build it with 'cmake --preset wasm && cmake --build --preset wasm' "
                            "and give its folder (build/wasm/page) with --root");
    }
    const std::string hint =
        options.m_port == kDefaultPort ? "choose another port with --port" : "";
    if (!IsNumericIpv4(options.m_address)) {
        return context.Fail(
            ECliOutcome::UsageError,
            "web: '" + options.m_address + "' is not an IPv4 address such as 127.0.0.1", hint);
    }
    CHttpServerOptions serve;
    serve.m_host = options.m_address;
    serve.m_port = options.m_port;
    // One answer per connection: the page is a handful of files, fetched once.
    serve.m_keepAlive = false;
    std::string error;
    const std::unique_ptr<CHttpServer> server =
        CHttpServer::Start(serve, WebPageSite(PathFromUtf8(root)), error);
    if (!server) {
        return context.Fail(ECliOutcome::UsageError,
                            "web: cannot serve on " +
                                HostAndPort(options.m_address, options.m_port) + ": " + error,
                            hint);
    }
    const CStopSignals stop;
    context.Out() << "Serving the page at " << server->Url() << " (Ctrl-C stops)" << std::endl;
    if (!options.m_noBrowser && !OpenInBrowser(server->Url())) {
        context.Out() << "Open it in Chrome or Edge." << std::endl;
    }
    const CWaitObject waits[] = {stop.WaitObject()};
    while (!stop.Requested()) {
        WaitForAny(waits, kStopCheckMs);
    }
    server->Stop();
    return ExitCodeOf(ECliOutcome::Success);
}

} // namespace

void AddWebCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CWebOptions>();
    CLI::App* command = app.add_subcommand(
        "web", "Serve the upgrade page for Chrome and Edge (WebHID) here, and open it");
    command->add_option("--port", options->m_port, "Port to serve on; 0: any free one")
        ->type_name("N")
        ->default_val(kDefaultPort);
    command
        ->add_option("--address", options->m_address,
                     "IPv4 address to serve on; another one lets other computers in, and their "
                     "browsers need HTTPS for WebHID")
        ->type_name("ADDRESS")
        ->default_val("127.0.0.1");
    command
        ->add_option("--root", options->m_root,
                     "Folder of the page (default: beside vantrel, or the build tree's "
                     "build/wasm/page)")
        ->type_name("DIR");
    command->add_flag("--no-browser", options->m_noBrowser, "Do not open the browser");
    command->callback([&context, options] {
        context.SetAction([&context, options] { return RunWeb(context, *options); });
    });
}

} // namespace vantrel
