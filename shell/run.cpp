#include "shell/run.h"

#include <cstdlib>

#include "bridge/names.h"
#include "shell/app.h"
#include "shell/page_bridge.h"

namespace brintle::shell {

base::Result<void> run(AppBuilder builder, AppContext context, Platform& platform, RunWatch watch) {
    bridge::InvokeKey invoke_key = std::move(builder.invoke_key);
    ShellApp app(platform, std::move(builder), std::move(context));
    std::unique_ptr<bridge::Bridge> page_bridge = install_page_bridge(app, std::move(invoke_key));
    app.set_page_events([&page_bridge](const event::WindowChanged& changed) {
        page_bridge->emit(std::string(bridge::names::kEventPrefix) + event_suffix(changed.change),
                          {bridge::EventTarget::Kind::Window, changed.label}, window_event_payload(changed.change));
    });
    if (watch) watch(app, *page_bridge);
    if (auto r = app.assemble(); !r) return r;
    auto status = app.run();
    if (!status) return std::unexpected(status.error());
    if (*status != 0) std::exit(*status);
    return {};
}

}  // namespace brintle::shell
