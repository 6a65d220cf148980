// What the shell needs from a native toolkit (down) and what the toolkit
// reports back (up). Plain C++ types only: no toolkit type crosses here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/unique_function.h"
#include "base/web_request.h"
#include "config/window_config.h"
#include "shell/extra_buttons.h"
#include "shell/website_data.h"
#include "shell/window_event.h"

namespace brintle::shell {

struct Menu;
struct AboutDetails;
enum class StandardItemKind;

using base::SchemeRequest;
using base::SchemeResponder;
using base::SchemeResponse;

// Page input. Move-only, so a responder can travel with the work it waits for.
using SchemeHandler = base::UniqueFunction<void(SchemeRequest, std::unique_ptr<SchemeResponder>)>;
// The label of the web view, the posted string and the URL of the posting frame.
using MessageHandler = base::UniqueFunction<void(const std::string& label, std::string body, std::string frame_url)>;

// Everything a web view is created with besides its window configuration;
// the backend adds no page, script, name or limit of its own. Requests to
// the schemes, messages to the handler and the extra mouse buttons come up
// through PlatformHandler, so the shell handles them like every other report.
struct WebviewSetup {
    std::string start_url;             // the first page it loads
    std::vector<std::string> schemes;  // custom URL schemes this web view serves
    std::string message_handler;       // the script-message handler it installs; empty for none
    // Main frame only, in order; script 0 gives the page its way to the message handler.
    std::vector<std::string> document_start_scripts;
    std::string input_world;  // the script world of evaluate_input_script, apart from the page's
    std::size_t max_request_body = base::kMaxRequestBody;  // read one byte past it, then cut
    WebsiteData website_data;                              // which store, chosen from the window's configuration
};

enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

// Reports from the toolkit. Every call comes on the main thread.
class PlatformHandler {
public:
    virtual ~PlatformHandler() = default;
    virtual void on_launched() = 0;
    virtual void on_window_notice(WindowNotice notice) = 0;
    // A standard item of the installed menu was chosen (or its key pressed);
    // the shell decides what it does.
    virtual void on_menu_action(StandardItemKind kind) = 0;
    // Answers the system with the same flag; the shell brings a window to
    // the front itself (present_window).
    virtual bool on_reopen(bool has_visible_windows) = 0;
    virtual void on_urls_opened(std::vector<std::string> urls) = 0;
    // The quit path: the system is terminating the application.
    virtual void on_terminate() = 0;
    // The end of a loop iteration with work waiting (see Platform::request_iteration_end).
    virtual void on_iteration_end() = 0;
    // A request to a scheme the web view serves (its label is in the request).
    // The responder is answered on the main thread, at most once.
    virtual void on_scheme_request(SchemeRequest request, std::unique_ptr<SchemeResponder> responder) = 0;
    // A string posted to the "ipc" message handler of the web view `label`;
    // posts of any other type never get here.
    virtual void on_script_message(const std::string& label, std::string body, std::string frame_url) = 0;
    // The mouse's back or forward button over the web view `label`; the
    // page never gets the native event.
    virtual void on_extra_button(const std::string& label, ExtraButtonEvent event) = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Called before init with the website data of a window the program is
    // about to create: the platform may set off the slow start of that store
    // (the engine's network process) while the application starts. An error
    // when the data cannot be kept (its folders unusable).
    virtual base::Result<void> prepare_website_data(const WebsiteData& /*data*/) { return {}; }
    // Creates the native application object on the calling (main) thread;
    // display_name is what the system will report as the application's name.
    virtual base::Result<void> init(PlatformHandler& handler, const std::string& app_id,
                                    const std::string& display_name) = 0;
    // Runs the system loop until stop_loop() or the system quits.
    virtual base::Result<void> run_loop() = 0;
    virtual void stop_loop() = 0;
    // Thread-safe: makes the loop call on_iteration_end() once it has nothing
    // else pending. Several requests before that call fold into one.
    virtual void request_iteration_end() = 0;

    virtual base::Result<void> install_menu(const Menu& menu) = 0;
    // The running application's name as the system reports it, if it has one.
    virtual std::optional<std::string> application_name() { return std::nullopt; }
    virtual void show_about(const AboutDetails& details) = 0;
    virtual void activate_app() = 0;
    // Ends the application the way the system does: on_terminate(), then the loop stops.
    virtual void quit() = 0;
    // The look of the whole application: light or dark, or (nullopt) the
    // desktop's preference, followed as it changes.
    virtual void set_theme(std::optional<config::Theme> theme) = 0;

    // Builds the native window and its web view together, shown as configured.
    virtual base::Result<WindowId> create_window(const config::WindowConfig& config, WebviewSetup setup) = 0;
    virtual void destroy_window(WindowId window) = 0;

    // The window that has, or last had, the application's focus.
    virtual std::optional<WindowId> focused_window() = 0;
    virtual void present_window(WindowId window) = 0;
    // Reported back as a CloseRequested notice, like the close button.
    virtual void request_close(WindowId window) = 0;
    virtual void minimize(WindowId window) = 0;
    virtual void toggle_maximize(WindowId window) = 0;
    virtual void toggle_fullscreen(WindowId window) = 0;
    virtual void hide_app() = 0;

    // Web view operations, by the label of the window holding it.
    virtual void evaluate_script(const std::string& label, const std::string& script) = 0;
    // Runs a script of the shell's own in the web view's input world, at once,
    // and hands `done` (if any) the boolean it evaluates to, or nothing when
    // it gave none. `done` is dropped uncalled if the web view goes first.
    virtual void evaluate_input_script(const std::string& label, const std::string& script,
                                       base::UniqueFunction<void(std::optional<bool>)> done) = 0;
    virtual void go_back(const std::string& label) = 0;
    virtual void go_forward(const std::string& label) = 0;
    virtual void edit_command(const std::string& label, EditCommand command) = 0;
};

// The platform of the backend this build was configured with: the one place
// a program chooses its toolkit, without naming it.
std::unique_ptr<Platform> make_platform();

}  // namespace brintle::shell
