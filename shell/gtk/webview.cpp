#include "shell/gtk/webview.h"

#include "config/window_label.h"
#include "shell/gtk/drop_capture.h"
#include "shell/gtk/extra_buttons.h"
#include "shell/gtk/heap_trim.h"
#include "shell/gtk/media_prompt.h"
#include "shell/gtk/scheme.h"
#include "shell/gtk/trampoline.h"
#include "shell/gtk/network_session.h"
#include "shell/webview_policy.h"

namespace brintle::shell::gtk {

namespace {

// Holds a pointer that owns nothing. create sets it and the destructor clears it, as other
// references can keep the GTK widget alive after the Webview is gone.
constexpr const char* kOwnerKey = "brintle-webview";

// The fixed engine settings, then those the window configuration chooses.
GPtr<WebKitSettings> make_settings(const config::WindowConfig& config) {
    auto settings = GPtr<WebKitSettings>::adopt(webkit_settings_new());
    WebKitSettings* s = settings.get();
    webkit_settings_set_enable_fullscreen(s, TRUE);
    // Works together with the autoplay policy from make_website_policies, which is set per view.
    webkit_settings_set_media_playback_requires_user_gesture(s, FALSE);
    webkit_settings_set_enable_tabs_to_links(s, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    // No inspector, whatever the configuration's `devtools` says.
    webkit_settings_set_enable_developer_extras(s, FALSE);
    // Pages may ask for the camera and microphone; the user answers.
    webkit_settings_set_enable_media_stream(s, TRUE);
    // Picture-in-picture: this engine build offers pages no such API, neither
    // requestPictureInPicture nor the prefixed presentation mode, not even
    // with its AllowsPictureInPictureMediaPlayback feature on: nothing to allow.

    // Page scripts stop; the program's own scripts and evaluations still run.
    if (config.javascript_disabled) webkit_settings_set_enable_javascript_markup(s, FALSE);
    // Left unset, the engine's own user agent stands.
    if (config.user_agent) webkit_settings_set_user_agent(s, config.user_agent->c_str());
    return settings;
}

// Spelling for every web view, in the languages of the locale the process
// has when the view is made. The engine loads the dictionaries once per list
// (it skips a language without one), which takes the main thread about 30 ms:
// that is done once the loop has nothing more urgent, after the first window
// is on the screen, and long before anyone has typed a word.
void check_spelling() {
    static std::vector<std::string> wanted, applied;
    static guint pending = 0;
    std::vector<std::string> names;
    for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    wanted = spelling_languages(names);
    if (pending) return;
    pending = g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer) -> gboolean {
            return guard_callback(G_SOURCE_REMOVE, [] {
                pending = 0;
                WebKitWebContext* context = webkit_web_context_get_default();
                webkit_web_context_set_spell_checking_enabled(context, TRUE);
                if (wanted == applied) return G_SOURCE_REMOVE;
                std::vector<const char*> list;
                for (const std::string& language : wanted) list.push_back(language.c_str());
                list.push_back(nullptr);
                webkit_web_context_set_spell_checking_languages(context, list.data());
                applied = wanted;
                return G_SOURCE_REMOVE;
            });
        },
        nullptr, nullptr);
}

// The engine's per-site policy has the last word on media that starts by
// itself, whatever the settings say about user gestures.
GPtr<WebKitWebsitePolicies> make_website_policies() {
    WebKitAutoplayPolicy autoplay = WEBKIT_AUTOPLAY_ALLOW;
    switch (autoplay_policy()) {
        case AutoplayAnswer::Allow:
            autoplay = WEBKIT_AUTOPLAY_ALLOW;
            break;
        case AutoplayAnswer::AllowWithoutSound:
            autoplay = WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND;
            break;
        case AutoplayAnswer::Deny:
            autoplay = WEBKIT_AUTOPLAY_DENY;
            break;
    }
    return GPtr<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies("autoplay", autoplay, nullptr));
}

void apply(WebKitPolicyDecision* decision, PolicyAnswer answer) {
    answer == PolicyAnswer::Use ? webkit_policy_decision_use(decision) : webkit_policy_decision_ignore(decision);
}

void decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        // This engine marks no navigation as a download; the downloads it
        // starts are cancelled by the session.
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            // The argument says whether the navigation is a download.
            return apply(decision, navigation_policy(false));
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            return apply(decision, new_window_policy());
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return apply(decision, response_policy());
    }
}

// The handler that calls this reports the dialog as handled, so what is set here is all the page
// gets back. An alert has nothing to return.
void answer_dialog(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog,
                                                       answer_script_dialog(ScriptDialogKind::Confirm).confirmed);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: {
            std::optional<std::string> text = answer_script_dialog(ScriptDialogKind::Prompt).text;
            // A null text makes the page's prompt() return null, as if cancelled; an empty string
            // would count as an entered answer. The local text must stay alive during this call,
            // since only its pointer is passed.
            webkit_script_dialog_prompt_set_text(dialog, text ? text->c_str() : nullptr);
            break;
        }
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog,
                                                       answer_script_dialog(ScriptDialogKind::BeforeUnload).confirmed);
            break;
    }
}

void remove_inspector_items(WebKitContextMenu* menu) {
    // Removing an item changes the menu's own list, so the loop walks a copy of the links. The
    // items are not copied, and a removed one is not touched again.
    GListPtr items(g_list_copy(webkit_context_menu_get_items(menu)));
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)
            webkit_context_menu_remove(menu, item);
    }
}

// The toolkit's own inspector has key bindings on every window (Ctrl+Shift+I,
// Ctrl+Shift+D); the window holding a web view ignores them.
void keep_toolkit_inspector_closed(WebKitWebView* view) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    // The root is null while the view is outside a window, and the type check covers that. The
    // mark on the window keeps a view that is taken out and put back from adding a second handler.
    if (!GTK_IS_WINDOW(root) || g_object_get_data(G_OBJECT(root), "brintle-inspector-closed")) return;
    g_object_set_data(G_OBJECT(root), "brintle-inspector-closed", GINT_TO_POINTER(1));
    connect(root, "enable-debugging", [](GtkWindow* window, gboolean) -> gboolean {
        // The signal has no accumulator: only stopping it keeps its default handler out.
        g_signal_stop_emission_by_name(window, "enable-debugging");
        return TRUE;
    }).keep_for_life();
}

// Pinch magnification stays off: the page is always shown at its own zoom.
// The engine has no setting for it, only its own zoom gesture.
void disable_pinch_zoom(WebKitWebView* view) {
    // The gesture belongs to the engine's view, so this can run only once the view exists. Both
    // the list and each item fetched from it come with a reference, hence adopt.
    auto controllers = GPtr<GListModel>::adopt(gtk_widget_observe_controllers(GTK_WIDGET(view)));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        auto controller =
            GPtr<GtkEventController>::adopt(GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_GESTURE_ZOOM(controller.get()))
            gtk_event_controller_set_propagation_phase(controller.get(), GTK_PHASE_NONE);
    }
}

}  // namespace

base::Result<std::unique_ptr<Webview>> Webview::create(const config::WindowConfig& config, WebviewSetup setup,
                                                       WebviewHooks hooks) {
    std::unique_ptr<Webview> wv(new Webview());
    wv->m_label = config.label;
    wv->m_input_world = std::move(setup.input_world);
    wv->m_max_request_body = setup.max_request_body;
    wv->m_cancellable = GPtr<GCancellable>::adopt(g_cancellable_new());

    // In this order: website data, schemes, settings, the view, handlers,
    // document-start scripts, and only then the first load.
    GPtr<WebKitNetworkSession> session = network_session_for(setup.website_data);
    if (config.proxy_url) {
        if (auto applied = apply_proxy(session.get(), *config.proxy_url); !applied)
            return std::unexpected(config::webview_creation_error(applied.error().message));
    }

    for (const std::string& scheme : setup.schemes) {
        if (!is_custom_scheme_name(scheme))
            return std::unexpected(config::webview_creation_error("cannot serve the URL scheme '" + scheme + "'"));
        register_scheme(scheme);
        wv->m_schemes.insert(scheme);
    }
    wv->m_on_scheme_request = std::move(hooks.on_scheme_request);
    wv->m_on_script_message = std::move(hooks.on_script_message);
    wv->m_on_page_full_screen = std::move(hooks.on_page_full_screen);

    check_spelling();
    GPtr<WebKitSettings> settings = make_settings(config);
    GPtr<WebKitWebsitePolicies> policies = make_website_policies();
    wv->m_content = GPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    GObject* view = static_cast<GObject*>(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(), "network-session",
                     session.get(), "settings", settings.get(), "user-content-manager", wv->m_content.get(),
                     "website-policies", policies.get(), nullptr));
    if (!view) return std::unexpected(config::webview_creation_error("the engine returned no web view"));
    wv->m_view = GPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    g_object_set_data(view, kOwnerKey, wv.get());
    if (config.transparent || config.background_color) {
        GdkRGBA color{0, 0, 0, 0};
        if (!config.transparent && config.background_color) {
            const config::Color& c = *config.background_color;
            color = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
        }
        webkit_web_view_set_background_color(wv->view(), &color);
    }
    disable_pinch_zoom(wv->view());
    gtk_widget_set_hexpand(wv->widget(), TRUE);
    gtk_widget_set_vexpand(wv->widget(), TRUE);

    // The message handler, then navigation, downloads (the session's) and the user interface.
    wv->m_message_handler = std::move(setup.message_handler);
    if (!wv->m_message_handler.empty()) wv->install_message_handler();
    wv->connect_signals();
    if (!hooks.on_extra_button) hooks.on_extra_button = [](const ExtraButtonEvent&) {};
    wv->m_extra_buttons = std::make_unique<ExtraButtons>(wv->view(), std::move(hooks.on_extra_button));
    if (config.drag_drop_enabled) {
        if (!hooks.on_drag) hooks.on_drag = [](const WindowChange&) {};
        wv->m_drop_capture = std::make_unique<DropCapture>(wv->view(), std::move(hooks.on_drag));
    }

    for (const std::string& script : setup.document_start_scripts) wv->add_document_start_script(script);

    webkit_web_view_load_uri(wv->view(), setup.start_url.c_str());
    return wv;
}

Webview::~Webview() {
    g_cancellable_cancel(m_cancellable.get());
    m_media_prompt.reset();
    m_drop_capture.reset();
    m_extra_buttons.reset();
    m_signals.clear();
    if (!m_message_handler.empty())
        webkit_user_content_manager_unregister_script_message_handler(m_content.get(), m_message_handler.c_str(),
                                                                      nullptr);
    if (m_view) g_object_set_data(G_OBJECT(m_view.get()), kOwnerKey, nullptr);
    // A page stuck in a script would keep its process busy for seconds after
    // the view (or the app) is gone, until the engine's own watchdog ends it.
    if (m_view && !webkit_web_view_get_is_web_process_responsive(view())) webkit_web_view_terminate_web_process(view());
}

Webview* Webview::from_view(WebKitWebView* view) {
    return view ? static_cast<Webview*>(g_object_get_data(G_OBJECT(view), kOwnerKey)) : nullptr;
}

void Webview::install_message_handler() {
    webkit_user_content_manager_register_script_message_handler(m_content.get(), m_message_handler.c_str(), nullptr);
    const std::string signal = "script-message-received::" + m_message_handler;
    m_signals.push_back(connect(m_content.get(), signal.c_str(),
                                [this](WebKitUserContentManager*, JSCValue* value) { on_ipc_message(value); }));
}

// For the signals that return a gboolean, TRUE means the matter is settled here and FALSE lets the
// engine go on with its own handling. Each connection goes into m_signals, which the destructor
// clears.
void Webview::connect_signals() {
    WebKitWebView* v = view();
    auto add = [&](const char* signal, auto handler) { m_signals.push_back(connect(v, signal, std::move(handler))); };
    add("decide-policy", [](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) -> gboolean {
        decide(decision, type);
        return TRUE;
    });
    // No new-window handler (new_window_policy): the engine gets no view, and window.open gives null.
    add("create", [](WebKitWebView*, WebKitNavigationAction*) -> GtkWidget* { return nullptr; });
    add("script-dialog", [](WebKitWebView*, WebKitScriptDialog* dialog) -> gboolean {
        answer_dialog(dialog);
        return TRUE;
    });
    add("permission-request", [this](WebKitWebView*, WebKitPermissionRequest* request) -> gboolean {
        on_permission_request(request);
        // True for both outcomes: the request has been denied, or the media prompt holds it and
        // will answer.
        return TRUE;
    });
    add("web-process-terminated",
        [this](WebKitWebView*, WebKitWebProcessTerminationReason) { on_process_terminated(); });
    add("load-changed", [this](WebKitWebView*, WebKitLoadEvent event) { on_load_changed(event); });
    add("load-failed", [this](WebKitWebView*, WebKitLoadEvent, gchar*, GError*) -> gboolean {
        // The engine reports a failed load as finished afterwards too, so load_ended can come
        // twice for one load.
        m_page.load_ended();
        // The engine shows its own error page.
        return FALSE;
    });
    add("notify::uri", [this](WebKitWebView*, GParamSpec*) { on_uri_changed(); });
    add("context-menu", [](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*) -> gboolean {
        remove_inspector_items(menu);
        return FALSE;
    });
    // The view has no window yet when it is created, so the window is dealt with each time the
    // view's root changes.
    add("notify::root", [](WebKitWebView* view, GParamSpec*) { keep_toolkit_inspector_closed(view); });
    // Told before the engine's own handler changes the window's full-screen state.
    add("enter-fullscreen", [this](WebKitWebView*) -> gboolean {
        if (m_on_page_full_screen) m_on_page_full_screen(true);
        return FALSE;
    });
    add("leave-fullscreen", [this](WebKitWebView*) -> gboolean {
        if (m_on_page_full_screen) m_on_page_full_screen(false);
        return FALSE;
    });
    // Printing goes through the bridge; the engine's own print dialog never opens.
    add("print", [](WebKitWebView*, WebKitPrintOperation*) -> gboolean { return TRUE; });
}

void Webview::add_document_start_script(const std::string& script) {
    GUnique<WebKitUserScript, webkit_user_script_unref> user_script(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(m_content.get(), user_script.get());
}

void Webview::evaluate(const std::string& script) {
    // m_page decides whether the page can take the script now. If not, nothing runs here; the
    // other way to run_now is the list load_committed returns when a page commits.
    if (m_page.evaluate(script)) run_now(script);
}

void Webview::evaluate_input(const std::string& script, base::UniqueFunction<void(std::optional<bool>)> done) {
    using Done = base::UniqueFunction<void(std::optional<bool>)>;
    GAsyncReadyCallback callback = done ? input_evaluated : nullptr;
    Done* owned = done ? new Done(std::move(done)) : nullptr;
    // A world of its own, so that page code that replaces MouseEvent or
    // dispatchEvent cannot change what the script does.
    webkit_web_view_evaluate_javascript(view(), script.c_str(), static_cast<gssize>(script.size()),
                                        m_input_world.empty() ? nullptr : m_input_world.c_str(), nullptr,
                                        m_cancellable.get(), callback, owned);
}

void Webview::input_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<base::UniqueFunction<void(std::optional<bool>)>> done(
        static_cast<base::UniqueFunction<void(std::optional<bool>)>*>(data));
    guard_callback(0, [&] {
        GErrorOut error;
        auto value = GPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        // Cancelled: the web view is going away.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return 0;
        std::optional<bool> answer;
        if (value && jsc_value_is_boolean(value.get())) answer = jsc_value_to_boolean(value.get()) != FALSE;
        (*done)(answer);
        return 0;
    });
}

// Runs in the page's own script world, with no callback, so neither result nor error is reported.
// The length is passed explicitly, so a U+0000 inside the script does not cut it short.
void Webview::run_now(const std::string& script) {
    webkit_web_view_evaluate_javascript(view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Webview::on_load_changed(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            m_page.load_started();
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
        case WEBKIT_LOAD_COMMITTED: {
            const char* uri = webkit_web_view_get_uri(view());
            // At commit the new document has replaced the old one, so these scripts run in the
            // page just loaded. A null URI is passed on as an empty string.
            for (const std::string& script : m_page.load_committed(uri ? uri : "")) run_now(script);
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            m_page.load_ended();
            trim_heap_when_idle();
            break;
    }
}

// The URI also changes without a load, as with a fragment or history.pushState. Telling m_page
// each time matters because on_ipc_message sends its page_url along with every message.
void Webview::on_uri_changed() {
    const char* uri = webkit_web_view_get_uri(view());
    m_page.url_changed(uri ? uri : "");
}

void Webview::on_process_terminated() {
    const char* uri = webkit_web_view_get_uri(view());
    bool has_entry = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view()));
    switch (m_page.crashed(has_entry, uri != nullptr, PageState::Clock::now())) {
        case PageState::CrashAction::None:
            break;
        case PageState::CrashAction::Reload:
            webkit_web_view_reload(view());
            break;
        case PageState::CrashAction::LoadAgain:
            webkit_web_view_load_uri(view(), uri);
            break;
    }
}

void Webview::on_ipc_message(JSCValue* value) {
    // Messages that are not strings are dropped without an error to the page.
    if (!m_on_script_message || !jsc_value_is_string(value)) return;
    // As bytes: a C string would end the text at its first U+0000.
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    // The size comes from the bytes, so "a", U+0000, "b" arrives as three bytes. If the engine
    // gives no bytes, the hook gets an empty string.
    std::string body = data ? std::string(data, size) : std::string();
    m_on_script_message(m_label, std::move(body), m_page.page_url());
}

void Webview::on_permission_request(WebKitPermissionRequest* request) {
    PermissionAsk ask;
    auto* media =
        WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ? WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request) : nullptr;
    if (media) {
        // One request can ask for several devices, so more than one of these may be true.
        ask.camera = webkit_user_media_permission_is_for_video_device(media) != FALSE;
        ask.microphone = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
        ask.display = webkit_user_media_permission_is_for_display_device(media) != FALSE;
    } else {
        ask.other = true;
    }
    // Requests other than for media are denied without asking permission_answer, since the prompt
    // can take only media requests.
    if (media && permission_answer(ask) == PermissionAnswer::AskUser) {
        // Made at the first question and kept for later ones. The return below leaves the request
        // open for the prompt to answer.
        if (!m_media_prompt) m_media_prompt = std::make_unique<MediaPrompt>(view());
        m_media_prompt->ask(media);
        return;
    }
    webkit_permission_request_deny(request);
}

void Webview::handle_scheme_request(WebKitURISchemeRequest* request) {
    // A page can reach a scheme that only another web view asked for, because registration is
    // shared. Such a request, or one without a hook to take it, is failed so that it does not stay
    // pending.
    if (!m_schemes.contains(webkit_uri_scheme_request_get_scheme(request)) || !m_on_scheme_request)
        return fail_scheme_request(request, "this web view does not serve the scheme");
    auto read = read_scheme_request(request, m_label, m_max_request_body);
    if (!read) return fail_scheme_request(request, read.error().message);
    // The body can be one byte over m_max_request_body, which is how the hook can tell it was too
    // long. The responder holds the request, so the hook may keep it and answer later.
    m_on_scheme_request(std::move(*read), make_scheme_responder(request));
}

void Webview::go_back() { webkit_web_view_go_back(view()); }
void Webview::go_forward() { webkit_web_view_go_forward(view()); }

void Webview::edit(EditCommand command) {
    // The engine takes editing commands by name. The name stays null if no case matches, so a new
    // EditCommand needs a case here.
    const char* name = nullptr;
    switch (command) {
        case EditCommand::Undo:
            name = WEBKIT_EDITING_COMMAND_UNDO;
            break;
        case EditCommand::Redo:
            name = WEBKIT_EDITING_COMMAND_REDO;
            break;
        case EditCommand::Cut:
            name = WEBKIT_EDITING_COMMAND_CUT;
            break;
        case EditCommand::Copy:
            name = WEBKIT_EDITING_COMMAND_COPY;
            break;
        case EditCommand::Paste:
            name = WEBKIT_EDITING_COMMAND_PASTE;
            break;
        case EditCommand::SelectAll:
            name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
            break;
    }
    webkit_web_view_execute_editing_command(view(), name);
}

}  // namespace brintle::shell::gtk
