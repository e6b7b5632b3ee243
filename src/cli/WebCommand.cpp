// `vantrel web`: the page (the upgrade in the browser, over WebHID) served on this
// computer, and the browser opened on it. 127.0.0.1 is a secure context, so WebHID works
// there without a certificate; other addresses only when asked for.

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/WebServer.h"
#include "platform/Files.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <ostream>

namespace vantrel {
namespace {

// A fixed port keeps the page's origin, and with it the devices the browser was allowed
// to use, from one run to the next.
constexpr std::uint16_t kDefaultPort = 8417;

struct CWebOptions {
    std::uint16_t m_port = kDefaultPort;
    std::string m_address = "127.0.0.1";
    std::string m_root;
    bool m_noBrowser = false;
};

int RunWeb(CCliContext& context, const CWebOptions& options) {
    CWebServerOptions server;
    server.m_address = options.m_address;
    server.m_port = options.m_port;
    server.m_root = options.m_root.empty() ? FindWebPage() : options.m_root;
    std::error_code ignored;
    if (server.m_root.empty() ||
        !std::filesystem::is_regular_file(PathFromUtf8(server.m_root) / "index.html", ignored)) {
        return context.Fail(ECliOutcome::UsageError,
                            server.m_root.empty()
                                ? "web: the page is not installed beside vantrel"
                                : "web: " + server.m_root + " holds no index.html",
                            "build it with 'cmake --preset wasm && cmake --build --preset wasm' "
                            "and give its folder (build/wasm/page) with --root");
    }
    std::string error;
    const bool served = ServeWebPage(
        server,
        [&](const std::string& url) {
            context.Out() << "Serving the page at " << url << " (Ctrl-C stops)" << std::endl;
            if (!options.m_noBrowser && !OpenInBrowser(url)) {
                context.Out() << "Open it in Chrome or Edge." << std::endl;
            }
        },
        error);
    if (!served) {
        return context.Fail(ECliOutcome::UsageError, "web: " + error,
                            options.m_port == kDefaultPort ? "choose another port with --port"
                                                           : "");
    }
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
