#include "shell/gtk/network_session.h"

#include <set>

#include "config/app_dirs.h"

namespace brintle::shell::gtk {

namespace {

// Nothing is ever downloaded: every download the engine starts ends here.
GPtr<WebKitNetworkSession> with_downloads_cancelled(GPtr<WebKitNetworkSession> session) {
    connect(session.get(), "download-started", [](WebKitNetworkSession*, WebKitDownload* download) {
        webkit_download_cancel(download);
    }).keep_for_life();
    return session;
}

// The engine keeps cookies in memory unless told where to store them.
void keep_cookies(WebKitNetworkSession* session) {
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    const char* base = webkit_website_data_manager_get_base_data_directory(manager);
    // Without a base directory there is no place for the file, so cookies stay in memory.
    if (!base) return;
    GCharPtr file(g_build_filename(base, "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session), file.get(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace

base::Result<WebsiteDataStore> store_for(const WebsiteData& data) {
    if (data.store == WebsiteData::Store::NonPersistent) return website_data_store(data, {});
    auto base = config::xdg_base_dirs(config::process_xdg_environment());
    if (!base) return std::unexpected(base.error());
    return website_data_store(data, config::linux_app_dirs(*base, data.app_identifier, std::nullopt));
}

GPtr<WebKitNetworkSession> network_session_for(const WebsiteData& data) {
    // A store without folders was refused before the engine started.
    WebsiteDataStore store = store_for(data).value_or(WebsiteDataStore{WebsiteDataStore::Kind::Ephemeral, {}, {}});
    // Gone with the last web view that holds it.
    if (store.kind == WebsiteDataStore::Kind::Ephemeral)
        return with_downloads_cancelled(GPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral()));

    // Two sessions on one directory would fight over its files, so each
    // persistent session lives as long as the engine's web context.
    GObject* holder = G_OBJECT(webkit_web_context_get_default());
    std::string key = "brintle-network-session:" + store.data_dir;
    if (auto* kept = static_cast<WebKitNetworkSession*>(g_object_get_data(holder, key.c_str())))
        return GPtr<WebKitNetworkSession>::ref(kept);

    GPtr<WebKitNetworkSession> session;
    if (store.kind == WebsiteDataStore::Kind::EngineDefault)
        session = with_downloads_cancelled(GPtr<WebKitNetworkSession>::ref(webkit_network_session_get_default()));
    else
        session = with_downloads_cancelled(GPtr<WebKitNetworkSession>::adopt(
            webkit_network_session_new(store.data_dir.c_str(), store.cache_dir.c_str())));
    keep_cookies(session.get());
    g_object_set_data_full(holder, key.c_str(), g_object_ref(session.get()), g_object_unref);
    return session;
}

void start_network_session(const WebsiteData& data) {
    auto store = store_for(data);
    if (!store || store->kind == WebsiteDataStore::Kind::Ephemeral) return;
    // Telling the session where its cookies live is what launches the process.
    network_session_for(data);
}

base::Result<void> apply_proxy(WebKitNetworkSession* session, const std::string& proxy_url) {
    static const std::set<std::string> kSchemes = {"http", "https", "socks4", "socks4a", "socks5"};
    GUriPtr uri(g_uri_parse(proxy_url.c_str(), G_URI_FLAGS_NONE, nullptr));
    // The order matters: a failed parse gives null, and a URL may have no host or an empty one.
    // GLib returns the scheme in lower case, so "HTTP" matches too, while ftp with a host fails at
    // the set.
    bool usable = uri && g_uri_get_host(uri.get()) && *g_uri_get_host(uri.get()) &&
                  kSchemes.contains(g_uri_get_scheme(uri.get()));
    if (!usable)
        return base::fail(base::ErrorKind::Proxy, "unsupported proxy URL " + proxy_url +
                                                      " (expected http, https, socks4, socks4a or socks5 with a host)");
    GUnique<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> settings(
        webkit_network_proxy_settings_new(proxy_url.c_str(), nullptr));
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
    return {};
}

}  // namespace brintle::shell::gtk
